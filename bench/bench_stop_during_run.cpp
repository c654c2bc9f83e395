// How long a run takes to end once it is asked to, at moments spread over the whole run: Stop
// (Terminate, then the run's own end) of clustering runs, and the ending a closing window
// brings (Abandon, Terminate, the wait and the worker's deletion) of clustering and histogram
// runs. Every case is first run to its end (or its pass limit) to find its length; then, for
// each of N moments spread over that length, a fresh run is started and stopped from another
// thread at that moment. Plain main, on a stand-in for the main window; run it as
//   build/bench/bench_stop_during_run [moments] [width] [height]
#include "../tests/support/FakeSurface.h"
#include "../tests/support/SeedingPicture.h"
#include "BenchImages.h"
#include "Forms.h"
#include "clustseg.h"
#include "histclust.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TCase {
    const char* Name;
    const TBitmap* Picture;
    std::function<TSegmentationWorker*(TFakeSurface&)> Make;
    bool Abandoned; // the window goes away (Exit), rather than Stop
};

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One run, stopped after `after` (never when negative); the milliseconds from the request to
// the end, and the whole run's length.
std::pair<double, double> RunOnce(const TCase& c, double after)
{
    TFakeSurface surface;
    surface.Image = *c.Picture;
    TSegmentationWorker* worker = c.Make(surface);
    worker->FreeOnTerminate = false;
    TClock::time_point asked{};
    const TClock::time_point start = TClock::now();
    std::thread stop;
    if (after >= 0)
        stop = std::thread([&] {
            std::this_thread::sleep_until(start + std::chrono::microseconds(long(after * 1000)));
            asked = TClock::now();
            if (c.Abandoned)
                worker->Abandon();
            worker->Terminate();
        });
    worker->Resume();
    worker->WaitFor();
    const TClock::time_point finished = TClock::now();
    if (stop.joinable())
        stop.join();
    delete worker;
    const TClock::time_point end = TClock::now();
    // A request after the run had ended on its own counts as none.
    const bool stopped = asked != TClock::time_point{} && asked < finished;
    return {stopped ? Ms(end - asked) : -1, Ms(end - start)};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const int moments = argc > 1 ? std::atoi(argv[1]) : 20;
    const int width = argc > 2 ? std::atoi(argv[2]) : 6000;
    const int height = argc > 3 ? std::atoi(argv[3]) : 4000;
    ClusteringClock = [] { return std::time_t(1000); };
    const TBitmap photo = PhotoLike(width, height);
    const TBitmap rare = RareValuesPicture(width, height);
    TBitmap paletted = photo;
    paletted.SetPixelFormat(TPixelFormat::pf8bit);

    const auto clustering = [](std::uint32_t clusters, std::int32_t tolerance, std::uint32_t passes) {
        return [=](TFakeSurface& s) -> TSegmentationWorker* {
            auto* w = new TClusteringSegmentation(kCreateSuspended, &s, &s.Image, clusters, tolerance, TChannel::chLuminosity);
            w->MaxPasses = passes;
            return w;
        };
    };
    const auto histogram = [](TFakeSurface& s) -> TSegmentationWorker* {
        return new THistogramSegmentation(kCreateSuspended, &s, &s.Image, {64, 128, 192}, TChannel::chLuminosity);
    };
    const TCase cases[] = {
        {"clustering, 24 clusters, tolerance 4, 4 passes: Stop", &photo, clustering(24, 4, 4), false},
        {"clustering, 24 clusters, tolerance 4, 4 passes: Exit", &photo, clustering(24, 4, 4), true},
        {"clustering, 256 clusters, tolerance 0: Stop", &photo, clustering(256, 0, 2), false},
        {"clustering, 256 clusters, tolerance 0, single-pixel levels: Stop", &rare, clustering(256, 0, 1), false},
        {"clustering, 256 clusters, tolerance 0, single-pixel levels: Exit", &rare, clustering(256, 0, 1), true},
        {"histogram, 24-bit: Exit", &photo, histogram, true},
        {"histogram, 8-bit palette: Exit", &paletted, histogram, true},
    };
    std::printf("%d x %d (%.1f MP); %d moments spread over each run; ms from the request to the end\n", width, height,
                double(width) * height / 1e6, moments);
    for (const TCase& c : cases) {
        const double length = RunOnce(c, -1).second;
        std::vector<double> waits;
        for (int k = 0; k < moments; ++k)
            if (const double wait = RunOnce(c, length * (k + 0.5) / moments).first; wait >= 0) {
                waits.push_back(wait);
                if (qEnvironmentVariableIsSet("BENCH_EVERY_MOMENT"))
                    std::printf("  at %5.1f%% of the run: %6.1f ms\n", 100.0 * (k + 0.5) / moments, wait);
            }
        if (waits.empty())
            waits.push_back(-1);
        std::sort(waits.begin(), waits.end());
        std::printf("%-66s run %7.0f ms; ended after median %6.1f, worst %6.1f ms\n", c.Name, length,
                    waits[waits.size() / 2], waits.back());
        std::fflush(stdout);
    }
    return 0;
}
