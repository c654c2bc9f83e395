// JPEG pictures over libjpeg: decoded at full size into 24-bit colour, written at quality 90.
#pragma once

#include "Graphics.h"

// A damaged JPEG file: "JPEG error #%d" with the decoder's message number, or "JPEG image is
// truncated".
PARVALO_EXCEPTION(EJPEG, EInvalidGraphic);

class TJPEGImage final : public TGraphic {
public:
    // Quality of every file written; baseline, colour, the encoder's defaults otherwise.
    static constexpr int kSaveQuality = 90;

    int Width() const override { return Image.Width(); }
    int Height() const override { return Image.Height(); }
    void Draw(TCanvas& canvas, int x, int y) const override { Image.Draw(canvas, x, y); }

    bool ConvertsToBitmap() const override { return true; }
    // Gives a pf24bit bitmap.
    void AssignTo(TBitmap& dest) const override;
    void MoveTo(TBitmap& dest) override { dest = std::move(Image); }
    // Takes a copy of the bitmap's pixels as the picture to write.
    void Assign(const TBitmap& source);

    // Greyscale files become grey colour pixels; CMYK and YCCK become RGB (inverted when an
    // Adobe marker says so). Failures: EJPEG "JPEG error #%d", or "JPEG image is truncated"
    // when the file ends before the decoder has read all it needs; an image over
    // MaxDecodedPixels() "JPEG image is too large (%dx%d)". The picture keeps what it held
    // before a failed load. A file that restarts at MCU-row starts is decoded on all cores, to
    // the pixels one decoder gives.
    void LoadFromStream(TMemoryStream& stream) override;
    // Writes a baseline JFIF file at kSaveQuality from position on, with a restart marker at
    // every MCU row: the strips between them are compressed on all cores, and the bytes do not
    // depend on how many there are.
    void SaveToStream(TMemoryStream& stream) const override;
    const char* ClassName() const override { return "TJPEGImage"; }

private:
    TBitmap Image; // always pf24bit
};
