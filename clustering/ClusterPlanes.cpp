#include "ClusterPlanes.h"

#include "Graphics.h"
#include "Parallel.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
std::uint64_t* ZeroedWords(std::size_t words)
{
    return static_cast<std::uint64_t*>(AllocateZeroedPlaneMemory(std::max<std::size_t>(words, 1) * sizeof(std::uint64_t)));
}
} // namespace

TPointSet::TPointSet(int width, int height)
    : ColumnWords((std::size_t(std::max(height, 0)) + 63) / 64), Words(ColumnWords * std::size_t(std::max(width, 0)))
{
    // Fresh zero pages, which cost nothing until written.
    Bits = std::unique_ptr<std::uint64_t[], TFree>(ZeroedWords(Words), TFree(std::max<std::size_t>(Words, 1) * sizeof(std::uint64_t)));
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
        bits = std::unique_ptr<std::uint64_t[], TFree>(ZeroedWords(other.Words), other.Bits.get_deleter());
        std::memcpy(bits.get(), other.Bits.get(), other.Words * sizeof(std::uint64_t));
    }
    Bits = std::move(bits);
    ColumnWords = other.ColumnWords;
    Words = other.Words;
    return *this;
}

void TPointSet::TFree::operator()(std::uint64_t* p) const { FreeZeroedPlaneMemory(p, Bytes); }

std::size_t TPointSet::Count() const
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < Words; ++i)
        n += std::size_t(std::popcount(Bits[i]));
    return n;
}

namespace {
std::uint32_t BgrBytes(TColor c) { return GetBValue(c) | std::uint32_t(GetGValue(c)) << 8 | std::uint32_t(GetRValue(c)) << 16; }

// Both planes and the bitmaps are moved between column and row order in tiles of this many
// columns and rows, each read and written as whole runs of bytes.
constexpr int kTile = 64;

// The channel values of one pixel of a 24- or 32-bit row, blue byte first.
template <TChannel Channel> std::uint8_t ValueAt(const std::uint8_t* p)
{
    if constexpr (Channel == TChannel::chRed)
        return p[2];
    else if constexpr (Channel == TChannel::chGreen)
        return p[1];
    else if constexpr (Channel == TChannel::chBlue)
        return p[0];
    else
        return std::uint8_t((unsigned(p[0]) + p[1] + p[2]) / 3);
}

// Asks for the cache lines of bytes [p, p + bytes) ahead of their use, for reading or writing.
template <int Write> void Prefetch(const std::uint8_t* p, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; i += 64)
        __builtin_prefetch(p + i, Write);
    __builtin_prefetch(p + bytes - 1, Write);
}

// Columns [x0, x1) of a 24- or 32-bit bitmap into the column-ordered plane out.
template <int Step, TChannel Channel>
void ReadColumns(const TBitmap& image, int x0, int x1, std::uint8_t* out, std::size_t height)
{
    alignas(64) std::uint8_t tile[kTile][kTile]; // [row][column]
    const int columns = x1 - x0;
    for (int y0 = 0; y0 < int(height); y0 += kTile) {
        const int rows = std::min(kTile, int(height) - y0);
        const int next = std::min(kTile, int(height) - y0 - kTile);
        for (int r = 0; r < rows; ++r) {
            // The rows of the next tile, one a step: short runs of many rows, which the
            // memory would otherwise hand over one miss at a time.
            if (r < next)
                Prefetch<0>(image.ScanLine(y0 + kTile + r) + std::ptrdiff_t(x0) * Step, std::size_t(columns) * Step);
            const std::uint8_t* p = image.ScanLine(y0 + r) + std::ptrdiff_t(x0) * Step;
            for (int k = 0; k < columns; ++k)
                tile[r][k] = ValueAt<Channel>(p + k * Step);
        }
        for (int k = 0; k < columns; ++k) {
            std::uint8_t* column = out + std::size_t(x0 + k) * height + std::size_t(y0);
            for (int r = 0; r < rows; ++r)
                column[r] = tile[r][k];
        }
    }
}

template <int Step>
void ReadColumns(const TBitmap& image, TChannel channel, int x0, int x1, std::uint8_t* out, std::size_t height)
{
    switch (channel) {
    case TChannel::chRed: return ReadColumns<Step, TChannel::chRed>(image, x0, x1, out, height);
    case TChannel::chGreen: return ReadColumns<Step, TChannel::chGreen>(image, x0, x1, out, height);
    case TChannel::chBlue: return ReadColumns<Step, TChannel::chBlue>(image, x0, x1, out, height);
    default: return ReadColumns<Step, TChannel::chLuminosity>(image, x0, x1, out, height);
    }
}
} // namespace

TChannelPlane::TChannelPlane(const TBitmap& image, TChannel channel) : Width(image.Width()), Height(image.Height())
{
    // Strips of columns on every scan thread, which also touch the plane's pages first.
    Values.resize(std::size_t(Width) * std::size_t(Height));
    const TPixelFormat format = image.PixelFormat();
    const std::size_t height = std::size_t(Height);
    std::uint8_t* out = Values.data();
    ParallelFor(std::size_t((Width + kTile - 1) / kTile), [&](std::size_t strip) {
        const int x0 = int(strip) * kTile, x1 = std::min(Width, x0 + kTile);
        if (format == TPixelFormat::pf24bit) {
            ReadColumns<3>(image, channel, x0, x1, out, height);
        } else if (format == TPixelFormat::pf32bit) {
            ReadColumns<4>(image, channel, x0, x1, out, height);
        } else {
            for (int x = x0; x < x1; ++x)
                for (int y = 0; y < Height; ++y)
                    out[std::size_t(x) * height + std::size_t(y)] = std::uint8_t(ChannelValue(image.GetPixel(x, y), channel));
        }
    });
}

void TLabelPlane::Reset(int width, int height, bool wide, TColor background)
{
    Width = width;
    Height = height;
    BackgroundColor = background;
    Colors.clear();
    const std::size_t n = std::size_t(width) * std::size_t(height);
    // The plane is filled on every scan thread, which also spreads the first touch of its pages.
    std::visit([](auto& old) { old = {}; }, Labels);
    if (wide) {
        TPlane<std::uint16_t> labels(n);
        FillPlane(labels.data(), n, 0xFFFF);
        Labels = std::move(labels);
    } else {
        TPlane<std::uint8_t> labels(n);
        FillPlane(labels.data(), n, 0xFF);
        Labels = std::move(labels);
    }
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
    const bool four = target.PixelFormat() == TPixelFormat::pf32bit;
    const int step = four ? 4 : 3;
    std::visit([&](const auto& plane) {
        using Label = std::remove_cv_t<std::remove_reference_t<decltype(plane[0])>>;
        // Each label's colour as the bytes of a pixel, blue first.
        std::vector<std::uint32_t> lut(std::size_t(1) << (8 * sizeof(Label)), BgrBytes(BackgroundColor));
        for (std::size_t i = 0; i < Colors.size() && i < lut.size(); ++i)
            lut[i] = BgrBytes(Colors[i]);
        const Label* labels = plane.data();
        const std::uint32_t* colour = lut.data();
        const std::size_t height = std::size_t(Height);
        // Tiles of columns and rows: the labels of a tile are read column by column, its
        // pixels written row by row; strips of columns on every scan thread.
        ParallelFor(std::size_t((w + kTile - 1) / kTile), [&](std::size_t strip) {
            alignas(64) Label tile[kTile][kTile]; // [column][row]
            const int x0 = int(strip) * kTile, columns = std::min(w, x0 + kTile) - x0;
            for (int y0 = 0; y0 < h; y0 += kTile) {
                const int rows = std::min(kTile, h - y0);
                for (int k = 0; k < columns; ++k)
                    std::memcpy(tile[k], labels + std::size_t(x0 + k) * height + std::size_t(y0), rows * sizeof(Label));
                const int next = std::min(kTile, h - y0 - kTile);
                for (int r = 0; r < rows; ++r) {
                    // The rows and labels of the next tile, one a step.
                    if (r < next) {
                        Prefetch<1>(target.ScanLine(y0 + kTile + r) + std::ptrdiff_t(x0) * step, std::size_t(columns) * step);
                        if (r < columns)
                            Prefetch<0>(reinterpret_cast<const std::uint8_t*>(labels + std::size_t(x0 + r) * height + std::size_t(y0 + kTile)),
                                        std::size_t(next) * sizeof(Label));
                    }
                    std::uint8_t* p = target.ScanLine(y0 + r) + std::ptrdiff_t(x0) * step;
                    if (four) {
                        // The fourth byte of a pixel is left as it was.
                        for (int k = 0; k < columns; ++k, p += 4) {
                            std::uint32_t old;
                            std::memcpy(&old, p, 4);
                            const std::uint32_t c = (old & 0xFF000000u) | colour[tile[k][r]];
                            std::memcpy(p, &c, 4);
                        }
                    } else {
                        // Four bytes at a time, the next pixel's first byte written again by the
                        // next step; the tile's last pixel in three.
                        int k = 0;
                        for (; k + 1 < columns; ++k, p += 3)
                            std::memcpy(p, &colour[tile[k][r]], 4);
                        const std::uint32_t c = colour[tile[k][r]];
                        p[0] = std::uint8_t(c);
                        p[1] = std::uint8_t(c >> 8);
                        p[2] = std::uint8_t(c >> 16);
                    }
                }
            }
        });
    }, Labels);
}
