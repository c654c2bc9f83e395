// BMP file form of TBitmap: reader and writer.
//
// The reader is a chain of steps in the order of the file: file header, info header
// (OS/2 1.x core, OS/2 2.x, or one of the Windows headers), colour masks, colour table,
// then the pixel data (plain rows, rows through bit masks, or RLE8/RLE4 expansion).
// Every offset and length is checked against the bytes at hand, in 64-bit arithmetic,
// before anything is allocated; every refusal raises EInvalidGraphic.
#include "Graphics.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

static_assert(std::endian::native == std::endian::little, "BMP records are copied in host byte order");

// ---- The records of the file ---------------------------------------------------

#pragma pack(push, 1)
struct BITMAPFILEHEADER {
    std::uint16_t bfType;
    std::uint32_t bfSize;
    std::uint16_t bfReserved1;
    std::uint16_t bfReserved2;
    std::uint32_t bfOffBits;
};

// OS/2 1.x.
struct BITMAPCOREHEADER {
    std::uint32_t bcSize;
    std::uint16_t bcWidth;
    std::uint16_t bcHeight;
    std::uint16_t bcPlanes;
    std::uint16_t bcBitCount;
};

// OS/2 2.x; a file may give only the first 16 to 64 bytes, the rest reads as zero.
struct BITMAPINFOHEADER2 {
    std::uint32_t cbFix;
    std::uint32_t cx;
    std::uint32_t cy;
    std::uint16_t cPlanes;
    std::uint16_t cBitCount;
    std::uint32_t ulCompression;
    std::uint32_t cbImage;
    std::uint32_t cxResolution;
    std::uint32_t cyResolution;
    std::uint32_t cclrUsed;
    std::uint32_t cclrImportant;
    std::uint16_t usUnits;
    std::uint16_t usReserved;
    std::uint16_t usRecording;
    std::uint16_t usRendering;
    std::uint32_t cSize1;
    std::uint32_t cSize2;
    std::uint32_t ulColorEncoding;
    std::uint32_t ulIdentifier;
};

struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};

// The Windows headers of 52, 56 and 108 bytes are leading parts of this one.
struct BITMAPV5HEADER {
    std::uint32_t bV5Size;
    std::int32_t bV5Width;
    std::int32_t bV5Height;
    std::uint16_t bV5Planes;
    std::uint16_t bV5BitCount;
    std::uint32_t bV5Compression;
    std::uint32_t bV5SizeImage;
    std::int32_t bV5XPelsPerMeter;
    std::int32_t bV5YPelsPerMeter;
    std::uint32_t bV5ClrUsed;
    std::uint32_t bV5ClrImportant;
    std::uint32_t bV5RedMask;
    std::uint32_t bV5GreenMask;
    std::uint32_t bV5BlueMask;
    std::uint32_t bV5AlphaMask;
    std::uint32_t bV5CSType;
    std::int32_t bV5Endpoints[9];
    std::uint32_t bV5GammaRed;
    std::uint32_t bV5GammaGreen;
    std::uint32_t bV5GammaBlue;
    std::uint32_t bV5Intent;
    std::uint32_t bV5ProfileData;
    std::uint32_t bV5ProfileSize;
    std::uint32_t bV5Reserved;
};

struct RGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};

struct RGBTRIPLE {
    std::uint8_t rgbtBlue;
    std::uint8_t rgbtGreen;
    std::uint8_t rgbtRed;
};
#pragma pack(pop)

static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPCOREHEADER) == 12);
static_assert(sizeof(BITMAPINFOHEADER2) == 64);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(BITMAPV5HEADER) == 124);
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(RGBTRIPLE) == 3);

constexpr std::uint16_t kBmpSignature = 0x4D42; // "BM"
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

// An RLE stream this short cannot describe more pixels than this; beyond it, each byte
// of the stream may stand for at most kRlePixelsPerByte pixels. This keeps a few bytes
// claiming a gigapixel from allocating one.
constexpr std::int64_t kRleFreePixels = std::int64_t(1) << 20;
constexpr std::int64_t kRlePixelsPerByte = 1024;

constexpr std::uint32_t kMask565[3] = {0xF800, 0x07E0, 0x001F};
constexpr std::uint32_t kMask555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr std::uint32_t kMask888[3] = {0xFF0000, 0x00FF00, 0x0000FF};

[[noreturn]] void Invalid()
{
    throw EInvalidGraphic(Messages::BitmapInvalid);
}

// ---- Bounded access to the bytes ------------------------------------------------

class TByteReader {
public:
    // size bytes at data; total is the length of the whole file when only its first
    // size bytes are in memory (the headers and colour table, for reading the rows
    // straight from the file).
    TByteReader(const std::uint8_t* data, std::uint64_t size, std::uint64_t total)
        : Data(data), InMemory(size), Total(total)
    {
    }
    TByteReader(const std::uint8_t* data, std::uint64_t size) : TByteReader(data, size, size) {}
    std::uint64_t Size() const { return Total; }

    // count bytes at offset, or a refusal if they are not all there. (Bytes past those
    // in memory lie past the pixel offset, where no header may reach.)
    const std::uint8_t* Span(std::uint64_t offset, std::uint64_t count) const
    {
        if (offset > InMemory || count > InMemory - offset)
            Invalid();
        return Data + offset;
    }

    template <class T>
    T Record(std::uint64_t offset) const
    {
        T r;
        std::memcpy(&r, Span(offset, sizeof(T)), sizeof(T));
        return r;
    }

    // The first count bytes of a record (the rest zero), for headers given in part.
    template <class T>
    T PartialRecord(std::uint64_t offset, std::uint64_t count) const
    {
        T r{};
        std::memcpy(&r, Span(offset, count), std::min<std::uint64_t>(count, sizeof(T)));
        return r;
    }

private:
    const std::uint8_t* Data;
    std::uint64_t InMemory;
    std::uint64_t Total;
};

// Sequential reads for the RLE expansion.
class TByteCursor {
public:
    TByteCursor(const std::uint8_t* begin, const std::uint8_t* end) : P(begin), End(end) {}
    bool AtEnd() const { return P == End; }
    std::uint8_t Next()
    {
        if (P == End)
            Invalid();
        return *P++;
    }
    const std::uint8_t* Take(std::size_t count)
    {
        if (std::size_t(End - P) < count)
            Invalid();
        const std::uint8_t* p = P;
        P += count;
        return p;
    }
    const std::uint8_t* Position() const { return P; }

private:
    const std::uint8_t* P;
    const std::uint8_t* End;
};

// ---- What the headers say ------------------------------------------------------

struct TBmpLayout {
    std::uint64_t FileStart = 0; // offsets below are from here (the position of "BM")
    std::uint32_t HeaderSize = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    bool TopDown = false;
    int BitCount = 0;
    std::uint32_t Compression = BI_RGB;
    std::uint32_t ColoursUsed = 0;
    int PaletteEntrySize = 4;
    std::uint32_t Masks[3] = {0, 0, 0}; // red, green, blue
    bool MasksInHeader = false;
    std::uint64_t HeadersEnd = 0; // after the info header and any masks that follow it
    std::uint64_t PixelOffset = 0;
};

BITMAPFILEHEADER ReadFileHeader(const TByteReader& in, TBmpLayout& layout)
{
    const auto fh = in.Record<BITMAPFILEHEADER>(layout.FileStart);
    if (fh.bfType != kBmpSignature)
        Invalid();
    layout.PixelOffset = layout.FileStart + fh.bfOffBits;
    return fh;
}

bool IsWindowsHeaderSize(std::uint32_t size)
{
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

void ReadInfoHeader(const TByteReader& in, TBmpLayout& layout)
{
    const std::uint64_t at = layout.FileStart + sizeof(BITMAPFILEHEADER);
    const auto size = in.Record<std::uint32_t>(at);
    int planes = 0;
    layout.HeaderSize = size;
    if (size == sizeof(BITMAPCOREHEADER)) {
        const auto h = in.Record<BITMAPCOREHEADER>(at);
        layout.Width = h.bcWidth;
        layout.Height = h.bcHeight;
        planes = h.bcPlanes;
        layout.BitCount = h.bcBitCount;
        layout.PaletteEntrySize = sizeof(RGBTRIPLE);
    } else if (IsWindowsHeaderSize(size)) {
        const auto h = in.PartialRecord<BITMAPV5HEADER>(at, size);
        layout.Width = h.bV5Width;
        layout.Height = h.bV5Height;
        planes = h.bV5Planes;
        layout.BitCount = h.bV5BitCount;
        layout.Compression = h.bV5Compression;
        layout.ColoursUsed = h.bV5ClrUsed;
        if (size >= 52) {
            layout.Masks[0] = h.bV5RedMask;
            layout.Masks[1] = h.bV5GreenMask;
            layout.Masks[2] = h.bV5BlueMask;
            layout.MasksInHeader = true;
        }
    } else if (size >= 16 && size <= sizeof(BITMAPINFOHEADER2)) {
        const auto h = in.PartialRecord<BITMAPINFOHEADER2>(at, size);
        // Dimensions are unsigned here; reinterpreting them as the Windows header does
        // lets a negative height mean top-down rows, as readers commonly allow.
        layout.Width = std::int32_t(h.cx);
        layout.Height = std::int32_t(h.cy);
        planes = h.cPlanes;
        layout.BitCount = h.cBitCount;
        layout.Compression = h.ulCompression;
        layout.ColoursUsed = h.cclrUsed;
        // Compression 3 is Huffman 1D and 4 is RLE24 in this header; neither is read.
        if (layout.Compression != BI_RGB && layout.Compression != BI_RLE8 && layout.Compression != BI_RLE4)
            Invalid();
    } else {
        Invalid();
    }
    layout.HeadersEnd = at + size;
    if (planes != 1)
        Invalid();
    if (layout.Height < 0) {
        layout.TopDown = true;
        layout.Height = -layout.Height;
    }
    if (layout.Width <= 0 || layout.Height <= 0 || layout.Width > kMaxBitmapDimension ||
        layout.Height > kMaxBitmapDimension || layout.Width * layout.Height > MaxDecodedPixels())
        Invalid();
}

// Which combinations of depth and compression are read.
void CheckEncoding(const TBmpLayout& layout)
{
    const int bits = layout.BitCount;
    switch (layout.Compression) {
    case BI_RGB:
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            Invalid();
        if (layout.HeaderSize == sizeof(BITMAPCOREHEADER) && (bits == 16 || bits == 32))
            Invalid();
        break;
    case BI_RLE8:
        if (bits != 8)
            Invalid();
        break;
    case BI_RLE4:
        if (bits != 4)
            Invalid();
        break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        if (bits != 16 && bits != 32)
            Invalid();
        break;
    default:
        Invalid();
    }
}

bool IsContiguous(std::uint32_t mask)
{
    if (mask == 0)
        return true;
    const std::uint32_t m = mask >> std::countr_zero(mask);
    return (m & (m + 1)) == 0;
}

void ReadMasks(const TByteReader& in, TBmpLayout& layout)
{
    const bool fields = layout.Compression == BI_BITFIELDS || layout.Compression == BI_ALPHABITFIELDS;
    if (!fields) {
        const auto* defaults = layout.BitCount == 16 ? kMask555 : kMask888;
        std::copy(defaults, defaults + 3, layout.Masks);
        return;
    }
    if (!layout.MasksInHeader) {
        // After a 40-byte header: red, green, blue, and alpha for BI_ALPHABITFIELDS.
        const std::uint64_t count = layout.Compression == BI_ALPHABITFIELDS ? 4 : 3;
        const std::uint8_t* p = in.Span(layout.HeadersEnd, 4 * count);
        std::memcpy(layout.Masks, p, sizeof(layout.Masks));
        layout.HeadersEnd += 4 * count;
    }
    const std::uint32_t limit = layout.BitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    const auto& m = layout.Masks;
    for (std::uint32_t mask : m)
        if (mask > limit || !IsContiguous(mask))
            Invalid();
    if ((m[0] & m[1]) || (m[0] & m[2]) || (m[1] & m[2]))
        Invalid();
}

// The colours of a paletted file. The table may be shorter than 2^bits: its length is
// the header's count, cut to what lies before the pixel data.
std::vector<TColor> ReadColourTable(const TByteReader& in, const TBmpLayout& layout)
{
    if (layout.PixelOffset < layout.HeadersEnd || layout.PixelOffset > in.Size())
        Invalid();
    if (layout.BitCount > 8)
        return {};
    const std::uint64_t full = std::uint64_t(1) << layout.BitCount;
    std::uint64_t count = layout.ColoursUsed == 0 ? full : std::min<std::uint64_t>(layout.ColoursUsed, full);
    const std::uint64_t room = (layout.PixelOffset - layout.HeadersEnd) / std::uint64_t(layout.PaletteEntrySize);
    count = std::min(count, room);
    if (count == 0)
        Invalid(); // every pixel would name a colour the file does not have
    const std::uint8_t* p = in.Span(layout.HeadersEnd, count * std::uint64_t(layout.PaletteEntrySize));
    std::vector<TColor> colours(count);
    for (std::uint64_t i = 0; i < count; ++i, p += layout.PaletteEntrySize)
        colours[i] = RGB(p[2], p[1], p[0]);
    return colours;
}

// ---- Pixel data ----------------------------------------------------------------

int BitmapRow(const TBmpLayout& layout, std::int64_t fileRow)
{
    return int(layout.TopDown ? fileRow : layout.Height - 1 - fileRow);
}

// Refuses a row whose first `width` pixels name an entry beyond the palette.
void CheckIndices(const std::uint8_t* row, int width, int bits, int paletteCount)
{
    if (paletteCount >= (1 << bits))
        return;
    const unsigned limit = unsigned(paletteCount);
    if (bits == 8) {
        std::uint8_t top = 0;
        for (int x = 0; x < width; ++x)
            top = std::max(top, row[x]);
        if (top >= limit)
            Invalid();
    } else if (bits == 4) {
        for (int x = 0; x < width; ++x)
            if (unsigned((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F) >= limit)
                Invalid();
    } else {
        // One colour: every bit of the row's pixels must be clear.
        for (int x = 0; x < width; ++x)
            if ((row[x >> 3] >> (7 - (x & 7))) & 1)
                Invalid();
    }
}

// Bytes per row in the file.
std::uint64_t FileStride(const TBmpLayout& layout)
{
    const std::uint64_t rowBits = std::uint64_t(layout.Width) * std::uint64_t(layout.BitCount);
    return (rowBits + 31) / 32 * 4;
}

// Rows stored as the bitmap holds them (paletted, 5-5-5, 5-6-5, 24 and 32 bits),
// copied whole; FinishRows then checks or tidies them.
void ReadPlainRows(const TByteReader& in, const TBmpLayout& layout, TBitmap& out)
{
    const std::uint64_t stride = std::uint64_t(out.Stride());
    const std::uint8_t* src = in.Span(layout.PixelOffset, stride * std::uint64_t(layout.Height));
    for (std::int64_t r = 0; r < layout.Height; ++r, src += stride)
        std::memcpy(out.ScanLine(BitmapRow(layout, r)), src, stride);
}

// Paletted rows may not name an entry beyond the palette; 32-bit pixels get their
// fourth byte cleared, as the bitmap holds them.
void FinishRows(const TBmpLayout& layout, TBitmap& out)
{
    const TPixelFormat f = out.PixelFormat();
    for (int y = 0; y < out.Height(); ++y) {
        std::uint8_t* row = out.ScanLine(y);
        if (IsPaletted(f)) {
            CheckIndices(row, out.Width(), layout.BitCount, out.PaletteCount());
        } else if (f == TPixelFormat::pf32bit) {
            for (int x = 0; x < out.Width(); ++x)
                row[4 * std::ptrdiff_t(x) + 3] = 0;
        }
    }
}

// One colour channel under a bit mask, scaled to 8 bits. Channels of fewer bits repeat
// their high bits into the low ones (31 of 31 gives 255); wider ones keep the top 8.
class TChannel {
public:
    explicit TChannel(std::uint32_t mask) : Mask(mask)
    {
        if (mask == 0)
            return;
        Shift = std::countr_zero(mask);
        const int bits = std::popcount(mask);
        Drop = std::max(0, bits - 8);
        const int kept = bits - Drop;
        for (unsigned v = 0; v < (1u << kept); ++v) {
            unsigned r = 0;
            int n = 0;
            while (n < 8) {
                r = (r << kept) | v;
                n += kept;
            }
            Scale[v] = std::uint8_t(r >> (n - 8));
        }
    }
    std::uint8_t operator()(std::uint32_t pixel) const { return Scale[((pixel & Mask) >> Shift) >> Drop]; }

private:
    std::uint32_t Mask;
    int Shift = 0;
    int Drop = 0;
    std::array<std::uint8_t, 256> Scale{};
};

// 16- or 32-bit rows decoded through their masks into 24- or 32-bit pixels.
void ReadMaskedRows(const TByteReader& in, const TBmpLayout& layout, TBitmap& out)
{
    const TChannel red(layout.Masks[0]), green(layout.Masks[1]), blue(layout.Masks[2]);
    const int inBytes = layout.BitCount / 8;
    const int outBytes = out.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
    const std::uint64_t stride = FileStride(layout);
    const std::uint8_t* src = in.Span(layout.PixelOffset, stride * std::uint64_t(layout.Height));
    for (std::int64_t r = 0; r < layout.Height; ++r, src += stride) {
        std::uint8_t* row = out.ScanLine(BitmapRow(layout, r));
        const std::uint8_t* p = src;
        for (int x = 0; x < out.Width(); ++x, p += inBytes, row += outBytes) {
            std::uint32_t v = 0;
            std::memcpy(&v, p, std::size_t(inBytes));
            row[0] = blue(v);
            row[1] = green(v);
            row[2] = red(v);
            if (outBytes == 4)
                row[3] = 0;
        }
    }
}

// RLE8 and RLE4: encoded runs, absolute runs, end of line, end of bitmap and delta.
// Pixels past the row's width are dropped (writers pad rows so); a pixel below the last
// row, a delta out of the image, or an index beyond the palette is a refusal.
// Returns the end of the data used.
std::uint64_t ExpandRle(const TByteReader& in, const TBmpLayout& layout, TBitmap& out)
{
    const bool four = layout.Compression == BI_RLE4;
    const std::uint64_t size = in.Size() - layout.PixelOffset;
    const std::uint8_t* begin = in.Span(layout.PixelOffset, size);
    TByteCursor cursor(begin, begin + size);
    const std::int64_t width = layout.Width, height = layout.Height;
    const unsigned colours = unsigned(out.PaletteCount());
    std::int64_t x = 0, y = 0;
    std::uint8_t* row = out.ScanLine(BitmapRow(layout, 0));

    auto put = [&](unsigned index) {
        if (x < width) {
            if (index >= colours)
                Invalid();
            if (four) {
                std::uint8_t& b = row[x >> 1];
                b = (x & 1) ? std::uint8_t((b & 0xF0) | index) : std::uint8_t((b & 0x0F) | (index << 4));
            } else {
                row[x] = std::uint8_t(index);
            }
        }
        ++x;
    };
    auto startRun = [&] {
        if (y >= height)
            Invalid();
    };
    auto moveTo = [&](std::int64_t nx, std::int64_t ny) {
        x = nx;
        y = ny;
        if (y < height)
            row = out.ScanLine(BitmapRow(layout, y));
    };

    for (;;) {
        if (cursor.AtEnd()) {
            if (y < height)
                Invalid(); // data ends before the image does and without an end mark
            break;
        }
        const unsigned count = cursor.Next();
        const unsigned value = cursor.Next();
        if (count > 0) {
            startRun();
            for (unsigned i = 0; i < count; ++i)
                put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
        } else if (value == 0) {
            moveTo(0, y + 1);
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            const unsigned dx = cursor.Next(), dy = cursor.Next();
            moveTo(x + dx, y + dy);
            if (y >= height || x > width)
                Invalid();
        } else {
            startRun();
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            const std::uint8_t* p = cursor.Take(bytes);
            for (unsigned i = 0; i < value; ++i)
                put(four ? ((i & 1) ? p[i >> 1] & 0x0F : p[i >> 1] >> 4) : p[i]);
            if (bytes & 1)
                cursor.Next(); // absolute runs are padded to a 16-bit boundary
        }
    }
    return layout.PixelOffset + std::uint64_t(cursor.Position() - begin);
}

bool IsRle(const TBmpLayout& layout)
{
    return layout.Compression == BI_RLE8 || layout.Compression == BI_RLE4;
}

// Checks that the data can back the image before it is allocated: uncompressed rows
// must all be there, and an RLE stream must be long enough for the image's size.
void CheckPixelData(const TByteReader& in, const TBmpLayout& layout)
{
    const std::uint64_t size = in.Size() - layout.PixelOffset;
    const std::int64_t pixels = layout.Width * layout.Height;
    if (IsRle(layout)) {
        if (pixels > std::max<std::int64_t>(kRleFreePixels, kRlePixelsPerByte * std::int64_t(size)))
            Invalid();
        return;
    }
    if (FileStride(layout) * std::uint64_t(layout.Height) > size)
        Invalid();
}

// The pixel format a file maps to.
TPixelFormat FormatFor(const TBmpLayout& layout)
{
    const auto same = [&](const std::uint32_t (&m)[3]) {
        return std::equal(m, m + 3, layout.Masks);
    };
    switch (layout.BitCount) {
    case 1: return TPixelFormat::pf1bit;
    case 4: return TPixelFormat::pf4bit;
    case 8: return TPixelFormat::pf8bit;
    case 16:
        if (same(kMask565))
            return TPixelFormat::pf16bit;
        if (same(kMask555))
            return TPixelFormat::pf15bit;
        return TPixelFormat::pf24bit;
    case 24: return TPixelFormat::pf24bit;
    default: return TPixelFormat::pf32bit;
    }
}

// What the headers say, read and checked, with the format the pixels map to.
struct THeaders {
    TBmpLayout Layout;
    std::vector<TColor> Colours;
    TPixelFormat Format = TPixelFormat::pf24bit;
};

THeaders ReadHeaders(const TByteReader& in, std::uint64_t start)
{
    THeaders h;
    h.Layout.FileStart = start;
    ReadFileHeader(in, h.Layout);
    ReadInfoHeader(in, h.Layout);
    CheckEncoding(h.Layout);
    ReadMasks(in, h.Layout);
    h.Colours = ReadColourTable(in, h.Layout);
    CheckPixelData(in, h.Layout);
    h.Format = FormatFor(h.Layout);
    return h;
}

// How the pixel data becomes rows: copied as they are, decoded through masks, or
// expanded from RLE.
enum class TPixelPath { Plain, Masked, Rle };

TPixelPath PathFor(const THeaders& h)
{
    if (IsRle(h.Layout))
        return TPixelPath::Rle;
    if (h.Layout.BitCount == 32)
        return std::equal(kMask888, kMask888 + 3, h.Layout.Masks) ? TPixelPath::Plain : TPixelPath::Masked;
    return h.Layout.BitCount == 16 && h.Format == TPixelFormat::pf24bit ? TPixelPath::Masked : TPixelPath::Plain;
}

// Enough for the file header, the largest info header, masks and a full colour table.
constexpr std::uint64_t kHeadBytes = 4096;

// An open file read at offsets. Opening raises EFOpenError "Cannot open file %s";
// a read that fails raises it too, and one that finds the file shorter than it was
// when opened is a refusal of the image.
class TFile {
public:
    explicit TFile(const QString& fileName) : Name(fileName)
    {
        Fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (Fd < 0 || ::fstat(Fd, &st) != 0 || S_ISDIR(st.st_mode))
            Fail();
        Regular = S_ISREG(st.st_mode);
        Size = std::uint64_t(st.st_size);
    }
    ~TFile()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    std::vector<std::uint8_t> Read(std::uint64_t offset, std::uint64_t count) const
    {
        std::vector<std::uint8_t> bytes(count);
        std::vector<iovec> one = {{bytes.data(), bytes.size()}};
        ReadInto(offset, one);
        return bytes;
    }

    // Fills the buffers in order from offset on; the buffers are used up as it goes.
    void ReadInto(std::uint64_t offset, std::vector<iovec>& buffers) const
    {
        std::size_t next = 0;
        while (next < buffers.size()) {
            if (buffers[next].iov_len == 0) {
                ++next;
                continue;
            }
            const int count = int(std::min<std::size_t>(buffers.size() - next, IOV_MAX));
            const ssize_t got = ::preadv(Fd, buffers.data() + next, count, off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                Fail();
            if (got == 0)
                Invalid();
            offset += std::uint64_t(got);
            for (std::size_t left = std::size_t(got); left > 0;) {
                iovec& b = buffers[next];
                const std::size_t n = std::min(left, b.iov_len);
                b.iov_base = static_cast<std::uint8_t*>(b.iov_base) + n;
                b.iov_len -= n;
                left -= n;
                if (b.iov_len == 0)
                    ++next;
            }
        }
    }

    bool Regular = false;
    std::uint64_t Size = 0;

private:
    [[noreturn]] void Fail() const { throw EFOpenError(Format(Messages::CannotOpenFile, {Name})); }
    QString Name;
    int Fd = -1;
};

// ---- Writing -------------------------------------------------------------------

// The highest palette index any pixel uses, so the written table covers every pixel.
int HighestIndex(const TBitmap& b)
{
    int top = 0;
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x) {
            int i;
            switch (b.PixelFormat()) {
            case TPixelFormat::pf8bit: i = row[x]; break;
            case TPixelFormat::pf4bit: i = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F; break;
            default: i = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
            }
            top = std::max(top, i);
        }
    }
    return top;
}

// Everything that precedes the pixel rows: file header, 40-byte info header, masks for
// 5-6-5 pixels, and the colour table.
std::vector<std::uint8_t> MakeHeaders(const TBitmap& b)
{
    if (b.Empty())
        Invalid();
    const TPixelFormat f = b.PixelFormat();
    std::vector<RGBQUAD> table;
    if (IsPaletted(f)) {
        const int count = std::max(b.PaletteCount(), HighestIndex(b) + 1);
        for (int i = 0; i < count; ++i) {
            const TColor c = b.Palette()[std::size_t(i)];
            table.push_back({std::uint8_t(GetBValue(c)), std::uint8_t(GetGValue(c)), std::uint8_t(GetRValue(c)), 0});
        }
    }
    const bool fields = f == TPixelFormat::pf16bit;
    const std::uint64_t headers = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + (fields ? 12 : 0) +
                                  table.size() * sizeof(RGBQUAD);
    const std::uint64_t image = std::uint64_t(b.Stride()) * std::uint64_t(b.Height());
    if (headers + image > 0xFFFFFFFFu)
        Invalid(); // sizes and offsets of the file are 32-bit

    BITMAPFILEHEADER fh{};
    fh.bfType = kBmpSignature;
    fh.bfSize = std::uint32_t(headers + image);
    fh.bfOffBits = std::uint32_t(headers);
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof(BITMAPINFOHEADER);
    ih.biWidth = b.Width();
    ih.biHeight = b.Height();
    ih.biPlanes = 1;
    ih.biBitCount = std::uint16_t(BitsPerPixel(f));
    ih.biCompression = fields ? BI_BITFIELDS : BI_RGB;
    ih.biSizeImage = std::uint32_t(image);
    ih.biXPelsPerMeter = 2835; // 72 dots per inch
    ih.biYPelsPerMeter = 2835;
    ih.biClrUsed = std::uint32_t(table.size());

    std::vector<std::uint8_t> out(headers);
    std::uint8_t* p = out.data();
    std::memcpy(p, &fh, sizeof fh);
    p += sizeof fh;
    std::memcpy(p, &ih, sizeof ih);
    p += sizeof ih;
    if (fields) {
        std::memcpy(p, kMask565, 12);
        p += 12;
    }
    if (!table.empty())
        std::memcpy(p, table.data(), table.size() * sizeof(RGBQUAD));
    return out;
}

} // namespace

void TBitmap::StartDecode(int width, int height, TPixelFormat format, const std::vector<TColor>& colours, bool zero)
{
    Format = format;
    SetPalette(colours);
    Allocate(width, height, format, zero);
}

void TBitmap::LoadFromStream(TMemoryStream& stream)
{
    const std::int64_t start = std::min(stream.Position(), stream.Size());
    const TByteReader in(stream.Memory(), std::uint64_t(stream.Size()));
    const THeaders h = ReadHeaders(in, std::uint64_t(start));
    const TPixelPath path = PathFor(h);
    const TBmpLayout& layout = h.Layout;

    TBitmap result;
    result.StartDecode(int(layout.Width), int(layout.Height), h.Format, h.Colours, path != TPixelPath::Plain);
    std::uint64_t end = layout.PixelOffset + FileStride(layout) * std::uint64_t(layout.Height);
    switch (path) {
    case TPixelPath::Plain:
        ReadPlainRows(in, layout, result);
        FinishRows(layout, result);
        break;
    case TPixelPath::Masked:
        ReadMaskedRows(in, layout, result);
        break;
    case TPixelPath::Rle:
        end = ExpandRle(in, layout, result);
        break;
    }
    *this = std::move(result);
    stream.SetPosition(std::int64_t(end));
}

void TBitmap::LoadFromFile(const QString& fileName)
{
    const TFile file(fileName);
    if (!file.Regular) {
        TGraphic::LoadFromFile(fileName); // a pipe or device: read it whole
        return;
    }
    // The headers and colour table lie before the pixel offset; read that far, or at
    // least far enough for the largest headers.
    std::vector<std::uint8_t> head = file.Read(0, std::min<std::uint64_t>(file.Size, kHeadBytes));
    if (head.size() >= sizeof(BITMAPFILEHEADER)) {
        const auto fh = TByteReader(head.data(), head.size()).Record<BITMAPFILEHEADER>(0);
        if (fh.bfOffBits > head.size() && fh.bfOffBits <= file.Size)
            head = file.Read(0, fh.bfOffBits);
    }
    const TByteReader in(head.data(), head.size(), file.Size);
    const THeaders h = ReadHeaders(in, 0);
    if (PathFor(h) != TPixelPath::Plain) {
        TGraphic::LoadFromFile(fileName); // decoded from memory
        return;
    }
    const TBmpLayout& layout = h.Layout;
    TBitmap result;
    result.StartDecode(int(layout.Width), int(layout.Height), h.Format, h.Colours, false);
    std::vector<iovec> rows(std::size_t(layout.Height));
    for (std::int64_t r = 0; r < layout.Height; ++r)
        rows[std::size_t(r)] = {result.ScanLine(BitmapRow(layout, r)), std::size_t(result.Stride())};
    file.ReadInto(layout.PixelOffset, rows);
    FinishRows(layout, result);
    *this = std::move(result);
}

void TBitmap::SaveToStream(TMemoryStream& stream) const
{
    const std::vector<std::uint8_t> headers = MakeHeaders(*this);
    const std::size_t stride = std::size_t(Stride_);
    std::uint8_t* p = stream.Extend(headers.size() + stride * std::size_t(H));
    std::memcpy(p, headers.data(), headers.size());
    p += headers.size();
    for (int y = H - 1; y >= 0; --y, p += stride)
        std::memcpy(p, ScanLine(y), stride);
}

void TBitmap::SaveToFile(const QString& fileName) const
{
    const std::vector<std::uint8_t> headers = MakeHeaders(*this);
    // Rows go through a large buffer so that the file gets few, big writes.
    std::vector<char> buffer(std::size_t(1) << 20);
    TSafeFileWriter out(fileName);
    std::setvbuf(out.Stream(), buffer.data(), _IOFBF, buffer.size());
    out.Write(headers.data(), headers.size());
    for (int y = H - 1; y >= 0; --y)
        out.Write(ScanLine(y), std::size_t(Stride_));
    out.Commit();
}
