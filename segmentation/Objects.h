// The objects of a segmentation's result: the connected pieces of each of its colours, each
// with its pixel count, bounding box and centroid, numbered from 1 in the order of their first
// pixel (rows top to bottom, each row left to right).
#pragma once

#include "Planes.h"
#include "Types.h"

#include <QByteArray>

#include <cstdint>
#include <span>
#include <vector>

class TBitmap;

// Which neighbours a pixel joins: the four that share a side, or the eight that share a side
// or a corner.
enum class TConnectivity : std::uint8_t { cn4 = 4, cn8 = 8 };

// A plain record, as a table's rows are: made without a value it is unwritten, and
// TObjectInfo{} is all zeros.
struct TObjectInfo {
    TColor Colour;
    std::int32_t Left, Top, Right, Bottom; // the box, inclusive
    std::uint64_t Pixels;
    std::uint64_t SumX, SumY; // of the pixels' coordinates, for the centroid

    std::int32_t Width() const { return Right - Left + 1; }
    std::int32_t Height() const { return Bottom - Top + 1; }
    // The mean of the pixels' coordinates, pixel centres counted from 0.
    double CentroidX() const { return Pixels ? double(SumX) / double(Pixels) : 0.0; }
    double CentroidY() const { return Pixels ? double(SumY) / double(Pixels) : 0.0; }
};

// The objects' rows; growing it leaves the new rows unwritten, for the labelling to fill.
using TObjectTable = TPlane<TObjectInfo>;

struct TObjects {
    std::int32_t Width = 0, Height = 0;
    // The object id of every pixel, row by row.
    TPlane<std::uint32_t> Ids;
    // Table[id - 1] is object id.
    TObjectTable Table;
};

// Labels every pixel of the image with its object and measures the objects, on every scan
// thread; the result is the same on any number of threads. The labelling needs four bytes a
// pixel beside the table. RowsPerBand cuts the image into bands of that many rows, labelled
// apart and then joined; 0 picks a cut by the image's size.
TObjects FindObjects(const TBitmap& Image, TConnectivity Connectivity = TConnectivity::cn8, int RowsPerBand = 0);

// The table as CSV: a header, then one row per object of at least MinPixels pixels in id
// order, with its colour as #rrggbb and its centroid with two decimals.
QByteArray ObjectsCsv(std::span<const TObjectInfo> Table, std::uint64_t MinPixels = 1);
// A centroid's coordinate as the CSV gives it: Sum / Pixels with two decimals and "." as the
// separator.
QByteArray CentroidText(std::uint64_t Sum, std::uint64_t Pixels);
