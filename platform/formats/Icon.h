// Windows icons (.ico): a directory of images of several sizes and depths, each a DIB
// with its transparency mask or a PNG stream. The icon shows its largest image.
#pragma once

#include "Graphics.h"

#include <QImage>

// Icons hold at most 256 x 256 pixels by their format; PNG entries can claim more, so
// anything beyond this is refused.
constexpr int kMaxIconDimension = 1024;

class TIcon final : public TGraphic {
public:
    int Width() const override { return Picture.width(); }
    int Height() const override { return Picture.height(); }
    // Transparent pixels leave the canvas as it was; partly transparent ones blend with it.
    void Draw(TCanvas& canvas, int x, int y) const override;
    // Chooses the image with the most pixels, then the most colours. Refusals raise
    // EInvalidGraphic; the icon then keeps what it held. A PNG entry is read by the PNG
    // reader, with the limits and messages of a .png file, its alpha kept.
    void LoadFromStream(TMemoryStream& stream) override;
    const char* ClassName() const override { return "TIcon"; }

    // The chosen image, ARGB.
    const QImage& Image() const { return Picture; }

private:
    QImage Picture;
};
