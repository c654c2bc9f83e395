#include "ArrayImage.h"

#include "Parallel.h"
#include "Planes.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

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
    if (!bitmap.Empty())
        SwapRedAndBlue(bitmap.ScanLine(0), bitmap.Stride(), bitmap.Width(), bitmap.Height());
}

void SwapRedAndBlue(std::uint8_t* bits, std::ptrdiff_t stride, int width, int height)
{
    ForEveryRow(width, height, [&](int y) {
        std::uint8_t* row = bits + std::ptrdiff_t(y) * stride;
        SwapPixels(row, row, width);
    });
}

namespace {
struct TKeptBlock {
    std::mutex Mutex;
    std::uint8_t* Block = nullptr;
    std::size_t Bytes = 0;
};
TKeptBlock& Kept()
{
    // Never destroyed: arrays may outlive every static object of the module.
    static TKeptBlock* kept = new TKeptBlock;
    return *kept;
}
} // namespace

std::uint8_t* AllocateArrayMemory(std::size_t bytes)
{
    {
        TKeptBlock& kept = Kept();
        const std::lock_guard lock(kept.Mutex);
        if (kept.Block && kept.Bytes == bytes)
            return std::exchange(kept.Block, nullptr);
    }
    auto* block = static_cast<std::uint8_t*>(AllocatePlaneMemory(bytes ? bytes : 1));
    FaultInPlaneMemory(block, bytes);
    return block;
}

void FreeArrayMemory(std::uint8_t* block, std::size_t bytes) noexcept
{
    TKeptBlock& kept = Kept();
    std::uint8_t* older = nullptr;
    std::size_t olderBytes = 0;
    {
        const std::lock_guard lock(kept.Mutex);
        older = std::exchange(kept.Block, block);
        olderBytes = std::exchange(kept.Bytes, bytes);
    }
    if (older)
        FreePlaneMemory(older, olderBytes ? olderBytes : 1);
}
