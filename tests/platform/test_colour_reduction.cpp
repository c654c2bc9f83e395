/*
 * Builds small bitmaps in code, turns them into indexed images, and checks the colour list and the
 * index plane against each other. ToIndexed is used where the colours must survive exactly,
 * ReduceColours where a limit is given. ColourAt joins the two halves of a TIndexedImage back into
 * a pixel, and Distance says how far such a pixel may have drifted.
 */
#include "ColourReduction.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TColor ColourAt(const TIndexedImage& image, int x, int y)
{
    // Index rows follow one another without padding, so pixel (x, y) is at y * Width + x. The at()
    // call throws when an index has no colour.
    return image.Colours.at(image.Indices.data()[std::size_t(y) * std::size_t(image.Width) + std::size_t(x)]);
}

int Distance(TColor a, TColor b)
{
    // The largest difference in one channel, not the sum of the three. The casts to int keep a
    // difference signed until abs sees it.
    return std::max({std::abs(int(GetRValue(a)) - int(GetRValue(b))), std::abs(int(GetGValue(a)) - int(GetGValue(b))),
                     std::abs(int(GetBValue(a)) - int(GetBValue(b)))});
}

} // namespace

TEST(ColourReduction, FewColoursAreKeptExactlyInOrderOfAppearance)
{
    TBitmap b(5, 2, TPixelFormat::pf16bit); // a format read pixel by pixel
    const TColor colours[] = {clWhite, clRed, clBlue};
    // Row 0 starts white, red, blue, so scanning from the top left meets the colours in the order
    // of the array.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            b.SetPixel(x, y, colours[(x + y) % 3]);
    const TIndexedImage image = ToIndexed(b);
    EXPECT_EQ(image.Colours, (std::vector<TColor>{clWhite, clRed, clBlue}));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(ColourAt(image, x, y), b.GetPixel(x, y));
}

TEST(ColourReduction, PalettedBitmapKeepsItsPaletteAndIndices)
{
    TBitmap b(9, 3, TPixelFormat::pf4bit); // the default 16 colours
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x)
            b.SetPixel(x, y, b.Palette()[std::size_t((x * y) % 5)]);
    const TIndexedImage image = ToIndexed(b);
    ASSERT_EQ(image.Colours.size(), 16u) << "the palette count of the bitmap is kept";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(image.Indices.data()[y * 9 + x], (x * y) % 5);
}

TEST(ColourReduction, MedianCutFindsSeparateClusters)
{
    // Eight colours, each with a little noise: asked for eight, it gives one per cluster.
    const TColor centres[] = {RGB(20, 20, 20),  RGB(230, 30, 30), RGB(30, 220, 40),  RGB(40, 40, 210),
                              RGB(240, 240, 30), RGB(200, 60, 200), RGB(50, 200, 200), RGB(230, 230, 230)};
    TBitmap b(64, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) {
            const TColor c = centres[(x / 8) % 8];
            // Centre channels lie between 20 and 240, so noise of at most 4 either way cannot
            // leave 0..255 and wrap.
            const int n = (x * 7 + y * 13) % 9 - 4; // -4..4
            b.SetPixel(x, y, RGB(unsigned(int(GetRValue(c)) + n), unsigned(int(GetGValue(c)) - n),
                                 unsigned(int(GetBValue(c)) + n)));
        }
    const TIndexedImage image = ReduceColours(b, 8);
    ASSERT_EQ(image.Colours.size(), 8u);
    std::set<int> used;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) {
            used.insert(image.Indices.data()[y * 64 + x]);
            // Source pixels stray up to 4 from their centre; the limit of 6 leaves two levels for
            // rounding, far less than the gap between two centres.
            ASSERT_LE(Distance(ColourAt(image, x, y), centres[(x / 8) % 8]), 6) << x << "," << y;
        }
    EXPECT_EQ(used.size(), 8u);
}

TEST(ColourReduction, NeverMoreThanAskedAndNothingLeftUnmapped)
{
    TBitmap b(300, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            b.SetPixel(x, y, RGB(unsigned(x * 255 / 299), unsigned(y * 255 / 199), unsigned((x * y) % 256)));
    for (int n : {1, 2, 17, 256}) {
        SCOPED_TRACE(n);
        const TIndexedImage image = ReduceColours(b, n);
        EXPECT_LE(int(image.Colours.size()), n);
        for (std::size_t i = 0; i < image.Indices.size(); ++i)
            ASSERT_LT(image.Indices.data()[i], image.Colours.size());
    }
}
