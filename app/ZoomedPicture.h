// Paints the working image at a zoom other than actual size. A magnified picture shows each
// pixel as a crisp square. A reduced one shows area averages: each pixel shown is the mean of
// the picture's pixels it covers, taken from a chain of copies halved in both directions
// (kept until the picture changes), so that a frame costs about as much as the view is
// large, whatever the picture's size.
#pragma once

#include "ViewZoom.h"

#include <QImage>

#include <vector>

class QPainter;
class TBitmap;

class TZoomedPicture {
public:
    // The picture's pixels changed: the halved copies are made again when next needed.
    void Discard();
    // Paints picture at zoom with its top-left corner at (left, top), within the painter's
    // clip (or its whole device).
    void Paint(QPainter& painter, const TBitmap& picture, TZoom zoom, int left, int top);
private:
    // Makes the copies down to 1/2^level of the picture, if they are not there yet.
    void MakeLevels(const TBitmap& picture, int level);
    // The part (in the zoomed picture's coordinates) of the picture reduced to the zoom.
    QImage Reduced(const TBitmap& picture, TZoom zoom, const QRect& part);

    // A reduced picture up to this many pixels is kept whole for its zoom (64 MiB).
    static constexpr std::int64_t kCopyLimit = std::int64_t(16) << 20;

    const TBitmap* Source = nullptr;
    int SourceWidth = 0, SourceHeight = 0;
    std::vector<QImage> Halved; // [k] is the picture at 1/2^(k+1)
    QImage Copy;                // the whole picture at CopyZoom
    TZoom CopyZoom;
};

// The picture halved in both directions: each pixel the rounded average of a 2 x 2 block;
// at an odd right or bottom edge, of the pixels there are.
QImage HalvedCopy(const TBitmap& picture);
QImage HalvedCopy(const QImage& image);
// Area averages of a picture whole.width() x whole.height() reduced by ratioX and ratioY
// (each at most about 2): the pixels of part, in the reduced picture's coordinates. source
// holds the picture's pixels from origin on, at least those that part covers.
QImage AreaAverage(const QImage& source, QPoint origin, QSize whole, double ratioX, double ratioY, const QRect& part);
