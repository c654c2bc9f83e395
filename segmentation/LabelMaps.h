// Label maps of a result: an image of its size whose pixel is the number of its colour, for
// tools that take labels rather than colours.
#pragma once

#include "Planes.h"
#include "Types.h"

#include <cstdint>
#include <vector>

class TBitmap;

// The number of every pixel's colour: 1 for Order[0], 2 for Order[1], ...; 0 for a colour not
// in Order. Order holds at most 65535 colours. Made on every scan thread.
TPlane<std::uint16_t> ColourLabels(const TBitmap& Result, const std::vector<TColor>& Order);

// A colour of a result and the smallest source value under it, as its region statistics give.
struct TColourLow {
    TColor Colour;
    unsigned Low;
};

// The colour labels of a result as the samples of a grey image: the colours numbered from 1 in
// ascending order of Low, equal ones by #rrggbb; 8 bits a sample for at most 255 colours, 16
// beyond.
struct TColourLabelMap {
    int Width = 0, Height = 0, Bits = 8;
    TPlane<std::uint8_t> Narrow; // the samples of 8 bits
    TPlane<std::uint16_t> Wide;  // the samples of 16 bits
    const void* Samples() const { return Bits == 8 ? static_cast<const void*>(Narrow.data()) : Wide.data(); }
};
TColourLabelMap ColourLabelMap(const TBitmap& Result, std::vector<TColourLow> Colours);
