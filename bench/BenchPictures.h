// What the format benchmarks share: timing, a synthetic photo and its segmentation into
// bands, a PPM copy for the peer programs, command-line size and the printed lines.
// The photo is synthetic: smooth light, texture at several scales and sensor-like noise, so
// that it compresses like a photograph; the bands cut its luminosity as a segmentation does.
#pragma once

#include "Graphics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

inline double Seconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double Best(int runs, const std::function<void()>& f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, Seconds(f));
    return best;
}

inline std::uint32_t Hash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

// Value noise: a random grid of cell size `cell`, bilinearly interpolated, in [0, 1).
inline double Noise(int x, int y, int cell, std::uint32_t seed)
{
    const int gx = x / cell, gy = y / cell;
    const double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
    auto v = [&](int i, int j) {
        return double(Hash(std::uint32_t(i * 73856093) ^ std::uint32_t(j * 19349663) ^ seed) & 0xFFFF) / 65536.0;
    };
    const double a = v(gx, gy) + (v(gx + 1, gy) - v(gx, gy)) * fx;
    const double b = v(gx, gy + 1) + (v(gx + 1, gy + 1) - v(gx, gy + 1)) * fx;
    return a + (b - a) * fy;
}
inline TBitmap Photo(int w, int h)
{
    TBitmap b(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const double light = 0.35 + 0.4 * double(x) / w + 0.2 * std::sin(double(y) / h * 3.1);
            double c[3];
            for (int k = 0; k < 3; ++k) {
                const double t = 0.45 * Noise(x, y, 400, 11u + unsigned(k)) + 0.3 * Noise(x, y, 60, 23u + unsigned(k)) +
                                 0.25 * Noise(x, y, 3, 37u + unsigned(k));
                const double grain = double(Hash(std::uint32_t(y * w + x) * 3u + unsigned(k)) % 17) - 8.0;
                c[k] = std::clamp(255.0 * light * (0.4 + 0.9 * t) + grain, 0.0, 255.0);
            }
            row[3 * x] = std::uint8_t(c[2]);
            row[3 * x + 1] = std::uint8_t(c[1]);
            row[3 * x + 2] = std::uint8_t(c[0]);
        }
    }
    return b;
}

// The photo's luminosity cut into `count` (at most 10) equal bands of flat colour.
inline TBitmap Bands(const TBitmap& photo, unsigned count)
{
    const TColor colours[10] = {clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clGray, clSilver, clWhite};
    TBitmap b(photo.Width(), photo.Height());
    for (int y = 0; y < photo.Height(); ++y)
        for (int x = 0; x < photo.Width(); ++x) {
            const TColor c = photo.GetPixel(x, y);
            const unsigned lum = (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
            b.SetPixel(x, y, colours[std::min(count - 1, lum * count / 256)]);
        }
    return b;
}
inline void WritePpm(const TBitmap& b, const std::string& file)
{
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", b.Width(), b.Height());
    std::vector<std::uint8_t> row(std::size_t(b.Width()) * 3);
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x) {
            row[3 * std::size_t(x)] = p[3 * x + 2];
            row[3 * std::size_t(x) + 1] = p[3 * x + 1];
            row[3 * std::size_t(x) + 2] = p[3 * x];
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
}

inline int RunCommand(const std::string& command)
{
    return std::system(command.c_str());
}

// A line of figures: what, seconds, and the size in megabytes when there is one.
inline void BenchLine(const char* what, double seconds, double megabytes = -1)
{
    if (megabytes >= 0)
        std::printf("  %-44s %8.3f s %8.2f MB\n", what, seconds, megabytes);
    else
        std::printf("  %-44s %8.3f s\n", what, seconds);
}

// The command line: [width height] [--no-pillow]; 6000 x 4000 by default.
struct TBenchSize {
    int Width = 6000, Height = 4000;
    bool Pillow = true;
};

inline TBenchSize BenchSize(int argc, char** argv)
{
    TBenchSize size;
    std::vector<std::string> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-pillow") == 0)
            size.Pillow = false;
        else
            numbers.push_back(argv[i]);
    }
    if (numbers.size() == 2) {
        size.Width = std::atoi(numbers[0].c_str());
        size.Height = std::atoi(numbers[1].c_str());
    }
    return size;
}
