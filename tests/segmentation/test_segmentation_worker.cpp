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
    TFailingWorker(TSegmentationSurface* Surface, TBitmap* Target, bool DrawsResult, std::function<void()> Fail)
        : TSegmentationWorker(Surface, Target), DrawsResult(DrawsResult), Fail(std::move(Fail))
    {
    }

protected:
    // Fail throws, so the exception leaves Run with the run still open; nothing here calls for its
    // end, which is left to the base class.
    void Run() override
    {
        BeginRun(10, QStringLiteral("Working"));
        // Red at (0, 0) differs from the white that the abandoned-run test fills in, so a stray
        // draw would show there.
        if (DrawsResult)
            ShowResult([](TBitmap& target) { target.SetPixel(0, 0, clRed); });
        Fail();
    }

private:
    bool DrawsResult;
    std::function<void()> Fail;
};

constexpr bool kDrawsResult = true;

struct TFailureCase {
    const char* Name;
    std::function<void()> Fail;
    bool DrawsResult;
    QString Status; // the status text after the run, and the box's text without its full stop
    // Counts the drawn result only: 1 when one was shown before the failure, otherwise 0, since
    // failing must not report a changed image.
    int ImageChanges;
};

class SegmentationWorkerFailure : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(SegmentationWorkerFailure, EndsTheRunInOrderThenShowsTheMessageOnce)
{
    const TFailureCase& c = GetParam();
    TFakeSurface surface;
    surface.Image = TBitmap(2, 2);
    TMessageRecorder boxes;
    TFailingWorker worker(&surface, &surface.Image, c.DrawsResult, c.Fail);
    // A value the run cannot produce: if OnTerminate never fires, the check for 0 fails instead of
    // passing by default.
    std::size_t boxesAtTerminate = 99;
    worker.OnTerminate = [&](TThread*) { boxesAtTerminate = boxes.Shown.size(); };
    worker.Resume();
    // No event loop is served after this, so the surface changes and the box must all have
    // happened by the time it returns.
    worker.WaitFor();

    // The fake surface records every SetBusy call, so ending the run twice would give {true,
    // false, false} and fail.
    EXPECT_EQ(surface.BusyChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(surface.ProgressVisible);
    EXPECT_EQ(surface.Status, c.Status);
    EXPECT_EQ(surface.ImageChangedCount, c.ImageChanges);
    EXPECT_EQ(boxesAtTerminate, 0u) << "the box comes after OnTerminate";
    // Stops the test here when there is no box, because the next lines index Shown[0].
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, c.Status + ".");
    EXPECT_EQ(boxes.Shown[0].Flags, MB_OK | MB_ICONERROR);
}

TEST_P(SegmentationWorkerFailure, AnAbandonedRunShowsAndTouchesNothing)
{
    const TFailureCase& c = GetParam();
    TFakeSurface surface;
    surface.Image = TBitmap(2, 2);
    surface.Image.Fill(clWhite);
    surface.Status = QStringLiteral("Ready");
    TMessageRecorder boxes;
    TFailingWorker worker(&surface, &surface.Image, c.DrawsResult, c.Fail);
    // Comes before Resume so that even the start of the run is covered: the status must stay
    // "Ready" and never become "Working".
    worker.Abandon();
    worker.Resume();
    worker.WaitFor();

    EXPECT_TRUE(surface.BusyChanges.empty());
    EXPECT_EQ(surface.Status, QStringLiteral("Ready"));
    EXPECT_EQ(surface.ImageChangedCount, 0);
    EXPECT_EQ(surface.Image.GetPixel(0, 0), clWhite);
    // The streamed text is evaluated only when the check fails, and then Shown has a first
    // element.
    EXPECT_TRUE(boxes.Shown.empty()) << boxes.Shown[0].Text.toStdString();
}

// Each Name becomes part of a test's name, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Workers, SegmentationWorkerFailure, ::testing::Values(
    TFailureCase{"OutOfMemory", [] { throw std::bad_alloc(); }, !kDrawsResult, "Out of memory", 0},
    TFailureCase{"OurException", [] { throw EOutOfResources(QStringLiteral("Out of system resources")); },
                 !kDrawsResult, "Out of system resources", 0},
    TFailureCase{"StandardException", [] { throw std::length_error("vector too long"); }, !kDrawsResult,
                 "vector too long", 0},
    TFailureCase{"AfterAResultWasDrawn", [] { throw std::bad_alloc(); }, kDrawsResult, "Out of memory", 1}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
