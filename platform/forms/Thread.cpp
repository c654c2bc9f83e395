#include "Thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

// A Synchronize step goes from the thread to the main thread through a few atomic words: the
// thread puts the step in Step and watches StepsDone; the main thread, while it serves steps,
// watches Step, runs the step and counts it done. Each side watches for a moment before it
// sleeps, so that a step served at once costs neither thread a sleep and a wake-up, and each
// takes the mutex only to sleep or to wake a sleeper: every other shared word would have to
// travel between the two cores at every step, which takes microseconds while the scan threads
// keep the memory busy.
struct TThread::State : std::enable_shared_from_this<TThread::State> {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::thread Os; // the thread itself
    TThread* Owner = nullptr;
    bool Started = false;
    bool FinishRan = false;    // OnTerminate and the exception box have run
    bool Alive = true;         // the TThread object still exists
    std::exception_ptr Error;  // escaped from Execute
    std::atomic<bool> ExecuteDone{false}; // Execute has returned; Error is set

    // The step waiting for the main thread, until the main thread takes it.
    alignas(64) std::atomic<const std::function<void()>*> Step{nullptr};
    // Steps the main thread has run, with what the last one threw (set before the count moves).
    alignas(64) std::atomic<std::uint64_t> StepsDone{0};
    std::exception_ptr StepError;
    // The main thread serves steps without a posted event: in WaitFor, or in a burst. Main thread
    // writes only.
    alignas(64) std::atomic<bool> MainServing{false};
    // A side asleep on Changed, which the other side must wake.
    std::atomic<bool> MainAsleep{false};
    std::atomic<bool> ThreadAsleep{false};

    // Runs the waiting Synchronize step, if any. Main thread only.
    bool ServePending()
    {
        const std::function<void()>* step = Step.exchange(nullptr, std::memory_order_acquire);
        if (!step)
            return false;
        std::exception_ptr error;
        try {
            (*step)();
        } catch (...) {
            error = std::current_exception();
        }
        if (error || StepError)
            StepError = error;
        StepsDone.fetch_add(1, std::memory_order_seq_cst);
        if (ThreadAsleep.load(std::memory_order_seq_cst))
            Wake();
        return true;
    }

    // Runs the waiting step from the event loop, then, for as long as the thread comes back
    // with another within a moment, those too without a trip through the event loop: a
    // thread that reports after every column would otherwise pay for a posted event and a
    // wake-up of this thread per column. The event loop gets the thread back within a few
    // milliseconds, so that it still paints and serves its timers. Main thread only.
    void ServeBurst()
    {
        using Clock = std::chrono::steady_clock;
        if (MainServing.load(std::memory_order_relaxed))
            return; // WaitFor, or a burst further out, serves the steps
        const auto until = Clock::now() + std::chrono::milliseconds(4);
        MainServing.store(true, std::memory_order_seq_cst);
        while (ServePending() && Clock::now() < until &&
               SpinUntil([this] { return Step.load(std::memory_order_relaxed) != nullptr; },
                         std::chrono::microseconds(200))) {
        }
        MainServing.store(false, std::memory_order_seq_cst);
        // A step that came in too late for this burst goes the usual way.
        if (Step.load(std::memory_order_seq_cst))
            Post();
    }

    // Watches for done() for up to wait without sleeping; true once it holds.
    template <class Done> static bool SpinUntil(Done done, std::chrono::microseconds wait)
    {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (unsigned i = 0;; ++i) {
            if (done())
                return true;
            if ((i & 15) == 15 && std::chrono::steady_clock::now() > until)
                return false;
            if (i < 256)
                CpuRelax();
            else
                std::this_thread::yield();
        }
    }

    // Sleeps until done() holds, after watching for a moment; asleep is the flag that tells
    // the other side to wake this one.
    template <class Done> void Await(std::atomic<bool>& asleep, Done done)
    {
        if (SpinUntil(done, std::chrono::microseconds(50)))
            return;
        std::unique_lock lock(Mutex);
        asleep.store(true, std::memory_order_seq_cst);
        Changed.wait(lock, done);
        asleep.store(false, std::memory_order_relaxed);
    }

    // Wakes a side asleep in Await. Taking the mutex first makes sure the sleeper is either
    // inside the wait or yet to look at what it waits for.
    void Wake()
    {
        { std::lock_guard lock(Mutex); }
        Changed.notify_all();
    }

    // Has the main thread's event loop serve the waiting step.
    void Post();
};

std::function<void(std::exception_ptr)> TThread::ExceptionHandler = [](std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        std::fprintf(stderr, "%s\n", x.what());
    } catch (...) {
        std::fprintf(stderr, "unknown exception in a thread\n");
    }
};

// Qt's event queue hands a posted call to the main thread under a lock that waits on a
// futex, which ThreadSanitizer cannot see (Qt is not built with it); the call is marked as
// released where it is posted and acquired where it runs, or where the queue drops it unrun at
// the end of the program, which is the order Qt's queue gives.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
static void HandOverReleased(void* call) { __tsan_release(call); }
static void HandOverAcquired(void* call) { __tsan_acquire(call); }
#else
static void HandOverReleased(void*) {}
static void HandOverAcquired(void*) {}
#endif

namespace {
struct TPostedCall {
    std::shared_ptr<std::function<void()>> Call;
    TPostedCall(const TPostedCall&) = default;
    TPostedCall(TPostedCall&&) noexcept = default;
    explicit TPostedCall(std::function<void()> fn) : Call(std::make_shared<std::function<void()>>(std::move(fn)))
    {
        HandOverReleased(Call.get());
    }
    ~TPostedCall()
    {
        if (Call)
            HandOverAcquired(Call.get());
    }
    void operator()() const
    {
        HandOverAcquired(Call.get());
        (*Call)();
    }
};
} // namespace

static void PostToMainThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, TPostedCall(std::move(fn)), Qt::QueuedConnection);
}

void TThread::State::Post()
{
    PostToMainThread([s = shared_from_this()] { s->ServeBurst(); });
}

static bool OnMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

TThread::TThread(bool CreateSuspended) : S(std::make_shared<State>())
{
    Count.fetch_add(1, std::memory_order_relaxed);
    S->Owner = this;
    if (!CreateSuspended)
        Resume();
}

TThread::~TThread()
{
    Count.fetch_sub(1, std::memory_order_relaxed);
    bool running;
    {
        std::lock_guard lock(S->Mutex);
        running = S->Started && !S->ExecuteDone.load(std::memory_order_relaxed);
    }
    if (running) {
        Terminate();
        WaitFor();
    }
    if (S->Os.joinable())
        S->Os.join();
    std::lock_guard lock(S->Mutex);
    S->Alive = false;
    S->Owner = nullptr;
}

void TThread::Resume()
{
    std::lock_guard lock(S->Mutex);
    if (S->Started)
        return;
    S->Started = true;
    S->Os = std::thread([this] { Run(); });
}

bool TThread::Finished() const
{
    return S->ExecuteDone.load(std::memory_order_acquire);
}

void TThread::Run()
{
    std::exception_ptr error;
    try {
        Execute();
    } catch (...) {
        error = std::current_exception();
    }
    std::shared_ptr<State> s = S; // keep the state alive past a deletion of this object
    {
        std::lock_guard lock(s->Mutex);
        s->Error = error;
        s->ExecuteDone.store(true, std::memory_order_seq_cst);
    }
    s->Changed.notify_all();
    PostToMainThread([s] {
        TThread* owner;
        {
            std::lock_guard lock(s->Mutex);
            owner = s->Alive ? s->Owner : nullptr;
        }
        if (owner)
            owner->Finish();
    });
}

void TThread::RunEndSteps()
{
    {
        std::lock_guard lock(S->Mutex);
        if (S->FinishRan)
            return;
        S->FinishRan = true;
    }
    if (OnTerminate)
        OnTerminate(this);
    if (S->Error && ExceptionHandler)
        ExceptionHandler(S->Error);
}

void TThread::Finish()
{
    RunEndSteps();
    if (FreeOnTerminate)
        delete this;
}

void TThread::WaitFor()
{
    std::shared_ptr<State> s = S;
    {
        std::lock_guard lock(s->Mutex);
        if (!s->Started)
            return;
    }
    const bool serving = s->MainServing.exchange(true, std::memory_order_seq_cst);
    for (;;) {
        if (s->ServePending())
            continue;
        if (s->ExecuteDone.load(std::memory_order_acquire))
            break;
        s->Await(s->MainAsleep, [&] {
            return s->Step.load(std::memory_order_seq_cst) || s->ExecuteDone.load(std::memory_order_acquire);
        });
    }
    s->MainServing.store(serving, std::memory_order_seq_cst);
    if (s->Os.joinable() && s->Os.get_id() != std::this_thread::get_id())
        s->Os.join();
    RunEndSteps();
}

void TThread::Synchronize(const std::function<void()>& method)
{
    if (OnMainThread() && std::this_thread::get_id() != S->Os.get_id()) {
        method();
        return;
    }
    State& s = *S;
    const std::uint64_t done = s.StepsDone.load(std::memory_order_relaxed);
    s.Step.store(&method, std::memory_order_seq_cst);
    // A main thread serving steps sees it; a sleeping WaitFor is woken; otherwise the event
    // loop is asked.
    if (s.MainAsleep.load(std::memory_order_seq_cst))
        s.Wake();
    else if (!s.MainServing.load(std::memory_order_seq_cst))
        s.Post();
    s.Await(s.ThreadAsleep, [&] { return s.StepsDone.load(std::memory_order_acquire) != done; });
    if (s.StepError)
        std::rethrow_exception(std::exchange(s.StepError, nullptr));
}
