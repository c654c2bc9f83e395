// Pixel reads and writes outside a bitmap, for every format and for a bitmap without pixels.
#include "Graphics.h"
#include "PixelScan.h"

#include <gtest/gtest.h>

namespace {

TEST(PixelAccess, OutsideReadsInvalidAndWritesNothing)
{
    using F = TPixelFormat;
    // Three sizes have no pixels at all, one of them with neither side; the rest run the same
    // small bitmap through every format.
    const struct {
        int Width, Height;
        F Format;
    } cases[] = {
        {0, 0, F::pf24bit}, {0, 7, F::pf24bit}, {7, 0, F::pf8bit}, {3, 2, F::pf24bit}, {3, 2, F::pf32bit},
        {3, 2, F::pf8bit},  {3, 2, F::pf4bit},  {3, 2, F::pf1bit}, {3, 2, F::pf16bit}, {3, 2, F::pf15bit},
    };
    // The first four points lie one step beyond each edge of a 3 by 2 bitmap. The large ones catch
    // bounds checks that overflow: 2147483647 + 1 does not fit an int.
    const TPoint outside[] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {-100000, -100000}, {1 << 30, 1 << 30}, {2147483647, 1}};
    for (const auto& c : cases) {
        TBitmap b(c.Width, c.Height, c.Format);
        // White everywhere, then black writes outside: a write that strays into the bitmap shows
        // up in the pixel check at the end.
        b.Fill(clWhite);
        for (const TPoint& p : outside) {
            if (p.x >= 0 && p.x < c.Width && p.y >= 0 && p.y < c.Height)
                continue;
            b.Canvas()->SetPixel(p.x, p.y, clBlack);
            EXPECT_EQ(b.Canvas()->Pixels(p.x, p.y), clInvalidPixel) << c.Width << "x" << c.Height << " at " << p.x << "," << p.y;
        }
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
                ASSERT_EQ(b.GetPixel(x, y), clWhite) << int(c.Format);
    }
}

// A scan reads and writes every pixel exactly as the canvas does, whatever the format.
TEST(PixelScan, MatchesTheCanvas)
{
    using F = TPixelFormat;
    for (F format : {F::pf24bit, F::pf32bit, F::pf8bit, F::pf4bit, F::pf1bit, F::pf16bit, F::pf15bit}) {
        // Separate bitmaps, so neither way of writing can cover for a mistake of the other.
        TBitmap viaCanvas(5, 3, format), viaScan(5, 3, format);
        viaCanvas.Fill(clWhite);
        viaScan.Fill(clWhite);
        TPixelScan scan(viaScan);
        // Runs one pixel past every side: 35 points, of which 15 are inside.
        for (int y = -1; y <= 3; ++y)
            for (int x = -1; x <= 5; ++x) {
                // Inside the bitmap the channels reach at most 203, 149 and 121, so none wraps
                // there.
                const TColor c = RGB(unsigned(x * 50 + 3), unsigned(y * 70 + 9), unsigned(x * y * 13 + 17));
                viaCanvas.Canvas()->SetPixel(x, y, c);
                scan.SetPixel(x, y, c);
                ASSERT_EQ(scan.Pixels(x, y), viaCanvas.Canvas()->Pixels(x, y)) << int(format) << " at " << x << "," << y;
            }
        // A second pass after all the writes finds a write that also changed some other pixel.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(viaScan.GetPixel(x, y), viaCanvas.GetPixel(x, y)) << int(format);
    }
}

} // namespace
