// Windows metafiles: placeable old-style metafiles (.wmf) and enhanced metafiles (.emf),
// played by our own players onto a canvas through a QPainter.
#pragma once

#include "Graphics.h"

#include <cstdint>
#include <vector>

class TMetafile final : public TGraphic {
public:
    // Size in pixels at 96 dots per inch: from the placeable header's box and units per
    // inch, or from the enhanced header's frame.
    int Width() const override { return W; }
    int Height() const override { return H; }
    // Plays the records into the rectangle of the picture's size at (x, y); what they
    // leave undrawn keeps the canvas as it was.
    void Draw(TCanvas& canvas, int x, int y) const override;
    // Reads the header and checks every record. Damage raises EInvalidGraphic
    // "Metafile is not valid"; the metafile then keeps what it held.
    void LoadFromStream(TMemoryStream& stream) override;
    const char* ClassName() const override { return "TMetafile"; }

    bool Enhanced() const { return IsEnhanced; }

private:
    std::vector<std::uint8_t> Data;
    int W = 0, H = 0;
    bool IsEnhanced = false;
};
