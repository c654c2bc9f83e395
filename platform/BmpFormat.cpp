// BMP file form of TBitmap: reader and writer.
#include "Graphics.h"

void TBitmap::LoadFromStream(TMemoryStream&)
{
    throw EInvalidGraphic(Messages::BitmapInvalid);
}

void TBitmap::SaveToStream(TMemoryStream&) const
{
    throw EInvalidGraphic(Messages::BitmapInvalid);
}
