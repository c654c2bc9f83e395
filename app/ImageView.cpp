#include "ImageView.h"

#include "Forms.h"
#include "Graphics.h"

#include <QLayout>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdint>

namespace {

// Sets position and range of a bar at once, as one change: the position is clamped into
// [min, max], and the bar's change event fires once, and only if the stored position moved.
void SetScrollParams(QScrollBar* bar, int position, int min, int max)
{
    const int before = bar->value();
    {
        const QSignalBlocker block(bar);
        bar->setRange(min, max);
        bar->setValue(position);
    }
    if (bar->value() != before)
        Q_EMIT bar->valueChanged(bar->value());
}

// The positions of an image edge along one axis that a drag allows: a smaller image stays
// wholly inside the view, a larger one keeps at least a tenth of itself, or the whole view
// when a tenth is wider, in view at either side. The thumb's range, which puts the edge
// between -2*(size/2) and size - size/2, bounds them too.
struct TAxisLimits {
    int Low, High;
    int Clamp(int start) const { return std::clamp(start, Low, High); }
};

TAxisLimits AxisLimits(int size, int view)
{
    const int thumbLow = -2 * (size / 2), thumbHigh = size - size / 2;
    if (size < view)
        return {std::max(0, thumbLow), std::min(view - size, thumbHigh)};
    const int g = std::min(size / 10, view);
    return {std::max(g - size, thumbLow), std::min(view - g, thumbHigh)};
}

// One edge of a highlight's outline: a line of one pixel from (x0, y0) to (x1, y1), along
// one axis, white and black in turn every kDash pixels, drawn only where it meets clip.
void PaintDashedEdge(QPainter& painter, int x0, int y0, int x1, int y1, const QRect& clip)
{
    constexpr int kDash = 4;
    const bool across = y0 == y1;
    const int from = across ? x0 : y0, to = across ? x1 : y1;
    const int low = across ? clip.left() : clip.top(), high = across ? clip.right() : clip.bottom();
    const int at = across ? y0 : x0;
    if (at < (across ? clip.top() : clip.left()) || at > (across ? clip.bottom() : clip.right()))
        return;
    // Only the dashes in sight: a box around a whole picture at a large zoom is long.
    const int first = from + std::max(0, (low - from) / kDash) * kDash;
    for (int p = first; p <= std::min(to, high); p += kDash) {
        const int end = std::min(p + kDash - 1, to);
        const QColor colour = ((p - from) / kDash) % 2 == 0 ? Qt::white : Qt::black;
        if (across)
            painter.fillRect(QRect(QPoint(p, at), QPoint(end, at)), colour);
        else
            painter.fillRect(QRect(QPoint(at, p), QPoint(at, end)), colour);
    }
}

} // namespace

TImageView::TImageView(TPaintBox* Display, QScrollBar* HScrollBar, QScrollBar* VScrollBar, QWidget* HScrollBarPanel,
                       QWidget* Panel)
    : Display(Display), HScrollBar(HScrollBar), VScrollBar(VScrollBar), HScrollBarPanel(HScrollBarPanel), Panel(Panel),
      Previewer([this](std::shared_ptr<const TBitmap> shown, std::shared_ptr<TZoomedPicture> zoomed) {
          Preview = std::move(shown);
          ZoomedPreview = std::move(zoomed);
          ++PreviewCount;
          this->Display->update();
      })
{
    connect(HScrollBar, &QScrollBar::valueChanged, this, &TImageView::HScrollBarChange);
    connect(VScrollBar, &QScrollBar::valueChanged, this, &TImageView::VScrollBarChange);

    // One image pixel to one screen pixel, whatever the desktop's scale factor.
    Display->DevicePixels = true;
    Display->OnPaint = [this](QObject*) { DisplayPaint(); };
    Display->OnMouseDown = [this](QObject*, TMouseButton, TShiftState, int x, int y) { DisplayMouseDown(x, y); };
    Display->OnMouseUp = [this](QObject*, TMouseButton, TShiftState, int, int) { DisplayMouseUp(); };
    Display->OnMouseMove = [this](QObject*, TShiftState, int x, int y) { DisplayMouseMove(x, y); };
    Display->OnMouseWheel = [this](QObject*, TShiftState sh, QPoint d, int x, int y) {
        ShowingExceptions([&] { DisplayMouseWheel(sh, d, x, y); });
    };
    // The workers invalidate the view after drawing into the working image.
    connect(Display, &TPaintBox::Invalidated, this, &TImageView::PictureChanged);
}

TImageView::~TImageView()
{
    // The widgets outlive the view in their window's destruction.
    Display->OnPaint = nullptr;
    Display->OnMouseDown = nullptr;
    Display->OnMouseUp = nullptr;
    Display->OnMouseMove = nullptr;
    Display->OnMouseWheel = nullptr;
}

void TImageView::Open(const TBitmap* Value, bool FitLarge)
{
    Picture = Value;
    EndPreview();
    ShowOriginal(nullptr);
    Highlight = QRect();
    Zoom = zmActualSize;
    Fitted = false;
    if (FitLarge) {
        const QSize view = HideScrollBars();
        if (Picture->Width() > view.width() || Picture->Height() > view.height()) {
            FitToWindow();
            return;
        }
    }
    LayoutScrollBars();
    ImageLeft = 0;
    ImageTop = 0;
    Q_EMIT ZoomChanged();
}

void TImageView::ShowPreview(TPreviewer::TMake Make)
{
    if (Picture)
        Previewer.Request(Picture, std::move(Make), Zoom, VisiblePart());
}

void TImageView::EndPreview()
{
    Previewer.Stop();
    if (!Preview)
        return;
    Preview.reset();
    ZoomedPreview.reset();
    Display->update();
}

void TImageView::ShowOriginal(const TBitmap* Value)
{
    if (Value == Original)
        return;
    Original = Value;
    ZoomedOriginal.Discard();
    Display->update();
}

QRect TImageView::VisiblePart() const
{
    const QRect picture(ImageLeft, ImageTop, ZoomedWidth(), ZoomedHeight());
    return picture.intersected(QRect(0, 0, Display->ClientWidth(), Display->ClientHeight()))
        .translated(-ImageLeft, -ImageTop);
}

void TImageView::DisplayPaint()
{
    if (!Picture)
        return;
    // The picture before the last change over a preview, and a preview over the picture.
    const bool original = Original && Original->Width() == Picture->Width() && Original->Height() == Picture->Height();
    const TBitmap& shown = original ? *Original : Preview ? *Preview : *Picture;
    TZoomedPicture& zoomed = original ? ZoomedOriginal : Preview ? *ZoomedPreview : ZoomedPicture;
    if (Zoom.IsActualSize())
        Display->Canvas()->Draw(ImageLeft, ImageTop, shown);
    else
        Display->Canvas()->Paint([&](QPainter& p) { zoomed.Paint(p, shown, Zoom, ImageLeft, ImageTop); });
    if (Highlight.isEmpty())
        return;
    Display->Canvas()->Paint([this](QPainter& p) {
        const QRect ring = ShownBox(Highlight).adjusted(-1, -1, 1, 1);
        const QRect clip(0, 0, Display->ClientWidth(), Display->ClientHeight());
        PaintDashedEdge(p, ring.left(), ring.top(), ring.right(), ring.top(), clip);
        PaintDashedEdge(p, ring.left(), ring.bottom(), ring.right(), ring.bottom(), clip);
        PaintDashedEdge(p, ring.left(), ring.top() + 1, ring.left(), ring.bottom() - 1, clip);
        PaintDashedEdge(p, ring.right(), ring.top() + 1, ring.right(), ring.bottom() - 1, clip);
    });
}

QRect TImageView::ShownBox(const QRect& Box) const
{
    // Image pixel x covers the view's pixels from x * zw / w up to (x + 1) * zw / w, as the
    // zoomed picture paints it.
    const std::int64_t w = Picture->Width(), h = Picture->Height(), zw = ZoomedWidth(), zh = ZoomedHeight();
    const auto start = [](std::int64_t at, std::int64_t size, std::int64_t zoomed) { return int(at * zoomed / size); };
    const auto end = [](std::int64_t at, std::int64_t size, std::int64_t zoomed) {
        return int((at * zoomed + size - 1) / size) - 1;
    };
    const int left = start(Box.left(), w, zw), top = start(Box.top(), h, zh);
    const int right = std::max(left, end(std::int64_t(Box.right()) + 1, w, zw));
    const int bottom = std::max(top, end(std::int64_t(Box.bottom()) + 1, h, zh));
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(ImageLeft, ImageTop);
}

void TImageView::SetHighlight(const QRect& Box)
{
    Highlight = Box;
    if (Picture && !Box.isEmpty()) {
        const QRect shown = ShownBox(Box);
        const QRect view(0, 0, Display->ClientWidth(), Display->ClientHeight());
        const bool fits = shown.width() <= view.width() && shown.height() <= view.height();
        if (!view.contains(shown) && (fits || !view.intersects(shown))) {
            // In the middle, as far as the picture still covers the view: near its edge the
            // box shows beside the edge.
            const auto along = [](int at, int centre, int box, int size, int view) {
                return size < view ? at : std::clamp(at + centre - box, view - size, 0);
            };
            MoveImageTo(along(ImageLeft, view.center().x(), shown.center().x(), ZoomedWidth(), view.width()),
                        along(ImageTop, view.center().y(), shown.center().y(), ZoomedHeight(), view.height()));
        }
    }
    Display->update();
}

// Everything below works in the picture's size in the view, which at actual size is the
// working image's own size.

int TImageView::ZoomedWidth() const
{
    return ZoomedSize(Picture->Width(), Zoom);
}

int TImageView::ZoomedHeight() const
{
    return ZoomedSize(Picture->Height(), Zoom);
}

void TImageView::LayoutScrollBars()
{
    if (!Picture)
        return;
    // The thumbs at the far end of their ranges' middle: the picture goes to the view's
    // corner, or at most a pixel beside it along an odd side.
    const int W = ZoomedWidth(), H = ZoomedHeight();
    RangeScrollBars(W - W / 2 - W / 2, H - H / 2 - H / 2);
}

int TImageView::ThumbFor(int Start, int Size) const
{
    const int half = Size / 2;
    // The bar runs from -half to Size; moving the view mirrors the thumb within it.
    return BarsMoveView ? Size - half - half - Start : half + Start;
}

int TImageView::StartFor(int Thumb, int Size) const
{
    const int half = Size / 2;
    return BarsMoveView ? Size - half - half - Thumb : Thumb - half;
}

void TImageView::SetBarsMoveView(bool Value)
{
    BarsMoveView = Value;
    // The thumbs go where the picture's position puts them in the new direction.
    const QSignalBlocker blockH(HScrollBar), blockV(VScrollBar);
    SyncScrollBars();
}

void TImageView::RangeScrollBars(int Left, int Top)
{
    const int W = ZoomedWidth(), H = ZoomedHeight();
    const int HW = W / 2, HH = H / 2;
    SetScrollParams(VScrollBar, ThumbFor(Top, H), -HH, H);
    VScrollBar->setPageStep(H / 10);
    VScrollBar->setSingleStep(H / 20);
    SetScrollParams(HScrollBar, ThumbFor(Left, W), -HW, W);
    HScrollBar->setPageStep(W / 10);
    HScrollBar->setSingleStep(W / 20);
    SyncScrollBars();
}

void TImageView::ActivateLayout()
{
    Panel->layout()->invalidate();
    Panel->layout()->activate();
}

void TImageView::SyncScrollBars()
{
    if (!Picture)
        return;
    const int W = ZoomedWidth(), H = ZoomedHeight();
    HScrollBar->setValue(ThumbFor(ImageLeft, W));
    VScrollBar->setValue(ThumbFor(ImageTop, H));
    const bool wide = W > Display->ClientWidth();
    HScrollBar->setVisible(wide);
    HScrollBarPanel->setVisible(wide);
    // Showing or hiding the horizontal bar changes the view's height: lay out now to read it.
    ActivateLayout();
    VScrollBar->setVisible(H > Display->ClientHeight());
    ActivateLayout();
}

void TImageView::HScrollBarChange()
{
    if (!Picture)
        return;
    ImageLeft = StartFor(HScrollBar->value(), ZoomedWidth());
    Display->update();
}

void TImageView::VScrollBarChange()
{
    if (!Picture)
        return;
    ImageTop = StartFor(VScrollBar->value(), ZoomedHeight());
    Display->update();
}

void TImageView::DisplayMouseDown(int X, int Y)
{
    Dragging = true;
    GrabX = X - ImageLeft;
    GrabY = Y - ImageTop;
}

void TImageView::DisplayMouseUp()
{
    Dragging = false;
}

void TImageView::DisplayMouseMove(int X, int Y)
{
    if (!Dragging || !Picture)
        return;
    // A drag that began outside the image never moves it; the right and bottom edges count as inside.
    if (GrabX < 0 || GrabX > ZoomedWidth() || GrabY < 0 || GrabY > ZoomedHeight())
        return;
    MoveImageTo(X - GrabX, Y - GrabY);
}

void TImageView::MoveImageTo(int Left, int Top)
{
    Left = AxisLimits(ZoomedWidth(), Display->ClientWidth()).Clamp(Left);
    Top = AxisLimits(ZoomedHeight(), Display->ClientHeight()).Clamp(Top);
    if (Left != ImageLeft || Top != ImageTop)
        Display->update();
    ImageLeft = Left;
    ImageTop = Top;
    SyncScrollBars();
}

void TImageView::DisplayMouseWheel(TShiftState Shift, QPoint WheelDelta, int X, int Y)
{
    if (!Picture)
        return;
    // One step per notch (120 eighths of a degree); finer wheels add up to a notch.
    constexpr int kNotch = 120;
    if (Shift & ssCtrl) {
        WheelZoomTurn += WheelDelta.y() != 0 ? WheelDelta.y() : WheelDelta.x();
        for (; WheelZoomTurn >= kNotch; WheelZoomTurn -= kNotch)
            SetZoom(ZoomInFrom(Zoom), {X, Y});
        for (; WheelZoomTurn <= -kNotch; WheelZoomTurn += kNotch)
            SetZoom(ZoomOutFrom(Zoom), {X, Y});
        return;
    }
    int dx = WheelDelta.x(), dy = WheelDelta.y();
    if (Shift & ssShift) {
        dx += dy;
        dy = 0;
    }
    // Turning the wheel away shows what lies above (to the left): the picture moves down (right).
    MoveImageTo(ImageLeft + ZoomedWidth() / 20 * dx / kNotch, ImageTop + ZoomedHeight() / 20 * dy / kNotch);
}

bool TImageView::KeyDown(int Key, TShiftState Shift)
{
    if (!Picture || (Shift & (ssCtrl | ssAlt)))
        return false;
    // The keys move the view over the picture, as in a document: Down shows what lies below.
    int dx = 0, dy = 0;
    switch (Key) {
    case Qt::Key_Left: dx = ZoomedWidth() / 20; break;
    case Qt::Key_Right: dx = -(ZoomedWidth() / 20); break;
    case Qt::Key_Up: dy = ZoomedHeight() / 20; break;
    case Qt::Key_Down: dy = -(ZoomedHeight() / 20); break;
    case Qt::Key_PageUp: dy = Display->ClientHeight(); break;
    case Qt::Key_PageDown: dy = -Display->ClientHeight(); break;
    default: return false;
    }
    MoveImageTo(ImageLeft + dx, ImageTop + dy);
    return true;
}

// ---- Zoom ----

void TImageView::SetZoom(TZoom Value, QPoint Anchor)
{
    ApplyZoom(Value, Anchor, false);
}

void TImageView::ApplyZoom(TZoom Value, QPoint Anchor, bool Centred)
{
    if (!Picture)
        return;
    const int oldW = ZoomedWidth(), oldH = ZoomedHeight();
    Zoom = Value;
    Fitted = false;
    const int W = ZoomedWidth(), H = ZoomedHeight();
    const int left = KeepPoint(Anchor.x(), ImageLeft, oldW, W), top = KeepPoint(Anchor.y(), ImageTop, oldH, H);
    // The bars that the new size needs come first: showing or hiding one changes the view's
    // size, and with it the view's centre and the limits.
    RangeScrollBars(left, top);
    // The point kept at the view's centre goes to the centre of the view as it now is.
    const QPoint shift = Centred ? ViewCentre() - Anchor : QPoint();
    MoveImageTo(left + shift.x(), top + shift.y());
    Q_EMIT ZoomChanged();
    Display->update();
}

QSize TImageView::HideScrollBars()
{
    HScrollBar->setVisible(false);
    HScrollBarPanel->setVisible(false);
    VScrollBar->setVisible(false);
    ActivateLayout();
    return {Display->ClientWidth(), Display->ClientHeight()};
}

void TImageView::Resized()
{
    if (Fitted)
        FitToWindow();
    else
        LayoutScrollBars();
}

void TImageView::FitToWindow()
{
    if (!Picture)
        return;
    // Fitted to the view without bars, since the fitted picture needs none; the picture goes
    // to the view's top-left corner, as after opening.
    const QSize view = HideScrollBars();
    Zoom = FitZoom(Picture->Width(), Picture->Height(), view.width(), view.height());
    ImageLeft = 0;
    ImageTop = 0;
    RangeScrollBars(0, 0);
    Fitted = true;
    Q_EMIT ZoomChanged();
    Display->update();
}
