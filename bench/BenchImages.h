// Test pictures for the benchmarks, made the same way on every run.
#pragma once

#include "Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Smooth light, a few soft shapes and fine texture, as a photograph has.
inline TBitmap PhotoLike(int width, int height)
{
    TBitmap image(width, height);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double u = double(x) / width, v = double(y) / height;
            const double light = 90 + 80 * u * v + 40 * std::sin(6.0 * u + 2.0 * v);
            const double blob = 60 * std::exp(-30 * ((u - 0.3) * (u - 0.3) + (v - 0.6) * (v - 0.6))) -
                                50 * std::exp(-20 * ((u - 0.7) * (u - 0.7) + (v - 0.3) * (v - 0.3)));
            const double grain = double(noise >> 27) - 16;
            auto clamp = [](double c) { return std::uint8_t(std::max(0.0, std::min(255.0, c))); };
            row[3 * x + 0] = clamp(light + blob * 0.5 + grain - 20);       // blue
            row[3 * x + 1] = clamp(light + blob + grain);                  // green
            row[3 * x + 2] = clamp(light * 1.1 + blob * 0.8 + grain + 10); // red
        }
    }
    return image;
}
