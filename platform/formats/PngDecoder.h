// Our own decoding of the PNG files that it reads exactly as libpng does, at several times its
// speed: files that are not interlaced, whose chunks up to the pixel data are all whole, with
// right CRCs and in their places, and whose compressed stream holds exactly the rows. The
// stream is inflated by libdeflate at once, or, when our writer listed its pieces
// (PngPieces.h), piece by piece on every core; the rows are then unfiltered (PngUnfilter.h)
// and made B,G,R(,A) as libpng's transforms make them. Any other file is left to libpng.
#pragma once

#include "Graphics.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>

// The largest ancillary chunk the libpng reader keeps in memory; it refuses a larger one.
constexpr std::size_t kPngMaxChunkBytes = 8 << 20;

// How a decode went.
enum class TPngRoute {
    Libpng, // left to libpng
    WholeStream, // inflated at once
    Pieces, // inflated piece by piece, side by side
};

// The picture as the libpng reader gives it (24-bit colour, alpha over white), or nothing
// when the file is one to leave to libpng. Raises what CheckPngSize raises once the chunks
// before the pixels are found well made, or EOutOfMemory for the bitmap.
std::optional<TBitmap> DecodePngDirect(const std::uint8_t* data, std::size_t size, TPngRoute* route = nullptr);

// The same as ARGB32 with the alpha kept, opaque where the picture has none.
std::optional<QImage> DecodePngDirectWithAlpha(const std::uint8_t* data, std::size_t size,
                                               TPngRoute* route = nullptr);
