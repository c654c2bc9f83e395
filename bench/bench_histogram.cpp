// Segmentation by histogram: the histogram of each channel and the recolouring pass on
// 24 MP and 100 MP images, a whole Apply in the tool window over the real main window, a
// plain copy of the image buffer, and the NumPy/OpenCV peer (bench/peer_histogram.py) on
// the same pixels, with the ratios of one run at the end.
//
//   build/bench/bench_histogram [--benchmark_filter=...]
#include "HistDialog.h"
#include "Imageprocessing.h"
#include "Main.h"
#include "ThresholdList.h"
#include "histclust.h"

#include "Forms.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

struct TSize {
    const char* Name;
    int Width, Height;
};
constexpr TSize k24MP{"24MP", 6000, 4000};
constexpr TSize k100MP{"100MP", 10000, 10000};
const char* const kChannelNames[] = {"luminosity", "red", "green", "blue"};
const std::vector<unsigned int> kBands = {0, 64, 128, 192, 256};

// Photo-like content: smooth gradients with a little noise, so that neighbours are often
// close (as in a photograph), which random pixels would not be.
TBitmap MakeImage(const TSize& size)
{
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

void RegisterPasses(const TSize& size)
{
    for (int ch = 0; ch < 4; ++ch) {
        const std::string suffix = std::string(size.Name) + "/" + kChannelNames[ch];
        benchmark::RegisterBenchmark(("THistogram/" + suffix).c_str(), [=](benchmark::State& state) {
            TBitmap& image = Image(size);
            Timed(state, "THistogram/" + suffix, [&] {
                THistogram h(&image, TChannel(ch));
                benchmark::DoNotOptimize(h.Counts);
            });
        })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark(("SegmentChannel/" + suffix).c_str(), [=](benchmark::State& state) {
            TBitmap& image = Image(size);
            int last = -1;
            // In place: every pass costs the same whatever the pixels hold.
            Timed(state, "SegmentChannel/" + suffix, [&] {
                RecolorByBands(image, kBands, TChannel(ch), [&](int x) {
                    last = x;
                    return true;
                });
            });
            benchmark::DoNotOptimize(last);
        })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    }
    benchmark::RegisterBenchmark((std::string("memcpy/") + size.Name).c_str(), [=](benchmark::State& state) {
        const TBitmap& image = Image(size);
        const std::size_t bytes = std::size_t(image.Stride()) * std::size_t(image.Height());
        std::vector<std::uint8_t> copy(bytes, 1);
        Timed(state, std::string("memcpy/") + size.Name, [&] {
            std::memcpy(copy.data(), image.ScanLine(0), bytes);
            benchmark::ClobberMemory();
        });
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

// From the press of Apply to "Done." in the status bar, over the real main window.
void ApplyInWindow(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("photo.bmp"));
    Image(k24MP).SaveToFile(file);
    TMainForm form(nullptr);
    form.show();
    form.LoadImage(file);
    form.SegmentationHistogramExecute();
    auto* tool = form.findChild<THistogramDialog*>();
    tool->KickStartTimerTimer(nullptr);
    tool->findChild<QLineEdit*>(QStringLiteral("EdThreshold"))->setText(QStringLiteral("64,128,192"));
    for (int i = 0; i < 6; ++i)
        tool->ChangeTimerTimer(nullptr);
    TStatusBar* status = form.GetStatusBar();
    for (auto _ : state) {
        status->SetSimpleText(QString());
        const auto start = std::chrono::steady_clock::now();
        tool->ApplyClusteringExecute(nullptr);
        while (status->SimpleText() != QLatin1String("Done."))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        auto [it, fresh] = Best.emplace("Apply/24MP", s * 1000);
        if (!fresh)
            it->second = std::min(it->second, s * 1000);
        // Back to idle (the histograms are rebuilt) before the next press.
        state.PauseTiming();
        while (form.GetBusy() || !tool->findChild<QAction*>(QStringLiteral("ApplyClustering"))->isEnabled())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
    }
}

std::map<std::string, double> RunPeer(const TSize& size, const QString& script)
{
    std::map<std::string, double> figures;
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("image.bgr"));
    {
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
    const double copy = Best["memcpy/" + n];
    std::printf("%-28s %9.2f\n", "memcpy (ours)", copy);
    if (peer.count("peer_histogram") == 0)
        return;
    for (const char* ch : kChannelNames) {
        const double h = Best["THistogram/" + n + "/" + ch], s = Best["SegmentChannel/" + n + "/" + ch];
        std::printf("%-10s histogram %8.2f  (peer / ours %5.2fx)   recolour %8.2f  (peer / ours %5.2fx, ours / memcpy %4.2fx)\n",
                    ch, h, peer.at("peer_histogram") / h, s, peer.at("peer_recolour") / s, s / copy);
    }
    if (Best.count("Apply/" + n))
        std::printf("Apply in the window, press to \"Done.\": %.1f ms\n", Best["Apply/" + n]);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const QString script = QStringLiteral(PARVALO_SOURCE_DIR "/bench/peer_histogram.py");
    benchmark::Initialize(&argc, argv);
    RegisterPasses(k24MP);
    RegisterPasses(k100MP);
    benchmark::RegisterBenchmark("Apply/24MP", ApplyInWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RunSpecifiedBenchmarks();
    Summary(k24MP, script);
    Summary(k100MP, script);
    benchmark::Shutdown();
    return 0;
}
