// The thread counts every parallel scan is tested with, and a guard that sets one for a test
// and goes back to all cores afterwards.
#pragma once

#include "Parallel.h"

inline constexpr unsigned kScanThreadCounts[] = {1, 2, 7};

class TScanThreadsGuard {
public:
    explicit TScanThreadsGuard(unsigned count) { SetScanThreads(count); }
    ~TScanThreadsGuard() { SetScanThreads(0); }
    TScanThreadsGuard(const TScanThreadsGuard&) = delete;
    TScanThreadsGuard& operator=(const TScanThreadsGuard&) = delete;
};

#include "Graphics.h"

#include <cstdint>

// Pixels of scattered colours, so that no strip or band of rows looks like another.
inline TBitmap ScatteredImage(int width, int height, TPixelFormat format = TPixelFormat::pf24bit)
{
    TBitmap image(width, height, format);
    std::uint32_t seed = 2463534242u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            image.SetPixel(x, y, seed & 0xFFFFFF);
        }
    return image;
}
