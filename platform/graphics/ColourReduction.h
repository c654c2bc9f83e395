// A bitmap as at most 256 colours and one palette index per pixel, as GIF stores pictures.
#pragma once

#include "Graphics.h"

#include <cstdint>
#include <vector>

struct TIndexedImage {
    int Width = 0, Height = 0;
    std::vector<TColor> Colours;        // at most 256
    TPixelBuffer Indices; // Width * Height, row by row from the top
};

// A paletted bitmap keeps its indices and its palette's colours (and the black entries past
// them that an index uses). A deeper one with at most 256 distinct colours gets exactly those colours, in the
// order they first appear; one with more is reduced by ReduceColours.
TIndexedImage ToIndexed(const TBitmap& bitmap);
// The same without the reduction: false when a deeper bitmap has more than 256 colours.
bool ToExactIndexed(const TBitmap& bitmap, TIndexedImage& out);

// Median cut over a histogram of 6 bits per channel: the box with the largest squared error
// is split at the median of its widest channel until there are `colours` boxes; each box
// gives its mean colour, and each pixel takes the palette colour nearest to its histogram
// cell. No dithering.
TIndexedImage ReduceColours(const TBitmap& bitmap, int colours = 256);
