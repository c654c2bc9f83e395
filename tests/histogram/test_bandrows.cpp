// The banding of rows that are no bitmap's against the banding of a bitmap.
#include "Banding.h"
#include "ScanThreads.h"
#include "ThresholdList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Rows of 24-bit pixels: the same image banded as a bitmap, and as rows copied out of it
// into memory of another stride, into other memory and in place, give the same bytes.
TEST(BandRows24, BandsAsTheBitmapIsBanded)
{
    const struct {
        const char* Name;
        std::vector<unsigned> Thresholds;
    } lists[] = {
        {"normalised", {0, 60, 120, 180, 256}},
        {"one band", {0, 256}},
        {"values below 50 and from 100 in no band", {50, 100}},
        {"unsorted: the first band that holds a value wins", {200, 10, 90}},
    };
    const struct {
        int Width, Height;
    } sizes[] = {{1, 1}, {47, 9}, {1029, 300}, {3, 70001}};
    const TChannel channels[] = {TChannel::chLuminosity, TChannel::chRed, TChannel::chGreen, TChannel::chBlue, TChannel(4)};
    for (const auto& size : sizes) {
        const TBitmap image = ScatteredImage(size.Width, size.Height);
        const std::ptrdiff_t rowBytes = 3 * std::ptrdiff_t(size.Width), stride = rowBytes + 5;
        std::vector<std::uint8_t> rows(std::size_t(stride) * std::size_t(size.Height));
        for (int y = 0; y < size.Height; ++y)
            std::memcpy(rows.data() + y * stride, image.ScanLine(y), std::size_t(rowBytes));
        const TPixelRows24 source{rows.data(), stride, size.Width, size.Height};
        for (const auto& list : lists)
            for (TChannel channel : channels) {
                TBitmap banded = image;
                RecolorByBands(banded, list.Thresholds, channel, [](int) { return true; });
                for (unsigned threads : kScanThreadCounts) {
                    const TScanThreadsGuard guard(threads);
                    std::vector<std::uint8_t> into(std::size_t(rowBytes) * std::size_t(size.Height));
                    BandRows24(source, into.data(), rowBytes, list.Thresholds, channel);
                    std::vector<std::uint8_t> inPlace = rows;
                    BandRows24({inPlace.data(), stride, size.Width, size.Height}, inPlace.data(), stride, list.Thresholds, channel);
                    for (int y = 0; y < size.Height; ++y) {
                        ASSERT_EQ(std::memcmp(into.data() + y * rowBytes, banded.ScanLine(y), std::size_t(rowBytes)), 0)
                            << list.Name << ", " << size.Width << " x " << size.Height << ", channel " << int(channel)
                            << ", " << threads << " threads, row " << y;
                        ASSERT_EQ(std::memcmp(inPlace.data() + y * stride, banded.ScanLine(y), std::size_t(rowBytes)), 0)
                            << list.Name << " in place, row " << y;
                    }
                }
            }
    }
}

// A result too large for the caches, written into memory apart from its source straight to
// memory: every row as the bitmap is banded, whatever the alignment each row starts at, and
// not a byte between the rows touched.
TEST(BandRows24, LargeResultsInOtherMemoryAsTheBitmapIsBanded)
{
    const int w = 2047, h = 2800; // 17 MB, and rows 3 x 2047 + 7 bytes apart start at every offset
    const TBitmap image = ScatteredImage(w, h);
    const std::ptrdiff_t rowBytes = 3 * std::ptrdiff_t(w), stride = rowBytes + 7;
    std::vector<std::uint8_t> rows(std::size_t(rowBytes) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(rows.data() + y * rowBytes, image.ScanLine(y), std::size_t(rowBytes));
    const std::vector<unsigned> thresholds = {0, 60, 120, 180, 256};
    for (TChannel channel : {TChannel::chLuminosity, TChannel::chGreen}) {
        TBitmap banded = image;
        RecolorByBands(banded, thresholds, channel, [](int) { return true; });
        for (unsigned threads : kScanThreadCounts) {
            const TScanThreadsGuard guard(threads);
            std::vector<std::uint8_t> into(std::size_t(stride) * std::size_t(h) + 1, 0xAB);
            BandRows24({rows.data(), rowBytes, w, h}, into.data() + 1, stride, thresholds, channel);
            ASSERT_EQ(into[0], 0xAB);
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* row = into.data() + 1 + y * stride;
                ASSERT_EQ(std::memcmp(row, banded.ScanLine(y), std::size_t(rowBytes)), 0)
                    << "channel " << int(channel) << ", " << threads << " threads, row " << y;
                for (std::ptrdiff_t gap = rowBytes; gap < stride; ++gap)
                    ASSERT_EQ(row[gap], 0xAB) << "row " << y << ", byte " << gap;
            }
        }
    }
}

// Rows counted where they lie give the counts of the bitmap they were copied from, also
// upwards (a negative stride).
TEST(THistogram, CountsRowsAsTheBitmap)
{
    const TBitmap image = ScatteredImage(1021, 517);
    const std::ptrdiff_t rowBytes = 3 * 1021;
    std::vector<std::uint8_t> rows(std::size_t(rowBytes) * 517);
    for (int y = 0; y < 517; ++y)
        std::memcpy(rows.data() + (516 - y) * rowBytes, image.ScanLine(y), std::size_t(rowBytes));
    for (TChannel channel : {TChannel::chLuminosity, TChannel::chRed, TChannel::chGreen, TChannel::chBlue})
        for (unsigned threads : kScanThreadCounts) {
            const TScanThreadsGuard guard(threads);
            const THistogram want(const_cast<TBitmap*>(&image), channel);
            const THistogram got(TPixelRows24{rows.data() + 516 * rowBytes, -rowBytes, 1021, 517}, channel);
            for (unsigned v = 0; v < 256; ++v)
                ASSERT_EQ(got.Counts[v], want.Counts[v]) << "channel " << int(channel) << ", " << threads << " threads, bin " << v;
        }
}

} // namespace
