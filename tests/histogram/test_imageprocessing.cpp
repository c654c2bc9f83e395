/*
 * Pins down how a bitmap's pixels become 256 bin counts for one channel, what the mean and
 * deviation of those bins are, and how such numbers are written as text. ChannelValue is first
 * checked against fixed numbers, and later histogram tests use it to work out the bins they
 * expect. Small pictures have answers worked by hand, while others are recounted through GetPixel
 * and compared bin by bin, in one test on several thread counts. The last two tests take plain
 * numbers and no bitmap.
 */
#include "Imageprocessing.h"
#include "ScanThreads.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

// The order matches the columns of Case::Expected, so one index serves both.
constexpr TChannel kChannels[] = {TChannel::chLuminosity, TChannel::chRed, TChannel::chGreen, TChannel::chBlue};

TEST(ChannelValue, FollowsTheChannelRule)
{
    // Luminosity is the sum of the three bytes divided by three, rounded down: 255 + 255 + 254 =
    // 764 gives 254, and 1 + 1 + 0 = 2 gives 0.
    struct Case {
        const char* Name;
        TColor Color;
        std::array<unsigned, 4> Expected; // luminosity, red, green, blue
    } cases[] = {
        {"black", RGB(0, 0, 0), {0, 0, 0, 0}},
        {"white", RGB(255, 255, 255), {255, 255, 255, 255}},
        {"luminosity rounds down below white", RGB(255, 255, 254), {254, 255, 255, 254}},
        {"luminosity rounds down to zero", RGB(1, 1, 0), {0, 1, 1, 0}},
        {"pure blue", RGB(0, 0, 255), {85, 0, 0, 255}},
        {"bytes kept apart", RGB(10, 20, 30), {20, 10, 20, 30}},
    };
    for (const Case& c : cases)
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(ChannelValue(c.Color, kChannels[ch]), c.Expected[std::size_t(ch)]) << c.Name << ", channel " << ch;
}

struct StatsCase {
    const char* Name;
    int Width, Height;
    TColor Fill;
    std::uint32_t Max;
    // Both are taken over the 256 bin counts, not over the pixel values.
    long double Mean, StdDev;
};

TEST(THistogram, StatisticsOfOneColorImages)
{
    // The mean is the pixel count over 256, whatever the colour: 10000 / 256 = 39.0625. With N
    // pixels in a single bin the squared deviations sum to N * N * 255 / 256; dividing by 255
    // leaves N * N / 256, so the deviation is N / 16, here 10000 / 16 = 625.
    const StatsCase cases[] = {
        {"no pixels", 0, 0, clBlack, 0, 0, 0},
        {"640 x 480 of one colour", 640, 480, RGB(12, 200, 77), 307200, 1200, 19200},
        {"100 x 100", 100, 100, clWhite, 10000, 39.0625L, 625},
        {"one pixel", 1, 1, clBlue, 1, 0.00390625L, 0.0625L},
    };
    for (const StatsCase& c : cases) {
        TBitmap image(c.Width, c.Height);
        image.Fill(c.Fill);
        for (TChannel ch : kChannels) {
            const THistogram h(&image, ch);
            SCOPED_TRACE(testing::Message() << c.Name << ", channel " << int(ch));
            EXPECT_EQ(h.MaxCount(), c.Max);
            // Dividing by 256 is exact in binary floating point, so the mean is compared for
            // equality; the deviation involves a square root and gets a tolerance.
            EXPECT_EQ(h.Mean(), c.Mean);
            EXPECT_NEAR(double(h.StdDev()), double(c.StdDev), 1e-9);
            const unsigned bin = ChannelValue(c.Fill, ch);
            for (unsigned v = 0; v < 256; ++v)
                EXPECT_EQ(h.Counts[v], v == bin ? c.Max : 0u) << "bin " << v;
        }
    }
}

TEST(THistogram, BlackAndWhitePair)
{
    TBitmap image(2, 1);
    image.SetPixel(0, 0, clBlack);
    image.SetPixel(1, 0, clWhite);
    const THistogram h(&image, TChannel::chLuminosity);
    EXPECT_EQ(h.Counts[0], 1u);
    EXPECT_EQ(h.Counts[255], 1u);
    EXPECT_EQ(h.MaxCount(), 1u);
    EXPECT_EQ(h.Mean(), 0.0078125L);
    // Two bins hold 1 and the rest 0, so the squared deviations sum to 2 - 256 * 0.0078125 *
    // 0.0078125 = 1.984375; over 255 that is about 0.007782, whose root is 0.088215.
    EXPECT_NEAR(double(h.StdDev()), 0.088215, 1e-6);
}

TEST(THistogram, ChannelsShareTheMeanButNotTheDeviation)
{
    // Red runs over every value, green over a few, blue stays 0.
    TBitmap image(256, 3);
    // Each red value occurs once per row, so each red bin holds 3. x / 64 gives 0 to 3, each for
    // 64 columns in 3 rows, hence 192 in green bin 3.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 256; ++x)
            image.SetPixel(x, y, RGB(unsigned(x), unsigned(x / 64), 0));
    const THistogram lum(&image, TChannel::chLuminosity), red(&image, TChannel::chRed),
        green(&image, TChannel::chGreen), blue(&image, TChannel::chBlue);
    // A pixel lands in one bin per channel, so 768 pixels over 256 bins make 3 whichever channel
    // is counted.
    EXPECT_EQ(lum.Mean(), 3.0L);
    EXPECT_EQ(red.Mean(), 3.0L);
    EXPECT_EQ(green.Mean(), 3.0L);
    EXPECT_EQ(blue.Mean(), 3.0L);
    EXPECT_NEAR(double(red.StdDev()), 0.0, 1e-12);
    EXPECT_EQ(green.Counts[3], 192u);
    EXPECT_EQ(blue.Counts[0], 768u);
    EXPECT_NE(green.StdDev(), blue.StdDev());
    EXPECT_NEAR(double(blue.StdDev()), 768.0 / 16, 1e-9);
}

TEST(THistogram, NotAChannelCountsNothing)
{
    TBitmap image(5, 5);
    image.Fill(clWhite);
    // The cast yields a value that stands for no channel; the 25 white pixels must then land in no
    // bin.
    const THistogram h(&image, TChannel(4));
    EXPECT_EQ(h.MaxCount(), 0u);
    EXPECT_EQ(h.Mean(), 0.0L);
}

// Every pixel counted once, whatever the width (strip edges) and the pixel format.
TEST(THistogram, CountsEveryPixelOfEveryFormat)
{
    const struct {
        int Width, Height;
        TPixelFormat Format;
    } cases[] = {
        {1, 1, TPixelFormat::pf24bit},     {63, 5, TPixelFormat::pf24bit}, {64, 3, TPixelFormat::pf24bit},
        {131, 7, TPixelFormat::pf24bit},   {47, 9, TPixelFormat::pf32bit}, {70, 4, TPixelFormat::pf8bit},
        {69, 3, TPixelFormat::pf4bit},     {67, 2, TPixelFormat::pf1bit},  {65, 3, TPixelFormat::pf16bit},
        {66, 3, TPixelFormat::pf15bit},
    };
    for (const auto& c : cases) {
        TBitmap image(c.Width, c.Height, c.Format);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
                image.SetPixel(x, y, RGB(unsigned(x * 7 + y), unsigned(x * 3), unsigned(255 - x - y)));
        for (TChannel ch : kChannels) {
            std::array<std::uint32_t, 256> expected{};
            // The expected counts come from pixels read back, not from the colours set, because a
            // format with fewer bits can store a different colour from the one given.
            for (int y = 0; y < c.Height; ++y)
                for (int x = 0; x < c.Width; ++x)
                    ++expected[ChannelValue(image.GetPixel(x, y), ch)];
            const THistogram h(&image, ch);
            for (unsigned v = 0; v < 256; ++v)
                ASSERT_EQ(h.Counts[v], expected[v])
                    << c.Width << " x " << c.Height << " format " << int(c.Format) << " channel " << int(ch) << " bin " << v;
        }
    }
}

// The counts of every thread count are those of a count one pixel at a time, on sizes that
// cut the rows into several parts with a short last one.
TEST(THistogram, EveryThreadCountCountsLikeOnePixelAtATime)
{
    const struct {
        int Width, Height;
        TPixelFormat Format;
    } cases[] = {
        {1021, 517, TPixelFormat::pf24bit}, {1, 300001, TPixelFormat::pf24bit}, {777, 1001, TPixelFormat::pf8bit},
        {513, 1025, TPixelFormat::pf16bit}, {3, 1, TPixelFormat::pf24bit},
    };
    for (const auto& c : cases) {
        const TBitmap image = ScatteredImage(c.Width, c.Height, c.Format);
        for (TChannel ch : kChannels) {
            std::array<std::uint32_t, 256> expected{};
            for (int y = 0; y < c.Height; ++y)
                for (int x = 0; x < c.Width; ++x)
                    ++expected[ChannelValue(image.GetPixel(x, y), ch)];
            for (unsigned threads : kScanThreadCounts) {
                // The guard must be alive while the histogram is built, so it is declared first
                // and made anew for each thread count.
                const TScanThreadsGuard guard(threads);
                // The image is a const object, so the constructor may only read through this
                // pointer. The expected counts, made once per channel, also rely on the pixels
                // staying as they are.
                const THistogram h(const_cast<TBitmap*>(&image), ch);
                for (unsigned v = 0; v < 256; ++v)
                    ASSERT_EQ(h.Counts[v], expected[v]) << c.Width << " x " << c.Height << ", channel " << int(ch)
                                                        << ", " << threads << " threads, bin " << v;
            }
        }
    }
}

} // namespace

namespace {

TEST(FormatStatistic, FourSignificantDigitsInTheGeneralFormat)
{
    // Rounding to four digits comes before the choice of notation: 9999.5 becomes 10000 and takes
    // an exponent, while 0.000099996 becomes 0.0001 and stays plain. Zeros at the end of the
    // fraction are dropped, so 19200 gives 1.92E4.
    const struct {
        long double Value;
        const char* Expected;
    } cases[] = {
        {0, "0"},
        {1200, "1200"},
        {39.0625L, "39.06"},
        {0.0078125L, "0.007813"}, // a tie rounds away from zero
        {0.0882151L, "0.08822"},
        {19200, "1.92E4"},
        {12288, "1.229E4"},
        {100000, "1E5"},
        {9999.4L, "9999"},
        {9999.5L, "1E4"},         // rounding carries into the next power of ten
        {0.0001L, "0.0001"},
        {0.00009999L, "9.999E-5"},
        {0.000099996L, "0.0001"},
        {1, "1"},
        {10, "10"},
        {1.5L, "1.5"},
        {625, "625"},
        {4294967296.0L, "4.295E9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatStatistic(c.Value, QStringLiteral(".")).toStdString(), c.Expected) << double(c.Value);
}

TEST(FormatStatistic, UsesTheGivenDecimalSeparator)
{
    EXPECT_EQ(FormatStatistic(39.0625L, QStringLiteral(",")), QStringLiteral("39,06"));
    EXPECT_EQ(FormatStatistic(12288, QStringLiteral(",")), QStringLiteral("1,229E4"));
    // A whole number has no separator to replace, and its thousands are not grouped.
    EXPECT_EQ(FormatStatistic(1200, QStringLiteral(",")), QStringLiteral("1200"));
}

} // namespace
