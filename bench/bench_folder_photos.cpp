// The photos of bench_folder.sh: N photo-like JPEG files of one size, each with grain of its
// own, written on every core.
//     bench_folder_photos DIR N WIDTH HEIGHT
#include "BenchImages.h"
#include "Parallel.h"
#include "Picture.h"

#include <QDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_folder_photos DIR N WIDTH HEIGHT\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]), width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    if (count < 1 || width < 1 || height < 1 || !QDir().mkpath(dir)) {
        std::fprintf(stderr, "bench_folder_photos: bad arguments\n");
        return 2;
    }
    const TBitmap base = PhotoLike(width, height);
    const std::size_t rowBytes = std::size_t(width) * 3;
    // One photo at a time, its rows on every core: a copy of the base with grain that
    // differs from photo to photo, so that no two files are alike.
    for (int i = 0; i < count; ++i) {
        TBitmap photo = base;
        ParallelFor(std::size_t(height), [&](std::size_t y) {
            std::uint32_t noise = std::uint32_t(i + 1) * 2654435761u ^ std::uint32_t(y) * 40503u;
            std::uint8_t* row = photo.ScanLine(int(y));
            for (std::size_t b = 0; b < rowBytes; ++b) {
                noise = noise * 1664525u + 1013904223u;
                row[b] = std::uint8_t(std::clamp(int(row[b]) + int(noise >> 29) - 4, 0, 255));
            }
        });
        WriteImage(photo, dir + QStringLiteral("/photo-%1.jpg").arg(i, 4, 10, QLatin1Char('0')), TSaveFormat::sfJpeg);
    }
    return 0;
}
