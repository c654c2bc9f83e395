// The scan pool: every part runs once, in-order reports, stops, failures, strips of columns;
// planes filled on it.
#include "Parallel.h"
#include "Planes.h"
#include "ScanThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Runs parallel loops under several thread counts and checks what their callers rely on: each part
// runs once, reports come in index order on the calling thread, and a stop or an exception leaves
// no part running after the call. The parts record what they do in atomics, which the test reads
// once the call has returned. A scoped guard sets the thread count for each round. Later tests
// check the division of a picture into column strips, and the filling, reuse and preparation of
// plane memory.
TEST(ParallelFor, RunsEveryPartOnce)
{
    for (unsigned threads : kScanThreadCounts) {
        const TScanThreadsGuard guard(threads);
        for (std::size_t count : {0u, 1u, 2u, 7u, 1000u}) {
            // The counters start at zero and the vector is sized before the call, so parts touch
            // only their own element. With a count of 0 there is nothing to compare and the call
            // just has to return.
            std::vector<std::atomic<int>> runs(count);
            ParallelFor(count, [&](std::size_t i) { runs[i].fetch_add(1); });
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(runs[i].load(), 1) << threads << " threads, " << count << " parts, part " << i;
        }
    }
}

// An exception thrown in a part must come out of ParallelFor on the calling thread, and only when
// no other part is still running. Parts use the caller's locals by reference, so one that outlived
// the call would touch dead variables.
TEST(ParallelFor, FailureReachesTheCallerAfterThePartsRunning)
{
    for (unsigned threads : kScanThreadCounts) {
        const TScanThreadsGuard guard(threads);
        std::atomic<int> running{0}, started{0};
        EXPECT_THROW(ParallelFor(200,
                                 [&](std::size_t i) {
                                     ++running;
                                     ++started;
                                     // Gives other threads a chance to run while this part is
                                     // counted as running, so that an early return is more likely
                                     // to be noticed.
                                     std::this_thread::yield();
                                     // Lowered before the throw, otherwise part 3 itself would
                                     // leave the count at 1.
                                     --running;
                                     if (i == 3)
                                         throw std::runtime_error("part 3");
                                 }),
                     std::runtime_error)
            << threads << " threads";
        EXPECT_EQ(running.load(), 0) << "a part still ran after the call returned, " << threads << " threads";
        // Parts 0 to 3 make four: the failing part is expected to start no sooner than those
        // before it.
        EXPECT_GE(started.load(), 4);
    }
}

TEST(ParallelForInOrder, ReportsEachPartOnceItAndAllBeforeItHaveRun)
{
    for (unsigned threads : kScanThreadCounts) {
        const TScanThreadsGuard guard(threads);
        constexpr std::size_t kParts = 300;
        std::vector<std::atomic<bool>> ran(kParts);
        std::vector<std::size_t> reported;
        const std::thread::id caller = std::this_thread::get_id();
        const bool complete = ParallelForInOrder(
            kParts, [&](std::size_t i) { ran[i] = true; },
            [&](std::size_t i) {
                // Reports come on the calling thread, which is why the plain vector below needs no
                // lock.
                EXPECT_EQ(std::this_thread::get_id(), caller);
                // Looks at all parts up to i and not just i, since a report promises that the
                // whole run from 0 to i is done.
                for (std::size_t j = 0; j <= i; ++j)
                    EXPECT_TRUE(ran[j]) << "part " << j << " reported at " << i << ", " << threads << " threads";
                reported.push_back(i);
                return true;
            });
        EXPECT_TRUE(complete);
        ASSERT_EQ(reported.size(), kParts) << threads << " threads";
        for (std::size_t i = 0; i < kParts; ++i)
            EXPECT_EQ(reported[i], i);
    }
}

TEST(ParallelForInOrder, StopSkipsThePartsNotStarted)
{
    for (unsigned threads : kScanThreadCounts) {
        const TScanThreadsGuard guard(threads);
        constexpr std::size_t kParts = 10000;
        std::atomic<std::size_t> ran{0};
        std::atomic<int> running{0};
        std::atomic<bool> stopped{false};
        std::vector<std::size_t> reported;
        const std::thread::id caller = std::this_thread::get_id();
        const bool complete = ParallelForInOrder(
            kParts,
            [&](std::size_t i) {
                ++running;
                ++ran;
                // Later parts hold the pool's threads until the stop, so the pool cannot have
                // run them all by then. (The caller takes parts too; it must go on to report.)
                while (i >= 50 && !stopped && std::this_thread::get_id() != caller)
                    std::this_thread::yield();
                // Reached only after the wait above, so a zero count after the call shows that the
                // waiting parts have left too.
                --running;
            },
            [&](std::size_t i) {
                reported.push_back(i);
                // Set here because the waiting parts watch this flag; without it they would spin
                // for ever. Parts below 50 never wait, so reports 0 to 5 can always come.
                stopped = i >= 5;
                return !stopped;
            });
        EXPECT_FALSE(complete);
        EXPECT_EQ(running.load(), 0) << threads << " threads";
        // The report that asks for the stop is itself recorded, hence 5 is the last entry.
        EXPECT_EQ(reported, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5})) << threads << " threads";
        EXPECT_LT(ran.load(), kParts) << "the stop skipped nothing, " << threads << " threads";
    }
}

TEST(ParallelForInOrder, FailureReachesTheCallerInsteadOfLaterReports)
{
    for (unsigned threads : kScanThreadCounts) {
        const TScanThreadsGuard guard(threads);
        std::vector<std::size_t> reported;
        EXPECT_THROW(ParallelForInOrder(
                         50,
                         [&](std::size_t i) {
                             if (i == 20)
                                 throw std::runtime_error("part 20");
                         },
                         [&](std::size_t i) {
                             reported.push_back(i);
                             return true;
                         }),
                     std::runtime_error);
        // Part 20 never completes, so at most parts 0 to 19 are reported. Fewer is allowed, as the
        // failure may reach the caller before the earlier reports are made.
        ASSERT_LE(reported.size(), 20u) << threads << " threads";
        for (std::size_t i = 0; i < reported.size(); ++i)
            EXPECT_EQ(reported[i], i);
    }
}

TEST(ParallelFor, CallsFromSeveralThreadsShareThePool)
{
    const TScanThreadsGuard guard(7);
    std::atomic<long> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                ParallelFor(64, [&](std::size_t i) { total += long(i); });
        });
    for (std::thread& t : callers)
        t.join();
    // One call adds 0 + 1 + ... + 63 = 2016, and 4 callers with 20 rounds each make 161280. A part
    // lost or run twice in any call would change the sum.
    EXPECT_EQ(total.load(), 4L * 20 * (63 * 64 / 2));
}

// Two callers at once, each on 3 threads: all 6 parts run at the same time. Each part waits,
// up to a limit, until all of them have started.
TEST(ParallelFor, CallersAtOnceEachGetTheirThreads)
{
    constexpr unsigned kCallers = 2, kThreads = 3;
    // The calling thread takes parts too, so each call needs 2 helpers besides it, and two calls
    // need 4.
    if (AvailableCores() < kCallers * (kThreads - 1))
        GTEST_SKIP() << "needs " << kCallers * (kThreads - 1) << " cores";
    const TScanThreadsGuard guard(kThreads);
    std::atomic<unsigned> started{0};
    std::atomic<bool> waitedInVain{false};
    const auto part = [&](std::size_t) {
        ++started;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        // A waiting part holds its thread, so the count reaches 2 * 3 = 6 in time only if six
        // threads are at work at once.
        while (started.load() < kCallers * kThreads)
            if (std::chrono::steady_clock::now() > limit) {
                // Giving up after the limit turns a starved call into a failed test instead of a
                // hang.
                waitedInVain = true;
                return;
            } else {
                std::this_thread::yield();
            }
    };
    std::vector<std::thread> callers;
    for (unsigned c = 0; c < kCallers; ++c)
        callers.emplace_back([&] { ParallelFor(kThreads, part); });
    for (std::thread& t : callers)
        t.join();
    EXPECT_FALSE(waitedInVain) << "the calls' parts did not all run at once";
}

TEST(TColumnStrips, CoverTheColumnsInOrderAndStayNarrow)
{
    const struct {
        int Width, Height;
    } sizes[] = {{0, 5}, {1, 1}, {63, 1}, {64, 1}, {1021, 517}, {6000, 4000}, {300, 100000}, {100000, 3}};
    for (const auto& s : sizes) {
        const TColumnStrips strips(s.Width, s.Height);
        int next = 0;
        for (std::size_t i = 0; i < strips.Count(); ++i) {
            // Each strip must begin where the one before it ended, which rules out both gaps and
            // overlaps.
            ASSERT_EQ(strips.First(i), next) << s.Width << " x " << s.Height;
            ASSERT_GT(strips.End(i), strips.First(i));
            // The widest strip allowed is a 64th of the width, rounded down but at least one
            // column: 15 for 1021, 93 for 6000, 1 for 63.
            EXPECT_LE(strips.End(i) - strips.First(i), std::max(1, s.Width / 64)) << s.Width << " x " << s.Height;
            next = strips.End(i);
        }
        // The last strip must end at the width. For width 0 this means no strips at all, since any
        // strip would have to be at least one column wide.
        EXPECT_EQ(next, s.Width) << s.Width << " x " << s.Height;
    }
}

} // namespace

namespace {

// Planes filled on every thread: each element, across the parts' edges, and nothing beyond.
TEST(Planes, FillSetsEveryElementAndNoMore)
{
    for (unsigned threads : kScanThreadCounts) {
        const TScanThreadsGuard guard(threads);
        for (std::size_t count : {std::size_t(0), std::size_t(1), kCopyBlockBytes - 1, 5 * kCopyBlockBytes + 3}) {
            TPlane<std::uint8_t> bytes(count + 1);
            TPlane<std::uint16_t> words(count + 1);
            // One element past the filled range holds a value different from both fills, so
            // writing too far shows up.
            bytes[count] = 7;
            words[count] = 7;
            FillPlane(bytes.data(), count, 0xAB);
            FillPlane(words.data(), count, 0xFFFF);
            EXPECT_EQ(std::count(bytes.begin(), bytes.end() - 1, 0xAB), std::ptrdiff_t(count)) << threads << " threads";
            EXPECT_EQ(std::count(words.begin(), words.end() - 1, 0xFFFF), std::ptrdiff_t(count)) << threads << " threads";
            EXPECT_EQ(bytes[count], 7);
            EXPECT_EQ(words[count], 7);
        }
    }
}

// A large plane freed is kept for the next plane of the same size and for no other: a plane
// of another size gets a block of its own, every byte of which is its.
TEST(Planes, AFreedPlaneServesTheNextOfItsSizeOnly)
{
    constexpr std::size_t kSmall = std::size_t(6) << 20, kLarge = std::size_t(10) << 20;
    TPlane<std::uint8_t> first(kSmall);
    // Kept only to compare addresses; the block is freed on the next line and must not be read
    // through this pointer.
    const std::uint8_t* kept = first.data();
    first = TPlane<std::uint8_t>();
    TPlane<std::uint8_t> other(kLarge);
    EXPECT_NE(other.data(), kept);
    // Fills all 10 MiB, which would overrun the freed 6 MiB block if that had been handed out
    // here.
    FillPlane(other.data(), other.size(), 0x5A);
    EXPECT_EQ(std::count(other.begin(), other.end(), 0x5A), std::ptrdiff_t(kLarge));
    // Half as many elements of two bytes each is again 6 MiB: the size that must match is in
    // bytes, not elements.
    TPlane<std::uint16_t> same(kSmall / 2);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(same.data()), kept);
}

// Bringing memory in for writing changes none of its bytes: memory in use across pages from
// an odd start, and fresh zeroed memory.
TEST(Planes, BringingInForWritingKeepsEveryByte)
{
    std::vector<std::uint8_t> used(3 * 4096 + 100);
    for (std::size_t i = 0; i < used.size(); ++i)
        used[i] = std::uint8_t(i * 7 + 1);
    const std::vector<std::uint8_t> before = used;
    // Starts 5 bytes in and stops 5 bytes short of the end, while the comparison covers the whole
    // buffer, so changes just outside the range are caught too.
    BringInForWriting(used.data() + 5, used.size() - 10);
    EXPECT_EQ(used, before);

    constexpr std::size_t kFresh = std::size_t(5) << 20;
    auto* fresh = static_cast<std::uint8_t*>(AllocateZeroedPlaneMemory(kFresh));
    BringInForWriting(fresh + 1, kFresh - 1);
    EXPECT_EQ(std::count(fresh, fresh + kFresh, 0), std::ptrdiff_t(kFresh));
    // Takes the address and size of the allocation, not the shifted ones passed for writing.
    FreeZeroedPlaneMemory(fresh, kFresh);
}

} // namespace
