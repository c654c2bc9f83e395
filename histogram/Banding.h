// Segmentation by bands of channel values: every pixel takes the colour of the band its
// channel value falls in. The histogram worker runs it column by column; parvalo-batch
// runs it directly.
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
