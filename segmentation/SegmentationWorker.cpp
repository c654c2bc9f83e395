/*
 * Carries out a segmentation run on a worker thread and passes its effects on the window to the
 * main thread. Calls such as ReportProgress store their values in members, and MainThreadStep then
 * has a step read them while the worker waits; that wait lets both threads use these members
 * without a lock. ResultShown links the steps: it decides whether the surface is told of a first
 * drawing and whether a failed run reports a changed image.
 */
#include "SegmentationWorker.h"

#include "Graphics.h"
#include "SegmentationSurface.h"
#include "Types.h"

#include <exception>
#include <new>

TSegmentationWorker::TSegmentationWorker(TSegmentationSurface* Surface, TBitmap* Target)
    : TThread(kCreateSuspended), Surface(Surface), Target(Target), ProgressStep([this] {
          this->Surface->ShowProgress(Progress);
          if (StatusPending) {
              StatusPending = false;
              this->Surface->ShowStatus(Status);
          }
      })
{
}

TSegmentationWorker::~TSegmentationWorker() = default;

std::unique_ptr<TBitmap> TSegmentationWorker::CopyOf(const TBitmap& Image) { return std::make_unique<TBitmap>(Image); }

void TSegmentationWorker::Execute()
{
    // Holds the failure past its handler, so that FailRun ends the run before it leaves Execute.
    // The handler for std::bad_alloc must stand before the one for std::exception, its base, or it
    // would never be reached.
    std::exception_ptr failure;
    try {
        Run();
        return;
    } catch (const std::bad_alloc&) {
        FailureText = QString::fromLatin1(Messages::OutOfMemory);
        failure = std::make_exception_ptr(EOutOfMemory(FailureText));
    } catch (const Exception& e) {
        FailureText = e.Message;
        failure = std::current_exception();
    } catch (const std::exception& e) {
        FailureText = QString::fromLocal8Bit(e.what());
        failure = std::current_exception();
    }
    MainThreadStep([this] { FailRun(); });
    if (!Abandoned.load(std::memory_order_relaxed))
        std::rethrow_exception(failure);
}

void TSegmentationWorker::MainThreadStep(const std::function<void()>& Step)
{
    // The same step again (a report after every column) writes nothing here, so the main
    // thread finds the words it reads still in its cache.
    if (StepToRun != &Step)
        StepToRun = &Step;
    // Only the address of Step was kept, which is enough because the worker waits here until the
    // step is over.
    Synchronize(GuardedStep);
}

void TSegmentationWorker::BeginRun(int Max, const QString& Text)
{
    ProgressMax = Max;
    Status = Text;
    StatusPending = false;
    MainThreadStep([this] { Surface->BeginRun(ProgressMax, Status); });
}

void TSegmentationWorker::SetStatus(const QString& Text)
{
    Status = Text;
    // Nothing is sent yet: after two calls before one ReportProgress, only the later text is
    // shown.
    StatusPending = true;
}

bool TSegmentationWorker::ReportProgress(int Position)
{
    Progress = Position;
    MainThreadStep(ProgressStep);
    return !Terminated();
}

void TSegmentationWorker::ShowResult(const std::function<void(TBitmap&)>& Draw)
{
    DrawToRun = &Draw;
    MainThreadStep([this] {
        try {
            if (!ResultShown)
                Surface->ResultComing(false);
            (*DrawToRun)(*Target);
            // Set after the draw, so when Draw throws, ResultComing is called again before the
            // next attempt.
            ResultShown = true;
            Surface->RepaintView();
        } catch (const EOutOfResources&) {
            Surface->ShowStatus(Surface->GetStatus() + QStringLiteral("  WARNING: Out of Windows handles."));
        }
    });
}

void TSegmentationWorker::EndRun(const QString& Text, const std::function<void(TBitmap&)>& FinalDraw, bool Replacing)
{
    Status = Text;
    DrawToRun = &FinalDraw;
    MainThreadStep([this, Replacing] {
        Surface->EndRun(Status);
        if (*DrawToRun) {
            // Replacing counts only when this is the run's first drawing; after an earlier
            // ShowResult the surface is not told again.
            if (!ResultShown)
                Surface->ResultComing(Replacing);
            (*DrawToRun)(*Target);
            ResultShown = true;
            Surface->RepaintView();
        }
        Surface->NotifyImageChanged();
    });
}

void TSegmentationWorker::FailRun()
{
    Surface->EndRun(FailureText);
    if (ResultShown)
        Surface->NotifyImageChanged();
}
