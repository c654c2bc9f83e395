// Undoing the filters of PNG rows: Up on whole vectors, Sub, Average and Paeth a pixel at a
// time in SSE2 registers for 3 and 4 bytes a pixel, plain loops otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

// The filter types a PNG row may start with.
enum TPngFilter : std::uint8_t { pfNone, pfSub, pfUp, pfAverage, pfPaeth, pfCount };

// Undoes filter type f on bytes [begin, n) of row, in place, the bytes before begin being
// unfiltered already (begin a multiple of bpp). prev is the row above, unfiltered up to n (all
// zeros above the first row); bpp is the bytes of a whole pixel, at least 1. False for a
// filter type beyond Paeth, with the row left as it was.
bool UnfilterRow(std::uint8_t f, std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                 std::size_t begin = 0);

// The same a byte at a time, with no vector code: what the fast forms are checked against.
bool UnfilterRowPlain(std::uint8_t f, std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                      std::size_t begin = 0);
