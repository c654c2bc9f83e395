#include "PngDecoder.h"

#include "Parallel.h"
#include "PixelRows.h"
#include "Planes.h"
#include "Png.h"
#include "PngPieces.h"
#include "PngUnfilter.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kMaxLength = 0x7FFFFFFF; // of a chunk, and of a side
constexpr std::uint64_t kMostInflated = 1040; // bytes that one byte of a deflate stream can make, at most
// Rows unfiltered side by side go a block of this many bytes at a time (whole pixels), each
// once the row above has come as far.
constexpr std::size_t kBlockBytes = 1024;
// The threads that unfilter rows side by side: as many as keep up with the compression's
// single thread, few enough that they seldom wait for each other.
constexpr std::size_t kRowThreads = 8;

enum TColourType { ctGrey = 0, ctRgb = 2, ctPalette = 3, ctGreyAlpha = 4, ctRgba = 6 };

std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

// a * b, or the largest value when that does not fit.
std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// One IDAT chunk's data and where it starts in the joined stream.
struct TStreamPart {
    const std::uint8_t* Data;
    std::size_t Size;
    std::uint64_t At;
};

struct TPngFile {
    std::uint32_t Width = 0, Height = 0;
    int Depth = 0, Colour = 0;
    std::size_t RowBytes = 0; // of an unfiltered row
    std::size_t Bpp = 0; // bytes of a whole pixel, at least 1
    std::uint8_t Palette[256][3] = {};
    int PaletteSize = 0;
    std::uint8_t PaletteAlpha[256] = {};
    bool Trns = false;
    std::uint16_t Key[3] = {}; // the transparent grey (Key[0]) or colour of a tRNS chunk
    std::vector<TStreamPart> Stream;
    std::uint64_t StreamSize = 0;
    const std::uint8_t* Pieces = nullptr; // the data of our pieces chunk, if any
    std::size_t PiecesSize = 0;

    bool Alpha() const { return Colour == ctGreyAlpha || Colour == ctRgba || Trns; }
    std::size_t Line() const { return RowBytes + 1; }
};

int SamplesOf(int colour)
{
    switch (colour) {
    case ctGrey:
    case ctPalette:
        return 1;
    case ctGreyAlpha:
        return 2;
    case ctRgb:
        return 3;
    case ctRgba:
        return 4;
    default:
        return 0;
    }
}

bool ValidDepth(int colour, int depth)
{
    switch (colour) {
    case ctGrey:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case ctPalette:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case ctRgb:
    case ctGreyAlpha:
    case ctRgba:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

struct TChunk {
    std::uint32_t Length;
    const std::uint8_t* Type;
    const std::uint8_t* Body;
    bool Is(const char* type) const { return std::memcmp(Type, type, 4) == 0; }
};

// The chunk at that offset when it is whole within the file, of a valid length and type and
// with a right CRC.
std::optional<TChunk> ChunkAt(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    if (size - at < 8)
        return std::nullopt;
    const TChunk chunk{Get32(data + at), data + at + 4, data + at + 8};
    if (chunk.Length > kMaxLength || size - at - 8 < std::uint64_t(chunk.Length) + 4)
        return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t c = chunk.Type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return std::nullopt;
    }
    if (libdeflate_crc32(0, chunk.Type, std::size_t(chunk.Length) + 4) != Get32(chunk.Body + chunk.Length))
        return std::nullopt;
    return chunk;
}

bool ReadHeader(const TChunk& c, TPngFile& f)
{
    if (!c.Is("IHDR") || c.Length != 13)
        return false;
    f.Width = Get32(c.Body);
    f.Height = Get32(c.Body + 4);
    f.Depth = c.Body[8];
    f.Colour = c.Body[9];
    if (f.Width == 0 || f.Height == 0 || f.Width > kMaxLength || f.Height > kMaxLength ||
        !ValidDepth(f.Colour, f.Depth) || c.Body[10] != 0 || c.Body[11] != 0 || c.Body[12] != 0)
        return false; // interlaced files too
    const std::uint64_t bits = std::uint64_t(SamplesOf(f.Colour)) * std::uint64_t(f.Depth);
    f.RowBytes = std::size_t((std::uint64_t(f.Width) * bits + 7) / 8);
    f.Bpp = std::size_t(std::max<std::uint64_t>(1, bits / 8));
    std::fill(std::begin(f.PaletteAlpha), std::end(f.PaletteAlpha), std::uint8_t(255));
    return true;
}

bool ReadPalette(const TChunk& c, TPngFile& f)
{
    if (f.PaletteSize != 0 || f.Trns || c.Length == 0 || c.Length % 3 != 0 || c.Length > 3 * 256)
        return false;
    const int count = int(c.Length / 3);
    if (f.Colour == ctGrey || f.Colour == ctGreyAlpha || (f.Colour == ctPalette && count > 1 << f.Depth))
        return false;
    std::memcpy(f.Palette, c.Body, c.Length);
    f.PaletteSize = count;
    return true;
}

// Only a transparency chunk that libpng takes as it is: after the palette and no longer,
// or a grey or colour within the depth.
bool ReadTransparency(const TChunk& c, TPngFile& f)
{
    if (f.Trns)
        return false;
    const unsigned top = f.Depth == 16 ? 0xFFFF : (1u << f.Depth) - 1;
    switch (f.Colour) {
    case ctPalette:
        if (f.PaletteSize == 0 || c.Length == 0 || c.Length > unsigned(f.PaletteSize))
            return false;
        std::memcpy(f.PaletteAlpha, c.Body, c.Length);
        break;
    case ctGrey:
        if (c.Length != 2 || Get16(c.Body) > top)
            return false;
        f.Key[0] = Get16(c.Body);
        break;
    case ctRgb:
        if (c.Length != 6)
            return false;
        for (int i = 0; i < 3; ++i)
            if ((f.Key[i] = Get16(c.Body + 2 * i)) > top)
                return false;
        break;
    default:
        return false;
    }
    f.Trns = true;
    return true;
}

// The chunks up to the pixel data and the IDAT chunks, or nothing at the first thing that
// libpng would refuse, warn about or pass over.
std::optional<TPngFile> Parse(const std::uint8_t* data, std::size_t size)
{
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0)
        return std::nullopt;
    TPngFile f;
    std::size_t at = 8;
    for (bool header = false;; header = true) {
        const std::optional<TChunk> c = ChunkAt(data, size, at);
        if (!c)
            return std::nullopt;
        if (!header) {
            if (!ReadHeader(*c, f))
                return std::nullopt;
        } else if (c->Is("IDAT")) {
            break;
        } else if (c->Is("PLTE")) {
            if (!ReadPalette(*c, f))
                return std::nullopt;
        } else if (c->Is("tRNS")) {
            if (!ReadTransparency(*c, f))
                return std::nullopt;
        } else if ((c->Type[0] & 0x20) == 0 || c->Length > kPngMaxChunkBytes) {
            return std::nullopt; // IHDR again, IEND, an unknown critical chunk, a large one
        } else if (c->Is(kPngPiecesChunk)) {
            f.Pieces = c->Body;
            f.PiecesSize = c->Length;
        }
        at += 12 + std::size_t(c->Length);
    }
    if (f.Colour == ctPalette && f.PaletteSize == 0)
        return std::nullopt;
    // libpng refuses an IDAT chunk longer than the rows (with some room for the compression)
    // and the chunks it keeps.
    const std::uint64_t longest =
        std::max<std::uint64_t>(kPngMaxChunkBytes, SaturatingProduct(f.Height, std::uint64_t(f.RowBytes) + 1));
    // The IDAT chunks in a row; libpng reads no further.
    while (size - at >= 8 && std::memcmp(data + at + 4, "IDAT", 4) == 0) {
        const std::optional<TChunk> c = ChunkAt(data, size, at);
        if (!c || c->Length > longest)
            return std::nullopt;
        f.Stream.push_back({c->Body, c->Length, f.StreamSize});
        f.StreamSize += c->Length;
        at += 12 + std::size_t(c->Length);
    }
    // A deflate stream makes at most 258 bytes of 2 bits, about 1032 a byte: one too short
    // for the rows is libpng's to refuse, before the rows' memory is taken.
    if (SaturatingProduct(f.StreamSize, kMostInflated) < SaturatingProduct(f.Height, std::uint64_t(f.RowBytes) + 1))
        return std::nullopt;
    return f;
}

// Copies size bytes of the joined stream from offset on.
void CopyStream(const TPngFile& f, std::uint64_t offset, std::size_t size, std::uint8_t* out)
{
    auto part = std::upper_bound(f.Stream.begin(), f.Stream.end(), offset,
                                 [](std::uint64_t at, const TStreamPart& p) { return at < p.At; }) -
                1;
    for (std::uint64_t skip = offset - part->At; size > 0; ++part, skip = 0) {
        const std::size_t n = std::min<std::size_t>(size, part->Size - std::size_t(skip));
        std::memcpy(out, part->Data + skip, n);
        out += n;
        size -= n;
    }
}

// A zlib header that libpng's zlib takes: deflate with a 32 KiB window (a smaller one would
// make zlib refuse distances that libdeflate allows), no preset dictionary, the check right.
bool GoodZlibHeader(const TPngFile& f)
{
    if (f.StreamSize < 6)
        return false;
    std::uint8_t head[2];
    CopyStream(f, 0, 2, head);
    return head[0] == 0x78 && (head[0] * 256 + head[1]) % 31 == 0 && (head[1] & 0x20) == 0;
}

struct TDecompressor {
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> D{libdeflate_alloc_decompressor(),
                                                                                     libdeflate_free_decompressor};
    TDecompressor()
    {
        if (!D)
            throw std::bad_alloc();
    }
};

// The pixels of one row as B,G,R or B,G,R,A bytes, as libpng's expand, scale_16, gray_to_rgb,
// bgr (and add_alpha) make them. False at a palette index beyond the palette.
class TRowConverter {
public:
    explicit TRowConverter(const TPngFile& f) : F(f) {}

    bool Convert(const std::uint8_t* raw, std::uint8_t* out, bool four) const
    {
        return four ? Run<true>(raw, out) : Run<false>(raw, out);
    }

private:
    template <bool Four>
    static void Put(std::uint8_t*& out, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
    {
        out[0] = b;
        out[1] = g;
        out[2] = r;
        if constexpr (Four)
            out[3] = a;
        out += Four ? 4 : 3;
    }

    unsigned Packed(const std::uint8_t* raw, std::uint32_t x) const
    {
        const std::size_t bit = std::size_t(x) * std::size_t(F.Depth);
        return (raw[bit / 8] >> (8 - F.Depth - int(bit % 8))) & ((1u << F.Depth) - 1);
    }

    template <bool Four>
    bool Run(const std::uint8_t* raw, std::uint8_t* out) const
    {
        const std::uint32_t w = F.Width;
        const bool key = F.Trns;
        switch (F.Colour * 100 + F.Depth) {
        case ctRgb * 100 + 8:
            for (std::uint32_t x = 0; x < w; ++x, raw += 3) {
                const bool clear = key && raw[0] == F.Key[0] && raw[1] == F.Key[1] && raw[2] == F.Key[2];
                Put<Four>(out, raw[0], raw[1], raw[2], clear ? 0 : 255);
            }
            return true;
        case ctRgba * 100 + 8:
            for (std::uint32_t x = 0; x < w; ++x, raw += 4)
                Put<Four>(out, raw[0], raw[1], raw[2], raw[3]);
            return true;
        case ctRgb * 100 + 16:
            for (std::uint32_t x = 0; x < w; ++x, raw += 6) {
                const bool clear =
                    key && Get16(raw) == F.Key[0] && Get16(raw + 2) == F.Key[1] && Get16(raw + 4) == F.Key[2];
                Put<Four>(out, Scale16(Get16(raw)), Scale16(Get16(raw + 2)), Scale16(Get16(raw + 4)),
                          clear ? 0 : 255);
            }
            return true;
        case ctRgba * 100 + 16:
            for (std::uint32_t x = 0; x < w; ++x, raw += 8)
                Put<Four>(out, Scale16(Get16(raw)), Scale16(Get16(raw + 2)), Scale16(Get16(raw + 4)),
                          Scale16(Get16(raw + 6)));
            return true;
        case ctGreyAlpha * 100 + 8:
            for (std::uint32_t x = 0; x < w; ++x, raw += 2)
                Put<Four>(out, raw[0], raw[0], raw[0], raw[1]);
            return true;
        case ctGreyAlpha * 100 + 16:
            for (std::uint32_t x = 0; x < w; ++x, raw += 4) {
                const std::uint8_t v = Scale16(Get16(raw));
                Put<Four>(out, v, v, v, Scale16(Get16(raw + 2)));
            }
            return true;
        case ctGrey * 100 + 16:
            for (std::uint32_t x = 0; x < w; ++x, raw += 2) {
                const std::uint8_t v = Scale16(Get16(raw));
                Put<Four>(out, v, v, v, key && Get16(raw) == F.Key[0] ? 0 : 255);
            }
            return true;
        default:
            break;
        }
        if (F.Colour == ctGrey) {
            const unsigned scale = 255u / ((1u << F.Depth) - 1); // 1-bit: 255, 2: 85, 4: 17, 8: 1
            for (std::uint32_t x = 0; x < w; ++x) {
                const unsigned s = F.Depth == 8 ? raw[x] : Packed(raw, x);
                const std::uint8_t v = std::uint8_t(s * scale);
                Put<Four>(out, v, v, v, key && s == F.Key[0] ? 0 : 255);
            }
            return true;
        }
        // The palette
        bool inside = true;
        for (std::uint32_t x = 0; x < w; ++x) {
            const unsigned i = F.Depth == 8 ? raw[x] : Packed(raw, x);
            inside &= int(i) < F.PaletteSize;
            const std::uint8_t* c = F.Palette[i];
            Put<Four>(out, c[0], c[1], c[2], F.PaletteAlpha[i]);
        }
        return inside;
    }

    const TPngFile& F;
};

// Where the decoded rows go and in what form.
struct TOutput {
    std::uint8_t* Top = nullptr;
    std::size_t Stride = 0;
    std::size_t Padding = 0; // bytes after the pixels of a row, cleared
    bool Kept = false; // B,G,R,A, opaque where the file has no alpha; otherwise B,G,R over white
    std::uint8_t* Row(std::uint32_t y) const { return Top + std::size_t(y) * Stride; }
};

// Unfilters, then converts, rows [y0, y1) of the raw buffer. The row above y0 must be
// unfiltered already unless the first row needs none.
// Waits until the row above has unfiltered its first end bytes; false once a row has failed.
bool WaitFor(const std::atomic<std::uint32_t>& unfiltered, std::size_t end, const std::atomic<bool>& good)
{
    for (unsigned spins = 0; unfiltered.load(std::memory_order_acquire) < end; ++spins) {
        if (!good.load(std::memory_order_relaxed))
            return false;
        if (spins < 4096) {
#if defined(__SSE2__)
            _mm_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
    return good.load(std::memory_order_relaxed);
}

class TRowDecoder {
public:
    TRowDecoder(const TPngFile& f, std::uint8_t* raw, const TOutput& out)
        : F(f), Raw(raw), Out(out), Converter(f), Zeros(f.RowBytes)
    {
    }

    bool Unfilter(std::uint32_t y0, std::uint32_t y1) const
    {
        const std::size_t line = F.Line();
        for (std::uint32_t y = y0; y < y1; ++y) {
            std::uint8_t* row = Raw + std::size_t(y) * line;
            const std::uint8_t* prev = y == 0 ? Zeros.data() : row - line + 1;
            if (!UnfilterRow(row[0], row + 1, prev, F.RowBytes, F.Bpp))
                return false;
        }
        return true;
    }

    bool Convert(std::uint32_t y0, std::uint32_t y1) const
    {
        const bool blend = F.Alpha() && !Out.Kept;
        std::vector<std::uint8_t> bgra(blend ? std::size_t(F.Width) * 4 : 0);
        bool inside = true;
        for (std::uint32_t y = y0; y < y1; ++y) {
            const std::uint8_t* row = Raw + std::size_t(y) * F.Line() + 1;
            if (blend) {
                inside &= Converter.Convert(row, bgra.data(), true);
                BgraOverWhite(bgra.data(), Out.Row(y), int(F.Width));
            } else {
                inside &= Converter.Convert(row, Out.Row(y), Out.Kept);
            }
            if (Out.Padding)
                std::memset(Out.Row(y) + Out.Stride - Out.Padding, 0, Out.Padding);
        }
        return inside;
    }

    bool Decode(std::uint32_t y0, std::uint32_t y1) const { return Unfilter(y0, y1) && Convert(y0, y1); }

    // Every row, on a few threads of the scan pool that take the rows one at a time in order:
    // a row unfilters its bytes a block at a time once the row above has come as far (Sub
    // and None need nothing of it), then converts them. A row waits only for rows taken
    // before it, which are being worked on.
    bool DecodeSideBySide() const
    {
        const std::size_t line = F.Line(), n = F.RowBytes;
        const std::size_t block = std::max<std::size_t>(F.Bpp, kBlockBytes / F.Bpp * F.Bpp);
        if (n > UINT32_MAX)
            return Unfilter(0, F.Height) && Convert(0, F.Height);
        const std::unique_ptr<std::atomic<std::uint32_t>[]> unfiltered(new std::atomic<std::uint32_t>[F.Height]);
        for (std::uint32_t y = 0; y < F.Height; ++y)
            unfiltered[y].store(0, std::memory_order_relaxed);
        std::atomic<std::uint32_t> next{0};
        std::atomic<bool> good{true};
        auto decodeRow = [&](std::size_t y) {
            std::uint8_t* row = Raw + y * line;
            const std::uint8_t* prev = y == 0 ? Zeros.data() : row - line + 1;
            const std::uint8_t filter = row[0];
            bool ok = filter < pfCount;
            for (std::size_t at = 0; ok && at < n;) {
                const std::size_t end = std::min(n, at + block);
                if (y > 0 && filter >= pfUp)
                    ok = WaitFor(unfiltered[y - 1], end, good);
                if (ok)
                    UnfilterRow(filter, row + 1, prev, end, F.Bpp, at);
                at = end;
                unfiltered[y].store(std::uint32_t(end), std::memory_order_release);
            }
            if (!ok)
                good = false;
            unfiltered[y].store(std::uint32_t(n), std::memory_order_release); // the rows below stop waiting
            if (ok && !Convert(std::uint32_t(y), std::uint32_t(y) + 1))
                good = false;
        };
        ParallelFor(std::min<std::size_t>(ScanThreads(), kRowThreads), [&](std::size_t) {
            for (std::uint32_t y; (y = next.fetch_add(1, std::memory_order_relaxed)) < F.Height;)
                decodeRow(y);
        });
        return good;
    }

private:
    const TPngFile& F;
    std::uint8_t* Raw;
    const TOutput& Out;
    TRowConverter Converter;
    std::vector<std::uint8_t> Zeros;
};

bool DecodeWholeStream(const TPngFile& f, std::uint8_t* raw, std::size_t rawSize, const TRowDecoder& rows)
{
    std::unique_ptr<std::uint8_t[]> joined;
    const std::uint8_t* stream = f.Stream.front().Data;
    if (f.Stream.size() > 1) {
        joined.reset(new std::uint8_t[std::size_t(f.StreamSize)]);
        ParallelFor(f.Stream.size(), [&](std::size_t i) {
            std::memcpy(joined.get() + f.Stream[i].At, f.Stream[i].Data, f.Stream[i].Size);
        });
        stream = joined.get();
    }
    FaultInPlaneMemory(raw, rawSize);
    std::size_t in = 0, out = 0;
    if (libdeflate_zlib_decompress_ex(TDecompressor().D.get(), stream, std::size_t(f.StreamSize), raw, rawSize, &in,
                                      &out) != LIBDEFLATE_SUCCESS ||
        out != rawSize)
        return false;
    joined.reset();
    return rows.DecodeSideBySide();
}

// The pieces inflated side by side, each unfiltered and converted at once when its first row
// needs no row above it, else in order once the piece before it is done. False when the pieces
// disagree with the stream: a piece that does not inflate to exactly its rows from exactly its
// bytes, or a checksum that is not the stream's.
bool DecodePieces(const TPngFile& f, const std::vector<TPngPiece>& pieces, std::uint8_t* raw,
                  const TRowDecoder& rows)
{
    const std::size_t count = pieces.size(), line = f.Line();
    std::vector<std::uint32_t> adlers(count);
    std::vector<char> pending(count); // not yet unfiltered: its first row needs the row above
    std::atomic<bool> good{true};
    std::uint32_t storedAdler = 0;
    auto endRow = [&](std::size_t i) { return i + 1 < count ? pieces[i + 1].Row : f.Height; };
    auto work = [&](std::size_t i) {
        if (!good)
            return;
        const bool last = i + 1 == count;
        const std::size_t size = std::size_t((last ? f.StreamSize : pieces[i + 1].Offset) - pieces[i].Offset);
        // A piece but the last ends after a whole block: an empty final block after it makes
        // it a whole deflate stream.
        std::vector<std::uint8_t> in(size + 2);
        CopyStream(f, pieces[i].Offset, size, in.data());
        in[size] = 0x03;
        in[size + 1] = 0x00;
        std::uint8_t* out = raw + std::size_t(pieces[i].Row) * line;
        const std::size_t want = std::size_t(endRow(i) - pieces[i].Row) * line;
        std::size_t used = 0, made = 0;
        const bool inflated =
            libdeflate_deflate_decompress_ex(TDecompressor().D.get(), in.data(), last ? size : size + 2, out, want,
                                             &used, &made) == LIBDEFLATE_SUCCESS &&
            made == want && (last ? used + 4 <= size : used == size + 2);
        if (!inflated) {
            good = false;
            return;
        }
        if (last)
            storedAdler = Get32(in.data() + used);
        adlers[i] = libdeflate_adler32(1, out, want);
        pending[i] = i > 0 && out[0] != pfNone && out[0] != pfSub;
        if (!pending[i] && !rows.Decode(pieces[i].Row, endRow(i)))
            good = false;
    };
    auto done = [&](std::size_t i) {
        if (good && pending[i] && !rows.Decode(pieces[i].Row, endRow(i)))
            good = false;
        return bool(good);
    };
    if (!ParallelForInOrder(count, work, done) || !good)
        return false;
    uLong adler = adlers[0];
    for (std::size_t i = 1; i < count; ++i)
        adler = adler32_combine(adler, adlers[i], z_off_t(std::size_t(endRow(i) - pieces[i].Row) * line));
    return std::uint32_t(adler) == storedAdler;
}

// Decodes into the output: by the pieces when they are listed and agree with the stream,
// else at once; false when the file is one for libpng after all.
bool DecodeRows(const TPngFile& f, const TOutput& out, TPngRoute& route)
{
    if (!GoodZlibHeader(f))
        return false;
    try {
        const std::size_t rawSize = std::size_t(f.Height) * f.Line();
        const std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[rawSize]);
        const TRowDecoder rows(f, raw.get(), out);
        const std::vector<TPngPiece> pieces = ReadPngPieces(f.Pieces, f.PiecesSize, f.Height, f.StreamSize);
        if (!pieces.empty() && DecodePieces(f, pieces, raw.get(), rows)) {
            route = TPngRoute::Pieces;
            return true;
        }
        if (DecodeWholeStream(f, raw.get(), rawSize, rows)) {
            route = TPngRoute::WholeStream;
            return true;
        }
    } catch (const std::bad_alloc&) {
        // libpng needs far less memory
    }
    return false;
}

template <typename Picture>
std::optional<Picture> DecodeDirect(const std::uint8_t* data, std::size_t size, TPngRoute* route,
                                    const std::function<Picture(const TPngFile&)>& make,
                                    const std::function<TOutput(Picture&)>& output)
{
    TPngRoute taken = TPngRoute::Libpng;
    std::optional<Picture> picture;
    if (const std::optional<TPngFile> f = Parse(data, size)) {
        CheckPngSize(f->Width, f->Height);
        picture = make(*f);
        if (!DecodeRows(*f, output(*picture), taken))
            picture.reset();
    }
    if (route)
        *route = taken;
    return picture;
}

} // namespace

std::optional<TBitmap> DecodePngDirect(const std::uint8_t* data, std::size_t size, TPngRoute* route)
{
    return DecodeDirect<TBitmap>(
        data, size, route,
        [](const TPngFile& f) {
            TBitmap b;
            b.StartDecode(int(f.Width), int(f.Height), TPixelFormat::pf24bit, {}, TNewPixels::WrittenByReader);
            return b;
        },
        [](TBitmap& b) {
            const std::size_t stride = std::size_t(b.Stride());
            return TOutput{b.ScanLine(0), stride, stride - std::size_t(b.Width()) * 3, false};
        });
}

std::optional<QImage> DecodePngDirectWithAlpha(const std::uint8_t* data, std::size_t size, TPngRoute* route)
{
    return DecodeDirect<QImage>(
        data, size, route,
        [](const TPngFile& f) {
            QImage image(int(f.Width), int(f.Height), QImage::Format_ARGB32);
            if (image.isNull())
                throw EOutOfMemory(Messages::OutOfMemory);
            return image;
        },
        [](QImage& image) { return TOutput{image.bits(), std::size_t(image.bytesPerLine()), 0, true}; });
}
