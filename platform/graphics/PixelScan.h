// Pixel reads and writes for a scan that writes as it goes.
#pragma once

#include "Graphics.h"

#include <cstdint>

// A bitmap's pixels for one scan, read and written one at a time exactly as through its
// canvas. The layout is copied into the scan's own variables: a byte written to the pixels
// could otherwise be the bitmap's own fields as far as the compiler knows, and every
// pixel would read them again. Valid while the bitmap keeps its size and format.
class TPixelScan {
public:
    explicit TPixelScan(TBitmap& bitmap)
        : Bitmap(&bitmap), Bits(bitmap.ScanLine(0)), Stride(bitmap.Stride()), W(unsigned(bitmap.Width())),
          H(unsigned(bitmap.Height())), Is24(bitmap.PixelFormat() == TPixelFormat::pf24bit)
    {
    }

    // The bitmap's size as the scan sees it; loops bounded by these let the compiler drop the
    // per-pixel bounds tests.
    int Width() const { return int(W); }
    int Height() const { return int(H); }

    TColor Pixels(int x, int y) const
    {
        const std::ptrdiff_t offset = std::ptrdiff_t(y) * Stride + 3 * std::ptrdiff_t(x);
        if ((unsigned(x) >= W) | (unsigned(y) >= H) | !Is24)
            return Bitmap->GetPixel(x, y);
        const std::uint8_t* p = Bits + offset;
        return TColor(p[2]) | (TColor(p[1]) << 8) | (TColor(p[0]) << 16);
    }

    void SetPixel(int x, int y, TColor c)
    {
        const std::ptrdiff_t offset = std::ptrdiff_t(y) * Stride + 3 * std::ptrdiff_t(x);
        if ((unsigned(x) >= W) | (unsigned(y) >= H) | !Is24) {
            Bitmap->SetPixel(x, y, c);
            return;
        }
        std::uint8_t* p = Bits + offset;
        p[0] = std::uint8_t(c >> 16);
        p[1] = std::uint8_t(c >> 8);
        p[2] = std::uint8_t(c);
    }

private:
    TBitmap* Bitmap;
    std::uint8_t* Bits;
    std::ptrdiff_t Stride;
    unsigned W, H;
    bool Is24;
};
