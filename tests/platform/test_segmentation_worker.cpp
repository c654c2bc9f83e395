// The end of a segmentation worker's run: a failure of any kind ends the run in order on the
// main thread and is then shown once; a run whose window has gone shows and touches nothing.
#include "FakeSurface.h"
#include "MessageRecorder.h"
#include "SegmentationWorker.h"
#include "Types.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

// Starts a run as the workers do, optionally draws a result, then fails.
class TFailingWorker : public TSegmentationWorker {
public:
    // In the initialisers the name outside the parentheses is the member and the one inside is the
    // parameter.
    TFailingWorker(TMainSurface* MainWindow, bool DrawsResult, std::function<void()> Fail)
        : TSegmentationWorker(MainWindow), DrawsResult(DrawsResult), Fail(std::move(Fail))
    {
    }

protected:
    void Execute() override
    {
        // The whole run is one function given to RunToTheEnd, so what Fail throws leaves the
        // function on the worker and is dealt with there.
        RunToTheEnd([this] {
            // Makes the two changes that the end of the run must take back: the bar is shown and
            // the window set busy.
            MainThreadStep([this] {
                MainWindow->GetProgressBar()->setVisible(true);
                MainWindow->SetBusy(true);
            });
            if (DrawsResult)
                MainThreadStep([this] { ResultShown = true; });
            Fail();
        });
    }

private:
    bool DrawsResult;
    std::function<void()> Fail;
};

constexpr bool kDrawsResult = true;

struct TFailureCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* Name;
    std::function<void()> Fail;
    bool DrawsResult;
    QString Status; // the status text after the run, and the box's text without its full stop
    int ImageChanges;
};

class SegmentationWorkerFailure : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(SegmentationWorkerFailure, EndsTheRunInOrderThenShowsTheMessageOnce)
{
    const TFailureCase& c = GetParam();
    TFakeSurface surface;
    TMessageRecorder boxes;
    TFailingWorker worker(&surface, c.DrawsResult, c.Fail);
    // A value no run produces, so the 0 checked below also proves that OnTerminate was called.
    std::size_t boxesAtTerminate = 99;
    worker.OnTerminate = [&](TThread*) { boxesAtTerminate = boxes.Shown.size(); };
    worker.Resume();
    // This is the main thread and no event loop runs here, so the worker's steps have to be served
    // from inside WaitFor.
    worker.WaitFor();

    EXPECT_EQ(surface.BusyChanges, (std::vector<bool>{true, false}));
    // Asks about the bar relative to the surface. Plain isVisible would be false whenever the
    // surface itself is not shown, and would prove nothing.
    EXPECT_FALSE(surface.ProgressBar->isVisibleTo(&surface));
    EXPECT_EQ(surface.StatusBar->SimpleText(), c.Status);
    EXPECT_EQ(surface.ImageChangedCount, c.ImageChanges);
    EXPECT_EQ(boxesAtTerminate, 0u) << "the box comes after OnTerminate";
    // Fatal, because the next lines read the first box.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, c.Status + ".");
    EXPECT_EQ(boxes.Shown[0].Flags, MB_OK | MB_ICONERROR);
}

TEST_P(SegmentationWorkerFailure, AnAbandonedRunShowsAndTouchesNothing)
{
    const TFailureCase& c = GetParam();
    TFakeSurface surface;
    surface.StatusBar->SetSimpleText(QStringLiteral("Ready"));
    TMessageRecorder boxes;
    TFailingWorker worker(&surface, c.DrawsResult, c.Fail);
    // Comes before Resume, so even the first step, which would set the window busy, must be
    // skipped.
    worker.Abandon();
    worker.Resume();
    worker.WaitFor();

    EXPECT_TRUE(surface.BusyChanges.empty());
    EXPECT_EQ(surface.StatusBar->SimpleText(), QStringLiteral("Ready"));
    EXPECT_EQ(surface.ImageChangedCount, 0);
    // The text after the check is evaluated only when it fails, and then there is a first box to
    // read.
    EXPECT_TRUE(boxes.Shown.empty()) << boxes.Shown[0].Text.toStdString();
}

// Each kind of exception supplies its text differently: bad_alloc gives a fixed "Out of memory",
// our own its Message, a standard one its what(). The last case fails after a result was drawn and
// so expects one image change instead of none.
INSTANTIATE_TEST_SUITE_P(Workers, SegmentationWorkerFailure, ::testing::Values(
    TFailureCase{"OutOfMemory", [] { throw std::bad_alloc(); }, !kDrawsResult, "Out of memory", 0},
    TFailureCase{"OurException", [] { throw EOutOfResources(QStringLiteral("Out of system resources")); },
                 !kDrawsResult, "Out of system resources", 0},
    TFailureCase{"StandardException", [] { throw std::length_error("vector too long"); }, !kDrawsResult,
                 "vector too long", 0},
    TFailureCase{"AfterAResultWasDrawn", [] { throw std::bad_alloc(); }, kDrawsResult, "Out of memory", 1}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
