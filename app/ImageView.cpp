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

// Keeps an image edge of the given size within the view along one axis: a smaller image
// stays wholly inside, a larger one keeps at least a tenth of itself in view at either side.
int LimitAxis(int start, int size, int view)
{
    const int end = start + size;
    if (size < view) {
        if (start < 0)
            return 0;
        if (end > view)
            return view - size;
        return start;
    }
    const int g = size / 10;
    if (end < g)
        return g - size;
    if (start > view - g)
        return view - g;
    return start;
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
    : Display(Display), HScrollBar(HScrollBar), VScrollBar(VScrollBar), HScrollBarPanel(HScrollBarPanel), Panel(Panel)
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

void TImageView::Open(const TBitmap* Value)
{
    Picture = Value;
    Highlight = QRect();
    Zoom = zmActualSize;
    LayoutScrollBars();
    ImageLeft = 0;
    ImageTop = 0;
    Q_EMIT ZoomChanged();
}

void TImageView::DisplayPaint()
{
    if (!Picture)
        return;
    if (Zoom.IsActualSize())
        Display->Canvas()->Draw(ImageLeft, ImageTop, *Picture);
    else
        Display->Canvas()->Paint([this](QPainter& p) { ZoomedPicture.Paint(p, *Picture, Zoom, ImageLeft, ImageTop); });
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
    const int W = ZoomedWidth(), H = ZoomedHeight();
    RangeScrollBars(W - W / 2, H - H / 2);
}

void TImageView::RangeScrollBars(int HPosition, int VPosition)
{
    const int W = ZoomedWidth(), H = ZoomedHeight();
    const int HW = W / 2, HH = H / 2;
    SetScrollParams(VScrollBar, VPosition, -HH, H);
    VScrollBar->setPageStep(H / 10);
    VScrollBar->setSingleStep(H / 20);
    SetScrollParams(HScrollBar, HPosition, -HW, W);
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
    HScrollBar->setValue(W / 2 + ImageLeft);
    VScrollBar->setValue(H / 2 + ImageTop);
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
    ImageLeft = HScrollBar->value() - ZoomedWidth() / 2;
    Display->update();
}

void TImageView::VScrollBarChange()
{
    if (!Picture)
        return;
    ImageTop = VScrollBar->value() - ZoomedHeight() / 2;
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
    Left = LimitAxis(Left, ZoomedWidth(), Display->ClientWidth());
    Top = LimitAxis(Top, ZoomedHeight(), Display->ClientHeight());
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
    if (!Picture)
        return;
    const int oldW = ZoomedWidth(), oldH = ZoomedHeight();
    Zoom = Value;
    const int W = ZoomedWidth(), H = ZoomedHeight();
    ImageLeft = LimitAxis(KeepPoint(Anchor.x(), ImageLeft, oldW, W), W, Display->ClientWidth());
    ImageTop = LimitAxis(KeepPoint(Anchor.y(), ImageTop, oldH, H), H, Display->ClientHeight());
    RangeScrollBars(W / 2 + ImageLeft, H / 2 + ImageTop);
    // Showing or hiding a bar changed the view's size: the limits again, in the new size.
    MoveImageTo(ImageLeft, ImageTop);
    Q_EMIT ZoomChanged();
    Display->update();
}

void TImageView::FitToWindow()
{
    if (!Picture)
        return;
    // Fitted to the view without bars, since the fitted picture needs none; the picture goes
    // to the view's top-left corner, as after opening.
    HScrollBar->setVisible(false);
    HScrollBarPanel->setVisible(false);
    VScrollBar->setVisible(false);
    ActivateLayout();
    Zoom = FitZoom(Picture->Width(), Picture->Height(), Display->ClientWidth(), Display->ClientHeight());
    ImageLeft = 0;
    ImageTop = 0;
    RangeScrollBars(ZoomedWidth() / 2, ZoomedHeight() / 2);
    Q_EMIT ZoomChanged();
    Display->update();
}
