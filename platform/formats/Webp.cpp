/*
 * Turns a WebP stream into a 24-bit bitmap and writes a bitmap back as lossless WebP. Loading
 * passes Decode to LoadWith; Decode reads the header, has the size checked, then either decodes a
 * still picture itself or hands an animation to FirstFrame. Both routes put pixels with alpha
 * through BgraOverWhite. Saving gathers the encoded file in memory and copies it to the stream at
 * the end. Failures leave as exceptions, so the libwebp objects are released by destructors or
 * before the status is tested.
 */
#include "Webp.h"

#include "PixelRows.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cstring>
#include <memory>

namespace {

// The most WebP can hold on each side.
constexpr int kMaxSide = 16383;
// The lossless encoder's effort (method 0 to 6) and quality (0 to 100).
constexpr int kMethod = 0;
constexpr float kQuality = 0;

// No case has a break: each one ends in a throw, and the cases that call ThrowNotValid rely on it
// not returning.
[[noreturn]] void Fail(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        throw EOutOfMemory(Messages::OutOfMemory);
    case VP8_STATUS_INVALID_PARAM:
        ThrowNotValid("WebP", "invalid parameter");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        ThrowNotValid("WebP", "unsupported feature");
    case VP8_STATUS_NOT_ENOUGH_DATA:
        ThrowNotValid("WebP", "not enough data");
    default:
        ThrowNotValid("WebP", "bitstream error");
    }
}

// The first frame of an animation, on the animation's canvas as a viewer shows it: the canvas
// starts transparent, so everything outside the frame is white. Only the frame's own area is
// decoded; the canvas is the picture's size, which the caller has checked.
TBitmap FirstFrame(const std::uint8_t* data, std::size_t size, int canvasWidth, int canvasHeight)
{
    const WebPData bytes{data, size};
    // The demuxer does not copy the file: the frame's fragment points into data, which must stay
    // alive until the frame is decoded.
    const std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&bytes), WebPDemuxDelete);
    // The canvas must match the size that Decode has already checked, since the bitmap below is
    // allocated from it.
    if (!demux || int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH)) != canvasWidth ||
        int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)) != canvasHeight)
        ThrowNotValid("WebP", "the animation cannot be read");
    // Declared after demux, so it is destroyed first: the iterator has to be released before its
    // demuxer is deleted.
    struct TFrame {
        WebPIterator It{};
        ~TFrame() { WebPDemuxReleaseIterator(&It); }
    } first;
    const WebPIterator& frame = first.It;
    // Frames count from 1; 0 would ask for the last one.
    if (!WebPDemuxGetFrame(demux.get(), 1, &first.It))
        ThrowNotValid("WebP", "the first frame cannot be decoded");
    // Subtracting keeps the sum of offset and size from overflowing. On a canvas 100 wide, a frame
    // 40 wide may start at 60 at most; a frame wider than the canvas gives a negative limit, which
    // every offset exceeds.
    if (frame.width <= 0 || frame.height <= 0 || frame.x_offset < 0 || frame.y_offset < 0 ||
        frame.x_offset > canvasWidth - frame.width || frame.y_offset > canvasHeight - frame.height)
        ThrowNotValid("WebP", "the first frame cannot be decoded");

    // The frame's pixels as B,G,R,A, transparent where its bitstream leaves any unwritten.
    const std::size_t frameStride = std::size_t(frame.width) * 4;
    TPixelBuffer bgra(frameStride * std::size_t(frame.height));
    std::memset(bgra.data(), 0, bgra.size());
    if (!WebPDecodeBGRAInto(frame.fragment.bytes, frame.fragment.size, bgra.data(), bgra.size(), int(frameStride)))
        ThrowNotValid("WebP", "the first frame cannot be decoded");

    TBitmap image(canvasWidth, canvasHeight);
    const std::size_t rowBytes = std::size_t(canvasWidth) * 3;
    for (int y = 0; y < canvasHeight; ++y) {
        std::uint8_t* row = image.ScanLine(y);
        std::memset(row, 0xFF, rowBytes);
        // With y_offset 10 and height 5, canvas rows 10 to 14 take frame rows 0 to 4; the others
        // stay white.
        if (y >= frame.y_offset && y < frame.y_offset + frame.height)
            BgraOverWhite(bgra.data() + std::size_t(y - frame.y_offset) * frameStride, row + std::size_t(frame.x_offset) * 3,
                          frame.width);
    }
    return image;
}

TBitmap Decode(const std::uint8_t* data, std::size_t size)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw EOutOfMemory(Messages::OutOfMemory);
    // Reads only the header, so the size can be refused before the bitmap is allocated.
    const VP8StatusCode status = WebPGetFeatures(data, size, &config.input);
    if (status != VP8_STATUS_OK)
        Fail(status);
    CheckDecodedSize("WebP", config.input.width, config.input.height);
    if (config.input.has_animation)
        return FirstFrame(data, size, config.input.width, config.input.height);

    // Opaque pictures decode straight into the bitmap's rows; others through B,G,R,A rows.
    TBitmap image(config.input.width, config.input.height);
    const bool alpha = config.input.has_alpha;
    TPixelBuffer bgra;
    WebPRGBABuffer& out = config.output.u.RGBA;
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    // libwebp writes into the memory given below and does not own it, so WebPFreeDecBuffer leaves
    // the pixels alone.
    config.output.is_external_memory = 1;
    if (alpha) {
        bgra = TPixelBuffer(std::size_t(image.Width()) * 4 * std::size_t(image.Height()));
        out.rgba = bgra.data();
        out.stride = image.Width() * 4;
        out.size = bgra.size();
    } else {
        out.rgba = image.ScanLine(0);
        out.stride = int(image.Stride());
        out.size = std::size_t(image.Stride()) * std::size_t(image.Height());
    }
    const VP8StatusCode decoded = WebPDecode(data, size, &config);
    // Comes before the status test so that a failed decode releases its buffer too.
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK)
        Fail(decoded);
    if (alpha)
        for (int y = 0; y < image.Height(); ++y)
            BgraOverWhite(bgra.data() + std::size_t(y) * std::size_t(image.Width()) * 4, image.ScanLine(y),
                          image.Width());
    return image;
}

} // namespace

void TWebPImage::LoadFromStream(TMemoryStream& stream)
{
    LoadWith(stream, Decode);
}

void TWebPImage::SaveToStream(TMemoryStream& stream) const
{
    if (Image.Empty())
        throw EInvalidGraphic(QStringLiteral("Cannot write an empty WebP image"));
    if (Image.Width() > kMaxSide || Image.Height() > kMaxSide)
        throw EInvalidGraphic(
            QStringLiteral("WebP image is too large to write (%1x%2)").arg(Image.Width()).arg(Image.Height()));
    // Stays empty when Image is already 24-bit, which saves a copy; otherwise the conversion is
    // done on the copy, as Image must not change here.
    TBitmap wide;
    if (Image.PixelFormat() != TPixelFormat::pf24bit) {
        wide = Image;
        wide.SetPixelFormat(TPixelFormat::pf24bit);
    }
    const TBitmap& rgb = wide.Empty() ? Image : wide;

    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        throw EOutOfMemory(Messages::OutOfMemory);
    // libwebp's fastest lossless method, as `cwebp -z 0` chooses it: a 24-megapixel
    // photograph in a tenth of the time of its default (method 4, quality 75), for a file 1.1
    // to 1.3 times as large.
    config.lossless = 1;
    config.method = kMethod;
    config.quality = kQuality;
    config.exact = 1;
    const struct TFree {
        WebPPicture* P;
        ~TFree() { WebPPictureFree(P); }
    } freePicture{&picture};
    // Must be set before the import: without it the pixels would be stored as subsampled YUV,
    // which loses colour detail.
    picture.use_argb = 1;
    picture.width = rgb.Width();
    picture.height = rgb.Height();
    if (!WebPPictureImportBGR(&picture, rgb.ScanLine(0), int(rgb.Stride())))
        throw EOutOfMemory(Messages::OutOfMemory);
    struct TWriter {
        WebPMemoryWriter Memory;
        TWriter() { WebPMemoryWriterInit(&Memory); }
        ~TWriter() { WebPMemoryWriterClear(&Memory); }
    } writer;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer.Memory;
    if (OnProgress) {
        // user_data is a plain void pointer, hence the cast; the hook captures nothing, so that it
        // converts to a C function pointer, and finds OnProgress through this field.
        picture.user_data = const_cast<std::function<void(int)>*>(&OnProgress);
        picture.progress_hook = [](int percent, const WebPPicture* p) {
            (*static_cast<const std::function<void(int)>*>(p->user_data))(percent);
            // Zero would make libwebp abandon the encoding.
            return 1;
        };
    }
    if (!WebPEncode(&config, &picture))
        throw EOutOfMemory(Messages::OutOfMemory);
    stream.Write(writer.Memory.mem, writer.Memory.size);
}
