#include "TbbScanPool.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// An arena of `slots` threads, `forCaller` of them kept for the thread that enters it; made on
// first need and kept, so that every call of one size finds the same.
tbb::task_arena& Arena(unsigned slots, unsigned forCaller)
{
    static std::mutex mutex;
    static std::map<std::pair<unsigned, unsigned>, std::unique_ptr<tbb::task_arena>> arenas;
    std::lock_guard lock(mutex);
    std::unique_ptr<tbb::task_arena>& arena = arenas[{slots, forCaller}];
    if (!arena)
        arena = std::make_unique<tbb::task_arena>(int(slots), forCaller);
    return *arena;
}

void TbbFor(std::size_t Count, const std::function<void(std::size_t)>& Work, unsigned threads)
{
    // The caller works in the arena beside threads - 1 of the library's.
    Arena(threads, 1).execute([&] { tbb::parallel_for(std::size_t(0), Count, [&](std::size_t i) { Work(i); }); });
}

// What the pipeline tells the caller, shared by both so that neither outlives it.
struct TProgress {
    std::atomic<std::size_t> Passed{0}; // parts through the in-order stage
    std::atomic<bool> Over{false};      // the pipeline has returned
    std::atomic<bool> Stop{false};      // no part is to start any more
    std::exception_ptr Error;           // written before Over
    std::mutex Mutex;
    std::condition_variable Changed;

    void Tell()
    {
        // Under the lock, so that a caller between its check and its wait is not missed.
        { std::lock_guard lock(Mutex); }
        Changed.notify_one();
    }
    // Until part i has passed or the pipeline is over; a short spin first, as the parts are short.
    void WaitFor(std::size_t i)
    {
        const auto ready = [&] { return Passed.load(std::memory_order_acquire) > i || Over.load(std::memory_order_acquire); };
        for (int spin = 0; spin < 2000 && !ready(); ++spin) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        std::unique_lock lock(Mutex);
        Changed.wait(lock, ready);
    }
};

bool TbbForInOrder(std::size_t Count, const std::function<void(std::size_t)>& Work,
                   const std::function<bool(std::size_t)>& Done, unsigned threads)
{
    // The reports must come from the caller, so the pipeline runs on threads - 1 of the
    // library's, handed to the arena to run without waiting for it, while the caller reports
    // each part that its in-order stage passes.
    const unsigned workers = threads - 1;
    const auto progress = std::make_shared<TProgress>();
    Arena(workers, 0).enqueue([progress, Count, workers, &Work] {
        std::size_t next = 0;
        try {
            tbb::parallel_pipeline(
                4 * workers,
                tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                                    [&](tbb::flow_control& control) -> std::size_t {
                                                        if (next >= Count || progress->Stop.load(std::memory_order_relaxed)) {
                                                            control.stop();
                                                            return 0;
                                                        }
                                                        return next++;
                                                    }) &
                    tbb::make_filter<std::size_t, std::size_t>(tbb::filter_mode::parallel,
                                                               [&](std::size_t i) {
                                                                   Work(i);
                                                                   return i;
                                                               }) &
                    tbb::make_filter<std::size_t, void>(tbb::filter_mode::serial_in_order, [&](std::size_t) {
                        progress->Passed.fetch_add(1, std::memory_order_release);
                        progress->Tell();
                    }));
        } catch (...) {
            progress->Error = std::current_exception();
        }
        progress->Over.store(true, std::memory_order_release);
        progress->Tell();
    });
    // Work is the caller's: the call returns only once the pipeline is over.
    const auto finish = [&] {
        progress->Stop.store(true, std::memory_order_relaxed);
        progress->WaitFor(Count);
    };
    bool complete = true;
    try {
        for (std::size_t i = 0; i < Count && complete; ++i) {
            progress->WaitFor(i);
            // A failure ends the reports; so does a pipeline over before this part.
            const bool over = progress->Over.load(std::memory_order_acquire);
            if (progress->Passed.load(std::memory_order_acquire) <= i || (over && progress->Error))
                complete = false;
            else if (!Done(i))
                complete = false;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (progress->Error)
        std::rethrow_exception(progress->Error);
    return complete;
}

} // namespace

const TScanPool kTbbScanPool{TbbFor, TbbForInOrder};
