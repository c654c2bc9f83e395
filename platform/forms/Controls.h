// Controls the windows need in a shape Qt does not offer directly.
#pragma once

#include "Graphics.h"

#include <QLabel>
#include <QBasicTimer>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include <functional>

class QPainter;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Modifier keys and mouse buttons held during an event.
enum TShiftFlag : unsigned {
    ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32
};
using TShiftState = unsigned;

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

// The canvas of a control during its paint event: draws through the painter of that event.
class TControlCanvas final : public TCanvas {
public:
    explicit TControlCanvas(QPainter& painter) : Painter(painter) {}
    void LineTo(int x, int y) override;
    void FillRect(const TRect& r) override;
    void TextOut(int x, int y, const QString& text) override;
    void Paint(const std::function<void(QPainter&)>& paint) override;

private:
    void ApplyPen();
    QPainter& Painter;
};

// A control that shows whatever its OnPaint handler draws on its Canvas. The handler can be
// swapped at run time. Canvas is valid only while OnPaint runs; outside a paint event it is
// a canvas that paints onto the control at once (as drawing on a window's canvas would).
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent = nullptr);
    ~TPaintBox() override;

    std::function<void(QObject* sender)> OnPaint;
    std::function<void(QObject* sender, TMouseButton, TShiftState, int x, int y)> OnMouseDown;
    std::function<void(QObject* sender, TMouseButton, TShiftState, int x, int y)> OnMouseUp;
    std::function<void(QObject* sender, TShiftState, int x, int y)> OnMouseMove;
    // The wheel turned over the control: the turn in eighths of a degree (y up, x left).
    std::function<void(QObject* sender, TShiftState, QPoint wheelDelta, int x, int y)> OnMouseWheel;

    // The canvas of the current paint event, or one that paints straight onto the control.
    TCanvas* Canvas();
    // What the control shows has changed: it is painted again, and Invalidated tells whoever
    // keeps something drawn from it. A repaint for another reason is a plain update().
    void Invalidate()
    {
        Q_EMIT Invalidated();
        update();
    }
    // With DevicePixels set, the box counts in the screen's own pixels, whatever the scale
    // factor of the desktop: its canvases draw one unit to one screen pixel, mouse positions
    // come in the same units, and ClientWidth and ClientHeight give its size in them. Without
    // it they are the toolkit's scaled units, as width() and height().
    bool DevicePixels = false;
    int ClientWidth() const;
    int ClientHeight() const;
    // Pen, brush and font that every canvas of this control starts with.
    TPen Pen;
    TBrush Brush;
    TFont Font;

Q_SIGNALS:
    void Invalidated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    qreal Scale() const;
    QPoint ClientPoint(QPointF at) const;
    TCanvas* Current = nullptr;
    // Drawing outside a paint event goes into this image, which the next paints show
    // underneath until the control is invalidated.
    QImage Overlay;
    std::unique_ptr<QPainter> OverlayPainter;
    std::unique_ptr<TControlCanvas> OverlayCanvas;
};

// The status bar's label. A text wider than the label is cut in its middle, where "..."
// stands for what is left out, so that its start, its end (a file's name and the picture's
// size) and the note after it stay in view.
class TStatusLabel : public QLabel {
public:
    explicit TStatusLabel(QWidget* parent = nullptr);
    // Shows the text, and the note after it unless the note is empty.
    void SetParts(const QString& text, const QString& note);
    // The text as it is painted at the label's width.
    QString VisibleText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString Text, Note;
};

// A status bar with one simple panel whose text is SimpleText.
class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    QString SimpleText() const { return Text; }
    void SetSimpleText(const QString& text);
    // A short note on the view (its zoom), shown after the text; empty shows none.
    QString ViewText() const { return View; }
    void SetViewText(const QString& text);
    // The text as it shows, whole, and as it is painted at the bar's width.
    QString ShownText() const { return Label->text(); }
    QString VisibleText() const { return Label->VisibleText(); }

private:
    void Show();
    TStatusLabel* Label;
    QString Text, View;
};

// A progress bar whose Position may move after every column of a long scan. The bar shows the
// position from the event loop, within 40 ms of a move: QProgressBar's own setValue takes
// microseconds and repaints at once, which a thread that reports every column would wait for
// each time.
class TProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent = nullptr);
    // The last position set, here or through the bar's own setValue.
    int Position() const { return Pos; }
    void SetPosition(int position);

Q_SIGNALS:
    void PositionChanged(int position);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    static constexpr int kShowWithinMs = 40;
    int Pos;
    QBasicTimer Show;
};

// A timer with a user tag, as the windows' countdowns use.
class TTimer : public QTimer {
    Q_OBJECT
public:
    using QTimer::QTimer;
    int Tag = 0;
    bool Enabled() const { return isActive(); }
    void SetEnabled(bool on) { on ? start() : stop(); }
};
