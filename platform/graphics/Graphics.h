// Bitmaps, canvases and the graphic base class that every picture kind derives from.
#pragma once

#include "Classes.h"
#include "Types.h"

#include <QImage>
#include <QRect>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class TBitmap;
class TCanvas;

// What the memory of a new bitmap holds: zeros, or nothing yet, for a reader that writes
// every byte.
enum class TNewPixels { Zeroed, WrittenByReader };

enum class TPixelFormat : std::uint8_t { pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

// Bits per pixel of a format (15-bit pixels occupy 16 bits).
int BitsPerPixel(TPixelFormat format);
inline bool IsPaletted(TPixelFormat f)
{
    return f == TPixelFormat::pf1bit || f == TPixelFormat::pf4bit || f == TPixelFormat::pf8bit;
}

// Largest bitmap we agree to hold or decode. Limits are checked before allocating.
constexpr std::int64_t kMaxBitmapPixels = std::int64_t(1) << 30; // one gigapixel
constexpr int kMaxBitmapDimension = 1 << 24;

// The pixel budget: the largest picture, in pixels, that the file readers agree to decode.
// 2^28 (268 megapixels) unless the environment variable PARVALO_MAX_PIXELS gives another
// number of pixels; never above kMaxBitmapPixels. The variable is read the first time the
// budget is needed, not while the program's statics are made. Fuzz targets and tests set it
// with SetMaxDecodedPixels.
constexpr std::int64_t kDefaultMaxDecodedPixels = std::int64_t(1) << 28;
std::int64_t MaxDecodedPixels();
void SetMaxDecodedPixels(std::int64_t pixels);
// Every reader checks the size its header declares before it allocates anything: within the
// budget, each side at least 0 and at most kMaxBitmapDimension. Exact for any 64-bit sides.
bool WithinPixelBudget(std::int64_t width, std::int64_t height);
// Raises EInvalidGraphic (reason kOverLimit) with the reader's message, whose two %d are the
// width and height, e.g. "GIF image is too large (%dx%d)", unless the size is within budget.
void CheckPixelBudget(std::int64_t width, std::int64_t height, const char* tooLargeMessage);
// Raises that EInvalidGraphic, for a reader whose message is made at run time or whose
// limit is its own.
[[noreturn]] void ThrowTooLarge(const QString& tooLargeMessage, std::int64_t width, std::int64_t height);

// The 5- and 6-bit channels of 15/16-bit pixels scale to 8 bits by replicating their
// high bits, so that full intensity stays full (31 -> 255).
constexpr unsigned Expand5(unsigned v) { return (v << 3) | (v >> 2); }
constexpr unsigned Expand6(unsigned v) { return (v << 2) | (v >> 4); }

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
};
struct TBrush {
    TColor Color = clWhite;
};
struct TFont {
    QString Name = QStringLiteral("MS Sans Serif");
    int Height = -11; // negative: character height in pixels
    TColor Color = clBlack;
    bool Bold = false;
};

// Something that can be drawn: a bitmap, an icon, a metafile, a JPEG or GIF image.
class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    bool Empty() const { return Width() <= 0 || Height() <= 0; }
    // Draws the graphic unscaled with its top-left corner at (x, y).
    virtual void Draw(TCanvas& canvas, int x, int y) const = 0;
    // Whether the picture converts into a bitmap by assignment (AssignTo, MoveTo,
    // TBitmap::Assign). Kinds that do not, icons and metafiles, are drawn instead.
    virtual bool ConvertsToBitmap() const { return false; }
    // Copies the picture into a bitmap. Kinds that cannot be converted raise EConvertError.
    virtual void AssignTo(TBitmap& dest) const;
    // As AssignTo, but a kind that holds a bitmap hands its pixels over instead of copying
    // them, and is left empty.
    virtual void MoveTo(TBitmap& dest) { AssignTo(dest); }
    virtual void LoadFromStream(TMemoryStream& stream) = 0;
    virtual void SaveToStream(TMemoryStream& stream) const;
    virtual void LoadFromFile(const QString& fileName);
    // Writes safely: a temporary file replaces the target only when complete.
    virtual void SaveToFile(const QString& fileName) const;
    virtual const char* ClassName() const = 0;
};

// Drawing canvas state: pen, brush and font state plus the drawing operations. A bitmap's
// canvas writes its pixels; a control's canvas paints through a QPainter.
class TCanvas {
public:
    virtual ~TCanvas() = default;

    TPen Pen;
    TBrush Brush;
    TFont Font;
    TPoint PenPos;

    void MoveTo(int x, int y) { PenPos = {x, y}; }
    // One-pixel line from the pen position to (x, y); the end point is not drawn.
    virtual void LineTo(int x, int y) = 0;
    // Fills [Left, Right) x [Top, Bottom) with the brush colour.
    virtual void FillRect(const TRect& r) = 0;
    virtual void TextOut(int x, int y, const QString& text) = 0;
    void Draw(int x, int y, const TGraphic& graphic) { graphic.Draw(*this, x, y); }
    // Runs arbitrary painting on this canvas through a QPainter in canvas coordinates.
    virtual void Paint(const std::function<void(QPainter&)>& paint) = 0;

protected:
    QFont MakeQFont() const;
};

// The canvas of a bitmap. Pixel access is an inlined read or write of the bitmap's memory.
class TBitmapCanvas final : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap& bitmap) : Bitmap(bitmap) {}

    // Reads as TColor whatever the format; outside the bitmap gives clInvalidPixel.
    inline TColor Pixels(int x, int y) const;
    // Writes a colour; a paletted bitmap takes the nearest palette entry, 15/16 bits the
    // nearest representable colour. Outside the bitmap nothing happens.
    inline void SetPixel(int x, int y, TColor c);

    void LineTo(int x, int y) override;
    void FillRect(const TRect& r) override;
    void TextOut(int x, int y, const QString& text) override;
    void Paint(const std::function<void(QPainter&)>& paint) override;
    // The bitmap this canvas draws on.
    TBitmap& Target() const { return Bitmap; }

private:
    TBitmap& Bitmap;
};

// Memory for pixels. It is left uninitialised when made (the bitmap writes what it
// keeps), and large blocks are aligned to 2 MiB and offered to the kernel as huge
// pages, so that a fresh image costs few page faults. Raises std::bad_alloc.
class TPixelBuffer {
public:
    TPixelBuffer() = default;
    explicit TPixelBuffer(std::size_t size);
    TPixelBuffer(const TPixelBuffer& other);
    TPixelBuffer& operator=(const TPixelBuffer& other);
    TPixelBuffer(TPixelBuffer&& other) noexcept;
    TPixelBuffer& operator=(TPixelBuffer&& other) noexcept;
    ~TPixelBuffer();

    std::uint8_t* data() { return Data; }
    const std::uint8_t* data() const { return Data; }
    std::size_t size() const { return Size; }
    void clear();

private:
    std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
};

// The part of a painter's device that can show, in the painter's current coordinates: its
// clip, or the whole device (whose size is in the toolkit's scaled units, while the painter
// may count screen pixels).
QRect PaintableArea(const QPainter& painter);

class TBitmap final : public TGraphic {
public:
    bool ConvertsToBitmap() const override { return true; }
    void MoveTo(TBitmap& dest) override { dest = std::move(*this); }
    TBitmap();
    TBitmap(int width, int height, TPixelFormat format = TPixelFormat::pf24bit);
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    // Moving hands over the pixels without copying; the source is left empty.
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(TBitmap&& other) noexcept;
    ~TBitmap() override;

    int Width() const override { return W; }
    int Height() const override { return H; }
    // Resizing keeps the format and the overlapping pixels; new pixels are white.
    void SetWidth(int width) { SetSize(width, H); }
    void SetHeight(int height) { SetSize(W, height); }
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return Format; }
    // Converts the pixels to another format. Converting to a paletted format without a
    // palette of that depth installs the default palette of that depth.
    void SetPixelFormat(TPixelFormat format);

    // The palette of a paletted bitmap, as TColor values. Entries beyond the colours
    // given read as black, so every index of the depth is valid.
    const std::vector<TColor>& Palette() const { return Pal; }
    int PaletteCount() const { return PalCount; }
    // Installs up to 2^bits colours; pixel indices are kept.
    void SetPalette(const std::vector<TColor>& colours);

    TBitmapCanvas* Canvas() { return &CanvasImpl; }
    const TBitmapCanvas* Canvas() const { return &CanvasImpl; }

    // Raw rows, top row first, each Stride() bytes (a multiple of 4), laid out as in a BMP
    // file: 24-bit B,G,R; 32-bit B,G,R,X; 16-bit little-endian 5-6-5; 15-bit x-5-5-5;
    // paletted indices with the leftmost pixel in the high bits.
    std::uint8_t* ScanLine(int y) { return Bits.data() + std::ptrdiff_t(y) * Stride_; }
    const std::uint8_t* ScanLine(int y) const { return Bits.data() + std::ptrdiff_t(y) * Stride_; }
    std::ptrdiff_t Stride() const { return Stride_; }
    static std::ptrdiff_t StrideFor(int width, TPixelFormat format);

    void Assign(const TBitmap& source) { *this = source; }
    // Bitmaps copy; other kinds convert if they can, or raise EConvertError.
    void Assign(const TGraphic& source);

    void Draw(TCanvas& canvas, int x, int y) const override;
    // BMP file form.
    void LoadFromStream(TMemoryStream& stream) override;
    // Reads the pixel rows straight from the file into the bitmap where it can.
    void LoadFromFile(const QString& fileName) override;
    void SaveToStream(TMemoryStream& stream) const override;
    void SaveToFile(const QString& fileName) const override;
    const char* ClassName() const override { return "TBitmap"; }

    // The part r of the image as a QImage (RGB32), for painting on screen.
    QImage ToQImage(const QRect& r) const;
    QImage ToQImage() const { return ToQImage(QRect(0, 0, W, H)); }
    // Sets the pixels of the area the image covers, at (x, y), through SetPixel.
    void CopyFromQImage(const QImage& image, int x = 0, int y = 0);

    // Empties the bitmap into one of the size, format and palette, for a reader to fill.
    void StartDecode(int width, int height, TPixelFormat format, const std::vector<TColor>& colours, TNewPixels pixels);

    inline TColor GetPixel(int x, int y) const;
    inline void SetPixel(int x, int y, TColor c);
    // Index of the palette entry nearest to c (squared RGB distance, lowest index on ties).
    int NearestIndex(TColor c) const;
    // Sets every pixel to c.
    void Fill(TColor c);

private:
    // New pixel memory of the size and format; zeroed unless the caller writes every byte.
    void Allocate(int width, int height, TPixelFormat format, TNewPixels pixels = TNewPixels::Zeroed);
    TColor GetPixelOther(const std::uint8_t* row, int x) const;
    void SetPixelSlow(int x, int y, TColor c);
    // The colour of the B,G,R bytes at p, read as one little-endian word.
    static inline TColor ReadBgr(const std::uint8_t* p);
    // Bytes after the last row, so that ReadBgr may read one byte past a pixel.
    static constexpr std::size_t kSlack = 4;

    int W = 0, H = 0;
    TPixelFormat Format = TPixelFormat::pf24bit;
    std::ptrdiff_t Stride_ = 0;
    TPixelBuffer Bits; // Stride_ * H bytes and kSlack more
    std::vector<TColor> Pal; // always 2^bits entries for paletted formats, else empty
    int PalCount = 0;
    mutable TColor CacheColor = clInvalidPixel;
    mutable int CacheIndex = 0;
    TBitmapCanvas CanvasImpl{*this};
};

// Table of the nearest 5-bit and 6-bit codes of each 8-bit value under Expand5/Expand6.
extern const std::uint8_t kNearest5[256];
extern const std::uint8_t kNearest6[256];

static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");

inline TColor TBitmap::ReadBgr(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v) >> 8;
}

inline TColor TBitmap::GetPixel(int x, int y) const
{
    // Every field is read before the bounds test, so that in a loop over pixels the
    // compiler can keep them in registers instead of reading them again per pixel.
    const unsigned w = unsigned(W), h = unsigned(H);
    const std::uint8_t* const bits = Bits.data();
    const std::ptrdiff_t stride = Stride_;
    const TPixelFormat format = Format;
    if ((unsigned(x) >= w) | (unsigned(y) >= h))
        return clInvalidPixel;
    const std::uint8_t* row = bits + std::ptrdiff_t(y) * stride;
    // The common format first, as a plain branch the processor predicts. B,G,R and the
    // byte after them are read as one word (the buffer has slack after its last pixel)
    // and turned into 0x00BBGGRR by a byte swap.
    if (format == TPixelFormat::pf24bit) [[likely]]
        return ReadBgr(row + 3 * std::ptrdiff_t(x));
    // The other formats out of line, which keeps this small enough to be inlined into
    // every scan.
    return GetPixelOther(row, x);
}

inline void TBitmap::SetPixel(int x, int y, TColor c)
{
    if (unsigned(x) >= unsigned(W) || unsigned(y) >= unsigned(H))
        return;
    if (Format == TPixelFormat::pf24bit) {
        std::uint8_t* p = Bits.data() + std::ptrdiff_t(y) * Stride_ + 3 * std::ptrdiff_t(x);
        p[0] = std::uint8_t(c >> 16);
        p[1] = std::uint8_t(c >> 8);
        p[2] = std::uint8_t(c);
        return;
    }
    SetPixelSlow(x, y, c);
}

inline TColor TBitmapCanvas::Pixels(int x, int y) const { return Bitmap.GetPixel(x, y); }
inline void TBitmapCanvas::SetPixel(int x, int y, TColor c) { Bitmap.SetPixel(x, y, c); }
