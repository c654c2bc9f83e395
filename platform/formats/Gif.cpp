/*
 * Turns GIF bytes in memory into an 8-bit bitmap and a bitmap into a one-frame GIF, with giflib
 * reading and writing through memory callbacks. On loading, Decode walks the records up to the
 * first image descriptor, settles palette and canvas size, fills what the frame leaves bare and
 * lets ReadFrame place the rows. On saving, the bitmap is reduced to palette indices and Encode
 * hands giflib the header, colour table and ready-compressed data. Codes that giflib reports leave
 * through Fail as exceptions, so decoder, colour map and encoder must be released on those paths
 * too.
 */
#include "Gif.h"

#include "ColourReduction.h"
#include "GifLzw.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr const char* kCorruptData = "GIF encoded data is corrupt";

// giflib's error codes and what the user is told of each.
struct TGifMessage {
    int Code;
    const char* Text;
    const char* Reason; // giflib's name of the code
};
// The # keeps the code's name as text, so Reason holds the giflib identifier and not its number.
#define GIF_MESSAGE(code, text) {code, text, #code}
constexpr TGifMessage kGifMessages[] = {
    GIF_MESSAGE(D_GIF_ERR_OPEN_FAILED, "GIF image cannot be opened"),
    // Reads from memory fail only at the end of the data; giflib reports a descriptor that
    // cannot be read in full as missing.
    GIF_MESSAGE(D_GIF_ERR_READ_FAILED, "GIF image is truncated"),
    GIF_MESSAGE(D_GIF_ERR_NOT_GIF_FILE, "Unknown GIF version"),
    GIF_MESSAGE(D_GIF_ERR_NO_SCRN_DSCR, "GIF image is truncated"),
    GIF_MESSAGE(D_GIF_ERR_NO_IMAG_DSCR, "GIF image is truncated"),
    GIF_MESSAGE(D_GIF_ERR_NO_COLOR_MAP, "GIF image has no color table"),
    GIF_MESSAGE(D_GIF_ERR_WRONG_RECORD, "GIF image contains an unknown block"),
    GIF_MESSAGE(D_GIF_ERR_DATA_TOO_BIG, "GIF image data is larger than its frame"),
    GIF_MESSAGE(D_GIF_ERR_NOT_ENOUGH_MEM, "Out of memory"),
    GIF_MESSAGE(D_GIF_ERR_CLOSE_FAILED, "GIF image cannot be closed"),
    GIF_MESSAGE(D_GIF_ERR_NOT_READABLE, "GIF image is not readable"),
    GIF_MESSAGE(D_GIF_ERR_IMAGE_DEFECT, kCorruptData),
    GIF_MESSAGE(D_GIF_ERR_EOF_TOO_SOON, "GIF image is truncated"),
    GIF_MESSAGE(E_GIF_ERR_OPEN_FAILED, "GIF image cannot be written"),
    GIF_MESSAGE(E_GIF_ERR_WRITE_FAILED, "GIF image cannot be written"),
    GIF_MESSAGE(E_GIF_ERR_HAS_SCRN_DSCR, "GIF image cannot be written"),
    GIF_MESSAGE(E_GIF_ERR_HAS_IMAG_DSCR, "GIF image cannot be written"),
    GIF_MESSAGE(E_GIF_ERR_NO_COLOR_MAP, "GIF image has no color table"),
    GIF_MESSAGE(E_GIF_ERR_DATA_TOO_BIG, "GIF image data is larger than its frame"),
    GIF_MESSAGE(E_GIF_ERR_NOT_ENOUGH_MEM, "Out of memory"),
    GIF_MESSAGE(E_GIF_ERR_DISK_IS_FULL, "GIF image cannot be written"),
    GIF_MESSAGE(E_GIF_ERR_CLOSE_FAILED, "GIF image cannot be written"),
    GIF_MESSAGE(E_GIF_ERR_NOT_WRITEABLE, "GIF image cannot be written"),
};
#undef GIF_MESSAGE
// Failures of our own, found before or after giflib's part.
constexpr const char* kNoFrames = "GIF image has no frames";
// Filled in with width first, then height, both here and by CheckPixelBudget.
constexpr const char* kTooLarge = "GIF image is too large (%dx%d)";

// Never returns, so callers go on without a check of their own. Running out of memory becomes
// EOutOfMemory; the other codes of the table become EInvalidGraphic.
[[noreturn]] void Fail(int code)
{
    for (const TGifMessage& m : kGifMessages)
        if (m.Code == code) {
            if (code == D_GIF_ERR_NOT_ENOUGH_MEM || code == E_GIF_ERR_NOT_ENOUGH_MEM)
                throw EOutOfMemory(Messages::OutOfMemory);
            throw EInvalidGraphic(QString::fromLatin1(m.Text), m.Reason);
        }
    // Code 0 is in no table entry either, so a failure that giflib leaves unnamed would end here
    // as "GIF error #0".
    throw EInvalidGraphic(QStringLiteral("GIF error #%1").arg(code), "unknown giflib error");
}

[[noreturn]] void FailTooLarge(std::int64_t w, std::int64_t h)
{
    throw EInvalidGraphic(Format(QString::fromLatin1(kTooLarge), {QString::number(w), QString::number(h)}),
                          EInvalidGraphic::kOverLimit);
}

// ---- Reading ------------------------------------------------------------------------------

struct TSource {
    const std::uint8_t* Data;
    // Pos never passes Size, so Size - Pos cannot wrap round.
    std::size_t Size, Pos;
};

// A short count is how giflib learns of the end of the data: with 10 bytes left, a request for 255
// copies 10 and returns 10.
int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count)
{
    auto* src = static_cast<TSource*>(gif->UserData);
    const std::size_t n = std::min(std::size_t(std::max(count, 0)), src->Size - src->Pos);
    std::memcpy(buffer, src->Data + src->Pos, n);
    src->Pos += n;
    return int(n);
}

// Closes the decoder on every way out of Decode, exceptions included.
struct TCloseDecoder {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using TDecoder = std::unique_ptr<GifFileType, TCloseDecoder>;

// Reads an extension. A graphic control extension sets the transparent index (-1 for none);
// other kinds leave it as it was.
void ReadExtension(GifFileType* gif, int& transparent)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        Fail(gif->Error);
    // The block starts with its length byte, so the data begins at block + 1. A control block that
    // giflib cannot convert leaves the transparent index alone.
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
            transparent = gcb.TransparentColor;
    }
    // The remaining sub-blocks must be read up to the empty one, where giflib sets block to null;
    // otherwise the next record would be looked for in the middle of this extension.
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            Fail(gif->Error);
    }
}

// A missing map gives an empty list, which Decode reports as a missing colour table.
std::vector<TColor> ColoursOf(const ColorMapObject* map)
{
    std::vector<TColor> colours;
    if (map)
        for (int i = 0; i < map->ColorCount; ++i)
            colours.push_back(RGB(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
    return colours;
}

// The colour a frame is seen on: the background entry of the global table, else white.
TColor BackgroundOf(const GifFileType* gif)
{
    const ColorMapObject* global = gif->SColorMap;
    // The index comes from the file and may point past the table: entry 7 of a 4-colour table
    // gives white.
    if (global && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < global->ColorCount) {
        const GifColorType& c = global->Colors[gif->SBackGroundColor];
        return RGB(c.Red, c.Green, c.Blue);
    }
    return clWhite;
}

// The frame's pixels, row by row, into the canvas at (left, top). Interlaced frames come as
// four passes over every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
void ReadFrame(GifFileType* gif, TBitmap& canvas, int left, int top)
{
    // Checks no bounds against the canvas: Decode has already sized it to hold the whole frame.
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0)
        return;
    // A frame as wide as the canvas is decoded straight into the scan lines; others go through a
    // line buffer, so that only their own columns are overwritten.
    const bool direct = left == 0 && d.Width == canvas.Width();
    std::vector<GifPixelType> line(direct ? 0 : std::size_t(d.Width));
    // giflib delivers rows in file order, whatever the row number; that number only says where the
    // pixels go, so the calls must follow the order of the file.
    auto readRow = [&](int row) {
        GifPixelType* target = direct ? canvas.ScanLine(top + row) : line.data();
        if (DGifGetLine(gif, target, d.Width) == GIF_ERROR)
            Fail(gif->Error);
        if (!direct)
            std::memcpy(canvas.ScanLine(top + row) + left, line.data(), line.size());
    };
    if (d.Interlace) {
        // With 10 rows the passes give 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = kStart[pass]; row < d.Height; row += kStep[pass])
                readRow(row);
    } else {
        for (int row = 0; row < d.Height; ++row)
            readRow(row);
    }
}

TBitmap Decode(const std::uint8_t* data, std::size_t size)
{
    // giflib takes any "GIF" signature; we know only the two versions there are.
    if (size < 6)
        Fail(D_GIF_ERR_READ_FAILED);
    if (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0)
        Fail(D_GIF_ERR_NOT_GIF_FILE);

    // Declared before the decoder, and so destroyed after it, as giflib keeps a pointer to it.
    // Reading starts again at the signature.
    TSource src{data, size, 0};
    int error = 0;
    TDecoder gif(DGifOpen(&src, ReadFromMemory, &error));
    if (!gif)
        Fail(error);

    // Carried across the extensions, so the last graphic control extension before the frame
    // decides.
    int transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            Fail(gif->Error);
        if (record == TERMINATE_RECORD_TYPE)
            throw EInvalidGraphic(QString::fromLatin1(kNoFrames), "no frames");
        if (record == EXTENSION_RECORD_TYPE) {
            ReadExtension(gif.get(), transparent);
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE)
            break;
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
        // giflib refuses an LZW minimum code size beyond 11 without naming an error.
        if (gif->Error == 0)
            throw EInvalidGraphic(QString::fromLatin1(kCorruptData), "LZW code size");
        Fail(gif->Error);
    }

    const GifImageDesc& d = gif->Image;
    // The frame's own table takes precedence over the global one.
    std::vector<TColor> colours = ColoursOf(d.ColorMap ? d.ColorMap : gif->SColorMap);
    if (colours.empty())
        Fail(D_GIF_ERR_NO_COLOR_MAP);
    // A screen 100 wide with a frame 20 wide at 90 gives a picture 110 wide. The sums are formed
    // in 64 bits.
    const std::int64_t width = std::max<std::int64_t>(gif->SWidth, std::int64_t(d.Left) + d.Width);
    const std::int64_t height = std::max<std::int64_t>(gif->SHeight, std::int64_t(d.Top) + d.Height);
    // Must come before SetSize, which would otherwise allocate whatever size the file claims.
    CheckPixelBudget(width, height, kTooLarge);

    // Transparent pixels show the background; so do pixels outside the frame, through the
    // transparent entry if there is one, else through an entry of the background colour.
    const TColor background = BackgroundOf(gif.get());
    int fill = transparent;
    // The pixels keep their index and only the palette entry changes. Index 5 in a 4-colour table
    // grows it to 6 entries: 4 is black, 5 the background.
    if (transparent >= 0 && transparent < 256) {
        if (std::size_t(transparent) >= colours.size())
            colours.resize(std::size_t(transparent) + 1, clBlack);
        colours[std::size_t(transparent)] = background;
    } else {
        // When the colour is not found, fill equals the table's size, which is the index the
        // appended entry gets. A full table of 256 leaves fill at 256, out of range for a pixel
        // byte.
        const auto found = std::find(colours.begin(), colours.end(), background);
        fill = int(found - colours.begin());
        if (found == colours.end() && colours.size() < 256)
            colours.push_back(background);
    }

    TBitmap canvas(0, 0, TPixelFormat::pf8bit);
    canvas.SetPalette(colours);
    // Reached with a full table that lacks the background; the palette must already be set, as the
    // nearest entry is sought in it.
    if (fill >= 256 || fill < 0)
        fill = canvas.NearestIndex(background);
    canvas.SetSize(int(width), int(height));
    // A frame that covers the whole canvas overwrites each pixel, so filling first would be
    // wasted.
    const bool covered = d.Left == 0 && d.Top == 0 && d.Width == width && d.Height == height;
    if (!covered)
        for (int y = 0; y < canvas.Height(); ++y)
            std::memset(canvas.ScanLine(y), fill, std::size_t(canvas.Width()));
    ReadFrame(gif.get(), canvas, d.Left, d.Top);
    return canvas;
}

// ---- Writing ------------------------------------------------------------------------------

int WriteToMemory(GifFileType* gif, const GifByteType* data, int count)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    // giflib is C code, so no exception may travel through its frames.
    try {
        out->insert(out->end(), data, data + count);
    } catch (...) {
        return 0; // giflib reports E_GIF_ERR_WRITE_FAILED
    }
    return count;
}

struct TMapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

void Encode(const TIndexedImage& image, std::vector<std::uint8_t>& out)
{
    constexpr bool kNotInterlaced = false;
    // GIF stores each side in 16 bits, so 65535 is the largest.
    constexpr int kMaxSide = std::numeric_limits<std::uint16_t>::max();
    if (image.Width > kMaxSide || image.Height > kMaxSide)
        FailTooLarge(image.Width, image.Height);

    // Colour tables hold a power of two entries, at least two.
    int size = 2;
    // 5 colours give a table of 8, one colour a table of 2; the spare entries stay black.
    // GifMakeMapObject returns null for a size that is no power of two.
    while (size < int(image.Colours.size()))
        size *= 2;
    std::vector<GifColorType> entries(std::size_t(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < image.Colours.size(); ++i)
        entries[i] = GifColorType{GifByteType(GetRValue(image.Colours[i])), GifByteType(GetGValue(image.Colours[i])),
                                  GifByteType(GetBValue(image.Colours[i]))};
    const std::unique_ptr<ColorMapObject, TMapFree> map(GifMakeMapObject(size, entries.data()));
    if (!map)
        throw EOutOfMemory(Messages::OutOfMemory);

    // giflib writes the file's structure; the image data is compressed here, faster than
    // giflib's own compressor (bench_gif) and to the same bytes, and handed over as ready sub-blocks.
    const int codeSize = std::max(2, map->BitsPerPixel);
    const std::vector<std::uint8_t> blocks =
        GifLzwEncode(image.Indices.data(), image.Indices.size(), codeSize);
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToMemory, &error);
    if (!gif)
        Fail(error);
    // giflib wants the screen descriptor before the image descriptor. The first failure skips the
    // later steps through ok. The frame has no table of its own and uses the global one.
    bool ok = EGifPutScreenDesc(gif, image.Width, image.Height, map->BitsPerPixel, 0, map.get()) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, image.Width, image.Height, kNotInterlaced, nullptr) == GIF_OK;
    // Each sub-block is its length byte and that many bytes: lengths 255 and 20 put at on 0, 256
    // and then 277, the end.
    for (std::size_t at = 0; ok && at < blocks.size(); at += 1u + blocks[at])
        ok = (at == 0 ? EGifPutCode(gif, codeSize, blocks.data()) : EGifPutCodeNext(gif, blocks.data() + at)) == GIF_OK;
    // The null block writes the empty sub-block that ends the image data, which GifLzwEncode
    // leaves out.
    ok = ok && EGifPutCodeNext(gif, nullptr) == GIF_OK;
    if (!ok) {
        // Closing frees gif, so its error code is copied first.
        error = gif->Error;
        EGifCloseFile(gif, nullptr);
        Fail(error);
    }
    // Closing writes the trailer, so output can still fail here; the code comes back through error
    // because gif must not be touched afterwards.
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        Fail(error);
}

} // namespace

void TGIFImage::LoadFromStream(TMemoryStream& stream)
{
    LoadWith(stream, Decode);
}

void TGIFImage::SaveToStream(TMemoryStream& stream) const
{
    if (Image.Empty())
        throw EInvalidGraphic(QStringLiteral("Cannot write an empty GIF image"));
    // The whole file is built here first, so a failed encoding writes nothing to the stream.
    std::vector<std::uint8_t> bytes;
    Encode(ToIndexed(Image), bytes);
    stream.Write(bytes.data(), bytes.size());
}
