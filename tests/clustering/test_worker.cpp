// Whole clustering runs on the worker thread against a stand-in main window: results worked
// out by hand, Stop (in a pass and in a long seeding), progress, the busy state, failures and
// the end of the run.
#include "ClusteringFixtures.h"
#include "FakeSurface.h"
#include "MessageRecorder.h"
#include "SeedingPicture.h"

#include <gtest/gtest.h>

#include <QProgressBar>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>

namespace {

constexpr TColor kTeal = 0x808000, kOlive = 0x008080;

struct TRun {
    std::uint32_t Passes = 0;
    bool Converged = false;
    std::size_t Seeded = 0;
};

// Runs a worker over the surface's image to its end. watch runs on the main thread at every
// change of the progress bar, with the worker, so that a test can press Stop.
TRun RunWorker(TFakeSurface& surface, std::uint32_t clusters, std::int32_t tolerance,
               const std::function<void(TClusteringSegmentation&, int)>& watch = {},
               std::uint32_t maxPasses = 0,
               const std::function<void(TClusteringSegmentation&)>& prepare = {})
{
    auto* worker = new TClusteringSegmentation(kCreateSuspended, &surface, &surface.Image, clusters, tolerance,
                                               TChannel::chLuminosity);
    worker->MaxPasses = maxPasses;
    if (prepare)
        prepare(*worker);
    if (watch)
        surface.OnProgress = [&](int value) { watch(*worker, value); };
    worker->Resume();
    worker->WaitFor();
    surface.OnProgress = nullptr;
    const TRun run{worker->PassesCompleted(), worker->Converged(), worker->SeededClusters()};
    delete worker;
    return run;
}

void ExpectEndedInOrder(const TFakeSurface& surface, const QString& status = "Done.")
{
    EXPECT_EQ(surface.Status, status);
    EXPECT_EQ(surface.BusyChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(surface.ProgressVisible);
    EXPECT_EQ(surface.ImageChangedCount, 1);
}

// The image of the second hand-worked run, and its seeds.
const std::vector<std::vector<int>> kTwoPassGrey = {{4, 6, 3, 1, 8}};
const std::vector<tagPOINT> kTwoPassSeeds = {{3, 0}, {0, 0}};

struct THandCase {
    const char* Name;
    std::vector<std::vector<int>> Grey;
    std::vector<tagPOINT> Seeds; // in seeding order: the first gets teal, the second olive
    std::int32_t Tolerance;
    std::vector<std::vector<TColor>> Result;
    std::uint32_t Passes;
};

class HandWorkedRun : public ::testing::TestWithParam<THandCase> {};

TEST_P(HandWorkedRun, EndsWithTheResultWorkedOutByHand)
{
    const THandCase& c = GetParam();
    TFakeSurface surface;
    surface.Image = GreyImage(c.Grey);
    TFixedClock clock(ClockDrawing(c.Seeds, surface.Image.Width(), surface.Image.Height()));
    const TRun run = RunWorker(surface, 2, c.Tolerance);
    EXPECT_EQ(PixelsOf(surface.Image), c.Result);
    EXPECT_EQ(run.Passes, c.Passes);
    EXPECT_TRUE(run.Converged);
    ExpectEndedInOrder(surface);
}

// ConvergesAfterOnePass, tolerance 10, seeds 24 at (1,1) and 104 at (3,0):
//   windows [14,34] and [94,114]; 40 and 41 stay white; means 66/3 = 22 and 302/3 = 100 give
//   [12,32] and [90,110]; each cluster claims the pixels before its seed in column order and
//   finishes at the seed.
// SecondPassPaintsWhatTheFirstLeft, tolerance 2, seeds 1 at (3,0) and 4 at (0,0):
//   pass 1: windows [0,3] and [2,6] are cut to [0,3] and [4,6]; 8 stays white; means 2 and 5
//   give [0,4] and [3,7], cut to [0,4] and [5,7], which leaves the olive seed 4 to teal's
//   window: teal claims 4 and 3 and finishes at its seed 1, olive claims 6 and goes on.
//   pass 2: olive's window from its last point 6 is [4,8], cut by the finished teal [1,5] to
//   [6,8], and paints 8; its mean over both passes, (4+6+4+6+8)/5 = 5, gives [5,7] again,
//   where 6 was claimed before: every cluster has finished.
INSTANTIATE_TEST_SUITE_P(Clustering, HandWorkedRun, ::testing::Values(
    THandCase{"ConvergesAfterOnePass",
              {{20, 40, 100, 104}, {22, 24, 41, 98}}, {{1, 1}, {3, 0}}, 10,
              {{kTeal, clWhite, kOlive, kOlive}, {kTeal, kTeal, clWhite, kOlive}}, 1},
    THandCase{"SecondPassPaintsWhatTheFirstLeft", kTwoPassGrey, kTwoPassSeeds, 2,
              {{kOlive, kOlive, kTeal, kTeal, kOlive}}, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TStopCase {
    const char* Name;
    int StopInPass, StopAtColumn; // Stop is pressed when the progress reaches this column
    std::vector<std::vector<TColor>> Result;
    std::uint32_t Passes;
};

class StopRun : public ::testing::TestWithParam<TStopCase> {};

TEST_P(StopRun, EndsInOrderKeepingTheLastCompletePass)
{
    const TStopCase& c = GetParam();
    TFakeSurface surface;
    surface.Image = GreyImage(kTwoPassGrey);
    const auto original = PixelsOf(surface.Image);
    TFixedClock clock(ClockDrawing(kTwoPassSeeds, 5, 1));
    int progressAfterStop = -1;
    const QString passText = QStringLiteral("Clustering, pass: %1").arg(c.StopInPass);
    const TRun run = RunWorker(surface, 2, 2, [&](TClusteringSegmentation& worker, int value) {
        if (worker.Terminated())
            progressAfterStop = std::max(progressAfterStop, value);
        else if (value == c.StopAtColumn && surface.Status == passText)
            worker.Terminate();
    });
    EXPECT_EQ(PixelsOf(surface.Image), c.Result.empty() ? original : c.Result);
    EXPECT_EQ(run.Passes, c.Passes);
    EXPECT_FALSE(run.Converged);
    EXPECT_EQ(progressAfterStop, -1) << "the scan went on after the column that saw Stop";
    ExpectEndedInOrder(surface);
}

INSTANTIATE_TEST_SUITE_P(Clustering, StopRun, ::testing::Values(
    TStopCase{"DuringPaintOfPassOne", 1, 2, {}, 0},
    TStopCase{"DuringClaimOfPassOne", 1, 14, {}, 0},
    TStopCase{"DuringPassTwo", 2, 7, {{kOlive, kOlive, kTeal, kTeal, clWhite}}, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TOutOfResourcesCase {
    const char* Name;
    std::vector<int> FailingPasses; // passes whose result cannot be drawn
    std::vector<std::vector<TColor>> Result; // empty: the image is unchanged
};

class OutOfResources : public ::testing::TestWithParam<TOutOfResourcesCase> {};

TEST_P(OutOfResources, APassThatCannotBeDrawnIsReportedAndTheRunGoesOn)
{
    const TOutOfResourcesCase& c = GetParam();
    TFakeSurface surface;
    surface.Image = GreyImage(kTwoPassGrey);
    const auto original = PixelsOf(surface.Image);
    TFixedClock clock(ClockDrawing(kTwoPassSeeds, 5, 1));
    // The status text when each pass begins, before the pass sets its own.
    std::vector<QString> atPassStart;
    int draws = 0;
    const TRun run = RunWorker(
        surface, 2, 2,
        [&](TClusteringSegmentation&, int value) {
            if (value == 0)
                atPassStart.push_back(surface.Status);
        },
        0,
        [&](TClusteringSegmentation& worker) {
            worker.DrawResult = [&](const TLabelPlane& result, TBitmap& target) {
                if (std::count(c.FailingPasses.begin(), c.FailingPasses.end(), ++draws))
                    throw EOutOfResources(QStringLiteral("Out of system resources"));
                result.DrawInto(target);
            };
        });
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(run.Passes, 2u);
    EXPECT_TRUE(run.Converged);
    EXPECT_EQ(atPassStart, (std::vector<QString>{"", "Clustering, pass: 1  WARNING: Out of Windows handles."}));
    EXPECT_EQ(PixelsOf(surface.Image), c.Result.empty() ? original : c.Result);
    ExpectEndedInOrder(surface);
}

INSTANTIATE_TEST_SUITE_P(Clustering, OutOfResources, ::testing::Values(
    TOutOfResourcesCase{"FirstPass", {1}, {{kOlive, kOlive, kTeal, kTeal, kOlive}}},
    TOutOfResourcesCase{"EveryPass", {1, 2}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TMidwayFailureCase {
    const char* Name;
    std::uint32_t FailInPass;
    std::int32_t FailAtColumn; // of the pass's 15 (three scans of 5 columns), from 1
    std::vector<std::vector<TColor>> Kept; // empty: the image is unchanged
};

class MemoryRunsOutMidway : public ::testing::TestWithParam<TMidwayFailureCase> {};

TEST_P(MemoryRunsOutMidway, TheRunEndsInOrderKeepingTheLastCompletePassAndANewRunWorks)
{
    const TMidwayFailureCase& c = GetParam();
    TFakeSurface surface;
    surface.Image = GreyImage(kTwoPassGrey);
    const auto original = PixelsOf(surface.Image);
    TMessageRecorder boxes;
    TFixedClock clock(ClockDrawing(kTwoPassSeeds, 5, 1));
    const TRun failed = RunWorker(surface, 2, 2, {}, 0, [&](TClusteringSegmentation& worker) {
        worker.AfterColumn = [&](std::uint32_t pass, std::int32_t column) {
            if (pass == c.FailInPass && column == c.FailAtColumn)
                throw std::bad_alloc();
        };
    });
    EXPECT_EQ(failed.Passes, c.FailInPass - 1);
    EXPECT_EQ(surface.BusyChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(surface.ProgressVisible);
    EXPECT_EQ(surface.Status, "Out of memory");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Out of memory.");
    EXPECT_EQ(PixelsOf(surface.Image), c.Kept.empty() ? original : c.Kept);
    EXPECT_EQ(surface.ImageChangedCount, c.Kept.empty() ? 0 : 1);

    // The same picture again, with nothing failing: the whole hand-worked run.
    surface.Image = GreyImage(kTwoPassGrey);
    const TRun again = RunWorker(surface, 2, 2);
    EXPECT_EQ(again.Passes, 2u);
    EXPECT_TRUE(again.Converged);
    EXPECT_EQ(PixelsOf(surface.Image), (std::vector<std::vector<TColor>>{{kOlive, kOlive, kTeal, kTeal, kOlive}}));
    EXPECT_EQ(surface.BusyChanges, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(surface.Status, "Done.");
    EXPECT_EQ(boxes.Shown.size(), 1u);
}

// Pass 1 of the run leaves {olive, olive, teal, teal, white} (see HandWorkedRun).
const std::vector<std::vector<TColor>> kAfterPassOne = {{kOlive, kOlive, kTeal, kTeal, clWhite}};

INSTANTIATE_TEST_SUITE_P(Clustering, MemoryRunsOutMidway, ::testing::Values(
    TMidwayFailureCase{"FirstColumnOfPassOne", 1, 1, {}},
    TMidwayFailureCase{"ClaimOfPassOne", 1, 12, {}},
    TMidwayFailureCase{"FirstColumnOfPassTwo", 2, 1, kAfterPassOne},
    TMidwayFailureCase{"LastColumnOfPassTwo", 2, 15, kAfterPassOne}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ClusteringRun, ACompletePassRunsTheProgressOverEveryColumnOfItsThreeScans)
{
    // 300 x 100: left half 50, right half 200, so two clusters cover every pixel.
    std::vector<std::vector<int>> grey(100, std::vector<int>(300, 50));
    for (auto& row : grey)
        std::fill(row.begin() + 150, row.end(), 200);
    TFakeSurface surface;
    surface.Image = GreyImage(grey);
    TFixedClock clock(8);
    std::vector<int> values;
    int maximum = 0;
    const TRun run = RunWorker(surface, 2, 10, [&](TClusteringSegmentation&, int value) {
        values.push_back(value);
        maximum = surface.ProgressMax;
    });
    EXPECT_TRUE(run.Converged);
    EXPECT_EQ(run.Passes, 1u);
    EXPECT_EQ(maximum, 900);
    std::vector<int> expected(901);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(values, expected);
    const TColor left = surface.Image.GetPixel(0, 0), right = surface.Image.GetPixel(299, 99);
    EXPECT_NE(left, right);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(surface.Image.GetPixel(x, y), x < 150 ? left : right) << x << ',' << y;
    ExpectEndedInOrder(surface);
}

TEST(ClusteringRun, SaysHowManyClustersTheImageCouldSeed)
{
    TFakeSurface surface;
    surface.Image = GreyImage({{10, 50}, {10, 50}});
    TFixedClock clock(3);
    const TRun run = RunWorker(surface, 5, 10);
    EXPECT_EQ(run.Seeded, 2u);
    EXPECT_TRUE(run.Converged);
    ExpectEndedInOrder(surface, "Done. Seeded 2 of 5 clusters; the image has no more values that far apart.");
}

TEST(ClusteringRun, AFailureEndsTheRunInOrderThenShowsTheMessage)
{
    TFakeSurface surface;
    surface.Image = GreyImage({{10, 50}});
    const auto original = PixelsOf(surface.Image);
    TMessageRecorder boxes;
    std::vector<QString> steps;
    // More clusters than there are label colours: the tagger refuses.
    auto* worker = new TClusteringSegmentation(kCreateSuspended, &surface, &surface.Image, TColorTagger::MaxCount, 10,
                                               TChannel::chLuminosity);
    worker->OnTerminate = [&](TThread*) { steps.push_back("terminated, boxes: " + QString::number(boxes.Shown.size())); };
    worker->Resume();
    worker->WaitFor();
    delete worker;

    EXPECT_EQ(steps, std::vector<QString>{"terminated, boxes: 0"});
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.startsWith("Cannot make 16777217 distinct label colours")) << boxes.Shown[0].Text;
    EXPECT_EQ(boxes.Shown[0].Flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(surface.BusyChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(surface.ProgressVisible);
    EXPECT_TRUE(surface.Status.startsWith("Cannot make 16777217")) << surface.Status;
    EXPECT_EQ(PixelsOf(surface.Image), original);
}

TEST(ClusteringRun, AFailureAfterTheWindowHasGoneShowsNothing)
{
    // The tool window abandons a run when the main window closes; nobody is left to read
    // an exception box then, and the surface may be half torn down.
    TFakeSurface surface;
    surface.Image = GreyImage({{10, 50}});
    const auto original = PixelsOf(surface.Image);
    TMessageRecorder boxes;
    auto* worker = new TClusteringSegmentation(kCreateSuspended, &surface, &surface.Image, TColorTagger::MaxCount, 10,
                                               TChannel::chLuminosity);
    worker->Abandon();
    worker->Resume();
    worker->WaitFor();
    delete worker;

    EXPECT_TRUE(boxes.Shown.empty()) << boxes.Shown[0].Text;
    EXPECT_TRUE(surface.BusyChanges.empty());
    EXPECT_TRUE(surface.Status.isEmpty()) << surface.Status;
    EXPECT_EQ(PixelsOf(surface.Image), original);
}

class RunOnTarget : public ::testing::TestWithParam<TPixelFormat> {};

TEST_P(RunOnTarget, ATargetThatCannotHoldLabelColorsExactlyBecomes24Bit)
{
    TFakeSurface surface;
    surface.Image = GreyImage({{0, 0, 255, 255}});
    surface.Image.SetPixelFormat(GetParam());
    const TBitmap* before = surface.GetWorkingBitmap();
    TFixedClock clock(ClockDrawing({{0, 0}, {3, 0}}, 4, 1));
    RunWorker(surface, 2, 10);
    EXPECT_EQ(surface.GetWorkingBitmap(), before);
    EXPECT_EQ(surface.Image.PixelFormat(), GetParam() == TPixelFormat::pf32bit ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    EXPECT_EQ(PixelsOf(surface.Image), (std::vector<std::vector<TColor>>{{kTeal, kTeal, kOlive, kOlive}}));
}

INSTANTIATE_TEST_SUITE_P(Clustering, RunOnTarget, ::testing::Values(
    TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf15bit,
    TPixelFormat::pf16bit, TPixelFormat::pf32bit));

TEST(ClusteringRun, MeansStayRightWhenTheSumsPass32Bits)
{
    // 17.2 million white pixels: the sum of their values, 255 each, needs more than 32 bits.
    // With the right mean the one cluster finishes at its seed in the first pass.
    TFakeSurface surface;
    surface.Image = TBitmap(4200, 4100, TPixelFormat::pf1bit);
    surface.Image.SetPalette({clWhite, clWhite});
    TFixedClock clock(1);
    const TRun run = RunWorker(surface, 1, 10, {}, 3);
    EXPECT_TRUE(run.Converged);
    EXPECT_EQ(run.Passes, 1u);
}

// A surface that lets another thread know once seeding has said it has seeded at least
// Wanted clusters.
class TSeedingSurface : public TFakeSurface {
public:
    explicit TSeedingSurface(int wanted) : Wanted(wanted) {}
    void ShowStatus(const QString& Text) override
    {
        TFakeSurface::ShowStatus(Text);
        const int seeded = SeededSoFar(Text);
        if (seeded < 0)
            return;
        SeedingTexts.push_back(Text);
        if (seeded >= Wanted) {
            const std::lock_guard<std::mutex> lock(Mutex);
            Reached = true;
            Changed.notify_all();
        }
    }
    // Waits on another thread until seeding says so (true), or for a minute (false).
    bool WaitUntilReached()
    {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_for(lock, std::chrono::minutes(1), [&] { return Reached; });
    }
    std::vector<QString> SeedingTexts;

private:
    const int Wanted;
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Reached = false;
};

TEST(ClusteringRun, AStopDuringALongSeedingEndsTheRunAtOnceWithTheImageUnchanged)
{
    // 256 clusters at tolerance 0 on 24 megapixels of which 21 levels are held by one pixel
    // each: seeding searches for those through tens of millions of draws. Stop comes from
    // another thread, as the window's would, once the common levels are seeded, in the
    // middle of that search.
    TSeedingSurface surface(kCommonValues);
    surface.Image = RareValuesPicture(6000, 4000);
    const TBitmap original = surface.Image;
    TFixedClock clock(1000);
    auto* worker = new TClusteringSegmentation(kCreateSuspended, &surface, &surface.Image, 256, 0, TChannel::chLuminosity);
    std::chrono::steady_clock::time_point stopped;
    std::thread stop([&] {
        if (!surface.WaitUntilReached())
            return;
        // Away from the status step that woke this thread: the search is under way again.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stopped = std::chrono::steady_clock::now();
        worker->Terminate();
    });
    worker->Resume();
    worker->WaitFor();
    const auto ended = std::chrono::steady_clock::now();
    stop.join();
    const std::size_t seeded = worker->SeededClusters();
    const std::uint32_t passes = worker->PassesCompleted();
    delete worker;

    ASSERT_NE(stopped, std::chrono::steady_clock::time_point()) << "seeding never said it had seeded the common levels";
    const double ms = std::chrono::duration<double, std::milli>(ended - stopped).count();
    EXPECT_LT(ms, kEndingBoundMs) << "the run ended " << ms << " ms after Stop";
    EXPECT_GE(seeded, std::size_t(kCommonValues));
    EXPECT_LT(seeded, std::size_t(kCommonValues + kSinglePixelValues)) << "seeding had ended before Stop";
    EXPECT_EQ(passes, 0u);
    // The status bar said it was seeding, and how far it had come.
    std::vector<int> counts;
    for (const QString& text : surface.SeedingTexts)
        counts.push_back(SeededSoFar(text));
    ASSERT_FALSE(counts.empty());
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_LE(std::size_t(counts.back()), seeded);
    ExpectEndedInOrder(surface); // "Done.", without a word about the clusters seeded
    EXPECT_EQ(surface.Repaints, 0);
    for (int y = 0; y < original.Height(); ++y)
        ASSERT_EQ(std::memcmp(surface.Image.ScanLine(y), original.ScanLine(y), std::size_t(3 * original.Width())), 0) << y;
}

} // namespace
