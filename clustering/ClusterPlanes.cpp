#include "ClusterPlanes.h"

#include "Graphics.h"
#include "Parallel.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

TPointSet::TPointSet(int width, int height)
    : ColumnWords((std::size_t(std::max(height, 0)) + 63) / 64), Words(ColumnWords * std::size_t(std::max(width, 0)))
{
    // calloc hands out large blocks as fresh zero pages, which cost nothing until written.
    Bits.reset(static_cast<std::uint64_t*>(std::calloc(std::max<std::size_t>(Words, 1), sizeof(std::uint64_t))));
    if (!Bits)
        throw std::bad_alloc();
}

TPointSet::TPointSet(const TPointSet& other) : TPointSet()
{
    *this = other;
}

TPointSet& TPointSet::operator=(const TPointSet& other)
{
    if (this == &other)
        return *this;
    std::unique_ptr<std::uint64_t[], TFree> bits;
    if (other.Bits) {
        bits.reset(static_cast<std::uint64_t*>(std::malloc(std::max<std::size_t>(other.Words, 1) * sizeof(std::uint64_t))));
        if (!bits)
            throw std::bad_alloc();
        std::memcpy(bits.get(), other.Bits.get(), other.Words * sizeof(std::uint64_t));
    }
    Bits = std::move(bits);
    ColumnWords = other.ColumnWords;
    Words = other.Words;
    return *this;
}

void TPointSet::TFree::operator()(std::uint64_t* p) const { std::free(p); }

std::size_t TPointSet::Count() const
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < Words; ++i)
        n += std::size_t(std::popcount(Bits[i]));
    return n;
}

TChannelPlane::TChannelPlane(const TBitmap& image, TChannel channel)
    : Width(image.Width()), Height(image.Height()), Values(std::size_t(Width) * std::size_t(Height))
{
    // Rows are read in strips of columns so that the column-ordered writes stay in cache, and
    // the strips on every scan thread.
    constexpr int kStrip = 64;
    const TPixelFormat format = image.PixelFormat();
    const bool direct = format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit;
    const int step = format == TPixelFormat::pf32bit ? 4 : 3;
    const std::size_t strips = std::size_t((Width + kStrip - 1) / kStrip);
    const auto read = [&](std::size_t strip) {
        const int x0 = int(strip) * kStrip, x1 = std::min(Width, x0 + kStrip);
        for (int y = 0; y < Height; ++y) {
            std::uint8_t* out = Values.data() + y;
            if (direct) {
                const std::uint8_t* p = image.ScanLine(y) + std::ptrdiff_t(x0) * step;
                for (int x = x0; x < x1; ++x, p += step)
                    out[std::size_t(x) * Height] = std::uint8_t(ChannelValue(RGB(p[2], p[1], p[0]), channel));
            } else {
                for (int x = x0; x < x1; ++x)
                    out[std::size_t(x) * Height] = std::uint8_t(ChannelValue(image.GetPixel(x, y), channel));
            }
        }
    };
    ParallelFor(strips, read);
}

void TLabelPlane::Reset(int width, int height, bool wide, TColor background)
{
    Width = width;
    Height = height;
    BackgroundColor = background;
    Colors.clear();
    const std::size_t n = std::size_t(width) * std::size_t(height);
    if (wide)
        Labels = std::vector<std::uint16_t>(n, 0xFFFF);
    else
        Labels = std::vector<std::uint8_t>(n, 0xFF);
}

TColor TLabelPlane::Pixel(int x, int y) const
{
    const std::size_t label = std::visit([&](const auto& l) -> std::size_t { return l[std::size_t(x) * Height + y]; }, Labels);
    return label < Colors.size() ? Colors[label] : BackgroundColor;
}

void TLabelPlane::DrawInto(TBitmap& target) const
{
    // Label colours must stay exact, which a palette or 5-bit channels cannot promise.
    if (IsPaletted(target.PixelFormat()) || target.PixelFormat() == TPixelFormat::pf15bit ||
        target.PixelFormat() == TPixelFormat::pf16bit)
        target.SetPixelFormat(TPixelFormat::pf24bit);
    const int w = std::min(Width, target.Width());
    const int h = std::min(Height, target.Height());
    const int step = target.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
    std::visit([&](const auto& labels) {
        std::vector<TColor> lut(std::size_t(1) << (8 * sizeof(labels[0])), BackgroundColor);
        std::copy(Colors.begin(), Colors.end(), lut.begin());
        // Strips of columns, so that both the column-ordered labels and the rows stay in
        // cache, on every scan thread.
        constexpr int kStrip = 64;
        ParallelFor(std::size_t((w + kStrip - 1) / kStrip), [&](std::size_t strip) {
            const int x0 = int(strip) * kStrip, x1 = std::min(w, x0 + kStrip);
            for (int y = 0; y < h; ++y) {
                std::uint8_t* p = target.ScanLine(y) + std::ptrdiff_t(x0) * step;
                for (int x = x0; x < x1; ++x, p += step) {
                    const TColor c = lut[labels[std::size_t(x) * Height + y]];
                    p[0] = std::uint8_t(GetBValue(c));
                    p[1] = std::uint8_t(GetGValue(c));
                    p[2] = std::uint8_t(GetRValue(c));
                }
            }
        });
    }, Labels);
}
