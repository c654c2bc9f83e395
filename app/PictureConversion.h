// A loaded picture as a bitmap.
#pragma once

#include "Picture.h"

// Converts the picture into bitmap by assignment; kinds that refuse it (icons, metafiles) are
// drawn instead onto a white bitmap of the picture's size, with their top-left corner at (0, 0).
void PictureToBitmap(const TPicture& picture, TBitmap& bitmap);
