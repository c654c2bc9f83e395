#include "Tiff.h"

#include "ColourReduction.h"
#include "PixelRows.h"

#include "Parallel.h"

#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The largest single block libtiff may take (a strip or tile, a tag's values): well above
// what a picture within the pixel limit needs, far below what a forged header could ask.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t(1) << 30;
// Bytes of one strip that we write: large enough to compress well.
constexpr std::size_t kStripBytes = std::size_t(1) << 18;
// libdeflate's level for the strips: its default, as small as zlib's default and several times
// faster.
constexpr int kDeflateLevel = 6;

// A file in memory for libtiff: the bytes to read, or the vector to write into. libtiff is C
// and reports failures by return values and through the error handler, which keeps the
// first message of the step under way (opening, decoding the pixels, writing a row): what
// failed first, before the messages that say what could then not be done. libtiff also
// reports, as errors, tags that it cannot take and goes on without (an unknown kind of
// value, a value out of range); such an error about one tag gives way to any later one.
// Each step starts with no message, so an error from a step that went well is never quoted.
struct TTiffFile {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::vector<std::uint8_t>* Out = nullptr;
    std::uint64_t At = 0;
    char Message[512] = {};
    bool MessageIsAboutATag = false;
    void StartStep()
    {
        Message[0] = 0;
        MessageIsAboutATag = false;
    }
};

TTiffFile& FileOf(thandle_t h) { return *static_cast<TTiffFile*>(h); }
std::uint64_t SizeOf(const TTiffFile& f) { return f.Out ? f.Out->size() : f.Size; }

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t count)
{
    TTiffFile& f = FileOf(h);
    const std::uint64_t size = SizeOf(f);
    if (count <= 0 || f.At >= size)
        return 0;
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(count), size - f.At);
    std::memcpy(buffer, (f.Out ? f.Out->data() : f.Data) + f.At, std::size_t(n));
    f.At += n;
    return tmsize_t(n);
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t count)
{
    TTiffFile& f = FileOf(h);
    if (!f.Out || count < 0)
        return -1;
    try {
        if (f.At + std::uint64_t(count) > f.Out->size())
            f.Out->resize(std::size_t(f.At + std::uint64_t(count)));
    } catch (...) {
        return -1;
    }
    std::memcpy(f.Out->data() + f.At, buffer, std::size_t(count));
    f.At += std::uint64_t(count);
    return count;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence)
{
    TTiffFile& f = FileOf(h);
    const std::uint64_t base = whence == SEEK_CUR ? f.At : whence == SEEK_END ? SizeOf(f) : 0;
    f.At = base + offset;
    return f.At;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return SizeOf(FileOf(h)); }

// Reading maps the bytes where they are instead of copying each strip.
int MapProc(thandle_t h, void** base, toff_t* size)
{
    TTiffFile& f = FileOf(h);
    if (f.Out)
        return 0;
    *base = const_cast<std::uint8_t*>(f.Data);
    *size = f.Size;
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff words a strip or tile that starts past the end of a mapped file as the read that
// would have been made, "got N bytes" with N the file's size less the offset: below zero, it
// wraps around to a count larger than the file. Such a read gets nothing, so N becomes 0.
void MendWrappedCount(char* message, std::uint64_t fileSize)
{
    for (char* at = std::strstr(message, "got "); at; at = std::strstr(at + 1, "got ")) {
        char* const digits = at + 4;
        if (!std::isdigit(static_cast<unsigned char>(*digits)))
            continue;
        char* end = nullptr;
        const unsigned long long n = std::strtoull(digits, &end, 10);
        if (n <= fileSize || std::strncmp(end, " bytes", 6) != 0)
            continue;
        digits[0] = '0';
        std::memmove(digits + 1, end, std::strlen(end) + 1);
    }
}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    TTiffFile& f = *static_cast<TTiffFile*>(user);
    if (!f.Message[0] || f.MessageIsAboutATag) {
        std::vsnprintf(f.Message, sizeof f.Message, format, args);
        MendWrappedCount(f.Message, SizeOf(f));
        // The functions that read one tag's value from the directory and store it.
        f.MessageIsAboutATag =
            module && (std::strcmp(module, "TIFFFetchNormalTag") == 0 || std::strcmp(module, "_TIFFVSetField") == 0);
    }
    return 1; // handled: nothing on stderr
}

// Warnings (an unknown tag, a deprecated field) are not failures.
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TTiffPtr = std::unique_ptr<TIFF, TClose>;

TTiffPtr Open(TTiffFile& file, const char* mode)
{
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                                TIFFOpenOptionsFree);
    if (!options)
        throw EOutOfMemory(Messages::OutOfMemory);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAlloc);
    return TTiffPtr(TIFFClientOpenExt("TIFF", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                      UnmapProc, options.get()));
}

// The Reason of every refusal that libtiff words; its own message says which check it was.
constexpr const char* kRefusedByLibtiff = "refused by libtiff";

// libtiff's error of the step that failed, or our fixed text when it gave none.
[[noreturn]] void Fail(const TTiffFile& file, const char* fallback)
{
    if (file.Message[0])
        ThrowNotValid("TIFF", QString::fromUtf8(file.Message), kRefusedByLibtiff);
    ThrowNotValid("TIFF", fallback);
}

// libtiff's RGBA reading takes the high byte of 16-bit grey samples; this puts them in
// rounded instead, with their alpha if they have one. A block of h rows of w pixels, each row
// followed by fromskew pixels that are not ours, goes to cp, whose rows are w + toskew apart.
void PutGrey16(TIFFRGBAImage* img, std::uint32_t* cp, std::uint32_t, std::uint32_t, std::uint32_t w, std::uint32_t h,
               std::int32_t fromskew, std::int32_t toskew, unsigned char* pp)
{
    const std::size_t spp = img->samplesperpixel;
    const bool white = img->photometric == PHOTOMETRIC_MINISWHITE;
    const bool alpha = img->alpha != 0 && spp > 1;
    const bool associated = img->alpha == EXTRASAMPLE_ASSOCALPHA;
    auto sample = [](const unsigned char* p) {
        std::uint16_t v;
        std::memcpy(&v, p, 2); // in the machine's byte order already
        return unsigned(v);
    };
    for (; h > 0; --h) {
        for (std::uint32_t x = 0; x < w; ++x, pp += 2 * spp) {
            const unsigned v = sample(pp);
            unsigned g = Scale16(white ? 65535 - v : v);
            const unsigned a = alpha ? Scale16(sample(pp + 2)) : 255;
            if (alpha && !associated)
                g = (g * a + 127) / 255;
            *cp++ = g | g << 8 | g << 16 | a << 24;
        }
        pp += std::ptrdiff_t(fromskew) * std::ptrdiff_t(2 * spp);
        cp += toskew;
    }
}

struct TRgbaImage {
    TIFFRGBAImage Image{};
    bool Begun = false;
    ~TRgbaImage()
    {
        if (Begun)
            TIFFRGBAImageEnd(&Image);
    }
};

// libtiff turns every photometric kind, depth and layout into 8-bit RGBA rows, with 16-bit
// colour samples rounded as (v + 128) / 257, the same as (v * 255 + 32767) / 65535, and
// alpha premultiplied; it stops at the first damaged strip or tile. The rows come top row
// first. On a refusal, reason holds libtiff's words.
bool BeginRgba(TRgbaImage& rgba, TIFF* tif, char (&reason)[1024])
{
    if (!TIFFRGBAImageOK(tif, reason) || !(rgba.Begun = TIFFRGBAImageBegin(&rgba.Image, tif, 1, reason)))
        return false;
    rgba.Image.req_orientation = ORIENTATION_TOPLEFT;
    const std::uint16_t photometric = rgba.Image.photometric;
    if (rgba.Image.bitspersample == 16 && rgba.Image.isContig &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE))
        rgba.Image.put.contig = PutGrey16;
    return true;
}

// An opaque RGBA pixel as the bytes B, G, R in the low three bytes of a word.
constexpr std::uint32_t OpaqueBgr(std::uint32_t p)
{
    return (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
}

void Store32(std::uint8_t* to, std::uint32_t v) { std::memcpy(to, &v, 4); }

// Rows of RGBA pixels, w to a row, into the picture's rows from `top` on.
void PutOverWhite(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t rows, TBitmap& image, std::uint32_t top)
{
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint32_t* in = pixels + std::size_t(y) * w;
        std::uint8_t* out = image.ScanLine(int(top + y));
        std::uint32_t x = 0;
        // Four opaque pixels at a time, as three whole words.
        for (; x + 4 <= w; x += 4, out += 12) {
            if ((in[x] & in[x + 1] & in[x + 2] & in[x + 3]) >> 24 != 0xFF)
                break;
            const std::uint32_t t0 = OpaqueBgr(in[x]), t1 = OpaqueBgr(in[x + 1]);
            const std::uint32_t t2 = OpaqueBgr(in[x + 2]), t3 = OpaqueBgr(in[x + 3]);
            Store32(out, t0 | t1 << 24);
            Store32(out + 4, t1 >> 8 | t2 << 16);
            Store32(out + 8, t2 >> 16 | t3 << 8);
        }
        for (; x < w; ++x, out += 3) {
            const std::uint32_t p = in[x];
            // Premultiplied colour over white: c + (255 - a).
            const unsigned white = 255 - TIFFGetA(p);
            out[0] = std::uint8_t(std::min(255u, TIFFGetB(p) + white));
            out[1] = std::uint8_t(std::min(255u, TIFFGetG(p) + white));
            out[2] = std::uint8_t(std::min(255u, TIFFGetR(p) + white));
        }
    }
}

// Compressions whose strips and tiles each decode from their own bytes alone, so that
// several handles on the file can decode different ones at once. (Old-style JPEG keeps
// state from one strip to the next; the others are left to one thread as well.)
bool PartsDecodeAlone(TIFF* tif)
{
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS: return true;
    default: return false;
    }
}

// Each thread's handle reads the whole directory again, strip table and all; past this many
// strips or tiles one handle reads them all.
constexpr tmsize_t kMaxPartsInParallel = tmsize_t(1) << 17;
// Pixels of one band: a few strips of a photo, small enough that every core gets several.
constexpr std::size_t kBandPixels = std::size_t(1) << 18;

// The file's rows cut into bands of whole strips (or rows of tiles), which the threads decode
// each on a handle of its own; one band, on the handle that read the header, when the parts
// cannot be decoded apart or there are too many of them.
struct TBands {
    std::uint32_t Rows = 0; // of each band but perhaps the last
    std::size_t Count = 1;
};

TBands BandsOf(TIFF* tif, std::uint32_t w, std::uint32_t h)
{
    std::uint32_t unit = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    const tmsize_t parts = TIFFIsTiled(tif) ? tmsize_t(TIFFNumberOfTiles(tif)) : tmsize_t(TIFFNumberOfStrips(tif));
    if (unit == 0 || unit >= h || parts > kMaxPartsInParallel || !PartsDecodeAlone(tif))
        return {h, 1};
    const std::uint32_t rows = unit * std::uint32_t(std::max<std::size_t>(1, kBandPixels / (std::size_t(unit) * w)));
    return {rows, (std::size_t(h) + rows - 1) / rows};
}

// A handle of a thread's own on the file, its RGBA reading begun, and the RGBA rows or the
// strip of its band, kept from band to band so that their pages fault in once.
struct TBandReader {
    TTiffFile File;
    TTiffPtr Tif;
    TRgbaImage Rgba;
    TPixelBuffer Raster;
    TPixelBuffer Strip;
};

// Strips of 8-bit RGB, top row first, as libtiff's RGBA reading takes them: its pixels are the
// samples themselves, so the strips are decoded straight into the picture's rows.
bool IsPlainRgb(TIFF* tif, const TIFFRGBAImage& img)
{
    return !TIFFIsTiled(tif) && img.isContig && img.photometric == PHOTOMETRIC_RGB && img.bitspersample == 8 &&
           img.samplesperpixel == 3 && img.alpha == 0 && !img.Map &&
           (img.orientation == ORIENTATION_TOPLEFT || img.orientation == ORIENTATION_LEFTTOP);
}

// The band's strips, each read as the RGBA reading reads it (as many rows as the strip has);
// false when libtiff fails.
bool ReadRgbRows(TBandReader& reader, std::uint32_t first, std::uint32_t rows, TBitmap& image)
{
    TIFF* tif = reader.Tif.get();
    std::uint32_t perStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &perStrip);
    const std::size_t scanline = std::size_t(TIFFScanlineSize(tif));
    if (reader.Strip.size() == 0)
        reader.Strip = TPixelBuffer(scanline * perStrip);
    for (std::uint32_t y = first; y < first + rows; y += perStrip) {
        const std::uint32_t n = std::min(perStrip, first + rows - y);
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), reader.Strip.data(), tmsize_t(n * scanline)) < 0)
            return false;
        for (std::uint32_t r = 0; r < n; ++r)
            BgrToRgb(reader.Strip.data() + r * scanline, image.ScanLine(int(y + r)), image.Width());
    }
    return true;
}

// How a band's decoding went: the message its step kept, as TTiffFile keeps it.
struct TBandResult {
    bool Failed = false;
    char Message[sizeof TTiffFile::Message] = {};
    bool MessageIsAboutATag = false;
};

// The readers the threads take and give back: no more of them open than threads decode at once.
class TBandReaders {
public:
    TBandReaders(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}

    // A reader, or null with the reason (libtiff's words if it gave any) in result.
    std::unique_ptr<TBandReader> Take(TBandResult& result)
    {
        {
            const std::lock_guard<std::mutex> lock(Mutex);
            if (!Idle.empty()) {
                std::unique_ptr<TBandReader> reader = std::move(Idle.back());
                Idle.pop_back();
                return reader;
            }
        }
        auto reader = std::make_unique<TBandReader>();
        reader->File.Data = Data;
        reader->File.Size = Size;
        reader->Tif = Open(reader->File, "r");
        char reason[1024] = {};
        if (reader->Tif && BeginRgba(reader->Rgba, reader->Tif.get(), reason))
            return reader;
        result.Failed = true;
        std::snprintf(result.Message, sizeof result.Message, "%s", reader->File.Message[0] ? reader->File.Message : reason);
        return nullptr;
    }
    void GiveBack(std::unique_ptr<TBandReader> reader)
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        Idle.push_back(std::move(reader));
    }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::mutex Mutex;
    std::vector<std::unique_ptr<TBandReader>> Idle;
};

// The image's rows band by band on every core, each thread on a handle of its own. A band
// after one that failed is not started: one thread would have stopped there. What fails is
// told as one thread decoding the bands in turn would tell it: the message kept over the
// steps of the bands up to the first that failed.
void DecodeBands(const std::uint8_t* data, std::size_t size, const TBands& bands, bool upsideDown, bool plainRgb,
                 TBitmap& image)
{
    const std::uint32_t w = std::uint32_t(image.Width()), h = std::uint32_t(image.Height());
    std::vector<TBandResult> results(bands.Count);
    std::atomic<std::size_t> firstFailed{bands.Count};
    TBandReaders readers(data, size);
    ParallelFor(bands.Count, [&](std::size_t i) {
        if (i > firstFailed.load())
            return;
        TBandResult& result = results[i];
        std::unique_ptr<TBandReader> reader = readers.Take(result);
        if (reader) {
            const std::uint32_t first = std::uint32_t(i) * bands.Rows, rows = std::min(bands.Rows, h - first);
            reader->File.StartStep();
            if (plainRgb) {
                result.Failed = !ReadRgbRows(*reader, first, rows, image);
            } else {
                if (reader->Raster.size() == 0)
                    reader->Raster = TPixelBuffer(std::size_t(w) * bands.Rows * 4);
                auto* raster = reinterpret_cast<std::uint32_t*>(reader->Raster.data());
                reader->Rgba.Image.row_offset = int(first);
                result.Failed = !TIFFRGBAImageGet(&reader->Rgba.Image, raster, w, rows);
                // Rows that read bottom up come out so within their band, the band itself
                // counted from the bottom.
                if (!result.Failed)
                    PutOverWhite(raster, w, rows, image, upsideDown ? h - first - rows : first);
            }
            std::memcpy(result.Message, reader->File.Message, sizeof result.Message);
            result.MessageIsAboutATag = reader->File.MessageIsAboutATag;
            if (!result.Failed)
                readers.GiveBack(std::move(reader));
        }
        if (result.Failed) {
            std::size_t seen = firstFailed.load();
            while (i < seen && !firstFailed.compare_exchange_weak(seen, i)) {
            }
        }
    });
    TTiffFile merged;
    for (const TBandResult& result : results) {
        if (result.Message[0] && (!merged.Message[0] || merged.MessageIsAboutATag)) {
            std::memcpy(merged.Message, result.Message, sizeof merged.Message);
            merged.MessageIsAboutATag = result.MessageIsAboutATag;
        }
        if (result.Failed)
            Fail(merged, "the pixel data cannot be decoded");
    }
}

TBitmap Decode(const std::uint8_t* data, std::size_t size)
{
    TTiffFile file;
    file.Data = data;
    file.Size = size;
    const TTiffPtr tif = Open(file, "r");
    if (!tif)
        Fail(file, "not a TIFF file");
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0)
        Fail(file, "the image has no pixels");
    CheckDecodedSize("TIFF", w, h);

    char reason[1024] = {};
    TRgbaImage rgba;
    if (!BeginRgba(rgba, tif.get(), reason))
        ThrowNotValid("TIFF", QString::fromUtf8(reason), kRefusedByLibtiff);
    TBitmap image(static_cast<int>(w), static_cast<int>(h));
    const TBands bands = BandsOf(tif.get(), w, h);
    if (bands.Count > 1) {
        // libtiff turns bottom-up rows the right way up band by band (orientations 3, 4, 7
        // and 8; it does not transpose 5 to 8).
        const std::uint16_t o = rgba.Image.orientation;
        const bool upsideDown = o == ORIENTATION_BOTRIGHT || o == ORIENTATION_BOTLEFT || o == ORIENTATION_RIGHTBOT ||
                                o == ORIENTATION_LEFTBOT;
        DecodeBands(data, size, bands, upsideDown, IsPlainRgb(tif.get(), rgba.Image), image);
        return image;
    }
    TPixelBuffer raster(std::size_t(w) * h * 4);
    auto* pixels = reinterpret_cast<std::uint32_t*>(raster.data());
    file.StartStep();
    if (!TIFFRGBAImageGet(&rgba.Image, pixels, w, h))
        Fail(file, "the pixel data cannot be decoded");
    PutOverWhite(pixels, w, h, image, 0);
    return image;
}

// The horizontal predictor: each sample of a row becomes its difference from the sample of the
// same channel one pixel to the left, modulo its width in bits. Samples are in the machine's
// order, as the file is.
template <class TSample> void DifferenceRow(std::uint8_t* row, std::size_t samples, std::size_t perPixel)
{
    for (std::size_t i = samples; i-- > perPixel;) {
        TSample a, b;
        std::memcpy(&a, row + i * sizeof(TSample), sizeof a);
        std::memcpy(&b, row + (i - perPixel) * sizeof(TSample), sizeof b);
        a = TSample(a - b);
        std::memcpy(row + i * sizeof(TSample), &a, sizeof a);
    }
}

// How the rows of an image go into the file: their size, how many make a strip, and the
// predictor's sample width in bytes and samples per pixel (no predictor: 0).
struct TStripLayout {
    std::uint32_t Width = 0, Height = 0;
    std::size_t RowBytes = 0;
    std::uint32_t RowsPerStrip = 1;
    int PredictedBytes = 0;
    std::size_t SamplesPerPixel = 1;
};

TStripLayout LayoutFor(std::uint32_t width, std::uint32_t height, std::size_t rowBytes, int predictedBytes,
                       std::size_t samplesPerPixel)
{
    return {width, height, rowBytes, std::uint32_t(std::max<std::size_t>(1, kStripBytes / rowBytes)), predictedBytes,
            samplesPerPixel};
}

// The tags that say how the rows are cut into strips and how those are compressed.
void SetStripTags(TIFF* t, const TStripLayout& layout)
{
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, layout.Width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, layout.Height);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    if (layout.PredictedBytes)
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.RowsPerStrip);
}

// One strip, its rows made by fillRow and predicted, as a zlib stream of its own.
std::vector<std::uint8_t> CompressStrip(const TStripLayout& layout, std::uint32_t first,
                                        const std::function<void(std::uint32_t y, std::uint8_t* row)>& fillRow)
{
    const std::uint32_t rows = std::min(layout.RowsPerStrip, layout.Height - first);
    std::vector<std::uint8_t> raw(layout.RowBytes * rows);
    for (std::uint32_t r = 0; r < rows; ++r) {
        std::uint8_t* row = raw.data() + layout.RowBytes * r;
        fillRow(first + r, row);
        const std::size_t samples = std::size_t(layout.Width) * layout.SamplesPerPixel;
        switch (layout.PredictedBytes) {
        case 1: DifferenceRow<std::uint8_t>(row, samples, layout.SamplesPerPixel); break;
        case 2: DifferenceRow<std::uint16_t>(row, samples, layout.SamplesPerPixel); break;
        case 4: DifferenceRow<std::uint32_t>(row, samples, layout.SamplesPerPixel); break;
        default: break;
        }
    }
    const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(kDeflateLevel), libdeflate_free_compressor);
    if (!compressor)
        throw EOutOfMemory(Messages::OutOfMemory);
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
    const std::size_t size = libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), out.data(), out.size());
    if (size == 0)
        throw EOutOfMemory(Messages::OutOfMemory);
    out.resize(size);
    return out;
}

// The image's strips, compressed on every core and written in order; the bytes are the same
// on any number of threads. progress, if any, hears the share written after each strip.
void WriteStrips(TIFF* t, TTiffFile& file, const TStripLayout& layout,
                 const std::function<void(std::uint32_t y, std::uint8_t* row)>& fillRow,
                 const std::function<void(int)>& progress)
{
    const std::size_t strips = (std::size_t(layout.Height) + layout.RowsPerStrip - 1) / layout.RowsPerStrip;
    std::vector<std::vector<std::uint8_t>> compressed(strips);
    ParallelForInOrder(
        strips,
        [&](std::size_t i) { compressed[i] = CompressStrip(layout, std::uint32_t(i) * layout.RowsPerStrip, fillRow); },
        [&](std::size_t i) {
            file.StartStep();
            if (TIFFWriteRawStrip(t, std::uint32_t(i), compressed[i].data(), tmsize_t(compressed[i].size())) < 0)
                Fail(file, "cannot write the pixels");
            std::vector<std::uint8_t>().swap(compressed[i]);
            if (progress)
                progress(int((i + 1) * 100 / strips));
            return true;
        });
}

std::vector<std::uint8_t> Encode(const TBitmap& bitmap, const std::function<void(int)>& progress)
{
    if (bitmap.Empty())
        throw EInvalidGraphic(QStringLiteral("Cannot write an empty TIFF image"));
    TIndexedImage indexed;
    const bool paletted = ToExactIndexed(bitmap, indexed);
    TBitmap wide;
    if (!paletted && bitmap.PixelFormat() != TPixelFormat::pf24bit) {
        wide = bitmap;
        wide.SetPixelFormat(TPixelFormat::pf24bit);
    }
    const TBitmap& rgb = wide.Empty() ? bitmap : wide;

    std::vector<std::uint8_t> out;
    TTiffFile file;
    file.Out = &out;
    TTiffPtr tif = Open(file, "w");
    if (!tif)
        Fail(file, "cannot start the file");
    const std::uint32_t w = std::uint32_t(bitmap.Width()), h = std::uint32_t(bitmap.Height());
    const int depth = paletted ? PaletteDepthFor(indexed.Colours.size()) : 8;
    const std::size_t rowBytes = paletted ? (std::size_t(w) * std::size_t(depth) + 7) / 8 : std::size_t(w) * 3;
    // Palette indices are not predicted: neighbouring indices need not be near in value.
    const TStripLayout layout = LayoutFor(w, h, rowBytes, paletted ? 0 : 1, paletted ? 1 : 3);
    TIFF* t = tif.get();
    SetStripTags(t, layout);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, depth);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, paletted ? 1 : 3);
    std::vector<std::uint16_t> map[3];
    if (paletted) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        // A colour map has an entry for every index of the depth, in 16 bits per channel.
        for (auto& m : map)
            m.assign(std::size_t(1) << depth, 0);
        for (std::size_t i = 0; i < indexed.Colours.size(); ++i) {
            map[0][i] = std::uint16_t(GetRValue(indexed.Colours[i]) * 257);
            map[1][i] = std::uint16_t(GetGValue(indexed.Colours[i]) * 257);
            map[2][i] = std::uint16_t(GetBValue(indexed.Colours[i]) * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    }
    WriteStrips(
        t, file, layout,
        [&](std::uint32_t y, std::uint8_t* row) {
            if (paletted)
                PackIndices(indexed.Indices.data() + std::size_t(y) * w, w, depth, row);
            else
                BgrToRgb(rgb.ScanLine(int(y)), row, int(w));
        },
        progress);
    file.StartStep();
    if (!TIFFWriteDirectory(t))
        Fail(file, "cannot write the directory");
    tif.reset(); // closing may still write
    return out;
}

} // namespace

void TTIFFImage::LoadFromStream(TMemoryStream& stream)
{
    LoadWith(stream, Decode);
}

void TTIFFImage::SaveToStream(TMemoryStream& stream) const
{
    const std::vector<std::uint8_t> bytes = Encode(Image, OnProgress);
    stream.Write(bytes.data(), bytes.size());
}

std::vector<std::uint8_t> EncodeGreyTiff(const void* samples, int width, int height, int bits)
{
    if (width <= 0 || height <= 0)
        throw EInvalidGraphic(QStringLiteral("Cannot write an empty TIFF image"));
    std::vector<std::uint8_t> out;
    TTiffFile file;
    file.Out = &out;
    TTiffPtr tif = Open(file, "w");
    if (!tif)
        Fail(file, "cannot start the file");
    TIFF* t = tif.get();
    const std::size_t rowBytes = std::size_t(width) * std::size_t(bits / 8);
    const TStripLayout layout = LayoutFor(std::uint32_t(width), std::uint32_t(height), rowBytes, bits / 8, 1);
    SetStripTags(t, layout);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    WriteStrips(
        t, file, layout,
        [&](std::uint32_t y, std::uint8_t* row) {
            std::memcpy(row, static_cast<const std::uint8_t*>(samples) + std::size_t(y) * rowBytes, rowBytes);
        },
        {});
    if (!TIFFWriteDirectory(t))
        Fail(file, "cannot write the directory");
    tif.reset();
    return out;
}
