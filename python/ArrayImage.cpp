#include "ArrayImage.h"

#include "Parallel.h"

#include <algorithm>
#include <cstring>

namespace {
// Rows in one part of a copy: about a megabyte of pixels.
int RowsPerPart(int width, int height)
{
    return int(std::clamp<std::int64_t>(std::int64_t(kCopyBlockBytes) / (3 * std::int64_t(std::max(width, 1))), 1,
                                         std::max(height, 1)));
}

// Runs row(y) for every row of an image of that size, in bands of rows on every scan thread.
template <class F> void ForEveryRow(int width, int height, const F& row)
{
    if (width <= 0 || height <= 0)
        return;
    const int rows = RowsPerPart(width, height);
    ParallelFor(std::size_t((height + rows - 1) / rows), [&](std::size_t part) {
        const int y0 = int(part) * rows;
        for (int y = y0; y < std::min(height, y0 + rows); ++y)
            row(y);
    });
}

// count pixels from source into dest with the first and third byte of each swapped; dest
// may be source.
void SwapPixels(const std::uint8_t* source, std::uint8_t* dest, int count)
{
    for (int x = 0; x < count; ++x, source += 3, dest += 3) {
        const std::uint8_t first = source[0], second = source[1], third = source[2];
        dest[0] = third;
        dest[1] = second;
        dest[2] = first;
    }
}
} // namespace

TChannel RowsChannel(TChannel channel, bool redFirst)
{
    if (!redFirst)
        return channel;
    switch (channel) {
    case TChannel::chRed: return TChannel::chBlue;
    case TChannel::chBlue: return TChannel::chRed;
    default: return channel;
    }
}

TBitmap UnwrittenBitmap(int width, int height)
{
    TBitmap bitmap;
    bitmap.StartDecode(width, height, TPixelFormat::pf24bit, {}, TNewPixels::WrittenByReader);
    return bitmap;
}

TBitmap BitmapOfRows(const TArrayRows& rows)
{
    const TPixelRows24& r = rows.Rows;
    TBitmap bitmap = UnwrittenBitmap(r.Width, r.Height);
    const std::size_t rowBytes = 3 * std::size_t(r.Width);
    // The padding at the end of each row is written too, so that the bitmap's bytes are all
    // defined whatever writes them out.
    const std::size_t padding = std::size_t(bitmap.Stride()) - rowBytes;
    ForEveryRow(r.Width, r.Height, [&](int y) {
        const std::uint8_t* from = r.Bits + std::ptrdiff_t(y) * r.Stride;
        std::uint8_t* to = bitmap.ScanLine(y);
        if (rows.RedFirst)
            SwapPixels(from, to, r.Width);
        else
            std::memcpy(to, from, rowBytes);
        std::memset(to + rowBytes, 0, padding);
    });
    return bitmap;
}

void SwapRedAndBlue(TBitmap& bitmap)
{
    ForEveryRow(bitmap.Width(), bitmap.Height(), [&](int y) { SwapPixels(bitmap.ScanLine(y), bitmap.ScanLine(y), bitmap.Width()); });
}
