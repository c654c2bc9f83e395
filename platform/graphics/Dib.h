// The DIB decoder: device-independent bitmaps as BMP files hold them after their file
// header, and as icons and metafile records embed them (packed, without a file header).
// One chain of steps in the order of the data: info header (OS/2 1.x core, OS/2 2.x, or
// one of the Windows headers), colour masks, colour table, then the pixel data (plain rows,
// rows through bit masks, or RLE8/RLE4 expansion). Every offset and length is checked
// against the bytes at hand, in 64-bit arithmetic, and the size against the readers' pixel
// limit before anything is allocated; every refusal raises EInvalidGraphic with the
// reader's message and the reason of the check.
#pragma once

#include "ByteReader.h"
#include "Graphics.h"

#include <QImage>

#include <cstdint>
#include <vector>

// The kinds of info header: OS/2 1.x (BITMAPCOREHEADER), OS/2 2.x (16 to 64 bytes), and
// the Windows headers of 40 bytes and their later versions.
enum class TDibHeaderKind { Core, Os2, Windows };

// What the headers of a DIB say, read and checked.
struct TDibHeader {
    TDibHeaderKind Kind = TDibHeaderKind::Windows;
    std::uint32_t HeaderSize = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0; // rows, always positive
    bool TopDown = false;    // a negative height in the header
    int BitCount = 0;
    std::uint32_t Compression = 0;
    std::uint32_t ColoursUsed = 0;
    int PaletteEntrySize = 4;
    std::uint32_t Masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    bool MasksInHeader = false;
    // Offsets in the reader the headers were read from.
    std::uint64_t HeadersEnd = 0;  // after the info header and any masks that follow it
    std::uint64_t PixelOffset = 0; // where the pixel data starts
    // Whether the pixels are in an encoding the decoder knows; only packed DIBs may be
    // read without (a metafile leaves such a picture out).
    bool Decodable = true;
    std::vector<TColor> Colours; // the colour table of a paletted DIB
    TPixelFormat Format = TPixelFormat::pf24bit;
};

enum class TDibAlpha { Ignore, Use };

// The headers of a BMP file: the info header at infoStart and the pixel data at
// pixelOffset, both offsets into in.
TDibHeader ReadDibHeaders(const TByteReader& in, std::uint64_t infoStart, std::uint64_t pixelOffset);

// The headers of a packed DIB at the start of info: the pixels follow the colour table,
// at PixelOffset. A compression the decoder does not know is not refused but leaves
// Decodable false.
TDibHeader ReadDibHeader(const TByteReader& info);

// Raises unless `available` bytes from the pixel offset can back the image: all rows when
// uncompressed; for run lengths, whose end marks itself, data not far too small.
void NeedDibPixels(const TDibHeader& header, std::uint64_t available, const TByteReader& in);

// Decodes the pixel data at header.PixelOffset in `in` into a bitmap of the header's
// format; returns the offset after the data used.
std::uint64_t DecodeDib(const TDibHeader& header, const TByteReader& in, TBitmap& out);

// A packed DIB's pixels, at the start of bits, as an ARGB32 image, top row first. Its
// first `rows` rows as stored (an icon's colour rows before its mask). With TDibAlpha::Use
// a 32-bit DIB keeps its alpha: the fourth byte, or the alpha mask of its bit fields.
QImage DecodeDibImage(const TDibHeader& header, const TByteReader& bits, std::int64_t rows, TDibAlpha alpha);

// For the BMP file reader, which reads plain rows straight from the file into the bitmap:
// whether the rows are stored as the bitmap holds them, the bitmap row of a stored row,
// and the check (palette indices) and tidying (the unused byte of 32-bit pixels) that
// rows read so need.
bool IsPlainDib(const TDibHeader& header);
int DibBitmapRow(const TDibHeader& header, std::int64_t fileRow);
void FinishDibRows(const TDibHeader& header, const TByteReader& in, TBitmap& out);

// Bytes of one row of pixels (rows are padded to four bytes).
std::uint64_t DibStride(std::int64_t width, int bitCount);
