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

struct TThread::State : std::enable_shared_from_this<TThread::State> {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::thread Worker;
    TThread* Owner = nullptr;
    bool Started = false;
    bool ExecuteDone = false;  // Execute has returned
    bool FinishRan = false;    // OnTerminate and the exception box have run
    bool Alive = true;         // the TThread object still exists
    std::exception_ptr Error;  // escaped from Execute

    // Bumped at every change the other side may be waiting for: a step posted, a step done,
    // Execute returned. A waiter watches it for a short while before it sleeps, so that a
    // step that is served at once costs no sleep and wake-up of either thread.
    std::atomic<std::uint64_t> Changes{0};
    void Changed_() { Changes.fetch_add(1, std::memory_order_release); Changed.notify_all(); }
    // The main thread waits in WaitFor, or stays for a burst of steps, and serves them
    // without a posted event.
    bool MainWaiting = false;

    // The Synchronize step waiting for the main thread.
    const std::function<void()>* Pending = nullptr;
    bool PendingTaken = false;
    bool PendingDone = false;
    std::exception_ptr PendingError;

    // Takes the mutex, trying for a moment before sleeping on it: the two threads hold it
    // only for a few instructions, and a sleep and wake-up would cost far more.
    void Lock(std::unique_lock<std::mutex>& lock)
    {
        for (int i = 0; i < 512; ++i) {
            if (lock.try_lock())
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        lock.lock();
    }

    // Runs the waiting Synchronize step, if any and not yet taken. Main thread only.
    void ServePending()
    {
        std::unique_lock lock(Mutex, std::defer_lock);
        Lock(lock);
        if (!Pending || PendingTaken)
            return;
        PendingTaken = true;
        const std::function<void()>* step = Pending;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*step)();
        } catch (...) {
            error = std::current_exception();
        }
        Lock(lock);
        PendingError = error;
        PendingDone = true;
        Changed_();
    }

    // Runs the waiting step from the event loop, then, for as long as the worker comes back
    // with another within a moment, those too without a trip through the event loop: a
    // worker that reports after every column would otherwise pay for a posted event and a
    // wake-up of this thread per column. The event loop gets the thread back within a few
    // milliseconds, so that it still paints and serves its timers. Main thread only.
    void ServeBurst()
    {
        using Clock = std::chrono::steady_clock;
        const auto until = Clock::now() + std::chrono::milliseconds(4);
        {
            std::lock_guard lock(Mutex);
            if (MainWaiting)
                return; // WaitFor serves the steps
            MainWaiting = true;
        }
        for (;;) {
            // Read before the look at the step, so that a step posted after it shows.
            const std::uint64_t seen = Changes.load(std::memory_order_acquire);
            ServePending();
            if (Clock::now() > until || !SpinForChange(seen, std::chrono::microseconds(200)))
                break;
        }
        std::lock_guard lock(Mutex);
        MainWaiting = false;
        // A step that came in too late for this burst goes the usual way.
        if (Pending && !PendingTaken)
            Post();
    }

    // Watches Changes for up to wait without sleeping; true when it moved on from seen.
    bool SpinForChange(std::uint64_t seen, std::chrono::microseconds wait) const
    {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (unsigned i = 0;; ++i) {
            if (Changes.load(std::memory_order_acquire) != seen)
                return true;
            if ((i & 15) == 15 && std::chrono::steady_clock::now() > until)
                return false;
            if (i < 256) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            } else {
                std::this_thread::yield();
            }
        }
    }

    // Has the main thread's event loop serve the waiting step.
    void Post();

    // Waits until pred holds, first watching Changes for a little while without sleeping.
    template <class Pred> void Await(std::unique_lock<std::mutex>& lock, Pred pred)
    {
        if (pred())
            return;
        const std::uint64_t seen = Changes.load(std::memory_order_acquire);
        lock.unlock();
        SpinForChange(seen, std::chrono::microseconds(50));
        Lock(lock);
        Changed.wait(lock, pred);
    }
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
// released here and acquired where it runs, which is the order Qt's queue gives.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
static void HandOverReleased(void* call) { __tsan_release(call); }
static void HandOverAcquired(void* call) { __tsan_acquire(call); }
#else
static void HandOverReleased(void*) {}
static void HandOverAcquired(void*) {}
#endif

static void PostToMainThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    auto call = std::make_shared<std::function<void()>>(std::move(fn));
    HandOverReleased(call.get());
    QMetaObject::invokeMethod(
        app,
        [call] {
            HandOverAcquired(call.get());
            (*call)();
        },
        Qt::QueuedConnection);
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
    S->Owner = this;
    if (!CreateSuspended)
        Resume();
}

TThread::~TThread()
{
    bool running;
    {
        std::lock_guard lock(S->Mutex);
        running = S->Started && !S->ExecuteDone;
    }
    if (running) {
        Terminate();
        WaitFor();
    }
    if (S->Worker.joinable())
        S->Worker.join();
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
    S->Worker = std::thread([this] { Run(); });
}

bool TThread::Finished() const
{
    std::lock_guard lock(S->Mutex);
    return S->ExecuteDone;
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
        s->ExecuteDone = true;
        s->Changed_();
    }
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
        std::unique_lock lock(s->Mutex);
        if (!s->Started)
            return;
        s->MainWaiting = true;
        for (;;) {
            s->Await(lock, [&] { return s->ExecuteDone || (s->Pending && !s->PendingTaken); });
            if (s->Pending && !s->PendingTaken) {
                lock.unlock();
                s->ServePending();
                lock.lock();
                continue;
            }
            break;
        }
        s->MainWaiting = false;
    }
    if (s->Worker.joinable() && s->Worker.get_id() != std::this_thread::get_id())
        s->Worker.join();
    RunEndSteps();
}

void TThread::Synchronize(const std::function<void()>& method)
{
    if (OnMainThread() && std::this_thread::get_id() != S->Worker.get_id()) {
        method();
        return;
    }
    std::shared_ptr<State> s = S;
    std::unique_lock lock(s->Mutex, std::defer_lock);
    s->Lock(lock);
    s->Pending = &method;
    s->PendingTaken = false;
    s->PendingDone = false;
    s->PendingError = nullptr;
    s->Changed_();
    // A main thread waiting in WaitFor serves the step itself; otherwise the event loop does.
    const bool mainWaiting = s->MainWaiting;
    lock.unlock();
    if (!mainWaiting)
        s->Post();
    s->Lock(lock);
    s->Await(lock, [&] { return s->PendingDone; });
    s->Pending = nullptr;
    std::exception_ptr error = s->PendingError;
    s->PendingError = nullptr;
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}
