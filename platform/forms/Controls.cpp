/*
 * Draws, reports mouse input and shows progress on top of Qt widgets. A paint box hands its
 * handler a canvas bound to the running paint event; drawing done at another time collects in an
 * overlay image, which the next paint event lays on top and then drops. One scale factor keeps the
 * box's canvases, sizes and mouse positions in the same unit. The status bar holds a text and a
 * note and passes both to its label, which shortens the text while painting. The progress bar
 * records a position at once and leaves the redraw to a timer.
 */
#include "Controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>

TShiftState ShiftStateOf(Qt::KeyboardModifiers m, Qt::MouseButtons b)
{
    TShiftState s = 0;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

static QColor ToQColor(TColor c)
{
    return QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c)));
}

// Widths 0 and 1 both become Qt's width 0, a line one device pixel wide. The pen is cosmetic, so a
// width of 3 also stays 3 device pixels under the painter's scaling.
void TControlCanvas::ApplyPen()
{
    QPen pen(ToQColor(Pen.Color));
    pen.setWidth(std::max(Pen.Width, 1) == 1 ? 0 : Pen.Width);
    pen.setCosmetic(true);
    Painter.setPen(pen);
}

void TControlCanvas::LineTo(int x, int y)
{
    // The pen position moves to the target even when nothing is drawn, so that the next call
    // continues from there.
    const QPoint a(PenPos.x, PenPos.y), b(x, y);
    PenPos = {x, y};
    if (a == b)
        return;
    // The end point is not drawn: stop one step short along the major axis.
    const int dx = b.x() - a.x(), dy = b.y() - a.y();
    // From (2,5) to (6,5) dx is 4, so end becomes (5,5) and pixels 2 to 5 are covered. A following
    // line that starts at (6,5) then draws that pixel itself.
    QPoint end = b;
    if (std::abs(dx) >= std::abs(dy))
        end.rx() -= dx > 0 ? 1 : -1;
    else
        end.ry() -= dy > 0 ? 1 : -1;
    if (Pen.Width <= 1 && (dx == 0 || dy == 0)) {
        // A thin line along an axis covers whole pixels, so it is filled as the rectangle of
        // those pixels: scaled to a screen of more pixels (1.5 or 2 to one), it stays solid
        // and neighbouring lines meet, where a pen one screen pixel wide would leave gaps.
        Painter.fillRect(QRect(QPoint(std::min(a.x(), end.x()), std::min(a.y(), end.y())),
                               QPoint(std::max(a.x(), end.x()), std::max(a.y(), end.y()))),
                         ToQColor(Pen.Color));
        return;
    }
    // Set again for each line that gets here, because TextOut changes the same painter's pen.
    ApplyPen();
    if (end == a)
        Painter.drawPoint(a);
    else
        Painter.drawLine(a, end);
}

void TControlCanvas::FillRect(const TRect& r)
{
    Painter.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(Brush.Color));
}

// The y given is the top of the text, while drawText expects the baseline; the ascent of the font
// just set makes up the difference.
void TControlCanvas::TextOut(int x, int y, const QString& text)
{
    Painter.setFont(MakeQFont());
    Painter.setPen(ToQColor(Font.Color));
    const QFontMetrics fm(Painter.font());
    Painter.drawText(x, y + fm.ascent(), text);
}

void TControlCanvas::Paint(const std::function<void(QPainter&)>& paint)
{
    // Whatever pen, transform or clipping the callback sets is undone here, so later canvas calls
    // draw as before.
    Painter.save();
    paint(Painter);
    Painter.restore();
}

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Without tracking, Qt sends move events only while a button is held.
    setMouseTracking(true);
}

// The canvas refers to the painter and the painter draws on Overlay, so they go in that order,
// before the image.
TPaintBox::~TPaintBox()
{
    OverlayCanvas.reset();
    OverlayPainter.reset();
}

// Control units per widget unit. At a desktop factor of 1.5 with DevicePixels set, a widget 101
// units wide has a ClientWidth of 151, the half pixel being cut off.
qreal TPaintBox::Scale() const
{
    return DevicePixels ? devicePixelRatioF() : 1.0;
}

int TPaintBox::ClientWidth() const
{
    return int(width() * Scale());
}

int TPaintBox::ClientHeight() const
{
    return int(height() * Scale());
}

QPoint TPaintBox::ClientPoint(QPointF at) const
{
    return (at * Scale()).toPoint();
}

// The overlay canvas lasts until the next paint event, so callers should ask again instead of
// keeping the pointer. Pen, brush and font are copied from the box when the overlay is created;
// later calls before that paint get the canvas as it was left.
TCanvas* TPaintBox::Canvas()
{
    if (Current)
        return Current;
    if (!OverlayCanvas) {
        // As fine as the screen, so that what is drawn here is as sharp as a paint.
        const qreal dpr = devicePixelRatioF();
        // At least one pixel each way, since a painter cannot work on an empty image.
        Overlay = QImage(std::max(int(width() * dpr), 1), std::max(int(height() * dpr), 1), QImage::Format_ARGB32_Premultiplied);
        Overlay.setDevicePixelRatio(dpr);
        Overlay.fill(Qt::transparent);
        OverlayPainter = std::make_unique<QPainter>(&Overlay);
        // The image's pixel ratio already scales the painter. At 1.5 with DevicePixels set, the
        // factor 1/1.5 cancels that, and one unit is one image pixel.
        OverlayPainter->scale(1 / Scale(), 1 / Scale());
        OverlayCanvas = std::make_unique<TControlCanvas>(*OverlayPainter);
        OverlayCanvas->Pen = Pen;
        OverlayCanvas->Brush = Brush;
        OverlayCanvas->Font = Font;
    }
    // This only schedules a paint, so what the caller draws after getting the canvas still makes
    // it into that paint.
    update();
    return OverlayCanvas.get();
}

void TPaintBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.scale(1 / Scale(), 1 / Scale());
    TControlCanvas canvas(painter);
    canvas.Pen = Pen;
    canvas.Brush = Brush;
    canvas.Font = Font;
    // Canvas() called from within OnPaint now gives this local canvas, so the pointer has to be
    // cleared before the function ends.
    Current = &canvas;
    if (OnPaint)
        OnPaint(this);
    Current = nullptr;
    if (OverlayCanvas) {
        // What was drawn outside a paint event shows once, over the normal paint.
        OverlayCanvas.reset();
        // The painter must finish before its image is released.
        OverlayPainter.reset();
        // The overlay carries its own pixel ratio, so it is placed in plain widget units; the
        // box's scale would shrink it a second time.
        painter.resetTransform();
        painter.drawImage(0, 0, Overlay);
        Overlay = QImage();
    }
}

// Buttons other than right and middle, a side button for instance, count as left.
static TMouseButton ButtonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return TMouseButton::mbLeft;
    }
}

void TPaintBox::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = ClientPoint(e->position());
    if (OnMouseDown)
        OnMouseDown(this, ButtonOf(e->button()), ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

// Qt leaves the released button out of buttons(), so releasing left alone gives mbLeft without
// ssLeft in the shift state.
void TPaintBox::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = ClientPoint(e->position());
    if (OnMouseUp)
        OnMouseUp(this, ButtonOf(e->button()), ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TPaintBox::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = ClientPoint(e->position());
    if (OnMouseMove)
        OnMouseMove(this, ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TPaintBox::wheelEvent(QWheelEvent* e)
{
    // Without a handler the base class ignores the event, and Qt offers it to the parent, such as
    // a scroll area.
    if (!OnMouseWheel) {
        QWidget::wheelEvent(e);
        return;
    }
    const QPoint p = ClientPoint(e->position());
    OnMouseWheel(this, ShiftStateOf(e->modifiers(), e->buttons()), e->angleDelta(), p.x(), p.y());
}

TStatusLabel::TStatusLabel(QWidget* parent) : QLabel(parent)
{
    // Keeps characters such as "<" in a text from being read as markup.
    setTextFormat(Qt::PlainText);
}

void TStatusLabel::SetParts(const QString& text, const QString& note)
{
    Text = text;
    Note = note.isEmpty() ? QString() : QStringLiteral(" \u00B7 ") + note;
    setText(Text + Note);
    // The whole text on hovering, also when the label cuts it.
    setToolTip(text);
}

// Only Text is shortened; the note's width is set aside first. In a label 200 wide with a note of
// 40, the text gets 160. A note wider than the label leaves the text zero, not a negative width.
QString TStatusLabel::VisibleText() const
{
    const QFontMetrics metrics = fontMetrics();
    const int width = contentsRect().width();
    if (metrics.horizontalAdvance(text()) <= width)
        return text();
    return metrics.elidedText(Text, Qt::ElideMiddle, std::max(0, width - metrics.horizontalAdvance(Note))) + Note;
}

// Replaces QLabel's own painting, so text() can stay whole while the shortened form is drawn.
void TStatusLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), VisibleText(), foregroundRole());
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent), Label(new TStatusLabel(this))
{
    // A long text is cut at the window's edge; it never widens the window.
    Label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(Label, 1);
}

void TStatusBar::SetSimpleText(const QString& text)
{
    // A thread reporting progress sets the same text after every column.
    if (text == Text)
        return;
    Text = text;
    Show();
}

void TStatusBar::SetViewText(const QString& text)
{
    View = text;
    Show();
}

void TStatusBar::Show()
{
    Label->SetParts(Text, View);
}

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent), Pos(value())
{
    // Keeps Position() right when someone calls setValue directly.
    connect(this, &QProgressBar::valueChanged, this, [this](int v) { Pos = v; });
}

void TProgressBar::SetPosition(int position)
{
    if (position == Pos)
        return;
    Pos = position;
    Q_EMIT PositionChanged(Pos);
    // A running timer is not restarted, or steady moves would postpone the display for as long as
    // they last. Moves at 0, 10 and 30 ms lead to one redraw at about 40 ms, with the last
    // position.
    if (!Show.isActive())
        Show.start(kShowWithinMs, this);
}

void TProgressBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != Show.timerId())
        return QProgressBar::timerEvent(event);
    // A basic timer repeats until stopped; the next SetPosition that changes the position starts
    // it again.
    Show.stop();
    setValue(Pos);
}
