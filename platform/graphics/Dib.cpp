#include "Dib.h"

#include "DibRecords.h"
#include "Parallel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// An RLE stream this short cannot describe more pixels than this; beyond it, each byte
// of the stream may stand for at most kRlePixelsPerByte pixels. This keeps a few bytes
// claiming a gigapixel from allocating one.
constexpr std::int64_t kRleFreePixels = std::int64_t(1) << 20;
constexpr std::int64_t kRlePixelsPerByte = 1024;

// Sequential reads for the RLE expansion.
class TByteCursor {
public:
    TByteCursor(const TByteReader& in, const std::uint8_t* begin, const std::uint8_t* end)
        : In(in), P(begin), End(end)
    {
    }
    bool AtEnd() const { return P == End; }
    std::uint8_t Next()
    {
        if (P == End)
            In.Fail("run lengths cut short");
        return *P++;
    }
    const std::uint8_t* Take(std::size_t count)
    {
        if (std::size_t(End - P) < count)
            In.Fail("run lengths cut short");
        const std::uint8_t* p = P;
        P += count;
        return p;
    }
    const std::uint8_t* Position() const { return P; }

private:
    const TByteReader& In;
    const std::uint8_t* P;
    const std::uint8_t* End;
};

// ---- Headers -------------------------------------------------------------------

bool IsWindowsHeaderSize(std::uint32_t size)
{
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

void ReadInfoHeader(const TByteReader& in, std::uint64_t at, TDibHeader& h)
{
    const auto size = in.Record<std::uint32_t>(at);
    int planes = 0;
    h.HeaderSize = size;
    if (size == sizeof(BITMAPCOREHEADER)) {
        const auto core = in.Record<BITMAPCOREHEADER>(at);
        h.Width = core.bcWidth;
        h.Height = core.bcHeight;
        planes = core.bcPlanes;
        h.BitCount = core.bcBitCount;
        h.Kind = TDibHeaderKind::Core;
        h.PaletteEntrySize = sizeof(RGBTRIPLE);
    } else if (IsWindowsHeaderSize(size)) {
        const auto v5 = in.PartialRecord<BITMAPV5HEADER>(at, size);
        h.Width = v5.bV5Width;
        h.Height = v5.bV5Height;
        planes = v5.bV5Planes;
        h.BitCount = v5.bV5BitCount;
        h.Compression = v5.bV5Compression;
        h.ColoursUsed = v5.bV5ClrUsed;
        if (size >= 52) {
            h.Masks[0] = v5.bV5RedMask;
            h.Masks[1] = v5.bV5GreenMask;
            h.Masks[2] = v5.bV5BlueMask;
            h.Masks[3] = size >= 56 ? v5.bV5AlphaMask : 0;
            h.MasksInHeader = true;
        }
    } else if (size >= 16 && size <= sizeof(BITMAPINFOHEADER2)) {
        const auto os2 = in.PartialRecord<BITMAPINFOHEADER2>(at, size);
        // Dimensions are unsigned here; reinterpreting them as the Windows header does
        // lets a negative height mean top-down rows, as readers commonly allow.
        h.Width = std::int32_t(os2.cx);
        h.Height = std::int32_t(os2.cy);
        planes = os2.cPlanes;
        h.BitCount = os2.cBitCount;
        h.Kind = TDibHeaderKind::Os2;
        h.Compression = os2.ulCompression;
        h.ColoursUsed = os2.cclrUsed;
        // Compression 3 is Huffman 1D and 4 is RLE24 in this header; neither is read.
        if (h.Compression != BI_RGB && h.Compression != BI_RLE8 && h.Compression != BI_RLE4)
            in.Fail("OS/2 compression");
    } else {
        in.Fail("info header size");
    }
    h.HeadersEnd = at + size;
    if (planes != 1)
        in.Fail("planes");
    if (h.Height < 0) {
        h.TopDown = true;
        h.Height = -h.Height;
    }
    if (h.Width <= 0 || h.Height <= 0)
        in.Fail("dimensions");
    if (!WithinPixelBudget(h.Width, h.Height))
        in.Fail(EInvalidGraphic::kOverLimit);
}

bool IsKnownCompression(std::uint32_t compression)
{
    return compression == BI_RGB || compression == BI_RLE8 || compression == BI_RLE4 ||
           compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
}

// Which combinations of depth and compression are read.
void CheckEncoding(const TByteReader& in, const TDibHeader& h)
{
    const int bits = h.BitCount;
    bool ok = false;
    switch (h.Compression) {
    case BI_RGB:
        ok = (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
             !(h.Kind == TDibHeaderKind::Core && (bits == 16 || bits == 32));
        break;
    case BI_RLE8: ok = bits == 8; break;
    case BI_RLE4: ok = bits == 4; break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS: ok = bits == 16 || bits == 32; break;
    default: in.Fail("compression");
    }
    if (!ok)
        in.Fail("bit count");
}

bool IsContiguous(std::uint32_t mask)
{
    if (mask == 0)
        return true;
    const std::uint32_t m = mask >> std::countr_zero(mask);
    return (m & (m + 1)) == 0;
}

bool HasBitFields(const TDibHeader& h)
{
    return h.Compression == BI_BITFIELDS || h.Compression == BI_ALPHABITFIELDS;
}

void ReadMasks(const TByteReader& in, TDibHeader& h)
{
    if (!HasBitFields(h)) {
        const auto* defaults = h.BitCount == 16 ? kMask555 : kMask888;
        std::copy(defaults, defaults + 3, h.Masks);
        return;
    }
    if (!h.MasksInHeader) {
        // After a 40-byte header: red, green, blue, and alpha for BI_ALPHABITFIELDS.
        const std::uint64_t count = h.Compression == BI_ALPHABITFIELDS ? 4 : 3;
        const std::uint8_t* p = in.Span(h.HeadersEnd, 4 * count, "masks cut short");
        std::memcpy(h.Masks, p, std::size_t(4 * count));
        h.HeadersEnd += 4 * count;
    }
    // The colour masks must be contiguous runs of bits that do not overlap; the alpha
    // mask is checked where alpha is used.
    const std::uint32_t limit = h.BitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    const auto& m = h.Masks;
    for (int i = 0; i < 3; ++i)
        if (m[i] > limit || !IsContiguous(m[i]))
            in.Fail("bit mask");
    if ((m[0] & m[1]) || (m[0] & m[2]) || (m[1] & m[2]))
        in.Fail("overlapping masks");
}

// Entries a paletted DIB's header names: its count, up to 2^bits, or 2^bits for 0.
std::uint64_t TableEntries(const TDibHeader& h)
{
    const std::uint64_t full = std::uint64_t(1) << h.BitCount;
    return h.ColoursUsed == 0 ? full : std::min<std::uint64_t>(h.ColoursUsed, full);
}

void ReadColours(const TByteReader& in, TDibHeader& h, std::uint64_t count)
{
    const std::uint64_t entry = std::uint64_t(h.PaletteEntrySize);
    const std::uint8_t* p = in.Span(h.HeadersEnd, count * entry, "colour table cut short");
    h.Colours.resize(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i, p += entry)
        h.Colours[std::size_t(i)] = RGB(p[2], p[1], p[0]);
}

// The colours of a paletted file. The table may be shorter than 2^bits: its length is
// the header's count, cut to what lies before the pixel data.
void ReadColourTable(const TByteReader& in, TDibHeader& h)
{
    if (h.PixelOffset < h.HeadersEnd || h.PixelOffset > in.Total())
        in.Fail("pixel offset");
    if (h.BitCount > 8)
        return;
    const std::uint64_t room = (h.PixelOffset - h.HeadersEnd) / std::uint64_t(h.PaletteEntrySize);
    const std::uint64_t count = std::min(TableEntries(h), room);
    if (count == 0)
        in.Fail("no colours"); // every pixel would name a colour the file does not have
    ReadColours(in, h, count);
}

// The pixel format a DIB maps to.
TPixelFormat FormatFor(const TDibHeader& h)
{
    const auto same = [&](const std::uint32_t (&m)[3]) { return std::equal(m, m + 3, h.Masks); };
    switch (h.BitCount) {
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

// ---- Pixel data ----------------------------------------------------------------

int BitmapRow(const TDibHeader& h, std::int64_t fileRow)
{
    return int(h.TopDown ? fileRow : h.Height - 1 - fileRow);
}

// Refuses a row whose first `width` pixels name an entry beyond the palette.
void CheckIndices(const TByteReader& in, const std::uint8_t* row, int width, int bits, int paletteCount)
{
    if (paletteCount >= (1 << bits))
        return;
    const unsigned limit = unsigned(paletteCount);
    bool beyond = false;
    if (bits == 8) {
        std::uint8_t top = 0;
        for (int x = 0; x < width; ++x)
            top = std::max(top, row[x]);
        beyond = top >= limit;
    } else if (bits == 4) {
        for (int x = 0; x < width && !beyond; ++x)
            beyond = unsigned((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F) >= limit;
    } else {
        // One colour: every bit of the row's pixels must be clear.
        for (int x = 0; x < width && !beyond; ++x)
            beyond = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    if (beyond)
        in.Fail("palette index");
}

// Rows stored as the bitmap holds them (paletted, 5-5-5, 5-6-5, 24 and 32 bits),
// copied whole; FinishDibRows then checks or tidies them.
void ReadPlainRows(const TByteReader& in, const TDibHeader& h, TBitmap& out)
{
    const std::uint64_t stride = std::uint64_t(out.Stride());
    const std::uint8_t* src = in.Span(h.PixelOffset, stride * std::uint64_t(h.Height), "pixel data cut short");
    // In blocks of rows on every scan thread.
    const std::int64_t rowsPerBlock = std::max<std::int64_t>(1, std::int64_t(kCopyBlockBytes / std::max<std::uint64_t>(stride, 1)));
    ParallelFor(std::size_t((h.Height + rowsPerBlock - 1) / rowsPerBlock), [&](std::size_t block) {
        const std::int64_t r0 = std::int64_t(block) * rowsPerBlock, r1 = std::min(h.Height, r0 + rowsPerBlock);
        for (std::int64_t r = r0; r < r1; ++r)
            std::memcpy(out.ScanLine(BitmapRow(h, r)), src + std::uint64_t(r) * stride, stride);
    });
}

// One colour channel under a bit mask, scaled to 8 bits. Channels of fewer bits repeat
// their high bits into the low ones (31 of 31 gives 255); wider ones keep the top 8.
class TMaskChannel {
public:
    explicit TMaskChannel(std::uint32_t mask) : Mask(mask)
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
void ReadMaskedRows(const TByteReader& in, const TDibHeader& h, TBitmap& out)
{
    const TMaskChannel red(h.Masks[0]), green(h.Masks[1]), blue(h.Masks[2]);
    const int inBytes = h.BitCount / 8;
    const int outBytes = out.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
    const std::uint64_t stride = DibStride(h.Width, h.BitCount);
    const std::uint8_t* src = in.Span(h.PixelOffset, stride * std::uint64_t(h.Height), "pixel data cut short");
    for (std::int64_t r = 0; r < h.Height; ++r, src += stride) {
        std::uint8_t* row = out.ScanLine(BitmapRow(h, r));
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

bool IsRle(const TDibHeader& h)
{
    return h.Compression == BI_RLE8 || h.Compression == BI_RLE4;
}

// RLE8 and RLE4: encoded runs, absolute runs, end of line, end of bitmap and delta.
// Pixels past the row's width are dropped (writers pad rows so); a pixel below the last
// row, a delta out of the image, or an index beyond the palette is a refusal.
// Returns the end of the data used.
std::uint64_t ExpandRle(const TByteReader& in, const TDibHeader& h, TBitmap& out)
{
    const bool four = h.Compression == BI_RLE4;
    const std::uint64_t size = in.Total() - h.PixelOffset;
    const std::uint8_t* begin = in.Span(h.PixelOffset, size);
    TByteCursor cursor(in, begin, begin + size);
    const std::int64_t width = h.Width, height = h.Height;
    const unsigned colours = unsigned(out.PaletteCount());
    std::int64_t x = 0, y = 0;
    std::uint8_t* row = out.ScanLine(BitmapRow(h, 0));

    auto put = [&](unsigned index) {
        if (x < width) {
            if (index >= colours)
                in.Fail("palette index");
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
            in.Fail("run below the last row");
    };
    auto moveTo = [&](std::int64_t nx, std::int64_t ny) {
        x = nx;
        y = ny;
        if (y < height)
            row = out.ScanLine(BitmapRow(h, y));
    };

    for (;;) {
        if (cursor.AtEnd()) {
            if (y < height)
                in.Fail("run lengths without an end"); // data ends before the image does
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
                in.Fail("delta out of the image");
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
    return h.PixelOffset + std::uint64_t(cursor.Position() - begin);
}

// How the pixel data becomes rows: copied as they are, decoded through masks, or
// expanded from RLE.
enum class TPixelPath { Plain, Masked, Rle };

TPixelPath PathFor(const TDibHeader& h)
{
    if (IsRle(h))
        return TPixelPath::Rle;
    if (h.BitCount == 32)
        return std::equal(kMask888, kMask888 + 3, h.Masks) ? TPixelPath::Plain : TPixelPath::Masked;
    return h.BitCount == 16 && h.Format == TPixelFormat::pf24bit ? TPixelPath::Masked : TPixelPath::Plain;
}

// The alpha mask of a 32-bit DIB: its fourth byte without bit fields, else the alpha
// field if it is one run of bits apart from the colours; 0 for none.
std::uint32_t AlphaMask(const TDibHeader& h)
{
    if (!HasBitFields(h))
        return 0xFF000000u;
    const std::uint32_t a = h.Masks[3];
    const bool apart = (a & (h.Masks[0] | h.Masks[1] | h.Masks[2])) == 0;
    return apart && IsContiguous(a) ? a : 0;
}

// Replaces the alpha of a decoded 32-bit image by what its pixels carry.
void ApplyAlpha(const TDibHeader& h, const TByteReader& bits, QImage& image)
{
    const std::uint32_t mask = AlphaMask(h);
    if (mask == 0)
        return;
    const TMaskChannel alpha(mask);
    const std::uint64_t stride = DibStride(h.Width, h.BitCount);
    const std::uint8_t* src = bits.Span(0, stride * std::uint64_t(h.Height), "pixel data cut short");
    for (std::int64_t r = 0; r < h.Height; ++r, src += stride) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(BitmapRow(h, r)));
        for (std::int64_t x = 0; x < h.Width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, src + 4 * x, 4);
            line[x] = (line[x] & 0x00FFFFFFu) | (std::uint32_t(alpha(v)) << 24);
        }
    }
}

} // namespace

std::uint64_t DibStride(std::int64_t width, int bitCount)
{
    const std::uint64_t rowBits = std::uint64_t(width) * std::uint64_t(bitCount);
    return (rowBits + 31) / 32 * 4;
}

TDibHeader ReadDibHeaders(const TByteReader& in, std::uint64_t infoStart, std::uint64_t pixelOffset)
{
    TDibHeader h;
    h.PixelOffset = pixelOffset;
    ReadInfoHeader(in, infoStart, h);
    CheckEncoding(in, h);
    ReadMasks(in, h);
    ReadColourTable(in, h);
    h.Format = FormatFor(h);
    return h;
}

TDibHeader ReadDibHeader(const TByteReader& info)
{
    TDibHeader h;
    ReadInfoHeader(info, 0, h);
    h.Decodable = IsKnownCompression(h.Compression);
    if (h.Decodable) {
        CheckEncoding(info, h);
        ReadMasks(info, h);
    }
    // A paletted DIB carries the entries its header names; a deeper one may carry an
    // optional table, which is only skipped.
    const std::uint64_t entries = h.BitCount <= 8 ? TableEntries(h) : h.ColoursUsed;
    if (h.Decodable && h.BitCount <= 8)
        ReadColours(info, h, entries);
    h.PixelOffset = h.HeadersEnd + entries * std::uint64_t(h.PaletteEntrySize);
    h.Format = FormatFor(h);
    return h;
}

void NeedDibPixels(const TDibHeader& h, std::uint64_t available, const TByteReader& in)
{
    if (IsRle(h)) {
        if (h.Width * h.Height > std::max<std::int64_t>(kRleFreePixels, kRlePixelsPerByte * std::int64_t(available)))
            in.Fail("run lengths too short for the image");
        return;
    }
    if (DibStride(h.Width, h.BitCount) * std::uint64_t(h.Height) > available)
        in.Fail("pixel data cut short");
}

bool IsPlainDib(const TDibHeader& h) { return PathFor(h) == TPixelPath::Plain; }

int DibBitmapRow(const TDibHeader& h, std::int64_t fileRow) { return BitmapRow(h, fileRow); }

void FinishDibRows(const TDibHeader& h, const TByteReader& in, TBitmap& out)
{
    const TPixelFormat f = out.PixelFormat();
    for (int y = 0; y < out.Height(); ++y) {
        std::uint8_t* row = out.ScanLine(y);
        if (IsPaletted(f)) {
            CheckIndices(in, row, out.Width(), h.BitCount, out.PaletteCount());
        } else if (f == TPixelFormat::pf32bit) {
            for (int x = 0; x < out.Width(); ++x)
                row[4 * std::ptrdiff_t(x) + 3] = 0;
        }
    }
}

std::uint64_t DecodeDib(const TDibHeader& h, const TByteReader& in, TBitmap& out)
{
    const TPixelPath path = PathFor(h);
    TBitmap result;
    result.StartDecode(int(h.Width), int(h.Height), h.Format, h.Colours,
                       path == TPixelPath::Plain ? TNewPixels::WrittenByReader : TNewPixels::Zeroed);
    std::uint64_t end = h.PixelOffset + DibStride(h.Width, h.BitCount) * std::uint64_t(h.Height);
    switch (path) {
    case TPixelPath::Plain:
        ReadPlainRows(in, h, result);
        FinishDibRows(h, in, result);
        break;
    case TPixelPath::Masked:
        ReadMaskedRows(in, h, result);
        break;
    case TPixelPath::Rle:
        end = ExpandRle(in, h, result);
        break;
    }
    out = std::move(result);
    return end;
}

QImage DecodeDibImage(const TDibHeader& header, const TByteReader& bits, std::int64_t rows, TDibAlpha alpha)
{
    if (!header.Decodable || rows <= 0 || rows > header.Height)
        bits.Fail("encoding not decoded");
    TDibHeader h = header;
    h.Height = rows;
    h.PixelOffset = 0;
    NeedDibPixels(h, bits.Size(), bits);
    TBitmap decoded;
    DecodeDib(h, bits, decoded);
    // The bitmap's RGB32 form has every alpha at 255: ARGB32 of an opaque picture.
    QImage image = decoded.ToQImage();
    if (image.isNull())
        throw EOutOfMemory(Messages::OutOfMemory);
    image.reinterpretAsFormat(QImage::Format_ARGB32);
    if (alpha == TDibAlpha::Use && h.BitCount == 32)
        ApplyAlpha(h, bits, image);
    return image;
}
