// The objects of a 24-megapixel result banded into three regions: every connected piece of
// every colour with its pixel count, box and centroid, beside the Python peers (OpenCV's
// connected components of one region's mask, scikit-image's label and regionprops_table of
// all), with the ratios of one run at the end, the labelling's memory per pixel and the time
// to write the objects' CSV.
// Plain main; run it as
//   build/bench/bench_objects [--threads N] [--no-peers] [width height]
// --no-peers times ours alone, for profiling.
#include "Banding.h"
#include "BenchImages.h"
#include "Objects.h"
#include "Parallel.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>

// Runs of each side whose best is taken: ours and OpenCV's alike.
constexpr int kRepeats = 10;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int width = 6000, height = 4000;
    int positional = 0;
    bool peers = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            SetScanThreads(unsigned(std::atoi(argv[++i])));
        else if (std::strcmp(argv[i], "--no-peers") == 0)
            peers = false;
        else if (positional++ == 0)
            width = std::atoi(argv[i]);
        else
            height = std::atoi(argv[i]);
    }
    TBitmap result = PhotoLike(width, height);
    RecolorByBands(result, {0, 100, 150, 256}, TChannel::chLuminosity, [](int) { return true; });

    const auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    double best = 1e9, bestCsv = 1e9;
    std::size_t objects = 0, bytes = 0, csvBytes = 0;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const TObjects found = FindObjects(result);
        best = std::min(best, since(start));
        objects = found.Table.size();
        bytes = found.Ids.size() * sizeof(found.Ids[0]);
    }
    // The CSV apart, so that its memory does not come between the labellings.
    const TObjectTable table = FindObjects(result).Table;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        csvBytes = std::size_t(ObjectsCsv(table).size());
        bestCsv = std::min(bestCsv, since(start));
    }
    std::printf("image %d x %d, 3 regions, %u scan threads: %zu objects in %.1f ms (id plane %.2f bytes a pixel, "
                "table %.1f MB); their CSV, %.1f MB, in %.1f ms\n",
                width, height, ScanThreads(), objects, best, double(bytes) / (double(width) * height),
                double(objects * sizeof(TObjectInfo)) / 1e6, double(csvBytes) / 1e6, bestCsv);

    if (!peers)
        return 0;
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("result.raw"));
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    for (int y = 0; y < height; ++y)
        file.write(reinterpret_cast<const char*>(result.ScanLine(y)), qint64(width) * 3);
    file.close();
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(PARVALO_SOURCE_DIR "/bench/peer_objects.py"), raw,
                                           QString::number(width), QString::number(height), QString::number(kRepeats)});
    if (!peer.waitForFinished(600000)) {
        std::printf("peers did not finish\n");
        return 1;
    }
    for (const QByteArray& line : peer.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 3)
            continue;
        if (f[1] == "-") {
            std::printf("%s: not installed\n", f[0].constData());
            continue;
        }
        const double ms = f[1].toDouble();
        std::printf("%s: %.1f ms (%s objects) = %.1fx ours\n", f[0].constData(), ms, f[2].constData(), ms / best);
    }
    std::printf("goals: 3x faster than opencv on one region's mask, 100x faster than skimage\n");
    return 0;
}
