/*
 * Implements the in-memory bitmap, its pixel buffer, the canvas that draws on it, and the defaults
 * shared by graphics. Pixels sit in padded rows of one buffer, and conversions between formats go
 * through GetPixel and SetPixel as colours; paletted formats then pick the nearest palette entry
 * and remember the last answer in a cache. Large copies and conversions are split over threads,
 * but writes to paletted pixels stay on one, because they share bytes and that cache. QPainter
 * drawing works on a QImage that is written back afterwards. The pixel budget for readers is one
 * process-wide atomic value, set from the environment on first use.
 */
#include "Graphics.h"

#include "Parallel.h"
#include "Planes.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

// Builds, for each 8-bit value, the 5- or 6-bit code whose expansion lies closest to it. The
// comparison is strict, so on a tie the lower code stays. Any bits value other than 5 is measured
// with Expand6.
constexpr std::array<std::uint8_t, 256> MakeNearest(unsigned bits)
{
    std::array<std::uint8_t, 256> t{};
    const unsigned top = (1u << bits) - 1;
    for (unsigned v = 0; v < 256; ++v) {
        unsigned best = 0, bestDist = 1000;
        for (unsigned code = 0; code <= top; ++code) {
            const unsigned e = bits == 5 ? Expand5(code) : Expand6(code);
            const unsigned d = e > v ? e - v : v - e;
            if (d < bestDist) {
                bestDist = d;
                best = code;
            }
        }
        t[v] = std::uint8_t(best);
    }
    return t;
}
// Being constexpr, both tables are worked out by the compiler and cost nothing at start-up.
constexpr auto kN5 = MakeNearest(5);
constexpr auto kN6 = MakeNearest(6);

// The default palettes installed when a bitmap becomes paletted without colours of its own.
std::vector<TColor> DefaultPalette(TPixelFormat f)
{
    switch (f) {
    case TPixelFormat::pf1bit:
        return {clBlack, clWhite};
    case TPixelFormat::pf4bit:
        return {clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clGray,
                clSilver, clRed, clLime, clYellow, clBlue, clFuchsia, clAqua, clWhite};
    case TPixelFormat::pf8bit: {
        // A 6x6x6 colour cube followed by a ramp of 40 greys.
        std::vector<TColor> p;
        // Steps of 51 take each channel from 0 to 255 in six levels, blue changing fastest. The
        // 216 cube colours and 40 greys fill all 256 entries.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p.push_back(RGB(r * 51, g * 51, b * 51));
        for (int i = 0; i < 40; ++i)
            p.push_back(RGB(i * 255 / 39, i * 255 / 39, i * 255 / 39));
        return p;
    }
    default:
        return {};
    }
}

} // namespace

const std::uint8_t kNearest5[256] = {
#define X(i) kN5[i]
#define R16(b) X(b), X(b + 1), X(b + 2), X(b + 3), X(b + 4), X(b + 5), X(b + 6), X(b + 7), \
               X(b + 8), X(b + 9), X(b + 10), X(b + 11), X(b + 12), X(b + 13), X(b + 14), X(b + 15)
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240)
#undef X
};
// R16 expands X only where it is used, so the new X makes the same macro read kN6.
const std::uint8_t kNearest6[256] = {
#define X(i) kN6[i]
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240)
#undef X
#undef R16
};

int BitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    // Only 15 bits carry colour, but the pixel fills two whole bytes, and strides and copies count
    // those.
    case TPixelFormat::pf15bit: return 16;
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    }
    return 24;
}

namespace {
std::int64_t PixelBudgetFromEnvironment()
{
    bool ok = false;
    const qint64 pixels = qEnvironmentVariable("PARVALO_MAX_PIXELS").trimmed().toLongLong(&ok);
    // Text that is no number, or a negative one, gives the default; a larger number than a bitmap
    // may hold is cut to that limit. Zero is accepted and then lets through only images with an
    // empty side.
    return ok && pixels >= 0 ? std::min<std::int64_t>(pixels, kMaxBitmapPixels) : kDefaultMaxDecodedPixels;
}

// Made on first use, so that the environment is read when a reader first needs the budget,
// and a reader run while the program's statics are made finds it set.
std::atomic<std::int64_t>& PixelBudget()
{
    static std::atomic<std::int64_t> budget{PixelBudgetFromEnvironment()};
    return budget;
}

// Each side is checked against this before the product is taken, so the product fits.
static_assert(std::int64_t(kMaxBitmapDimension) <= INT64_MAX / kMaxBitmapDimension);
} // namespace

std::int64_t MaxDecodedPixels() { return PixelBudget().load(std::memory_order_relaxed); }

void SetMaxDecodedPixels(std::int64_t pixels)
{
    // Relaxed order is enough, as the budget is a single number that announces no other data. If
    // this is the first use, the environment is read first and then overwritten here.
    PixelBudget().store(std::clamp<std::int64_t>(pixels, 0, kMaxBitmapPixels), std::memory_order_relaxed);
}

bool WithinPixelBudget(std::int64_t width, std::int64_t height)
{
    // The side tests must stay ahead of the product: they short-circuit it for sizes whose product
    // could overflow.
    return width >= 0 && height >= 0 && width <= kMaxBitmapDimension && height <= kMaxBitmapDimension &&
           width * height <= MaxDecodedPixels();
}

void CheckPixelBudget(std::int64_t width, std::int64_t height, const char* tooLargeMessage)
{
    if (!WithinPixelBudget(width, height))
        ThrowTooLarge(QString::fromLatin1(tooLargeMessage), width, height);
}

void ThrowTooLarge(const QString& tooLargeMessage, std::int64_t width, std::int64_t height)
{
    throw EInvalidGraphic(Format(tooLargeMessage, {QString::number(width), QString::number(height)}),
                          EInvalidGraphic::kOverLimit);
}

// ---- TGraphic ---------------------------------------------------------------

void TGraphic::AssignTo(TBitmap&) const
{
    // TBitmap::Assign ends up here for a source that is no bitmap and does not override this.
    throw EConvertError(Format(Messages::CannotAssign, {ClassName(), "TBitmap"}));
}

void TGraphic::SaveToStream(TMemoryStream&) const
{
    throw EInvalidGraphic(QStringLiteral("Cannot save a %1").arg(ClassName()), "no writer");
}

void TGraphic::LoadFromFile(const QString& fileName)
{
    TMemoryStream stream;
    stream.LoadFromFile(fileName);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const QString& fileName) const
{
    TMemoryStream stream;
    // The graphic is written to memory first, so a writer that throws leaves an existing file
    // untouched.
    SaveToStream(stream);
    stream.SaveToFile(fileName);
}

// ---- TCanvas ----------------------------------------------------------------

QFont TCanvas::MakeQFont() const
{
    QFont f(Font.Name);
    // The sign of Height is dropped, and a height of 0 becomes 1, because Qt wants a pixel size
    // above zero.
    f.setPixelSize(std::max(1, std::abs(Font.Height)));
    f.setBold(Font.Bold);
    return f;
}

static QColor ToQColor(TColor c)
{
    return QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c)));
}

void TBitmapCanvas::LineTo(int x1, int y1)
{
    // Bresenham from the pen position; the end point is left out.
    int x0 = PenPos.x, y0 = PenPos.y;
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // err weighs the steps in x against those in y. From (0,0) to (3,1) it starts at 3 - 1 = 2,
    // and the loop sets (0,0), (1,0) and (2,1).
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        Bitmap.SetPixel(x0, y0, Pen.Color);
        // Both tests use this one value, taken before err changes; that lets a single pass step in
        // x and y together for a diagonal move.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    // The pen rests on the point left out, so a following LineTo draws it as its first pixel and
    // joined lines set no corner twice.
    PenPos = {x1, y1};
}

void TBitmapCanvas::FillRect(const TRect& r)
{
    // Right and Bottom are exclusive, so clipping them to the width and height keeps the loops
    // inside the bitmap.
    const int l = std::max(r.Left, 0), t = std::max(r.Top, 0);
    const int rr = std::min(r.Right, Bitmap.Width()), b = std::min(r.Bottom, Bitmap.Height());
    if (l >= rr || t >= b)
        return;
    if (l == 0 && t == 0 && rr == Bitmap.Width() && b == Bitmap.Height()) {
        Bitmap.Fill(Brush.Color);
        return;
    }
    for (int y = t; y < b; ++y)
        for (int x = l; x < rr; ++x)
            Bitmap.SetPixel(x, y, Brush.Color);
}

void TBitmapCanvas::TextOut(int x, int y, const QString& text)
{
    Paint([&](QPainter& p) {
        p.setFont(MakeQFont());
        p.setPen(ToQColor(Font.Color));
        const QFontMetrics fm(p.font());
        const QRect box = fm.boundingRect(text);
        // y is the top of the text, while drawText wants the baseline, hence the added ascent. The
        // background is filled first, or it would cover the letters.
        p.fillRect(QRect(x, y, box.width(), fm.height()), ToQColor(Brush.Color));
        p.drawText(x, y + fm.ascent(), text);
    });
}

void TBitmapCanvas::Paint(const std::function<void(QPainter&)>& paint)
{
    if (Bitmap.Empty())
        return;
    // The whole bitmap goes out to a 32-bit image and comes back, whatever the callback touches.
    // In a paletted bitmap the painted colours therefore end up as their nearest palette entries.
    QImage image = Bitmap.ToQImage();
    {
        // The inner scope ends the painter before the image is read back.
        QPainter p(&image);
        paint(p);
    }
    Bitmap.CopyFromQImage(image);
}

// ---- TPixelBuffer -----------------------------------------------------------

TPixelBuffer::TPixelBuffer(std::size_t size) : Data(static_cast<std::uint8_t*>(AllocatePlaneMemory(size))), Size(size) {}

// The delegated constructor has finished before the copy starts, so the destructor frees the
// memory if the copy throws.
TPixelBuffer::TPixelBuffer(const TPixelBuffer& other) : TPixelBuffer(other.Size)
{
    // A large copy goes in blocks over the scan threads: one core alone cannot fill the
    // memory's bandwidth, and the fresh pages then fault in on every core at once.
    constexpr std::size_t kParallelCopyBytes = 8 * kCopyBlockBytes;
    if (Size < kParallelCopyBytes) {
        if (Size)
            std::memcpy(Data, other.Data, Size);
        return;
    }
    // The block count is rounded up and the last block cut to what is left, so the parts cover the
    // buffer without overlapping.
    ParallelFor((Size + kCopyBlockBytes - 1) / kCopyBlockBytes, [&](std::size_t part) {
        const std::size_t at = part * kCopyBlockBytes;
        std::memcpy(Data + at, other.Data + at, std::min(kCopyBlockBytes, Size - at));
    });
}

TPixelBuffer& TPixelBuffer::operator=(const TPixelBuffer& other)
{
    // The copy is complete before the move assignment frees the old memory; a failed allocation
    // leaves this buffer as it was.
    if (this != &other)
        *this = TPixelBuffer(other);
    return *this;
}

TPixelBuffer::TPixelBuffer(TPixelBuffer&& other) noexcept
    : Data(std::exchange(other.Data, nullptr)), Size(std::exchange(other.Size, 0))
{
}

TPixelBuffer& TPixelBuffer::operator=(TPixelBuffer&& other) noexcept
{
    if (this != &other) {
        FreePlaneMemory(Data);
        Data = std::exchange(other.Data, nullptr);
        Size = std::exchange(other.Size, 0);
    }
    return *this;
}

TPixelBuffer::~TPixelBuffer()
{
    // Data is null after a move or clear, so FreePlaneMemory has to accept null.
    FreePlaneMemory(Data);
}

void TPixelBuffer::clear()
{
    FreePlaneMemory(Data);
    Data = nullptr;
    Size = 0;
}

// ---- TBitmap ----------------------------------------------------------------

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format)
{
    // Format comes first because SetPalette and SetSize both read it, and the palette comes before
    // SetSize, whose white fill looks up a palette index.
    Format = format;
    if (IsPaletted(format))
        SetPalette(DefaultPalette(format));
    SetSize(width, height);
}

TBitmap::TBitmap(const TBitmap& other)
    : TGraphic(), W(other.W), H(other.H), Format(other.Format), Stride_(other.Stride_), Bits(other.Bits),
      Pal(other.Pal), PalCount(other.PalCount)
{
}

TBitmap& TBitmap::operator=(const TBitmap& other)
{
    // Copy the buffers first: if that fails the bitmap is left as it was.
    if (this != &other)
        *this = TBitmap(other);
    return *this;
}

TBitmap::TBitmap(TBitmap&& other) noexcept : TGraphic() { *this = std::move(other); }

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept
{
    if (this != &other) {
        W = std::exchange(other.W, 0);
        H = std::exchange(other.H, 0);
        Format = other.Format;
        Stride_ = std::exchange(other.Stride_, 0);
        Bits = std::move(other.Bits);
        other.Bits.clear();
        Pal = std::move(other.Pal);
        other.Pal.clear();
        PalCount = std::exchange(other.PalCount, 0);
        // The cached index belongs to the palette just replaced, so neither bitmap may go on using
        // its cache.
        CacheColor = clInvalidPixel;
        other.CacheColor = clInvalidPixel;
        // The source is left with no palette, so it must not stay in a format whose pixels are
        // looked up in one.
        if (IsPaletted(other.Format))
            other.Format = TPixelFormat::pf24bit;
    }
    return *this;
}

TBitmap::~TBitmap() = default;

std::ptrdiff_t TBitmap::StrideFor(int width, TPixelFormat format)
{
    const std::int64_t bits = std::int64_t(width) * BitsPerPixel(format);
    // Rows are rounded up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 4
    // words or 16 bytes. The 64-bit product keeps wide rows from overflowing.
    return std::ptrdiff_t(((bits + 31) / 32) * 4);
}

// Replaces the pixel buffer and sets the size and format. The members change only once the memory
// is there, so a throw leaves the bitmap as it was. The palette is not touched; a caller that
// changes the format has to see to it.
void TBitmap::Allocate(int width, int height, TPixelFormat format, TNewPixels pixels)
{
    if (width < 0 || height < 0 || width > kMaxBitmapDimension || height > kMaxBitmapDimension ||
        std::int64_t(width) * height > kMaxBitmapPixels)
        throw EOutOfMemory(Messages::OutOfMemory);
    TPixelBuffer bits;
    try {
        bits = TPixelBuffer(std::size_t(StrideFor(width, format)) * std::size_t(height) + kSlack);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(Messages::OutOfMemory);
    }
    // The pages come in on every scan thread, whole huge pages each, before the pixels are
    // written: by the zeros here, or by a reader that copies rows in parts.
    FaultInPlaneMemory(bits.data(), bits.size());
    if (pixels == TNewPixels::Zeroed)
        FillPlane(bits.data(), bits.size(), 0);
    else
        std::memset(bits.data() + bits.size() - kSlack, 0, kSlack);
    Bits = std::move(bits);
    W = width;
    H = height;
    Format = format;
    Stride_ = StrideFor(width, format);
}

// Keeps the pixels of the top left part common to both sizes and fills the rest with white, or
// with the palette entry nearest to it.
void TBitmap::SetSize(int width, int height)
{
    if (width == W && height == H)
        return;
    if (IsPaletted(Format) && Pal.empty())
        SetPalette(DefaultPalette(Format));
    TBitmap old(*this);
    Allocate(width, height, Format);
    Fill(clWhite);
    const int cw = std::min(W, old.W), ch = std::min(H, old.H);
    // Only whole bytes are copied, since the last one may also hold pixels of the new white area.
    // With 5 common pixels of 4 bits, 20 / 8 gives 2 bytes, and the inner loop sets pixel 4 alone.
    const std::size_t rowBytes = std::size_t((std::int64_t(cw) * BitsPerPixel(Format)) / 8);
    for (int y = 0; y < ch; ++y) {
        std::memcpy(ScanLine(y), old.ScanLine(y), rowBytes);
        for (int x = int(rowBytes * 8 / BitsPerPixel(Format)); x < cw; ++x)
            SetPixel(x, y, old.GetPixel(x, y));
    }
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == Format)
        return;
    // The old pixels are handed over, not copied, and handed back if the new ones cannot be made.
    TBitmap old(std::move(*this));
    try {
        std::vector<TColor> colours;
        if (IsPaletted(format)) {
            // A palette that fits the new depth is kept, as from 4 to 8 bits; going down, as from
            // 8 to 4, the default palette takes its place.
            if (IsPaletted(old.Format) && BitsPerPixel(old.Format) <= BitsPerPixel(format))
                colours.assign(old.Pal.begin(), old.Pal.begin() + old.PalCount);
            else
                colours = DefaultPalette(format);
        }
        Allocate(old.W, old.H, format);
        Pal.clear();
        PalCount = 0;
        // This has to follow Allocate, as SetPalette takes the table size from the new Format.
        if (IsPaletted(format))
            SetPalette(colours);
    } catch (...) {
        *this = std::move(old);
        throw;
    }
    const auto convertRows = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < W; ++x)
                SetPixel(x, y, old.GetPixel(x, y));
    };
    // Paletted pixels share bytes, and their writes the nearest-colour cache: those on this
    // thread alone; the others in bands of rows on every scan thread.
    if (IsPaletted(format)) {
        convertRows(0, H);
        return;
    }
    // A block holds about 2^18 pixels: at width 1000 that is 262 rows, so 600 rows make 3 blocks,
    // the last one from row 524 to 599.
    const int rowsPerBlock = std::max(1, int((std::size_t(1) << 18) / std::max(1, W)));
    ParallelFor(std::size_t((H + rowsPerBlock - 1) / rowsPerBlock), [&](std::size_t block) {
        const int y0 = int(block) * rowsPerBlock;
        convertRows(y0, std::min(H, y0 + rowsPerBlock));
    });
}

// Stored pixel indices are not changed, so existing pixels take on the new colours.
void TBitmap::SetPalette(const std::vector<TColor>& colours)
{
    CacheColor = clInvalidPixel;
    if (!IsPaletted(Format)) {
        Pal.clear();
        PalCount = 0;
        return;
    }
    const std::size_t size = std::size_t(1) << BitsPerPixel(Format);
    PalCount = int(std::min(colours.size(), size));
    // The table always has an entry for every index the depth can store, so a pixel beyond the
    // given colours reads black. Three colours at 4 bits give 16 entries with PalCount 3, and
    // NearestIndex searches just those three.
    Pal.assign(size, clBlack);
    for (int i = 0; i < PalCount; ++i)
        Pal[std::size_t(i)] = colours[std::size_t(i)] & 0xFFFFFF;
}

// Finds the entry with the smallest squared RGB distance, the lowest index winning a tie. It
// writes the cache although it is const, so two threads must not call it on the same bitmap. The
// palette must not be empty.
int TBitmap::NearestIndex(TColor c) const
{
    if (c == CacheColor)
        return CacheIndex;
    const int n = std::max(PalCount, 1);
    int best = 0;
    long bestDist = -1;
    for (int i = 0; i < n; ++i) {
        const TColor p = Pal[std::size_t(i)];
        const long dr = long(GetRValue(p)) - long(GetRValue(c));
        const long dg = long(GetGValue(p)) - long(GetGValue(c));
        const long db = long(GetBValue(p)) - long(GetBValue(c));
        const long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
            if (d == 0)
                break;
        }
    }
    CacheColor = c;
    CacheIndex = best;
    return best;
}

// A pixel of any format but 24 bits (GetPixel reads those inline).
TColor TBitmap::GetPixelOther(const std::uint8_t* row, int x) const
{
    const TPixelFormat format = Format;
    const TColor* const pal = Pal.data();
    switch (format) {
    case TPixelFormat::pf24bit:
        break; // read inline by GetPixel
    case TPixelFormat::pf32bit:
        return ReadBgr(row + 4 * std::ptrdiff_t(x));
    case TPixelFormat::pf8bit:
        return pal[row[x]];
    case TPixelFormat::pf4bit:
        // The left pixel of a pair is in the high half of the byte: x = 3 reads the low half of
        // byte 1.
        return pal[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
    case TPixelFormat::pf1bit:
        // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
        return pal[(row[x >> 3] >> (7 - (x & 7))) & 1];
    case TPixelFormat::pf16bit: {
        const unsigned v = row[2 * x] | (unsigned(row[2 * x + 1]) << 8);
        return RGB(Expand5(v >> 11), Expand6((v >> 5) & 0x3F), Expand5(v & 0x1F));
    }
    case TPixelFormat::pf15bit: {
        // The top bit of the 16 holds no colour, and the mask on red drops it.
        const unsigned v = row[2 * x] | (unsigned(row[2 * x + 1]) << 8);
        return RGB(Expand5((v >> 10) & 0x1F), Expand5((v >> 5) & 0x1F), Expand5(v & 0x1F));
    }
    }
    return clInvalidPixel;
}

// Writes one pixel in the layout GetPixelOther and the 24-bit rows are read in. x is not tested
// here, so it must lie inside the row.
void TBitmap::SetPixelSlow(int x, int y, TColor c)
{
    std::uint8_t* row = ScanLine(y);
    const unsigned r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    switch (Format) {
    case TPixelFormat::pf24bit: {
        std::uint8_t* p = row + 3 * std::ptrdiff_t(x);
        p[0] = std::uint8_t(b);
        p[1] = std::uint8_t(g);
        p[2] = std::uint8_t(r);
        break;
    }
    case TPixelFormat::pf32bit: {
        std::uint8_t* p = row + 4 * std::ptrdiff_t(x);
        p[0] = std::uint8_t(b);
        p[1] = std::uint8_t(g);
        p[2] = std::uint8_t(r);
        p[3] = 0;
        break;
    }
    case TPixelFormat::pf8bit:
        row[x] = std::uint8_t(NearestIndex(c));
        break;
    case TPixelFormat::pf4bit: {
        const unsigned i = unsigned(NearestIndex(c));
        std::uint8_t& byte = row[x >> 1];
        // The neighbour sharing the byte is preserved: index 5 at an odd x turns 0x2A into 0x25.
        byte = (x & 1) ? std::uint8_t((byte & 0xF0) | i) : std::uint8_t((byte & 0x0F) | (i << 4));
        break;
    }
    case TPixelFormat::pf1bit: {
        const unsigned bit = 0x80u >> (x & 7);
        std::uint8_t& byte = row[x >> 3];
        // The index can only be 0 or 1 here, so it decides directly whether the bit is set or
        // cleared.
        byte = NearestIndex(c) ? std::uint8_t(byte | bit) : std::uint8_t(byte & ~bit);
        break;
    }
    case TPixelFormat::pf16bit: {
        const unsigned v = (unsigned(kNearest5[r]) << 11) | (unsigned(kNearest6[g]) << 5) | kNearest5[b];
        row[2 * x] = std::uint8_t(v);
        row[2 * x + 1] = std::uint8_t(v >> 8);
        break;
    }
    case TPixelFormat::pf15bit: {
        // Green has 5 bits here, unlike in 5-6-5, so it goes through kNearest5 too, and the top
        // bit stays 0.
        const unsigned v = (unsigned(kNearest5[r]) << 10) | (unsigned(kNearest5[g]) << 5) | kNearest5[b];
        row[2 * x] = std::uint8_t(v);
        row[2 * x + 1] = std::uint8_t(v >> 8);
        break;
    }
    }
}

void TBitmap::Fill(TColor c)
{
    if (W == 0 || H == 0)
        return;
    // Write the first row pixel by pixel, then copy it to the others.
    for (int x = 0; x < W; ++x)
        SetPixel(x, 0, c);
    // The full stride is copied, so the padding at the row ends matches that of row 0.
    for (int y = 1; y < H; ++y)
        std::memcpy(ScanLine(y), ScanLine(0), std::size_t(Stride_));
}

void TBitmap::Assign(const TGraphic& source)
{
    // A bitmap is copied whole, format and palette included; other graphics draw or convert
    // themselves through AssignTo.
    if (const auto* b = dynamic_cast<const TBitmap*>(&source))
        *this = *b;
    else
        source.AssignTo(*this);
}

QRect PaintableArea(const QPainter& painter)
{
    if (painter.hasClipping())
        return painter.clipBoundingRect().toAlignedRect();
    const QRectF device(0, 0, painter.device()->width(), painter.device()->height());
    // Without a clip the device rectangle is mapped back into the painter's coordinates: at a
    // scale of 2, a device of 100 by 100 shows an area of 50 by 50. toAlignedRect rounds outwards,
    // so partly covered pixels stay in.
    return painter.worldTransform().inverted().mapRect(device).toAlignedRect();
}

void TBitmap::Draw(TCanvas& canvas, int x, int y) const
{
    if (auto* target = dynamic_cast<TBitmapCanvas*>(&canvas)) {
        TBitmap& dest = target->Target();
        if (&dest == this) {
            // Drawing a bitmap onto itself reads the pixels as they were before.
            const TBitmap copy(*this);
            copy.Draw(canvas, x, y);
            return;
        }
        // The part of this bitmap that lands inside the target.
        const int x0 = std::max(0, -x), y0 = std::max(0, -y);
        // With width 10, x = -3 and a target 5 wide, x0 is 3 and x1 is min(10, 8) = 8, so columns
        // 3 to 7 land on 0 to 4. The 64-bit subtraction copes with a far negative x.
        const int x1 = int(std::min<std::int64_t>(W, std::int64_t(dest.W) - x));
        const int y1 = int(std::min<std::int64_t>(H, std::int64_t(dest.H) - y));
        if (x0 >= x1 || y0 >= y1)
            return;
        // Paletted bitmaps are left out even when the formats match, because the same index may
        // mean another colour in the target, and their pixels may not start on a byte.
        if (dest.Format == Format && !IsPaletted(Format)) {
            // Same pixel layout: copy the bytes of each row, in blocks of rows on every scan
            // thread.
            const std::ptrdiff_t bytes = BitsPerPixel(Format) / 8;
            const std::size_t rowBytes = std::size_t((x1 - x0) * bytes);
            const int rowsPerBlock = std::max(1, int(kCopyBlockBytes / rowBytes));
            ParallelFor(std::size_t((y1 - y0 + rowsPerBlock - 1) / rowsPerBlock), [&](std::size_t block) {
                const int r0 = y0 + int(block) * rowsPerBlock, r1 = std::min(y1, r0 + rowsPerBlock);
                for (int sy = r0; sy < r1; ++sy)
                    std::memcpy(dest.ScanLine(y + sy) + (x + x0) * bytes, ScanLine(sy) + x0 * bytes, rowBytes);
            });
            return;
        }
        // Runs on this thread alone, since a paletted target shares bytes and its cache between
        // pixels.
        for (int sy = y0; sy < y1; ++sy)
            for (int sx = x0; sx < x1; ++sx)
                dest.SetPixel(x + sx, y + sy, GetPixel(sx, sy));
        return;
    }
    canvas.Paint([&](QPainter& p) {
        // Convert only what can show: the painter's clip, or the whole device.
        QRect visible = PaintableArea(p);
        // For x = 100 and a visible width of 150, the area moves to -100 to 49 in bitmap columns
        // and is cut to 0 to 49; the image is then drawn back at 100.
        QRect src = visible.translated(-x, -y).intersected(QRect(0, 0, W, H));
        if (!src.isEmpty())
            p.drawImage(src.topLeft() + QPoint(x, y), ToQImage(src));
    });
}

QImage TBitmap::ToQImage(const QRect& r) const
{
    // The image has the size of the clipped area, so a rectangle reaching outside the bitmap gives
    // a smaller image.
    const QRect area = r.intersected(QRect(0, 0, W, H));
    QImage image(area.size(), QImage::Format_RGB32);
    // This test comes before the null test, because an image of no size is null as well and is no
    // lack of memory.
    if (area.isEmpty())
        return image;
    // Qt gives a null image, not an exception, when it has no memory for one.
    if (image.isNull())
        throw EOutOfMemory(Messages::OutOfMemory);
    for (int y = 0; y < area.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int sy = area.top() + y;
        if (Format == TPixelFormat::pf24bit) {
            const std::uint8_t* p = ScanLine(sy) + 3 * std::ptrdiff_t(area.left());
            // Stored bytes run blue, green, red, so red is p[2].
            for (int x = 0; x < area.width(); ++x, p += 3)
                out[x] = qRgb(p[2], p[1], p[0]);
        } else {
            for (int x = 0; x < area.width(); ++x) {
                const TColor c = GetPixel(area.left() + x, sy);
                out[x] = qRgb(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c)));
            }
        }
    }
    return image;
}

void TBitmap::CopyFromQImage(const QImage& source, int x0, int y0)
{
    // One known layout lets each row be read as QRgb values; alpha is not carried over. A null
    // source gives a null image here too and writes nothing, so only a source with pixels counts
    // as out of memory.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    if (image.isNull() && !source.isNull())
        throw EOutOfMemory(Messages::OutOfMemory);
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            SetPixel(x0 + x, y0 + y, RGB(unsigned(qRed(in[x])), unsigned(qGreen(in[x])), unsigned(qBlue(in[x]))));
    }
}
