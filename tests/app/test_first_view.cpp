// The first view of a picture: the title naming the file, the window's size, place and View
// items remembered between starts, fitting large pictures on open and again on a resize while
// fitted, the direction of the scroll bars, and the status text at the window's first width.
#include "MainFormFixture.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QTimer>

#include <functional>
#include <vector>

static std::ostream& operator<<(std::ostream& os, TZoom z) { return os << z.Num << "/" << z.Den; }

namespace {

class FirstViewTest : public MainFormTest {
public:
    // Ends the program as File, Exit does and starts it again with the settings it left.
    void StartAgain()
    {
        Form->close();
        // Closing ended the program's loop before it ran: run it once, so that the loops
        // of later tests in this process run again.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        Form.reset();
        Form = std::make_unique<TMainForm>();
        MainForm = Form.get();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
};

TEST_F(FirstViewTest, TheTitleNamesTheFileWhileAPictureIsOpen)
{
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Parvalo"));
    Form->LoadImage(WriteImageFile(QStringLiteral("beach photo.bmp"), 30, 20));
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("beach photo.bmp \u2014 Parvalo"));
    OpenThroughMenu(WriteImageFile(QStringLiteral("second.png"), 30, 20));
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("second.png \u2014 Parvalo"));
    // A failed open leaves the document, and its title, as they were.
    EXPECT_ANY_THROW(Form->LoadImage(PathOf(QStringLiteral("missing.bmp"))));
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("second.png \u2014 Parvalo"));
    Form->LoadImage(QString());
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Parvalo"));
}

TEST_F(FirstViewTest, SettingsAreRememberedAcrossTwoStarts)
{
    // The first start: the window's own size, the View items off.
    EXPECT_EQ(Form->size(), QSize(533, 471));
    EXPECT_FALSE(Form->ViewFitLargeOnOpen->isChecked());
    EXPECT_FALSE(Form->ViewScrollBarsMoveView->isChecked());
    EXPECT_FALSE(Form->isMaximized());

    Form->resize(700, 520);
    Form->move(40, 30);
    QCoreApplication::processEvents();
    const QRect placed = Form->geometry();
    Form->ViewFitLargeOnOpen->trigger();
    Form->ViewScrollBarsMoveView->trigger();
    StartAgain();
    EXPECT_EQ(Form->geometry(), placed);
    EXPECT_TRUE(Form->ViewFitLargeOnOpen->isChecked());
    EXPECT_TRUE(Form->ViewScrollBarsMoveView->isChecked());
    EXPECT_FALSE(Form->isMaximized());
    // The remembered direction is the one the bars take.
    SizeView(500, 400);
    Form->ViewFitLargeOnOpen->trigger();
    Form->LoadImage(WriteImageFile(QStringLiteral("a.bmp"), 2000, 1500));
    Form->HScrollBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(At(), QPoint(-100, 0));

    Form->showMaximized();
    QCoreApplication::processEvents();
    StartAgain();
    EXPECT_TRUE(Form->isMaximized());
    EXPECT_FALSE(Form->ViewFitLargeOnOpen->isChecked());
    EXPECT_TRUE(Form->ViewScrollBarsMoveView->isChecked());
}

TEST_F(FirstViewTest, FitLargePicturesOnOpenFitsOnlyWhatTheViewCannotHold)
{
    struct Row {
        const char* Name;
        bool Fit;
        int W, H;
        TZoom Expected;
    };
    // The view is 513 x 413 without bars.
    const std::vector<Row> rows = {
        {"off: actual size", false, 2000, 1500, zmActualSize},
        {"a large picture is fitted to the view without bars", true, 2000, 1500, FitZoom(2000, 1500, 513, 413)},
        {"a tall one too", true, 300, 900, FitZoom(300, 900, 513, 413)},
        {"a small one stays at actual size", true, 300, 200, zmActualSize},
        {"as large as the view without bars: not larger", true, 513, 413, zmActualSize},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        TearDown();
        SetUp();
        Form->ViewFitLargeOnOpen->setChecked(r.Fit);
        SizeView(513, 413);
        Form->LoadImage(WriteImageFile(QStringLiteral("a.bmp"), r.W, r.H));
        EXPECT_EQ(Form->GetZoom(), r.Expected);
        EXPECT_EQ(At(), QPoint(0, 0));
        if (r.Fit) {
            EXPECT_FALSE(Form->HScrollBar->isVisible());
            EXPECT_FALSE(Form->VScrollBar->isVisible());
            EXPECT_EQ(Form->StatusBar->ViewText(), ZoomText(r.Expected));
        }
    }
}

TEST_F(FirstViewTest, AResizeFitsAgainUntilTheUserZooms)
{
    Form->LoadImage(WriteImageFile(QStringLiteral("a.bmp"), 2000, 1500));
    PressKey(Qt::Key_F);
    SizeView(700, 600);
    EXPECT_EQ(Form->GetZoom(), FitZoom(2000, 1500, 700, 600));
    EXPECT_EQ(Form->StatusBar->ViewText(), ZoomText(FitZoom(2000, 1500, 700, 600)));
    Form->showMaximized();
    QCoreApplication::processEvents();
    const QSize maximised = Form->Display->size();
    ASSERT_GT(maximised.width(), 700);
    EXPECT_EQ(Form->GetZoom(), FitZoom(2000, 1500, maximised.width(), maximised.height()));
    EXPECT_FALSE(Form->HScrollBar->isVisible());
    Form->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->GetZoom(), FitZoom(2000, 1500, Form->Display->width(), Form->Display->height()));
    // Zooming ends it: the next resize keeps the zoom.
    PressKey(Qt::Key_Minus);
    const TZoom chosen = Form->GetZoom();
    SizeView(600, 500);
    EXPECT_EQ(Form->GetZoom(), chosen);
    // So does opening a picture.
    PressKey(Qt::Key_F);
    Form->LoadImage(WriteImageFile(QStringLiteral("b.bmp"), 2000, 1500));
    SizeView(640, 480);
    EXPECT_EQ(Form->GetZoom(), zmActualSize);
}

TEST_F(FirstViewTest, TheScrollBarsMoveThePictureOrTheView)
{
    struct Row {
        const char* Name;
        bool MoveView;
        std::function<void(FirstViewTest&)> Move;
        QPoint Expected;
    };
    // 2000x1500 in a 500 x 400 view.
    const auto step = [](QAbstractSlider::SliderAction action) {
        return [=](FirstViewTest& t) { t.Form->HScrollBar->triggerAction(action); };
    };
    const std::vector<Row> rows = {
        {"the picture's direction: a step right moves it right", false,
         step(QAbstractSlider::SliderSingleStepAdd), {100, 0}},
        {"the view's direction: a step right shows more of the right", true,
         step(QAbstractSlider::SliderSingleStepAdd), {-100, 0}},
        {"the view's direction: the thumb at the far right", true,
         [](FirstViewTest& t) { t.Form->HScrollBar->setValue(2000); }, {-2000, 0}},
        {"the view's direction: the thumb at the bottom", true,
         [](FirstViewTest& t) { t.Form->VScrollBar->setValue(1500); }, {0, -1500}},
        {"the view's direction: the thumb at the far left", true,
         [](FirstViewTest& t) { t.Form->HScrollBar->setValue(-1000); }, {1000, 0}},
        {"the view's direction: keys still stop at the drag limits", true,
         [](FirstViewTest& t) {
             t.Form->HScrollBar->setValue(2000);
             t.PressKey(Qt::Key_Down, Qt::NoModifier);
         },
         {200 - 2000, -75}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        Form->ViewScrollBarsMoveView->setChecked(r.MoveView);
        Form->LoadImage(WriteImageFile(QStringLiteral("a.bmp"), 2000, 1500));
        SizeView(500, 400);
        ASSERT_EQ(At(), QPoint(0, 0));
        r.Move(*this);
        EXPECT_EQ(At(), r.Expected);
        // Either way the bars keep their ranges, and a resize brings the picture back.
        EXPECT_EQ(BarOf(Form->HScrollBar), TBarState({-1000, 2000, 200, 100, true}));
        Form->FormResize();
        EXPECT_EQ(At(), QPoint(0, 0));
    }
    // Changing the direction leaves the picture where it is; the thumbs go to match.
    Drag({300, 300}, {0, 100});
    ASSERT_EQ(At(), QPoint(-300, -200));
    Form->ViewScrollBarsMoveView->setChecked(false);
    EXPECT_EQ(At(), QPoint(-300, -200));
    EXPECT_EQ(Form->HScrollBar->value(), 1000 - 300);
    Form->ViewScrollBarsMoveView->setChecked(true);
    EXPECT_EQ(At(), QPoint(-300, -200));
    EXPECT_EQ(Form->HScrollBar->value(), 300);
    EXPECT_EQ(Form->VScrollBar->value(), 200);
}

TEST_F(FirstViewTest, TheStatusTextFitsTheWindowsFirstWidth)
{
    ASSERT_EQ(Form->width(), 533);
    const QString name =
        WriteImageFile(QStringLiteral("a picture with the long name a camera and a folder of holidays give.bmp"), 600, 40);
    Form->LoadImage(name);
    const QString whole = QStringLiteral("Opened ") + name + QStringLiteral(" (600x40) \u00B7 100%");
    EXPECT_EQ(Form->StatusBar->ShownText(), whole);
    const auto* label = Form->StatusBar->findChild<TStatusLabel*>();
    ASSERT_NE(label, nullptr);
    const QString visible = Form->StatusBar->VisibleText();
    ASSERT_GT(label->fontMetrics().horizontalAdvance(whole), label->contentsRect().width());
    EXPECT_LE(label->fontMetrics().horizontalAdvance(visible), label->contentsRect().width());
    EXPECT_TRUE(visible.startsWith(QStringLiteral("Opened "))) << visible.toStdString();
    EXPECT_TRUE(visible.endsWith(QStringLiteral("give.bmp (600x40) \u00B7 100%"))) << visible.toStdString();
    EXPECT_TRUE(visible.contains(QChar(0x2026))) << visible.toStdString();
    // A short text shows as it is.
    Form->StatusBar->SetSimpleText(QStringLiteral("Done."));
    EXPECT_EQ(Form->StatusBar->VisibleText(), QStringLiteral("Done. \u00B7 100%"));
}

} // namespace
