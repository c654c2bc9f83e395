// The run a tool window has in progress: at most one, started here, forgotten when it ends,
// and stopped and awaited when the window goes away before it has ended.
#pragma once

#include <functional>

class QCloseEvent;
class TSegmentationWorker;

class TRunningWorker {
public:
    TRunningWorker() = default;
    TRunningWorker(const TRunningWorker&) = delete;
    TRunningWorker& operator=(const TRunningWorker&) = delete;
    // Only the end of the window brings a run here still going: it is stopped and awaited,
    // and none of its remaining steps reach the window, the main window or the image.
    ~TRunningWorker();

    // Starts a worker made suspended; it frees itself when it ends, and Ended then runs on
    // the main thread once it is forgotten here.
    void Start(TSegmentationWorker* Worker, std::function<void()> Ended);
    TSegmentationWorker* Get() const { return Worker; }
    explicit operator bool() const { return Worker != nullptr; }

    // A window's close query: refused while a run is in progress.
    void RefuseCloseWhileRunning(QCloseEvent* Event) const;

private:
    TSegmentationWorker* Worker = nullptr;
};
