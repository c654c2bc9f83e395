// Paints the working image at a zoom other than actual size. A magnified picture shows each
// pixel as a crisp square. A reduced one shows area averages: each pixel shown is the mean of
// the picture's pixels it covers, taken from a chain of copies halved in both directions
// and kept in tiles as they come into view (all kept until the picture changes), so that
// panning costs about as much as the view is large, whatever the picture's size.
#pragma once

#include "ViewZoom.h"

#include <QImage>

#include <unordered_map>
#include <vector>

class QPainter;
class TBitmap;

class TZoomedPicture {
public:
    // The picture's pixels changed: the copies and tiles are made again when next needed.
    void Discard();
    // Makes what painting picture at zoom shows of part (in the zoomed picture's coordinates)
    // ahead of the painting: the halved copies and the tiles. On any thread, before the
    // first Paint.
    void Prepare(const TBitmap& picture, TZoom zoom, const QRect& part);
    // Paints picture at zoom with its top-left corner at (left, top), within the painter's
    // clip (or its whole device).
    void Paint(QPainter& painter, const TBitmap& picture, TZoom zoom, int left, int top);

private:
    // Makes the copies down to 1/2^level of the picture, if they are not there yet.
    void MakeLevels(const TBitmap& picture, int level);
    // The part (in the zoomed picture's coordinates) of the picture reduced to the zoom.
    QImage Reduced(const TBitmap& picture, TZoom zoom, const QRect& part);

    // Makes the tiles of part that are not there yet, side by side on the scan threads.
    void MakeTiles(const TBitmap& picture, TZoom zoom, const QRect& part);
    // Paints part of the reduced picture, at at in the view, from square tiles of it made
    // as they come into view and kept for the zoom, the most recently shown first.
    void PaintTiles(QPainter& painter, const TBitmap& picture, TZoom zoom, QPoint at, const QRect& part);

    static constexpr int kTile = 256;
    // Tiles kept: 64 MiB, enough for a reduced picture of 16 megapixels or for panning over a
    // larger one, where only the tiles coming into view are made.
    static constexpr std::size_t kTilesKept = 256;
    struct TTile {
        QImage Image;
        quint64 Used = 0; // the frame that last showed it
    };

    const TBitmap* Source = nullptr;
    int SourceWidth = 0, SourceHeight = 0;
    std::vector<QImage> Halved; // [k] is the picture at 1/2^(k+1)
    std::unordered_map<quint64, TTile> Tiles; // by row << 32 | column, at TilesZoom
    TZoom TilesZoom;
    quint64 Frame = 0;
};

// The picture halved in both directions: each pixel the rounded average of a 2 x 2 block;
// at an odd right or bottom edge, of the pixels there are.
QImage HalvedCopy(const TBitmap& picture);
QImage HalvedCopy(const QImage& image);
// Area averages of a picture whole.width() x whole.height() reduced by ratioX and ratioY
// (each at most about 2): the pixels of part, in the reduced picture's coordinates. source
// holds the picture's pixels from origin on, at least those that part covers.
QImage AreaAverage(const QImage& source, QPoint origin, QSize whole, double ratioX, double ratioY, const QRect& part);
