// The private chunk in which our PNG writer lists the pieces of its compressed stream, each
// compressed on its own so that a reader may inflate them side by side:
//   "pvPC": a 4-byte count, then for each piece its first row (4 bytes) and the offset of its
//   first byte in the zlib stream, the IDAT chunks' data joined (8 bytes), all big-endian.
// The first piece starts at row 0, just after the stream's 2-byte header; each ends where the
// next starts, on a byte boundary and after a whole deflate block (the last ends with the
// stream's final block). No piece refers to the data of another, and the first row of every
// piece but the first is filtered with None or Sub, so that it needs no row above it either.
// The first letter in lower case marks the chunk as one that other readers pass over; the
// last in upper case tells editors that change the pixel data to drop it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr char kPngPiecesChunk[5] = "pvPC";

struct TPngPiece {
    std::uint32_t Row = 0;
    std::uint64_t Offset = 0;
    bool operator==(const TPngPiece&) const = default;
};

// The chunk's data for those pieces.
std::vector<std::uint8_t> PngPiecesData(const std::vector<TPngPiece>& pieces);

// The pieces that a chunk's data lists, or none unless the data is that of at least two pieces
// that start at row 0 and offset 2, in rows and offsets that rise, the last starting within
// the height and at least 5 bytes (an empty final block and the checksum) before the end of
// a stream of streamSize bytes.
std::vector<TPngPiece> ReadPngPieces(const std::uint8_t* data, std::size_t size, std::uint32_t height,
                                     std::uint64_t streamSize);
