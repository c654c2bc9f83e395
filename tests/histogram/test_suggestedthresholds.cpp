#include "SuggestedThresholds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>

namespace {

using List = std::vector<unsigned int>;
struct Counts {
    std::uint32_t Of[256] = {};
};

// A histogram given as value:count pairs, every other count 0; Flat fills all 256.
Counts Sparse(std::initializer_list<std::pair<unsigned, std::uint32_t>> entries)
{
    Counts c;
    for (auto [value, count] : entries)
        c.Of[value] = count;
    return c;
}
Counts Flat(std::uint32_t count)
{
    Counts c;
    std::fill(std::begin(c.Of), std::end(c.Of), count);
    return c;
}

List Iota(unsigned first, unsigned last)
{
    List l(last - first + 1);
    std::iota(l.begin(), l.end(), first);
    return l;
}

struct TCase {
    const char* Name;
    Counts Histogram;
    unsigned Bands;
    List Expected;
};
void ExpectSuggestions(std::initializer_list<TCase> cases)
{
    for (const TCase& c : cases)
        EXPECT_EQ(SuggestThresholds(c.Histogram.Of, c.Bands), c.Expected) << c.Name;
}

TEST(SuggestThresholds, HandWorkedHistograms)
{
    ExpectSuggestions({
        // Bands holding the same values score the same; the threshold sits just above the
        // last value of the lower band.
        {"two values", Sparse({{10, 3}, {200, 5}}), 2, {11}},
        {"three values, 2 bands", Sparse({{20, 4}, {100, 2}, {220, 4}}), 2, {101}},
        {"three values, 3 bands", Sparse({{20, 4}, {100, 2}, {220, 4}}), 3, {21, 101}},
        {"empty bins between the bands", Sparse({{50, 2}, {200, 2}, {210, 1}}), 2, {51}},
        {"flat, 2 bands", Flat(1), 2, {128}},
        {"flat, 4 bands", Flat(1), 4, {64, 128, 192}},
        {"flat, 5 bands", Flat(1), 5, {51, 102, 153, 204}},
        {"flat, 6 bands", Flat(1), 6, {42, 84, 127, 170, 213}},
        {"flat, 8 bands", Flat(1), 8, {32, 64, 96, 128, 160, 192, 224}},
        {"one band", Sparse({{10, 3}, {200, 5}}), 1, {}},
        {"every value its own band", Sparse({{0, 1}, {1, 1}, {2, 1}}), 3, {1, 2}},
    });
}

TEST(SuggestThresholds, EqualMaximaGiveTheSmallestThresholds)
{
    // The other maxima in the comments.
    ExpectSuggestions({
        // 0 | 100 200 and 0 100 | 200 both score 45000.
        {"three equal values", Sparse({{0, 1}, {100, 1}, {200, 1}}), 2, {1}},
        // 85, 170 and its mirror image 86, 171 both make bands of 85, 85 and 86 values.
        {"flat, 3 bands", Flat(1), 3, {85, 170}},
        {"flat of sevens, 3 bands", Flat(7), 3, {85, 170}},
        // Mirror-image bands whose scores are equal but round apart in double precision:
        // 85 and 129 (the latter rounds higher).
        {"mirror image, 2 bands", Sparse({{23, 8}, {84, 4}, {128, 9}, {172, 4}, {233, 8}}), 2, {85}},
        // 27, 62 against 62, 196.
        {"mirror image, 3 bands", Sparse({{26, 1}, {61, 2}, {195, 2}, {230, 1}}), 3, {27, 62}},
    });
}

TEST(SuggestThresholds, MoreBandsThanValuesLeaveTheSpareBandsEmptyAndLow)
{
    ExpectSuggestions({
        {"no pixels", Counts{}, 2, {1}},
        {"no pixels, 5 bands", Counts{}, 5, {1, 2, 3, 4}},
        {"one value", Sparse({{77, 9}}), 3, {1, 2}},
        // The gap 11..200 must hold a threshold; the two spare ones go below it.
        {"two values, 4 bands", Sparse({{10, 3}, {200, 5}}), 4, {1, 2, 11}},
        {"two values at the top", Sparse({{254, 1}, {255, 1}}), 8, {1, 2, 3, 4, 5, 6, 255}},
        {"three values, 8 bands", Sparse({{0, 1}, {128, 1}, {255, 1}}), 8, {1, 2, 3, 4, 5, 6, 129}},
        {"every threshold", Sparse({{0, 1}, {255, 1}}), 256, Iota(1, 255)},
        {"every threshold, the last forced", Sparse({{0, 1}, {200, 1}, {201, 1}}), 256, Iota(1, 255)},
        {"more than 256 bands", Sparse({{0, 1}}), 1000, Iota(1, 255)},
        {"a gap high up", Sparse({{3, 1}, {250, 1}, {251, 1}}), 5, {1, 2, 4, 251}},
    });
}

// An exact sum of fractions, small enough here for 128 bits.
struct Fraction {
    __extension__ using i128 = __int128;
    i128 Num = 0, Den = 1;
    void Add(i128 n, i128 d)
    {
        Num = Num * d + n * Den;
        Den *= d;
        i128 g = Num < 0 ? -Num : Num, r = Den;
        while (r != 0)
            g = std::exchange(r, g % r);
        Num /= g;
        Den /= g;
    }
    bool operator>(const Fraction& o) const { return Num * o.Den > o.Num * Den; }
};

Fraction Score(const Counts& h, const List& thresholds)
{
    Fraction f;
    unsigned lo = 0;
    for (std::size_t b = 0; b <= thresholds.size(); ++b) {
        const unsigned hi = b < thresholds.size() ? thresholds[b] : 256;
        long long w = 0, s = 0;
        for (unsigned v = lo; v < hi; ++v) {
            w += h.Of[v];
            s += (long long)h.Of[v] * v;
        }
        if (w)
            f.Add(Fraction::i128(s) * s, w);
        lo = hi;
    }
    return f;
}

// Every threshold list, lexicographically: the first with the greatest exact score.
List Exhaustive(const Counts& h, unsigned bands)
{
    List best, t;
    Fraction bestScore{-1, 1};
    if (bands == 2) {
        for (unsigned a = 1; a < 256; ++a)
            if (const Fraction s = Score(h, {a}); s > bestScore)
                bestScore = s, best = {a};
    } else {
        for (unsigned a = 1; a < 256; ++a)
            for (unsigned b = a + 1; b < 256; ++b)
                if (const Fraction s = Score(h, {a, b}); s > bestScore)
                    bestScore = s, best = {a, b};
    }
    return best;
}

TEST(SuggestThresholds, AgreesWithEveryThresholdListTriedExactly)
{
    // A few occupied bins, half of them mirror images (equal maxima are common there).
    std::mt19937 random(15);
    for (int trial = 0; trial < 40; ++trial) {
        Counts h;
        const int values = 2 + int(random() % 5);
        for (int i = 0; i < values; ++i) {
            const unsigned v = random() % 256;
            const std::uint32_t count = 1 + random() % 9;
            h.Of[v] = count;
            if (trial % 2)
                h.Of[255 - v] = count;
        }
        for (unsigned bands : {2u, 3u})
            EXPECT_EQ(SuggestThresholds(h.Of, bands), Exhaustive(h, bands)) << "trial " << trial << ", " << bands << " bands";
    }
}

} // namespace
