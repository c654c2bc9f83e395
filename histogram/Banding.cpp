#include "Banding.h"

#include "Parallel.h"
#include "PixelScan.h"
#include "ThresholdList.h"

#include <algorithm>
#include <array>

namespace {
// Columns are recoloured as strips, each strip row by row, which follows the row-major
// memory, and the strips on every scan thread; the result and the order in which columns are
// reported are those of a column-by-column scan, since a pixel's new colour depends only on
// its old one.
template <TChannel C>
void RecolorStrips(TBitmap& image, const std::array<TColor, 256>& colors, const std::function<bool(int)>& columnDone)
{
    // The colour of a pixel's band. For luminosity the table is indexed by R + G + B, so the
    // division by 3 of the channel rule is done once per sum when the table is built.
    std::array<TColor, 766> bySum{};
    if constexpr (C == TChannel::chLuminosity)
        for (unsigned sum = 0; sum < bySum.size(); ++sum)
            bySum[sum] = colors[sum / 3];
    auto Color = [&](TColor pixel) {
        if constexpr (C == TChannel::chLuminosity)
            return bySum[GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel)];
        else
            return colors[ChannelValue(pixel, C)];
    };
    TPixelScan canvas(image);
    const int h = canvas.Height();
    const TColumnStrips strips(canvas.Width(), h);
    const auto recolor = [&](std::size_t strip) {
        TPixelScan scan = canvas;
        const int x0 = strips.First(strip), x1 = strips.End(strip);
        for (int y = 0; y < h; ++y)
            for (int x = x0; x < x1; ++x) {
                const TColor c = Color(scan.Pixels(x, y));
                if (c != kNoBand)
                    scan.SetPixel(x, y, c);
            }
    };
    const auto report = [&](std::size_t strip) {
        for (int x = strips.First(strip); x < strips.End(strip); ++x)
            if (!columnDone(x))
                return false;
        return true;
    };
    // Paletted pixels share bytes, and their writes the bitmap's nearest-colour cache, so
    // those are recoloured on this thread alone.
    if (IsPaletted(image.PixelFormat())) {
        for (std::size_t strip = 0; strip < strips.Count(); ++strip) {
            recolor(strip);
            if (!report(strip))
                return;
        }
        return;
    }
    ParallelForInOrder(strips.Count(), recolor, report);
}
} // namespace

void RecolorByBands(TBitmap& Image, const std::vector<unsigned int>& Thresholds, TChannel Channel,
                     const std::function<bool(int)>& ColumnDone)
{
    const std::array<TColor, 256> colors = BandColorTable(Thresholds, Channel);
    switch (Channel) {
    case TChannel::chLuminosity: RecolorStrips<TChannel::chLuminosity>(Image, colors, ColumnDone); return;
    case TChannel::chRed: RecolorStrips<TChannel::chRed>(Image, colors, ColumnDone); return;
    case TChannel::chGreen: RecolorStrips<TChannel::chGreen>(Image, colors, ColumnDone); return;
    case TChannel::chBlue: RecolorStrips<TChannel::chBlue>(Image, colors, ColumnDone); return;
    }
    for (int x = 0; x < Image.Width(); ++x)
        if (!ColumnDone(x))
            return;
}
