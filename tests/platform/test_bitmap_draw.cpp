// Drawing one bitmap onto another: the overlap is copied pixel for pixel, clipped to both,
// whatever the two formats, and nothing outside the overlap changes.
#include "Graphics.h"

#include <gtest/gtest.h>

namespace {
TColor Source(int x, int y) { return RGB(unsigned(x * 37 + 5), unsigned(y * 23 + 9), unsigned(x * y + 1)); }
} // namespace

TEST(BitmapDraw, CopiesTheOverlapClippedToBothBitmaps)
{
    struct Row {
        const char* Name;
        TPixelFormat From, To;
        int X, Y;
    };
    using F = TPixelFormat;
    const std::vector<Row> rows = {
        {"24 onto 24, inside", F::pf24bit, F::pf24bit, 3, 2},
        {"24 onto 24, off the top-left", F::pf24bit, F::pf24bit, -4, -3},
        {"24 onto 24, off the bottom-right", F::pf24bit, F::pf24bit, 14, 9},
        {"32 onto 32, off the left", F::pf32bit, F::pf32bit, -6, 1},
        {"24 onto 32", F::pf24bit, F::pf32bit, 2, -1},
        {"32 onto 24", F::pf32bit, F::pf24bit, -1, 3},
        {"24 onto 16", F::pf24bit, F::pf16bit, 1, 1},
        {"entirely outside", F::pf24bit, F::pf24bit, 40, 40},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        TBitmap src(11, 7, r.From); // odd width: rows end in padding
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 11; ++x)
                src.SetPixel(x, y, Source(x, y));
        TBitmap dest(17, 13, r.To);
        dest.Fill(clFuchsia);
        TBitmap expected = dest;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 11; ++x)
                expected.SetPixel(r.X + x, r.Y + y, src.GetPixel(x, y));
        dest.Canvas()->Draw(r.X, r.Y, src);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 17; ++x)
                ASSERT_EQ(dest.GetPixel(x, y), expected.GetPixel(x, y)) << "at " << x << "," << y;
    }
}
