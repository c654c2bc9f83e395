// Ending the program as a user does, through the message loop, while a segmentation runs:
// the loop ends, the tool window and its worker go, the main window closes.
#include "MainFormFixture.h"

#include "ClusterDialog.h"
#include "HistDialog.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

using EndingTest = MainFormTest;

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

TEST_F(EndingTest, ExitQuitOrTheCloseBoxDuringARunEndsTheProgram)
{
    const TToolKind tools[] = {{"histogram", StartHistogramRun}, {"clustering", StartClusteringRun}};
    const TEnding endings[] = {
        {"QApplication::quit", [](TMainForm&) { QCoreApplication::quit(); }},
        {"the close box", PressCloseBox},
        {"File, Exit", [](TMainForm& f) { f.FileExit->trigger(); }},
    };
    for (const TToolKind& kind : tools)
        for (const TEnding& ending : endings) {
            SCOPED_TRACE(std::string(kind.Name) + " run ended by " + ending.Name);
            TearDown();
            SetUp();
            Form->LoadImage(WriteImageFile("big.bmp", 3000, 2000));
            const QPointer<QWidget> tool = kind.Start(*Form);
            QTRY_VERIFY(Form->GetBusy());
            QTimer::singleShot(0, Form.get(), [&] { ending.End(*Form); });
            QTimer giveUp;
            giveUp.setSingleShot(true);
            QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            giveUp.start(5000);
            EXPECT_EQ(QCoreApplication::exec(), 0);
            EXPECT_TRUE(tool.isNull());
            EXPECT_FALSE(Form->isVisible());
            EXPECT_TRUE(Boxes.Shown.empty());
        }
}

} // namespace
