#include "Imageprocessing.h"

#include <algorithm>
#include <cmath>

namespace {
// The image is read as strips of this many columns, each strip row by row: the counts
// are those of a column-by-column scan, but the reads follow the row-major memory.
constexpr int kStripColumns = 64;

template <TChannel C>
void CountChannel(TBitmap& image, std::uint32_t* counts)
{
    const TBitmapCanvas* canvas = image.Canvas();
    const int w = image.Width(), h = image.Height();
    for (int x0 = 0; x0 < w; x0 += kStripColumns) {
        const int x1 = std::min(w, x0 + kStripColumns);
        for (int y = 0; y < h; ++y)
            for (int x = x0; x < x1; ++x)
                ++counts[ChannelValue(canvas->Pixels(x, y), C)];
    }
}
} // namespace

THistogram::THistogram(TBitmap* Image, TChannel Channel)
{
    std::fill(std::begin(Counts), std::end(Counts), 0u);
    switch (Channel) {
    case TChannel::chLuminosity: CountChannel<TChannel::chLuminosity>(*Image, Counts); break;
    case TChannel::chRed: CountChannel<TChannel::chRed>(*Image, Counts); break;
    case TChannel::chGreen: CountChannel<TChannel::chGreen>(*Image, Counts); break;
    case TChannel::chBlue: CountChannel<TChannel::chBlue>(*Image, Counts); break;
    }
}

std::uint32_t THistogram::MaxCount() const
{
    std::uint32_t m = 0;
    for (std::uint32_t c : Counts)
        m = std::max(m, c);
    return m;
}

long double THistogram::Mean() const
{
    float sum = 0;
    for (std::uint32_t c : Counts)
        sum += float(c);
    return (long double)(sum * 0.00390625);
}

long double THistogram::StdDev() const
{
    // Exact integers: a count is below 2^31, so S2 stays below 2^70 and needs 128 bits.
    __extension__ using u128 = unsigned __int128;
    u128 s1 = 0, s2 = 0;
    for (std::uint32_t c : Counts) {
        s1 += c;
        s2 += u128(c) * c;
    }
    const u128 numerator = 256 * s2 - s1 * s1;
    return (long double)std::sqrt(double(numerator) / 65280.0);
}
