// The base of the picture kinds that hold their pixels as a bitmap once decoded (GIF, PNG,
// TIFF, WebP): size, drawing and conversion come from the bitmap.
#pragma once

#include "Graphics.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class TBitmapPicture : public TGraphic {
public:
    int Width() const override { return Image.Width(); }
    int Height() const override { return Image.Height(); }
    void Draw(TCanvas& canvas, int x, int y) const override { Image.Draw(canvas, x, y); }
    bool ConvertsToBitmap() const override { return true; }
    // Gives the decoded bitmap, or the one that was assigned.
    void AssignTo(TBitmap& dest) const override { dest = Image; }
    void MoveTo(TBitmap& dest) override { dest = std::move(Image); }
    // Takes a copy of the bitmap as the picture to write.
    void Assign(const TBitmap& source) { Image = source; }

    // Told how far SaveToStream has come, in percent, on the thread that called it; the kinds
    // whose encoder cannot tell (GIF, PNG) say nothing.
    std::function<void(int Percent)> OnProgress;

protected:
    // Decodes the bytes from the stream's position to its end and moves the position there.
    // The picture changes only when decode returns.
    void LoadWith(TMemoryStream& stream, TBitmap (*decode)(const std::uint8_t* data, std::size_t size))
    {
        const std::int64_t start = std::min(stream.Position(), stream.Size());
        Image = decode(stream.Memory() + start, std::size_t(stream.Size() - start));
        stream.SetPosition(stream.Size());
    }

    TBitmap Image;
};
