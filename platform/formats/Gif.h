// GIF pictures over giflib: the first frame is read, one frame is written.
#pragma once

#include "BitmapPicture.h"

// Converts to a pf8bit bitmap with the frame's colours (or, after Assign, the bitmap that was
// assigned, as the single frame to write).
class TGIFImage final : public TBitmapPicture {
public:
    // Reads the logical screen and its first frame, interlaced or not, and stops there; later
    // frames of an animation are not decoded. Pixels that the frame leaves uncovered, and its
    // transparent pixels, take the logical screen's background colour when the file has a
    // global colour table, and white when it has none: the colour the frame would be seen on.
    // If the frame reaches beyond the logical screen, the picture grows to hold all of it.
    // Failures raise EInvalidGraphic with a message from the table in Gif.cpp ("GIF encoded
    // data is corrupt", "Unknown GIF version", ...). The picture keeps what it held before.
    void LoadFromStream(TMemoryStream& stream) override;
    // One frame, no extensions (so GIF87a). A 1, 4 or 8-bit picture is written with its own
    // palette, a deeper one with exactly its colours when it has at most 256, and reduced to
    // 256 by median cut, without dithering, when it has more.
    void SaveToStream(TMemoryStream& stream) const override;
    const char* ClassName() const override { return "TGIFImage"; }
};
