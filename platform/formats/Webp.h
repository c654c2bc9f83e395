// WebP pictures over libwebp: the first frame is read; pictures are written losslessly.
#pragma once

#include "BitmapPicture.h"

class TWebPImage final : public TBitmapPicture {
public:
    // Lossy or lossless, with or without alpha, still or animated (the first frame, as the
    // animation shows it) becomes 24-bit colour with alpha drawn over white. Failures:
    // EInvalidGraphic "WebP image is not valid: <libwebp's reason>", or "WebP image is too
    // large (%dx%d)" from the header (an animation's canvas), before any pixel memory is
    // taken. Of an animation only the first frame is decoded, at its own size. The picture
    // keeps what it held before a failed load.
    void LoadFromStream(TMemoryStream& stream) override;
    // Lossless WebP at libwebp's fastest method, telling OnProgress how far it has come. WebP
    // holds at most 16383 pixels on each side; a larger picture raises EInvalidGraphic.
    void SaveToStream(TMemoryStream& stream) const override;
    const char* ClassName() const override { return "TWebPImage"; }
};
