// Seeding: the background, one cluster per random pixel whose value lies more than the
// tolerance from every earlier seed, label colours in seeding order, the early end, the same
// draws as the rule read plainly, and a stop in the middle of the search.
#include "ClusteringFixtures.h"
#include "SeedingPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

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

// Seeding as the rule reads, in seeding order: draw a position; draw again if it is a seed
// already or its value lies within the tolerance of a key; before each cluster, end once no
// value of the image lies more than the tolerance from every key. Every draw walks the keys.
struct TRuleSeeding {
    std::vector<std::pair<TColor, TSeed>> Seeds; // key and seed, in seeding order
    std::size_t Draws = 0;                       // positions drawn
    int NextDraw;                                // what the generator gives next
};

TRuleSeeding SeedByTheRule(const TBitmap& image, std::uint32_t clusters, std::int32_t tolerance, std::time_t clock)
{
    const int w = image.Width(), h = image.Height();
    std::vector<std::vector<int>> value(std::size_t(w), std::vector<int>(std::size_t(h), 0));
    std::set<int> present;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            present.insert(value[x][y] = int(ChannelValue(image.GetPixel(x, y), TChannel::chLuminosity)));
    std::srand(unsigned(clock));
    TColorTagger tagger(clusters + 1); // reseeds and draws its colours as the run's does
    TRuleSeeding out;
    std::set<std::pair<int, int>> used;
    const auto farFromKeys = [&](int v) {
        return std::none_of(out.Seeds.begin(), out.Seeds.end(),
                            [&](const auto& seed) { return std::abs(int(seed.first) - v) <= tolerance; });
    };
    for (std::uint32_t j = 0; j < clusters && std::any_of(present.begin(), present.end(), farFromKeys); ++j) {
        const TColor color = tagger.NextColor();
        for (;;) {
            const tagPOINT p = DrawPosition(w, h);
            ++out.Draws;
            if (used.count({p.x, p.y}) || !farFromKeys(value[p.x][p.y]))
                continue;
            used.insert({p.x, p.y});
            out.Seeds.push_back({TColor(value[p.x][p.y]), {p, color}});
            break;
        }
    }
    out.NextDraw = std::rand();
    return out;
}

std::map<TColor, TSeed> TableOf(const TRuleSeeding& rule) { return {rule.Seeds.begin(), rule.Seeds.end()}; }

// 97 x 61 of value 100 with nine values 0..8 in the last 3 x 3 corner: the last pixels of the
// column order, in a run of pixels cut short by the image's end.
TBitmap CornerValues()
{
    std::vector<std::vector<int>> rows(61, std::vector<int>(97, 100));
    for (int k = 0; k < 9; ++k)
        rows[58 + k / 3][94 + k % 3] = k;
    return GreyImage(rows);
}

// 67 x 127 of value 200 with single pixels of values 1 to 7 at the first and last pixels of
// runs of 64 and of 4096 in the column order, and at the image's last pixel.
TBitmap RunEdgeValues()
{
    std::vector<std::vector<int>> rows(127, std::vector<int>(67, 200));
    const int at[] = {63, 4095, 4096, 4160, 8191, 8192, 67 * 127 - 1};
    for (int k = 0; k < 7; ++k)
        rows[at[k] % 127][at[k] / 127] = k + 1;
    return GreyImage(rows);
}

// Grey levels in diagonal bands with a dither, every level held by many pixels.
TBitmap Diagonals()
{
    std::vector<std::vector<int>> rows(150, std::vector<int>(211));
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 211; ++x)
            rows[y][x] = (x + 2 * y + (x * y) % 7) % 256;
    return GreyImage(rows);
}

struct TRuleCase {
    const char* Name;
    TBitmap (*Image)();
    std::uint32_t Clusters;
    std::int32_t Tolerance;
};

void PrintTo(const TRuleCase& c, std::ostream* os) { *os << c.Name; }

class SeedingByTheRule : public ::testing::TestWithParam<TRuleCase> {};

TEST_P(SeedingByTheRule, DrawsAndSeedsAsTheRuleReadPlainly)
{
    const TRuleCase& c = GetParam();
    for (const std::time_t clock : {std::time_t(1000), std::time_t(4242)}) {
        SCOPED_TRACE(clock);
        TFixedClock fixed(clock);
        const TBitmap image = c.Image();
        const TRuleSeeding rule = SeedByTheRule(image, c.Clusters, c.Tolerance, clock);
        TClusteringRun run(image, c.Clusters, c.Tolerance, TChannel::chLuminosity);
        // A search that can never find a value would go on for ever: it is stopped once it
        // has looked at the stop request far more often than the rule's draws allow.
        std::size_t looks = 0;
        run.WhileSeeding = [&](std::size_t) { return ++looks < rule.Draws / 1000 + 100; };
        ASSERT_TRUE(run.SeedClusters()) << "seeding drew far more often than the rule";
        EXPECT_FALSE(run.StoppedWhileSeeding());
        EXPECT_EQ(SeedsOf(run), TableOf(rule));
        EXPECT_EQ(std::rand(), rule.NextDraw) << "seeding drew a different number of times";
        EXPECT_EQ(run.Output.Colors.size(), rule.Seeds.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Clustering, SeedingByTheRule, ::testing::Values(
    // 212 values, 21 of them held by one pixel each: the search for those is long, and the
    // runs of pixels that can still be drawn are marked anew along the way.
    TRuleCase{"SinglePixelValuesTolerance0", [] { return RareValuesPicture(700, 400); }, 256, 0},
    TRuleCase{"SinglePixelValuesTolerance1", [] { return RareValuesPicture(300, 200); }, 256, 1},
    TRuleCase{"SinglePixelValuesTolerance5", [] { return RareValuesPicture(300, 200); }, 40, 5},
    TRuleCase{"CornerValues", CornerValues, 256, 0},
    TRuleCase{"RunEdgeValues", RunEdgeValues, 256, 0},
    TRuleCase{"DiagonalsTolerance3", Diagonals, 256, 3},
    TRuleCase{"DiagonalsLargestTolerance", Diagonals, 256, 127},
    TRuleCase{"DiagonalsFewClusters", Diagonals, 13, 10}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Seeding, AStopDuringTheSearchEndsSeedingAndTheRunAtTheNextLook)
{
    // The single-pixel values take about a million draws on this picture; seeding looks at
    // the stop request many times before it finds them all.
    const std::time_t clock = 1000;
    TFixedClock fixed(clock);
    const TBitmap image = RareValuesPicture(700, 400);
    const TRuleSeeding rule = SeedByTheRule(image, 256, 0, clock);
    std::vector<std::size_t> seen;
    {
        TClusteringRun run(image, 256, 0, TChannel::chLuminosity);
        run.WhileSeeding = [&](std::size_t seeded) {
            seen.push_back(seeded);
            return true;
        };
        EXPECT_TRUE(run.SeedClusters());
    }
    ASSERT_GE(seen.size(), 10u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LT(seen.back(), rule.Seeds.size());

    // Stopped at the first look that finds more clusters seeded than there are common
    // values, deep in the search: the run holds the seeds found until then, in the rule's
    // seeding order, and makes no pass.
    const std::size_t stopAt = std::size_t(std::upper_bound(seen.begin(), seen.end(), std::size_t(kCommonValues)) - seen.begin());
    ASSERT_LT(stopAt, seen.size());
    TClusteringRun run(image, 256, 0, TChannel::chLuminosity);
    std::size_t looks = 0;
    run.WhileSeeding = [&](std::size_t) { return ++looks <= stopAt; };
    bool passed = false;
    run.PassStarting = [&] { passed = true; };
    run.RunPasses();
    EXPECT_EQ(looks, stopAt + 1);
    EXPECT_TRUE(run.StoppedWhileSeeding());
    EXPECT_FALSE(passed);
    EXPECT_EQ(run.PassesCompleted(), 0u);
    const std::map<TColor, TSeed> sofar(rule.Seeds.begin(), rule.Seeds.begin() + std::ptrdiff_t(seen[stopAt]));
    ASSERT_EQ(run.Clusters.size(), sofar.size());
    for (const auto& [key, cluster] : run.Clusters)
        EXPECT_EQ((TSeed{cluster.LastPoint, cluster.Color}), sofar.at(key)) << key;
}

} // namespace
