#include "TbbScanPool.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <cstdint>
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

bool TbbForInOrder(std::size_t Count, const std::function<void(std::size_t)>& Work,
                   const std::function<bool(std::size_t)>& Done, unsigned threads)
{
    // The reports must come from the caller, so the pipeline runs on threads - 1 of the
    // library's while the caller waits for its in-order stage and reports what it passed.
    const unsigned workers = threads - 1;
    // Parts that have passed the in-order stage, times two, plus one once the pipeline is over.
    std::atomic<std::uint64_t> state{0};
    std::atomic<bool> stop{false};
    std::exception_ptr error;
    tbb::task_arena& arena = Arena(workers, 0);
    tbb::task_group group;
    arena.execute([&] {
        group.run([&] {
            std::size_t next = 0;
            try {
                tbb::parallel_pipeline(
                    4 * workers,
                    tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                                        [&](tbb::flow_control& control) -> std::size_t {
                                                            if (next >= Count || stop.load(std::memory_order_relaxed)) {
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
                            state.fetch_add(2, std::memory_order_release);
                            state.notify_one();
                        }));
            } catch (...) {
                error = std::current_exception();
            }
            state.fetch_or(1, std::memory_order_release);
            state.notify_one();
        });
    });
    const auto finish = [&] {
        stop.store(true, std::memory_order_relaxed);
        arena.execute([&] { group.wait(); });
    };
    bool complete = true;
    try {
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < Count && complete; ++i) {
            while ((seen >> 1) <= i && !(seen & 1)) {
                state.wait(seen, std::memory_order_acquire);
                seen = state.load(std::memory_order_acquire);
            }
            // A failure ends the reports; so does a pipeline that stopped short.
            if ((seen >> 1) <= i || (seen & 1 && error))
                complete = false;
            else if (!Done(i))
                complete = false;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (error)
        std::rethrow_exception(error);
    return complete;
}

} // namespace

const TScanPool kTbbScanPool{TbbFor, TbbForInOrder};
