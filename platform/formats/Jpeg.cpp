#include "Jpeg.h"
#include "JpegLayout.h"
#include "Parallel.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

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
    // Rows decoded first and dropped (only the upsampler needs them), then the rows kept:
    // all that follow when negative. Allocate is asked for the rows kept.
    int SkipRows = 0;
    int KeepRows = -1;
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
    const JDIMENSION skip = std::min(JDIMENSION(job.SkipRows), cinfo.output_height);
    const JDIMENSION end = job.KeepRows < 0 ? cinfo.output_height
                                            : std::min(cinfo.output_height, skip + JDIMENSION(job.KeepRows));
    JSAMPARRAY dropped = nullptr;
    if (skip)
        dropped = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                             cinfo.output_width * 3, kBatch);
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < end) {
        const JDIMENSION y0 = cinfo.output_scanline;
        const JDIMENSION want = std::min<JDIMENSION>(kBatch, end - y0);
        for (JDIMENSION i = 0; i < want; ++i)
            rows[i] = y0 + i < skip ? dropped[i] : first + std::ptrdiff_t(y0 + i - skip) * stride;
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, cmyk ? cmykRows : rows, want);
        if (cmyk)
            for (JDIMENSION i = 0; i < got; ++i)
                CmykToBgr(cmykRows[i], rows[i], cinfo.output_width, inverted);
    }
    // A decode that stops short of the last row leaves the rest unread.
    if (end == cinfo.output_height)
        jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

std::uint8_t* AllocateBitmap(void* context, int width, int height, std::ptrdiff_t* stride)
{
    auto* bitmap = static_cast<TBitmap*>(context);
    try {
        // The decoder writes every row, so the pixels need no clearing first.
        bitmap->StartDecode(width, height, TPixelFormat::pf24bit, {}, TNewPixels::WrittenByReader);
    } catch (...) {
        return nullptr;
    }
    *stride = bitmap->Stride();
    return bitmap->ScanLine(0);
}

// Where a piece of the picture goes: Rows rows of Width pixels from bitmap row FirstRow on.
// The piece's decoder must find exactly the size its stream was made for.
struct TPieceRows {
    TBitmap* Bitmap = nullptr;
    int Width = 0, Rows = 0, FirstRow = 0;
};

std::uint8_t* AllocatePieceRows(void* context, int width, int height, std::ptrdiff_t* stride)
{
    const auto* piece = static_cast<const TPieceRows*>(context);
    if (width != piece->Width || height != piece->Rows)
        return nullptr;
    *stride = piece->Bitmap->Stride();
    return piece->Bitmap->ScanLine(piece->FirstRow);
}

// A file that restarts at the start of MCU rows decodes in pieces of whole rows at once, each
// on a decoder of its own over a stream made for it: the file's header with the piece's number
// of lines, the piece's intervals with their restart markers numbered from 0 again, and an end
// marker. Where the upsampler reads the rows around an MCU row, a piece also decodes the rows
// from the boundary above it and has those below it in its stream, and keeps only its own, so
// every pixel comes out as one decoder over the whole file gives it.
// False, with nothing promised of `decoded`, unless the file is laid out so and every piece
// decodes cleanly; the one decoder over the whole file then has the say, with its messages.
bool DecodeByRestarts(const std::uint8_t* data, std::size_t size, TBitmap& decoded)
{
    const unsigned threads = ScanThreads();
    TJpegFrame frame;
    if (threads <= 1 || !FindRestartFrame(data, size, frame) || !WithinPixelBudget(frame.Width, frame.Height))
        return false;
    const std::uint64_t interval = frame.RestartInterval, perRow = std::uint64_t(frame.McusPerRow);
    const std::uint64_t intervals = (perRow * std::uint64_t(frame.McuRows) + interval - 1) / interval;
    // The interval boundaries at MCU-row starts come every `step` intervals, `groupRows` rows apart.
    const std::uint64_t common = std::gcd(interval, perRow);
    const std::uint64_t step = perRow / common, groupRows = interval / common;
    const std::uint64_t groups = (std::uint64_t(frame.McuRows) + groupRows - 1) / groupRows;
    if (groups < 2)
        return false;
    std::vector<TJpegInterval> found;
    if (!FindRestartIntervals(data, size, frame.ScanDataAt, std::size_t(intervals), found))
        return false;
    std::ptrdiff_t stride = 0;
    if (!AllocateBitmap(&decoded, frame.Width, frame.Height, &stride))
        return false;

    // Two pieces a thread, so that a thread held up elsewhere leaves less to wait for.
    const std::uint64_t perPiece = (groups + 2 * threads - 1) / (2 * threads);
    const std::size_t pieces = std::size_t((groups + perPiece - 1) / perPiece);
    const std::uint64_t context = frame.VerticalContext ? 1 : 0;
    const auto rowOf = [&](std::uint64_t group) {
        return int(std::min<std::uint64_t>(group * groupRows * std::uint64_t(frame.McuHeight), std::uint64_t(frame.Height)));
    };
    const auto done = std::make_unique<bool[]>(pieces);
    const auto decodePiece = [&](std::size_t piece) {
        const std::uint64_t g0 = piece * perPiece, g1 = std::min(g0 + perPiece, groups);
        const std::uint64_t from = g0 > 0 ? g0 - context : 0, to = std::min(g1 + context, groups);
        const std::size_t i0 = std::size_t(from * step), i1 = std::size_t(std::min(to * step, intervals));
        const int top = rowOf(from), first = rowOf(g0), last = rowOf(g1), bottom = rowOf(to);

        std::vector<std::uint8_t> stream;
        stream.reserve(frame.ScanDataAt + (found[i1 - 1].End - found[i0].Begin) + 2 * (i1 - i0));
        stream.assign(data, data + frame.ScanDataAt);
        stream[frame.HeightAt] = std::uint8_t((bottom - top) >> 8);
        stream[frame.HeightAt + 1] = std::uint8_t(bottom - top);
        for (std::size_t i = i0; i < i1; ++i) {
            stream.insert(stream.end(), data + found[i].Begin, data + found[i].End);
            stream.push_back(0xFF);
            stream.push_back(i + 1 < i1 ? std::uint8_t(JPEG_RST0 + (i - i0) % 8) : std::uint8_t(JPEG_EOI));
        }
        TPieceRows rows{&decoded, frame.Width, bottom - top, first};
        TDecodeJob job;
        job.Data = stream.data();
        job.Size = static_cast<unsigned long>(stream.size());
        job.Allocate = AllocatePieceRows;
        job.Context = &rows;
        job.SkipRows = first - top;
        job.KeepRows = last - first;
        RunDecoder(job);
        done[piece] = job.Outcome == TOutcome::Done;
    };
    try {
        ParallelFor(pieces, decodePiece);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return std::all_of(done.get(), done.get() + pieces, [](bool ok) { return ok; });
}

// Rows of MCUs in each strip that the writer compresses on a compressor of its own. A restart
// marker ends every strip, so the strips join into one file; the cut depends on the picture
// alone, and so do the file's bytes.
constexpr unsigned kStripMcuRows = 1;

enum class TEncodePart { Header, Rows };

struct TEncodeJob {
    const std::uint8_t* First = nullptr; // B,G,R rows, Stride bytes apart
    std::ptrdiff_t Stride = 0;
    int Width = 0, Height = 0; // the whole picture's for the header, the strip's for a strip
    int Quality = 0;
    TEncodePart Part = TEncodePart::Rows;

    unsigned char* Out = nullptr; // malloc'd by libjpeg; freed by the caller
    unsigned long OutSize = 0;
    int StripRows = 0; // rows of pixels in a strip, as the sampling makes the MCU
    bool Failed = false;
    int MessageCode = 0;
    const char* MessageTemplate = nullptr; // libjpeg's own text of the code: the check that failed
};

// A Header job writes a file's header up to the end of its scan header and checks the whole
// picture as the compressor would; a Rows job writes a whole file of the rows it is given.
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
    int hMax = 1, vMax = 1;
    for (int c = 0; c < cinfo.num_components; ++c) {
        hMax = std::max(hMax, cinfo.comp_info[c].h_samp_factor);
        vMax = std::max(vMax, cinfo.comp_info[c].v_samp_factor);
    }
    const unsigned mcusPerRow = (unsigned(job.Width) + unsigned(DCTSIZE * hMax) - 1) / unsigned(DCTSIZE * hMax);
    cinfo.restart_interval = std::min(65535u, mcusPerRow * kStripMcuRows);
    job.StripRows = DCTSIZE * vMax * int(kStripMcuRows);
    jpeg_start_compress(&cinfo, TRUE);
    if (job.Part == TEncodePart::Header) {
        // The first write, even of no rows, sends the frame and scan headers.
        jpeg_write_scanlines(&cinfo, nullptr, 0);
        (*cinfo.dest->term_destination)(&cinfo);
        jpeg_destroy_compress(&cinfo);
        return;
    }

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

struct TFreeWithC {
    void operator()(unsigned char* p) const { std::free(p); }
};
using TLibjpegBuffer = std::unique_ptr<unsigned char, TFreeWithC>;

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
    if (DecodeByRestarts(job.Data, job.Size, decoded))
        job.Outcome = TOutcome::Done;
    else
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
    TEncodeJob whole;
    whole.First = Image.Empty() ? nullptr : Image.ScanLine(0);
    whole.Stride = Image.Stride();
    whole.Width = Image.Width();
    whole.Height = Image.Height();
    whole.Quality = kSaveQuality;
    TEncodeJob header = whole;
    header.Part = TEncodePart::Header;
    RunEncoder(header);
    const TLibjpegBuffer headerBytes(header.Out);
    if (header.Failed)
        ThrowDecoderError(header.MessageCode, header.MessageTemplate);

    const int stripRows = header.StripRows;
    const std::size_t strips = std::size_t((whole.Height + stripRows - 1) / stripRows);
    std::vector<TEncodeJob> parts(strips, whole);
    ParallelFor(strips, [&](std::size_t i) {
        TEncodeJob& part = parts[i];
        const int y0 = int(i) * stripRows;
        part.First = whole.First + std::ptrdiff_t(y0) * whole.Stride;
        part.Height = std::min(stripRows, whole.Height - y0);
        RunEncoder(part);
    });
    std::vector<TLibjpegBuffer> partBytes;
    partBytes.reserve(strips);
    for (const TEncodeJob& part : parts)
        partBytes.emplace_back(part.Out);
    for (const TEncodeJob& part : parts)
        if (part.Failed)
            ThrowDecoderError(part.MessageCode, part.MessageTemplate);

    // Each strip is a file of one restart interval: its scan data lies between its scan header
    // and its end marker, and follows the previous strip's after the next restart marker.
    std::vector<std::size_t> dataAt(strips);
    bool joins = ScanDataOffset(header.Out, header.OutSize) == header.OutSize;
    for (std::size_t i = 0; i < strips && joins; ++i) {
        const unsigned char* out = parts[i].Out;
        const std::size_t size = parts[i].OutSize;
        dataAt[i] = ScanDataOffset(out, size);
        joins = dataAt[i] && size >= dataAt[i] + 2 && out[size - 2] == 0xFF && out[size - 1] == JPEG_EOI;
    }
    if (!joins) {
        RunEncoder(whole); // the same bytes from one compressor
        const TLibjpegBuffer owner(whole.Out);
        if (whole.Failed)
            ThrowDecoderError(whole.MessageCode, whole.MessageTemplate);
        stream.Write(whole.Out, whole.OutSize);
        return;
    }
    // Room for the whole file at once, each strip copied to its place on all cores.
    std::vector<std::size_t> at(strips + 1);
    at[0] = header.OutSize;
    for (std::size_t i = 0; i < strips; ++i)
        at[i + 1] = at[i] + (parts[i].OutSize - dataAt[i]);
    std::uint8_t* const out = stream.Extend(at[strips]);
    std::memcpy(out, header.Out, header.OutSize);
    ParallelFor(strips, [&](std::size_t i) {
        const std::size_t data = parts[i].OutSize - 2 - dataAt[i];
        std::memcpy(out + at[i], parts[i].Out + dataAt[i], data);
        out[at[i] + data] = 0xFF;
        out[at[i] + data + 1] = std::uint8_t(i + 1 < strips ? JPEG_RST0 + i % 8 : JPEG_EOI);
    });
}
