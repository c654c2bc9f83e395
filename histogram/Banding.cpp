#include "Banding.h"

#include "PixelScan.h"
#include "ThresholdList.h"

#include <algorithm>
#include <array>

namespace {
// Columns are recoloured as strips of this many, each strip row by row, which follows the
// row-major memory; the result and the order in which columns finish are those of a
// column-by-column scan, since a pixel's new colour depends only on its old one. Wider
// strips read memory more smoothly; narrower ones report progress more evenly.
constexpr int kStripColumns = 512;

template <TChannel C>
void RecolourStrips(TBitmap& image, const std::array<TColor, 256>& colours, const std::function<bool(int)>& columnDone)
{
    // The colour of a pixel's band. For luminosity the table is indexed by R + G + B, so the
    // division by 3 of the channel rule is done once per sum when the table is built.
    std::array<TColor, 766> bySum{};
    if constexpr (C == TChannel::chLuminosity)
        for (unsigned sum = 0; sum < bySum.size(); ++sum)
            bySum[sum] = colours[sum / 3];
    auto Colour = [&](TColor pixel) {
        if constexpr (C == TChannel::chLuminosity)
            return bySum[GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel)];
        else
            return colours[ChannelValue(pixel, C)];
    };
    TPixelScan canvas(image);
    const int w = canvas.Width(), h = canvas.Height();
    for (int x0 = 0; x0 < w; x0 += kStripColumns) {
        const int x1 = std::min(w, x0 + kStripColumns);
        for (int y = 0; y < h; ++y)
            for (int x = x0; x < x1; ++x) {
                const TColor c = Colour(canvas.Pixels(x, y));
                if (c != kNoBand)
                    canvas.SetPixel(x, y, c);
            }
        for (int x = x0; x < x1; ++x)
            if (!columnDone(x))
                return;
    }
}
} // namespace

void RecolourByBands(TBitmap& Image, const std::vector<unsigned int>& Thresholds, TChannel Channel,
                     const std::function<bool(int)>& ColumnDone)
{
    const std::array<TColor, 256> colours = BandColourTable(Thresholds, Channel);
    switch (Channel) {
    case TChannel::chLuminosity: RecolourStrips<TChannel::chLuminosity>(Image, colours, ColumnDone); return;
    case TChannel::chRed: RecolourStrips<TChannel::chRed>(Image, colours, ColumnDone); return;
    case TChannel::chGreen: RecolourStrips<TChannel::chGreen>(Image, colours, ColumnDone); return;
    case TChannel::chBlue: RecolourStrips<TChannel::chBlue>(Image, colours, ColumnDone); return;
    }
    for (int x = 0; x < Image.Width(); ++x)
        if (!ColumnDone(x))
            return;
}
