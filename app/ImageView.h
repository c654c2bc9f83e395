// The main window's view of the working image: where the picture lies in the view, its
// scroll bars, dragging, the wheel and the arrow keys, the zoom and the painting.
#pragma once

#include "Controls.h"
#include "Preview.h"
#include "ViewZoom.h"
#include "ZoomedPicture.h"

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QRect>

#include <memory>

class QScrollBar;
class TBitmap;

class TImageView : public QObject {
    Q_OBJECT
public:
    // The view works the main window's widgets: Display shows the picture, the bars move it,
    // HScrollBarPanel holds the horizontal bar and Panel lays out all of them.
    TImageView(TPaintBox* Display, QScrollBar* HScrollBar, QScrollBar* VScrollBar, QWidget* HScrollBarPanel,
               QWidget* Panel);
    ~TImageView() override;

    // Shows a newly opened picture at actual size with its top-left corner at the view's;
    // with FitLarge, a picture larger than the view is fitted to it instead. The same
    // picture is shown until the next one; its pixels may change meanwhile.
    void Open(const TBitmap* Picture, bool FitLarge = false);
    // The picture's pixels changed: nothing drawn from them is kept.
    void PictureChanged() { ZoomedPicture.Discard(); }

    int GetImageLeft() const { return ImageLeft; }
    int GetImageTop() const { return ImageTop; }
    bool IsDragging() const { return Dragging; }
    TZoom GetZoom() const { return Zoom; }

    // Which way the bars work. By default they move the picture: a thumb moved right (down)
    // moves the picture right (down). With BarsMoveView they move the view over the picture
    // as in a document: a thumb moved right shows what lies further right.
    bool GetBarsMoveView() const { return BarsMoveView; }
    void SetBarsMoveView(bool Value);

    // The bars' ranges and thumbs for the picture's size in the view, and which bars show.
    void LayoutScrollBars();
    // The view's size changed: while Fit to window is in effect (from fitting until the next
    // zoom or picture) the picture is fitted again, otherwise the bars are laid out anew.
    void Resized();
    bool IsFitted() const { return Fitted; }
    // The arrow keys move the picture by a step, Page Up and Page Down by the view's height.
    // Returns whether the key was one of these.
    bool KeyDown(int Key, TShiftState Shift);
    // Shows the picture at a zoom, keeping the picture's point at Anchor (in Display
    // coordinates) where it is, as far as the view's limits allow.
    void SetZoom(TZoom Value, QPoint Anchor);
    // The View commands: a zoom step about the view's centre, actual size, or the whole
    // picture fitted to the view.
    void ZoomIn() { ApplyZoom(ZoomInFrom(Zoom), ViewCentre(), true); }
    void ZoomOut() { ApplyZoom(ZoomOutFrom(Zoom), ViewCentre(), true); }
    void ActualSize() { ApplyZoom(zmActualSize, ViewCentre(), true); }
    void FitToWindow();

    // A box of the picture, in its pixels, outlined over it by a dashed line of one screen
    // pixel just outside the box, black and white in turn so that it shows on any colour.
    // When the box lies out of sight, or is cut by the view's edge while it would fit, the
    // picture moves to show it in the middle, or beside the picture's edge when the middle
    // would uncover the view. An empty box shows none; opening a picture clears it.
    void SetHighlight(const QRect& Box);
    QRect GetHighlight() const { return Highlight; }

    // Shows another picture of the picture's size in its place, at the same zoom and
    // position: a preview that Make draws from the picture aside (see TPreviewer), from when
    // it is ready until EndPreview, which returns once the picture is no longer read; and,
    // over any preview, the picture before a change while ShowOriginal is given one (null
    // ends it), which must stay as it is while shown.
    void ShowPreview(TPreviewer::TMake Make);
    void EndPreview();
    bool ShowsPreview() const { return bool(Preview); }
    // How many previews have been shown since the view was made.
    std::uint64_t PreviewsShown() const { return PreviewCount; }
    void ShowOriginal(const TBitmap* Original);
    const TBitmap* ShownOriginal() const { return Original; }
    // The part of the zoomed picture the view shows.
    QRect VisiblePart() const;

Q_SIGNALS:
    // The picture is shown at a zoom anew (perhaps the same one).
    void ZoomChanged();

private:
    void DisplayPaint();
    // SetZoom; with Centred, Anchor is the view's centre, and the point kept there goes to
    // the centre of the view as the bars the new zoom needs leave it.
    void ApplyZoom(TZoom Value, QPoint Anchor, bool Centred);
    void SyncScrollBars();
    void HScrollBarChange();
    void VScrollBarChange();
    void DisplayMouseDown(int X, int Y);
    void DisplayMouseUp();
    void DisplayMouseMove(int X, int Y);
    // Ctrl+wheel zooms about the mouse; the wheel moves the picture up and down, Shift+wheel
    // (or a sideways wheel) left and right.
    void DisplayMouseWheel(TShiftState Shift, QPoint WheelDelta, int X, int Y);
    // The picture's size in the view, at the zoom.
    int ZoomedWidth() const;
    int ZoomedHeight() const;
    // Sets both bars' ranges and steps for the picture's size in the view, with the thumbs
    // where this image position puts them, then the thumbs from the image position as the
    // bars' clamping left it, and which bars show.
    void RangeScrollBars(int Left, int Top);
    // A thumb's position for the picture's edge at Start along a side of Size, and back.
    int ThumbFor(int Start, int Size) const;
    int StartFor(int Thumb, int Size) const;
    // Moves the picture to a proposed position within the drag limits, thumbs following.
    void MoveImageTo(int Left, int Top);
    // Lays out Panel now, so that the view's size reads as the bars shown leave it.
    void ActivateLayout();
    // Hides both bars and returns the view's size without them.
    QSize HideScrollBars();
    QPoint ViewCentre() const { return {Display->ClientWidth() / 2, Display->ClientHeight() / 2}; }
    // Where a box of the picture's pixels lies in the view, at the zoom and the position: the
    // view's pixels that show it, at least one each way.
    QRect ShownBox(const QRect& Box) const;

    TPaintBox* const Display;
    QScrollBar* const HScrollBar;
    QScrollBar* const VScrollBar;
    QWidget* const HScrollBarPanel;
    QWidget* const Panel;
    const TBitmap* Picture = nullptr;
    int ImageLeft = 0;
    int ImageTop = 0;
    int GrabX = 0;
    int GrabY = 0;
    bool Dragging = false;
    bool BarsMoveView = false;
    bool Fitted = false;
    TZoom Zoom = zmActualSize;
    TZoomedPicture ZoomedPicture;
    std::shared_ptr<const TBitmap> Preview;
    std::shared_ptr<TZoomedPicture> ZoomedPreview;
    const TBitmap* Original = nullptr;
    std::uint64_t PreviewCount = 0;
    TPreviewer Previewer;
    TZoomedPicture ZoomedOriginal;
    int WheelZoomTurn = 0; // eighths of a degree turned with Ctrl held, not yet a zoom step
    QRect Highlight;
};
