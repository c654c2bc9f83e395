/*
 * Checks the steps between a typed list of thresholds and the colours of its bands: text becomes
 * numbers, the numbers become sorted bounds running from 0 to 256, and the bounds decide the
 * colour of each value. Each step has its own table of hand-written cases, so the tests share no
 * state and need no order.
 */
#include "ThresholdList.h"

#include <gtest/gtest.h>

namespace {

using List = std::vector<unsigned int>;

TEST(ParseThresholdText, ReadsTokensLikeAtol)
{
    // An empty token gives nothing, but a lone space or a token without leading digits gives 0.
    // Numbers outside 0..256 are dropped one at a time, so a huge number before ",3" still leaves
    // 3. Order and duplicates survive parsing.
    const struct {
        const char* Text;
        List Expected;
    } cases[] = {
        {"", {}},
        {"10, 20,,30", {10, 20, 30}},
        {",,5,", {5}},
        {"50,20,50", {50, 20, 50}},
        {"abc", {0}},
        {" ", {0}},
        {"300,-4", {}},
        {"256", {256}},
        {"257", {}},
        {"-0", {0}},
        {" 7", {7}},
        {"7 ", {7}},
        {"\t\n7", {7}},
        {"+7", {7}},
        {"7x", {7}},
        {"0x10", {0}},
        {"1e2", {1}},
        {"+-7", {0}},
        {"- 7", {0}},
        {"007", {7}},
        {"4294967296", {}},            // beyond 32 bits: out of range, not wrapped to 0
        {"4294967297", {}},            // would wrap to 1
        {"-4294967295", {}},           // would wrap to 1 as an unsigned negation
        {"99999999999999999999999,3", {3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseThresholdText(QString::fromLatin1(c.Text)), c.Expected) << '"' << c.Text << '"';
}

TEST(NormaliseThresholdList, AddsTheEndsSortsAndDropsDuplicates)
{
    const struct {
        List Input, Expected;
    } cases[] = {
        {{}, {0, 256}},
        {{50, 20, 50}, {0, 20, 50, 256}},
        {{256}, {0, 256}},
        {{0, 0, 0}, {0, 256}},
        {{255, 1, 128}, {0, 1, 128, 255, 256}},
    };
    for (const auto& c : cases) {
        // The list is changed in place, so each case works on a copy of its const row.
        List list = c.Input;
        NormaliseThresholdList(list);
        EXPECT_EQ(list, c.Expected);
    }
}

TEST(BandColorTable, GivesEachValueTheColorOfItsBand)
{
    // The expected level is the sum of the band's two bounds, halved and rounded down: 100 and 256
    // give 178, 0 and 255 give 127. Luminosity puts it in all three channels, a colour channel
    // only in its own.
    const struct {
        const char* Name;
        List Bands;
        TChannel Channel;
        unsigned Value;
        TColor Expected;
    } cases[] = {
        {"no threshold, grey", {0, 256}, TChannel::chLuminosity, 0, RGB(128, 128, 128)},
        {"no threshold, red", {0, 256}, TChannel::chRed, 255, RGB(128, 0, 0)},
        {"no threshold, green", {0, 256}, TChannel::chGreen, 17, RGB(0, 128, 0)},
        {"no threshold, blue", {0, 256}, TChannel::chBlue, 200, RGB(0, 0, 128)},
        {"lower band", {0, 100, 256}, TChannel::chLuminosity, 99, RGB(50, 50, 50)},
        {"upper band starts at its bound", {0, 100, 256}, TChannel::chLuminosity, 100, RGB(178, 178, 178)},
        {"last value alone", {0, 255, 256}, TChannel::chLuminosity, 255, RGB(255, 255, 255)},
        {"below the last value", {0, 255, 256}, TChannel::chBlue, 254, RGB(0, 0, 127)},
        {"zero alone", {0, 1, 256}, TChannel::chRed, 0, RGB(0, 0, 0)},
        {"above zero", {0, 1, 256}, TChannel::chRed, 1, RGB(128, 0, 0)},
        {"a value in no band", {10, 256}, TChannel::chLuminosity, 5, kNoBand},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BandColorTable(c.Bands, c.Channel)[c.Value], c.Expected) << c.Name;
}

} // namespace
