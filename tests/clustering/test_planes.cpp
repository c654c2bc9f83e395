// The planes of a clustering run move pixels between the rows of a bitmap and columns: every
// channel value lands at its pixel and the plane knows which values occur, and the drawn result
// shows every label's colour at its pixel, on pictures of odd sizes and on any number of scan
// threads.
#include "ClusterPlanes.h"
#include "ScanThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>

namespace {

struct TPlaneCase {
    const char* Name;
    int Width, Height;
    TPixelFormat Format;
    friend void PrintTo(const TPlaneCase& c, std::ostream* os) { *os << c.Name; }
};

// Sizes beyond one part of the scan threads both ways, with short tiles at the right and the
// bottom, and pictures a single row or column wide.
const TPlaneCase kPlaneCases[] = {
    {"Odd24", 531, 613, TPixelFormat::pf24bit},
    {"Odd32", 517, 549, TPixelFormat::pf32bit},
    {"Paletted", 97, 45, TPixelFormat::pf8bit},
    {"OneRow", 700, 1, TPixelFormat::pf24bit},
    {"OneColumn", 1, 700, TPixelFormat::pf32bit},
};

class ChannelPlane : public ::testing::TestWithParam<TPlaneCase> {};

TEST_P(ChannelPlane, HoldsEveryPixelsChannelValueInColumnOrder)
{
    const TPlaneCase& c = GetParam();
    const TBitmap image = ScatteredImage(c.Width, c.Height, c.Format);
    for (unsigned threads : kScanThreadCounts) {
        const TScanThreadsGuard guard(threads);
        for (TChannel channel : {TChannel::chLuminosity, TChannel::chRed, TChannel::chGreen, TChannel::chBlue}) {
            const TChannelPlane plane(image, channel);
            ASSERT_EQ(plane.Values.size(), std::size_t(c.Width) * std::size_t(c.Height));
            int wrong = 0;
            std::array<bool, 256> present{};
            for (int x = 0; x < c.Width; ++x)
                for (int y = 0; y < c.Height; ++y) {
                    const std::uint8_t v = std::uint8_t(ChannelValue(image.GetPixel(x, y), channel));
                    wrong += plane.At({x, y}) != v;
                    present[v] = true;
                }
            EXPECT_EQ(wrong, 0) << threads << " threads, channel " << int(channel);
            EXPECT_EQ(plane.Present, present) << threads << " threads, channel " << int(channel);
        }
    }
}

// A picture of one colour with single pixels of others at its corners and on both sides of the
// edges between the parts of the scan threads: each of those values is present, no other.
TEST_P(ChannelPlane, KnowsTheValuesPresentWhenFewOccur)
{
    const TPlaneCase& c = GetParam();
    TBitmap image(c.Width, c.Height, c.Format);
    for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x)
            image.SetPixel(x, y, RGB(10, 20, 30));
    const tagPOINT odd[] = {{0, 0}, {c.Width - 1, c.Height - 1}, {255, 511}, {256, 512}, {c.Width - 1, 0}, {0, c.Height - 1}};
    std::uint8_t grey = 100;
    for (const tagPOINT& p : odd)
        if (p.x < c.Width && p.y < c.Height) {
            image.SetPixel(p.x, p.y, RGB(grey, 255 - grey, grey / 2));
            grey += 20;
        }
    for (unsigned threads : kScanThreadCounts) {
        const TScanThreadsGuard guard(threads);
        for (TChannel channel : {TChannel::chLuminosity, TChannel::chRed, TChannel::chGreen, TChannel::chBlue}) {
            std::array<bool, 256> present{};
            for (int x = 0; x < c.Width; ++x)
                for (int y = 0; y < c.Height; ++y)
                    present[std::uint8_t(ChannelValue(image.GetPixel(x, y), channel))] = true;
            EXPECT_EQ(TChannelPlane(image, channel).Present, present) << threads << " threads, channel " << int(channel);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clustering, ChannelPlane, ::testing::ValuesIn(kPlaneCases),
                         [](const auto& info) { return std::string(info.param.Name); });

class LabelPlane : public ::testing::TestWithParam<TPlaneCase> {};

// Labels of every cluster and the background scattered over the plane; the target is a
// little smaller one way and larger the other, and its own pixels are scattered too.
TEST_P(LabelPlane, DrawsEveryLabelsColourAtItsPixelAndLeavesTheRestAlone)
{
    const TPlaneCase& c = GetParam();
    for (bool wide : {false, true}) {
        TLabelPlane result;
        result.Reset(c.Width, c.Height, wide, RGB(1, 2, 3));
        const std::size_t clusters = wide ? 300 : 200;
        for (std::size_t i = 0; i < clusters; ++i)
            result.Colors.push_back(TColor((i * 2654435761u) & 0xFFFFFF));
        std::visit([&](auto& labels) {
            std::uint32_t seed = 12345;
            for (auto& label : labels) {
                seed = seed * 1664525u + 1013904223u;
                const std::size_t pick = (seed >> 8) % (clusters + 1);
                if (pick < clusters)
                    label = static_cast<std::decay_t<decltype(label)>>(pick);
            }
        }, result.Labels);
        for (unsigned threads : kScanThreadCounts) {
            const TScanThreadsGuard guard(threads);
            const int w = std::max(1, c.Width - 3), h = c.Height + 5;
            TBitmap before = ScatteredImage(w, h, c.Format);
            if (c.Format == TPixelFormat::pf32bit)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        before.ScanLine(y)[4 * x + 3] = std::uint8_t(x * 7 + y);
            TBitmap target = before;
            result.DrawInto(target);
            ASSERT_TRUE(target.PixelFormat() == TPixelFormat::pf24bit || target.PixelFormat() == TPixelFormat::pf32bit);
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const TColor expected = y < c.Height ? result.Pixel(x, y) : before.GetPixel(x, y);
                    wrong += target.GetPixel(x, y) != expected;
                    // The fourth byte of a 32-bit pixel is not the drawing's.
                    if (target.PixelFormat() == TPixelFormat::pf32bit)
                        wrong += target.ScanLine(y)[4 * x + 3] != before.ScanLine(y)[4 * x + 3];
                }
            EXPECT_EQ(wrong, 0) << threads << " threads" << (wide ? ", wide labels" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clustering, LabelPlane, ::testing::ValuesIn(kPlaneCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
