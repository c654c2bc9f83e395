// Ending the program as a user does, through the message loop, while a segmentation runs:
// the loop ends, the tool window and its worker go, the main window closes; while seeding
// searches long, at once.
#include "MainFormFixture.h"

#include "ClusterDialog.h"
#include "HistDialog.h"
#include "SeedingPicture.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {


struct TToolKind {
    const char* Name;
    std::function<QWidget*(TMainForm&)> Start; // opens the tool window and starts a run
};

struct TEnding {
    const char* Name;
    std::function<void(TMainForm&)> End;
};

QWidget* StartHistogramRun(TMainForm& form)
{
    form.SegmentationHistogram->trigger();
    auto* tool = form.findChild<THistogramDialog*>();
    tool->KickStartTimerTimer(nullptr);
    tool->ApplyClusteringExecute(nullptr);
    return tool;
}

QWidget* StartClusteringRun(TMainForm& form)
{
    form.SegmentationClustering->trigger();
    auto* tool = form.findChild<TClustDialog*>();
    tool->ApplyClusteringExecute(nullptr);
    return tool;
}

// The close box: the window system asks the window to close, as a spontaneous event.
void PressCloseBox(TMainForm& form)
{
    QCloseEvent event;
    QCoreApplication::sendEvent(form.windowHandle(), &event);
}

// Ends the program the given way from the message loop, and runs the loop until it ends
// (or, against a hang, until giveUp ms have passed): the loop ends normally, the tool window
// is gone, the main window hidden, and no box was shown. Returns the milliseconds from the
// ending to the end of the loop.
class EndingTest : public MainFormTest {
protected:
    double ExpectEnding(const std::function<void(TMainForm&)>& end, const QPointer<QWidget>& tool, int giveUp)
    {
        QElapsedTimer clock;
        QTimer::singleShot(0, Form.get(), [&] {
            clock.start();
            end(*Form);
        });
        QTimer hang;
        hang.setSingleShot(true);
        QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        hang.start(giveUp);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        const double ms = clock.nsecsElapsed() / 1e6;
        EXPECT_TRUE(tool.isNull());
        EXPECT_FALSE(Form->isVisible());
        EXPECT_TRUE(Boxes.Shown.empty());
        return ms;
    }
};

const TEnding kEndings[] = {
    {"QApplication::quit", [](TMainForm&) { QCoreApplication::quit(); }},
    {"the close box", PressCloseBox},
    {"File, Exit", [](TMainForm& f) { f.FileExit->trigger(); }},
};

TEST_F(EndingTest, ExitQuitOrTheCloseBoxDuringARunEndsTheProgram)
{
    const TToolKind tools[] = {{"histogram", StartHistogramRun}, {"clustering", StartClusteringRun}};
    for (const TToolKind& kind : tools)
        for (const TEnding& ending : kEndings) {
            SCOPED_TRACE(std::string(kind.Name) + " run ended by " + ending.Name);
            TearDown();
            SetUp();
            Form->LoadImage(WriteImageFile("big.bmp", 3000, 2000));
            const QPointer<QWidget> tool = kind.Start(*Form);
            ASSERT_TRUE(RunLoopUntilProgress(0, 5000));
            ExpectEnding(ending.End, tool, 5000);
        }
}

// Ending while seeding searches long, for clusters it does not find until tens of millions
// of draws later: the worker sees the stop request within the search.
TEST_F(EndingTest, ExitQuitOrTheCloseBoxDuringALongSeedingEndsTheProgramAtOnce)
{
    for (const TEnding& ending : kEndings) {
        SCOPED_TRACE(ending.Name);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(StartLongSeeding());
        const QPointer<QWidget> tool = Form->findChild<TClustDialog*>();
        const double ms = ExpectEnding(ending.End, tool, 5000);
        EXPECT_LT(ms, kEndingBoundMs) << "the loop ended " << ms << " ms after the ending";
    }
}

// Closing halfway through a run's scan, on a larger picture.
TEST_F(EndingTest, TheCloseBoxLaterInARunOnALargeImageEndsTheProgram)
{
    const TToolKind cases[] = {
        {"histogram run, halfway", StartHistogramRun},
        {"clustering run, halfway through a pass", StartClusteringRun},
    };
    const QString picture = WriteImageFile("large.bmp", 4000, 3000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Form->LoadImage(picture);
        const QPointer<QWidget> tool = c.Start(*Form);
        ASSERT_TRUE(RunLoopUntilProgress(0.5, 60000));
        // The limit is only against a hang; how long closing takes is measured in bench/.
        ExpectEnding(PressCloseBox, tool, 30000);
    }
}

} // namespace
