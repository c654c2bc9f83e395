// The view at other zooms than actual size: the zoom steps and fitting, the bars' ranges,
// placement and drag limits in the zoomed picture's size, the point under the mouse or the
// view's centre kept, moving by keys and wheel, the zoom in the status bar, the View
// commands' states, and painting.
#include "MainFormFixture.h"

#include "Graphics.h"
#include "ZoomedPicture.h"

#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <vector>

static std::ostream& operator<<(std::ostream& os, TZoom z) { return os << z.Num << "/" << z.Den; }

namespace {

TEST(ZoomSteps, ZoomInAndOutWalkTheStepsAndStopAtTheirEnds)
{
    const std::vector<TZoom> steps = {{1, 16}, {1, 12}, {1, 8}, {1, 6}, {1, 4}, {1, 3}, {1, 2}, {2, 3}, {1, 1},
                                      {3, 2},  {2, 1},  {3, 1}, {4, 1}, {6, 1}, {8, 1}, {12, 1}, {16, 1}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << steps[i]);
        EXPECT_EQ(ZoomInFrom(steps[i]), steps[std::min(i + 1, steps.size() - 1)]);
        EXPECT_EQ(ZoomOutFrom(steps[i]), steps[i == 0 ? 0 : i - 1]);
    }
    // Between two steps (a fitted zoom), each command goes to the nearer step its way.
    EXPECT_EQ(ZoomInFrom({5, 12}), TZoom({1, 2}));
    EXPECT_EQ(ZoomOutFrom({5, 12}), TZoom({1, 3}));
    EXPECT_EQ(ZoomInFrom({1, 20}), TZoom({1, 16}));
}

TEST(ZoomSteps, FitTakesTheNarrowerSideWithinTheStepsEnds)
{
    struct Row {
        const char* Name;
        int W, H, CW, CH;
        TZoom Expected;
    };
    const std::vector<Row> rows = {
        {"a 24 MP photo in a wide view: the width decides", 6000, 4000, 500, 400, {1, 12}},
        {"a tall picture: the height decides", 1000, 4000, 500, 400, {1, 10}},
        {"exactly the view's size", 500, 400, 500, 400, {1, 1}},
        {"a small picture is magnified", 100, 80, 500, 400, {5, 1}},
        {"an icon stops at 16 times", 16, 16, 500, 400, {16, 1}},
        {"a very long strip stops at 1/16", 100000, 10, 500, 400, {1, 16}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        const TZoom fit = FitZoom(r.W, r.H, r.CW, r.CH);
        EXPECT_EQ(fit, r.Expected);
        if (zmSmallest < fit) {
            EXPECT_LE(ZoomedSize(r.W, fit), r.CW);
            EXPECT_LE(ZoomedSize(r.H, fit), r.CH);
        }
    }
}

TEST(ZoomSteps, SizesRoundDownToAtLeastOnePixelAndTextsArePercent)
{
    EXPECT_EQ(ZoomedSize(2001, {1, 2}), 1000);
    EXPECT_EQ(ZoomedSize(2000, {2, 3}), 1333);
    EXPECT_EQ(ZoomedSize(9, {1, 16}), 1);
    EXPECT_EQ(ZoomedSize(0, {1, 16}), 0);
    EXPECT_EQ(ZoomedSize(40000, {16, 1}), 640000);
    struct Row {
        TZoom Zoom;
        const char* Text;
    };
    for (Row r : std::vector<Row>{{{1, 16}, "6.3%"}, {{1, 4}, "25%"}, {{1, 8}, "12.5%"}, {{2, 3}, "66.7%"},
                                  {{1, 1}, "100%"}, {{3, 2}, "150%"}, {{16, 1}, "1600%"}, {{500, 6000}, "8.3%"}})
        EXPECT_EQ(ZoomText(r.Zoom), QString::fromLatin1(r.Text)) << r.Zoom;
}

// The mean of the picture's pixels that one pixel of the picture reduced to zw x zh covers,
// each weighted by the share of it covered.
QColor MeanUnder(const TBitmap& picture, int zw, int zh, int ox, int oy)
{
    const double rx = double(picture.Width()) / zw, ry = double(picture.Height()) / zh;
    double sum[3] = {}, total = 0;
    for (int y = int(oy * ry); y < std::min(picture.Height(), int(std::ceil((oy + 1) * ry))); ++y)
        for (int x = int(ox * rx); x < std::min(picture.Width(), int(std::ceil((ox + 1) * rx))); ++x) {
            const double w = (std::min(x + 1.0, (ox + 1) * rx) - std::max(double(x), ox * rx)) *
                             (std::min(y + 1.0, (oy + 1) * ry) - std::max(double(y), oy * ry));
            const TColor c = picture.GetPixel(x, y);
            sum[0] += w * GetRValue(c);
            sum[1] += w * GetGValue(c);
            sum[2] += w * GetBValue(c);
            total += w;
        }
    return QColor(int(sum[0] / total + 0.5), int(sum[1] / total + 0.5), int(sum[2] / total + 0.5));
}

TEST(ZoomedPicture, EachPixelShownIsTheMeanOfThePixelsItCovers)
{
    // Waves a hundred or more pixels long: a part shown from the wrong place, or a pixel left out,
    // shows as a large difference, while averaging halved copies first stays close.
    TBitmap waves(700, 500);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 700; ++x)
            waves.SetPixel(x, y, RGB(unsigned(127.5 + 127 * std::sin(x / 25.0)), unsigned(127.5 + 127 * std::cos(y / 19.0)),
                                     unsigned(127.5 + 127 * std::sin((x + y) / 31.0))));
    // From the picture itself (2/3), from halved copies (the rest); off the grid of steps (5/17).
    for (TZoom zoom : {TZoom{2, 3}, TZoom{1, 3}, TZoom{1, 4}, TZoom{3, 10}, TZoom{5, 17}, TZoom{1, 8}}) {
        SCOPED_TRACE(testing::Message() << zoom);
        // Sharp detail where the picture itself is reduced, which is exact.
        const TBitmap& picture = zoom == TZoom{2, 3} ? PatternBitmap(700, 500, 3) : waves;
        const int zw = ZoomedSize(700, zoom), zh = ZoomedSize(500, zoom);
        // A view smaller than the reduced picture, which lies partly above and left of it.
        QImage view(300, 200, QImage::Format_RGB32);
        view.fill(Qt::magenta);
        TZoomedPicture shown;
        {
            QPainter painter(&view);
            shown.Paint(painter, picture, zoom, -37, -53);
        }
        // Halved copies round and widen the average a little; the last row and column of a
        // copy of odd size stand for fewer pixels, so the picture's far edges are left out.
        const int tolerance = zoom == TZoom{2, 3} ? 3 : 10; // summed over the three channels
        for (int y = 0; y < std::min(200, zh - 53 - 2); ++y)
            for (int x = 0; x < std::min(300, zw - 37 - 2); ++x) {
                const QColor want = MeanUnder(picture, zw, zh, x + 37, y + 53), got = view.pixelColor(x, y);
                ASSERT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                              std::abs(got.blue() - want.blue()),
                          tolerance)
                    << x << "," << y << " got " << got.name().toStdString() << " want " << want.name().toStdString();
            }
        if (zw - 37 < 300) {
            EXPECT_EQ(view.pixelColor(zw - 37, 0), QColor(Qt::magenta));
        }
    }
}

using Bar = TBarState;

class ZoomTest : public MainFormTest {
public:
    void Wheel(QPoint at, QPoint delta, Qt::KeyboardModifiers modifiers = {})
    {
        QWheelEvent e(at, Form->Display->mapToGlobal(at), {}, delta, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Form->Display, &e);
    }
    // The picture's point under a view point, in picture pixels.
    QPointF PictureAt(QPoint view) const
    {
        const TBitmap* b = Form->GetWorkingBitmap();
        return {double(view.x() - Form->GetImageLeft()) * b->Width() / ZoomedSize(b->Width(), Form->GetZoom()),
                double(view.y() - Form->GetImageTop()) * b->Height() / ZoomedSize(b->Height(), Form->GetZoom())};
    }
    // Opens a picture, zooms to zoom and sizes the view to 500 x 400 with the bars it needs.
    void OpenAtZoom(int w, int h, TZoom zoom)
    {
        Form->LoadImage(WriteImageFile(QStringLiteral("zoom.bmp"), w, h));
        Form->SetZoom(zoom, {0, 0});
        SizeView(500, 400);
    }
    QColor Shown(int x, int y) const { return Form->Display->grab().toImage().pixelColor(x, y); }
};

TEST_F(ZoomTest, BarsPlacementAndDragLimitsFollowTheZoomedSize)
{
    struct Row {
        const char* Name;
        int W, H;
        TZoom Zoom;
        Bar Horizontal, Vertical;
        QPoint FarUpLeft, FarDownRight; // where a long drag ends
    };
    // The view is 500 x 400. A drag keeps a tenth of a large picture in view; the thumbs'
    // ranges can stop it sooner (at the zoomed width less its half).
    const std::vector<Row> rows = {
        {"2000x1500 at 1/4 is 500x375: no bars, as wide as the view", 2000, 1500, {1, 4},
         {-250, 500, 50, 25, false}, {-187, 375, 37, 18, false}, {50 - 500, 0}, {500 - 250, 400 - 375}},
        {"2000x1500 at 2/3 is 1333x1000", 2000, 1500, {2, 3}, {-666, 1333, 133, 66, true},
         {-500, 1000, 100, 50, true}, {133 - 1333, 100 - 1000}, {500 - 133, 400 - 100}},
        {"odd sizes at 1/2", 2001, 1501, {1, 2}, {-500, 1000, 100, 50, true}, {-375, 750, 75, 37, true},
         {100 - 1000, 75 - 750}, {500 - 100, 400 - 75}},
        {"100x100 at 4 is 400x400: no bars; as high as the view, so it may leave it but for a tenth", 100, 100,
         {4, 1}, {-200, 400, 40, 20, false}, {-200, 400, 40, 20, false}, {0, 40 - 400}, {100, 400 - 200}},
        {"100x100 at 16 is 1600x1600", 100, 100, {16, 1}, {-800, 1600, 160, 80, true}, {-800, 1600, 160, 80, true},
         {160 - 1600, 160 - 1600}, {500 - 160, 400 - 160}},
        {"30x30 at 1/3 is 10x10: steps as for a 10-pixel picture", 30, 30, {1, 3}, {-5, 10, 1, 0, false},
         {-5, 10, 1, 0, false}, {0, 0}, {5, 5}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        OpenAtZoom(r.W, r.H, r.Zoom);
        EXPECT_EQ(BarOf(Form->HScrollBar), r.Horizontal);
        EXPECT_EQ(Form->HScrollBarPanel->isVisible(), r.Horizontal.Visible);
        EXPECT_EQ(BarOf(Form->VScrollBar), r.Vertical);
        // A resize brought the picture to the view's corner, as at actual size.
        const int zw = r.Horizontal.Max, zh = r.Vertical.Max;
        EXPECT_EQ(At(), QPoint(zw % 2, zh % 2));
        // The thumbs move the picture the same way, the middle of the bar at the corner.
        Form->HScrollBar->setValue(zw / 2 + 3);
        Form->VScrollBar->setValue(zh / 2);
        EXPECT_EQ(At(), QPoint(3, 0));
        Drag({5, 5}, {-20000, -20000});
        EXPECT_EQ(At(), r.FarUpLeft);
        Drag(QPoint(5, 5) + At(), {20000, 20000});
        EXPECT_EQ(At(), r.FarDownRight);
        EXPECT_EQ(Form->HScrollBar->value(), zw / 2 + r.FarDownRight.x());
        EXPECT_EQ(Form->VScrollBar->value(), zh / 2 + r.FarDownRight.y());
    }
}

TEST_F(ZoomTest, ADragBesideTheZoomedPictureDoesNotMoveIt)
{
    OpenAtZoom(100, 100, {2, 1}); // 200x200 in the view
    Drag({201, 50}, {400, 300});
    EXPECT_EQ(At(), QPoint(0, 0));
    Drag({200, 200}, {250, 230}); // its bottom-right corner counts as inside
    EXPECT_EQ(At(), QPoint(50, 30));
}

TEST_F(ZoomTest, CtrlWheelZoomsAboutTheMouseAndKeysAboutTheViewsCentre)
{
    struct Row {
        const char* Name;
        QPoint Start; // the picture's position before zooming, at actual size
        std::function<void(ZoomTest&)> Zoom;
        QPoint Anchor;
        TZoom Expected;
    };
    const std::vector<Row> rows = {
        {"wheel away: in, about the mouse", {-300, -200}, [](ZoomTest& t) { t.Wheel({120, 90}, {0, 120}, Qt::ControlModifier); },
         {120, 90}, {3, 2}},
        {"wheel towards: out, about the mouse", {-300, -200},
         [](ZoomTest& t) { t.Wheel({400, 50}, {0, -120}, Qt::ControlModifier); }, {400, 50}, {2, 3}},
        {"a fine wheel zooms once its turns make a notch", {-300, -200},
         [](ZoomTest& t) {
             for (int i = 0; i < 4; ++i)
                 t.Wheel({10, 390}, {0, 30}, Qt::ControlModifier);
         },
         {10, 390}, {3, 2}},
        {"Ctrl++", {-300, -200}, [](ZoomTest& t) { t.PressKey(Qt::Key_Plus); },
         {250, 200}, {3, 2}},
        {"Ctrl+=", {-300, -200}, [](ZoomTest& t) { t.PressKey(Qt::Key_Equal); }, {250, 200}, {3, 2}},
        {"Ctrl+-", {-300, -200}, [](ZoomTest& t) { t.PressKey(Qt::Key_Minus); }, {250, 200}, {2, 3}},
        {"Ctrl+- twice", {-300, -200},
         [](ZoomTest& t) {
             t.PressKey(Qt::Key_Minus);
             t.PressKey(Qt::Key_Minus);
         },
         {250, 200}, {1, 2}},
        {"Ctrl+0 after zooming in", {-300, -200},
         [](ZoomTest& t) {
             t.PressKey(Qt::Key_Equal);
             t.PressKey(Qt::Key_Equal);
             t.PressKey(Qt::Key_0);
         },
         {250, 200}, {1, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        OpenAtZoom(2000, 1500, zmActualSize);
        Drag({300, 300}, QPoint(300, 300) + r.Start);
        ASSERT_EQ(At(), r.Start);
        const QPointF before = PictureAt(r.Anchor);
        r.Zoom(*this);
        EXPECT_EQ(Form->GetZoom(), r.Expected);
        const QPointF after = PictureAt(r.Anchor);
        // Kept to within a pixel of the view.
        EXPECT_NEAR(after.x(), before.x(), 1.0 / std::min(1.0, double(r.Expected.Num) / r.Expected.Den)) << after.x();
        EXPECT_NEAR(after.y(), before.y(), 1.0 / std::min(1.0, double(r.Expected.Num) / r.Expected.Den)) << after.y();
        EXPECT_EQ(Form->HScrollBar->value(), ZoomedSize(2000, r.Expected) / 2 + At().x());
        EXPECT_EQ(Form->VScrollBar->value(), ZoomedSize(1500, r.Expected) / 2 + At().y());
    }
}

TEST_F(ZoomTest, ZoomingOutBelowTheViewsSizeKeepsThePictureInside)
{
    OpenAtZoom(2000, 1500, zmActualSize);
    Drag({300, 300}, {-300, -300}); // well off to the upper left
    Wheel({450, 350}, {0, -480}, Qt::ControlModifier); // 1, 2/3, 1/2, 1/3, 1/4: 500x375
    EXPECT_EQ(Form->GetZoom(), TZoom({1, 4}));
    const QPoint at = At();
    EXPECT_GE(at.y(), 0);
    EXPECT_LE(at.y() + 375, Form->Display->height());
    EXPECT_GE(at.x() + 500, 50); // as wide as the view: a tenth stays in it
    EXPECT_FALSE(Form->VScrollBar->isVisible());
}

TEST_F(ZoomTest, FitShowsTheWholePictureAtTheTopLeftWithoutBars)
{
    OpenAtZoom(6000, 4000, zmActualSize);
    ASSERT_TRUE(Form->HScrollBar->isVisible());
    const QSize whole = Form->Display->size() + QSize(13, 13); // the view without its bars
    Drag({300, 300}, {100, 100});
    PressKey(Qt::Key_F);
    EXPECT_EQ(Form->GetZoom(), FitZoom(6000, 4000, whole.width(), whole.height()));
    EXPECT_EQ(Form->Display->size(), whole);
    EXPECT_EQ(At(), QPoint(0, 0));
    EXPECT_FALSE(Form->HScrollBar->isVisible());
    EXPECT_FALSE(Form->VScrollBar->isVisible());
    EXPECT_EQ(ZoomedSize(6000, Form->GetZoom()), whole.width());
    EXPECT_TRUE(Form->ViewZoomIn->isEnabled());
    EXPECT_TRUE(Form->ViewZoomOut->isEnabled());
}

TEST_F(ZoomTest, KeysAndWheelMoveThePictureWithinTheDragLimits)
{
    struct Row {
        const char* Name;
        TZoom Zoom;
        std::function<void(ZoomTest&)> Move;
        QPoint Expected; // from the picture at the view's corner
    };
    // 2000x1500 in a 500 x 400 view; at 1/2 the picture is 1000x750.
    const auto key = [](Qt::Key k, int times = 1) {
        return [=](ZoomTest& t) {
            for (int i = 0; i < times; ++i)
                t.PressKey(k, Qt::NoModifier);
        };
    };
    const auto wheel = [](QPoint delta, Qt::KeyboardModifiers m = {}) {
        return [=](ZoomTest& t) { t.Wheel({100, 100}, delta, m); };
    };
    const std::vector<Row> rows = {
        {"Down: a twentieth of the height up", zmActualSize, key(Qt::Key_Down), {0, -75}},
        {"Right: a twentieth of the width left", zmActualSize, key(Qt::Key_Right), {-100, 0}},
        {"Up and Left", zmActualSize, [&](ZoomTest& t) { key(Qt::Key_Up)(t); key(Qt::Key_Left)(t); }, {100, 75}},
        {"Page Down: the view's height", zmActualSize, key(Qt::Key_PageDown), {0, -400}},
        {"Page Up", zmActualSize, key(Qt::Key_PageUp), {0, 250}}, // stopped: a tenth in view
        {"Page Down until only a tenth shows", zmActualSize, key(Qt::Key_PageDown, 9), {0, 150 - 1500}},
        {"Right until only a tenth shows", zmActualSize, key(Qt::Key_Right, 40), {200 - 2000, 0}},
        {"Down at 1/2: the zoomed picture's step", {1, 2}, key(Qt::Key_Down), {0, -37}},
        {"wheel towards the user: as Down", zmActualSize, wheel({0, -120}), {0, -75}},
        {"wheel away: as Up", zmActualSize, wheel({0, 120}), {0, 75}},
        {"Shift+wheel towards the user: as Right", zmActualSize, wheel({0, -120}, Qt::ShiftModifier), {-100, 0}},
        {"sideways wheel", zmActualSize, wheel({-240, 0}), {-200, 0}},
        {"half a notch moves half a step", zmActualSize, wheel({0, -60}), {0, -37}},
        {"wheel at 1/2", {1, 2}, wheel({0, -120}), {0, -37}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        OpenAtZoom(2000, 1500, r.Zoom);
        Form->HScrollBar->setValue(ZoomedSize(2000, r.Zoom) / 2);
        Form->VScrollBar->setValue(ZoomedSize(1500, r.Zoom) / 2);
        ASSERT_EQ(At(), QPoint(0, 0));
        r.Move(*this);
        EXPECT_EQ(At(), r.Expected);
        EXPECT_EQ(Form->VScrollBar->value(), ZoomedSize(1500, r.Zoom) / 2 + r.Expected.y());
    }
    // A picture smaller than the view stays wholly inside it.
    OpenAtZoom(100, 100, {2, 1});
    PressKey(Qt::Key_Down, Qt::NoModifier);
    PressKey(Qt::Key_PageUp, Qt::NoModifier);
    EXPECT_EQ(At(), QPoint(0, 100)); // where the thumb's range ends, half its size in
}

TEST_F(ZoomTest, MovesStopAtTheDragLimitsWhereverTheThumbIs)
{
    struct Row {
        const char* Name;
        int W, H;
        std::function<void(ZoomTest&)> Move;
        QPoint Expected;
    };
    const auto repeat = [](int times, std::function<void(ZoomTest&)> move) {
        return [=](ZoomTest& t) {
            for (int i = 0; i < times; ++i)
                move(t);
        };
    };
    const auto key = [](Qt::Key k) { return [=](ZoomTest& t) { t.PressKey(k, Qt::NoModifier); }; };
    const auto wheel = [](QPoint delta) { return [=](ZoomTest& t) { t.Wheel({20, 20}, delta); }; };
    // The view is 500 x 400; a 100x100 picture's thumbs end at 50, before the view's edge.
    const std::vector<Row> rows = {
        {"Page Up once stops at the thumb's end", 100, 100, key(Qt::Key_PageUp), {0, 50}},
        {"Page Up twice stays there", 100, 100, repeat(2, key(Qt::Key_PageUp)), {0, 50}},
        {"Left past the thumb's end", 100, 100, repeat(12, key(Qt::Key_Left)), {50, 0}},
        {"the wheel away past the thumb's end", 100, 100, repeat(12, wheel({0, 120})), {0, 50}},
        {"Shift+wheel past the thumb's end", 100, 100,
         repeat(12, [](ZoomTest& t) { t.Wheel({20, 20}, {0, 120}, Qt::ShiftModifier); }), {50, 0}},
        {"Page Up twice, then Page Down: back at the top", 100, 100,
         [=](ZoomTest& t) { repeat(2, key(Qt::Key_PageUp))(t); key(Qt::Key_PageDown)(t); }, {0, 0}},
        {"a large picture carried out of the limits by its thumb comes back with the next key", 2000, 1500,
         [=](ZoomTest& t) { t.Form->HScrollBar->setValue(2000); key(Qt::Key_Up)(t); }, {300, 75}},
        {"the same with the wheel", 2000, 1500,
         [=](ZoomTest& t) { t.Form->VScrollBar->setValue(-750); wheel({-120, 0})(t); }, {-100, 150 - 1500}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        OpenAtZoom(r.W, r.H, zmActualSize);
        ASSERT_EQ(At(), QPoint(0, 0));
        r.Move(*this);
        EXPECT_EQ(At(), r.Expected);
        EXPECT_EQ(Form->HScrollBar->value(), r.W / 2 + r.Expected.x());
        EXPECT_EQ(Form->VScrollBar->value(), r.H / 2 + r.Expected.y());
    }
    // After the keys stopped at the thumb's end, a step of the bar moves on from there.
    OpenAtZoom(100, 100, zmActualSize);
    PressKey(Qt::Key_PageUp, Qt::NoModifier);
    PressKey(Qt::Key_PageUp, Qt::NoModifier);
    Form->VScrollBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(At(), QPoint(0, 45));
}

TEST_F(ZoomTest, ZoomingOutUntilTheBarsHideKeepsTheCentreOfTheLargerView)
{
    // 1000x800 at 1/2 is 500x400: without its bars the view is 513x413 and holds it.
    OpenAtZoom(1000, 800, zmActualSize);
    Drag({300, 300}, {300 - 238, 300 - 188});
    ASSERT_EQ(At(), QPoint(-238, -188));
    const QPointF centre = PictureAt({250, 200});
    PressKey(Qt::Key_Minus);
    PressKey(Qt::Key_Minus);
    ASSERT_EQ(Form->GetZoom(), TZoom({1, 2}));
    ASSERT_EQ(Form->Display->size(), QSize(513, 413));
    EXPECT_FALSE(Form->HScrollBar->isVisible());
    EXPECT_FALSE(Form->VScrollBar->isVisible());
    // The point that was at the old centre is at the new one, 6 pixels further right and down.
    const QPointF after = PictureAt({256, 206});
    EXPECT_NEAR(after.x(), centre.x(), 2.0);
    EXPECT_NEAR(after.y(), centre.y(), 2.0);
    EXPECT_EQ(At(), QPoint(12, 12));
}

TEST_F(ZoomTest, TheFirstWheelTurnOnAVeryLargePictureMovesItOnlyAlongTheWheel)
{
    // A tenth of the picture is wider than the view: the view stays full of picture, and the
    // position after opening is one a drag allows.
    OpenAtZoom(6000, 4000, zmActualSize);
    ASSERT_EQ(At(), QPoint(0, 0));
    Wheel({100, 100}, {0, -120});
    EXPECT_EQ(At(), QPoint(0, -200));
    Wheel({100, 100}, {0, -120}, Qt::ShiftModifier);
    EXPECT_EQ(At(), QPoint(-300, -200));
    Drag({100, 100}, {20000, 20000});
    EXPECT_EQ(At(), QPoint(0, 0));
    Drag({100, 100}, {-20000, -20000});
    EXPECT_EQ(At(), QPoint(500 - 6000, 400 - 4000));
}

TEST_F(ZoomTest, OpenAndRevertReturnToActualSizeAsBefore)
{
    const QString name = WriteImageFile(QStringLiteral("a.bmp"), 2000, 1500);
    Form->LoadImage(name);
    SizeView(500, 400);
    const TFormState actual = State();
    PressKey(Qt::Key_Minus);
    PressKey(Qt::Key_Minus);
    ASSERT_NE(State(), actual);
    Form->FileRevert->trigger();
    EXPECT_EQ(Form->GetZoom(), zmActualSize);
    EXPECT_EQ(State(), actual);
    PressKey(Qt::Key_F);
    OpenThroughMenu(name);
    EXPECT_EQ(State(), actual);
    // Actual size by its command gives the bars of actual size.
    PressKey(Qt::Key_Equal);
    PressKey(Qt::Key_0);
    EXPECT_EQ(BarOf(Form->HScrollBar), Bar({-1000, 2000, 200, 100, true}));
    EXPECT_EQ(BarOf(Form->VScrollBar), Bar({-750, 1500, 150, 75, true}));
}

TEST_F(ZoomTest, TheStatusBarShowsTheZoomAfterTheTextsAsTheyAre)
{
    EXPECT_EQ(Form->StatusBar->ShownText(), QStringLiteral("No image loaded. Choose File, Open to open an image."));
    const QString name = WriteImageFile(QStringLiteral("a.bmp"), 6000, 40);
    Form->LoadImage(name);
    const QString opened = QStringLiteral("Opened ") + name + QStringLiteral(" (6000x40)");
    EXPECT_EQ(Form->StatusBar->SimpleText(), opened);
    EXPECT_EQ(Form->StatusBar->ShownText(), opened + QStringLiteral(" \u00B7 100%"));
    PressKey(Qt::Key_Minus);
    PressKey(Qt::Key_Minus);
    PressKey(Qt::Key_Minus);
    EXPECT_EQ(Form->StatusBar->SimpleText(), opened);
    EXPECT_EQ(Form->StatusBar->ShownText(), opened + QStringLiteral(" \u00B7 33.3%"));
    Form->StatusBar->SetSimpleText(QStringLiteral("Done."));
    EXPECT_EQ(Form->StatusBar->ShownText(), QStringLiteral("Done. \u00B7 33.3%"));
    // At the ends of the steps the command that would pass them is off.
    for (int i = 0; i < 10; ++i)
        PressKey(Qt::Key_Minus);
    EXPECT_EQ(Form->GetZoom(), zmSmallest);
    EXPECT_FALSE(Form->ViewZoomOut->isEnabled());
    EXPECT_TRUE(Form->ViewZoomIn->isEnabled());
}

namespace {
// Whether Zoom in, Zoom out, Actual size and Fit to window are enabled.
struct TViewCommands {
    bool In, Out, Actual, Fit;
    friend bool operator==(const TViewCommands&, const TViewCommands&) = default;
    friend std::ostream& operator<<(std::ostream& os, const TViewCommands& c)
    {
        return os << "in=" << c.In << " out=" << c.Out << " actual=" << c.Actual << " fit=" << c.Fit;
    }
};
} // namespace

// The View commands: on while a document is open, busy or not, except the step that would
// pass the end of the zoom steps.
TEST_F(ZoomTest, TheViewCommandsFollowTheDocumentAndTheEndsOfTheSteps)
{
    struct Row {
        const char* Name;
        std::function<void(ZoomTest&)> Events;
        TViewCommands Expected;
    };
    const auto open = [](ZoomTest& t) { t.Form->LoadImage(t.WriteImageFile(QStringLiteral("a.bmp"), 300, 200)); };
    const std::vector<Row> rows = {
        {"start-up", [](ZoomTest&) {}, {false, false, false, false}},
        {"open", open, {true, true, true, true}},
        {"zoomed in to the last step",
         [&](ZoomTest& t) {
             open(t);
             t.Form->SetZoom(zmLargest, {0, 0});
         },
         {false, true, true, true}},
        {"fitted, then zoomed in to the last step by Ctrl+wheel",
         [&](ZoomTest& t) {
             open(t);
             t.PressKey(Qt::Key_F);
             for (int i = 0; i < 40; ++i)
                 t.Wheel({10, 10}, {0, 120}, Qt::ControlModifier);
         },
         {false, true, true, true}},
        {"a failed open leaves them as the zoom has them",
         [&](ZoomTest& t) {
             open(t);
             t.Form->SetZoom(zmLargest, {0, 0});
             EXPECT_ANY_THROW(t.Form->LoadImage(t.PathOf(QStringLiteral("missing.bmp"))));
         },
         {false, true, true, true}},
        {"open again after zooming: actual size",
         [&](ZoomTest& t) {
             open(t);
             t.Form->SetZoom(zmLargest, {0, 0});
             open(t);
         },
         {true, true, true, true}},
        {"open with an empty name after a document",
         [&](ZoomTest& t) {
             open(t);
             t.Form->LoadImage(QString());
         },
         {false, false, false, false}},
        {"busy: a run leaves the view to the user",
         [&](ZoomTest& t) {
             open(t);
             t.Form->SetBusy(true);
         },
         {true, true, true, true}},
        {"busy before any document", [](ZoomTest& t) { t.Form->SetBusy(true); }, {false, false, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TearDown();
        SetUp();
        row.Events(*this);
        EXPECT_EQ(TViewCommands({Form->ViewZoomIn->isEnabled(), Form->ViewZoomOut->isEnabled(),
                                 Form->ViewActualSize->isEnabled(), Form->ViewFitToWindow->isEnabled()}),
                  row.Expected);
    }
}

TEST_F(ZoomTest, MagnifiedPixelsAreSquaresAndReducedOnesAverages)
{
    // A checkerboard of single pixels, black and white, 40 x 40, at (0, 0) in the view.
    TBitmap board(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            board.SetPixel(x, y, (x + y) % 2 ? clWhite : clBlack);
    const QString name = PathOf(QStringLiteral("board.bmp"));
    WriteImage(board, name, TSaveFormat::sfBitmap);
    Form->LoadImage(name);
    SizeView(500, 400);

    Form->SetZoom({4, 1}, {0, 0});
    const QImage big = Form->Display->grab().toImage();
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
            ASSERT_EQ(big.pixelColor(x, y), ((x / 4 + y / 4) % 2 ? QColor(Qt::white) : QColor(Qt::black))) << x << "," << y;

    // Reduced: every pixel shown is a mid grey, whichever pixels it stands for; never the
    // black or white of a pixel picked out.
    for (TZoom zoom : {TZoom{1, 2}, TZoom{1, 4}, TZoom{1, 3}, TZoom{2, 3}, TZoom{3, 10}}) {
        SCOPED_TRACE(testing::Message() << zoom);
        Form->SetZoom(zoom, {0, 0});
        const int size = ZoomedSize(40, zoom);
        const QImage small = Form->Display->grab().toImage();
        for (int y = 1; y < size - 1; ++y)
            for (int x = 1; x < size - 1; ++x)
                ASSERT_NEAR(small.pixelColor(x, y).red(), 128, 20) << x << "," << y;
        EXPECT_EQ(small.pixelColor(size, 0), Form->Panel3->palette().color(QPalette::Button));
    }
}

TEST_F(ZoomTest, AReducedViewShowsWhatASegmentationDrewIntoThePicture)
{
    // Dark left half, bright right half: the threshold 128 makes them 64 and 192.
    TBitmap halves(80, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            halves.SetPixel(x, y, x < 40 ? RGB(10, 10, 10) : RGB(200, 200, 200));
    const QString name = PathOf(QStringLiteral("halves.bmp"));
    WriteImage(halves, name, TSaveFormat::sfBitmap);
    Form->LoadImage(name);
    Form->SetZoom({1, 4}, {0, 0});
    ASSERT_EQ(Shown(3, 3).red(), 10);
    ASSERT_EQ(Shown(15, 3).red(), 200);

    ApplyHistogramThresholds(QStringLiteral("128"));
    EXPECT_EQ(Shown(3, 3).red(), 64);
    EXPECT_EQ(Shown(15, 3).red(), 192);
    // The picture itself keeps its size: the zoom is only the view's.
    EXPECT_EQ(Form->GetWorkingBitmap()->Width(), 80);
    EXPECT_EQ(Form->GetWorkingBitmap()->GetPixel(79, 39), RGB(192, 192, 192));
}

} // namespace
