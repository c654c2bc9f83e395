#include "Banding.h"

#include "FourPixels.h"

#include "Parallel.h"
#include "PixelScan.h"
#include "ThresholdList.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Columns are recoloured as strips of this many, and each strip as bands of rows, row by
// row, which follows the row-major memory; the parts run on every scan thread. The result
// and the order in which columns are reported are those of a column-by-column scan, since a
// pixel's new colour depends only on its old one. Wider strips read memory more smoothly
// (rows of 3 KB pieces run near the speed of a copy on every core, where pieces half as long
// take half as long again); narrower ones report progress more evenly.
constexpr int kStripColumns = 1024;
// Pixels in one part, about: enough parts for every thread, few enough to cost nothing.
constexpr long kPixelsPerPart = 1 << 17;
// A strip's piece of a row is short, so the processor does not see the rows below coming: the
// piece this many rows ahead is asked for while a row is recoloured.
constexpr int kRowsAhead = 4;

// For every table index, the band's colour as the three bytes B, G, R of a 24-bit pixel in
// the low bytes of a word; kNoBand where the value lies in no band.
template <TChannel C> struct TBandTable {
    explicit TBandTable(const std::array<TColor, 256>& colors)
    {
        for (unsigned i = 0; i < kIndexCount<C>; ++i) {
            const TColor c = colors[C == TChannel::chLuminosity ? i / 3 : i];
            Every = Every && c != kNoBand;
            Color[i] = c;
            Bgr[i] = c == kNoBand ? 0 : (GetBValue(c) | (GetGValue(c) << 8) | (GetRValue(c) << 16));
        }
    }
    std::array<TColor, kIndexCount<C>> Color;
    std::array<std::uint32_t, kIndexCount<C>> Bgr;
    bool Every = true; // every value lies in a band
};

// The three words of four 24-bit pixels from source on banded, every value in a band.
template <TChannel C> struct TFourBanded {
    TFourBanded(const std::uint8_t* source, const std::uint32_t* bgr)
    {
        const TFourPixels four(source);
        const std::uint32_t t0 = bgr[four.Index<C>(0)], t1 = bgr[four.Index<C>(1)];
        const std::uint32_t t2 = bgr[four.Index<C>(2)], t3 = bgr[four.Index<C>(3)];
        W0 = t0 | (t1 << 24);
        W1 = (t1 >> 8) | (t2 << 16);
        W2 = (t2 >> 16) | (t3 << 8);
    }
    std::uint32_t W0, W1, W2;
};

// Recolours count 24-bit pixels from source on into dest (which may be source), every value
// in a band: four pixels (three words) at a time, read whole and written whole.
template <TChannel C> void RecolorRow24(const std::uint8_t* source, std::uint8_t* dest, int count, const std::uint32_t* bgr)
{
    int x = 0;
    for (; x + 4 <= count; x += 4, source += 12, dest += 12) {
        const TFourBanded<C> four(source, bgr);
        Store32(dest, four.W0);
        Store32(dest + 4, four.W1);
        Store32(dest + 8, four.W2);
    }
    for (; x < count; ++x, source += 3, dest += 3) {
        const std::uint32_t t = bgr[PixelIndex<C>(source[0], source[1], source[2])];
        dest[0] = std::uint8_t(t);
        dest[1] = std::uint8_t(t >> 8);
        dest[2] = std::uint8_t(t >> 16);
    }
}

template <TChannel C>
void RecolorStrips(TBitmap& image, const std::array<TColor, 256>& colors, const std::function<bool(int)>& columnDone)
{
    const TBandTable<C> table(colors);
    TPixelScan canvas(image);
    const int w = canvas.Width(), h = canvas.Height();
    // 24-bit pixels with every value in a band are rewritten whole; the others one at a time
    // as through the canvas (a value in no band keeps its pixel).
    const bool whole = image.PixelFormat() == TPixelFormat::pf24bit && table.Every;
    std::uint8_t* const bits = w > 0 && h > 0 ? image.ScanLine(0) : nullptr;
    const std::ptrdiff_t stride = image.Stride();
    const int strips = (w + kStripColumns - 1) / kStripColumns;
    // One thread takes whole strips, top to bottom.
    const int bandRows = ScanThreads() <= 1 ? std::max(1, h)
                                            : int(std::clamp<long>(kPixelsPerPart / kStripColumns, 1, std::max(1, h)));
    const int bands = std::max(1, (h + bandRows - 1) / bandRows);
    // Part i is band i % bands of strip i / bands, so a strip's bands come one after another.
    const auto recolor = [&](std::size_t part) {
        const int x0 = int(part / std::size_t(bands)) * kStripColumns, x1 = std::min(w, x0 + kStripColumns);
        const int y0 = int(part % std::size_t(bands)) * bandRows, y1 = std::min(h, y0 + bandRows);
        if (whole) {
            const std::ptrdiff_t pieceBytes = 3 * std::ptrdiff_t(x1 - x0);
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* piece = bits + std::ptrdiff_t(y) * stride + 3 * std::ptrdiff_t(x0);
                if (y + kRowsAhead < h)
                    for (std::ptrdiff_t b = 0; b < pieceBytes; b += 64)
                        __builtin_prefetch(piece + kRowsAhead * stride + b, 1);
                RecolorRow24<C>(piece, piece, x1 - x0, table.Bgr.data());
            }
            return;
        }
        TPixelScan scan = canvas;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const TColor old = scan.Pixels(x, y);
                const TColor c = table.Color[PixelIndex<C>(GetBValue(old), GetGValue(old), GetRValue(old))];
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

// Rows banded into memory apart from their source are written straight to memory, past the
// caches, once source and destination together outgrow a processor's last-level cache (32 MB
// on the machines we measure): a store through the cache first reads the line it overwrites,
// a third more memory traffic than the banding needs. Smaller results stay in the cache,
// where whatever reads them next finds them.
constexpr std::size_t kStreamingBytes = std::size_t(16) << 20;

// Recolours as RecolorRow24 does, into memory apart from source and straight to memory:
// sixteen pixels at a time as three
// whole blocks of 16 bytes, once dest lies on 16 bytes (3 k bytes on from it, for some k
// below 16); the pixels before and after through the cache. Streamed stores are seen by
// other threads once a fence follows them.
template <TChannel C> void StreamRow24(const std::uint8_t* source, std::uint8_t* dest, int count, const std::uint32_t* bgr)
{
#if defined(__SSE2__)
    int head = 0;
    while (head < count && reinterpret_cast<std::uintptr_t>(dest + 3 * head) % 16 != 0)
        ++head;
    RecolorRow24<C>(source, dest, head, bgr);
    int x = head;
    source += 3 * head;
    dest += 3 * head;
    for (; x + 16 <= count; x += 16, source += 48, dest += 48) {
        const TFourBanded<C> a(source, bgr), b(source + 12, bgr), c(source + 24, bgr), d(source + 36, bgr);
        auto* const out = reinterpret_cast<__m128i*>(dest);
        _mm_stream_si128(out, _mm_set_epi32(int(b.W0), int(a.W2), int(a.W1), int(a.W0)));
        _mm_stream_si128(out + 1, _mm_set_epi32(int(c.W1), int(c.W0), int(b.W2), int(b.W1)));
        _mm_stream_si128(out + 2, _mm_set_epi32(int(d.W2), int(d.W1), int(d.W0), int(c.W2)));
    }
    RecolorRow24<C>(source, dest, count - x, bgr);
#else
    RecolorRow24<C>(source, dest, count, bgr);
#endif
}

void StreamFence()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

template <TChannel C>
void BandRows(const TPixelRows24& source, std::uint8_t* dest, std::ptrdiff_t destStride, const std::array<TColor, 256>& colors)
{
    const TBandTable<C> table(colors);
    const int w = source.Width, h = source.Height;
    if (w <= 0 || h <= 0)
        return;
    const bool streaming = dest != source.Bits && 3 * std::size_t(w) * std::size_t(h) >= kStreamingBytes;
    const auto row = [&](int y) {
        const std::uint8_t* from = source.Bits + std::ptrdiff_t(y) * source.Stride;
        std::uint8_t* to = dest + std::ptrdiff_t(y) * destStride;
        if (table.Every) {
            if (streaming)
                StreamRow24<C>(from, to, w, table.Bgr.data());
            else
                RecolorRow24<C>(from, to, w, table.Bgr.data());
            return;
        }
        for (int x = 0; x < w; ++x, from += 3, to += 3) {
            const std::uint32_t i = PixelIndex<C>(from[0], from[1], from[2]);
            const std::uint32_t t = table.Color[i] != kNoBand ? table.Bgr[i]
                                                              : from[0] | (std::uint32_t(from[1]) << 8) | (std::uint32_t(from[2]) << 16);
            to[0] = std::uint8_t(t);
            to[1] = std::uint8_t(t >> 8);
            to[2] = std::uint8_t(t >> 16);
        }
    };
    // No order to keep: bands of whole rows, as they lie in memory.
    const int bandRows = int(std::clamp<long>(kPixelsPerPart / w, 1, h));
    ParallelFor(std::size_t((h + bandRows - 1) / bandRows), [&](std::size_t part) {
        const int y0 = int(part) * bandRows;
        for (int y = y0; y < std::min(h, y0 + bandRows); ++y)
            row(y);
        if (streaming)
            StreamFence();
    });
}
} // namespace

void BandRows24(const TPixelRows24& Source, std::uint8_t* Dest, std::ptrdiff_t DestStride,
                const std::vector<unsigned int>& Thresholds, TChannel Channel)
{
    const std::array<TColor, 256> colors = BandColorTable(Thresholds, Channel);
    if (!ForChannel(Channel, [&](auto c) { BandRows<decltype(c)::value>(Source, Dest, DestStride, colors); }))
        for (int y = 0; y < Source.Height; ++y)
            std::memmove(Dest + std::ptrdiff_t(y) * DestStride, Source.Bits + std::ptrdiff_t(y) * Source.Stride,
                         3 * std::size_t(Source.Width));
}

void RecolorByBands(TBitmap& Image, const std::vector<unsigned int>& Thresholds, TChannel Channel,
                     const std::function<bool(int)>& ColumnDone)
{
    const std::array<TColor, 256> colors = BandColorTable(Thresholds, Channel);
    if (ForChannel(Channel, [&](auto c) { RecolorStrips<decltype(c)::value>(Image, colors, ColumnDone); }))
        return;
    for (int x = 0; x < Image.Width(); ++x)
        if (!ColumnDone(x))
            return;
}
