/*
 * Assigns the graphic, or draws it when assignment throws EConvertError; a picture without a
 * graphic yields an empty bitmap.
 */
#include "PictureConversion.h"

void PictureToBitmap(const TPicture& picture, TBitmap& bitmap)
{
    const TGraphic* graphic = picture.Graphic();
    if (!graphic) {
        bitmap = TBitmap();
        return;
    }
    try {
        bitmap.Assign(*graphic);
    } catch (const EConvertError&) {
        bitmap = TBitmap();
        bitmap.SetSize(picture.Width(), picture.Height());
        graphic->Draw(*bitmap.Canvas(), 0, 0);
    }
}
