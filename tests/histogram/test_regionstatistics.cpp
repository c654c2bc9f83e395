/*
 * Tests the table that gives, for each colour of a recoloured picture, the lowest and highest
 * source value, the pixel count and the share of pixels. SourceValues turns a bitmap into one
 * channel value per pixel, RegionStatistics pairs these with the result picture's pixels by
 * position, and RegionStatisticsCsv writes the rows as text. Source and result must have the same
 * size. Expected tables are worked by hand, counted here from a banding, or taken from the same
 * values stored in another order.
 */
#include "RegionStatistics.h"

#include "Banding.h"
#include "ScanThreads.h"
#include "ThresholdList.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The source values of a picture of many bands of rows, each value its pixel's channel value
// in row order, on any number of scan threads, for every channel and pixel format (24- and
// 32-bit rows are read straight, the others through the pixel reader).
TEST(RegionStatistics, SourceValuesAreTheChannelInRowOrderOnEveryThreadCount)
{
    const struct {
        int Width, Height;
        TPixelFormat Format;
    } pictures[] = {{301, 2003, TPixelFormat::pf24bit},
                    {6, 5, TPixelFormat::pf24bit},
                    {97, 203, TPixelFormat::pf32bit},
                    {97, 203, TPixelFormat::pf16bit},
                    {97, 203, TPixelFormat::pf8bit}};
    for (const auto& picture : pictures) {
        const TBitmap source = ScatteredImage(picture.Width, picture.Height, picture.Format);
        for (TChannel channel : {TChannel::chLuminosity, TChannel::chRed, TChannel::chGreen, TChannel::chBlue})
            for (unsigned threads : kScanThreadCounts) {
                SCOPED_TRACE(testing::Message() << picture.Width << " x " << picture.Height << ", format "
                                                << int(picture.Format) << ", channel " << int(channel) << ", "
                                                << threads << " threads");
                // Set before SourceValues runs and kept until the end of the pass, so the values
                // are read under this thread count.
                const TScanThreadsGuard guard(threads);
                const TSourceValues plane = SourceValues(source, channel);
                // Asserted before the loop, since a plane that is too short would make the
                // indexing below read past its end.
                ASSERT_EQ(plane.Values.size(), std::size_t(picture.Width) * std::size_t(picture.Height));
                // Mismatches are added up and checked once, so a broken run reports one failure
                // instead of up to 602903 for the 301 x 2003 picture.
                std::size_t wrong = 0;
                for (int y = 0; y < source.Height(); ++y)
                    for (int x = 0; x < source.Width(); ++x)
                        wrong += plane.Values[std::size_t(y) * std::size_t(picture.Width) + std::size_t(x)] !=
                                 ChannelValue(source.GetPixel(x, y), channel);
                EXPECT_EQ(wrong, 0u);
            }
    }
}

TEST(RegionStatistics, PercentWithTwoDecimalsRoundedHalfUp)
{
    // 1 of 800 is 0.125 percent, a tie that goes up to 0.13, and 999999 of 1000000 rounds up to
    // 100.00. A total of 0 gives 0.00 rather than a division by zero. The last case is 2 / 3
    // again, with counts too large for 32 bits.
    const struct {
        std::uint64_t Pixels, Total;
        const char* Expected;
    } cases[] = {
        {1, 3, "33.33"}, {2, 3, "66.67"}, {1, 8, "12.50"},  {1, 800, "0.13"}, {1, 1000000, "0.00"},
        {0, 5, "0.00"},  {5, 5, "100.00"}, {0, 0, "0.00"}, {999999, 1000000, "100.00"},
        {std::uint64_t(1) << 39, std::uint64_t(3) << 38, "66.67"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentText(c.Pixels, c.Total).toStdString(), c.Expected) << c.Pixels << " of " << c.Total;
}

TEST(RegionStatistics, HandWorkedTable)
{
    // Red values of the source 10 20 30 / 200 250 40 (green and blue 7), result A A B / C C A.
    TBitmap source(3, 2), result(3, 2);
    const int values[2][3] = {{10, 20, 30}, {200, 250, 40}};
    // Each colour sets a different byte, so a byte written in the wrong place would change the
    // text.
    const TColor a = RGB(0, 0, 9), b = RGB(255, 0, 0), c = RGB(0, 1, 0);
    const TColor colours[2][3] = {{a, a, b}, {c, c, a}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            source.SetPixel(x, y, RGB(values[y][x], 7, 7));
            result.SetPixel(x, y, colours[y][x]);
        }
    // Colour a covers 10, 20 and 40: low 10, high 40, and 3 of 6 pixels make 50.00. Rows go by
    // falling pixel count, so #000100 with 2 pixels comes before #ff0000 with 1.
    const QString csv = RegionStatisticsCsv(RegionStatistics(result, SourceValues(source, TChannel::chRed)));
    EXPECT_EQ(csv.toStdString(), "colour,low,high,pixels,percent\n"
                                 "#000009,10,40,3,50.00\n"
                                 "#000100,200,250,2,33.33\n"
                                 "#ff0000,30,30,1,16.67\n");
}

// A clustering run keeps its values column by column; the table is the same as from the
// values in row order, across bands of rows and a short last band.
TEST(RegionStatistics, ValuesInColumnOrderGiveTheSameTable)
{
    const TBitmap source = ScatteredImage(53, 150, TPixelFormat::pf24bit);
    TBitmap result(53, 150);
    for (int y = 0; y < result.Height(); ++y)
        for (int x = 0; x < result.Width(); ++x)
            result.SetPixel(x, y, RGB((x * 7 + y * 3) % 5 * 40, 0, (x / 9 + y / 20) % 3));
    const TSourceValues rows = SourceValues(source, TChannel::chGreen);
    // The closing true marks the values as stored column by column; width, height and channel are
    // those of the row version.
    TSourceValues columns{rows.Width, rows.Height, rows.Channel, TPlane<std::uint8_t>(rows.Values.size()), true};
    // Pixel (x, y) moves from y * Width + x to x * Height + y: with 53 x 150 pixels, (2, 1) goes
    // from index 55 to 301.
    for (std::size_t y = 0; y < std::size_t(rows.Height); ++y)
        for (std::size_t x = 0; x < std::size_t(rows.Width); ++x)
            columns.Values[x * std::size_t(rows.Height) + y] = rows.Values[y * std::size_t(rows.Width) + x];
    EXPECT_EQ(RegionStatisticsCsv(RegionStatistics(result, columns)).toStdString(),
              RegionStatisticsCsv(RegionStatistics(result, rows)).toStdString());
}

TEST(RegionStatistics, EqualCountsGoInTheOrderOfTheirColourText)
{
    TBitmap source(4, 1), result(4, 1);
    // One pixel each, so the counts tie and the text decides. Red comes first in the text, which
    // puts #0fffff before #100000 although its green and blue are higher.
    const TColor colours[] = {RGB(0x10, 0, 0), RGB(0, 0, 0xff), RGB(0, 0x20, 0), RGB(0x0f, 0xff, 0xff)};
    for (int x = 0; x < 4; ++x) {
        source.SetPixel(x, 0, RGB(x, x, x));
        result.SetPixel(x, 0, colours[x]);
    }
    std::vector<std::string> order;
    for (const TRegionStatistic& r : RegionStatistics(result, SourceValues(source, TChannel::chLuminosity)))
        order.push_back(ColourText(r.Colour).toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{"#0000ff", "#002000", "#0fffff", "#100000"}));
}

TEST(RegionStatistics, OfABandingAgreeWithCountsMadeHere)
{
    // 47 x 13 pixels of many values, banded at 60, 100, 101 and 200 in each channel.
    TBitmap source(47, 13);
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x)
            source.SetPixel(x, y, RGB((x * 37 + y * 11) % 256, (x * 5 + y * 91) % 256, (x * y * 7) % 256));
    for (TChannel channel : {TChannel::chLuminosity, TChannel::chRed, TChannel::chGreen, TChannel::chBlue}) {
        std::vector<unsigned> bands = {60, 100, 101, 200};
        // The band search below needs a list that starts at 0 and ends above the highest value;
        // the four thresholds alone would leave 0 to 59 and 200 to 255 without a band.
        NormaliseThresholdList(bands);
        // The recolouring works on a copy because the source is read again afterwards, for the
        // expected counts and for SourceValues.
        TBitmap result = source;
        RecolorByBands(result, bands, channel, [](int) { return true; });

        // Per band: its level as the recolouring gives it, the values seen, the pixel count.
        struct TBand {
            // Low starts at the top and High at the bottom, so the first value seen sets both.
            unsigned Low = 255, High = 0;
            std::uint64_t Pixels = 0;
        };
        std::map<TColor, TBand> expected;
        for (int y = 0; y < source.Height(); ++y)
            for (int x = 0; x < source.Width(); ++x) {
                const unsigned v = ChannelValue(source.GetPixel(x, y), channel);
                std::size_t b = 0;
                // A band includes its lower bound and excludes its upper one: 100 falls in the
                // band from 100 to 101, which holds only that value, and 101 falls in the next.
                // The loop has no end check of its own.
                while (!(bands[b] <= v && v < bands[b + 1]))
                    ++b;
                // The midpoint is rounded down: 60 and 100 give 80, 100 and 101 give 100, 101 and
                // 200 give 150. The levels differ from band to band, so a colour in the map stands
                // for one band.
                const unsigned level = (bands[b] + bands[b + 1]) / 2;
                // Luminosity puts the level in all three bytes, a grey; a single channel fills its
                // own byte and leaves the others 0.
                const unsigned r = channel == TChannel::chLuminosity || channel == TChannel::chRed ? level : 0;
                const unsigned g = channel == TChannel::chLuminosity || channel == TChannel::chGreen ? level : 0;
                const unsigned bl = channel == TChannel::chLuminosity || channel == TChannel::chBlue ? level : 0;
                TBand& band = expected[RGB(r, g, bl)];
                band.Low = std::min(band.Low, v);
                band.High = std::max(band.High, v);
                ++band.Pixels;
            }

        const auto table = RegionStatistics(result, SourceValues(source, channel));
        ASSERT_EQ(table.size(), expected.size()) << int(channel);
        // The largest value lets the first row pass; from then on a count may equal the one before
        // it but not exceed it.
        std::uint64_t previous = UINT64_MAX;
        for (const TRegionStatistic& r : table) {
            const std::string name = ColourText(r.Colour).toStdString();
            // Checked before the lookup, because operator[] would insert an empty band for an
            // unknown colour.
            ASSERT_TRUE(expected.count(r.Colour)) << name;
            const TBand& band = expected[r.Colour];
            EXPECT_EQ(r.Low, band.Low) << name;
            EXPECT_EQ(r.High, band.High) << name;
            EXPECT_EQ(r.Pixels, band.Pixels) << name;
            EXPECT_LE(r.Pixels, previous) << "most pixels first";
            previous = r.Pixels;
        }
    }
}

TEST(RegionStatistics, ASourceOfAnotherSizeIsRefused)
{
    // Both pictures have 6 pixels, so comparing totals would not tell them apart; width and height
    // must match.
    TBitmap source(3, 2), result(2, 3);
    EXPECT_THROW(RegionStatistics(result, SourceValues(source, TChannel::chLuminosity)), EInvalidOperation);
    // A bitmap without pixels is accepted and gives the header line alone.
    const TBitmap none;
    EXPECT_EQ(RegionStatisticsCsv(RegionStatistics(none, SourceValues(none, TChannel::chRed))).toStdString(),
              "colour,low,high,pixels,percent\n");
}

} // namespace
