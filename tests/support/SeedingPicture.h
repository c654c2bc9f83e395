// What the tests of a long seeding share: a picture on which seeding many clusters at
// tolerance 0 searches long (most grey levels are held by many pixels, a few by one pixel
// each, which random draws find only after about as many draws as the picture has pixels),
// the count of clusters a seeding status text gives, and the bound on how long a stopped run
// may take to end.
#pragma once

#include "Graphics.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <vector>

// The grey levels held by one pixel each: 3, 15, ..., 243.
constexpr int kSinglePixelValues = 21;
inline int SinglePixelValue(int k) { return 12 * k + 3; }
// How many other grey levels fill the rest of the picture: the lowest ones that are not
// single-pixel values.
constexpr int kCommonValues = 191;

// A 24-bit grey picture (at least 21 pixels wide and high) of kCommonValues levels held by
// many pixels and kSinglePixelValues levels held by one pixel each.
inline TBitmap RareValuesPicture(int width, int height)
{
    std::vector<std::uint8_t> common;
    for (int v = 0; int(common.size()) < kCommonValues; ++v)
        if (v % 12 != 3 || v > SinglePixelValue(kSinglePixelValues - 1))
            common.push_back(std::uint8_t(v));
    TBitmap image(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t v = common[std::size_t(x + 7 * y) % common.size()];
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
    }
    for (int k = 0; k < kSinglePixelValues; ++k) {
        const int x = (k * width) / kSinglePixelValues, y = (k * 2861 + height / 3) % height;
        std::uint8_t* pixel = image.ScanLine(y) + 3 * x;
        pixel[0] = pixel[1] = pixel[2] = std::uint8_t(SinglePixelValue(k));
    }
    return image;
}

// How many clusters a status text of a run that is seeding says it has seeded; -1 for any
// other text.
inline int SeededSoFar(const QString& status)
{
    static const QRegularExpression seeding(QStringLiteral("^Clustering, seeding: (\\d+) of \\d+ clusters$"));
    const QRegularExpressionMatch m = seeding.match(status);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// How long a run may take to end once it is stopped or its window goes away, in ms: a run
// that does not look at the stop request while it seeds takes tens of seconds, one that does
// a few milliseconds (bench_stop_during_run). The bound is generous, as the tests run beside
// every other test on a busy machine. Under ThreadSanitizer or AddressSanitizer every memory
// access of the run's last steps, and every large block freed at its end, costs many times
// what it does in a plain build.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kEndingBoundMs = 10000;
#else
constexpr double kEndingBoundMs = 1000;
#endif
