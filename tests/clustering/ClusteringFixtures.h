// Helpers of the clustering tests: a fixed clock, small grey images, the draws that put seeds
// where a test wants them, and the windows of a run's clusters.
#pragma once

#include "Graphics.h"
#include "clustseg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <vector>

// QString in test messages and in the values that failed.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Fixes the clock that seeds the random generator for the life of the object.
struct TFixedClock {
    explicit TFixedClock(std::time_t t) { ClusteringClock = [t] { return t; }; }
    ~TFixedClock() { ClusteringClock = [] { return std::time(nullptr); }; }
};

// A 24-bit grey image whose luminosity at (x, y) is values[y][x].
inline TBitmap GreyImage(const std::vector<std::vector<int>>& rows)
{
    TBitmap image(int(rows[0].size()), int(rows.size()));
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            image.SetPixel(x, y, RGB(rows[y][x], rows[y][x], rows[y][x]));
    return image;
}

// The next candidate position the generator gives for a width x height image.
inline tagPOINT DrawPosition(int width, int height)
{
    const int x = std::rand() % width;
    const int y = std::rand() % height;
    return {x, y};
}

// The first n candidate positions after srand(seed).
inline std::vector<tagPOINT> DrawnPositions(std::time_t seed, int width, int height, std::size_t n)
{
    std::srand(unsigned(seed));
    std::vector<tagPOINT> out;
    while (out.size() < n)
        out.push_back(DrawPosition(width, height));
    return out;
}

// A clock value whose first draws are exactly these positions, so that seeds land there.
inline std::time_t ClockDrawing(const std::vector<tagPOINT>& positions, int width, int height)
{
    for (std::time_t t = 1; t < 10000000; ++t)
        if (DrawnPositions(t, width, height, positions.size()) == positions)
            return t;
    ADD_FAILURE() << "no clock value draws these positions";
    return 0;
}

struct TWindow {
    std::uint32_t Low, High;
    friend bool operator==(const TWindow&, const TWindow&) = default;
    friend std::ostream& operator<<(std::ostream& os, const TWindow& w)
    {
        return os << '[' << w.Low << ", " << w.High << ']';
    }
};

inline std::vector<TWindow> WindowsOf(const TClusteringRun& run)
{
    std::vector<TWindow> out;
    for (const auto& [key, c] : run.Clusters)
        out.push_back({c.Low, c.High});
    return out;
}

// The image's pixels, row by row.
inline std::vector<std::vector<TColor>> PixelsOf(const TBitmap& image)
{
    std::vector<std::vector<TColor>> rows(image.Height(), std::vector<TColor>(image.Width()));
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            rows[y][x] = image.GetPixel(x, y);
    return rows;
}
