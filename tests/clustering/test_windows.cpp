// The windows of channel values that the clusters hold: centred on a last point, and cut
// apart where they overlap.
#include "ClusteringFixtures.h"

#include <gtest/gtest.h>

namespace {

struct TLastPointCase {
    int Value, Tolerance;
    TWindow Expected;
};

class WindowsFromLastPoints : public ::testing::TestWithParam<TLastPointCase> {};

TEST_P(WindowsFromLastPoints, CentreOnTheLastPointsValueCutAtZeroAnd256)
{
    const TLastPointCase& c = GetParam();
    // The tested value sits at (1, 0) beside a 0, so reading the wrong pixel would centre the
    // window on 0.
    TBitmap image = GreyImage({{0, c.Value}});
    TClusteringRun run(image, 1, c.Tolerance, TChannel::chLuminosity);
    // The record is made by hand through operator[], without seeding, so the window depends only
    // on this last point and the tolerance.
    run.Clusters[TColor(c.Value)].LastPoint = {1, 0};
    run.WindowsFromLastPoints();
    EXPECT_EQ(WindowsOf(run), std::vector<TWindow>{c.Expected});
}

// The upper limit is 256, not 255: 245 + 10 stays 255, 246 + 10 gives 256, and 250 + 10 = 260 is
// cut to 256. Below, 3 - 10 is cut to 0.
INSTANTIATE_TEST_SUITE_P(Clustering, WindowsFromLastPoints, ::testing::Values(
    TLastPointCase{3, 10, {0, 13}},
    TLastPointCase{10, 10, {0, 20}},
    TLastPointCase{100, 10, {90, 110}},
    TLastPointCase{245, 10, {235, 255}},
    TLastPointCase{246, 10, {236, 256}},
    TLastPointCase{250, 10, {240, 256}},
    TLastPointCase{255, 127, {128, 256}},
    TLastPointCase{77, 0, {77, 77}}));

struct TOverlapCase {
    const char* Name;
    std::vector<TWindow> Before, After; // in table order
};

class ResolveOverlaps : public ::testing::TestWithParam<TOverlapCase> {};

TEST_P(ResolveOverlaps, CutsEveryPairApartInTableOrder)
{
    TBitmap image(1, 1);
    TClusteringRun run(image, 1, 10, TChannel::chLuminosity);
    TColor key = 0;
    for (const TWindow& w : GetParam().Before) {
        // Rising keys make the table order the order of the list, on which the expected cuts
        // depend.
        TClusterInfo& c = run.Clusters[key++];
        c.Low = w.Low;
        c.High = w.High;
    }
    run.ResolveOverlaps();
    EXPECT_EQ(WindowsOf(run), GetParam().After);
}

// In Overlapping the shared part 20 to 30 is split at its middle: the earlier window ends at 25
// and the later starts at 26. Neighbours such as {0, 9} and {10, 20} share no value and stay as
// they are. The nested and the three-window cases fix exact bounds that still share values, 18 to
// 22 in the latter, so the results must not be taken as disjoint.
INSTANTIATE_TEST_SUITE_P(Clustering, ResolveOverlaps, ::testing::Values(
    TOverlapCase{"SameWindow", {{0, 20}, {0, 20}}, {{0, 10}, {11, 20}}},
    TOverlapCase{"Overlapping", {{10, 30}, {20, 40}}, {{10, 25}, {26, 40}}},
    TOverlapCase{"SecondVisitMovesTheLaterLowBound", {{10, 30}, {21, 40}}, {{10, 26}, {27, 40}}},
    TOverlapCase{"LaterInsideEarlierEndsUpContainingIt", {{10, 40}, {20, 30}}, {{21, 30}, {20, 31}}},
    TOverlapCase{"ThreeWindows", {{5, 15}, {10, 20}, {12, 30}}, {{5, 13}, {17, 23}, {18, 22}}},
    TOverlapCase{"Disjoint", {{0, 9}, {10, 20}, {200, 256}}, {{0, 9}, {10, 20}, {200, 256}}},
    TOverlapCase{"ReversedBoundsAreSwapped", {{20, 10}, {60, 50}}, {{10, 20}, {50, 60}}},
    TOverlapCase{"EqualSingleValuesBothWiden", {{7, 7}, {7, 7}}, {{7, 8}, {7, 8}}}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
