// The run of a segmentation worker: a thread over its own copy of the image that reaches the
// window only in steps it runs there through Synchronize (begin, progress, a result drawn, end),
// and that ends a failed run in order before the failure is shown.
#pragma once

#include "Thread.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class TBitmap;
class TSegmentationSurface;

class TSegmentationWorker : public TThread {
public:
    ~TSegmentationWorker() override;

    // The window that started the run is going away. From now on no step reaches the surface
    // or the working image, and a failure of the run is shown nowhere: nobody is left to see
    // it. Main thread only; the tool window calls it before waiting for the worker.
    void Abandon() { Abandoned.store(true, std::memory_order_relaxed); }

    // A copy of an image for a run to work on, made without touching the original again.
    static std::unique_ptr<TBitmap> CopyOf(const TBitmap& Image);

protected:
    // Built suspended, so that the thread never sees a half-built worker; a worker resumes
    // itself at the end of its own constructor when asked to. Surface may be null (nothing is
    // shown); Target is the working image the results are drawn into.
    TSegmentationWorker(TSegmentationSurface* Surface, TBitmap* Target);

    // The run itself, on the worker thread, between BeginRun and EndRun. A failure in it
    // (memory running out, an Exception, any std::exception) ends the run on the main thread:
    // the progress bar is hidden, the busy state cleared, the failure's message put into the
    // status text and, when a result was drawn, the image reported changed. The failure then
    // escapes Execute, so that the exception box shows it after OnTerminate, unless the run
    // was abandoned.
    virtual void Run() = 0;

    // Worker-thread calls, each a step on the main thread while the worker waits.
    void BeginRun(int ProgressMax, const QString& Status);
    // After a finished column (or at 0, a new start): shows its place and any status text set since. Returns
    // whether the run goes on (false once Terminate has been called).
    bool ReportProgress(int Position);
    // Draws a result into the working image and repaints the view. A platform running out of
    // graphics resources meanwhile adds a warning to the status text instead.
    void ShowResult(const std::function<void(TBitmap&)>& Draw);
    // Ends the run with a status text, then draws the final result (if any) into the working
    // image and reports the image changed. With Replacing, FinalDraw writes the whole image
    // and reads none of it: it may find the image empty (see ResultComing).
    void EndRun(const QString& Status, const std::function<void(TBitmap&)>& FinalDraw = {}, bool Replacing = false);
    // A step of the subclass's own; nothing once the run has been abandoned or when there is
    // no surface.
    void MainThreadStep(const std::function<void()>& Step);

    // The status text the next column's step shows.
    void SetStatus(const QString& Status);

    TSegmentationSurface* const Surface;
    TBitmap* const Target;

private:
    void Execute() final;
    void FailRun();

    std::atomic<bool> Abandoned{false};
    bool ResultShown = false;
    QString FailureText;
    int ProgressMax = 0;
    int Progress = 0;
    QString Status;
    bool StatusPending = false;
    const std::function<void(TBitmap&)>* DrawToRun = nullptr;
    // What MainThreadStep hands to Synchronize, made once: the step it was given, unless the
    // run has been abandoned.
    const std::function<void()>* StepToRun = nullptr;
    const std::function<void()> GuardedStep = [this] {
        if (Surface && !Abandoned.load(std::memory_order_relaxed))
            (*StepToRun)();
    };
    // The step after every column, made once.
    const std::function<void()> ProgressStep;
};
