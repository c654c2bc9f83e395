// A clustering run on several threads comes out exactly as on one, and on one exactly as the
// plain loops over the pixels in scan order: the labels, and every cluster's window, sums,
// last point, pixels and end, after every pass.
#include "ClusteringFixtures.h"
#include "ClusteringRun.h"
#include "ScanThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Everything a pass leaves behind, written out so that two runs compare as texts.
std::string Snapshot(const TClusteringRun& run)
{
    std::ostringstream out;
    // PlainPasses steps Pass before it takes a snapshot, so the first text reads "pass 2". The
    // run's callback must see the same value for the texts to match.
    out << "pass " << run.Pass << "\n";
    for (const auto& [key, c] : run.Clusters) {
        out << "cluster " << key << ": window " << c.Low << ".." << c.High << " sum " << c.Sum << " count " << c.Count
            << " last " << c.LastPoint.x << "," << c.LastPoint.y << (c.Finished ? " finished" : "") << " points "
            << c.Points.Count() << ":";
        // Pixels are numbered down the columns, as in the label array: with a height of 517, (2,
        // 3) is 1037. The set's own count is printed beside the members found, so a count that
        // drifts from them shows too.
        for (int x = 0; x < run.Source.Width; ++x)
            for (int y = 0; y < run.Source.Height; ++y)
                if (c.Points.Contains(x, y))
                    out << ' ' << x * run.Source.Height + y;
        out << "\n";
    }
    for (int x = 0; x < run.Source.Width; ++x) {
        for (int y = 0; y < run.Source.Height; ++y)
            out << run.Output.Pixel(x, y) << ' ';
        out << "\n";
    }
    return out.str();
}

// The scans of a pass as plain loops over the pixels in scan order.
void PlainPaint(TClusteringRun& run, const std::vector<TClusterInfo*>& order)
{
    std::visit([&](auto& labels) {
        for (int x = 0; x < run.Source.Width; ++x)
            for (int y = 0; y < run.Source.Height; ++y) {
                const unsigned v = run.Source.At({x, y});
                // The loop does not stop at a match, so the last window holding v would win. A
                // pixel that no open window holds keeps the label it had.
                for (std::size_t i = 0; i < order.size(); ++i)
                    if (!order[i]->Finished && order[i]->Low <= v && v <= order[i]->High)
                        labels[std::size_t(x) * run.Source.Height + y] = typename std::decay_t<decltype(labels)>::value_type(i);
            }
    }, run.Output.Labels);
}

void PlainGather(TClusteringRun& run, const std::vector<TClusterInfo*>& order)
{
    std::visit([&](const auto& labels) {
        for (int x = 0; x < run.Source.Width; ++x)
            for (int y = 0; y < run.Source.Height; ++y) {
                const std::size_t label = labels[std::size_t(x) * run.Source.Height + y];
                // A label at or above the number of clusters belongs to no cluster and must be
                // ruled out before it is used as an index. Sums are added to what is there;
                // nothing is reset here.
                if (label < order.size() && !order[label]->Finished) {
                    order[label]->Sum += run.Source.At({x, y});
                    ++order[label]->Count;
                }
            }
    }, run.Output.Labels);
}

void PlainClaim(TClusteringRun& run, const std::vector<TClusterInfo*>& order)
{
    for (int x = 0; x < run.Source.Width; ++x)
        for (int y = 0; y < run.Source.Height; ++y) {
            const unsigned v = run.Source.At({x, y});
            for (TClusterInfo* c : order) {
                if (c->Finished || v < c->Low || v > c->High)
                    continue;
                // The scan meets each pixel once, so a hit in Points dates from before this scan.
                // It ends the cluster at once: if its window holds the 3rd, 8th and 12th pixels
                // and the 8th is known, the 3rd is claimed and becomes the last point, and the
                // 12th is ignored. Threads must reproduce this dependence on order.
                if (c->Points.Contains(x, y)) {
                    c->Finished = true;
                } else {
                    c->LastPoint = {x, y};
                    c->Points.Insert(x, y);
                }
            }
        }
}

// The snapshots of a run's passes, driven through its window steps and the plain scans.
std::vector<std::string> PlainPasses(const TBitmap& image, std::uint32_t clusters, std::int32_t tolerance,
                                     TChannel channel, std::uint32_t maxPasses)
{
    TClusteringRun run(image, clusters, tolerance, channel);
    // The seeds depend on the clock, so the caller must keep it fixed for this run to start from
    // the same clusters as the one it is compared with.
    run.SeedClusters();
    // A cluster's position in this list is its label. The pointers lead into run.Clusters, so no
    // cluster may be added or removed while they are in use.
    std::vector<TClusterInfo*> order;
    for (auto& [key, c] : run.Clusters)
        order.push_back(&c);
    std::vector<std::string> passes;
    for (run.Pass = 1;;) {
        // The order matters: gathering needs the painted labels, the means need the gathered sums,
        // and claiming needs the windows made from the means. Overlaps are resolved after each
        // change of windows, before the next scan.
        run.WindowsFromLastPoints();
        run.ResolveOverlaps();
        PlainPaint(run, order);
        PlainGather(run, order);
        run.WindowsFromMeans();
        run.ResolveOverlaps();
        PlainClaim(run, order);
        ++run.Pass;
        passes.push_back(Snapshot(run));
        // Pass has already been stepped, so a limit of 8 allows eight passes: after the eighth it
        // is 9.
        if (std::all_of(order.begin(), order.end(), [](const TClusterInfo* c) { return c->Finished; }) ||
            run.Pass > maxPasses)
            return passes;
    }
}

struct TRunCase {
    // Also the suffix of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* Name;
    bool Smooth; // a gradient, or scattered colours
    int Width, Height;
    std::uint32_t Clusters;
    std::int32_t Tolerance;
    TChannel Channel;
    friend void PrintTo(const TRunCase& c, std::ostream* os) { *os << c.Name; }
};

// Smooth light across the image with a little grain, so that windows hold long runs of
// pixels and clusters finish in the middle of a scan.
TBitmap Gradient(int width, int height)
{
    TBitmap image = ScatteredImage(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned grain = image.GetPixel(x, y) & 7;
            // The parts reach at most 199, 39 and 7, so v stays within 245 and neither RGB nor 255
            // - v can leave the byte range. Red rises across the image while blue falls.
            const unsigned v = unsigned((x * 200) / width + (y * 40) / height) + grain;
            image.SetPixel(x, y, RGB(v, v / 2, 255 - v));
        }
    return image;
}

class ParallelRun : public ::testing::TestWithParam<TRunCase> {};

TEST_P(ParallelRun, EveryPassIsThatOfOneThread)
{
    const TRunCase& c = GetParam();
    const TBitmap image = c.Smooth ? Gradient(c.Width, c.Height) : ScatteredImage(c.Width, c.Height);
    const TFixedClock clock(4242);
    std::vector<std::string> reference;
    // The count 1 must come first, since its passes become the reference for the others.
    for (unsigned threads : kScanThreadCounts) {
        const TScanThreadsGuard guard(threads);
        TClusteringRun run(image, c.Clusters, c.Tolerance, c.Channel);
        run.MaxPasses = 8;
        std::vector<std::string> passes;
        int columns = 0;
        run.ColumnDone = [&] {
            ++columns;
            return true;
        };
        run.PassFinished = [&] {
            // Painting, gathering and claiming each report every column once, so a width of 131
            // gives 393 calls at any thread count. The counter is a plain int and relies on the
            // calls not overlapping.
            EXPECT_EQ(columns, 3 * c.Width) << threads << " threads, pass " << passes.size() + 1;
            columns = 0;
            passes.push_back(Snapshot(run));
            return true;
        };
        run.RunPasses();
        // Without this check, a run that reported no pass at one thread would leave an empty
        // reference, which other empty runs would match.
        ASSERT_FALSE(passes.empty());
        if (threads == 1) {
            const std::vector<std::string> plain = PlainPasses(image, c.Clusters, c.Tolerance, c.Channel, run.MaxPasses);
            ASSERT_EQ(passes.size(), plain.size()) << "plain loops";
            for (std::size_t p = 0; p < passes.size(); ++p)
                ASSERT_EQ(passes[p], plain[p]) << "plain loops, pass " << p + 1;
            reference = passes;
            continue;
        }
        ASSERT_EQ(passes.size(), reference.size()) << threads << " threads";
        for (std::size_t p = 0; p < passes.size(); ++p)
            ASSERT_EQ(passes[p], reference[p]) << threads << " threads, pass " << p + 1;
    }
}

// The sizes cover columns that fill whole 64-bit words (128) and ones that do not, a single row,
// and columns of 3 pixels. With 256 clusters, labels 0 to 255 use up a byte, leaving no byte value
// for a pixel without a cluster.
INSTANTIATE_TEST_SUITE_P(Clustering, ParallelRun, ::testing::Values(
    TRunCase{"ScatteredLuminosity", false, 131, 517, 6, 10, TChannel::chLuminosity},
    TRunCase{"ScatteredRedNarrowWindows", false, 257, 63, 12, 3, TChannel::chRed},
    TRunCase{"GradientFinishesMidScan", true, 389, 101, 4, 6, TChannel::chLuminosity},
    TRunCase{"GradientBlue", true, 193, 77, 9, 2, TChannel::chBlue},
    TRunCase{"ScatteredWideLabels", false, 97, 331, 256, 0, TChannel::chGreen},
    TRunCase{"GradientColumnsOfWholeWords", true, 211, 128, 5, 5, TChannel::chLuminosity},
    TRunCase{"GradientOneRow", true, 3001, 1, 6, 4, TChannel::chRed},
    TRunCase{"ScatteredShortColumns", false, 1500, 3, 7, 6, TChannel::chLuminosity}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
