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
    MainThreadStep([this] { FailRun(); });
    if (!Abandoned.load(std::memory_order_relaxed))
        std::rethrow_exception(failure);
}

void TSegmentationWorker::MainThreadStep(const std::function<void()>& Step)
{
    Synchronize([this, &Step] {
        if (MainWindow && !Abandoned.load(std::memory_order_relaxed))
            Step();
    });
}

void TSegmentationWorker::FailRun()
{
    MainWindow->GetProgressBar()->setVisible(false);
    MainWindow->SetBusy(false);
    MainWindow->GetStatusBar()->SetSimpleText(FailureText);
    if (ResultShown)
        MainWindow->NotifyImageChanged();
}
