#include "Banding.h"

#include "Parallel.h"
#include "PixelScan.h"
#include "ThresholdList.h"

#include <algorithm>
#include <array>

namespace {
// Columns are recoloured as strips of this many, and each strip as bands of rows, row by
// row, which follows the row-major memory; the parts run on every scan thread. The result
// and the order in which columns are reported are those of a column-by-column scan, since a
// pixel's new colour depends only on its old one. Wider strips read memory more smoothly;
// narrower ones report progress more evenly.
constexpr int kStripColumns = 512;
// Pixels in one part, about: enough parts for every thread, few enough to cost nothing.
constexpr long kPixelsPerPart = 1 << 18;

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
    const int w = canvas.Width(), h = canvas.Height();
    const int strips = (w + kStripColumns - 1) / kStripColumns;
    // One thread takes whole strips, top to bottom.
    const int bandRows = ScanThreads() <= 1 ? std::max(1, h)
                                            : int(std::clamp<long>(kPixelsPerPart / kStripColumns, 1, std::max(1, h)));
    const int bands = std::max(1, (h + bandRows - 1) / bandRows);
    // Part i is band i % bands of strip i / bands, so a strip's bands come one after another.
    const auto recolor = [&](std::size_t part) {
        TPixelScan scan = canvas;
        const int x0 = int(part / std::size_t(bands)) * kStripColumns, x1 = std::min(w, x0 + kStripColumns);
        const int y0 = int(part % std::size_t(bands)) * bandRows, y1 = std::min(h, y0 + bandRows);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const TColor c = Color(scan.Pixels(x, y));
                if (c != kNoBand)
                    scan.SetPixel(x, y, c);
            }
    };
    // The columns of a strip are reported once its last band is done.
    const auto report = [&](std::size_t part) {
        if (part % std::size_t(bands) != std::size_t(bands - 1))
            return true;
        const int x0 = int(part / std::size_t(bands)) * kStripColumns;
        for (int x = x0; x < std::min(w, x0 + kStripColumns); ++x)
            if (!columnDone(x))
                return false;
        return true;
    };
    const std::size_t parts = std::size_t(strips) * std::size_t(bands);
    // Paletted pixels share bytes, and their writes the bitmap's nearest-colour cache, so
    // those are recoloured on this thread alone.
    if (IsPaletted(image.PixelFormat())) {
        for (std::size_t part = 0; part < parts; ++part) {
            recolor(part);
            if (!report(part))
                return;
        }
        return;
    }
    ParallelForInOrder(parts, recolor, report);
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
