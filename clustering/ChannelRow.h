// One row of a 24- or 32-bit bitmap turned into channel values 16 pixels at a time with byte
// shuffles, marking the values met. Used by the channel plane where the processor has them
// (SSSE3, checked at run time); elsewhere the plane takes a pixel at a time.
#pragma once

#include "Imageprocessing.h"

#include <array>
#include <cstdint>

// The channel values met in one part of the channel plane, on cache lines of its own.
struct alignas(64) TSeen {
    bool Value[256] = {};
    // The same values as bits for a byte shuffle: value v is bit (v >> 4) & 7 of byte v & 15
    // of Bits[v >> 7]. A value may be in Value before it is here.
    alignas(16) std::uint8_t Bits[2][16] = {};
    void Mark(std::uint8_t v)
    {
        Value[v] = true;
        Bits[v >> 7][v & 15] |= std::uint8_t(1u << ((v >> 4) & 7));
    }
};

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>

#define PARVALO_CHANNEL_ROW_SSSE3 1

inline bool HasByteShuffles()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

namespace ChannelRowDetail {
// For byte Byte of each of 16 pixels Step bytes apart: which byte of load Load (16 bytes from
// 16 * Load) holds it, or 0x80 (none) for a shuffle.
template <int Step> struct TGatherMasks {
    alignas(16) std::uint8_t Mask[3][Step][16] = {};
    constexpr TGatherMasks()
    {
        for (int b = 0; b < 3; ++b)
            for (int load = 0; load < Step; ++load)
                for (int i = 0; i < 16; ++i) {
                    const int at = Step * i + b - 16 * load;
                    Mask[b][load][i] = at >= 0 && at < 16 ? std::uint8_t(at) : std::uint8_t(0x80);
                }
    }
};
template <int Step> inline constexpr TGatherMasks<Step> kGather{};

template <int Step>
__attribute__((target("ssse3"), always_inline)) inline __m128i Gather(const __m128i* loads, int byte)
{
    __m128i v = _mm_shuffle_epi8(loads[0], _mm_load_si128(reinterpret_cast<const __m128i*>(kGather<Step>.Mask[byte][0])));
    for (int load = 1; load < Step; ++load)
        v = _mm_or_si128(v, _mm_shuffle_epi8(loads[load], _mm_load_si128(reinterpret_cast<const __m128i*>(kGather<Step>.Mask[byte][load]))));
    return v;
}
} // namespace ChannelRowDetail

// Channel values of pixels [0, n) of a row at p into out, for n the largest multiple of 16
// up to columns; returns n. Values not yet in seen are marked.
template <int Step, TChannel Channel>
__attribute__((target("ssse3"))) int ChannelRowShuffled(const std::uint8_t* p, std::uint8_t* out, int columns, TSeen& seen)
{
    using namespace ChannelRowDetail;
    const __m128i zero = _mm_setzero_si128(), nibble = _mm_set1_epi8(0x0F), seven = _mm_set1_epi8(7);
    const __m128i bitOfHigh = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(seen.Bits[0]));
    __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(seen.Bits[1]));
    int k = 0;
    for (; k + 16 <= columns; k += 16) {
        __m128i loads[Step];
        for (int i = 0; i < Step; ++i)
            loads[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + Step * k + 16 * i));
        __m128i v;
        if constexpr (Channel == TChannel::chLuminosity) {
            const __m128i b = Gather<Step>(loads, 0), g = Gather<Step>(loads, 1), r = Gather<Step>(loads, 2);
            __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(g, zero)), _mm_unpacklo_epi8(r, zero));
            __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(g, zero)), _mm_unpackhi_epi8(r, zero));
            // s / 3 = (s * 0xAAAB) >> 17 for every sum s of three bytes.
            const __m128i third = _mm_set1_epi16(std::int16_t(0xAAAB));
            lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, third), 1);
            hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, third), 1);
            v = _mm_packus_epi16(lo, hi);
        } else {
            v = Gather<Step>(loads, Channel == TChannel::chBlue ? 0 : Channel == TChannel::chGreen ? 1 : 2);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
        // Which of the 16 values are not marked yet: mostly none.
        const __m128i lowNibble = _mm_and_si128(v, nibble);
        const __m128i highNibble = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
        const __m128i upper = _mm_cmpgt_epi8(highNibble, seven);
        const __m128i table = _mm_or_si128(_mm_and_si128(upper, _mm_shuffle_epi8(high, lowNibble)),
                                           _mm_andnot_si128(upper, _mm_shuffle_epi8(low, lowNibble)));
        const __m128i bit = _mm_shuffle_epi8(bitOfHigh, highNibble);
        unsigned missing = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(table, bit), bit))) ^ 0xFFFFu;
        if (missing) {
            for (; missing; missing &= missing - 1)
                seen.Mark(out[k + __builtin_ctz(missing)]);
            low = _mm_load_si128(reinterpret_cast<const __m128i*>(seen.Bits[0]));
            high = _mm_load_si128(reinterpret_cast<const __m128i*>(seen.Bits[1]));
        }
    }
    return k;
}
#endif
