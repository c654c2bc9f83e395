// What the segmentation workers have in common: a thread that reaches the main window only in
// steps it runs there through Synchronize, and ends a failed run in order before the failure
// is shown.
#pragma once

#include "Thread.h"

#include <QString>

#include <atomic>
#include <functional>

class TMainSurface;

class TSegmentationWorker : public TThread {
public:
    // The window that started the run is going away. From now on no step reaches the main
    // window or the working image, and a failure of the run is shown nowhere: nobody is left
    // to see it. Main thread only; the tool window calls it before waiting for the worker.
    void Abandon() { Abandoned.store(true, std::memory_order_relaxed); }

protected:
    // Built suspended, so that the thread never sees a half-built worker; the worker resumes
    // itself at the end of its own constructor when asked to.
    explicit TSegmentationWorker(TMainSurface* MainWindow);

    // Runs the body of Execute. A failure in it (memory running out, an Exception, any
    // std::exception) ends the run on the main thread: the progress bar is hidden, the busy
    // state cleared, the failure's message put into the status bar and, when a result was
    // drawn, the image reported changed. The failure then escapes Execute, so that the
    // exception box shows it after OnTerminate, unless the run was abandoned.
    void RunToTheEnd(const std::function<void()>& Run);

    // Runs a main-thread step through Synchronize; nothing once the run has been abandoned, or
    // for a worker started without a main window, which has nowhere to show anything.
    void MainThreadStep(const std::function<void()>& Step);

    TMainSurface* const MainWindow;
    // Set by the step that has drawn a result into the working image.
    bool ResultShown = false;

private:
    void FailRun();

    std::atomic<bool> Abandoned{false};
    QString FailureText;
    // What MainThreadStep hands to Synchronize, made once: the step it was given, unless the
    // run has been abandoned.
    const std::function<void()>* StepToRun = nullptr;
    const std::function<void()> GuardedStep = [this] {
        if (MainWindow && !Abandoned.load(std::memory_order_relaxed))
            (*StepToRun)();
    };
};
