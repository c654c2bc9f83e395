// PNG pictures: read by our own decoder (PngDecoder.h) where it reads the file exactly as
// libpng does, else over libpng; written by PngEncoder.
#pragma once

#include "BitmapPicture.h"

class TPNGImage final : public TBitmapPicture {
public:
    // Every colour type and depth, interlaced or not, becomes 24-bit colour: 16-bit samples
    // are rounded to 8 bits, alpha (an alpha channel or a tRNS chunk) is drawn over white.
    // Failures: EInvalidGraphic "PNG image is not valid: <libpng's reason>", or "PNG image is
    // too large (%dx%d)" from the header, before any pixel memory is taken. The picture
    // keeps what it held before a failed load. What follows the pixels is not read, nor
    // the rest of a compressed stream that goes on beyond the last row.
    void LoadFromStream(TMemoryStream& stream) override;
    // The same from the file's bytes as they are read, with no stream's copy of them.
    void LoadFromFile(const QString& fileName) override;
    // Lossless: a picture of at most 256 colours as a palette of exactly those colours (1, 2,
    // 4 or 8 bits per pixel), a deeper one as 8-bit RGB.
    void SaveToStream(TMemoryStream& stream) const override;
    const char* ClassName() const override { return "TPNGImage"; }
};

// The size check that the PNG reader makes from the header: "PNG image is too large (%dx%d)"
// beyond the pixel budget.
void CheckPngSize(std::int64_t width, std::int64_t height);

// The stream decoded as LoadFromStream decodes it, with the same limits and failures, but
// with its alpha kept: ARGB32, opaque where the picture has no alpha.
QImage DecodePngWithAlpha(const std::uint8_t* data, std::size_t size);

// The two decodes above through libpng alone, whatever the file: what the direct decode is
// checked against.
TBitmap DecodePngByLibpng(const std::uint8_t* data, std::size_t size);
QImage DecodePngWithAlphaByLibpng(const std::uint8_t* data, std::size_t size);
