/*
 * Turns a bitmap, or an array of grey samples, into the bytes of a complete PNG file. EncodePng
 * chooses between packed palette indices and filtered RGB rows, while EncodeGreyPng lays out its
 * samples directly; both pass a buffer of rows, with a filter byte before each row, to Assemble,
 * which compresses it and writes the chunks. Rows are prepared in parallel, and each task writes
 * only its own rows. The line length given to Assemble must be the one the rows were built with,
 * because the cuts between pieces and the row numbers in the piece list are computed from it.
 */
#include "PngEncoder.h"

#include "ColourReduction.h"
#include "Parallel.h"
#include "ParallelDeflate.h"
#include "PixelRows.h"
#include "PngPieces.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kLevel = 6;
constexpr std::size_t kMaxIdat = std::size_t(1) << 24; // bytes of pixel data per IDAT chunk
// Only the unit of parallel work: it has no bearing on the bytes written, and the cuts between
// compressed pieces do not follow it.
constexpr std::size_t kRowsPerTask = 64;
// Rows are compressed in pieces of about this many bytes (PngPieces.h): large enough that
// compressing each without the data before it costs almost nothing in size, small enough that
// a 24-megapixel picture keeps every processor busy, writing and reading.
constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

// The rows in a piece for rows of line bytes (with the filter byte).
std::size_t RowsPerPiece(std::size_t line) { return std::max<std::size_t>(1, kPieceBytes / line); }

enum TColourType : std::uint8_t { ctGrey = 0, ctRgb = 2, ctPalette = 3 };
// The numeric values are written to the file as the filter byte of a row, so their order is fixed
// by the PNG format.
enum TFilter : std::uint8_t { ftNone, ftSub, ftUp, ftAverage, ftPaeth };

// Most significant byte first, as PNG stores its numbers: 0x01020304 becomes 01 02 03 04.
void Put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// Appends length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data. The data may be null when size is 0, and size must fit in 32 bits.
void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size)
{
    std::uint8_t head[8];
    Put32(head, std::uint32_t(size));
    std::memcpy(head + 4, type, 4);
    out.insert(out.end(), head, head + 8);
    if (size)
        out.insert(out.end(), data, data + size);
    uLong crc = crc32(crc32(0, nullptr, 0), head + 4, 4);
    // zlib's crc32 returns its starting value for a null buffer, which would discard the CRC of
    // the type, so an empty chunk such as IEND must skip this call.
    if (size)
        crc = crc32(crc, data, uInt(size));
    std::uint8_t tail[4];
    Put32(tail, std::uint32_t(crc));
    out.insert(out.end(), tail, tail + 4);
}

// Picks whichever of left (a), above (b) and above left (c) is nearest to a + b - c. With 10, 20
// and 12 the estimate is 18, the distances are 8, 2 and 6, and 20 is taken. Ties go to a, then b;
// a reader must break them the same way to restore the row.
inline std::uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The row filtered by type f into t (n bytes); returns the sum of the bytes taken as signed
// values. prev is the row above, all zeros for the first row.
std::size_t Filter(TFilter f, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                   std::uint8_t* t)
{
    switch (f) {
    case ftNone:
        std::memcpy(t, row, n);
        break;
    case ftSub:
        // The first bpp bytes have no pixel to their left and take 0 instead. Differences wrap
        // modulo 256, which unfiltering undoes: 3 after 5 is stored as 254.
        for (std::size_t i = 0; i < n; ++i)
            t[i] = std::uint8_t(row[i] - (i >= bpp ? row[i - bpp] : 0));
        break;
    case ftUp:
        for (std::size_t i = 0; i < n; ++i)
            t[i] = std::uint8_t(row[i] - prev[i]);
        break;
    case ftAverage:
        // The sum is made in int, so that 200 + 100 halves to 150 instead of wrapping at 256
        // first.
        for (std::size_t i = 0; i < n; ++i)
            t[i] = std::uint8_t(row[i] - ((int(i >= bpp ? row[i - bpp] : 0) + prev[i]) >> 1));
        break;
    case ftPaeth:
        // In the first pixel left and above left count as 0, for which Paeth yields the byte
        // above. A separate loop also keeps i - bpp from going below zero in the next one.
        for (std::size_t i = 0; i < bpp && i < n; ++i)
            t[i] = std::uint8_t(row[i] - prev[i]);
        for (std::size_t i = bpp; i < n; ++i)
            t[i] = std::uint8_t(row[i] - Paeth(row[i - bpp], prev[i], prev[i - bpp]));
        break;
    }
    std::size_t sum = 0;
    // A stored 254 counts as -2 and adds 2, so small differences either way give a small sum, a
    // cheap estimate of how well the row will compress.
    for (std::size_t i = 0; i < n; ++i)
        sum += std::size_t(std::abs(int(std::int8_t(t[i]))));
    return sum;
}

// The row with the filter that leaves the smallest sum, into out: the filter type, then the
// n filtered bytes. The first row of a piece takes None or Sub, which need no row above.
void FilterRow(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp, bool startsPiece,
               std::uint8_t* out, std::uint8_t* scratch)
{
    std::size_t bestSum = Filter(ftNone, row, prev, n, bpp, out + 1);
    out[0] = ftNone;
    for (TFilter f : {ftSub, ftUp, ftAverage, ftPaeth}) {
        // Sub stands first in the list, so it has been tried by the time this stops at Up.
        if (startsPiece && f != ftSub)
            break;
        const std::size_t sum = Filter(f, row, prev, n, bpp, scratch);
        // Strictly smaller, so on a tie the earlier filter stays and nothing is copied.
        if (sum < bestSum) {
            bestSum = sum;
            out[0] = f;
            std::memcpy(out + 1, scratch, n);
        }
    }
}

// Filtered rows of 8-bit RGB from a 24-bit bitmap.
std::vector<std::uint8_t> RgbRows(const TBitmap& b)
{
    const std::size_t n = std::size_t(b.Width()) * 3, line = n + 1;
    std::vector<std::uint8_t> out(line * std::size_t(b.Height()));
    const std::size_t tasks = (std::size_t(b.Height()) + kRowsPerTask - 1) / kRowsPerTask;
    // Must equal the piece size that Assemble computes, or a piece could begin with a row that
    // needs the one above and could not be unfiltered on its own. For a width of 1000 the line is
    // 3001 bytes and a piece 349 rows.
    const std::size_t piece = RowsPerPiece(line);
    ParallelFor(tasks, [&](std::size_t task) {
        std::vector<std::uint8_t> prev(n), cur(n), scratch(n); // prev: zeros above the first row
        const int y0 = int(task * kRowsPerTask), y1 = std::min(b.Height(), int((task + 1) * kRowsPerTask));
        // Filters work on the unfiltered row above, so a task fetches it from the bitmap and need
        // not wait for the task before it.
        if (y0 > 0)
            BgrToRgb(b.ScanLine(y0 - 1), prev.data(), b.Width());
        for (int y = y0; y < y1; ++y) {
            BgrToRgb(b.ScanLine(y), cur.data(), b.Width());
            // Row 0 is free to use all the filters, since the row above it is defined as zeros.
            FilterRow(cur.data(), prev.data(), n, 3, y > 0 && std::size_t(y) % piece == 0,
                      out.data() + std::size_t(y) * line, scratch.data());
            cur.swap(prev);
        }
    });
    return out;
}

// Unfiltered rows of indices packed at that depth, the leftmost pixel in the high bits.
std::vector<std::uint8_t> IndexRows(const TIndexedImage& image, int depth)
{
    const std::size_t w = std::size_t(image.Width);
    // Rounded up to whole bytes: 10 pixels at 1 bit take 2 bytes, plus one for the filter type.
    const std::size_t n = (w * std::size_t(depth) + 7) / 8, line = n + 1;
    std::vector<std::uint8_t> out(line * std::size_t(image.Height));
    const std::size_t tasks = (std::size_t(image.Height) + kRowsPerTask - 1) / kRowsPerTask;
    ParallelFor(tasks, [&](std::size_t task) {
        const std::size_t y1 = std::min(std::size_t(image.Height), (task + 1) * kRowsPerTask);
        for (std::size_t y = task * kRowsPerTask; y < y1; ++y) {
            std::uint8_t* row = out.data() + y * line;
            // With no filter a row needs nothing from the one above, so a piece may start at any
            // row here.
            row[0] = ftNone;
            PackIndices(image.Indices.data() + y * w, w, depth, row + 1);
        }
    });
    return out;
}

// The file: signature, header, palette (if any), the list of the pieces when there are several,
// the compressed rows (of line bytes each) and the end.
std::vector<std::uint8_t> Assemble(const std::array<std::uint8_t, 13>& header, const std::vector<std::uint8_t>& palette,
                                   std::vector<std::uint8_t>& rows, std::size_t line)
{
    const std::size_t piece = RowsPerPiece(line);
    std::vector<std::size_t> starts;
    // Each start is the offset of a row's filter byte, so a piece holds whole rows; the last may
    // be shorter.
    for (std::size_t row = 0; row * line < rows.size(); row += piece)
        starts.push_back(row * line);
    const TZlibPieces zlib = ZlibCompress(rows.data(), rows.size(), starts, kLevel);
    const std::vector<std::uint8_t>& compressed = zlib.Stream;
    rows = {};
    std::vector<TPngPiece> pieces;
    for (std::size_t i = 0; i < starts.size(); ++i)
        pieces.push_back({std::uint32_t(starts[i] / line), zlib.Offsets[i]});
    std::vector<std::uint8_t> out;
    out.reserve(compressed.size() + palette.size() + 12 * pieces.size() + 128);
    out.insert(out.end(), kSignature, kSignature + 8);
    PutChunk(out, "IHDR", header.data(), header.size());
    if (!palette.empty())
        PutChunk(out, "PLTE", palette.data(), palette.size());
    // The list has to come before the first IDAT, because the direct decoder looks for it only
    // among the chunks up to there.
    if (pieces.size() > 1) {
        const std::vector<std::uint8_t> list = PngPiecesData(pieces);
        PutChunk(out, kPngPiecesChunk, list.data(), list.size());
    }
    // Chunks are cut without regard to the pieces, whose offsets count in the joined stream. A
    // stream of 40 MiB becomes chunks of 16, 16 and 8 MiB.
    for (std::size_t at = 0; at < compressed.size(); at += kMaxIdat)
        PutChunk(out, "IDAT", compressed.data() + at, std::min(kMaxIdat, compressed.size() - at));
    PutChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace

std::vector<std::uint8_t> EncodePng(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        throw EInvalidGraphic(QStringLiteral("Cannot write an empty PNG image"));

    // Bytes 10 to 12 stay zero: deflate, the standard filters, no interlacing.
    std::array<std::uint8_t, 13> header{};
    Put32(header.data(), std::uint32_t(bitmap.Width()));
    Put32(header.data() + 4, std::uint32_t(bitmap.Height()));
    std::vector<std::uint8_t> palette, rows;
    std::size_t line = std::size_t(bitmap.Width()) * 3 + 1;
    TIndexedImage indexed;
    if (ToExactIndexed(bitmap, indexed)) {
        const int depth = PaletteDepthFor(indexed.Colours.size());
        header[8] = std::uint8_t(depth);
        header[9] = ctPalette;
        for (TColor c : indexed.Colours)
            palette.insert(palette.end(),
                           {std::uint8_t(GetRValue(c)), std::uint8_t(GetGValue(c)), std::uint8_t(GetBValue(c))});
        rows = IndexRows(indexed, depth);
        // The same length as in IndexRows: 10 pixels at 4 bits give 5 + 1 = 6.
        line = (std::size_t(bitmap.Width()) * std::size_t(depth) + 7) / 8 + 1;
    } else {
        header[8] = 8;
        header[9] = ctRgb;
        if (bitmap.PixelFormat() == TPixelFormat::pf24bit) {
            rows = RgbRows(bitmap);
        } else {
            // The caller's bitmap is const, so the conversion to 24 bits is made on a copy.
            TBitmap wide(bitmap);
            wide.SetPixelFormat(TPixelFormat::pf24bit);
            rows = RgbRows(wide);
        }
    }
    indexed = TIndexedImage();
    return Assemble(header, palette, rows, line);
}

// Expects bits to be 8 or 16 and the rows of samples to follow each other without padding; any
// value but 8 is read as 16-bit samples.
std::vector<std::uint8_t> EncodeGreyPng(const void* samples, int width, int height, int bits)
{
    if (width <= 0 || height <= 0)
        throw EInvalidGraphic(QStringLiteral("Cannot write an empty PNG image"));
    std::array<std::uint8_t, 13> header{};
    Put32(header.data(), std::uint32_t(width));
    Put32(header.data() + 4, std::uint32_t(height));
    header[8] = std::uint8_t(bits);
    header[9] = ctGrey;
    const std::size_t rowBytes = std::size_t(width) * std::size_t(bits / 8);
    std::vector<std::uint8_t> rows(std::size_t(height) * (rowBytes + 1));
    ParallelFor((std::size_t(height) + kRowsPerTask - 1) / kRowsPerTask, [&](std::size_t part) {
        // The end is computed from the starting y: with 100 rows, part 1 covers rows 64 to 99.
        for (std::size_t y = part * kRowsPerTask, end = std::min<std::size_t>(std::size_t(height), y + kRowsPerTask);
             y < end; ++y) {
            std::uint8_t* out = rows.data() + y * (rowBytes + 1);
            *out++ = ftNone;
            if (bits == 8) {
                std::memcpy(out, static_cast<const std::uint8_t*>(samples) + y * rowBytes, rowBytes);
            } else {
                const std::uint16_t* in = static_cast<const std::uint16_t*>(samples) + y * std::size_t(width);
                for (int x = 0; x < width; ++x) {
                    // High byte first whatever the machine's own order: 0x1234 is written as 12
                    // 34.
                    out[2 * x] = std::uint8_t(in[x] >> 8);
                    out[2 * x + 1] = std::uint8_t(in[x]);
                }
            }
        }
    });
    return Assemble(header, {}, rows, rowBytes + 1);
}

