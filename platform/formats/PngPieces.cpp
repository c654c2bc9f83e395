/*
 * Turns the piece list into big-endian bytes and back, independent of the machine's byte order.
 * The reader settles the count against the size first, then checks each entry against the one
 * before, so one bad entry discards the whole list.
 */
#include "PngPieces.h"

namespace {

// A 4-byte row and an 8-byte offset; sizeof(TPngPiece) may be larger through padding.
constexpr std::size_t kEntryBytes = 12;

std::uint64_t BigEndian(const std::uint8_t* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

} // namespace

std::vector<std::uint8_t> PngPiecesData(const std::vector<TPngPiece>& pieces)
{
    std::vector<std::uint8_t> out;
    out.reserve(4 + kEntryBytes * pieces.size());
    PutBigEndian(out, pieces.size(), 4);
    for (const TPngPiece& p : pieces) {
        PutBigEndian(out, p.Row, 4);
        PutBigEndian(out, p.Offset, 8);
    }
    return out;
}

std::vector<TPngPiece> ReadPngPieces(const std::uint8_t* data, std::size_t size, std::uint32_t height,
                                     std::uint64_t streamSize)
{
    if (size < 4)
        return {};
    const std::uint64_t count = BigEndian(data, 4);
    // Dividing the size cannot overflow, and it ties count to the bytes present before the vector
    // is allocated: two pieces take exactly 4 + 24 = 28 bytes.
    if (count < 2 || count > height || (size - 4) / kEntryBytes != count || (size - 4) % kEntryBytes != 0)
        return {};
    std::vector<TPngPiece> pieces(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = data + 4 + i * kEntryBytes;
        pieces[i] = {std::uint32_t(BigEndian(entry, 4)), BigEndian(entry + 4, 8)};
        // Strict comparisons, so a repeated row or offset is refused too.
        const bool rises = i == 0 ? pieces[i] == TPngPiece{0, 2}
                                  : pieces[i].Row > pieces[i - 1].Row && pieces[i].Offset > pieces[i - 1].Offset;
        if (!rises)
            return {};
    }
    // As the entries rise, bounding the last bounds them all. The test for 5 comes first because
    // the unsigned subtraction would wrap; 100 bytes allow offsets up to 95.
    if (pieces.back().Row >= height || streamSize < 5 || pieces.back().Offset > streamSize - 5)
        return {};
    return pieces;
}
