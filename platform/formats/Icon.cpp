#include "Icon.h"

#include "ByteReader.h"
#include "Dib.h"
#include "Png.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

const char* const kIconInvalid = "Icon image is not valid";
const char* const kIconTooLarge = "Icon image is too large (%dx%d)";

// The on-disk records, named as the format names them; fields are read one by one,
// little-endian, so the structs only document the layout.
struct ICONDIR {
    std::uint16_t idReserved;
    std::uint16_t idType; // 1 icon, 2 cursor
    std::uint16_t idCount;
};
static_assert(sizeof(ICONDIR) == 6);

struct ICONDIRENTRY {
    std::uint8_t bWidth; // 0 means 256
    std::uint8_t bHeight;
    std::uint8_t bColorCount;
    std::uint8_t bReserved;
    std::uint16_t wPlanes;
    std::uint16_t wBitCount;
    std::uint32_t dwBytesInRes;
    std::uint32_t dwImageOffset;
};
static_assert(sizeof(ICONDIRENTRY) == 16);

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kIhdr = 0x49484452; // "IHDR"

ICONDIR ReadIconDir(const TByteReader& file)
{
    ICONDIR d{file.U16(0), file.U16(2), file.U16(4)};
    if (d.idReserved != 0 || (d.idType != 1 && d.idType != 2) || d.idCount == 0)
        file.Fail("icon directory");
    return d;
}

ICONDIRENTRY ReadIconDirEntry(const TByteReader& file, int index)
{
    const std::uint64_t at = sizeof(ICONDIR) + std::uint64_t(index) * sizeof(ICONDIRENTRY);
    return ICONDIRENTRY{file.U8(at),       file.U8(at + 1),   file.U8(at + 2),   file.U8(at + 3),
                        file.U16(at + 4),  file.U16(at + 6),  file.U32(at + 8),  file.U32(at + 12)};
}

// One image of the directory, inspected but not decoded yet.
struct TEntry {
    TByteReader Bytes;
    bool Png = false;
    int Width = 0, Height = 0;
    int Bits = 0; // bits per pixel, the measure of "more colours"
};

bool IsPng(const TByteReader& bytes)
{
    return bytes.Has(0, sizeof kPngSignature) && std::memcmp(bytes.Data(), kPngSignature, sizeof kPngSignature) == 0;
}

int PngBitsPerPixel(int depth, int colourType)
{
    switch (colourType) {
    case 2: return depth * 3; // RGB
    case 4: return depth * 2; // grey + alpha
    case 6: return depth * 4; // RGBA
    default: return depth;    // grey, palette
    }
}

TEntry InspectEntry(const TByteReader& file, const ICONDIRENTRY& e)
{
    TEntry entry{file.Sub(e.dwImageOffset, e.dwBytesInRes, "entry beyond the file")};
    const TByteReader& b = entry.Bytes;
    std::uint32_t width, height;
    if (IsPng(b)) {
        // The IHDR chunk comes first: length, "IHDR", width, height, depth, colour type.
        if (b.U32BigEndian(12) != kIhdr)
            b.Fail("PNG header");
        entry.Png = true;
        width = b.U32BigEndian(16);
        height = b.U32BigEndian(20);
        entry.Bits = PngBitsPerPixel(b.U8(24), b.U8(25));
    } else {
        // The DIB's height counts the colour rows and the mask rows. Icons are a Windows
        // format: their DIBs never carry the OS/2 2.x headers.
        const TDibHeader h = ReadDibHeader(b);
        if (h.Kind == TDibHeaderKind::Os2)
            b.Fail("OS/2 2.x header");
        width = std::uint32_t(h.Width);
        height = std::uint32_t(h.Height / 2);
        entry.Bits = h.BitCount;
    }
    if (width == 0 || height == 0)
        b.Fail("dimensions");
    if (width > kMaxIconDimension || height > kMaxIconDimension)
        ThrowTooLarge(QString::fromLatin1(kIconTooLarge), width, height);
    // A PNG entry is held to the PNG reader's limits, as a .png file is.
    if (entry.Png)
        CheckPngSize(width, height);
    else
        CheckPixelBudget(width, height, kIconTooLarge);
    entry.Width = int(width);
    entry.Height = int(height);
    return entry;
}

// The colour rows, then a one-bit mask of the same size in the same row order: a set bit
// is a transparent pixel. A 32-bit image with any alpha uses its alpha instead; the mask
// may then be missing.
QImage DecodeDibEntry(const TEntry& e)
{
    const TByteReader& b = e.Bytes;
    const TDibHeader h = ReadDibHeader(b);
    if (h.Compression != 0)
        b.Fail("compressed colour rows");
    const int rows = e.Height;
    QImage image = DecodeDibImage(h, b.From(h.PixelOffset), rows, TDibAlpha::Use);

    bool hasAlpha = false;
    if (h.BitCount == 32)
        for (int y = 0; y < rows && !hasAlpha; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            hasAlpha = std::any_of(line, line + e.Width, [](QRgb p) { return qAlpha(p) != 0; });
        }
    if (hasAlpha)
        return image;

    const std::uint64_t maskAt = h.PixelOffset + DibStride(h.Width, h.BitCount) * std::uint64_t(rows);
    const std::uint64_t maskStride = DibStride(h.Width, 1);
    const TByteReader mask = b.Sub(maskAt, maskStride * std::uint64_t(rows), "mask cut short");
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* bits = mask.Data() + maskStride * std::uint64_t(r);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(h.TopDown ? r : rows - 1 - r));
        for (int x = 0; x < e.Width; ++x) {
            const bool transparent = (bits[x >> 3] >> (7 - (x & 7))) & 1;
            line[x] = transparent ? qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), 0)
                                  : (line[x] | 0xFF000000u);
        }
    }
    return image;
}

} // namespace

void TIcon::LoadFromStream(TMemoryStream& stream)
{
    const std::int64_t start = std::min(stream.Position(), stream.Size());
    const TByteReader file(stream.Memory() + start, std::size_t(stream.Size() - start), kIconInvalid);
    const ICONDIR dir = ReadIconDir(file);
    file.Need(sizeof(ICONDIR), std::uint64_t(dir.idCount) * sizeof(ICONDIRENTRY), "directory cut short");

    TEntry best = InspectEntry(file, ReadIconDirEntry(file, 0));
    for (int i = 1; i < dir.idCount; ++i) {
        TEntry e = InspectEntry(file, ReadIconDirEntry(file, i));
        const std::int64_t pixels = std::int64_t(e.Width) * e.Height;
        const std::int64_t bestPixels = std::int64_t(best.Width) * best.Height;
        if (pixels > bestPixels || (pixels == bestPixels && e.Bits > best.Bits))
            best = e;
    }
    QImage image = best.Png ? DecodePngWithAlpha(best.Bytes.Data(), best.Bytes.Size()) : DecodeDibEntry(best);
    Picture = std::move(image);
    stream.SetPosition(stream.Size());
}

void TIcon::Draw(TCanvas& canvas, int x, int y) const
{
    if (Picture.isNull())
        return;
    canvas.Paint([&](QPainter& p) { p.drawImage(x, y, Picture); });
}
