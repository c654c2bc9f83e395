// Zoom factors of the view: the steps of Zoom in and Zoom out, fitting a picture to the
// view, the size of a picture at a zoom, and the zoom as the status bar shows it.
#pragma once

#include <QString>

#include <cstdint>

// A zoom factor Num/Den, kept as a fraction so that sizes at it are exact.
struct TZoom {
    int Num = 1, Den = 1;
    bool IsActualSize() const { return Num == Den; }
    friend bool operator==(TZoom a, TZoom b) { return std::int64_t(a.Num) * b.Den == std::int64_t(b.Num) * a.Den; }
    friend bool operator<(TZoom a, TZoom b) { return std::int64_t(a.Num) * b.Den < std::int64_t(b.Num) * a.Den; }
};

inline constexpr TZoom zmActualSize{1, 1};
inline constexpr TZoom zmSmallest{1, 16};
inline constexpr TZoom zmLargest{16, 1};

// The next step of 1/16 ... 1/2, 2/3, 1, 3/2, 2, 3, 4 ... 16 above (below) the zoom, or the
// zoom itself at the end of the steps. A zoom between steps (after fitting) goes to the
// nearest step in that direction.
TZoom ZoomInFrom(TZoom zoom);
TZoom ZoomOutFrom(TZoom zoom);
// The largest zoom at which a picture of w x h fits a view of cw x ch, within the steps' ends.
TZoom FitZoom(int w, int h, int cw, int ch);
// The size of a picture's side at the zoom, rounded down and at least 1 pixel.
int ZoomedSize(int size, TZoom zoom);
// The zoom in percent, as "25%", "66.7%" or "1600%".
QString ZoomText(TZoom zoom);
// Where a picture's edge goes when the picture's side changes from oldSize to newSize, so
// that the picture's point at the view coordinate anchor stays there.
int KeepPoint(int anchor, int start, int oldSize, int newSize);
