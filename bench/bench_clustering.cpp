// Clustering on a 24-megapixel photo-like image: one pass and a run to the end with 2, 10 and
// 24 clusters, the peak memory of a 24-cluster run (measured in a fresh process), and OpenCV's
// k-means on the same luminosity plane for comparison. Plain main; run it as
//   build/bench/bench_clustering [--threads N] [width] [height]
//   build/bench/bench_clustering --stages [width] [height]
// (--stages: the channel plane, seeding with 10 clusters and the drawing of the result, each
// repeated, best and median on 1, 2, 4, 8 and every thread, beside an all-core copy)
// (the one-pass breakdown runs on 1, 2, 4, 8 and every thread; the runs on N, or every core)
// (the peer needs /usr/bin/python3 with python3-opencv).
#include "../tests/support/FakeSurface.h"
#include "BenchImages.h"
#include "ProcessMemory.h"
#include "Forms.h"
#include "ClusteringRun.h"
#include "Parallel.h"
#include "clustseg.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct TResult {
    double Seconds;
    std::uint32_t Passes;
    bool Converged;
    std::size_t Seeded;
};

// Tolerance 4, so that the image can seed 24 clusters.
constexpr std::int32_t kTolerance = 4;

// The best of three runs: the construction (which takes the channel plane) to the end.
TResult Run(TFakeSurface& surface, const TBitmap& original, std::uint32_t clusters, std::uint32_t maxPasses)
{
    TResult best{1e9, 0, false, 0};
    for (int attempt = 0; attempt < 3; ++attempt) {
        surface.Image = original;
        QElapsedTimer timer;
        timer.start();
        TClusteringSegmentation worker(kCreateSuspended, &surface, &surface.Image, clusters, kTolerance, TChannel::chLuminosity);
        worker.MaxPasses = maxPasses;
        worker.Resume();
        worker.WaitFor();
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (seconds < best.Seconds)
            best = {seconds, worker.PassesCompleted(), worker.Converged(), worker.SeededClusters()};
    }
    return best;
}

// In a fresh process: the peak memory of one run with this many clusters.
int PeakMemory(int width, int height, std::uint32_t clusters)
{
    ClusteringClock = [] { return std::time_t(1000); };
    TFakeSurface surface;
    surface.Image = PhotoLike(width, height);
    const long before = StatusKilobytes("VmHWM:");
    TClusteringSegmentation* worker =
        new TClusteringSegmentation(kCreateSuspended, &surface, &surface.Image, clusters, kTolerance, TChannel::chLuminosity);
    worker->MaxPasses = 100;
    worker->Resume();
    worker->WaitFor();
    delete worker;
    const long peak = StatusKilobytes("VmHWM:");
    const double pixels = double(width) * height;
    const double image = double(surface.Image.Stride()) * height / 1024;
    const double budget = image + pixels / 1024 + pixels * clusters / 8 / 1024 + 64 * 1024;
    std::printf("peak memory, %u clusters: %.0f MB (before the run: %.0f MB, of which the image %.0f MB); "
                "goal: under %.0f MB (image + 1 byte/pixel + 1 bit/pixel/cluster + 64 MB): %s\n",
                clusters, peak / 1024.0, before / 1024.0, image / 1024, budget / 1024,
                peak < budget ? "met" : "NOT met");
    return 0;
}

double PeerSeconds(const TBitmap& image, std::uint32_t clusters)
{
    // The plane k-means sees: the luminosity of every pixel, as the clustering run reads it.
    const std::filesystem::path plane = std::filesystem::temp_directory_path() / "bench_clustering_plane.raw";
    {
        std::ofstream out(plane, std::ios::binary);
        std::vector<char> row(std::size_t(image.Width()));
        for (int y = 0; y < image.Height(); ++y) {
            for (int x = 0; x < image.Width(); ++x)
                row[std::size_t(x)] = char(ChannelValue(image.GetPixel(x, y), TChannel::chLuminosity));
            out.write(row.data(), std::streamsize(row.size()));
        }
    }
    const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "kmeans_peer.py";
    const std::string command = "/usr/bin/python3 " + script.string() + " " + plane.string() + " " +
                                std::to_string(image.Width()) + " " + std::to_string(image.Height()) + " " +
                                std::to_string(clusters);
    double seconds = -1;
    if (FILE* p = popen(command.c_str(), "r")) {
        if (std::fscanf(p, "%lf", &seconds) != 1)
            seconds = -1;
        pclose(p);
    }
    std::filesystem::remove(plane);
    return seconds;
}

// Where the time of one pass of a run goes, driven directly on this thread (no worker, no
// window): the channel plane, seeding, the three scans and the drawing of the result.
void Phases(const TBitmap& original, std::uint32_t clusters)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<std::pair<const char*, double>> marks;
    auto mark = [&](const char* name) { marks.emplace_back(name, timer.nsecsElapsed() / 1e6); };
    TClusteringRun run(original, clusters, kTolerance, TChannel::chLuminosity);
    mark("channel plane");
    const int w = run.Source.Width;
    int columns = 0;
    run.PassStarting = [&] { mark("seeding"); };
    run.ColumnDone = [&] {
        if (++columns % w == 0)
            mark(columns == w ? "paint scan" : columns == 2 * w ? "gather scan (and means)" : "claim scan");
        return true;
    };
    run.PassFinished = [&] { return false; };
    run.RunPasses();
    TBitmap target = original;
    mark("copy of the image (not part of a run)");
    run.Output.DrawInto(target);
    mark("drawing the result");
    std::printf("one pass of %u clusters, %u scan threads, ms:", clusters, ScanThreads());
    double before = 0;
    for (const auto& [name, at] : marks) {
        std::printf("  %s %.1f;", name, at - before);
        before = at;
    }
    std::printf("\n");
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The stages of an Apply outside the scans, each repeated: the channel plane, seeding (which
// resets the label plane) and the drawing of the result into a bitmap already in memory.
int Stages(const TBitmap& original)
{
    constexpr int kRepeats = 15;
    TBitmap target = original;
    const std::size_t bytes = std::size_t(original.Stride()) * std::size_t(original.Height());
    std::vector<std::uint8_t> copy(bytes, 1);
    for (unsigned n : {1u, 2u, 4u, 8u, 0u}) {
        SetScanThreads(n);
        std::vector<double> plane, seed, draw, memcpyMs;
        for (int i = 0; i < kRepeats; ++i) {
            QElapsedTimer timer;
            timer.start();
            const std::uint8_t* from = original.ScanLine(0);
            ParallelFor((bytes + kCopyBlockBytes - 1) / kCopyBlockBytes, [&](std::size_t part) {
                const std::size_t at = part * kCopyBlockBytes;
                std::memcpy(copy.data() + at, from + at, std::min(kCopyBlockBytes, bytes - at));
            });
            memcpyMs.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            TClusteringRun run(original, 10, kTolerance, TChannel::chLuminosity);
            plane.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            run.SeedClusters();
            seed.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            run.Output.DrawInto(target);
            draw.push_back(timer.nsecsElapsed() / 1e6);
        }
        auto show = [](const char* name, const std::vector<double>& v) {
            std::printf("  %s %.2f / %.2f;", name, *std::min_element(v.begin(), v.end()), Median(v));
        };
        std::printf("%2u threads, best / median ms:", ScanThreads());
        show("channel plane", plane);
        show("seeding", seed);
        show("drawing", draw);
        show("all-core copy", memcpyMs);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    QStringList args = app.arguments();
    unsigned threads = 0; // every core
    if (args.size() >= 3 && args[1] == QLatin1String("--threads")) {
        threads = args[2].toUInt();
        args.remove(1, 2);
    }
    const bool stages = args.size() >= 2 && args[1] == QLatin1String("--stages");
    if (stages)
        args.remove(1);
    if (args.size() == 5 && args[1] == QLatin1String("--peak"))
        return PeakMemory(args[2].toInt(), args[3].toInt(), args[4].toUInt());
    const int width = args.size() > 1 ? args[1].toInt() : 6000;
    const int height = args.size() > 2 ? args[2].toInt() : 4000;

    ClusteringClock = [] { return std::time_t(1000); };
    const TBitmap original = PhotoLike(width, height);
    if (stages)
        return Stages(original);
    std::printf("image: %d x %d (%.1f MP), tolerance %d, luminosity, seed time 1000, best of 3\n", width, height,
                double(width) * height / 1e6, kTolerance);
    for (unsigned n : {1u, 2u, 4u, 8u, 0u}) {
        SetScanThreads(n);
        Phases(original, 24);
    }
    SetScanThreads(threads);
    std::printf("runs on %u scan threads\n", ScanThreads());
    TFakeSurface surface;
    for (std::uint32_t clusters : {2u, 10u, 24u}) {
        const TResult one = Run(surface, original, clusters, 1);
        const TResult full = Run(surface, original, clusters, 100);
        const double peer = qEnvironmentVariableIsSet("BENCH_NO_PEER") ? 0 : PeerSeconds(original, clusters);
        std::printf("%2u clusters (%zu seeded): one pass %.3f s; full run %.3f s, %u passes, %s; "
                    "cv2.kmeans %.3f s: %.1fx\n",
                    clusters, full.Seeded, one.Seconds, full.Seconds, full.Passes,
                    full.Converged ? "converged" : "not converged", peer, peer / full.Seconds);
        std::fflush(stdout);
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string peak = self + " --peak " + std::to_string(width) + " " + std::to_string(height) + " 24";
    return std::system(peak.c_str()) == 0 ? 0 : 1;
}
