// At a desktop scale factor of 1.5 or 2, the histogram tool's bars, ramp and markers stay
// solid, and the main view still shows one image pixel on each screen pixel (and at other
// zooms counts screen pixels too).
#include "FakeSurface.h"
#include "HistDialog.h"
#include "Main.h"
#include "MessageRecorder.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The scale the test runs at, as the environment asks for it; the windows must agree.
qreal RequestedScale()
{
    const QByteArray s = qgetenv("QT_SCALE_FACTOR");
    return s.isEmpty() ? 1.0 : s.toDouble();
}

QImage Grab(QWidget* w)
{
    EXPECT_DOUBLE_EQ(w->devicePixelRatioF(), RequestedScale());
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Where a unit's edge lands among screen pixels.
int Device(int units) { return int(std::lround(units * RequestedScale())); }

struct HistogramTool {
    explicit HistogramTool(const TBitmap& image)
    {
        Surface.Image = image;
        Window = new THistogramDialog(&Owner, &Surface, &Surface.Image);
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window));
        Window->KickStartTimerTimer(nullptr);
    }
    ~HistogramTool() { delete Window; }
    TPaintBox* Box(const char* name) const { return Window->findChild<TPaintBox*>(QString::fromLatin1(name)); }
    QWidget Owner;
    TFakeSurface Surface;
    THistogramDialog* Window;
};

// Every grey once: 256 bars of the full height, side by side.
TBitmap EveryGrey()
{
    TBitmap image(256, 1);
    for (int x = 0; x < 256; ++x)
        image.SetPixel(x, 0, RGB(x, x, x));
    return image;
}

TEST(HiDpi, HistogramBarsFillTheirColumns)
{
    HistogramTool tool(EveryGrey());
    const QImage shot = Grab(tool.Box("HistBox"));
    ASSERT_EQ(shot.size(), QSize(Device(256), Device(100)));
    int gaps = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            gaps += shot.pixel(x, y) != qRgb(0, 0, 0);
    EXPECT_EQ(gaps, 0);
}

TEST(HiDpi, TheRampIsSolidAndRisesStepByStep)
{
    HistogramTool tool(EveryGrey());
    const QImage shot = Grab(tool.Box("ColorsBox"));
    ASSERT_EQ(shot.size(), QSize(Device(256), Device(8)));
    for (int v = 0; v < 256; ++v)
        for (int x = Device(v); x < Device(v + 1); ++x)
            for (int y = 0; y < shot.height(); ++y)
                ASSERT_EQ(shot.pixel(x, y), qRgb(v, v, v)) << "value " << v << " at " << x << "," << y;
}

TEST(HiDpi, ThresholdMarksCoverTheirWholeColumn)
{
    HistogramTool tool(EveryGrey());
    tool.Window->findChild<QLineEdit*>(QStringLiteral("EdThreshold"))->setText(QStringLiteral("10,100,200"));
    for (int i = 0; i < 6; ++i)
        tool.Window->ChangeTimerTimer(nullptr);
    const QImage shot = Grab(tool.Box("MarkersBox"));
    ASSERT_EQ(shot.size(), QSize(Device(256), Device(10)));
    for (int y = Device(1); y < shot.height(); ++y) {
        int black = 0;
        for (int x = 0; x < shot.width(); ++x)
            black += shot.pixel(x, y) == qRgb(0, 0, 0);
        // Each mark is as wide as one unit on this screen.
        EXPECT_EQ(black, Device(11) - Device(10) + Device(101) - Device(100) + Device(201) - Device(200)) << y;
        for (int t : {10, 100, 200})
            for (int x = Device(t); x < Device(t + 1); ++x)
                EXPECT_EQ(shot.pixel(x, y), qRgb(0, 0, 0)) << t << " at " << x << "," << y;
    }
}

class HiDpiView : public ::testing::Test {
protected:
    void Open(int width, int height)
    {
        TBitmap image(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.SetPixel(x, y, RGB(x % 256, y % 256, (x / 256) * 40 + (x + y) % 3));
        Image = image;
        const QString name = Dir.filePath(QStringLiteral("view.bmp"));
        image.SaveToFile(name);
        Form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
        Form.LoadImage(name);
        ASSERT_EQ(Form.GetFileName(), name);
    }
    QTemporaryDir Dir;
    TMessageRecorder Boxes;
    TMainForm Form;
    TBitmap Image;
};

TEST_F(HiDpiView, OneImagePixelOnEachScreenPixel)
{
    Form.resize(500, 400);
    Open(1000, 800);
    TPaintBox* display = Form.Display;
    ASSERT_EQ(display->ClientWidth(), int(display->width() * RequestedScale()));
    // The client size counts whole screen pixels; a shot may hold one more, half covered.
    const QImage shot = Grab(display);
    ASSERT_GE(shot.width(), display->ClientWidth());
    ASSERT_GE(shot.height(), display->ClientHeight());
    int wrong = 0;
    for (int y = 0; y < display->ClientHeight(); ++y)
        for (int x = 0; x < display->ClientWidth(); ++x)
            wrong += QColor(shot.pixel(x, y)) != QColor(GetRValue(Image.GetPixel(x, y)), GetGValue(Image.GetPixel(x, y)),
                                                         GetBValue(Image.GetPixel(x, y)));
    EXPECT_EQ(wrong, 0);
}

TEST_F(HiDpiView, ZoomCountsScreenPixels)
{
    Form.resize(500, 400);
    Open(100, 80);
    // Twice as large: each image pixel a square of 2 x 2 screen pixels.
    Form.SetZoom({2, 1}, {0, 0});
    const QImage shot = Grab(Form.Display);
    int wrong = 0;
    for (int y = 0; y < std::min(160, Form.Display->ClientHeight()); ++y)
        for (int x = 0; x < std::min(200, Form.Display->ClientWidth()); ++x) {
            const TColor c = Image.GetPixel(x / 2, y / 2);
            wrong += QColor(shot.pixel(x, y)) != QColor(GetRValue(c), GetGValue(c), GetBValue(c));
        }
    EXPECT_EQ(wrong, 0);
    // Fitted: as large as the view in screen pixels, along the side that decides.
    Form.ViewFitToWindow->trigger();
    const int cw = Form.Display->ClientWidth(), ch = Form.Display->ClientHeight();
    EXPECT_EQ(Form.GetZoom(), FitZoom(100, 80, cw, ch));
    EXPECT_TRUE(ZoomedSize(100, Form.GetZoom()) == cw || ZoomedSize(80, Form.GetZoom()) == ch);
    EXPECT_FALSE(Form.HScrollBar->isVisible());
}

TEST_F(HiDpiView, ScrollBarsAndDragsCountScreenPixels)
{
    Form.resize(400, 300);
    Open(10, 10);
    const int cw = Form.Display->ClientWidth(), ch = Form.Display->ClientHeight();
    // Just narrower than the view in screen pixels: no bar, though wider than it in units
    // at a scale above 1.
    Open(cw - 4, ch - 4);
    EXPECT_FALSE(Form.HScrollBar->isVisible());
    EXPECT_FALSE(Form.VScrollBar->isVisible());
    Open(3 * cw, 3 * ch);
    EXPECT_TRUE(Form.HScrollBar->isVisible());
    EXPECT_TRUE(Form.VScrollBar->isVisible());
    // A drag of 30 by 20 units moves the image as many screen pixels.
    QTest::mousePress(Form.Display, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseMove(Form.Display, QPoint(70, 60));
    QTest::mouseRelease(Form.Display, Qt::LeftButton, {}, QPoint(70, 60));
    EXPECT_EQ(Form.GetImageLeft(), Device(70) - Device(40));
    EXPECT_EQ(Form.GetImageTop(), Device(60) - Device(40));
}

} // namespace
