// A save on a thread of its own, as a segmentation runs on one: the picture is encoded and
// written safely (WriteImage) while the window stays responsive, and the main window's one
// save in progress, with its progress read on the main thread and its end reported there.
#pragma once

#include "Picture.h"
#include "Thread.h"

#include <QString>
#include <QTimer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class TSaveWorker final : public TThread {
public:
    // Writes Image to FileName in Format; nothing may change Image until the worker has ended.
    TSaveWorker(const TBitmap& Image, QString FileName, TSaveFormat Format);
    // Writes a copy of its own.
    TSaveWorker(std::unique_ptr<const TBitmap> Copy, QString FileName, TSaveFormat Format);
    ~TSaveWorker() override;

    const QString& FileName() const { return Name; }
    // How far the encoder has come, 0 to 100; read on any thread.
    int Progress() const { return Percent.load(std::memory_order_relaxed); }
    // What the save raised, or null; read on the main thread once the worker has ended.
    std::exception_ptr Failure() const { return Error; }

protected:
    void Execute() override;

private:
    std::unique_ptr<const TBitmap> Copy;
    const TBitmap& Image;
    const QString Name;
    const TSaveFormat Format;
    std::atomic<int> Percent{0};
    std::exception_ptr Error;
};

// The save a window has in progress: at most one, started here and forgotten when it ends.
class TRunningSave {
public:
    TRunningSave();
    TRunningSave(const TRunningSave&) = delete;
    TRunningSave& operator=(const TRunningSave&) = delete;
    // Abandons a save still going.
    ~TRunningSave();

    // Starts a worker made suspended. Progress hears the encoder's progress on the main thread
    // now and then while it runs; Ended runs on the main thread once the worker has ended and
    // is forgotten here, with the worker, which is freed after Ended.
    void Start(TSaveWorker* Worker, std::function<void(int)> Progress, std::function<void(const TSaveWorker&)> Ended);
    explicit operator bool() const { return Worker != nullptr; }
    // Waits on the main thread until the save has ended; Ended has run when this returns.
    void Wait();
    // The window is going away: a save still going is awaited, so that the file is written
    // whole, and nothing of its end reaches the window.
    void Abandon();

private:
    TSaveWorker* Worker = nullptr;
    std::function<void(int)> Progress;
    QTimer Poll;
};

class TStatusBar;
class TProgressBar;

// What the window shows of a save: "Saving NAME..." and the encoder's progress, unless a run's
// progress holds the bar; at the end the bar hidden again and, after a failure, the status text
// it had before (unless something has said more since).
class TSaveDisplay {
public:
    TSaveDisplay(TStatusBar* Status, TProgressBar* Bar) : Status(Status), Bar(Bar) {}
    void Begin(const QString& ShownName, bool RunShowsProgress);
    void Progress(int Percent, bool RunShowsProgress) const;
    void End(bool Failed, bool RunShowsProgress);

private:
    TStatusBar* Status;
    TProgressBar* Bar;
    QString Before, Saying;
    bool ShowsProgress = false;
};
