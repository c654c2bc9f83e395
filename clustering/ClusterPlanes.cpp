#include "ClusterPlanes.h"

#include "ChannelRow.h"
#include "Graphics.h"
#include "Parallel.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// rows and columns: rows of the bitmap are read or written in runs of whole cache lines, and
// columns of the plane in runs of 64 bytes. The parts on the scan threads are strips of
// columns cut into bands of rows.
constexpr int kTileRows = 64;
constexpr int kTileColumns = 256;
constexpr int kBandRows = 8 * kTileRows;

// The parts of a width x height image, and the rectangle of part i. Parts next to each other
// in number lie side by side in one band, or with bandsApart one above the other, so that
// threads taking them at once write rows of their own.
struct TParts {
    TParts(int width, int height, bool bandsApart = false)
        : Strips((width + kTileColumns - 1) / kTileColumns), Bands((height + kBandRows - 1) / kBandRows), Width(width),
          Height(height), BandsApart(bandsApart)
    {
    }
    std::size_t Count() const { return std::size_t(Strips) * std::size_t(Bands); }
    void Rect(std::size_t i, int& x0, int& x1, int& y0, int& y1) const
    {
        const std::size_t strip = BandsApart ? i / std::size_t(Bands) : i % std::size_t(Strips);
        const std::size_t band = BandsApart ? i % std::size_t(Bands) : i / std::size_t(Strips);
        x0 = int(strip) * kTileColumns;
        x1 = std::min(Width, x0 + kTileColumns);
        y0 = int(band) * kBandRows;
        y1 = std::min(Height, y0 + kBandRows);
    }
    int Strips, Bands, Width, Height;
    bool BandsApart;
};

// Asks for the cache lines of bytes [p, p + bytes) ahead of their use, for reading or writing.
template <int Write> void Prefetch(const std::uint8_t* p, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; i += 64)
        __builtin_prefetch(p + i, Write);
    __builtin_prefetch(p + bytes - 1, Write);
}

// out[c * outStride + r] = in[r * inStride + c] for r < rows, c < columns.
void TransposeBytes(const std::uint8_t* in, std::size_t inStride, std::uint8_t* out, std::size_t outStride, int rows,
                    int columns)
{
    int r0 = 0;
#if defined(__SSE2__)
    // Blocks of 16 x 16 bytes in registers, by interleaving bytes, pairs, fours and eights.
    for (; r0 + 16 <= rows; r0 += 16) {
        int c0 = 0;
        for (; c0 + 16 <= columns; c0 += 16) {
            __m128i a[16], p[8], q[8], r[4][4], t[2][4][2];
            for (int i = 0; i < 16; ++i)
                a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + std::size_t(r0 + i) * inStride + c0));
            // Pairs of rows: columns 0 to 7 in p, 8 to 15 in q.
            for (int i = 0; i < 8; ++i) {
                p[i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
                q[i] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
            }
            // Fours of rows, by groups of four columns.
            for (int i = 0; i < 4; ++i) {
                r[i][0] = _mm_unpacklo_epi16(p[2 * i], p[2 * i + 1]);
                r[i][1] = _mm_unpackhi_epi16(p[2 * i], p[2 * i + 1]);
                r[i][2] = _mm_unpacklo_epi16(q[2 * i], q[2 * i + 1]);
                r[i][3] = _mm_unpackhi_epi16(q[2 * i], q[2 * i + 1]);
            }
            // Eights of rows, by pairs of columns.
            for (int i = 0; i < 2; ++i)
                for (int g = 0; g < 4; ++g) {
                    t[i][g][0] = _mm_unpacklo_epi32(r[2 * i][g], r[2 * i + 1][g]);
                    t[i][g][1] = _mm_unpackhi_epi32(r[2 * i][g], r[2 * i + 1][g]);
                }
            // All sixteen rows of one column.
            for (int g = 0; g < 4; ++g)
                for (int h = 0; h < 2; ++h) {
                    const std::size_t c = std::size_t(c0 + 4 * g + 2 * h);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c * outStride + r0), _mm_unpacklo_epi64(t[0][g][h], t[1][g][h]));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (c + 1) * outStride + r0), _mm_unpackhi_epi64(t[0][g][h], t[1][g][h]));
                }
        }
        for (int c = c0; c < columns; ++c)
            for (int r = r0; r < r0 + 16; ++r)
                out[std::size_t(c) * outStride + r] = in[std::size_t(r) * inStride + c];
    }
#endif
    for (int c = 0; c < columns; ++c)
        for (int r = r0; r < rows; ++r)
            out[std::size_t(c) * outStride + r] = in[std::size_t(r) * inStride + c];
}
// Pixels p on of one row of a 24- or 32-bit bitmap in the colours of their labels.
template <class Label>
void DrawRow(const Label* __restrict labels, const std::uint32_t* __restrict colour, std::uint8_t* __restrict p, int columns,
             bool four)
{
    if (four) {
        // The fourth byte of a pixel is left as it was.
        for (int k = 0; k < columns; ++k, p += 4) {
            std::uint32_t old;
            std::memcpy(&old, p, 4);
            const std::uint32_t c = (old & 0xFF000000u) | colour[labels[k]];
            std::memcpy(p, &c, 4);
        }
        return;
    }
    // Four bytes at a time, the next pixel's first byte written again by the next step; the
    // last pixel in three.
    int k = 0;
    for (; k + 1 < columns; ++k, p += 3)
        std::memcpy(p, &colour[labels[k]], 4);
    const std::uint32_t c = colour[labels[k]];
    p[0] = std::uint8_t(c);
    p[1] = std::uint8_t(c >> 8);
    p[2] = std::uint8_t(c >> 16);
}

// Copies bytes [from, from + bytes) to a place that is not read again soon, and from shares
// its place within a cache line: whole cache lines go straight to memory, without being read
// into the cache first; the partial lines at either end, which the rest of the line may share
// with a neighbouring part, are stored as usual.
void StreamBytes(std::uint8_t* __restrict to, const std::uint8_t* __restrict from, std::size_t bytes)
{
#if defined(__SSE2__)
    const std::size_t head = std::min(bytes, (64 - (reinterpret_cast<std::uintptr_t>(to) & 63)) & 63);
    std::memcpy(to, from, head);
    std::size_t i = head;
    for (; i + 64 <= bytes; i += 64)
        for (std::size_t j = 0; j < 64; j += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + j), _mm_load_si128(reinterpret_cast<const __m128i*>(from + i + j)));
    std::memcpy(to + i, from + i, bytes - i);
#else
    std::memcpy(to, from, bytes);
#endif
}

// Orders streamed stores before whatever the thread does next.
void EndStreaming()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Rows [y0, y1) of columns [x0, x1) of a 24- or 32-bit bitmap into the column-ordered plane,
// marking the values met.
template <int Step, TChannel Channel>
void ReadPart(const TBitmap& image, int x0, int x1, int y0, int y1, std::uint8_t* out, std::size_t height, TSeen& seen)
{
    alignas(64) std::uint8_t tile[kTileRows][kTileColumns];
    const int columns = x1 - x0;
#if defined(PARVALO_CHANNEL_ROW_SSSE3)
    const bool shuffles = HasByteShuffles();
#endif
    for (int t0 = y0; t0 < y1; t0 += kTileRows) {
        const int rows = std::min(kTileRows, y1 - t0);
        const int next = std::min(kTileRows, y1 - t0 - kTileRows);
        for (int r = 0; r < rows; ++r) {
            // The rows of the next tile, one a step.
            if (r < next)
                Prefetch<0>(image.ScanLine(t0 + kTileRows + r) + std::ptrdiff_t(x0) * Step, std::size_t(columns) * Step);
            const std::uint8_t* p = image.ScanLine(t0 + r) + std::ptrdiff_t(x0) * Step;
            int k = 0;
#if defined(PARVALO_CHANNEL_ROW_SSSE3)
            if (shuffles)
                k = ChannelRowShuffled<Step, Channel>(p, tile[r], columns, seen);
#endif
            for (; k < columns; ++k) {
                const std::uint8_t v = std::uint8_t(ChannelValueOf<Channel>(p[k * Step], p[k * Step + 1], p[k * Step + 2]));
                tile[r][k] = v;
                // Mostly met before: a load, where a store for every pixel would wait on the
                // stores of the tile.
                if (!seen.Value[v])
                    seen.Value[v] = true;
            }
        }
        TransposeBytes(&tile[0][0], kTileColumns, out + std::size_t(x0) * height + std::size_t(t0), height, rows, columns);
    }
}

template <int Step>
void ReadPart(const TBitmap& image, TChannel channel, int x0, int x1, int y0, int y1, std::uint8_t* out, std::size_t height,
              TSeen& seen)
{
    const TChannel read = IsChannel(channel) ? channel : TChannel::chLuminosity;
    ForChannel(read, [&](auto c) { ReadPart<Step, decltype(c)::value>(image, x0, x1, y0, y1, out, height, seen); });
}
} // namespace

TChannelPlane::TChannelPlane(const TBitmap& image, TChannel channel)
{
    Width = image.Width();
    Height = image.Height();
    Channel = channel;
    ByColumns = true;
    // Parts on every scan thread, which also touch the plane's pages first.
    Values.resize(std::size_t(Width) * std::size_t(Height));
    const TPixelFormat format = image.PixelFormat();
    const std::size_t height = std::size_t(Height);
    std::uint8_t* out = Values.data();
    const TParts parts(Width, Height);
    std::vector<TSeen> seen(parts.Count());
    ParallelFor(parts.Count(), [&](std::size_t part) {
        int x0, x1, y0, y1;
        parts.Rect(part, x0, x1, y0, y1);
        if (format == TPixelFormat::pf24bit) {
            ReadPart<3>(image, channel, x0, x1, y0, y1, out, height, seen[part]);
        } else if (format == TPixelFormat::pf32bit) {
            ReadPart<4>(image, channel, x0, x1, y0, y1, out, height, seen[part]);
        } else {
            for (int x = x0; x < x1; ++x)
                for (int y = y0; y < y1; ++y) {
                    const std::uint8_t v = std::uint8_t(ChannelValue(image.GetPixel(x, y), channel));
                    out[std::size_t(x) * height + std::size_t(y)] = v;
                    seen[part].Value[v] = true;
                }
        }
    });
    for (const TSeen& part : seen)
        for (std::size_t v = 0; v < Present.size(); ++v)
            Present[v] = Present[v] || part.Value[v];
}

void TLabelPlane::Reset(int width, int height, bool wide, TColor background)
{
    Width = width;
    Height = height;
    BackgroundColor = background;
    Colors.clear();
    const std::size_t n = std::size_t(width) * std::size_t(height);
    // The plane is filled on every scan thread, which also spreads the first touch of its pages.
    std::visit([](auto& old) { old = std::decay_t<decltype(old)>(); }, Labels);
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
        // Tiles of rows and columns: the labels of a tile are read column by column, its
        // pixels written row by row.
        // On several threads the rows go straight to memory, which a single thread cannot
        // keep busy that way: it writes faster through the cache.
        const bool stream = ScanThreads() > 1;
        const TParts parts(w, h, true);
        ParallelFor(parts.Count(), [&](std::size_t part) {
            int x0, x1, y0, y1;
            parts.Rect(part, x0, x1, y0, y1);
            const int columns = x1 - x0;
            alignas(64) Label tile[kTileRows][kTileColumns];
            alignas(64) std::uint8_t line[kTileColumns * 4 + 128];
            for (int t0 = y0; t0 < y1; t0 += kTileRows) {
                const int rows = std::min(kTileRows, y1 - t0);
                const Label* first = labels + std::size_t(x0) * height + std::size_t(t0);
                if constexpr (sizeof(Label) == 1) {
                    TransposeBytes(first, height, &tile[0][0], kTileColumns, columns, rows);
                } else {
                    for (int k = 0; k < columns; ++k)
                        for (int r = 0; r < rows; ++r)
                            tile[r][k] = first[std::size_t(k) * height + std::size_t(r)];
                }
                const int next = std::min(kTileRows, y1 - t0 - kTileRows);
                constexpr int kColumnsAStep = kTileColumns / kTileRows;
                for (int r = 0; r < rows; ++r) {
                    // The rows and labels of the next tile, a share a step; streamed rows are
                    // only read for the fourth bytes of 32-bit pixels.
                    if (r < next) {
                        const std::uint8_t* ahead = target.ScanLine(t0 + kTileRows + r) + std::ptrdiff_t(x0) * step;
                        if (!stream)
                            Prefetch<1>(ahead, std::size_t(columns) * step);
                        else if (four)
                            Prefetch<0>(ahead, std::size_t(columns) * step);
                        for (int k = r * kColumnsAStep; k < std::min(columns, (r + 1) * kColumnsAStep); ++k)
                            Prefetch<0>(reinterpret_cast<const std::uint8_t*>(first + std::size_t(k) * height + kTileRows),
                                        std::size_t(next) * sizeof(Label));
                    }
                    std::uint8_t* to = target.ScanLine(t0 + r) + std::ptrdiff_t(x0) * step;
                    if (!stream) {
                        DrawRow(tile[r], colour, to, columns, four);
                        continue;
                    }
                    // The row is made in a buffer placed as the target within a cache line, and streamed.
                    std::uint8_t* row = line + (reinterpret_cast<std::uintptr_t>(to) & 63);
                    const std::size_t bytes = std::size_t(columns) * std::size_t(step);
                    if (four)
                        std::memcpy(row, to, bytes);
                    DrawRow(tile[r], colour, row, columns, four);
                    StreamBytes(to, row, bytes);
                }
            }
            EndStreaming();
        });
    }, Labels);
}
