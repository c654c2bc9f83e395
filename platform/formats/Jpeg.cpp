#include "Jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: we longjmp back
// to the function that started the work. Everything between setjmp and the jump is plain data,
// so nothing with a destructor is skipped.
struct TErrorManager {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
};

[[noreturn]] void OnFatalError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->Jump, 1);
}

// Warnings (a corrupt stretch of entropy data, an unknown marker) are not failures and show
// nothing, as with the decoder's defaults minus the message on stderr.
void OnMessage(j_common_ptr) {}

void InstallErrorManager(j_common_ptr cinfo, TErrorManager& err)
{
    cinfo->err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = OnFatalError;
    err.Pub.output_message = OnMessage;
}

// libjpeg's fixed text of the error raised (its message before the numbers are filled in);
// the table is the library's own, static, and outlives the decoder.
const char* MessageTemplate(const jpeg_error_mgr& err)
{
    const int code = err.msg_code;
    if (err.jpeg_message_table && code >= 0 && code <= err.last_jpeg_message)
        return err.jpeg_message_table[code];
    return EInvalidGraphic::kUnspecifiedReason;
}

enum class TOutcome { Done, DecoderError, TooLarge, TooManyScans, Truncated, NoMemory };

// A progressive file may repeat its scans without end, each one a pass over the whole image;
// libjpeg-turbo's own tools and fuzzers stop at this many.
constexpr int kMaxScans = 100;

// The rows the decoder writes into. Allocate is called once the size is known and returns
// the first row (rows follow each other Stride bytes apart) or null if the image cannot be
// held; it must not throw, since the decoder's frame is live.
struct TDecodeJob {
    const unsigned char* Data = nullptr;
    unsigned long Size = 0;
    std::uint8_t* (*Allocate)(void* context, int width, int height, std::ptrdiff_t* stride) = nullptr;
    void* Context = nullptr;

    TOutcome Outcome = TOutcome::Done;
    int MessageCode = 0;
    const char* MessageTemplate = nullptr; // libjpeg's own text of the code: the check that failed
    int Width = 0, Height = 0;
    void (*StandardMessage)(j_common_ptr cinfo, int level) = nullptr; // the decoder's own warning handling
    bool HeaderRead = false;
};

// a * b / 255, rounded.
inline unsigned Mul255(unsigned a, unsigned b)
{
    const unsigned t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// One row of CMYK samples to B,G,R. Adobe's tools write the samples inverted (0 is full
// ink); the APP14 marker they add is how a file says so.
void CmykToBgr(const JSAMPLE* in, std::uint8_t* out, unsigned width, bool inverted)
{
    for (unsigned x = 0; x < width; ++x, in += 4, out += 3) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const unsigned nk = 255 - k;
        out[0] = std::uint8_t(nk - Mul255(y, nk));
        out[1] = std::uint8_t(nk - Mul255(m, nk));
        out[2] = std::uint8_t(nk - Mul255(c, nk));
    }
}

// Called by the decoder as it goes; ends the decode once a file has too many scans.
void OnProgress(j_common_ptr cinfo)
{
    auto* job = static_cast<TDecodeJob*>(cinfo->client_data);
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        job->Outcome = TOutcome::TooManyScans;
        std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->Jump, 1);
    }
}

// Called by the decoder for its warnings and notes. Where the file ends early, the data source
// stands in an end marker for the missing bytes, and warns so. Within the header the decoder
// then fails with its own error; past it, the file is refused here instead of decoding grey
// from there on. Every other warning goes on as before.
void OnDecoderMessage(j_common_ptr cinfo, int level)
{
    auto* job = static_cast<TDecodeJob*>(cinfo->client_data);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF && job->HeaderRead) {
        job->Outcome = TOutcome::Truncated;
        job->MessageTemplate = MessageTemplate(*cinfo->err);
        std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->Jump, 1);
    }
    job->StandardMessage(cinfo, level);
}

// The whole decode, inside the one frame that libjpeg may longjmp to.
void RunDecoder(TDecodeJob& job)
{
    jpeg_decompress_struct cinfo;
    TErrorManager err;
    jpeg_progress_mgr progress{};
    InstallErrorManager(reinterpret_cast<j_common_ptr>(&cinfo), err);
    if (setjmp(err.Jump)) {
        if (job.Outcome == TOutcome::Done) {
            job.Outcome = TOutcome::DecoderError;
            job.MessageCode = err.Pub.msg_code;
            job.MessageTemplate = MessageTemplate(err.Pub);
        }
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.client_data = &job;
    job.StandardMessage = err.Pub.emit_message;
    err.Pub.emit_message = OnDecoderMessage;
    progress.progress_monitor = OnProgress;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, job.Data, job.Size);
    jpeg_read_header(&cinfo, TRUE);
    job.HeaderRead = true;

    job.Width = int(cinfo.image_width);
    job.Height = int(cinfo.image_height);
    if (!WithinPixelBudget(cinfo.image_width, cinfo.image_height)) {
        job.Outcome = TOutcome::TooLarge;
        jpeg_destroy_decompress(&cinfo);
        return;
    }

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);

    std::ptrdiff_t stride = 0;
    std::uint8_t* first = job.Allocate(job.Context, int(cinfo.output_width), int(cinfo.output_height), &stride);
    if (!first) {
        job.Outcome = TOutcome::NoMemory;
        jpeg_destroy_decompress(&cinfo);
        return;
    }

    constexpr unsigned kBatch = 8; // rows asked for at once; the decoder may give fewer
    JSAMPROW rows[kBatch];
    JSAMPARRAY cmykRows = nullptr;
    if (cmyk)
        cmykRows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              cinfo.output_width * 4, kBatch);
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y0 = cinfo.output_scanline;
        const JDIMENSION want = std::min<JDIMENSION>(kBatch, cinfo.output_height - y0);
        for (JDIMENSION i = 0; i < want; ++i)
            rows[i] = first + std::ptrdiff_t(y0 + i) * stride;
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, cmyk ? cmykRows : rows, want);
        if (cmyk)
            for (JDIMENSION i = 0; i < got; ++i)
                CmykToBgr(cmykRows[i], rows[i], cinfo.output_width, inverted);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

std::uint8_t* AllocateBitmap(void* context, int width, int height, std::ptrdiff_t* stride)
{
    auto* bitmap = static_cast<TBitmap*>(context);
    try {
        bitmap->SetSize(width, height);
    } catch (...) {
        return nullptr;
    }
    *stride = bitmap->Stride();
    return bitmap->ScanLine(0);
}

struct TEncodeJob {
    const std::uint8_t* First = nullptr; // B,G,R rows, Stride bytes apart
    std::ptrdiff_t Stride = 0;
    int Width = 0, Height = 0;
    int Quality = 0;

    unsigned char* Out = nullptr; // malloc'd by libjpeg; freed by the caller
    unsigned long OutSize = 0;
    bool Failed = false;
    int MessageCode = 0;
    const char* MessageTemplate = nullptr; // libjpeg's own text of the code: the check that failed
};

void RunEncoder(TEncodeJob& job)
{
    jpeg_compress_struct cinfo;
    TErrorManager err;
    InstallErrorManager(reinterpret_cast<j_common_ptr>(&cinfo), err);
    if (setjmp(err.Jump)) {
        job.Failed = true;
        job.MessageCode = err.Pub.msg_code;
        job.MessageTemplate = MessageTemplate(err.Pub);
        jpeg_destroy_compress(&cinfo);
        return;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &job.Out, &job.OutSize);
    cinfo.image_width = JDIMENSION(job.Width);
    cinfo.image_height = JDIMENSION(job.Height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job.Quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    constexpr unsigned kBatch = 16;
    JSAMPROW rows[kBatch];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION y0 = cinfo.next_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(kBatch, cinfo.image_height - y0);
        for (JDIMENSION i = 0; i < n; ++i)
            rows[i] = const_cast<JSAMPROW>(job.First + std::ptrdiff_t(y0 + i) * job.Stride);
        jpeg_write_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
}

[[noreturn]] void ThrowDecoderError(int code, const char* reason)
{
    throw EJPEG(Format(QStringLiteral("JPEG error #%d"), {QString::number(code)}), reason);
}

} // namespace

void TJPEGImage::AssignTo(TBitmap& dest) const
{
    dest = Image;
}

void TJPEGImage::Assign(const TBitmap& source)
{
    TBitmap copy(source);
    copy.SetPixelFormat(TPixelFormat::pf24bit);
    Image = std::move(copy);
}

void TJPEGImage::LoadFromStream(TMemoryStream& stream)
{
    TBitmap decoded;
    TDecodeJob job;
    const std::int64_t start = std::min(stream.Position(), stream.Size());
    job.Data = stream.Memory() + start;
    job.Size = static_cast<unsigned long>(stream.Size() - start);
    job.Allocate = AllocateBitmap;
    job.Context = &decoded;
    RunDecoder(job);
    switch (job.Outcome) {
    case TOutcome::Done:
        break;
    case TOutcome::DecoderError:
        ThrowDecoderError(job.MessageCode, job.MessageTemplate);
    case TOutcome::TooLarge:
        CheckPixelBudget(job.Width, job.Height, "JPEG image is too large (%dx%d)");
        break;
    case TOutcome::TooManyScans:
        throw EInvalidGraphic(Format(QStringLiteral("JPEG image has too many scans (more than %d)"), {QString::number(kMaxScans)}),
                              EInvalidGraphic::kOverLimit);
    case TOutcome::Truncated:
        throw EJPEG(QStringLiteral("JPEG image is truncated"), job.MessageTemplate);
    case TOutcome::NoMemory:
        throw EOutOfMemory(Messages::OutOfMemory);
    }
    stream.SetPosition(stream.Size());
    Image = std::move(decoded);
}

void TJPEGImage::SaveToStream(TMemoryStream& stream) const
{
    TEncodeJob job;
    job.First = Image.Empty() ? nullptr : Image.ScanLine(0);
    job.Stride = Image.Stride();
    job.Width = Image.Width();
    job.Height = Image.Height();
    job.Quality = kSaveQuality;
    RunEncoder(job);
    struct TFree {
        unsigned char* P;
        ~TFree() { std::free(P); }
    } owner{job.Out};
    if (job.Failed)
        ThrowDecoderError(job.MessageCode, job.MessageTemplate);
    stream.Write(job.Out, job.OutSize);
}
