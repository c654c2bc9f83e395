/*
 * Writes a picture on a worker thread and brings its progress and its end to the main thread.
 * While it runs, the worker shares just an atomic percentage, which a timer polls; an exception is
 * kept until the worker has ended. The display part remembers between Begin and End which status
 * text it replaced and whether the bar is its own.
 */
#include "SaveWorker.h"

#include "Controls.h"

namespace {
// How often the main thread looks at a save's progress.
constexpr int kProgressPollMs = 50;
} // namespace

TSaveWorker::TSaveWorker(const TBitmap& Image, QString FileName, TSaveFormat Format)
    : TThread(kCreateSuspended), Image(Image), Name(std::move(FileName)), Format(Format)
{
}

// Copy is declared before Image, so it is filled before Image is bound to it. this->Copy is the
// member; the parameter of that name is already moved from and null.
TSaveWorker::TSaveWorker(std::unique_ptr<const TBitmap> Copy, QString FileName, TSaveFormat Format)
    : TThread(kCreateSuspended), Copy(std::move(Copy)), Image(*this->Copy), Name(std::move(FileName)), Format(Format)
{
}

TSaveWorker::~TSaveWorker() = default;

void TSaveWorker::Execute()
{
    try {
        WriteImage(Image, Name, Format, [this](int percent) { Percent.store(percent, std::memory_order_relaxed); });
    } catch (...) {
        // Kept for Failure(), as an exception must not leave the thread.
        Error = std::current_exception();
    }
}

TRunningSave::TRunningSave()
{
    Poll.setInterval(kProgressPollMs);
    QObject::connect(&Poll, &QTimer::timeout, [this] {
        if (Worker && Progress)
            Progress(Worker->Progress());
    });
}

TRunningSave::~TRunningSave() { Abandon(); }

void TRunningSave::Abandon()
{
    if (!Worker)
        return;
    Poll.stop();
    TSaveWorker* const worker = Worker;
    // Detached before the wait, since WaitFor would otherwise run the handler and report to a
    // window that is going away. Without FreeOnTerminate the worker stays valid until it is
    // deleted below.
    worker->OnTerminate = nullptr;
    worker->FreeOnTerminate = false;
    worker->WaitFor();
    Worker = nullptr;
    delete worker;
}

void TRunningSave::Start(TSaveWorker* NewWorker, std::function<void(int)> ShowProgress,
                         std::function<void(const TSaveWorker&)> Ended)
{
    // Call this only with no save in progress: the pointer to a running worker would be
    // overwritten.
    Worker = NewWorker;
    Progress = std::move(ShowProgress);
    Poll.start();
    Worker->FreeOnTerminate = true;
    Worker->OnTerminate = [this, Ended = std::move(Ended)](TThread* Sender) {
        Poll.stop();
        // Cleared before Ended runs, so that Ended finds no save in progress.
        Worker = nullptr;
        if (Ended)
            Ended(*static_cast<const TSaveWorker*>(Sender));
    };
    // Comes last, so that the handler is in place before the thread can end.
    Worker->Resume();
}

void TRunningSave::Wait()
{
    if (Worker)
        Worker->WaitFor();
}

void TSaveDisplay::Begin(const QString& ShownName, bool RunShowsProgress)
{
    Before = Status->SimpleText();
    Saying = QStringLiteral("Saving ") + ShownName + QStringLiteral("...");
    // A run's progress keeps the bar, also one that begins meanwhile.
    ShowsProgress = !RunShowsProgress;
    if (ShowsProgress) {
        Bar->setRange(0, 100);
        Bar->SetPosition(0);
        Bar->setVisible(true);
    }
    Status->SetSimpleText(Saying);
}

void TSaveDisplay::Progress(int Percent, bool RunShowsProgress) const
{
    if (ShowsProgress && !RunShowsProgress)
        Bar->SetPosition(Percent);
}

void TSaveDisplay::End(bool Failed, bool RunShowsProgress)
{
    if (ShowsProgress && !RunShowsProgress)
        Bar->setVisible(false);
    ShowsProgress = false;
    if (Failed && Status->SimpleText() == Saying)
        Status->SetSimpleText(Before);
}
