/*
 * Lends a worker thread to its own cleanup for a normal end, and takes ownership back when the
 * window dies first.
 */
#include "RunningWorker.h"

#include "SegmentationWorker.h"

#include <QCloseEvent>

TRunningWorker::~TRunningWorker()
{
    if (!Worker)
        return;
    // The handler captures this, and WaitFor and delete need an object that outlasts its thread,
    // so both settings change before the stop.
    Worker->OnTerminate = nullptr;
    Worker->FreeOnTerminate = false;
    Worker->Abandon();
    Worker->Terminate();
    Worker->WaitFor();
    delete Worker;
}

void TRunningWorker::Start(TSegmentationWorker* NewWorker, std::function<void()> Ended)
{
    Worker = NewWorker;
    Worker->FreeOnTerminate = true;
    Worker->OnTerminate = [this, Ended = std::move(Ended)](TThread*) {
        Worker = nullptr;
        if (Ended)
            Ended();
    };
    Worker->Resume();
}

void TRunningWorker::RefuseCloseWhileRunning(QCloseEvent* Event) const { Event->setAccepted(Worker == nullptr); }
