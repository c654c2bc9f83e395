// The planes a clustering run works on, each laid out column by column as the scans visit the
// pixels: the channel values of the image, the labels of the result, and the pixel sets of
// the clusters.
#pragma once

#include "Imageprocessing.h"
#include "Planes.h"
#include "RegionStatistics.h"
#include "Types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

class TBitmap;

// A set of pixel positions of one image, one bit per pixel, laid out column by column, each
// column in whole words of its own: scans of neighbouring strips of columns then never write
// the same word. Its memory is zero pages until a column is first written.
class TPointSet {
public:
    TPointSet() = default;
    TPointSet(int width, int height);
    TPointSet(const TPointSet& other);
    TPointSet& operator=(const TPointSet& other);
    TPointSet(TPointSet&&) noexcept = default;
    TPointSet& operator=(TPointSet&&) noexcept = default;

    bool Contains(tagPOINT p) const { return Contains(p.x, p.y); }
    void Insert(tagPOINT p) { Insert(p.x, p.y); }
    bool Contains(int x, int y) const { return (Word(x, y) >> (unsigned(y) & 63)) & 1; }
    void Insert(int x, int y) { Word(x, y) |= std::uint64_t(1) << (unsigned(y) & 63); }
    void Erase(int x, int y) { Word(x, y) &= ~(std::uint64_t(1) << (unsigned(y) & 63)); }
    std::size_t Count() const;
    // Brings in the memory of columns [x0, x1) for writing, as a scan about to claim pixels
    // there does first (see BringInForWriting).
    void BringInColumns(int x0, int x1) { BringInForWriting(Column(x0), std::size_t(x1 - x0) * ColumnWords * sizeof(std::uint64_t)); }
    // The words of column x: row y is bit y & 63 of word y >> 6.
    std::uint64_t* Column(int x) { return Bits.get() + std::size_t(x) * ColumnWords; }

private:
    std::uint64_t& Word(int x, int y) const { return Bits[std::size_t(x) * ColumnWords + (unsigned(y) >> 6)]; }
    struct TFree {
        TFree() noexcept : Bytes(0) {}
        explicit TFree(std::size_t bytes) noexcept : Bytes(bytes) {}
        std::size_t Bytes;
        void operator()(std::uint64_t* p) const;
    };
    std::size_t ColumnWords = 0, Words = 0;
    std::unique_ptr<std::uint64_t[], TFree> Bits;
};

// Channel values of an image, one byte per pixel, column by column (scan order). They are also
// the source values of the run's result, for its region statistics.
struct TChannelPlane : TSourceValues {
    TChannelPlane(const TBitmap& image, TChannel channel);
    // Which channel values occur in the image.
    std::array<bool, 256> Present{};
    std::uint8_t At(tagPOINT p) const { return Values[std::size_t(p.x) * Height + std::size_t(p.y)]; }
};

// The result image of a run: per pixel, which cluster last painted it (by its place in the
// table), or the background. It holds up to 256 clusters.
class TLabelPlane {
public:
    // Every pixel becomes background; wide labels hold more than 255 clusters.
    void Reset(int width, int height, bool wide, TColor background);
    // Draws the result into a bitmap at (0, 0), clipped to the bitmap.
    void DrawInto(TBitmap& target) const;
    TColor Pixel(int x, int y) const;
    int Width = 0, Height = 0;
    TColor BackgroundColor = 0;
    std::vector<TColor> Colors; // the clusters' colours in table order
    // The cluster's place in the table, column by column; the type's largest value is the
    // background. One byte per pixel for up to 255 clusters, two bytes beyond.
    std::variant<TPlane<std::uint8_t>, TPlane<std::uint16_t>> Labels;
};
