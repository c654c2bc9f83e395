// A thread in the manner the program is written for: created suspended, started with
// Resume, asked to stop with Terminate, stepping onto the main thread with Synchronize.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

// The first argument of a thread's constructor for a thread that waits for Resume.
inline constexpr bool kCreateSuspended = true;

class TThread {
public:
    explicit TThread(bool CreateSuspended);
    // Destroying a thread that still runs asks it to stop and waits for it.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a suspended thread. A second call does nothing.
    void Resume();
    // Asks Execute to stop; Execute looks at Terminated() when it chooses to.
    void Terminate() { TerminatedFlag.store(true, std::memory_order_relaxed); }
    bool Terminated() const { return TerminatedFlag.load(std::memory_order_relaxed); }
    bool Finished() const;

    // Waits on the main thread until Execute has returned, running the thread's Synchronize
    // steps meanwhile, then runs the end-of-thread step (OnTerminate, and the exception box
    // for an exception that escaped Execute) if it has not run yet. FreeOnTerminate threads
    // are still deleted later, from the main loop, so the pointer stays valid until then.
    void WaitFor();

    // Deleted on the main thread after OnTerminate when true.
    bool FreeOnTerminate = false;
    // Runs on the main thread once Execute has returned.
    std::function<void(TThread* Sender)> OnTerminate;

    // How many threads exist, running or not: made and not yet destroyed (a FreeOnTerminate
    // thread counts until the main loop has freed it).
    static int Existing() { return Count.load(std::memory_order_relaxed); }

    // Shows an exception that escaped Execute; called on the main thread after OnTerminate.
    // The application object installs its exception box here; the default prints to stderr.
    static std::function<void(std::exception_ptr)> ExceptionHandler;

protected:
    virtual void Execute() = 0;
    // Runs method on the main thread while this thread waits for it. Called on the main
    // thread itself, it runs the method at once. An exception thrown by the method is
    // carried back and rethrown here.
    void Synchronize(const std::function<void()>& method);

private:
    struct State;
    void Run();
    void RunEndSteps(); // main thread, once: OnTerminate, then the exception box
    void Finish();      // main thread: the end steps, then FreeOnTerminate
    std::shared_ptr<State> S;
    std::atomic<bool> TerminatedFlag{false};
    static inline std::atomic<int> Count{0};
};
