// Saving on a worker: the window goes on painting and serving its timers while a large file
// is encoded, the commands that would change or rewrite the image wait for the save, and the
// program ends, or the window goes, only once the file is written whole.
#include "MainFormFixture.h"

#include "ClusterDialog.h"
#include "Forms.h"
#include "HistDialog.h"
#include "Picture.h"
#include "PictureTesting.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

// Smooth light with grain in every pixel, which compresses as slowly as a photograph does.
TBitmap Grainy(int width, int height)
{
    TBitmap b(width, height);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 28);
            row[3 * x] = std::uint8_t(40 + x * 150 / width + grain);
            row[3 * x + 1] = std::uint8_t(60 + y * 150 / height + grain);
            row[3 * x + 2] = std::uint8_t(90 + (x + y) * 100 / (width + height) + (noise >> 20 & 7));
        }
    }
    return b;
}

QStringList FilesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

} // namespace

class SavingTest : public MainFormTest {
protected:
    // Opens a pattern picture of that size from a file of that name.
    void OpenPicture(const QString& name, int width, int height)
    {
        Form->LoadImage(WriteImageFile(name, width, height, 4));
        ASSERT_EQ(Form->GetWorkingBitmap()->Width(), width);
    }
    // Starts File, Save as with that name from the message loop's point of view: the save is
    // under way until the loop runs again.
    void StartSaveAs(const QString& target)
    {
        SaveAnswers.push_back(target);
        Form->FileSaveAs->trigger();
        ASSERT_TRUE(Form->IsSaving());
    }
};

// A 24-megapixel WebP file, the slowest save there is: a 1 ms timer on the main thread finds
// no gap of 50 ms between its ticks, and the progress bar moves up as the encoder goes.
TEST_F(SavingTest, TheWindowStaysResponsiveWhileALargeWebpIsWritten)
{
    Grainy(6000, 4000).SaveToFile(PathOf(QStringLiteral("photo.bmp")));
    Form->LoadImage(PathOf(QStringLiteral("photo.bmp")));
    const QString target = PathOf(QStringLiteral("photo.webp"));
    std::vector<int> positions;
    QObject::connect(Form->GetProgressBar(), &TProgressBar::PositionChanged, Form.get(),
                     [&](int position) { positions.push_back(position); });

    // The loop runs as the program's own does, until the save has ended.
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = -1, longest = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) {
            longest = std::max(longest, now - last);
            ++ticks;
        }
        last = now;
        if (!Form->IsSaving())
            loop.exit(0);
    });
    QTimer giveUp;
    QObject::connect(&giveUp, &QTimer::timeout, [&] { loop.exit(1); });
    StartSaveAs(target);
    EXPECT_EQ(Form->GetStatusBar()->SimpleText(), "Saving " + target + "...");
    EXPECT_TRUE(Form->GetProgressBar()->isVisible());
    clock.start();
    ticker.start();
    giveUp.start(120000);
    ASSERT_EQ(loop.exec(), 0) << "the save never ended";
    ticker.stop();
    [[maybe_unused]] const double seconds = clock.nsecsElapsed() / 1e9;

    ASSERT_TRUE(Boxes.Shown.empty()) << Boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(Form->GetStatusBar()->SimpleText(), "Saved " + target);
    EXPECT_FALSE(Form->GetProgressBar()->isVisible());
    EXPECT_GT(ticks, 50) << "the loop ran while the file was written";
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // A sanitizer's own bookkeeping of the worker's large blocks stops every thread now and then.
    EXPECT_LT(longest / 1e6, 50.0) << "longest gap between ticks, in ms, over " << ticks << " ticks in " << seconds
                                   << " s";
#endif
    ASSERT_FALSE(positions.empty());
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_GT(positions.back(), 0);
    EXPECT_EQ(ContentOf(PictureFromFile(target)), ContentOf(*Form->GetWorkingBitmap()));
}

// While a save runs, everything that would load another image over it, write it a second
// time or start a segmentation on it says that the application is busy or waits; once the
// file is written the commands come back.
TEST_F(SavingTest, WhileASaveRunsNothingChangesOrRewritesTheImage)
{
    OpenPicture(QStringLiteral("a.bmp"), 300, 200);
    Form->SegmentationHistogram->trigger();
    auto* histogram = Form->findChild<THistogramDialog*>();
    ASSERT_NE(histogram, nullptr);
    histogram->KickStartTimerTimer(nullptr);
    Form->SegmentationClustering->trigger();
    auto* clustering = Form->findChild<TClustDialog*>();
    ASSERT_NE(clustering, nullptr);
    const quint64 before = ContentOf(*Form->GetWorkingBitmap());
    const QString target = PathOf(QStringLiteral("b.png"));
    StartSaveAs(target);

    EXPECT_TRUE(Form->GetBusy());
    EXPECT_FALSE(Form->FileOpen->isEnabled());
    EXPECT_FALSE(Form->FileRevert->isEnabled());
    PressKey(Qt::Key_O);
    EXPECT_EQ(OpenDialogRuns, 0);
    const int dialogs = SaveDialogRuns;
    PressKey(Qt::Key_S);
    Form->FileSaveAs->trigger();
    EXPECT_EQ(SaveDialogRuns, dialogs) << "Save as asks for no name while a save runs";
    DropUrls({QUrl::fromLocalFile(WriteImageFile(QStringLiteral("c.bmp"), 5, 5))});
    histogram->ApplyClusteringExecute(nullptr);
    clustering->ApplyClusteringExecute(nullptr);
    const QString busy = QString::fromLatin1(BusyMessage);
    ASSERT_EQ(Boxes.Shown.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Boxes.Shown[i].Text, busy);
        EXPECT_EQ(Boxes.Shown[i].Flags, MB_OK | MB_ICONERROR);
    }
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Boxes.Shown[i].Caption, "Parvalo") << "Save, Save as and the drop";
    EXPECT_EQ(Boxes.Shown[3].Caption, histogram->windowTitle());
    EXPECT_EQ(Boxes.Shown[4].Caption, clustering->windowTitle());
    EXPECT_EQ(clustering->findChild<QAction*>(QStringLiteral("ApplyClustering"))->text(), "&Apply");

    WaitForSave();
    EXPECT_EQ(Boxes.Shown.size(), 5u);
    EXPECT_EQ(Form->GetStatusBar()->SimpleText(), "Saved " + target);
    EXPECT_EQ(Form->GetFileName(), target);
    EXPECT_EQ(ContentOf(*Form->GetWorkingBitmap()), before);
    EXPECT_EQ(ContentOf(PictureFromFile(target)), before);
    EXPECT_FALSE(Form->GetBusy());
    EXPECT_TRUE(Form->FileOpen->isEnabled());
    EXPECT_TRUE(Form->FileRevert->isEnabled());
    EXPECT_TRUE(Form->FileSave->isEnabled());
}

// A segmentation that runs, or whose tool window is open and may start one at any moment,
// draws into the working image during the save: the file holds the picture as it was when
// the save began.
TEST_F(SavingTest, ASaveBesideASegmentationWritesThePictureAsItWasThen)
{
    const struct {
        const char* Name;
        std::function<void(TMainForm&)> Segmentation;
    } cases[] = {
        {"a run under way", [](TMainForm& f) { f.SetBusy(true); }},
        {"a tool window open", [](TMainForm& f) { f.SegmentationClustering->trigger(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        OpenPicture(QStringLiteral("a.bmp"), 2000, 1500);
        c.Segmentation(*Form);
        const quint64 then = ContentOf(*Form->GetWorkingBitmap());
        const QString target = PathOf(QStringLiteral("a.png"));
        StartSaveAs(target);
        // As a run's step on the main thread draws its result.
        Form->GetWorkingBitmap()->Canvas()->Brush.Color = clRed;
        Form->GetWorkingBitmap()->Canvas()->FillRect(Rect(0, 0, 2000, 1500));
        WaitForSave();
        EXPECT_TRUE(Boxes.Shown.empty());
        EXPECT_EQ(Form->GetStatusBar()->SimpleText(), "Saved " + target);
        EXPECT_EQ(ContentOf(PictureFromFile(target)), then);
    }
}

// File, Exit, the close box or a quit from outside during a save: the program ends once the
// file is written, whole, in place of the old one, and no temporary file is left beside it.
TEST_F(SavingTest, EndingTheProgramDuringASaveWaitsForTheWholeFile)
{
    const struct {
        const char* Name;
        std::function<void(TMainForm&)> End;
    } endings[] = {
        {"File, Exit", [](TMainForm& f) { f.FileExit->trigger(); }},
        {"the close box",
         [](TMainForm& f) {
             QCloseEvent event;
             QCoreApplication::sendEvent(f.windowHandle(), &event);
         }},
        {"QApplication::quit", [](TMainForm&) { QCoreApplication::quit(); }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.Name);
        TearDown();
        SetUp();
        Boxes.Shown.clear();
        const QString target = WriteImageFile(QStringLiteral("result.webp"), 20, 10, 1);
        OpenPicture(QStringLiteral("large.bmp"), 3000, 2000);
        StartSaveAs(target);
        bool endedDuringTheSave = false;
        QTimer::singleShot(0, Form.get(), [&] {
            endedDuringTheSave = Form->IsSaving();
            ending.End(*Form);
        });
        QTimer hang;
        hang.setSingleShot(true);
        QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        hang.start(60000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_TRUE(endedDuringTheSave);
        EXPECT_FALSE(Form->IsSaving());
        EXPECT_FALSE(Form->isVisible());
        EXPECT_TRUE(Boxes.Shown.empty());
        EXPECT_EQ(ContentOf(PictureFromFile(target)), ContentOf(*Form->GetWorkingBitmap()));
        EXPECT_EQ(FilesIn(Dir.path()), QStringList({QStringLiteral("large.bmp"), QStringLiteral("result.webp")}));
    }
}

// A save that fails while the program waits to end keeps the window open with the message,
// so that the picture can still be saved elsewhere; a second Exit then ends it.
TEST_F(SavingTest, ASaveThatFailsWhileExitWaitsKeepsTheWindow)
{
    OpenPicture(QStringLiteral("large.bmp"), 3000, 2000);
    const QString target = PathOf(QStringLiteral("no/such/folder/x.webp"));
    const QString status = Form->GetStatusBar()->SimpleText();
    StartSaveAs(target);
    Form->FileExit->trigger();
    EXPECT_TRUE(Form->isVisible());
    WaitForSave();
    EXPECT_TRUE(Form->isVisible());
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_TRUE(Boxes.Shown[0].Text.startsWith("Cannot create file " + target + ": ")) << Boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(Form->GetStatusBar()->SimpleText(), status);
    EXPECT_TRUE(Form->FileOpen->isEnabled());
    Form->FileExit->trigger();
    EXPECT_FALSE(Form->isVisible());
}

// The window destroyed during a save, as at the end of the program: the file is still written
// whole before the image goes.
TEST_F(SavingTest, AWindowDestroyedDuringASaveWritesTheWholeFile)
{
    OpenPicture(QStringLiteral("large.bmp"), 3000, 2000);
    const TBitmap picture = *Form->GetWorkingBitmap();
    const QString target = PathOf(QStringLiteral("large.tif"));
    StartSaveAs(target);
    Form.reset();
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(ContentOf(PictureFromFile(target)), ContentOf(picture));
    EXPECT_EQ(FilesIn(Dir.path()), QStringList({QStringLiteral("large.bmp"), QStringLiteral("large.tif")}));
}
