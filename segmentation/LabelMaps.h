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
