// Pixel reads and writes outside a bitmap, for every format and for a bitmap without pixels.
#include "Graphics.h"

#include <gtest/gtest.h>

namespace {

TEST(PixelAccess, OutsideReadsInvalidAndWritesNothing)
{
    using F = TPixelFormat;
    const struct {
        int Width, Height;
        F Format;
    } cases[] = {
        {0, 0, F::pf24bit}, {0, 7, F::pf24bit}, {7, 0, F::pf8bit}, {3, 2, F::pf24bit}, {3, 2, F::pf32bit},
        {3, 2, F::pf8bit},  {3, 2, F::pf4bit},  {3, 2, F::pf1bit}, {3, 2, F::pf16bit}, {3, 2, F::pf15bit},
    };
    const TPoint outside[] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {-100000, -100000}, {1 << 30, 1 << 30}, {2147483647, 1}};
    for (const auto& c : cases) {
        TBitmap b(c.Width, c.Height, c.Format);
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

} // namespace
