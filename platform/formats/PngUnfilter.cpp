#include "PngUnfilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline std::uint8_t PaethPredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

void UpRow(std::uint8_t* row, const std::uint8_t* prev, std::size_t begin, std::size_t n)
{
    for (std::size_t i = begin; i < n; ++i) // the compiler makes this whole vectors
        row[i] = std::uint8_t(row[i] + prev[i]);
}

#if defined(__SSE2__)

// One pixel of 3 or 4 bytes in the low lanes of a register. The loads and stores of 3 bytes
// stay within the row, and are made of a 2-byte and a 1-byte access in general registers: put
// together in memory, they would stall every pixel on a store that a wider load reads back.
template <std::size_t Bpp>
inline __m128i Load(const std::uint8_t* p)
{
    if constexpr (Bpp == 4) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    } else {
        std::uint16_t low;
        std::memcpy(&low, p, 2);
        return _mm_cvtsi32_si128(std::int32_t(low | std::uint32_t(p[2]) << 16));
    }
}

template <std::size_t Bpp>
inline void Store(std::uint8_t* p, __m128i v)
{
    const std::int32_t word = _mm_cvtsi128_si32(v);
    if constexpr (Bpp == 4) {
        std::memcpy(p, &word, 4);
    } else {
        const std::uint16_t low = std::uint16_t(word);
        std::memcpy(p, &low, 2);
        p[2] = std::uint8_t(word >> 16);
    }
}

// The pixel to the left of byte i, zeros left of the row.
template <std::size_t Bpp>
inline __m128i Left(const std::uint8_t* p, std::size_t i)
{
    return i > 0 ? Load<Bpp>(p + i - Bpp) : _mm_setzero_si128();
}

template <std::size_t Bpp>
void SubPixels(std::uint8_t* row, std::size_t begin, std::size_t n)
{
    __m128i a = Left<Bpp>(row, begin);
    for (std::size_t i = begin; i + Bpp <= n; i += Bpp) {
        a = _mm_add_epi8(Load<Bpp>(row + i), a);
        Store<Bpp>(row + i, a);
    }
}

template <std::size_t Bpp>
void AveragePixels(std::uint8_t* row, const std::uint8_t* prev, std::size_t begin, std::size_t n)
{
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = Left<Bpp>(row, begin);
    for (std::size_t i = begin; i + Bpp <= n; i += Bpp) {
        const __m128i b = Load<Bpp>(prev + i);
        // _mm_avg_epu8 rounds up; the filter's average rounds down.
        const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(Load<Bpp>(row + i), average);
        Store<Bpp>(row + i, a);
    }
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

inline __m128i Select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// a: the pixel to the left, b: above, c: above left, as 16-bit lanes.
template <std::size_t Bpp>
void PaethPixels(std::uint8_t* row, const std::uint8_t* prev, std::size_t begin, std::size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i a = _mm_unpacklo_epi8(Left<Bpp>(row, begin), zero), c = _mm_unpacklo_epi8(Left<Bpp>(prev, begin), zero);
    for (std::size_t i = begin; i + Bpp <= n; i += Bpp) {
        const __m128i b = _mm_unpacklo_epi8(Load<Bpp>(prev + i), zero);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = Abs16(bc), pb = Abs16(ac), pc = Abs16(_mm_add_epi16(bc, ac));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i nearest =
            Select(_mm_cmpeq_epi16(pa, smallest), a, Select(_mm_cmpeq_epi16(pb, smallest), b, c));
        const __m128i x = _mm_add_epi8(Load<Bpp>(row + i), _mm_packus_epi16(nearest, nearest));
        Store<Bpp>(row + i, x);
        a = _mm_unpacklo_epi8(x, zero);
        c = b;
    }
}

template <std::size_t Bpp>
void UnfilterPixels(std::uint8_t f, std::uint8_t* row, const std::uint8_t* prev, std::size_t begin, std::size_t n)
{
    switch (f) {
    case pfSub:
        SubPixels<Bpp>(row, begin, n);
        break;
    case pfUp:
        UpRow(row, prev, begin, n);
        break;
    case pfAverage:
        AveragePixels<Bpp>(row, prev, begin, n);
        break;
    case pfPaeth:
        PaethPixels<Bpp>(row, prev, begin, n);
        break;
    default:
        break;
    }
}

#endif

} // namespace

bool UnfilterRowPlain(std::uint8_t f, std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                      std::size_t begin)
{
    switch (f) {
    case pfNone:
        break;
    case pfSub:
        for (std::size_t i = std::max(begin, bpp); i < n; ++i)
            row[i] = std::uint8_t(row[i] + row[i - bpp]);
        break;
    case pfUp:
        UpRow(row, prev, begin, n);
        break;
    case pfAverage:
        for (std::size_t i = begin; i < n; ++i)
            row[i] = std::uint8_t(row[i] + ((int(i >= bpp ? row[i - bpp] : 0) + prev[i]) >> 1));
        break;
    case pfPaeth:
        for (std::size_t i = begin; i < n; ++i)
            row[i] = std::uint8_t(row[i] + (i >= bpp ? PaethPredictor(row[i - bpp], prev[i], prev[i - bpp]) : prev[i]));
        break;
    default:
        return false;
    }
    return true;
}

bool UnfilterRow(std::uint8_t f, std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                 std::size_t begin)
{
#if defined(__SSE2__)
    // A row of whole pixels only: the rows of 3 or 4 bytes a pixel always are.
    if (f != pfNone && f < pfCount && n % bpp == 0) {
        if (bpp == 3) {
            UnfilterPixels<3>(f, row, prev, begin, n);
            return true;
        }
        if (bpp == 4) {
            UnfilterPixels<4>(f, row, prev, begin, n);
            return true;
        }
    }
#endif
    return UnfilterRowPlain(f, row, prev, n, bpp, begin);
}
