// A zlib stream compressed on every core (ParallelFor) in pieces that start where the caller
// says: each piece is compressed on its own, with no reference to the data before it, and all
// but the last end with an empty stored block, so that every piece starts on a byte boundary
// and can be inflated alone; the pieces are joined into one stream with one checksum. The
// output depends only on the data, the cuts and the level, never on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TZlibPieces {
    std::vector<std::uint8_t> Stream; // the zlib stream (RFC 1950)
    std::vector<std::uint64_t> Offsets; // where each piece starts in it, the first at 2
};

// The zlib stream of the bytes, in pieces starting at each of starts (rising, the first 0, all
// within the data). Raises EOutOfMemory when memory runs out.
TZlibPieces ZlibCompress(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& starts,
                         int level);
