// The planes a clustering run works on, each laid out column by column as the scans visit the
// pixels: the channel values of the image, the labels of the result, and the pixel sets of
// the clusters.
#pragma once

#include "Imageprocessing.h"
#include "Types.h"

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

class TBitmap;

// A set of pixel positions of one image, one bit per pixel, laid out column by column.
class TPointSet {
public:
    TPointSet() = default;
    TPointSet(int width, int height);
    bool Contains(tagPOINT p) const
    {
        const std::size_t i = Index(p);
        return (Bits[i >> 6] >> (i & 63)) & 1;
    }
    void Insert(tagPOINT p)
    {
        const std::size_t i = Index(p);
        Bits[i >> 6] |= std::uint64_t(1) << (i & 63);
    }
    // The same by the position's index in column order, x * height + y.
    bool Contains(std::size_t i) const { return (Bits[i >> 6] >> (i & 63)) & 1; }
    void Insert(std::size_t i) { Bits[i >> 6] |= std::uint64_t(1) << (i & 63); }
    std::size_t Count() const;

private:
    std::size_t Index(tagPOINT p) const { return std::size_t(p.x) * Height + std::size_t(p.y); }
    std::size_t Height = 0;
    std::vector<std::uint64_t> Bits;
};

// Channel values of an image, one byte per pixel, column by column (scan order).
struct TChannelPlane {
    TChannelPlane() = default;
    TChannelPlane(const TBitmap& image, TChannel channel);
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Values;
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
    std::variant<std::vector<std::uint8_t>, std::vector<std::uint16_t>> Labels;
};
