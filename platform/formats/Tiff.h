// TIFF pictures over libtiff: the first page is read, one page is written.
#pragma once

#include "BitmapPicture.h"

#include <cstdint>
#include <vector>

class TTIFFImage final : public TBitmapPicture {
public:
    // Every kind that libtiff turns into RGBA (grey, palette, RGB, CMYK, YCbCr; 1 to 16 bits;
    // strips or tiles; contiguous or separate planes; either byte order; each compression it
    // was built with) becomes 24-bit colour: 16-bit samples are rounded to 8 bits, alpha is
    // drawn over white. Failures: EInvalidGraphic "TIFF image is not valid: <libtiff's
    // reason>", or "TIFF image is too large (%dx%d)" from the header, before any pixel
    // memory is taken. The picture keeps what it held before a failed load. Uncompressed,
    // LZW, deflate and PackBits files are decoded band by band on every core, the same pixels
    // and the same message on any number of threads.
    void LoadFromStream(TMemoryStream& stream) override;
    // Lossless, deflate-compressed: a picture of at most 256 colours as a palette of exactly
    // those colours (1, 2, 4 or 8 bits per pixel), a deeper one as 8-bit RGB with the
    // horizontal predictor. The strips are compressed on every core, the same bytes on any
    // number of threads; OnProgress hears the share written after each strip.
    void SaveToStream(TMemoryStream& stream) const override;
    const char* ClassName() const override { return "TTIFFImage"; }
};

// A greyscale TIFF of width x height samples of 8, 16 or 32 bits (unsigned, in the machine's
// order) row by row, deflate-compressed with the horizontal predictor on every core. An empty
// image raises EInvalidGraphic.
std::vector<std::uint8_t> EncodeGreyTiff(const void* samples, int width, int height, int bits);
