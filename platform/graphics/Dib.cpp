#include "Dib.h"

#include "Graphics.h"

#include <bit>

namespace {

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

constexpr std::uint32_t kCoreHeaderSize = 12;     // BITMAPCOREHEADER
constexpr std::uint32_t kInfoHeaderSize = 40;     // BITMAPINFOHEADER
constexpr std::uint32_t kV3HeaderSize = 56;       // ... with the four masks inside
constexpr std::uint64_t kRunLengthPixelsPerByte = 1024;

// A colour channel under a bit mask, scaled to 0..255.
struct TChannelMask {
    std::uint32_t Mask = 0;
    int Shift = 0;
    std::uint64_t Max = 0;

    explicit TChannelMask(std::uint32_t mask) : Mask(mask)
    {
        if (mask == 0)
            return;
        Shift = std::countr_zero(mask);
        Max = (std::uint64_t(mask) >> Shift);
    }
    int Value(std::uint32_t pixel, int absent) const
    {
        if (Mask == 0)
            return absent;
        const std::uint64_t v = (std::uint64_t(pixel) & Mask) >> Shift;
        return int((v * 255 + Max / 2) / Max);
    }
};

// Run-length encoded rows, bottom row first: (count, index) runs, or an escape (0, n):
// 0 ends the row, 1 the picture, 2 moves by the next two bytes, 3 and more give n
// literal indices padded to a 16-bit boundary. Every step consumes input, so decoding
// ends; runs stop at the end of the row.
void DecodeRunLengths(const TDibHeader& h, const TByteReader& bits, QImage& image)
{
    const bool four = h.Compression == BI_RLE4;
    const std::uint8_t* in = bits.Data();
    const std::size_t size = bits.Size();
    image.fill(h.Colours[0]);
    std::size_t at = 0;
    int x = 0, y = 0; // y counts from the bottom row
    auto put = [&](int index) {
        if (x < h.Width && y < h.Height)
            reinterpret_cast<QRgb*>(image.scanLine(h.Height - 1 - y))[x] = h.Colours[std::size_t(index)];
        ++x;
    };
    while (at + 2 <= size && y < h.Height) {
        const int count = in[at], value = in[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count && x < h.Width; ++i)
                put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (at + 2 > size)
                return;
            x += in[at];
            y += in[at + 1];
            at += 2;
        } else {
            const std::size_t bytes = four ? (std::size_t(value) + 1) / 2 : std::size_t(value);
            if (at + bytes > size)
                return;
            for (int i = 0; i < value; ++i)
                put(four ? ((i & 1) ? in[at + i / 2] & 0x0F : in[at + i / 2] >> 4) : in[at + i]);
            at += (bytes + 1) / 2 * 2;
        }
    }
}

} // namespace

std::uint64_t DibStride(int width, int bitCount)
{
    return ((std::uint64_t(width) * std::uint64_t(bitCount) + 31) / 32) * 4;
}

TDibHeader ReadDibHeader(const TByteReader& info)
{
    TDibHeader h;
    const std::uint32_t size = info.U32(0);
    std::uint64_t at = size;
    int entryBytes = 4;
    std::uint64_t used = 0;
    if (size == kCoreHeaderSize) {
        h.Width = info.U16(4);
        h.Height = info.U16(6);
        h.BitCount = info.U16(10);
        entryBytes = 3;
    } else if (size >= kInfoHeaderSize) {
        const std::int32_t width = info.S32(4);
        const std::int32_t height = info.S32(8);
        if (width <= 0 || height == 0 || height == INT32_MIN)
            info.Fail();
        h.Width = width;
        h.TopDown = height < 0;
        h.Height = height < 0 ? -height : height;
        h.BitCount = info.U16(14);
        h.Compression = info.U32(16);
        used = info.U32(32);
        if (size >= kV3HeaderSize) {
            for (int i = 0; i < 4; ++i)
                h.Masks[i] = info.U32(40 + 4 * i);
        } else if (h.Compression == BI_BITFIELDS || h.Compression == BI_ALPHABITFIELDS) {
            const int n = h.Compression == BI_BITFIELDS ? 3 : 4;
            for (int i = 0; i < n; ++i)
                h.Masks[i] = info.U32(at + 4 * i);
            at += 4 * std::uint64_t(n);
        }
    } else {
        info.Fail();
    }
    if (h.Width <= 0 || h.Height <= 0 || h.Width > kMaxBitmapDimension || h.Height > kMaxBitmapDimension ||
        std::int64_t(h.Width) * h.Height > kMaxBitmapPixels)
        info.Fail();
    if (h.BitCount != 1 && h.BitCount != 2 && h.BitCount != 4 && h.BitCount != 8 && h.BitCount != 16 &&
        h.BitCount != 24 && h.BitCount != 32)
        info.Fail();

    // Paletted DIBs carry up to 2^bits entries (0 means all of them); deeper ones may carry
    // an optional table that only has to be skipped.
    std::uint64_t entries = used;
    if (h.BitCount <= 8) {
        const std::uint64_t full = std::uint64_t(1) << h.BitCount;
        if (entries == 0 || entries > full)
            entries = full;
    }
    info.Need(at, entries * entryBytes);
    if (h.BitCount <= 8) {
        h.Colours.resize(std::size_t(std::uint64_t(1) << h.BitCount), qRgb(0, 0, 0));
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::uint64_t e = at + i * entryBytes;
            h.Colours[std::size_t(i)] = qRgb(info.U8(e + 2), info.U8(e + 1), info.U8(e));
        }
    }
    h.InfoSize = at + entries * entryBytes;
    return h;
}

bool CanDecodeDib(const TDibHeader& h)
{
    if (h.Compression == BI_RGB)
        return true;
    if ((h.Compression == BI_RLE8 && h.BitCount == 8) || (h.Compression == BI_RLE4 && h.BitCount == 4))
        return true;
    return (h.Compression == BI_BITFIELDS || h.Compression == BI_ALPHABITFIELDS) &&
           (h.BitCount == 16 || h.BitCount == 32);
}

void NeedDibBits(const TDibHeader& h, const TByteReader& bits, int rows)
{
    if (rows <= 0 || rows > h.Height || !CanDecodeDib(h))
        bits.Fail();
    if (h.Compression == BI_RLE8 || h.Compression == BI_RLE4) {
        // Run lengths always describe the whole picture. A run or an escape of two bytes
        // can cover a long stretch, but not an unbounded one: a picture far larger than
        // its data could describe is refused before anything is allocated.
        if (rows != h.Height || h.TopDown ||
            std::uint64_t(h.Width) * std::uint64_t(h.Height) > kRunLengthPixelsPerByte * bits.Size() + (1u << 20))
            bits.Fail();
        return;
    }
    bits.Need(0, DibStride(h.Width, h.BitCount) * std::uint64_t(rows));
}

QImage DecodeDibRows(const TDibHeader& h, const TByteReader& bits, int rows, TDibAlpha alpha)
{
    NeedDibBits(h, bits, rows);
    if (h.Compression == BI_RLE8 || h.Compression == BI_RLE4) {
        QImage image(h.Width, rows, QImage::Format_ARGB32);
        if (image.isNull())
            throw EOutOfMemory(Messages::OutOfMemory);
        DecodeRunLengths(h, bits, image);
        return image;
    }
    const std::uint64_t stride = DibStride(h.Width, h.BitCount);

    std::uint32_t masks[4] = {h.Masks[0], h.Masks[1], h.Masks[2], h.Masks[3]};
    if (h.Compression == BI_RGB) {
        if (h.BitCount == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
        }
        masks[3] = (h.BitCount == 32 && alpha == TDibAlpha::Use) ? 0xFF000000u : 0;
    } else if (alpha == TDibAlpha::Ignore) {
        masks[3] = 0;
    }
    const TChannelMask red(masks[0]), green(masks[1]), blue(masks[2]), alphaMask(masks[3]);

    QImage image(h.Width, rows, QImage::Format_ARGB32);
    if (image.isNull())
        throw EOutOfMemory(Messages::OutOfMemory);
    const std::uint8_t* data = bits.Data();
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* row = data + stride * std::uint64_t(r);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(h.TopDown ? r : rows - 1 - r));
        switch (h.BitCount) {
        case 1:
        case 2:
        case 4:
        case 8: {
            const int bpp = h.BitCount, perByte = 8 / bpp, top = 8 - bpp, maskBits = (1 << bpp) - 1;
            for (int x = 0; x < h.Width; ++x) {
                const int shift = top - (x % perByte) * bpp;
                out[x] = h.Colours[(row[x / perByte] >> shift) & maskBits];
            }
            break;
        }
        case 24:
            for (int x = 0; x < h.Width; ++x, row += 3)
                out[x] = qRgb(row[2], row[1], row[0]);
            break;
        case 16:
        case 32: {
            const int bytes = h.BitCount / 8;
            for (int x = 0; x < h.Width; ++x, row += bytes) {
                const std::uint32_t v = bytes == 2 ? std::uint32_t(row[0] | (row[1] << 8))
                                                   : std::uint32_t(row[0]) | (std::uint32_t(row[1]) << 8) |
                                                         (std::uint32_t(row[2]) << 16) |
                                                         (std::uint32_t(row[3]) << 24);
                out[x] = qRgba(red.Value(v, 0), green.Value(v, 0), blue.Value(v, 0), alphaMask.Value(v, 255));
            }
            break;
        }
        default:
            bits.Fail();
        }
    }
    return image;
}
