// Seeding: the background, one cluster per random pixel whose value lies more than the
// tolerance from every earlier seed, label colours in seeding order, and the early end.
#include "ClusteringFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// 16 x 16 grey image holding every value once: the value at (x, y) is 16x + y.
TBitmap EveryValueImage()
{
    // The outer index is the row and the inner one the column. The values run from 0 at (0, 0) to
    // 16 * 15 + 15 = 255 at (15, 15), so a key also names its one pixel: key 53 can only come from
    // (3, 5).
    std::vector<std::vector<int>> rows(16, std::vector<int>(16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            rows[y][x] = 16 * x + y;
    return GreyImage(rows);
}

// A grey image of width x height filled with fill, with the given values at given places.
TBitmap ImageWith(int width, int height, int fill, const std::vector<tagPOINT>& at, const std::vector<int>& values)
{
    std::vector<std::vector<int>> rows(height, std::vector<int>(width, fill));
    // The loop runs over values, so at needs at least as many entries. With both empty the picture
    // is plain fill, and if a place is given twice the later value wins.
    for (std::size_t i = 0; i < values.size(); ++i)
        rows[at[i].y][at[i].x] = values[i];
    return GreyImage(rows);
}

// The point is compared along with the colour, so a cluster seeded from another pixel of the same
// value still counts as a difference.
struct TSeed {
    tagPOINT Point;
    TColor Color;
    friend bool operator==(const TSeed&, const TSeed&) = default;
    friend std::ostream& operator<<(std::ostream& os, const TSeed& s)
    {
        return os << '(' << s.Point.x << ',' << s.Point.y << ") 0x" << std::hex << s.Color << std::dec;
    }
};

// The table after seeding as key -> seed, checking that every record is fresh.
std::map<TColor, TSeed> SeedsOf(const TClusteringRun& run)
{
    std::map<TColor, TSeed> out;
    for (const auto& [key, c] : run.Clusters) {
        // These are EXPECT checks because gtest's ASSERT macros return without a value and so do
        // not compile in a function that returns a map.
        EXPECT_EQ(c.Points.Count(), 1u);
        EXPECT_TRUE(c.Points.Contains(c.LastPoint));
        EXPECT_EQ(c.Sum, 0u);
        EXPECT_EQ(c.Count, 0u);
        EXPECT_FALSE(c.Finished);
        EXPECT_EQ(c.Low, 0u);
        EXPECT_EQ(c.High, 0u);
        out[key] = {c.LastPoint, c.Color};
    }
    return out;
}

void ExpectBackground(const TClusteringRun& run, TColor background)
{
    const TLabelPlane& out = run.Output;
    // ASSERT stops at the first wrong pixel, so one bad background does not report every pixel. It
    // leaves only this helper, and the calling test goes on.
    for (int x = 0; x < out.Width; ++x)
        for (int y = 0; y < out.Height; ++y)
            ASSERT_EQ(out.Pixel(x, y), background) << x << ',' << y;
}

struct TCountCase {
    std::uint32_t Clusters;
    TColor Background;
    std::vector<TColor> Colors; // in seeding order; a 0 stands for the one drawn colour
    int TaggerDraws;            // numbers the tagger draws after it reseeds
};

class SeedingCounts : public ::testing::TestWithParam<TCountCase> {};

TEST_P(SeedingCounts, BackgroundAndColorsInSeedingOrder)
{
    const TCountCase& c = GetParam();
    const std::time_t clock = 1234;
    TFixedClock fixed(clock);

    // What the generator gives: the tagger's drawn colour first, then the seed positions.
    // Every value occurs once and the tolerance is 0, so only a repeated position is rejected.
    std::srand(unsigned(clock));
    TColor drawn = 0;
    if (c.TaggerDraws) {
        // Each declarator is complete before the next begins, so the three draws are red, green,
        // blue in that order. As arguments of one call their order would be unspecified.
        const unsigned r = unsigned(std::rand()) % 256, g = unsigned(std::rand()) % 256, b = unsigned(std::rand()) % 256;
        // Red lies in the low byte: r = 1, g = 2, b = 3 gives 0x02030201.
        drawn = 0x02000000 | b << 16 | g << 8 | r;
    }
    std::map<TColor, TSeed> expected;
    std::vector<tagPOINT> used;
    while (used.size() < c.Clusters) {
        const tagPOINT p = DrawPosition(16, 16);
        // A repeated position uses up its draws but no colour, because the colour index is the
        // number of accepted seeds.
        if (std::find(used.begin(), used.end(), p) != used.end())
            continue;
        const TColor color = c.Colors[used.size()] ? c.Colors[used.size()] : drawn;
        expected[TColor(16 * p.x + p.y)] = {p, color};
        used.push_back(p);
    }

    // The expected table is complete before the run starts, since both take their numbers from the
    // same std::rand sequence.
    TBitmap image = EveryValueImage();
    TClusteringRun run(image, c.Clusters, 0, TChannel::chLuminosity);
    run.SeedClusters();
    EXPECT_EQ(SeedsOf(run), expected);
    ExpectBackground(run, c.Background);
}

// Up to 12 clusters white is no label and serves as the background. The list for 13 includes
// 0xFFFFFF, so the background there is black, and the colours come in ascending order. The case of
// 14 adds one drawn colour, which costs three draws ahead of the first seed position.
INSTANTIATE_TEST_SUITE_P(Clustering, SeedingCounts, ::testing::Values(
    TCountCase{1, clWhite, {0x808000}, 0},
    TCountCase{12, clWhite,
               {0x808000, 0x008080, 0x00FF00, 0xFF00FF, 0x008000, 0x800080, 0x808080, 0x0000FF, 0xFFFF00,
                0x00FFFF, 0x000080, 0xFF0000}, 0},
    TCountCase{13, clBlack,
               {0x000080, 0x0000FF, 0x008000, 0x008080, 0x00FF00, 0x00FFFF, 0x800080, 0x808000, 0x808080,
                0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF}, 0},
    TCountCase{14, clBlack,
               {0x000080, 0x0000FF, 0x008000, 0x008080, 0x00FF00, 0x00FFFF, 0x800080, 0x808000, 0x808080,
                0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF, 0}, 3}));

struct TRejectionCase {
    std::int32_t Tolerance;
    int FirstKey;
    std::vector<int> Candidates; // values at the following draws; only the last is accepted
};

class SeedingRejections : public ::testing::TestWithParam<TRejectionCase> {};

TEST_P(SeedingRejections, ACandidateWithinTheToleranceOfAKeyIsDrawnAgain)
{
    const TRejectionCase& c = GetParam();
    const std::time_t clock = 77;
    TFixedClock fixed(clock);
    // One position for the first key and one for each candidate, in the order the run will draw
    // them.
    const std::vector<tagPOINT> at = DrawnPositions(clock, 64, 64, c.Candidates.size() + 1);
    // If two draws shared a position, ImageWith would overwrite the earlier value and the case
    // would test other candidates than it lists.
    for (std::size_t i = 0; i < at.size(); ++i)
        ASSERT_EQ(std::count(at.begin(), at.end(), at[i]), 1) << "the fixture needs distinct positions";
    std::vector<int> values{c.FirstKey};
    values.insert(values.end(), c.Candidates.begin(), c.Candidates.end());
    TBitmap image = ImageWith(64, 64, c.FirstKey, at, values);

    TClusteringRun run(image, 2, c.Tolerance, TChannel::chLuminosity);
    run.SeedClusters();
    // The accepted candidate gets the second colour however many were rejected before it.
    const std::map<TColor, TSeed> expected = {
        {TColor(c.FirstKey), {at[0], 0x808000}},
        {TColor(c.Candidates.back()), {at.back(), 0x008080}},
    };
    EXPECT_EQ(SeedsOf(run), expected);
}

// A distance equal to the tolerance still rejects. With key 5 and tolerance 10, 15 is 10 away and
// 0 is 5 away, so both are drawn again, while 16 is 11 away and is taken. The keys near 0 and 255
// check the same rule where the tolerance reaches past the range of values.
INSTANTIATE_TEST_SUITE_P(Clustering, SeedingRejections, ::testing::Values(
    TRejectionCase{0, 100, {100, 101}},
    TRejectionCase{0, 100, {99}},
    TRejectionCase{10, 5, {15, 0, 16}},
    TRejectionCase{10, 0, {5, 40}},
    TRejectionCase{10, 15, {5, 40}},
    TRejectionCase{10, 16, {5}},
    TRejectionCase{10, 240, {250, 100}},
    TRejectionCase{10, 255, {250, 239}},
    TRejectionCase{10, 239, {250}}));

TEST(Seeding, TheTableIsOrderedBySeedValueNotBySeedingOrder)
{
    const std::time_t clock = 5;
    TFixedClock fixed(clock);
    const std::vector<tagPOINT> at = DrawnPositions(clock, 64, 64, 3);
    TBitmap image = ImageWith(64, 64, 200, at, {200, 30, 120});
    TClusteringRun run(image, 3, 10, TChannel::chLuminosity);
    run.SeedClusters();

    // A vector keeps the order in which the table is walked; a map would sort the entries itself
    // and hide a wrong order.
    std::vector<std::pair<TColor, TColor>> table;
    for (const auto& [key, cluster] : run.Clusters)
        table.emplace_back(key, cluster.Color);
    const std::vector<std::pair<TColor, TColor>> expected = {{30, 0x008080}, {120, 0x00FF00}, {200, 0x808000}};
    EXPECT_EQ(table, expected);
}

TEST(Seeding, AOnePixelImageSeedsThatPixel)
{
    TFixedClock fixed(9);
    TBitmap image = GreyImage({{42}});
    TClusteringRun run(image, 1, 10, TChannel::chLuminosity);
    run.SeedClusters();
    EXPECT_EQ(SeedsOf(run), (std::map<TColor, TSeed>{{42, {{0, 0}, 0x808000}}}));
    // Seeding records the cluster but paints nothing, so even the seed's own pixel still shows the
    // background.
    ExpectBackground(run, clWhite);
}

TEST(Seeding, TheChannelDecidesTheKey)
{
    TFixedClock fixed(9);
    TBitmap image(1, 1);
    // The channels differ from each other and from their mean, (10 + 20 + 90) / 3 = 40, so reading
    // the wrong one gives a wrong key.
    image.SetPixel(0, 0, RGB(10, 20, 90));
    const std::vector<std::pair<TChannel, TColor>> cases = {
        {TChannel::chLuminosity, 40}, {TChannel::chRed, 10}, {TChannel::chGreen, 20}, {TChannel::chBlue, 90},
        {TChannel(7), 40}, // not a channel: luminosity
    };
    for (const auto& [channel, key] : cases) {
        SCOPED_TRACE(int(channel));
        TClusteringRun run(image, 1, 10, channel);
        run.SeedClusters();
        // This has to be an ASSERT, as the next line dereferences begin().
        ASSERT_EQ(run.Clusters.size(), 1u);
        EXPECT_EQ(run.Clusters.begin()->first, key);
    }
}

struct TEarlyEndCase {
    const char* Name;
    // A plain function pointer is enough, because lambdas without captures convert to it.
    TBitmap (*Image)();
    std::int32_t Tolerance;
    std::uint32_t Asked;
    std::size_t Seeded;
};

class SeedingEarlyEnd : public ::testing::TestWithParam<TEarlyEndCase> {};

TEST_P(SeedingEarlyEnd, StopsWhenNoValueIsLeftWithoutDrawingMore)
{
    const TEarlyEndCase& c = GetParam();
    const std::time_t clock = 31;
    TFixedClock fixed(clock);
    TBitmap image = c.Image();
    // The generator after seeding just the clusters the image can serve: asking for more
    // must end there, having drawn nothing further.
    TClusteringRun servable(image, std::uint32_t(c.Seeded), c.Tolerance, TChannel::chLuminosity);
    servable.SeedClusters();
    // This draw must directly follow the seeding of servable. Both runs start under the same fixed
    // clock, so one extra draw in the second would shift the number compared at the end.
    const int nextDraw = std::rand();

    TClusteringRun run(image, c.Asked, c.Tolerance, TChannel::chLuminosity);
    run.SeedClusters();
    EXPECT_EQ(SeedsOf(run), SeedsOf(servable));
    EXPECT_EQ(run.Clusters.size(), c.Seeded);
    EXPECT_EQ(std::rand(), nextDraw);
}

// With tolerance 127 a seed rules out up to 255 of the 256 values, so one more always fits. What
// is left lies on one side and spans at most 128 values, all within 127 of any second seed: after
// 0, the values 128 to 255 remain, and any of them covers the rest. An image without pixels seeds
// nothing.
INSTANTIATE_TEST_SUITE_P(Clustering, SeedingEarlyEnd, ::testing::Values(
    TEarlyEndCase{"OneColour", [] { return ImageWith(8, 8, 90, {}, {}); }, 0, 3, 1},
    TEarlyEndCase{"TwoValuesFarApart", [] { return GreyImage({{10}, {50}}); }, 10, 5, 2},
    TEarlyEndCase{"LargestTolerance", EveryValueImage, 127, 5, 2},
    TEarlyEndCase{"NoPixels", [] { return TBitmap(0, 0); }, 10, 2, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
