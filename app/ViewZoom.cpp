/*
 * Does the view's zoom arithmetic in whole numbers, with floating point only for the percent text.
 * Products are widened to 64 bits before the division, so large sides do not overflow. Stepping
 * searches one sorted table, while fitting may give a fraction between its steps.
 */
#include "ViewZoom.h"

#include <array>
#include <cmath>
#include <numeric>

namespace {
// Must stay ascending: both searches take their first match, one from each end.
constexpr std::array<TZoom, 17> kSteps = {{{1, 16}, {1, 12}, {1, 8}, {1, 6}, {1, 4}, {1, 3}, {1, 2}, {2, 3}, {1, 1},
                                           {3, 2}, {2, 1}, {3, 1}, {4, 1}, {6, 1}, {8, 1}, {12, 1}, {16, 1}}};

TZoom Reduced(std::int64_t num, std::int64_t den)
{
    const std::int64_t g = std::gcd(num, den);
    return {int(num / g), int(den / g)};
}
} // namespace

TZoom ZoomInFrom(TZoom zoom)
{
    for (TZoom step : kSteps)
        if (zoom < step)
            return step;
    return zoom;
}

TZoom ZoomOutFrom(TZoom zoom)
{
    for (auto step = kSteps.rbegin(); step != kSteps.rend(); ++step)
        if (*step < zoom)
            return *step;
    return zoom;
}

// A 1000 x 500 picture in a 400 x 300 view compares 200000 with 300000, so the width decides and
// 400/1000 becomes 2/5.
TZoom FitZoom(int w, int h, int cw, int ch)
{
    if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0)
        return zmActualSize;
    // The narrower of cw/w and ch/h; the picture's other side then fits too.
    TZoom fit = std::int64_t(cw) * h <= std::int64_t(ch) * w ? Reduced(cw, w) : Reduced(ch, h);
    if (fit < zmSmallest)
        return zmSmallest;
    if (zmLargest < fit)
        return zmLargest;
    return fit;
}

int ZoomedSize(int size, TZoom zoom)
{
    if (size <= 0)
        return 0;
    return int(std::max<std::int64_t>(1, std::int64_t(size) * zoom.Num / zoom.Den));
}

QString ZoomText(TZoom zoom)
{
    const double percent = 100.0 * zoom.Num / zoom.Den;
    const double rounded = percent >= 100 ? std::round(percent) : std::round(percent * 10) / 10;
    return QString::number(rounded, 'f', rounded == std::floor(rounded) ? 0 : 1) + u'%';
}

int KeepPoint(int anchor, int start, int oldSize, int newSize)
{
    if (oldSize <= 0)
        return start;
    const std::int64_t offset = std::int64_t(anchor) - start;
    // Rounded to the nearest pixel, halves away from the anchor's side.
    const std::int64_t scaled = offset * newSize;
    // Division truncates towards zero, so the half takes the sign of scaled. With anchor 100,
    // start 0 and a side going from 200 to 300, moved is 150 and the edge lands at -50.
    const std::int64_t moved = (scaled >= 0 ? scaled + oldSize / 2 : scaled - oldSize / 2) / oldSize;
    return int(anchor - moved);
}
