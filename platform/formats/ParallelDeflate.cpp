/*
 * Compresses the pieces in parallel, then joins them serially between a two-byte zlib header and a
 * big-endian Adler-32 trailer. Each task writes only its own element of two vectors sized
 * beforehand, so no lock is needed. The join runs in piece order, which both the stream and the
 * combined checksum depend on.
 */
#include "ParallelDeflate.h"

#include "Parallel.h"
#include "Types.h"

#include <zlib.h>

#include <algorithm>

namespace {

// One piece as raw deflate data; the last one ends the stream, the others end with an empty
// stored block so that the next piece starts on a byte boundary.
std::vector<std::uint8_t> DeflatePiece(const std::uint8_t* data, std::size_t size, std::size_t start, std::size_t end,
                                       int level)
{
    // Negative window bits give raw deflate: a header or trailer per piece would break the joined
    // stream.
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EOutOfMemory(Messages::OutOfMemory);
    // Frees zlib's state on every exit, including a throw while the output is allocated.
    struct TEnd {
        z_stream* Z;
        ~TEnd() { deflateEnd(Z); }
    } ender{&z};
    // The single deflate call gets no second buffer, so this one must hold everything; the extra
    // 16 bytes leave room for the flush's empty block.
    std::vector<std::uint8_t> out(deflateBound(&z, uLong(end - start)) + 16);
    z.next_in = const_cast<Bytef*>(data + start);
    z.avail_in = uInt(end - start);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int flush = end == size ? Z_FINISH : Z_SYNC_FLUSH;
    const int result = deflate(&z, flush);
    if (result != (flush == Z_FINISH ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
        throw EOutOfMemory(Messages::OutOfMemory);
    out.resize(out.size() - z.avail_out);
    return out;
}

void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

} // namespace

TZlibPieces ZlibCompress(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& starts,
                         int level)
{
    const std::size_t count = starts.size();
    auto end = [&](std::size_t i) { return i + 1 < count ? starts[i + 1] : size; };
    std::vector<std::vector<std::uint8_t>> pieces(count);
    std::vector<uLong> checksums(count);
    ParallelFor(count, [&](std::size_t i) {
        pieces[i] = DeflatePiece(data, size, starts[i], end(i), level);
        checksums[i] = adler32(adler32(0, nullptr, 0), data + starts[i], uInt(end(i) - starts[i]));
    });

    // Two header bytes and four checksum bytes.
    std::size_t total = 6;
    for (const auto& p : pieces)
        total += p.size();
    TZlibPieces out;
    out.Stream.reserve(total);
    out.Stream.push_back(0x78); // deflate, 32 KiB window
    out.Stream.push_back(0x9C); // default level; the header's check bits make 0x789C a multiple of 31
    uLong adler = checksums[0];
    for (std::size_t i = 0; i < count; ++i) {
        out.Offsets.push_back(out.Stream.size());
        out.Stream.insert(out.Stream.end(), pieces[i].begin(), pieces[i].end());
        // Combining needs the length of the piece appended, not of the data so far.
        if (i > 0)
            adler = adler32_combine(adler, checksums[i], z_off_t(end(i) - starts[i]));
    }
    PutBigEndian32(out.Stream, std::uint32_t(adler));
    return out;
}
