/*
 * Drives THistogramDialog through its real widgets over a fake surface and checks what a user
 * would see: label texts, pixels grabbed from the paint boxes, message boxes and the recoloured
 * image. Most tests follow the same path: Dialog opens the window on a test image, Kick runs the
 * first tick at once so that a histogram exists, and Settle enters thresholds and runs the
 * countdown that parses them. Apply starts a run that goes on after the click returns, so its
 * results are read once RunEnded holds. Luminosity in the expected values is the mean of the three
 * channels, rounded down.
 */
#include "HistDialog.h"

#include "Eventually.h"
#include "FakeSurface.h"
#include "Forms.h"
#include "MessageRecorder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

namespace {

// A main window stand-in with the tool window over it, shown on the offscreen screen.
struct Dialog {
    // The default image has 16 * 16 = 256 white pixels, one for each of the 256 levels on average,
    // which gives round statistics: mean 1, deviation 16, and a count of 256 at level 255.
    explicit Dialog(int width = 16, int height = 16, TColor fill = clWhite)
    {
        Surface.Image = TBitmap(width, height);
        Surface.Image.Fill(fill);
        Open();
    }
    explicit Dialog(const TBitmap& image)
    {
        Surface.Image = image;
        Open();
    }
    void Open()
    {
        // The dialog gets the address of the surface's bitmap, so the image must be in place
        // before Open. Owner is the parent and deletes the window unless it has gone earlier.
        Window = new THistogramDialog(&Owner, &Surface, &Surface.Image);
        Window->show();
        // Waiting for exposure runs the event loop, so grabs and mouse events meet a window that
        // is really on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window));
    }
    // Looks the widget up by type and object name, so the names in the dialog are part of what
    // these tests rely on; a renamed widget is reported here by the name that was not found.
    template <class T> T* Child(const char* name) const
    {
        T* child = Window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QString Text(const char* label) const { return Child<QLabel>(label)->text(); }
    TPaintBox* HistBox() const { return Child<TPaintBox>("HistBox"); }
    QLineEdit* EdThreshold() const { return Child<QLineEdit>("EdThreshold"); }
    QPushButton* Apply() const { return Child<QPushButton>("Apply"); }
    TTimer* ChangeTimer() const { return Child<TTimer>("ChangeTimer"); }
    // Types the text and lets it settle, tick by tick.
    void Settle(const QString& text)
    {
        EdThreshold()->setText(text);
        for (int i = 0; i < 6; ++i)
            Window->ChangeTimerTimer(ChangeTimer());
    }
    // Builds the first histogram and selects channel 0 now, so that a test need not wait for the
    // real timer.
    void Kick() { Window->KickStartTimerTimer(nullptr); }
    // Busy is also false before a run has begun. Asking for two changes, on and off again, keeps a
    // run that has not started yet from counting as finished.
    bool RunEnded() const { return Surface.BusyChanges.size() >= 2 && !Surface.Busy; }

    QWidget Owner;
    TFakeSurface Surface;
    // Set to null by Qt when the dialog is deleted, which lets a test see that the window has
    // freed itself.
    QPointer<THistogramDialog> Window;
};

// RGB32 pixels have full alpha, as qRgb values do, so the two can be compared with ==.
QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The height of the black bar standing on the bottom row of column x.
int BarHeight(const QImage& image, int x)
{
    int h = 0;
    for (int y = image.height() - 1; y >= 0 && image.pixel(x, y) == qRgb(0, 0, 0); --y)
        ++h;
    return h;
}

// Gives the black positions in row y from left to right. Since a column stands for a level, row 5
// of the markers box reads back as the list of thresholds, and row 99 of the histogram box shows
// which levels have a bar.
std::vector<int> BlackColumns(const QImage& image, int y)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) == qRgb(0, 0, 0))
            columns.push_back(x);
    return columns;
}

TEST(HistogramDialog, StartsEmptyThenShowsLuminosityOnTheFirstTick)
{
    Dialog d;
    EXPECT_EQ(d.Window->windowTitle(), QStringLiteral("Segmentation by Histogram"));
    EXPECT_TRUE(d.Window->windowFlags() & Qt::Tool);
    EXPECT_TRUE(d.Window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(d.Window->parentWidget(), &d.Owner);
    // Index -1 means no channel has been chosen yet; the first tick moves it to 0, which the wait
    // further down uses as the sign that the tick has come.
    EXPECT_EQ(d.Child<QComboBox>("CbHistChannel")->currentIndex(), -1);
    EXPECT_FALSE(d.Apply()->isEnabled());
    EXPECT_EQ(d.ChangeTimer()->Tag, 5);
    EXPECT_FALSE(d.ChangeTimer()->isActive());
    for (const char* label : {"LbColorPos", "LbLevel", "LbMean", "LbStdDev"})
        EXPECT_EQ(d.Text(label), QStringLiteral("...")) << label;

    // Before the first tick the pointer's position shows, but no count yet. Moving the
    // mouse runs the event loop, so on a busy machine the tick may already have come.
    QTest::mouseMove(d.HistBox(), QPoint(30, 50));
    EXPECT_EQ(d.Text("LbColorPos"), QStringLiteral("30"));
    if (d.Child<QComboBox>("CbHistChannel")->currentIndex() == -1) {
        EXPECT_EQ(d.Text("LbLevel"), QStringLiteral("..."));
    }

    ASSERT_EVENTUALLY_EQ_WITHIN(d.Child<QComboBox>("CbHistChannel")->currentIndex(), 0, 5000);
    EXPECT_EQ(d.Text("LbMean"), QStringLiteral("1"));
    EXPECT_EQ(d.Text("LbStdDev"), QStringLiteral("16"));
    // The kick-start timer serves one tick and then goes away, a little later than the labels
    // change, hence the wait.
    ASSERT_EVENTUALLY_EQ(d.Window->findChild<TTimer*>(QStringLiteral("KickStartTimer")), nullptr);

    QTest::mouseMove(d.HistBox(), QPoint(255, 50));
    EXPECT_EQ(d.Text("LbColorPos"), QStringLiteral("255"));
    // White has luminosity 255, so all 256 pixels are counted in that one level.
    EXPECT_EQ(d.Text("LbLevel"), QStringLiteral("256"));
}

// The panel round the boxes: a lowered bevel one pixel wide, then a border of two pixels of
// the panel's own colour before the boxes.
TEST(HistogramDialog, ThePanelHasAThinBevelAndABorder)
{
    Dialog d;
    const QImage panel = Grab(d.Child<QWidget>("Panel1"));
    // Columns and rows 1 and 2 belong to the border and match its inner corner at (2, 2); row 0
    // and column 0 hold the bevel. The points lie along the left and top edges, away from the
    // corners.
    for (const QPoint inside : {QPoint(1, 60), QPoint(2, 60), QPoint(130, 1), QPoint(130, 2)})
        EXPECT_EQ(panel.pixel(inside), panel.pixel(2, 2)) << inside.x() << "," << inside.y();
    for (const QPoint bevel : {QPoint(0, 60), QPoint(130, 0)})
        EXPECT_NE(panel.pixel(bevel), panel.pixel(2, 2)) << bevel.x() << "," << bevel.y();
}

TEST(HistogramDialog, ShowsTheStatisticsOfTheImage)
{
    // Mean and deviation describe the 256 counts, not the pixel values, to four significant
    // digits. With all N pixels in one level the mean is N / 256 and the deviation, dividing by
    // 255, is exactly N / 16: for 640 x 480, 307200 / 256 = 1200 and 307200 / 16 = 19200. An image
    // without pixels must give zeros.
    const struct {
        int Width, Height;
        const char* Mean;
        const char* StdDev;
    } cases[] = {
        {640, 480, "1200", "1.92E4"},
        {100, 100, "39.06", "625"},
        {0, 0, "0", "0"},
    };
    for (const auto& c : cases) {
        Dialog d(c.Width, c.Height, RGB(10, 20, 30));
        d.Kick();
        // With the user's own decimal separator.
        const QString sep = QLocale::system().decimalPoint();
        EXPECT_EQ(d.Text("LbMean"), QString::fromLatin1(c.Mean).replace(u'.', sep)) << c.Width;
        EXPECT_EQ(d.Text("LbStdDev"), QString::fromLatin1(c.StdDev).replace(u'.', sep)) << c.Width;
    }
}

TEST(HistogramDialog, AHistogramIsBuiltOnceUntilTheImageChanges)
{
    Dialog d(10, 10, RGB(0, 200, 0));
    d.Kick();
    auto* channel = d.Child<QComboBox>("CbHistChannel");
    channel->setCurrentIndex(1); // red: every pixel 0
    // 100 pixels in one level: 100 / 16 = 6.25.
    EXPECT_EQ(d.Text("LbStdDev"), QStringLiteral("6.25"));
    QTest::mouseMove(d.HistBox(), QPoint(0, 10));
    EXPECT_EQ(d.Text("LbLevel"), QStringLiteral("100"));

    // Changed behind the window's back: a cached histogram does not see it...
    d.Surface.Image.Fill(RGB(255, 255, 255));
    channel->setCurrentIndex(0);
    // Luminosity of the old colour: (0 + 200 + 0) / 3, rounded down to 66. The new white would
    // have moved the count to 255.
    QTest::mouseMove(d.HistBox(), QPoint(66, 10));
    EXPECT_EQ(d.Text("LbLevel"), QStringLiteral("100"));
    // ...but the labels describe the histogram shown (luminosity, also 6.25 here).
    channel->setCurrentIndex(2);
    QTest::mouseMove(d.HistBox(), QPoint(255, 10));
    EXPECT_EQ(d.Text("LbLevel"), QStringLiteral("100")); // green was built from the new image
    // 100 / 256 = 0.390625, cut to four digits.
    EXPECT_EQ(d.Text("LbMean"), QStringLiteral("0.3906"));

    // After a recompute every channel shows the image as it is now.
    d.Window->RecomputeHistograms();
    EXPECT_EQ(channel->currentIndex(), 2);
    channel->setCurrentIndex(1);
    QTest::mouseMove(d.HistBox(), QPoint(0, 10));
    EXPECT_EQ(d.Text("LbLevel"), QStringLiteral("0"));
    QTest::mouseMove(d.HistBox(), QPoint(255, 10));
    EXPECT_EQ(d.Text("LbLevel"), QStringLiteral("100"));
}

// "Wait..." is put on screen before a histogram is built, not only after.
TEST(HistogramDialog, PaintsTheNoticeBeforeBuilding)
{
    Dialog d(50, 50);
    // Counts paints of the histogram box that arrive while the mean still reads "...". The filter
    // has to be installed before Kick, because Kick builds the histogram before it returns, and it
    // returns false so that the painting itself goes on.
    struct PaintWatch : QObject {
        QLabel* Mean = nullptr;
        int PaintsBeforeStatistics = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && Mean->text() == QStringLiteral("..."))
                ++PaintsBeforeStatistics;
            return false;
        }
    } watch;
    watch.Mean = d.Child<QLabel>("LbMean");
    d.HistBox()->installEventFilter(&watch);
    d.Kick();
    EXPECT_GE(watch.PaintsBeforeStatistics, 1);
}

TEST(HistogramDialog, BarHeightsInBothScales)
{
    // Luminosity: 10000 pixels of 0 and one of 1.
    TBitmap image(10001, 1);
    image.Fill(clBlack);
    image.SetPixel(10000, 0, RGB(1, 1, 1));
    Dialog d(image);
    d.Kick();
    QImage shot = Grab(d.HistBox());
    // The heights below are pixel counts that assume a box 100 high, so nothing after this makes
    // sense at another size.
    ASSERT_EQ(shot.height(), 100);
    EXPECT_EQ(BarHeight(shot, 0), 100);
    // In the linear scale a pixel of height stands for 10000 / 100 = 100 counts, so a single count
    // is 0.01 high and disappears.
    EXPECT_EQ(BarHeight(shot, 1), 0);
    EXPECT_EQ(BarHeight(shot, 2), 0);

    QTest::mouseClick(d.Child<QRadioButton>("RbLogScale"), Qt::LeftButton);
    shot = Grab(d.HistBox());
    // The tallest bar comes out at 100, or 99 where the rounded scale falls just short.
    EXPECT_GE(BarHeight(shot, 0), 99);
    EXPECT_LE(BarHeight(shot, 0), 100);
    // The logarithmic scale keeps a single count visible. The value agrees with 100 * ln(1 + 1) /
    // ln(1 + 10000), about 7.5, cut to 7.
    EXPECT_EQ(BarHeight(shot, 1), 7);
    EXPECT_EQ(BarHeight(shot, 2), 0);

    QTest::mouseClick(d.Child<QRadioButton>("RadioButton1"), Qt::LeftButton);
    EXPECT_EQ(BarHeight(Grab(d.HistBox()), 1), 0);
}

TEST(HistogramDialog, ScaledBarsForOtherMaxima)
{
    // Nine pixels of one value: s = 100/9 rounds below 11.1..., so the bar is 99 high.
    const struct {
        int Pixels;
        int Linear;
    } cases[] = {{9, 99}, {1, 100}, {3, 100}, {10000, 100}};
    for (const auto& c : cases) {
        Dialog d(c.Pixels, 1, clWhite);
        d.Kick();
        // An image of one white row puts its whole width into level 255, so Pixels is also the
        // largest count.
        EXPECT_EQ(BarHeight(Grab(d.HistBox()), 255), c.Linear) << c.Pixels;
        EXPECT_EQ(BarHeight(Grab(d.HistBox()), 254), 0) << c.Pixels;
    }
}

// With every count 0 the largest count is 0 as well, a maximum neither scale can divide by or take
// as its top. Row 99 is the bottom row, where even a bar one pixel high would show.
TEST(HistogramDialog, NoPixelsNoBars)
{
    Dialog d(0, 0);
    d.Kick();
    EXPECT_TRUE(BlackColumns(Grab(d.HistBox()), 99).empty());
    QTest::mouseClick(d.Child<QRadioButton>("RbLogScale"), Qt::LeftButton);
    EXPECT_TRUE(BlackColumns(Grab(d.HistBox()), 99).empty());
}

TEST(HistogramDialog, ColorScaleFollowsTheChannel)
{
    Dialog d;
    d.Kick();
    const struct {
        int Index;
        QRgb At0, At200;
    } cases[] = {
        {0, qRgb(0, 0, 0), qRgb(200, 200, 200)},
        {1, qRgb(0, 0, 0), qRgb(200, 0, 0)},
        {2, qRgb(0, 0, 0), qRgb(0, 200, 0)},
        {3, qRgb(0, 0, 0), qRgb(0, 0, 200)},
    };
    // Column x of the scale shows level x in the channel's own colour, from top to bottom, so
    // column 200 is grey, red, green or blue at 200.
    for (const auto& c : cases) {
        d.Child<QComboBox>("CbHistChannel")->setCurrentIndex(c.Index);
        const QImage shot = Grab(d.Child<TPaintBox>("ColorsBox"));
        for (int y = 0; y < shot.height(); ++y) {
            EXPECT_EQ(shot.pixel(0, y), c.At0) << c.Index;
            EXPECT_EQ(shot.pixel(200, y), c.At200) << c.Index;
        }
    }
}

TEST(HistogramDialog, TextSettlesOnTheSixthTick)
{
    Dialog d;
    d.Kick();
    TTimer* timer = d.ChangeTimer();
    TPaintBox* markers = d.Child<TPaintBox>("MarkersBox");
    d.EdThreshold()->setText(QStringLiteral("10, 20,,30"));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->Tag, 5);
    // After tick n Tag is 5 - n, so the fifth tick leaves it at 0 with the timer still running and
    // nothing parsed: Apply is still off and there are no marks.
    for (int tick = 1; tick <= 5; ++tick) {
        d.Window->ChangeTimerTimer(timer);
        EXPECT_EQ(timer->Tag, 5 - tick);
        EXPECT_TRUE(timer->isActive());
    }
    EXPECT_FALSE(d.Apply()->isEnabled());
    EXPECT_TRUE(BlackColumns(Grab(markers), 5).empty());

    // Another change starts the countdown again.
    d.EdThreshold()->setText(QStringLiteral("10, 20,,30,256"));
    EXPECT_EQ(timer->Tag, 5);
    for (int tick = 0; tick < 5; ++tick)
        d.Window->ChangeTimerTimer(timer);
    EXPECT_TRUE(BlackColumns(Grab(markers), 5).empty());
    d.Window->ChangeTimerTimer(timer);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->Tag, 5);
    EXPECT_TRUE(d.Apply()->isEnabled());
    EXPECT_EQ(BlackColumns(Grab(markers), 5), (std::vector<int>{10, 20, 30}));

    // The real timer gets there by itself.
    d.EdThreshold()->setText(QString());
    ASSERT_EVENTUALLY_WITHIN(!d.Apply()->isEnabled(), 5000);
    EXPECT_FALSE(timer->isActive());
}

// Apply follows whether the settled text is empty, not whether it yielded a usable threshold.
TEST(HistogramDialog, TextWithoutValuesStillEnablesApply)
{
    Dialog d;
    d.Kick();
    for (const char* text : {"abc", "300,-4"}) {
        d.Settle(QString::fromLatin1(text));
        EXPECT_TRUE(d.Apply()->isEnabled()) << text;
    }
    d.Settle(QString());
    EXPECT_FALSE(d.Apply()->isEnabled());
}

TEST(HistogramDialog, ClickingAddsTheValueToTheText)
{
    // A click compares its column with the parsed list but appends to the text. In the fourth case
    // 10 was parsed and the field then changed to "10,40" without ticks, so 40 is not in the list
    // and is added a second time. Each case opens a new dialog, so no list carries over.
    const struct {
        const char* Name;
        const char* Settled; // text parsed before the click, or null for none
        const char* Before;  // text at the click
        int X;
        const char* After;
    } cases[] = {
        {"append", nullptr, "10", 40, "10,40"},
        {"first value", nullptr, "", 40, "40"},
        {"already in the list", "10,40", "10,40", 40, "10,40"},
        {"the list is the last parse, not the text", "10", "10,40", 40, "10,40,40"},
        {"zero before any Apply", "10", "10", 0, "10,0"},
        {"right edge", nullptr, "", 255, "255"},
    };
    for (const auto& c : cases) {
        Dialog d;
        d.Kick();
        if (c.Settled)
            d.Settle(QString::fromLatin1(c.Settled));
        d.EdThreshold()->setText(QString::fromLatin1(c.Before));
        QTest::mouseClick(d.HistBox(), Qt::LeftButton, Qt::NoModifier, QPoint(c.X, 50));
        EXPECT_EQ(d.EdThreshold()->text(), QString::fromLatin1(c.After)) << c.Name;
    }
    // Any button does it.
    Dialog d;
    // The row of the click does not matter either: 3 here, 50 in the cases above.
    QTest::mouseClick(d.HistBox(), Qt::RightButton, Qt::ShiftModifier, QPoint(7, 3));
    EXPECT_EQ(d.EdThreshold()->text(), QStringLiteral("7"));
}

TEST(HistogramDialog, ClearEmptiesTheMarkersAtOnce)
{
    Dialog d;
    d.Kick();
    d.Settle(QStringLiteral("10,40"));
    TPaintBox* markers = d.Child<TPaintBox>("MarkersBox");
    EXPECT_EQ(BlackColumns(Grab(markers), 5), (std::vector<int>{10, 40}));
    // Clear removes the marks immediately, but its empty text goes through the countdown like
    // typed text, so Apply stays available until the sixth tick.
    QTest::mouseClick(d.Child<QPushButton>("Clear"), Qt::LeftButton);
    EXPECT_EQ(d.EdThreshold()->text(), QString());
    EXPECT_TRUE(BlackColumns(Grab(markers), 5).empty());
    EXPECT_TRUE(d.Apply()->isEnabled()); // until the empty text has settled
    for (int i = 0; i < 6; ++i)
        d.Window->ChangeTimerTimer(d.ChangeTimer());
    EXPECT_FALSE(d.Apply()->isEnabled());
}

TEST(HistogramDialog, ApplyIsRefusedWhileBusy)
{
    TMessageRecorder boxes;
    Dialog d;
    d.Kick();
    d.Settle(QStringLiteral("100"));
    // Set directly, so it adds nothing to BusyChanges; an entry found there later could only come
    // from the dialog.
    d.Surface.Busy = true; // the other tool window's run
    QTest::mouseClick(d.Apply(), Qt::LeftButton);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, QStringLiteral("The application is busy processing.\r\nPlease try again later."));
    EXPECT_EQ(boxes.Shown[0].Caption, QStringLiteral("Segmentation by Histogram"));
    EXPECT_EQ(boxes.Shown[0].Flags, MB_OK | MB_ICONERROR);
    // Gives a run started by mistake time to show itself in BusyChanges.
    QTest::qWait(50);
    EXPECT_TRUE(d.Surface.BusyChanges.empty());
    EXPECT_TRUE(d.Apply()->isEnabled());
    // Nothing was normalised: a click at 0 still adds it.
    QTest::mouseClick(d.HistBox(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 50));
    EXPECT_EQ(d.EdThreshold()->text(), QStringLiteral("100,0"));
}

TEST(HistogramDialog, ARunRecolorsTheImageAndComesBackToIdle)
{
    TMessageRecorder boxes;
    // Paletted: the levels must still come out exactly.
    TBitmap image(40, 30, TPixelFormat::pf8bit);
    // The palette has neither 50 nor 178, the levels expected below, so the result cannot be
    // stored exactly with these entries.
    image.SetPalette({clBlack, clWhite, RGB(90, 90, 90)});
    image.Fill(clBlack);
    for (int x = 20; x < 40; ++x)
        for (int y = 0; y < 30; ++y)
            image.SetPixel(x, y, clWhite);
    Dialog d(image);
    d.Kick();
    const TBitmap* const working = &d.Surface.Image;
    d.Settle(QStringLiteral("100"));
    QTest::mouseClick(d.Apply(), Qt::LeftButton);
    EXPECT_FALSE(d.Apply()->isEnabled());
    EXPECT_EQ(d.Window->cursor().shape(), Qt::WaitCursor);

    // Editing during the run makes Apply available again, which then refuses; so does
    // closing the window.
    d.Settle(QStringLiteral("10"));
    EXPECT_TRUE(d.Apply()->isEnabled());
    QTest::mouseClick(d.Apply(), Qt::LeftButton);
    EXPECT_FALSE(d.Window->close());
    ASSERT_EVENTUALLY_WITHIN(d.RunEnded(), 10000);
    // The one box comes from the refused Apply; the refused close shows none.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, QStringLiteral("Segmentation by Histogram"));

    EXPECT_EQ(d.Surface.Status, QStringLiteral("Done."));
    // Apply came back with the edit above; the end of the run restores the cursor.
    ASSERT_EVENTUALLY_EQ(d.Window->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(d.Apply()->isEnabled());
    EXPECT_EQ(&d.Surface.Image, working);
    // Each band takes its midpoint: (0 + 100) / 2 = 50 and (100 + 256) / 2 = 178. The 10 settled
    // during the run has no effect on it; it would have given 5 and 133.
    EXPECT_EQ(d.Surface.Image.GetPixel(0, 0), RGB(50, 50, 50));
    EXPECT_EQ(d.Surface.Image.GetPixel(39, 29), RGB(178, 178, 178));
    // The histogram now shows the result.
    QTest::mouseMove(d.HistBox(), QPoint(178, 50));
    // The white half, 20 columns of 30 rows, now counts at 178.
    EXPECT_EQ(d.Text("LbLevel"), QStringLiteral("600"));

    // Idle again: now it closes, and frees itself.
    EXPECT_TRUE(d.Window->close());
    // The deletion after a close is left to the event loop, so the pointer becomes null a little
    // later.
    ASSERT_EVENTUALLY(d.Window.isNull());
}

TEST(HistogramDialog, ClearedTextAppliesOneLevel)
{
    Dialog d(20, 20, RGB(10, 250, 3));
    d.Kick();
    // A threshold is settled first so that the cleared text has an old list to replace. Were the 5
    // still in force, this colour, luminosity 87, would become (5 + 256) / 2 = 130 instead of 128.
    d.Settle(QStringLiteral("5"));
    QTest::mouseClick(d.Child<QPushButton>("Clear"), Qt::LeftButton);
    d.Settle(QString());
    EXPECT_FALSE(d.Apply()->isEnabled());
    // The button is disabled for an empty text, so the handler is called directly. With no
    // thresholds there is a single band from 0 to 256, whose midpoint is 128.
    d.Window->ApplyClusteringExecute(nullptr);
    ASSERT_EVENTUALLY_WITHIN(d.RunEnded(), 10000);
    EXPECT_EQ(d.Surface.Image.GetPixel(7, 7), RGB(128, 128, 128));
    // The Apply left the normalised list 0, 256: a click at 0 is already in it.
    QTest::mouseClick(d.HistBox(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 50));
    EXPECT_EQ(d.EdThreshold()->text(), QString());
}

TEST(HistogramDialog, DestroyedDuringARunStopsItsWorker)
{
    TMessageRecorder boxes;
    // Six million pixels give the worker enough to do that the window is likely to be deleted in
    // the middle of the run.
    Dialog d(3000, 2000, clWhite);
    d.Kick();
    d.Settle(QStringLiteral("100"));
    QTest::mouseClick(d.Apply(), Qt::LeftButton);
    delete d.Window.data();
    EXPECT_EQ(d.Surface.Image.GetPixel(0, 0), clWhite);
    QTest::qWait(50);
    // Looks again after the wait, at the last pixel this time, in case a result arrives late. A
    // finished run would have turned white into 178.
    EXPECT_EQ(d.Surface.Image.GetPixel(2999, 1999), clWhite);
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST(HistogramDialog, SuggestFillsTheFieldAsIfTyped)
{
    // Left half (10, 200, 40), right half (250, 0, 90): luminosity 83 and 113.
    TBitmap image(20, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 20; ++x)
            image.SetPixel(x, y, x < 10 ? RGB(10, 200, 40) : RGB(250, 0, 90));
    // Bands asks for one threshold fewer than its number, each just above the last level of the
    // lower band: red has levels 10 and 250, so the split is 11. With more bands than levels the
    // spare thresholds take the lowest free places, so 8 bands give 1 to 6 before the 11.
    const struct {
        int Channel, Bands;
        const char* Text;
    } cases[] = {
        {0, 2, "84"}, {1, 2, "11"}, {2, 2, "1"}, {3, 2, "41"}, {0, 3, "1,84"}, {1, 8, "1,2,3,4,5,6,11"},
    };
    for (const auto& c : cases) {
        Dialog d(image);
        d.Kick();
        d.Child<QComboBox>("CbHistChannel")->setCurrentIndex(c.Channel);
        d.Child<QSpinBox>("SuggestBands")->setValue(c.Bands);
        QTest::mouseClick(d.Child<QPushButton>("Suggest"), Qt::LeftButton);
        EXPECT_EQ(d.EdThreshold()->text().toStdString(), c.Text) << c.Channel << ", " << c.Bands;
        // Then as typed: Apply waits for the text to settle, and the marks follow it.
        EXPECT_FALSE(d.Apply()->isEnabled());
        for (int i = 0; i < 6; ++i)
            d.Window->ChangeTimerTimer(d.ChangeTimer());
        EXPECT_TRUE(d.Apply()->isEnabled());
        std::vector<int> marks;
        for (const QString& t : QString::fromLatin1(c.Text).split(u','))
            marks.push_back(t.toInt());
        EXPECT_EQ(BlackColumns(Grab(d.Child<TPaintBox>("MarkersBox")), 5), marks);
    }
}

// Kick is left out on purpose: Suggest itself must see to it that there is a histogram. The mean
// of 16 / 256 = 0.0625 shows that the labels were filled as well.
TEST(HistogramDialog, SuggestBeforeTheFirstHistogramBuildsIt)
{
    Dialog d(4, 4, RGB(90, 90, 90));
    const QSpinBox* bands = d.Child<QSpinBox>("SuggestBands");
    EXPECT_EQ(bands->value(), 3);
    EXPECT_EQ(bands->minimum(), 2);
    EXPECT_EQ(bands->maximum(), 8);
    QTest::mouseClick(d.Child<QPushButton>("Suggest"), Qt::LeftButton);
    // One value: every band but one is empty, and the thresholds are the smallest.
    EXPECT_EQ(d.EdThreshold()->text(), QStringLiteral("1,2"));
    EXPECT_EQ(d.Text("LbMean"), QStringLiteral("0.0625"));
}

TEST(HistogramDialog, HelpOpensItsTopic)
{
    Dialog d;
    std::vector<std::pair<int, long>> requests;
    Application->HelpHandler = [&](const QString&, int command, long data) {
        requests.emplace_back(command, data);
        return true;
    };
    QTest::mouseClick(d.Child<QPushButton>("Button1"), Qt::LeftButton);
    // The handler refers to the local list, and Application outlives this test, so it has to be
    // taken off before the list goes.
    Application->HelpHandler = nullptr;
    EXPECT_EQ(requests, (std::vector<std::pair<int, long>>{{HELP_CONTEXT, 1002}}));
}

} // namespace
