// BMP file form of TBitmap: reader and writer. The reader checks the file header and
// hands the rest to the DIB decoder; the writer gives the common Windows form.
#include "Classes.h"
#include "Dib.h"
#include "DibRecords.h"
#include "Graphics.h"
#include "Parallel.h"
#include "Planes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint16_t kBmpSignature = 0x4D42; // "BM"
constexpr int kPixelsPerMeter = 2835;           // 72 dots per inch

// Enough for the file header, the largest info header, masks and a full colour table.
constexpr std::uint64_t kHeadBytes = 4096;

[[noreturn]] void Fail(const char* reason)
{
    throw EInvalidGraphic(Messages::BitmapInvalid, reason);
}

TByteReader ReaderOf(const std::uint8_t* data, std::size_t inMemory, std::uint64_t total)
{
    return TByteReader(data, inMemory, total, Messages::BitmapInvalid);
}

// The file header at start, then the DIB's headers after it.
TDibHeader ReadHeaders(const TByteReader& in, std::uint64_t start)
{
    const auto fh = in.Record<BITMAPFILEHEADER>(start);
    if (fh.bfType != kBmpSignature)
        in.Fail("signature");
    return ReadDibHeaders(in, start + sizeof(BITMAPFILEHEADER), start + fh.bfOffBits);
}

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
        Fail("empty bitmap");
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
        Fail("file over 4 GiB"); // sizes and offsets of the file are 32-bit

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
    ih.biXPelsPerMeter = kPixelsPerMeter;
    ih.biYPelsPerMeter = kPixelsPerMeter;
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

void TBitmap::StartDecode(int width, int height, TPixelFormat format, const std::vector<TColor>& colours,
                          TNewPixels pixels)
{
    Format = format;
    SetPalette(colours);
    Allocate(width, height, format, pixels);
}

void TBitmap::LoadFromStream(TMemoryStream& stream)
{
    const std::int64_t start = std::min(stream.Position(), stream.Size());
    const std::uint64_t size = std::uint64_t(stream.Size());
    const TByteReader in = ReaderOf(stream.Memory(), std::size_t(size), size);
    const TDibHeader h = ReadHeaders(in, std::uint64_t(start));
    NeedDibPixels(h, in.Total() - h.PixelOffset, in);
    TBitmap result;
    const std::uint64_t end = DecodeDib(h, in, result);
    *this = std::move(result);
    stream.SetPosition(std::int64_t(end));
}

void TBitmap::LoadFromFile(const QString& fileName)
{
    const TFile file(fileName);
    if (!file.Regular()) {
        TGraphic::LoadFromFile(fileName); // a pipe or device: read it whole
        return;
    }
    // The headers and colour table lie before the pixel offset; read that far, or at
    // least far enough for the largest headers.
    std::uint64_t headBytes = std::min<std::uint64_t>(file.Size(), kHeadBytes);
    std::vector<std::uint8_t> head = file.Read(0, headBytes);
    if (head.size() == headBytes && head.size() >= sizeof(BITMAPFILEHEADER)) {
        const auto fh = ReaderOf(head.data(), head.size(), head.size()).Record<BITMAPFILEHEADER>(0);
        if (fh.bfOffBits > head.size() && fh.bfOffBits <= file.Size())
            head = file.Read(0, headBytes = fh.bfOffBits);
    }
    if (head.size() < headBytes)
        Fail("file shrank while read");
    const TByteReader in = ReaderOf(head.data(), head.size(), file.Size());
    const TDibHeader h = ReadHeaders(in, 0);
    NeedDibPixels(h, in.Total() - h.PixelOffset, in);
    if (!IsPlainDib(h)) {
        TGraphic::LoadFromFile(fileName); // decoded from memory
        return;
    }
    TBitmap result;
    result.StartDecode(int(h.Width), int(h.Height), h.Format, h.Colours, TNewPixels::WrittenByReader);
    std::vector<iovec> rows(std::size_t(h.Height));
    for (std::int64_t r = 0; r < h.Height; ++r)
        rows[std::size_t(r)] = {result.ScanLine(DibBitmapRow(h, r)), std::size_t(result.Stride())};
    if (!file.ReadInto(h.PixelOffset, rows))
        Fail("file shrank while read");
    FinishDibRows(h, in, result);
    *this = std::move(result);
}

void TBitmap::SaveToStream(TMemoryStream& stream) const
{
    const std::vector<std::uint8_t> headers = MakeHeaders(*this);
    const std::size_t stride = std::size_t(Stride_);
    const std::size_t bytes = headers.size() + stride * std::size_t(H);
    std::uint8_t* p = stream.Extend(bytes);
    // The rows are copied in parts on every scan thread; the pages of a new stream come in
    // first, whole huge pages each.
    FaultInPlaneMemory(p, bytes);
    std::memcpy(p, headers.data(), headers.size());
    p += headers.size();
    // Bottom row first, in blocks of rows on every scan thread.
    const int rowsPerBlock = std::max(1, int(kCopyBlockBytes / std::max<std::size_t>(stride, 1)));
    ParallelFor(std::size_t((H + rowsPerBlock - 1) / rowsPerBlock), [&](std::size_t block) {
        const int r0 = int(block) * rowsPerBlock, r1 = std::min(H, r0 + rowsPerBlock);
        for (int r = r0; r < r1; ++r)
            std::memcpy(p + std::size_t(r) * stride, ScanLine(H - 1 - r), stride);
    });
}

void TBitmap::SaveToFile(const QString& fileName) const
{
    const std::vector<std::uint8_t> headers = MakeHeaders(*this);
    TSafeFileWriter out(fileName);
    out.Write(headers.data(), headers.size());
    for (int y = H - 1; y >= 0; --y)
        out.Write(ScanLine(y), std::size_t(Stride_));
    out.Commit();
}
