// The colour label map of a result: its colours numbered by their lowest source value, equal
// ones by #rrggbb, in 8 bits up to 255 colours and 16 beyond.
#include "Graphics.h"
#include "LabelMaps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The map's samples, whatever their width.
std::vector<unsigned> SamplesOf(const TColourLabelMap& map)
{
    std::vector<unsigned> samples;
    for (std::size_t i = 0; i < std::size_t(map.Width) * std::size_t(map.Height); ++i)
        samples.push_back(map.Bits == 8 ? static_cast<const std::uint8_t*>(map.Samples())[i]
                                        : static_cast<const std::uint16_t*>(map.Samples())[i]);
    return samples;
}

TEST(ColourLabelMap, NumbersTheColoursByTheirLowestValueThenByTheirHexForm)
{
    // TColor keeps red in its lowest byte: #000009 is the larger number, but the smaller text.
    const TColor blue = RGB(0, 0, 9), red = RGB(9, 0, 0), grey = RGB(50, 50, 50), other = RGB(1, 2, 3);
    struct TCase {
        const char* Name;
        std::vector<TColourLow> Colours;
        std::vector<unsigned> Samples; // of the row blue, red, grey, other
    };
    const TCase cases[] = {
        {"lows apart, given in another order", {{grey, 7}, {red, 200}, {blue, 3}, {other, 100}}, {1, 4, 2, 3}},
        {"equal lows by #rrggbb, not by the colour's number", {{red, 5}, {blue, 5}, {grey, 5}, {other, 5}},
         {1, 3, 4, 2}},
        {"a colour of the result not listed has 0", {{red, 1}, {grey, 2}}, {0, 1, 2, 0}},
    };
    TBitmap result(4, 1);
    result.SetPixel(0, 0, blue);
    result.SetPixel(1, 0, red);
    result.SetPixel(2, 0, grey);
    result.SetPixel(3, 0, other);
    for (const TCase& c : cases) {
        const TColourLabelMap map = ColourLabelMap(result, c.Colours);
        EXPECT_EQ(map.Bits, 8) << c.Name;
        EXPECT_EQ(map.Width, 4) << c.Name;
        EXPECT_EQ(map.Height, 1) << c.Name;
        EXPECT_EQ(SamplesOf(map), c.Samples) << c.Name;
    }
}

TEST(ColourLabelMap, TakesSixteenBitsFromTheTwoHundredFiftySixthColour)
{
    struct TCase {
        const char* Name;
        int Colours;
        int Bits;
    };
    for (const TCase c : {TCase{"255 colours fit in 8 bits", 255, 8}, TCase{"256 do not", 256, 16},
                          TCase{"one colour", 1, 8}}) {
        // An odd width, the last colour first: the largest number lands at the start.
        TBitmap result(c.Colours, 3);
        std::vector<TColourLow> colours;
        for (int i = 0; i < c.Colours; ++i) {
            const TColor colour = RGB(i & 0xFF, i >> 8, 7);
            colours.push_back({colour, unsigned(c.Colours - i)});
            for (int y = 0; y < 3; ++y)
                result.SetPixel(i, y, colour);
        }
        const TColourLabelMap map = ColourLabelMap(result, colours);
        EXPECT_EQ(map.Bits, c.Bits) << c.Name;
        const std::vector<unsigned> samples = SamplesOf(map);
        ASSERT_EQ(samples.size(), std::size_t(c.Colours) * 3) << c.Name;
        for (int y = 0; y < 3; ++y)
            for (int i = 0; i < c.Colours; ++i)
                ASSERT_EQ(samples[std::size_t(y * c.Colours + i)], unsigned(c.Colours - i)) << c.Name << " at " << i;
    }
}

} // namespace
