// Device-independent bitmaps as icons and metafiles embed them: an info header
// (BITMAPCOREHEADER, BITMAPINFOHEADER or a later version), optional colour masks, a
// colour table, then the pixel rows, bottom row first unless the height is negative.
#pragma once

#include "ByteReader.h"

#include <QImage>

#include <cstdint>
#include <vector>

struct TDibHeader {
    int Width = 0;
    int Height = 0;       // rows of the whole DIB, always positive
    bool TopDown = false; // negative height in the header
    int BitCount = 0;
    std::uint32_t Compression = 0;
    std::uint32_t Masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha for BI_BITFIELDS
    std::vector<QRgb> Colours;             // the colour table, opaque
    std::uint64_t InfoSize = 0;            // header + masks + colour table, in bytes
};

enum class TDibAlpha { Ignore, Use };

// Reads the info header and colour table at the start of info. Raises the reader's
// failure for a damaged header or dimensions beyond the bitmap limits.
TDibHeader ReadDibHeader(const TByteReader& info);

// Whether DecodeDibRows handles this depth and compression (uncompressed 1, 4, 8, 16, 24
// and 32 bits, bit fields for 16 and 32, run lengths for 4 and 8).
bool CanDecodeDib(const TDibHeader& header);

// Raises the reader's failure unless bits can hold the first `rows` rows: all their bytes
// when uncompressed; for run lengths, whose end marks itself, data not far too small for
// the whole picture.
void NeedDibBits(const TDibHeader& header, const TByteReader& bits, int rows);

// Bytes of one row of pixels (rows are padded to four bytes).
std::uint64_t DibStride(int width, int bitCount);

// Decodes the first `rows` rows of pixels as stored (bottom row first unless top-down)
// into an ARGB32 image of rows lines, top row first. Raises the reader's failure if bits
// is too short for the rows; run-length data that ends early leaves the rest in the
// first colour of the table. With TDibAlpha::Use a 32-bit DIB keeps its fourth byte as alpha.
QImage DecodeDibRows(const TDibHeader& header, const TByteReader& bits, int rows, TDibAlpha alpha);
