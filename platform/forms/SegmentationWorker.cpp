/*
 * Runs a worker's body on its own thread; a caught exception is held while the main thread resets
 * the window, and is rethrown only after that, unless the run was abandoned.
 */
#include "SegmentationWorker.h"

#include "MainSurface.h"
#include "Types.h"

#include <exception>
#include <new>

TSegmentationWorker::TSegmentationWorker(TMainSurface* MainWindow) : TThread(kCreateSuspended), MainWindow(MainWindow)
{
}

void TSegmentationWorker::RunToTheEnd(const std::function<void()>& Run)
{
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
    // This thread waits until FailRun has returned, so FailureText, written just before, needs no
    // lock.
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
    // GuardedStep tests Abandoned on the main thread, where Abandon is called too, so the window
    // cannot be given up between the test and the step.
    Synchronize(GuardedStep);
}

void TSegmentationWorker::FailRun()
{
    MainWindow->GetProgressBar()->setVisible(false);
    MainWindow->SetBusy(false);
    MainWindow->GetStatusBar()->SetSimpleText(FailureText);
    if (ResultShown)
        MainWindow->NotifyImageChanged();
}
