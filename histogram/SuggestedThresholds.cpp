#include "SuggestedThresholds.h"

#include <gmpxx.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

namespace {
using u64 = std::uint64_t;
__extension__ using u128 = unsigned __int128;
static_assert(sizeof(unsigned long) == sizeof(u64), "GMP takes the sums as unsigned long");

// The values that occur, ascending, with running sums over Value[0..i): W[i] pixels and S[i]
// the sum of their values. Thresholds only matter by the occurring values they separate.
//
// The between-class variance of bands with w pixels and value sum s each is
// (sum of s*s/w) / total - mean*mean, so the best bands are those with the largest sum of
// shares s*s/w. A share is at most 65025 w, so any sum of them stays below 2^56.
struct TOccurring {
    explicit TOccurring(const std::uint32_t (&counts)[256])
    {
        W.push_back(0);
        S.push_back(0);
        for (unsigned v = 0; v < 256; ++v)
            if (counts[v] != 0) {
                Value.push_back(v);
                W.push_back(W.back() + counts[v]);
                S.push_back(S.back() + u64(counts[v]) * v);
            }
        // Sums stay below 2^48, so they and their differences are exact in double precision.
        for (std::size_t i = 0; i < W.size(); ++i) {
            Wd.push_back(double(W[i]));
            Sd.push_back(double(S[i]));
        }
    }
    std::size_t Size() const { return Value.size(); }
    // The share in fixed point with 64 fraction bits, where that is exact (whenever the band's
    // pixel count over a power of two divides s*s, as in flat histograms).
    std::optional<u128> FixedShare(std::size_t i, std::size_t j) const
    {
        const u128 s = S[j] - S[i], w = W[j] - W[i], square = s * s;
        const u128 fraction = (square % w) << 64;
        if (fraction % w != 0)
            return std::nullopt;
        return ((square / w) << 64) + fraction / w;
    }
    mpq_class ExactShare(std::size_t i, std::size_t j) const
    {
        const mpz_class s(static_cast<unsigned long>(S[j] - S[i]));
        mpq_class share(s * s, mpz_class(static_cast<unsigned long>(W[j] - W[i])));
        share.canonicalize();
        return share;
    }

    std::vector<unsigned> Value;
    std::vector<u64> W, S;
    std::vector<double> Wd, Sd;
};

// At most as many bands as values. Splitting a band of two or more values raises the sum of
// shares, so the best bands are never empty and each threshold sits just above the last value
// of a band (the smallest threshold that separates the same values).
//
// Best(k, i): the largest sum of shares of the values [i, n) in k non-empty bands; Next(k, i):
// where the second of those bands starts, the first of equal choices. Built from the right, so
// that following Next from the left picks the smallest t1, then the smallest t2, and so on.
class TBandCuts {
public:
    TBandCuts(const TOccurring& values, std::size_t bands)
        : V(values), N(values.Size()), Bands(bands), Best((bands + 1) * (N + 1)),
          Next(Best.size()), Known(Best.size()), Fixed(Best.size()), Near(N + 1)
    {
        // From the right, so that every Best(k, j) with j > i is there when i is reached; the
        // shares of the bands starting at i, rounded, are worked out once for every k.
        std::vector<double> shares(N + 1);
        for (std::size_t i = N; i-- > 0;) {
            BandShares(i, shares.data());
            Best[At(1, i)] = shares[N];
            for (std::size_t k = 2; k <= bands && i + k <= N; ++k)
                Cut(k, i, shares.data());
        }
    }

    std::vector<unsigned> Thresholds() const
    {
        std::vector<unsigned> thresholds;
        for (std::size_t k = Bands, i = 0; k > 1; --k) {
            i = Next[At(k, i)];
            thresholds.push_back(V.Value[i - 1] + 1);
        }
        return thresholds;
    }

private:
    std::size_t At(std::size_t k, std::size_t i) const { return k * (N + 1) + i; }

    // share[j] for j in i+1..N: the share of the band [i, j), rounded. Two at a time, as
    // the divisions take most of the time.
    void BandShares(std::size_t i, double* share) const
    {
        using TPair = double __attribute__((vector_size(16)));
        const double si = V.Sd[i], wi = V.Wd[i];
        std::size_t j = i + 1;
        for (; j + 1 <= N; j += 2) {
            TPair s, w;
            std::memcpy(&s, &V.Sd[j], sizeof s);
            std::memcpy(&w, &V.Wd[j], sizeof w);
            s -= si;
            const TPair q = s * s / (w - wi);
            std::memcpy(&share[j], &q, sizeof q);
        }
        for (; j <= N; ++j) {
            const double s = V.Sd[j] - si;
            share[j] = s * s / (V.Wd[j] - wi);
        }
    }

    // Best(k, i) and Next(k, i), given the shares of the bands [i, j).
    void Cut(std::size_t k, std::size_t i, const double* share)
    {
        // The second band starts at j, leaving k - 1 values at least for k - 1 bands.
        const std::size_t first = i + 1, last = N + 1 - k;
        const double* rest = &Best[At(k - 1, 0)];
        // Four running maxima, so that the comparisons need not wait for each other.
        double top[4] = {0, 0, 0, 0};
        std::size_t j = first;
        for (; j + 3 <= last; j += 4)
            for (int u = 0; u < 4; ++u) {
                const double c = share[j + u] + rest[j + u];
                top[u] = c > top[u] ? c : top[u];
            }
        for (; j <= last; ++j)
            top[0] = std::max(top[0], share[j] + rest[j]);
        const double best = std::max(std::max(top[0], top[1]), std::max(top[2], top[3]));
        // Rounding stays below a few units in the last place per band, far inside this margin;
        // candidates within it of the top may be equal and are compared exactly.
        const double floor = best - best * 0x1p-40;
        // Without branches: there is mostly one such candidate, and where it lies is unknown.
        std::size_t* near = Near.data();
        std::size_t count = 0;
        for (j = first; j <= last; ++j) {
            near[count] = j;
            count += share[j] + rest[j] >= floor;
        }
        const std::size_t choice = count == 1 ? near[0] : FirstOfEqualMaxima(k, i, count);
        Best[At(k, i)] = share[choice] + rest[choice];
        Next[At(k, i)] = std::uint16_t(choice);
    }

    // Among the near candidates, the first whose exact sum is the greatest: in fixed point
    // where every share allows it, else in rational arithmetic.
    std::size_t FirstOfEqualMaxima(std::size_t k, std::size_t i, std::size_t count)
    {
        const std::span<const std::size_t> near(Near.data(), count);
        std::vector<u128> fixed;
        for (std::size_t j : near) {
            const std::optional<u128> share = V.FixedShare(i, j), rest = FixedBest(k - 1, j);
            if (!share || !rest)
                break;
            fixed.push_back(*share + *rest);
        }
        std::size_t choice = 0;
        if (fixed.size() == near.size()) {
            for (std::size_t c = 1; c < near.size(); ++c)
                if (fixed[c] > fixed[choice])
                    choice = c;
            return near[choice];
        }
        mpq_class choiceValue = V.ExactShare(i, near[0]) + ExactBest(k - 1, near[0]);
        for (std::size_t c = 1; c < near.size(); ++c) {
            mpq_class value = V.ExactShare(i, near[c]) + ExactBest(k - 1, near[c]);
            if (value > choiceValue) {
                choice = c;
                choiceValue = std::move(value);
            }
        }
        return near[choice];
    }

    // The exact sum of shares along the stored cuts from (k, i), in fixed point (kept once
    // found) or as a fraction.
    std::optional<u128> FixedBest(std::size_t k, std::size_t i)
    {
        const std::size_t at = At(k, i);
        if (Known[at] == 0) {
            const std::size_t j = k == 1 ? N : Next[at];
            const std::optional<u128> share = V.FixedShare(i, j), rest = k == 1 ? u128(0) : FixedBest(k - 1, j);
            Known[at] = share && rest ? 1 : -1;
            if (Known[at] > 0)
                Fixed[at] = *share + *rest;
        }
        return Known[at] > 0 ? std::optional<u128>(Fixed[at]) : std::nullopt;
    }
    mpq_class ExactBest(std::size_t k, std::size_t i) const
    {
        mpq_class sum = 0;
        for (; k > 1; --k) {
            const std::size_t j = Next[At(k, i)];
            sum += V.ExactShare(i, j);
            i = j;
        }
        return sum + V.ExactShare(i, N);
    }

    const TOccurring& V;
    const std::size_t N, Bands;
    std::vector<double> Best;
    std::vector<std::uint16_t> Next;
    std::vector<std::int8_t> Known; // for Fixed: 0 not yet, 1 exact, -1 not exact in fixed point
    std::vector<u128> Fixed;
    std::vector<std::size_t> Near; // room for every candidate of one cut
};

// More bands than values: the largest sum of shares gives every value a band of its own, and
// the bands left over stay empty. Between neighbouring values a < b lies the gap a+1..b that
// must hold a threshold; every threshold goes as low as the gaps still to fill allow.
std::vector<unsigned> SeparateEveryValue(const TOccurring& v, unsigned count)
{
    const std::size_t gaps = v.Size() > 0 ? v.Size() - 1 : 0;
    std::vector<unsigned> thresholds;
    std::size_t open = 0; // the first gap above the last threshold
    unsigned last = 0;
    for (unsigned placed = 0; placed < count; ++placed) {
        unsigned t = last + 1;
        std::size_t above = open; // the first gap wholly above t
        while (above < gaps && v.Value[above] + 1 <= t)
            ++above;
        if (gaps - above > count - placed - 1)
            t = v.Value[open] + 1; // every threshold left is needed for a gap: enter the first
        thresholds.push_back(t);
        last = t;
        while (open < gaps && v.Value[open] + 1 <= last)
            ++open;
    }
    return thresholds;
}
} // namespace

std::vector<unsigned int> SuggestThresholds(const std::uint32_t (&Counts)[256], unsigned Bands)
{
    Bands = std::min(Bands, 256u);
    if (Bands <= 1)
        return {};
    const TOccurring values(Counts);
    if (Bands > values.Size())
        return SeparateEveryValue(values, Bands - 1);
    return TBandCuts(values, Bands).Thresholds();
}
