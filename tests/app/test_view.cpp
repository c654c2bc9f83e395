// The view: scroll bar ranges and steps for the image size, which bars show, dragging with
// its limits, the thumbs tied to the image position, and painting at that position.
#include "MainFormFixture.h"

#include "Graphics.h"

#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>

using Bar = TBarState;

// Lays out the view for a chosen image size, so that the tests can state positions and bar values
// as plain numbers.
class ViewTest : public MainFormTest {
public:
    // Opens a pattern image of this size with the view at cw x ch before the bars show.
    void OpenInView(int w, int h, int cw, int ch)
    {
        // The view gets its size before the image is opened, so opening decides about the bars
        // with the final size.
        SizeView(cw, ch);
        Form->LoadImage(WriteImageFile(QStringLiteral("view.bmp"), w, h));
    }
};

TEST_F(ViewTest, BarsTakeTheirRangesStepsAndVisibilityFromTheImageSize)
{
    // The expected bars list minimum, maximum, large step, small step and visibility. For an image
    // size n these are -(n/2), n, n/10 and n/20 in whole numbers: a width of 2001 gives -1000,
    // 2001, 200 and 100.
    struct Row {
        const char* Name;
        int W, H, CW, CH;
        Bar Horizontal, Vertical;
    };
    const std::vector<Row> rows = {
        {"small image, no bars", 100, 100, 500, 400, {-50, 100, 10, 5, false}, {-50, 100, 10, 5, false}},
        {"large image, both bars", 2000, 1500, 500, 400, {-1000, 2000, 200, 100, true}, {-750, 1500, 150, 75, true}},
        {"odd sizes", 2001, 1501, 500, 400, {-1000, 2001, 200, 100, true}, {-750, 1501, 150, 75, true}},
        {"exactly as wide and as high as the view", 300, 200, 300, 200, {-150, 300, 30, 15, false},
         {-100, 200, 20, 10, false}},
        {"one pixel wider than the view", 301, 100, 300, 200, {-150, 301, 30, 15, true}, {-50, 100, 10, 5, false}},
        {"the horizontal bar takes height, so an image as high as the view needs the vertical bar", 600, 200, 500,
         200, {-300, 600, 60, 30, true}, {-100, 200, 20, 10, true}},
        {"narrower than 20: small step 0", 19, 19, 500, 400, {-9, 19, 1, 0, false}, {-9, 19, 1, 0, false}},
        {"narrower than 10: both steps 0", 9, 9, 500, 400, {-4, 9, 0, 0, false}, {-4, 9, 0, 0, false}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        OpenInView(r.W, r.H, r.CW, r.CH);
        EXPECT_EQ(BarOf(Form->HScrollBar), r.Horizontal);
        EXPECT_EQ(Form->HScrollBarPanel->isVisible(), r.Horizontal.Visible);
        EXPECT_EQ(BarOf(Form->VScrollBar), r.Vertical);
        // Opening puts the image at the corner for odd sizes too, unlike a resize, which leaves
        // those one pixel in.
        EXPECT_EQ(At(), QPoint(0, 0));
    }
}

TEST_F(ViewTest, DraggingMovesTheImageWithinItsLimits)
{
    // A drag moves the image by To minus From, then the limits apply. For the 400 x 300 image the
    // view's edges allow 500 - 400 = 100 and 400 - 300 = 100, less than the half size at which the
    // thumbs would end.
    struct Row {
        const char* Name;
        int W, H;
        QPoint From, To, Expected;
    };
    // The view is 500 x 400 with the bars that the image needs.
    const std::vector<Row> rows = {
        {"small image: left edge at -20 stays at 0, top at -5 stays at 0", 100, 100, {50, 50}, {30, 45}, {0, 0}},
        {"small image moves freely inside", 100, 100, {50, 50}, {80, 90}, {30, 40}},
        {"small image stops where its thumbs end, half its size in", 100, 100, {50, 50}, {900, 900}, {50, 50}},
        {"a nearly view-sized image stops at the right and bottom edges", 400, 300, {50, 50}, {900, 900},
         {100, 100}},
        {"grabbed at its bottom-right corner, which counts as inside", 100, 100, {100, 100}, {150, 120}, {50, 20}},
        {"pressed beside a small image: it does not move", 100, 100, {101, 50}, {300, 300}, {0, 0}},
        {"pressed below a small image: it does not move", 100, 100, {50, 101}, {300, 300}, {0, 0}},
        {"large image: its rightmost tenth stays at the view's left edge", 2000, 1500, {10, 10}, {-5000, -5000},
         {200 - 2000, 150 - 1500}},
        {"large image: its leftmost tenth stays at the view's right edge", 2000, 1500, {10, 10}, {5000, 5000},
         {500 - 200, 400 - 150}},
        {"large image moves freely in between", 2000, 1500, {300, 300}, {100, 250}, {-200, -50}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        Form->LoadImage(WriteImageFile(QStringLiteral("view.bmp"), r.W, r.H));
        SizeView(500, 400);
        ASSERT_EQ(At(), QPoint(r.W % 2, r.H % 2)); // a resize brings the image back
        // A thumb value of half the size means position 0, so every row starts at the corner: 1000
        // across and 750 down for the 2000 x 1500 image.
        Form->HScrollBar->setValue(r.W / 2);
        Form->VScrollBar->setValue(r.H / 2);
        ASSERT_EQ(At(), QPoint(0, 0));
        Drag(r.From, r.To);
        EXPECT_EQ(At(), r.Expected);
        EXPECT_FALSE(Form->IsDragging());
        // The thumb has to follow the drag by the same rule, half the size plus the position: at
        // -1800 the 2000 wide image has its thumb at -800.
        EXPECT_EQ(Form->HScrollBar->value(), r.W / 2 + r.Expected.x());
        EXPECT_EQ(Form->VScrollBar->value(), r.H / 2 + r.Expected.y());
    }
}

TEST_F(ViewTest, MovingWithoutAPressedButtonDoesNotPan)
{
    OpenInView(2000, 1500, 500, 400);
    // Two moves, so that a difference between them exists which could pan the image by mistake.
    QTest::mouseMove(Form->Display, {100, 100});
    QTest::mouseMove(Form->Display, {200, 200});
    EXPECT_EQ(At(), QPoint(0, 0));
}

TEST_F(ViewTest, ThumbsMoveTheImageTheSameWay)
{
    OpenInView(2000, 1500, 500, 400);
    // The position is the value less half the size: 1000 gives 0, 1300 gives 300, and 700 on the
    // vertical bar gives 700 - 750 = -50.
    Form->HScrollBar->setValue(1000);
    EXPECT_EQ(Form->GetImageLeft(), 0);
    Form->HScrollBar->setValue(1300);
    Form->VScrollBar->setValue(700);
    EXPECT_EQ(At(), QPoint(300, -50));
    // Keys move by SmallChange; the bar clamps at its ends.
    Form->HScrollBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // A small step is a twentieth of the width, 100 here, so the image goes from 300 to 400.
    EXPECT_EQ(Form->GetImageLeft(), 400);
    Form->HScrollBar->setValue(-5000);
    // The value is held at the minimum of -1000, and -1000 - 1000 = -2000. At the other end the
    // maximum of 2000 gives 1000.
    EXPECT_EQ(Form->GetImageLeft(), -2000);
    Form->HScrollBar->setValue(5000);
    EXPECT_EQ(Form->GetImageLeft(), 1000);
}

TEST_F(ViewTest, ResizingBringsAPannedImageBackToTheTopLeftCorner)
{
    struct Row {
        int W, H;
        QPoint Expected;
    };
    // The sizes are even, odd in both directions, and odd in height alone, which shows that the
    // extra pixel is decided for each axis by itself.
    for (const Row& r : std::vector<Row>{{2000, 1500, {0, 0}}, {2001, 1501, {1, 1}}, {2000, 1501, {0, 1}}}) {
        SCOPED_TRACE(testing::Message() << r.W << "x" << r.H);
        OpenInView(r.W, r.H, 500, 400);
        Drag({100, 100}, {-300, -200});
        // Makes sure that the image is really away from the corner, or the resize would have
        // nothing to bring back.
        ASSERT_EQ(At(), QPoint(-400, -300));
        // The size must really change for a resize event to arrive; processing the events lets the
        // form react before the position is read.
        Form->resize(Form->width() + 40, Form->height() + 30);
        QCoreApplication::processEvents();
        EXPECT_EQ(At(), r.Expected);
        EXPECT_EQ(Form->HScrollBar->value(), r.W / 2 + r.Expected.x());
    }
}

TEST_F(ViewTest, ChangeEventsFireOnceAndOnlyWhenThePositionMoves)
{
    OpenInView(2000, 1500, 500, 400);
    // Records the signals of the horizontal bar. takeFirst() removes the one it returns, so each
    // count below starts from zero.
    QSignalSpy changes(Form->HScrollBar, &QScrollBar::valueChanged);
    Form->FormResize(); // same range, same position
    EXPECT_EQ(changes.count(), 0);
    // The drag goes 300 to the left and not up or down, so the thumb goes from 1000 to 700 in a
    // single change.
    Drag({100, 100}, {-200, 100});
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.takeFirst().at(0).toInt(), 700);
    Form->FormResize(); // range unchanged, position back to 1000: one change
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.takeFirst().at(0).toInt(), 1000);
    // A smaller image: the old position lies outside the new range, yet the bar changes
    // once, straight to the new position.
    Form->LoadImage(WriteImageFile(QStringLiteral("small.bmp"), 100, 100));
    // The old value 1000 lies outside the new range of -50 to 100. Setting the range first would
    // clamp it to 100 and signal that, then signal 50 as a second change.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.takeFirst().at(0).toInt(), 50);
}

TEST_F(ViewTest, PaintsTheImageAtItsPositionOverTheBackground)
{
    OpenInView(60, 40, 500, 400);
    Drag({1, 1}, {26, 16}); // (0, 0) would mean the middle of the widget to QTest
    ASSERT_EQ(At(), QPoint(25, 15));
    // Grabs the widget as painted, so the test covers the drawing itself and not just the stored
    // position.
    const QImage shown = Form->Display->grab().toImage();
    const QColor background = Form->Panel3->palette().color(QPalette::Button);
    struct Probe {
        int X, Y;
    };
    // The four corners and one point inside: a shifted, cropped or mirrored picture would miss the
    // pattern at some of them.
    for (Probe p : std::vector<Probe>{{0, 0}, {59, 0}, {0, 39}, {59, 39}, {31, 17}}) {
        const TColor c = PatternPixel(p.X, p.Y, 0);
        EXPECT_EQ(shown.pixelColor(25 + p.X, 15 + p.Y), QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))))
            << p.X << "," << p.Y;
    }
    // At (25, 15) the 60 x 40 image covers 25 to 84 across and 15 to 54 down, so these two points
    // lie just outside opposite corners.
    EXPECT_EQ(shown.pixelColor(24, 15), background);
    EXPECT_EQ(shown.pixelColor(85, 55), background);
}

TEST_F(ViewTest, TheProgressBarSitsInTheLowerRightCornerOfTheView)
{
    // The second size is odd in both directions. For 321 x 207 the bar must start at (171, 197).
    for (QSize view : {QSize(500, 400), QSize(321, 207)}) {
        SizeView(view.width(), view.height());
        EXPECT_EQ(Form->ProgressBar->geometry(),
                  QRect(view.width() - 150, view.height() - 10, 150, 10));
    }
}

TEST_F(ViewTest, WithoutAnImageOnlyPressAndReleaseDoAnything)
{
    QTest::mousePress(Form->Display, Qt::LeftButton, {}, {10, 10});
    // The press starts a drag even with no image, and the release has to end it, or the form would
    // still be dragging when a picture is opened.
    EXPECT_TRUE(Form->IsDragging());
    QTest::mouseMove(Form->Display, {50, 50});
    EXPECT_EQ(At(), QPoint(0, 0));
    QTest::mouseRelease(Form->Display, Qt::LeftButton, {}, {50, 50});
    EXPECT_FALSE(Form->IsDragging());
    // Neither moving the thumb nor a resize may shift the position or bring up the bars while
    // nothing is open.
    Form->HScrollBar->setValue(5);
    Form->FormResize();
    EXPECT_EQ(At(), QPoint(0, 0));
    EXPECT_FALSE(Form->HScrollBar->isVisible());
    EXPECT_FALSE(Form->VScrollBar->isVisible());
}

TEST_F(ViewTest, AHighlightIsOutlinedJustOutsideItsBoxAtEveryZoom)
{
    OpenInView(60, 40, 500, 400);
    // The box covers the pixels 10 to 13 across and 5 to 7 down, as the right and bottom of a
    // QRect are its last pixels.
    const QRect box(10, 5, 4, 3);
    const auto colourOf = [](int x, int y) {
        const TColor c = PatternPixel(x, y, 0);
        return QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c)));
    };
    // Outline pixels are recognised by pure white or black, so the picture must have neither at
    // the points probed beside the ring.
    const auto inOutline = [](const QColor& c) { return c == QColor(Qt::white) || c == QColor(Qt::black); };
    struct TCase {
        const char* Name;
        TZoom Zoom;
        QRect Ring; // the outline, in the view: one pixel around the box's pixels there
        bool Exact;  // the box's corner pixels show the picture's own
    };
    // The ring is the scaled box plus one pixel on each side. At 3/2 the box runs from 15 to 14 *
    // 3/2 = 21, so its pixels are 15 to 20 and the ring 14 to 21; its top, 7.5, is rounded down to
    // 7, so the ring starts at 6.
    const TCase cases[] = {
        {"actual size", zmActualSize, QRect(QPoint(9, 4), QPoint(14, 8)), true},
        {"magnified twice", TZoom{2, 1}, QRect(QPoint(19, 9), QPoint(28, 16)), true},
        {"magnified one and a half", TZoom{3, 2}, QRect(QPoint(14, 6), QPoint(21, 12)), false},
        {"halved", TZoom{1, 2}, QRect(QPoint(4, 1), QPoint(7, 4)), false},
    };
    // Set once before the loop: the highlight is in picture coordinates and has to follow the zoom
    // without being set again.
    Form->SetHighlight(box);
    EXPECT_EQ(Form->GetHighlight(), box);
    for (const TCase& c : cases) {
        Form->SetZoom(c.Zoom, QPoint(0, 0));
        ASSERT_EQ(At(), QPoint(0, 0)) << c.Name;
        const QImage shown = Form->Display->grab().toImage();
        const QRect r = c.Ring;
        for (const QPoint p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), QPoint(r.left(), r.center().y()),
                               QPoint(r.center().x(), r.bottom())})
            EXPECT_TRUE(inOutline(shown.pixelColor(p))) << c.Name << ": " << p.x() << "," << p.y();
        EXPECT_EQ(shown.pixelColor(r.topLeft()), QColor(Qt::white)) << c.Name << ": the first dash is white";
        // The halved ring is 4 pixels wide, from 4 to 7, so a point 4 to the right of its corner
        // would lie beyond it.
        if (r.width() > 4) {
            EXPECT_EQ(shown.pixelColor(r.left() + 4, r.top()), QColor(Qt::black)) << c.Name << ": then black";
        }
        EXPECT_FALSE(inOutline(shown.pixelColor(r.topLeft() + QPoint(1, 1)))) << c.Name << ": the box is not covered";
        EXPECT_FALSE(inOutline(shown.pixelColor(r.bottomRight() - QPoint(1, 1)))) << c.Name;
        EXPECT_FALSE(inOutline(shown.pixelColor(r.topLeft() - QPoint(1, 1)))) << c.Name << ": nothing outside the ring";
        // With whole factors a view pixel can be matched to one picture pixel. At 3/2 and 1/2 the
        // colour is not compared, just the absence of the outline.
        if (c.Exact) {
            EXPECT_EQ(shown.pixelColor(r.topLeft() + QPoint(1, 1)), colourOf(box.left(), box.top())) << c.Name;
            EXPECT_EQ(shown.pixelColor(r.bottomRight() - QPoint(1, 1)), colourOf(box.right(), box.bottom())) << c.Name;
        }
    }

    Form->SetZoom(zmActualSize, QPoint(0, 0));
    Form->SetHighlight(QRect());
    // A pixel that was on the ring shows the picture again, so the old outline is painted over and
    // not merely forgotten.
    EXPECT_EQ(Form->Display->grab().toImage().pixelColor(9, 4), colourOf(9, 4)) << "an empty box clears the outline";
    Form->SetHighlight(box);
    Form->LoadImage(WriteImageFile(QStringLiteral("next.bmp"), 60, 40, 1));
    EXPECT_TRUE(Form->GetHighlight().isEmpty()) << "opening a picture clears it";
}

TEST_F(ViewTest, AHighlightOutOfSightBringsItsBoxIntoTheMiddleOfTheView)
{
    OpenInView(1000, 800, 200, 150);
    // Read from the display after opening, because the bars that this picture needs take room from
    // the 200 x 150 view.
    const int cw = Form->Display->ClientWidth(), ch = Form->Display->ClientHeight();
    Form->SetHighlight(QRect(500, 400, 10, 10));
    const QPoint at = At();
    // The middle of the box is 500 + 5 across and 400 + 5 down in the picture. The tolerance of 1
    // allows for rounding when the view is halved.
    EXPECT_NEAR(at.x() + 505, cw / 2, 1);
    EXPECT_NEAR(at.y() + 405, ch / 2, 1);
    EXPECT_EQ(Form->HScrollBar->value(), 500 + at.x()) << "the thumbs follow";

    // A box in sight, or one too large for the view that it partly shows, leaves the view alone.
    Form->SetHighlight(QRect(480, 390, 5, 5));
    EXPECT_EQ(At(), at);
    Form->SetHighlight(QRect(0, 0, 1000, 800));
    EXPECT_EQ(At(), at);
    // Cut by the view's edge while it would fit: moved to show it whole.
    Form->SetHighlight(QRect(-at.x() - 5, -at.y() + 20, 20, 20));
    // The middle of the box, 10 in from its left side, must come to the middle of the view.
    EXPECT_NEAR(At().x() + (-at.x() - 5) + 10, cw / 2, 1);

    // In the corner: the picture's corner goes to the view's, not past it.
    Form->SetHighlight(QRect(990, 790, 10, 10));
    // Centring the box would leave empty space past the picture, so the position stops where its
    // last column and row meet the view's edges.
    EXPECT_EQ(At(), QPoint(cw - 1000, ch - 800));
    // The same limit at the opposite corner: the position may not rise above 0, so this box stays
    // in the corner too.
    Form->SetHighlight(QRect(0, 0, 3, 3));
    EXPECT_EQ(At(), QPoint(0, 0));
}
