// Segmentation by histogram: the histogram of each channel and the recolouring pass on
// 24 MP and 100 MP images with every core and with 1, 2, 4 and 8 threads, a plain copy of
// the image buffer on one thread and on all, and the NumPy/OpenCV peer
// (bench/peer_histogram.py) on the same pixels, with the ratios of one run at the end. The
// whole Apply in the tool window is bench_apply's.
//
//   build/bench/bench_histogram [--benchmark_filter=...]
#include "Banding.h"
#include "Imageprocessing.h"
#include "Parallel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Name is both the key of the image cache and a part of every benchmark name, so two sizes must
// not share one.
struct TSize {
    const char* Name;
    int Width, Height;
};
constexpr TSize k24MP{"24MP", 6000, 4000};
constexpr TSize k100MP{"100MP", 10000, 10000};
// Indexed by the same number that is cast to TChannel, so the order here must follow that
// enumeration.
const char* const kChannelNames[] = {"luminosity", "red", "green", "blue"};
const std::vector<unsigned int> kBands = {0, 64, 128, 192, 256};

// Photo-like content: smooth gradients with a little noise, so that neighbours are often
// close (as in a photograph), which random pixels would not be.
TBitmap MakeImage(const TSize& size)
{
    // The fixed seed gives the same pixels on every run. The top four bits of the seed, 0 to 15,
    // become noise from -8 to 7, shared by the three channels of a pixel. At x = 3000 of 6000, red
    // is 127 plus noise, so 119 to 134; the clamp matters near 0 and 255, where the byte would
    // otherwise wrap.
    TBitmap image(size.Width, size.Height);
    std::uint32_t seed = 12345;
    for (int y = 0; y < size.Height; ++y) {
        std::uint8_t* row = image.ScanLine(y);
        for (int x = 0; x < size.Width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            const int r = x * 255 / size.Width + noise, g = y * 255 / size.Height + noise,
                      b = ((x + y) / 16) % 256 + noise;
            row[3 * x + 0] = std::uint8_t(std::clamp(b, 0, 255));
            row[3 * x + 1] = std::uint8_t(std::clamp(g, 0, 255));
            row[3 * x + 2] = std::uint8_t(std::clamp(r, 0, 255));
        }
    }
    return image;
}

// Builds each image on first use and keeps it until the program ends. The reference stays valid
// when the other size is added, because map nodes do not move. It is not const, as the recolouring
// pass writes into it, and later users of the same size see those changed pixels.
TBitmap& Image(const TSize& size)
{
    static std::map<std::string, TBitmap> images;
    auto it = images.find(size.Name);
    if (it == images.end())
        it = images.emplace(size.Name, MakeImage(size)).first;
    return it->second;
}

// Best time of each benchmark, in milliseconds, for the summary.
std::map<std::string, double> Best;

// Gives the library seconds for its manual timing and keeps the lowest time in Best in
// milliseconds. emplace leaves an existing entry alone, so only the first pass inserts and later
// ones take the minimum: 12, 9 and 10 ms leave 9.
template <class Job> void Timed(benchmark::State& state, const std::string& name, Job job)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        job();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        auto [it, fresh] = Best.emplace(name, s * 1000);
        if (!fresh)
            it->second = std::min(it->second, s * 1000);
    }
}

// The thread counts of the table; 0 is every core.
const unsigned kThreadCounts[] = {1, 2, 4, 8, 0};

// Used both to register the benchmarks and to look them up in Summary, so the two sides agree on
// the keys of Best.
std::string ThreadsName(unsigned threads) { return threads ? std::to_string(threads) : std::string("all"); }

void RegisterPasses(const TSize& size)
{
    // Everything is captured by value, because the registered function runs after RegisterPasses
    // has returned. The thread count is set for the one benchmark and put back to every core
    // afterwards, so that it does not leak into the next.
    auto add = [=](const std::string& name, unsigned threads, auto job) {
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            Image(size); // made before the clock starts
            SetScanThreads(threads);
            Timed(state, name, job);
            SetScanThreads(0);
        })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    };
    // Returns a job for one channel; nothing is computed until Timed calls it. DoNotOptimize keeps
    // the compiler from dropping counts that are otherwise unread.
    auto histogram = [=](int ch) {
        return [=] {
            THistogram h(&Image(size), TChannel(ch));
            benchmark::DoNotOptimize(h.Counts);
        };
    };
    // In place: every pass costs the same whatever the pixels hold.
    auto recolor = [=](int ch) {
        return [=] {
            int last = -1;
            RecolorByBands(Image(size), kBands, TChannel(ch), [&](int x) {
                last = x;
                return true;
            });
            benchmark::DoNotOptimize(last);
        };
    };
    for (int ch = 0; ch < 4; ++ch) {
        const std::string suffix = std::string(size.Name) + "/" + kChannelNames[ch];
        add("THistogram/" + suffix, 0, histogram(ch));
        add("SegmentChannel/" + suffix, 0, recolor(ch));
    }
    for (unsigned threads : kThreadCounts) {
        const std::string suffix = std::string(size.Name) + "/luminosity/threads:" + ThreadsName(threads);
        add("THistogram/" + suffix, threads, histogram(0));
        add("SegmentChannel/" + suffix, threads, recolor(0));
    }
    for (unsigned threads : {1u, 0u}) {
        add(std::string("memcpy/") + size.Name + "/threads:" + ThreadsName(threads), threads, [=] {
            // Static, so the buffer survives between passes. The first pass at a larger size also
            // pays for allocating and filling it, which the minimum in Best leaves out.
            static std::vector<std::uint8_t> copy;
            const TBitmap& image = Image(size);
            const std::size_t bytes = std::size_t(image.Stride()) * std::size_t(image.Height());
            copy.resize(bytes, 1);
            constexpr std::size_t kChunk = std::size_t(1) << 22;
            // The chunk count is rounded up and the last chunk cut to what remains: 72,000,000
            // bytes in chunks of 4,194,304 make 18, the last holding 696,832. Copying from
            // ScanLine(0) onwards needs the rows to lie in one block in ascending order.
            ParallelFor((bytes + kChunk - 1) / kChunk, [&](std::size_t i) {
                const std::size_t at = i * kChunk;
                std::memcpy(copy.data() + at, image.ScanLine(0) + at, std::min(kChunk, bytes - at));
            });
            benchmark::ClobberMemory();
        });
    }
}

// Hands the pixels to the script in a temporary raw file and reads its figures back from standard
// output. An unwritable file, a timeout of ten minutes or a non-zero exit gives an empty map,
// which Summary accepts.
std::map<std::string, double> RunPeer(const TSize& size, const QString& script)
{
    std::map<std::string, double> figures;
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("image.bgr"));
    {
        // The inner block closes the file, and so flushes it, before the script starts. Rows are
        // written as width x 3 bytes, without any stride padding.
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly))
            return figures;
        const TBitmap& image = Image(size);
        for (int y = 0; y < image.Height(); ++y)
            f.write(reinterpret_cast<const char*>(image.ScanLine(y)), qint64(image.Width()) * 3);
    }
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {script, raw, QString::number(size.Width), QString::number(size.Height), QStringLiteral("5")});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "peer failed: %s\n", p.readAllStandardError().constData());
        return figures;
    }
    // Expects a name, one space and a number on each line. Other lines are skipped, among them the
    // empty piece after the last newline.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures[parts[0].toStdString()] = parts[1].toDouble();
    }
    return figures;
}

void Summary(const TSize& size, const QString& script)
{
    const std::map<std::string, double> peer = RunPeer(size, script);
    const std::string n = size.Name;
    std::printf("\n== %s (best of 5, ms) ==\n", size.Name);
    for (const auto& [name, ms] : peer)
        std::printf("%-28s %9.2f\n", name.c_str(), ms);
    // operator[] yields 0 for a benchmark that the filter left out, so such a row prints zero
    // instead of stopping the summary.
    const double copy1 = Best["memcpy/" + n + "/threads:1"], copyAll = Best["memcpy/" + n + "/threads:all"];
    std::printf("%-28s %9.2f\n%-28s %9.2f\n", "memcpy (ours, one thread)", copy1, "memcpy (ours, every core)", copyAll);
    // Ratios are peer time over ours, so larger is better: 50 ms against 10 ms prints 5.00x. The
    // peer has one figure per operation, used for all four channels.
    if (peer.count("peer_histogram")) {
        for (const char* ch : kChannelNames) {
            const double h = Best["THistogram/" + n + "/" + ch], s = Best["SegmentChannel/" + n + "/" + ch];
            std::printf("%-10s histogram %8.2f (peer / ours %5.2fx, goal 5x)   recolour %8.2f (peer / ours %5.2fx, "
                        "goal 5x; ours / memcpy on every core %4.2fx, goal 2x)\n",
                        ch, h, peer.at("peer_histogram") / h, s, peer.at("peer_recolour") / s, s / copyAll);
        }
    }
    std::printf("threads   histogram  recolour  (luminosity, ms)\n");
    for (unsigned threads : kThreadCounts) {
        // Must spell the names exactly as RegisterPasses does; a mismatch would silently show 0.
        const std::string suffix = "/" + n + "/luminosity/threads:" + ThreadsName(threads);
        std::printf("%-7s %10.2f %9.2f\n", ThreadsName(threads).c_str(), Best["THistogram" + suffix],
                    Best["SegmentChannel" + suffix]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString script = QStringLiteral(PARVALO_SOURCE_DIR "/bench/peer_histogram.py");
    // Removes the library's own options from argv. Registration has to come before the run, and
    // the summaries after it, since they read the times collected in Best.
    benchmark::Initialize(&argc, argv);
    RegisterPasses(k24MP);
    RegisterPasses(k100MP);
    benchmark::RunSpecifiedBenchmarks();
    Summary(k24MP, script);
    Summary(k100MP, script);
    benchmark::Shutdown();
    return 0;
}
