// Our scan pool against oneTBB's threads (TbbScanPool) on the same scans of a 24 MP
// photo-like picture, each benchmark once on either: the histogram of two channels and the
// recolouring by bands (ParallelFor, and ParallelForInOrder as the columns are reported in
// order), and the clustering run's channel plane, one pass of 24 clusters (seeding, then the
// paint, gather and claim scans, each reporting its columns in order) and the drawing of the
// result. The scans are the program's own, unchanged; only the pool under them differs. Before
// the clock starts every scan is run on both, which must give the same results. At the end a
// table sets the two side by side: the median and the best of every timed run, in ms.
//
//   build/bench/bench_pool [--benchmark_repetitions=5] [--benchmark_enable_random_interleaving=true]
//                          [--benchmark_filter=...]
#include "BenchImages.h"
#include "Banding.h"
#include "ClusteringRun.h"
#include "Imageprocessing.h"
#include "Parallel.h"
#include "SideBySide.h"
#include "TbbScanPool.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr std::uint32_t kClusters = 24;
constexpr std::int32_t kTolerance = 4; // so that the picture seeds 24 clusters
const std::vector<unsigned int> kBands = {0, 64, 128, 192, 256};

struct TPoolChoice {
    const char* Name;
    const TScanPool* Pool; // null: ours
};
const TPoolChoice kPools[] = {{"ours", nullptr}, {"tbb", &kTbbScanPool}};

const TBitmap& Photo()
{
    static const TBitmap photo = PhotoLike(kWidth, kHeight);
    return photo;
}

// Recoloured in place over and over: a pass costs the same whatever the pixels hold.
TBitmap& RecolourTarget()
{
    static TBitmap target = Photo();
    return target;
}

std::vector<std::uint8_t> Bytes(const TBitmap& image)
{
    const std::uint8_t* first = image.ScanLine(0);
    return {first, first + std::size_t(image.Stride()) * std::size_t(image.Height())};
}

TSideBySide Figures("ours", "tbb");

double Ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::uint32_t Histogram(TChannel channel)
{
    THistogram h(const_cast<TBitmap*>(&Photo()), channel);
    benchmark::DoNotOptimize(h.Counts);
    return h.Counts[128];
}

int Recolour(TBitmap& image, TChannel channel)
{
    int last = -1;
    RecolorByBands(image, kBands, channel, [&](int x) {
        last = x;
        return true;
    });
    return last;
}

const char* const kStages[] = {"channel plane", "seeding", "paint scan", "gather scan", "claim scan", "drawing"};

// One pass of a run, its result drawn; the times of its stages, in ms, by name.
struct TPass {
    std::vector<std::pair<std::string, double>> Stages;
    TBitmap Result;
};

TPass OnePass()
{
    TPass pass;
    using Clock = std::chrono::steady_clock;
    auto at = Clock::now();
    auto mark = [&](const char* name) {
        const auto now = Clock::now();
        pass.Stages.emplace_back(name, Ms(at, now));
        at = now;
    };
    TClusteringRun run(Photo(), kClusters, kTolerance, TChannel::chLuminosity);
    mark(kStages[0]);
    const int w = run.Source.Width;
    int columns = 0;
    run.PassStarting = [&] { mark(kStages[1]); };
    run.ColumnDone = [&] {
        if (++columns % w == 0)
            mark(kStages[1 + columns / w]);
        return true;
    };
    run.PassFinished = [] { return false; };
    run.RunPasses();
    pass.Result = TBitmap(kWidth, kHeight);
    at = Clock::now();
    run.Output.DrawInto(pass.Result);
    mark(kStages[5]);
    return pass;
}

// Each scan on both pools, which must agree; this also starts both pools' threads.
bool SameResults()
{
    struct TOutcome {
        std::vector<std::uint32_t> Counts;
        std::vector<std::uint8_t> Recoloured, Clustered;
    };
    std::vector<TOutcome> outcomes;
    for (const TPoolChoice& choice : kPools) {
        SetScanPool(choice.Pool);
        TOutcome o;
        for (TChannel ch : {TChannel::chLuminosity, TChannel::chRed, TChannel::chGreen, TChannel::chBlue}) {
            THistogram h(const_cast<TBitmap*>(&Photo()), ch);
            o.Counts.insert(o.Counts.end(), std::begin(h.Counts), std::end(h.Counts));
        }
        TBitmap copy = Photo();
        Recolour(copy, TChannel::chLuminosity);
        o.Recoloured = Bytes(copy);
        o.Clustered = Bytes(OnePass().Result);
        outcomes.push_back(std::move(o));
    }
    SetScanPool(nullptr);
    const TOutcome &a = outcomes[0], &b = outcomes[1];
    bool same = true;
    for (auto [what, equal] : {std::pair{"histograms", a.Counts == b.Counts},
                               std::pair{"recoloured picture", a.Recoloured == b.Recoloured},
                               std::pair{"clustering result", a.Clustered == b.Clustered}}) {
        if (!equal)
            std::printf("DIFFERENT %s on the two pools\n", what);
        same = same && equal;
    }
    std::printf("histograms, recolouring and clustering: %s results on both pools\n", same ? "the same" : "NOT the same");
    return same;
}

void RegisterAll()
{
    const auto enter = [](const std::string& way) {
        for (const TPoolChoice& choice : kPools)
            if (way == choice.Name)
                SetScanPool(choice.Pool);
    };
    for (auto [name, ch] : {std::pair{"luminosity", TChannel::chLuminosity}, std::pair{"red", TChannel::chRed}}) {
        Figures.Register(
            std::string("histogram/") + name,
            [ch](const std::string&, benchmark::State&) { return TSideBySide::Ms([&] { Histogram(ch); }); }, enter);
        Figures.Register(
            std::string("recolour in order/") + name,
            [ch](const std::string&, benchmark::State&) {
                return TSideBySide::Ms([&] { benchmark::DoNotOptimize(Recolour(RecolourTarget(), ch)); });
            },
            enter);
    }
    // One pass timed whole, with its stages as counters and as rows of the table.
    for (const char* stage : kStages)
        Figures.Row(std::string("clustering/") + stage);
    Figures.Register(
        "clustering/whole pass",
        [](const std::string& way, benchmark::State& state) {
            double total = 0;
            for (const auto& [stage, ms] : OnePass().Stages) {
                Figures.Record("clustering/" + stage, way, ms);
                benchmark::Counter& counter = state.counters[stage];
                counter.flags = benchmark::Counter::kAvgIterations;
                counter.value += ms;
                total += ms;
            }
            return total;
        },
        enter);
}

} // namespace

int main(int argc, char** argv)
{
    ClusteringClock = [] { return std::time_t(1000); };
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("%d x %d photo-like picture, %u scan threads\n", kWidth, kHeight, ScanThreads());
    if (!SameResults())
        return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    SetScanPool(nullptr);
    Figures.Print("24 MP, ms");
    benchmark::Shutdown();
    return 0;
}
