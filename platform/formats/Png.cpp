#include "Png.h"

#include "PixelRows.h"
#include "PngDecoder.h"
#include "PngEncoder.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace {

// libpng reports a fatal error by calling the error function, which must not return: it
// copies the message and longjmps back to the step that called libpng. The steps hold only
// plain data across the calls, so nothing with a destructor is skipped.
struct TPngSource {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::size_t At = 0;
    char Message[256] = {};
    // Set once the rows are being read: the picture's height, how much of the file libpng has
    // read since the last row was decoded, and whether we stopped it there.
    png_uint_32 Rows = 0;
    std::size_t TailRead = 0;
    bool TailCut = false;
};

[[noreturn]] void OnError(png_structp png, png_const_charp message)
{
    auto* source = static_cast<TPngSource*>(png_get_error_ptr(png));
    std::strncpy(source->Message, message, sizeof source->Message - 1);
    png_longjmp(png, 1);
}

// Warnings (a bad CRC on an ancillary chunk, an unknown chunk) are not failures.
void OnWarning(png_structp, png_const_charp) {}

// What libpng may read of the file after the last row is decoded: enough for the end of
// the compressed stream and the CRC of its chunk. A well-made file needs a few bytes; what
// is left of a longer stream is not read, as libpng would inflate all of it in 1 KB steps.
constexpr std::size_t kMaxTailBytes = 8 << 10;

// libpng counts a row as read once it is decoded and stored; it then reads on to the end of
// the compressed stream, with the row number at the height (the pass at 7 if interlaced).
bool AfterTheLastRow(png_structp png, const TPngSource& source)
{
    return source.Rows != 0 &&
           (png_get_current_pass_number(png) >= 7 || png_get_current_row_number(png) >= source.Rows);
}

void ReadFromMemory(png_structp png, png_bytep out, std::size_t count)
{
    auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
    if (AfterTheLastRow(png, *source)) {
        if (count > kMaxTailBytes - source->TailRead) {
            source->TailCut = true;
            png_longjmp(png, 1);
        }
        source->TailRead += count;
    }
    if (count > source->Size - source->At)
        png_error(png, "unexpected end of file");
    std::memcpy(out, source->Data + source->At, count);
    source->At += count;
}

// The Reason of every refusal that libpng words; its own message says which check it was.
constexpr const char* kRefusedByLibpng = "refused by libpng";

// The largest ancillary chunk we keep in memory; the pixels need none of them.
constexpr png_alloc_size_t kMaxChunkBytes = kPngMaxChunkBytes;

// libpng keeps text and sPLT chunks up to this count less two, and passes over the others
// without inflating them. The pixels need none of them, and a compressed one may inflate to
// kMaxChunkBytes: a megabyte of them to a gigabyte, at 1 KB a step.
constexpr png_uint_32 kChunkCacheMax = 4;

// What becomes of the alpha of a picture that has one: a .png file's picture is drawn over
// white, an icon's PNG image keeps it.
enum class TPngAlpha { OverWhite, Kept };

class TPngReader {
public:
    TPngReader(const std::uint8_t* data, std::size_t size) : Source{data, size}
    {
        Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &Source, OnError, OnWarning);
        if (Png)
            Info = png_create_info_struct(Png);
        if (!Png || !Info) {
            png_destroy_read_struct(&Png, &Info, nullptr);
            throw EOutOfMemory(Messages::OutOfMemory);
        }
        png_set_read_fn(Png, &Source, ReadFromMemory);
        // libpng's own limits on the sides are lifted to the format's: we check the size
        // ourselves, with our own message, once the header is read and before libpng
        // allocates anything for the rows (Start).
        png_set_user_limits(Png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_chunk_malloc_max(Png, kMaxChunkBytes);
        png_set_chunk_cache_max(Png, kChunkCacheMax);
    }
    ~TPngReader() { png_destroy_read_struct(&Png, &Info, nullptr); }
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;

    // Reads the header and checks the size it gives, then sets up the rows as 8-bit B,G,R or
    // B,G,R,A; with Kept, always B,G,R,A, opaque where the picture has no alpha. The check
    // comes first: setting up the rows allocates and clears rows of the declared width.
    void Start(TPngAlpha alpha)
    {
        if (!ReadHeader())
            Refuse();
        CheckPngSize(Width, Height);
        if (!SetUpRows(alpha))
            Refuse();
    }

    // Decodes every row into rows[y] (Channels bytes a pixel).
    void Read(png_bytep* rows)
    {
        if (!ReadRows(rows))
            Refuse();
    }

    png_uint_32 Width = 0, Height = 0;
    bool Interlaced = false;
    int Channels = 0;

private:
    [[noreturn]] void Refuse() const { ThrowNotValid("PNG", QString::fromLatin1(Source.Message), kRefusedByLibpng); }

    // The steps that libpng may longjmp out of: false on an error.
    bool ReadHeader()
    {
        if (setjmp(png_jmpbuf(Png)))
            return false;
        png_read_info(Png, Info);
        Width = png_get_image_width(Png, Info);
        Height = png_get_image_height(Png, Info);
        Interlaced = png_get_interlace_type(Png, Info) != PNG_INTERLACE_NONE;
        return true;
    }

    bool SetUpRows(TPngAlpha alpha)
    {
        if (setjmp(png_jmpbuf(Png)))
            return false;
        png_set_expand(Png); // palette to RGB, grey to 8 bits, tRNS to an alpha channel
        png_set_scale_16(Png); // (v * 255 + 32767) / 65535
        png_set_gray_to_rgb(Png);
        png_set_bgr(Png);
        if (alpha == TPngAlpha::Kept)
            png_set_add_alpha(Png, 0xFF, PNG_FILLER_AFTER);
        if (Interlaced)
            png_set_interlace_handling(Png);
        png_read_update_info(Png, Info);
        Channels = png_get_channels(Png, Info);
        return true;
    }

    // What follows the pixels is not read: a file that stops after them is whole enough.
    // Nor is a compressed stream that goes on far beyond the last row: once stopped there,
    // every row is in place.
    bool ReadRows(png_bytep* rows)
    {
        if (setjmp(png_jmpbuf(Png)))
            return Source.TailCut;
        Source.Rows = Height;
        if (Interlaced)
            png_read_image(Png, rows);
        else
            for (png_uint_32 y = 0; y < Height; ++y)
                png_read_row(Png, rows[y], nullptr);
        return true;
    }

    TPngSource Source;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
};

TBitmap Decode(const std::uint8_t* data, std::size_t size)
{
    if (std::optional<TBitmap> direct = DecodePngDirect(data, size))
        return std::move(*direct);
    return DecodePngByLibpng(data, size);
}

} // namespace

TBitmap DecodePngByLibpng(const std::uint8_t* data, std::size_t size)
{
    TPngReader reader(data, size);
    reader.Start(TPngAlpha::OverWhite);

    TBitmap image(int(reader.Width), int(reader.Height));
    std::vector<png_bytep> rows(reader.Height);
    TPixelBuffer bgra; // the decoded rows when they carry alpha
    const bool alpha = reader.Channels == 4;
    if (alpha)
        bgra = TPixelBuffer(std::size_t(reader.Width) * 4 * std::size_t(reader.Height));
    for (png_uint_32 y = 0; y < reader.Height; ++y)
        rows[y] = alpha ? bgra.data() + std::size_t(y) * reader.Width * 4 : image.ScanLine(int(y));
    reader.Read(rows.data());
    if (alpha)
        for (png_uint_32 y = 0; y < reader.Height; ++y)
            BgraOverWhite(rows[y], image.ScanLine(int(y)), int(reader.Width));
    return image;
}

void TPNGImage::LoadFromStream(TMemoryStream& stream)
{
    LoadWith(stream, Decode);
}

void TPNGImage::LoadFromFile(const QString& fileName)
{
    const std::vector<std::uint8_t> bytes = ReadWholeFile(fileName);
    Image = Decode(bytes.data(), bytes.size());
}

void CheckPngSize(std::int64_t width, std::int64_t height)
{
    CheckDecodedSize("PNG", width, height);
}

QImage DecodePngWithAlpha(const std::uint8_t* data, std::size_t size)
{
    if (std::optional<QImage> direct = DecodePngDirectWithAlpha(data, size))
        return std::move(*direct);
    return DecodePngWithAlphaByLibpng(data, size);
}

QImage DecodePngWithAlphaByLibpng(const std::uint8_t* data, std::size_t size)
{
    TPngReader reader(data, size);
    reader.Start(TPngAlpha::Kept);
    // B,G,R,A bytes are QImage's ARGB32 words on a little-endian machine.
    QImage image(int(reader.Width), int(reader.Height), QImage::Format_ARGB32);
    if (image.isNull())
        throw EOutOfMemory(Messages::OutOfMemory);
    std::vector<png_bytep> rows(reader.Height);
    for (png_uint_32 y = 0; y < reader.Height; ++y)
        rows[y] = image.scanLine(int(y));
    reader.Read(rows.data());
    return image;
}

void TPNGImage::SaveToStream(TMemoryStream& stream) const
{
    const std::vector<std::uint8_t> bytes = EncodePng(Image);
    stream.Write(bytes.data(), bytes.size());
}
