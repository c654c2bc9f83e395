#include "ParallelDeflate.h"

#include "Parallel.h"
#include "Types.h"

#include <zlib.h>

#include <algorithm>

namespace {

// Large enough that the bands cost almost nothing in size (each starts with the window of
// the one before), small enough that a 24-megapixel picture keeps every processor busy.
constexpr std::size_t kBand = std::size_t(1) << 20;
constexpr std::size_t kWindow = std::size_t(1) << 15;

// One band as raw deflate data; the last one ends the stream, the others end with an empty
// stored block so that the next band starts on a byte boundary.
std::vector<std::uint8_t> DeflateBand(const std::uint8_t* data, std::size_t size, std::size_t start, std::size_t end,
                                      int level)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EOutOfMemory(Messages::OutOfMemory);
    struct TEnd {
        z_stream* Z;
        ~TEnd() { deflateEnd(Z); }
    } ender{&z};
    if (start > 0) {
        const std::size_t from = start - std::min(start, kWindow);
        deflateSetDictionary(&z, data + from, uInt(start - from));
    }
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

std::vector<std::uint8_t> ZlibCompress(const std::uint8_t* data, std::size_t size, int level)
{
    const std::size_t bands = std::max<std::size_t>(1, (size + kBand - 1) / kBand);
    std::vector<std::vector<std::uint8_t>> pieces(bands);
    std::vector<uLong> checksums(bands);
    ParallelFor(bands, [&](std::size_t i) {
        const std::size_t start = i * kBand, end = std::min(size, start + kBand);
        pieces[i] = DeflateBand(data, size, start, end, level);
        checksums[i] = adler32(adler32(0, nullptr, 0), data + start, uInt(end - start));
    });

    std::size_t total = 6;
    for (const auto& p : pieces)
        total += p.size();
    std::vector<std::uint8_t> out;
    out.reserve(total);
    out.push_back(0x78); // deflate, 32 KiB window
    out.push_back(0x9C); // default level; the header's check bits make 0x789C a multiple of 31
    uLong adler = checksums[0];
    for (std::size_t i = 0; i < bands; ++i) {
        out.insert(out.end(), pieces[i].begin(), pieces[i].end());
        if (i > 0)
            adler = adler32_combine(adler, checksums[i], z_off_t(std::min(size, (i + 1) * kBand) - i * kBand));
    }
    PutBigEndian32(out, std::uint32_t(adler));
    return out;
}
