#include "GifLzw.h"

#include <array>
#include <memory>

namespace {

constexpr unsigned kMaxCodes = 4096; // codes are at most 12 bits wide

// Packs codes of varying width, least significant bit first, into sub-blocks.
class TCodePacker {
public:
    explicit TCodePacker(std::vector<std::uint8_t>& out) : Out(out) {}

    void Put(unsigned code, unsigned width)
    {
        Bits |= std::uint64_t(code) << Count;
        Count += width;
        while (Count >= 8) {
            Byte(std::uint8_t(Bits));
            Bits >>= 8;
            Count -= 8;
        }
    }

    void Finish()
    {
        if (Count > 0)
            Byte(std::uint8_t(Bits));
        Bits = 0;
        Count = 0;
        if (Fill > 0)
            Flush();
    }

private:
    void Byte(std::uint8_t b)
    {
        Block[1 + Fill++] = b;
        if (Fill == 255)
            Flush();
    }
    void Flush()
    {
        Block[0] = std::uint8_t(Fill);
        Out.insert(Out.end(), Block.begin(), Block.begin() + 1 + Fill);
        Fill = 0;
    }

    std::vector<std::uint8_t>& Out;
    std::uint64_t Bits = 0;
    unsigned Count = 0;
    std::array<std::uint8_t, 256> Block{};
    unsigned Fill = 0;
};

// The string table: (prefix code, next index) -> code, in an open-addressing hash of twice
// the table's size. A slot holds key << 12 | code, the key being prefix << 8 | index.
class TStringTable {
public:
    TStringTable() { Clear(); }
    void Clear() { Slots.fill(kEmpty); }

    // The code of the string, or -1 with Slot left where it would go.
    int Find(unsigned key)
    {
        unsigned s = (key * 2654435761u) >> (32 - kBits);
        for (;; s = (s + 1) & (kSize - 1)) {
            const std::uint32_t e = Slots[s];
            if (e == kEmpty) {
                Slot = s;
                return -1;
            }
            if ((e >> 12) == key)
                return int(e & 0xFFF);
        }
    }
    void AddAtSlot(unsigned key, unsigned code) { Slots[Slot] = (key << 12) | code; }

private:
    static constexpr unsigned kBits = 13;
    static constexpr unsigned kSize = 1u << kBits;
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF; // key 0xFFFFF is never formed
    std::array<std::uint32_t, kSize> Slots;
    unsigned Slot = 0;
};

} // namespace

std::vector<std::uint8_t> GifLzwEncode(const std::uint8_t* indices, std::size_t count, int minCodeSize)
{
    std::vector<std::uint8_t> out;
    out.reserve(count / 4 + 256);
    TCodePacker packer(out);
    auto table = std::make_unique<TStringTable>();

    const unsigned clear = 1u << minCodeSize, end = clear + 1;
    unsigned width = unsigned(minCodeSize) + 1, next = clear + 2;
    packer.Put(clear, width);
    if (count > 0) {
        unsigned prefix = indices[0];
        for (std::size_t i = 1; i < count; ++i) {
            const unsigned k = indices[i];
            const unsigned key = (prefix << 8) | k;
            const int code = table->Find(key);
            if (code >= 0) {
                prefix = unsigned(code);
                continue;
            }
            packer.Put(prefix, width);
            // The decoder widens its codes one step after the encoder adds the string
            // that needs the wider code; both sides count the same way.
            if (next < kMaxCodes - 1) {
                table->AddAtSlot(key, next);
                if (next++ == (1u << width) && width < 12)
                    ++width;
            } else {
                packer.Put(clear, width);
                table->Clear();
                width = unsigned(minCodeSize) + 1;
                next = clear + 2;
            }
            prefix = k;
        }
        packer.Put(prefix, width);
        if (next == (1u << width) && width < 12)
            ++width;
    }
    packer.Put(end, width);
    packer.Finish();
    return out;
}
