// The numbers of a segmentation's result: for every colour of the result, the range of the
// source picture's channel values under it and its share of the picture.
#pragma once

#include "Imageprocessing.h"
#include "Planes.h"

#include <QString>

#include <cstdint>
#include <vector>

// The channel values of the picture a result was made from, Width x Height of them: row by
// row (value of (x, y) at y * Width + x), or with ByColumns column by column (at x * Height + y),
// the order a clustering run keeps them in.
struct TSourceValues {
    int Width = 0;
    int Height = 0;
    TChannel Channel = TChannel::chLuminosity;
    TPlane<std::uint8_t> Values;
    bool ByColumns = false;
};
TSourceValues SourceValues(const TBitmap& Picture, TChannel Channel);

struct TRegionStatistic {
    TColor Colour;
    unsigned Low;  // the smallest source value under the colour
    unsigned High; // the largest
    std::uint64_t Pixels;
};

// One entry per distinct colour of Result, most pixels first, equal counts in the order of
// their #rrggbb form. Source is the picture the result was made from, in the channel of the
// run; it must have Result's size (EInvalidOperation otherwise).
std::vector<TRegionStatistic> RegionStatistics(const TBitmap& Result, const TSourceValues& Source);

// "#rrggbb", in lower case.
QString ColourText(TColor Colour);
// 100 x Pixels / Total with two decimals, rounded half up; "0.00" when Total is 0.
QString PercentText(std::uint64_t Pixels, std::uint64_t Total);
// The header "colour,low,high,pixels,percent", then one line "#rrggbb,low,high,pixels,percent"
// per entry, each line ended by a line feed.
QString RegionStatisticsCsv(const std::vector<TRegionStatistic>& Regions);
// The CSV text written to a file in UTF-8, safely: a failure (EFCreateError) leaves what was there.
void SaveRegionStatisticsCsv(const std::vector<TRegionStatistic>& Regions, const QString& FileName);
