// The label colours: fixed palette below 14 colours, built-in plus random colours from 14 on.
#include "ColorTagger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Fixes the clock that seeds the random generator for the life of the object.
struct TFixedClock {
    explicit TFixedClock(std::time_t t) { ClusteringClock = [t] { return t; }; }
    ~TFixedClock() { ClusteringClock = [] { return std::time(nullptr); }; }
};

const std::vector<TColor> kAscendingBuiltIns = {
    0x000000, 0x000080, 0x0000FF, 0x008000, 0x008080, 0x00FF00, 0x00FFFF,
    0x800080, 0x808000, 0x808080, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

// Every colour of a tagger in the order it hands them out, starting with CurrentColor().
std::vector<TColor> Walk(TColorTagger& tagger, std::size_t n)
{
    std::vector<TColor> out{tagger.CurrentColor()};
    while (out.size() < n)
        out.push_back(tagger.NextColor());
    return out;
}

// The next colour candidate the generator would give after srand(seed), in the tagger's form.
TColor Candidate()
{
    const unsigned r = unsigned(std::rand()) % 256;
    const unsigned g = unsigned(std::rand()) % 256;
    const unsigned b = unsigned(std::rand()) % 256;
    return 0x02000000 | b << 16 | g << 8 | r;
}

} // namespace

class FixedPaletteCounts : public ::testing::TestWithParam<unsigned> {};

TEST_P(FixedPaletteCounts, StepsThroughThePaletteInTableOrderWithoutTouchingTheGenerator)
{
    std::srand(777);
    const int expectedDraw = std::rand();
    std::srand(777);
    TColorTagger tagger(GetParam());
    const std::vector<TColor> expected = {
        0xFFFFFF, 0x808000, 0x008080, 0x00FF00, 0xFF00FF, 0x008000, 0x800080, 0x808080,
        0x0000FF, 0xFFFF00, 0x00FFFF, 0x000080, 0xFF0000, 0x000000, 0xFFFFFF, 0x808000,
    };
    EXPECT_EQ(Walk(tagger, expected.size()), expected);
    EXPECT_EQ(std::rand(), expectedDraw) << "the generator was drawn from or reseeded";
}
INSTANTIATE_TEST_SUITE_P(ColorTagger, FixedPaletteCounts, ::testing::Values(0u, 1u, 2u, 7u, 12u, 13u));

TEST(ColorTagger, FourteenColorsAreTheBuiltInsInAscendingOrderAndReseedTheGenerator)
{
    TFixedClock clock(4242);
    std::srand(4242);
    const int firstAfterReseed = std::rand();
    std::srand(1);
    TColorTagger tagger(14);
    std::vector<TColor> expected = kAscendingBuiltIns;
    expected.push_back(0x000000); // the fifteenth step wraps
    EXPECT_EQ(Walk(tagger, 15), expected);
    EXPECT_EQ(std::rand(), firstAfterReseed) << "fourteen colours reseed but draw nothing";
}

TEST(ColorTagger, FifteenColorsAddOneDrawnColorAfterWhite)
{
    TFixedClock clock(1000);
    std::srand(1000);
    const TColor drawn = Candidate();
    TColorTagger tagger(15);
    std::vector<TColor> expected = kAscendingBuiltIns;
    expected.push_back(drawn);
    expected.push_back(0x000000);
    EXPECT_EQ(Walk(tagger, 16), expected);
}

TEST(ColorTagger, ACandidateThatLooksLikeABuiltInColorIsDrawnAgain)
{
    // With this seed the generator's first three numbers are purple's red, green and blue.
    const std::time_t seed = 2697347;
    std::srand(unsigned(seed));
    const TColor first = Candidate();
    if ((first & 0xFFFFFF) != 0x800080)
        GTEST_SKIP() << "this C library's generator gives other numbers for the chosen seed";
    const TColor second = Candidate();

    TFixedClock clock(seed);
    TColorTagger tagger(15);
    EXPECT_EQ(Walk(tagger, 15).back(), second);
}

TEST(ColorTagger, ManyColorsAreDistinctAscendingAndUnlikeTheBuiltIns)
{
    TFixedClock clock(99);
    const std::size_t count = 3000;
    TColorTagger tagger(count);
    const std::vector<TColor> colors = Walk(tagger, count + 1);
    EXPECT_EQ(colors.back(), 0x000000u) << "the walk wraps after exactly count colours";
    const std::vector<TColor> builtIns(colors.begin(), colors.begin() + 14);
    EXPECT_EQ(builtIns, kAscendingBuiltIns);
    for (std::size_t i = 14; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(colors[i] >> 24, 0x02u);
        EXPECT_LT(colors[i - 1], colors[i]);
        for (TColor b : kAscendingBuiltIns)
            EXPECT_NE(colors[i] & 0xFFFFFF, b);
    }
}

TEST(ColorTagger, TwoTaggersMadeInTheSameSecondAgree)
{
    // The real clock: try again if a second boundary falls between the two taggers.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        TColorTagger a(40);
        TColorTagger b(40);
        if (std::time(nullptr) != before)
            continue;
        EXPECT_EQ(Walk(a, 41), Walk(b, 41));
        return;
    }
    FAIL() << "no two taggers could be made within one second";
}

TEST(ColorTagger, RefusesCountsThatCannotBeMadeDistinct)
{
    for (unsigned count : {TColorTagger::MaxCount + 1, 14u + (1u << 24), 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        EXPECT_THROW(TColorTagger tagger(count), EInvalidOperation);
    }
}
