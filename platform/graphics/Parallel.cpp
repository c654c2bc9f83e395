#include "Parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::atomic<unsigned> RequestedThreads{0};
std::atomic<const TScanPool*> OtherPool{nullptr};

// One call's parts. Threads of the pool join it while it is posted and has parts left; the
// parts are handed out one at a time by counting Next up.
struct TJob {
    std::size_t Count = 0;
    const std::function<void(std::size_t)>* Work = nullptr;
    unsigned MaxHelpers = 0;
    std::atomic<std::size_t> Next{0};
    std::atomic<bool> Failed{false};
    std::mutex ErrorMutex;
    std::exception_ptr Error;
    // For the in-order call: set once part i has run.
    std::unique_ptr<std::atomic<std::uint32_t>[]> PartDone;
    // Under the pool's mutex.
    unsigned Helpers = 0; // pool threads that have joined
    unsigned Active = 0;  // of those, the ones still taking parts

    void RunParts()
    {
        while (RunNextPart()) {
        }
    }

    // Takes the next part not yet handed out and runs it; false when none is left.
    bool RunNextPart()
    {
        const std::size_t i = Next.fetch_add(1, std::memory_order_relaxed);
        if (i >= Count)
            return false;
        if (!Failed.load(std::memory_order_relaxed)) {
            try {
                (*Work)(i);
            } catch (...) {
                std::lock_guard lock(ErrorMutex);
                if (!Error)
                    Error = std::current_exception();
                Failed.store(true, std::memory_order_relaxed);
            }
        }
        if (PartDone) {
            PartDone[i].store(1, std::memory_order_release);
            PartDone[i].notify_one();
        }
        return true;
    }

    bool PartIsDone(std::size_t i) const { return PartDone[i].load(std::memory_order_acquire) != 0; }

    // No part is handed out any more; those already taken still run.
    void Cancel() { Next.store(Count, std::memory_order_relaxed); }

    void WaitForPart(std::size_t i) const
    {
        for (int spin = 0; spin < 2000; ++spin) {
            if (PartDone[i].load(std::memory_order_acquire))
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        while (!PartDone[i].load(std::memory_order_acquire))
            PartDone[i].wait(0, std::memory_order_acquire);
    }

    void RethrowError()
    {
        std::lock_guard lock(ErrorMutex);
        if (Error)
            std::rethrow_exception(Error);
    }
};

// Threads made on first need and kept for the life of the process; several calls, from
// several threads, may share them at once.
class TPool {
public:
    static TPool& Instance()
    {
        // Never destroyed: a thread still waiting for work at exit is simply left there.
        static TPool* pool = new TPool;
        return *pool;
    }

    void Post(TJob& job)
    {
        std::lock_guard lock(Mutex);
        // Calls made at once from several threads each get the helpers they ask for: the pool
        // grows to what the posted calls ask for together, though not beyond the cores, where
        // more threads would only take turns.
        std::size_t wanted = job.MaxHelpers;
        for (const TJob* other : Jobs)
            wanted += other->MaxHelpers;
        if (wanted > std::max<std::size_t>(Threads.size(), job.MaxHelpers))
            wanted = std::max<std::size_t>(job.MaxHelpers, std::min<std::size_t>(wanted, AvailableCores()));
        // A thread the system cannot make (no room left for its stack) leaves the parts to the
        // threads there are, the caller's among them.
        try {
            while (Threads.size() < wanted)
                Threads.emplace_back([this] { Loop(); });
        } catch (const std::system_error&) {
        }
        Jobs.push_back(&job);
        Wake.notify_all();
    }

    // Takes the job back and waits until no thread of the pool is inside it.
    void Withdraw(TJob& job)
    {
        std::unique_lock lock(Mutex);
        Jobs.erase(std::find(Jobs.begin(), Jobs.end(), &job));
        Left.wait(lock, [&] { return job.Active == 0; });
    }

private:
    TJob* FindJob()
    {
        for (TJob* job : Jobs)
            if (job->Helpers < job->MaxHelpers && job->Next.load(std::memory_order_relaxed) < job->Count)
                return job;
        return nullptr;
    }

    void Loop()
    {
        std::unique_lock lock(Mutex);
        for (;;) {
            TJob* job = nullptr;
            Wake.wait(lock, [&] { return (job = FindJob()) != nullptr; });
            ++job->Helpers;
            ++job->Active;
            lock.unlock();
            job->RunParts();
            lock.lock();
            if (--job->Active == 0)
                Left.notify_all();
        }
    }

    std::mutex Mutex;
    std::condition_variable Wake;
    std::condition_variable Left;
    std::deque<TJob*> Jobs;
    std::vector<std::thread> Threads;
};

} // namespace

unsigned AvailableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ScanThreads()
{
    const unsigned n = RequestedThreads.load(std::memory_order_relaxed);
    return n ? n : AvailableCores();
}

void SetScanThreads(unsigned count) { RequestedThreads.store(count, std::memory_order_relaxed); }

void SetScanPool(const TScanPool* pool) { OtherPool.store(pool, std::memory_order_relaxed); }

void ParallelFor(std::size_t Count, const std::function<void(std::size_t)>& Work)
{
    const unsigned threads = ScanThreads();
    if (threads <= 1 || Count <= 1) {
        for (std::size_t i = 0; i < Count; ++i)
            Work(i);
        return;
    }
    if (const TScanPool* other = OtherPool.load(std::memory_order_relaxed))
        return other->For(Count, Work, threads);
    TJob job;
    job.Count = Count;
    job.Work = &Work;
    job.MaxHelpers = unsigned(std::min<std::size_t>(threads - 1, Count - 1));
    TPool& pool = TPool::Instance();
    pool.Post(job);
    job.RunParts();
    pool.Withdraw(job);
    job.RethrowError();
}

bool ParallelForInOrder(std::size_t Count, const std::function<void(std::size_t)>& Work,
                        const std::function<bool(std::size_t)>& Done)
{
    const unsigned threads = ScanThreads();
    if (threads <= 1) {
        for (std::size_t i = 0; i < Count; ++i) {
            Work(i);
            if (!Done(i))
                return false;
        }
        return true;
    }
    if (const TScanPool* other = OtherPool.load(std::memory_order_relaxed))
        return other->ForInOrder(Count, Work, Done, threads);
    // The caller reports, and its reports are often steps on the main thread that it waits for:
    // those two threads keep a core each, and the pool computes on the others. Were every core
    // computing as well, each report would wait for a core to come free. While the next report
    // waits for its part, the caller takes parts itself.
    TJob job;
    job.Count = Count;
    job.Work = &Work;
    job.MaxHelpers = unsigned(std::min<std::size_t>(threads > 2 ? threads - 2 : 1, Count));
    job.PartDone = std::make_unique<std::atomic<std::uint32_t>[]>(Count);
    TPool& pool = TPool::Instance();
    pool.Post(job);
    bool complete = true;
    try {
        for (std::size_t i = 0; i < Count; ++i) {
            while (!job.PartIsDone(i))
                if (!job.RunNextPart()) {
                    job.WaitForPart(i);
                    break;
                }
            if (job.Failed.load(std::memory_order_relaxed) || !Done(i)) {
                complete = false;
                break;
            }
        }
    } catch (...) {
        job.Cancel();
        pool.Withdraw(job);
        throw;
    }
    job.Cancel();
    pool.Withdraw(job);
    job.RethrowError();
    return complete;
}

TColumnStrips::TColumnStrips(int width, int height) : Width(std::max(0, width))
{
    // About a quarter of a million pixels a strip, and at least 64 strips on a wide image.
    constexpr long kPixelsPerStrip = 1 << 18;
    const long tall = std::max(1, height);
    const int byPixels = int(std::max(1L, (kPixelsPerStrip + tall - 1) / tall));
    const int byWidth = std::max(1, Width / 64);
    Columns = std::min(byPixels, byWidth);
}
