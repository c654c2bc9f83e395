// Pictures as NumPy holds them, (H, W, 3) bytes R, G, B, against the 24-bit bitmaps of the
// core, whose pixels are B, G, R. Rows of either order are read in place: a channel of rows
// that start with red is the opposite channel of the same rows read as B, G, R, and the band
// colours of that channel written back so are the right colours in R, G, B.
#pragma once

#include "Imageprocessing.h"

#include <cstddef>
#include <cstdint>

// Rows of 24-bit pixels in the order R, G, B (RedFirst) or B, G, R.
struct TArrayRows {
    TPixelRows24 Rows;
    bool RedFirst = true;
};

// The channel that reads the same values from the rows taken as B, G, R.
TChannel RowsChannel(TChannel channel, bool redFirst);

// A 24-bit bitmap of the rows' pixels.
TBitmap BitmapOfRows(const TArrayRows& rows);

// A 24-bit bitmap of that size whose every byte its maker writes.
TBitmap UnwrittenBitmap(int width, int height);

// Swaps the first and third byte of every pixel of a 24-bit bitmap, in parts on every scan
// thread: B, G, R becomes R, G, B and back.
void SwapRedAndBlue(TBitmap& bitmap);
// The same for rows of 24-bit pixels.
void SwapRedAndBlue(std::uint8_t* bits, std::ptrdiff_t stride, int width, int height);

// Memory for the pixels of a new array, in whole pages that have come in. The block freed
// last is kept for the next array of its size: a script that bands picture after picture
// of one size then writes into pages already there instead of having the system clear
// fresh ones for every picture.
std::uint8_t* AllocateArrayMemory(std::size_t bytes);
void FreeArrayMemory(std::uint8_t* block, std::size_t bytes) noexcept;
