// Four 24-bit pixels read as three little-endian words, for scans that go along rows of them.
#pragma once

#include "Imageprocessing.h"

#include <cstdint>
#include <cstring>

// What a table of the channel is indexed by for the pixel B, G, R: the sum R + G + B for
// luminosity, whose division by 3 the table holds, else the channel's byte.
template <TChannel C> unsigned PixelIndex(unsigned b, unsigned g, unsigned r)
{
    if constexpr (C == TChannel::chLuminosity)
        return b + g + r;
    else
        return ChannelValueOf<C>(b, g, r);
}
// Entries in a table indexed so.
template <TChannel C> constexpr unsigned kIndexCount = C == TChannel::chLuminosity ? 766 : 256;

inline std::uint32_t Load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// The 12 bytes B, G, R, B, G, R, ... of four pixels. Each word is a variable of its own: an
// array of them would pass through memory, where reading 8 bytes just written as two halves
// stalls the processor.
class TFourPixels {
public:
    explicit TFourPixels(const std::uint8_t* p) : W0(Load32(p)), W1(Load32(p + 4)), W2(Load32(p + 8)) {}

    // The table index of pixel i (0 to 3).
    template <TChannel C> unsigned Index(int i) const { return PixelIndex<C>(Byte(3 * i), Byte(3 * i + 1), Byte(3 * i + 2)); }

private:
    unsigned Byte(int k) const { return ((k < 4 ? W0 : k < 8 ? W1 : W2) >> (8 * (k % 4))) & 0xFF; }
    std::uint32_t W0, W1, W2;
};
