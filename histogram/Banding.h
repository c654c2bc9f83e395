// Segmentation by bands of channel values: every pixel takes the colour of the band its
// channel value falls in. The histogram worker runs it column by column; parvalo-batch
// runs it directly, the Python module on rows of its arrays.
#pragma once

#include "Imageprocessing.h"

#include <functional>
#include <vector>

// Recolours every pixel of the image with the colour of the band its channel value falls in
// (a value in no band keeps its pixel). The columns are finished in order, and after each
// one ColumnDone(x) runs. When it returns false no further column is reported and the pass
// ends soon after (columns not reported may or may not be recoloured). Not a channel:
// nothing is recoloured, but every column is still reported.
void RecolorByBands(TBitmap& Image, const std::vector<unsigned int>& Thresholds, TChannel Channel,
                     const std::function<bool(int x)>& ColumnDone);

// The same for rows of 24-bit pixels, written into Dest's rows, DestStride bytes apart, which
// may be Source's own: every pixel of Dest takes the colour of the band of its pixel of Source,
// or that pixel itself when its value lies in no band (or Channel is not a channel). The rows
// are banded on every scan thread, in no order.
void BandRows24(const TPixelRows24& Source, std::uint8_t* Dest, std::ptrdiff_t DestStride,
                const std::vector<unsigned int>& Thresholds, TChannel Channel);
