/*
 * Turns WebP bytes into a 24-bit bitmap and back through libwebp's C calls, changing their status
 * codes into exceptions. Loading hands Decode to LoadWith; Decode reads the header, checks the
 * size before it takes pixel memory, and passes an animation on to FirstFrame. Both paths lay
 * alpha over white row by row with BgraOverWhite. Saving checks the sides, widens other pixel
 * formats in a copy and encodes the result.
 */
#include "Webp.h"

#include "PixelRows.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <memory>

namespace {

// The most WebP can hold on each side.
constexpr int kMaxSide = 16383;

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

// The first frame of an animation, composed on the animation's canvas as a viewer shows it.
TBitmap FirstFrame(const std::uint8_t* data, std::size_t size)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        throw EOutOfMemory(Messages::OutOfMemory);
    // Straight alpha, not premultiplied, in B,G,R,A order: the same layout that the still path
    // gives to BgraOverWhite.
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData bytes{data, size};
    const std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&bytes, &options),
                                                                               WebPAnimDecoderDelete);
    if (!decoder)
        ThrowNotValid("WebP", "the animation cannot be read");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info))
        ThrowNotValid("WebP", "the animation cannot be read");
    CheckDecodedSize("WebP", info.canvas_width, info.canvas_height);
    // The canvas belongs to the decoder and lasts only until its next frame or its deletion, so
    // the rows are copied out while the decoder is in scope.
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
        ThrowNotValid("WebP", "the first frame cannot be decoded");
    TBitmap image(int(info.canvas_width), int(info.canvas_height));
    for (int y = 0; y < image.Height(); ++y)
        BgraOverWhite(canvas + std::size_t(y) * info.canvas_width * 4, image.ScanLine(y), image.Width());
    return image;
}

TBitmap Decode(const std::uint8_t* data, std::size_t size)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw EOutOfMemory(Messages::OutOfMemory);
    // Only the header is parsed here, so an oversized picture is refused before the bitmap is
    // allocated.
    const VP8StatusCode status = WebPGetFeatures(data, size, &config.input);
    if (status != VP8_STATUS_OK)
        Fail(status);
    CheckDecodedSize("WebP", config.input.width, config.input.height);
    // WebPDecode does not take animations, so they leave here for the demuxer's decoder.
    if (config.input.has_animation)
        return FirstFrame(data, size);

    // Opaque pictures decode straight into the bitmap's rows; others through B,G,R,A rows.
    TBitmap image(config.input.width, config.input.height);
    const bool alpha = config.input.has_alpha;
    TPixelBuffer bgra;
    WebPRGBABuffer& out = config.output.u.RGBA;
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    // libwebp writes into memory that we own. An opaque picture's rows follow the bitmap's stride
    // from row 0 on; the B,G,R,A rows are packed, so 5 x 3 pixels take a stride of 20 and 60
    // bytes.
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
    // With external memory this releases only what libwebp took for itself. It comes before the
    // status check because Fail throws.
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
    TBitmap wide;
    if (Image.PixelFormat() != TPixelFormat::pf24bit) {
        wide = Image;
        wide.SetPixelFormat(TPixelFormat::pf24bit);
    }
    const TBitmap& rgb = wide.Empty() ? Image : wide;
    std::uint8_t* bytes = nullptr;
    const std::size_t size =
        WebPEncodeLosslessBGR(rgb.ScanLine(0), rgb.Width(), rgb.Height(), int(rgb.Stride()), &bytes);
    // Owned before the size is looked at, so the buffer is freed also when Write throws.
    const std::unique_ptr<std::uint8_t, void (*)(void*)> owner(bytes, WebPFree);
    if (size == 0)
        throw EOutOfMemory(Messages::OutOfMemory);
    stream.Write(bytes, size);
}
