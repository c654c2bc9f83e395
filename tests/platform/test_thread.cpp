// TThread: steps on the main thread while the worker waits, waiting that keeps serving those
// steps, the end-of-thread step on the main thread, exceptions, and self-deleting threads.
#include "Eventually.h"
#include "Forms.h"
#include "MessageRecorder.h"
#include "Thread.h"
#include "Types.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

bool OnMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A thread whose Execute is the test's own function, with Synchronize open to it.
class TTestThread : public TThread {
public:
    explicit TTestThread(std::function<void(TTestThread&)> body, std::atomic<bool>* destroyed = nullptr)
        : TThread(true), Body(std::move(body)), Destroyed(destroyed)
    {
    }
    ~TTestThread() override
    {
        if (Destroyed)
            *Destroyed = true;
    }
    using TThread::Synchronize;

protected:
    void Execute() override { Body(*this); }

private:
    std::function<void(TTestThread&)> Body;
    std::atomic<bool>* Destroyed;
};

} // namespace

TEST(Thread, SynchronizeRunsEachStepOnTheMainThreadWhileTheWorkerWaits)
{
    constexpr int kSteps = 100;
    int shared = -1; // touched by the main thread only, inside the steps
    std::vector<bool> stepsOnMain;
    std::atomic<bool> workerSawEveryStep{true};
    TTestThread thread([&](TTestThread& self) {
        for (int i = 0; i < kSteps; ++i) {
            int seen = -2;
            self.Synchronize([&] {
                stepsOnMain.push_back(OnMainThread());
                shared = i;
                seen = shared;
            });
            // The step has completed when Synchronize returns.
            if (seen != i)
                workerSawEveryStep = false;
        }
    });
    bool executeDoneAtTerminate = false, terminateOnMain = false;
    int terminations = 0;
    thread.OnTerminate = [&](TThread* sender) {
        ++terminations;
        terminateOnMain = OnMainThread();
        executeDoneAtTerminate = sender->Finished();
    };
    thread.Resume();
    thread.Resume(); // a second call does nothing
    ASSERT_EVENTUALLY_EQ_WITHIN(terminations, 1, 10000);
    EXPECT_TRUE(workerSawEveryStep);
    EXPECT_EQ(stepsOnMain, std::vector<bool>(kSteps, true));
    EXPECT_EQ(shared, kSteps - 1);
    EXPECT_TRUE(terminateOnMain);
    EXPECT_TRUE(executeDoneAtTerminate);
}

// Steps that follow one another without a pause are served in bursts, but the event loop
// still gets its turn: a timer fires while the worker keeps asking.
TEST(Thread, TheEventLoopRunsBetweenBurstsOfSteps)
{
    std::atomic<bool> timerFired{false};
    std::atomic<int> steps{0};
    bool ended = false;
    TTestThread thread([&](TTestThread& self) {
        QElapsedTimer clock;
        clock.start();
        while (!timerFired && clock.elapsed() < 5000)
            self.Synchronize([&] { ++steps; });
    });
    thread.OnTerminate = [&](TThread*) { ended = true; };
    thread.Resume();
    QTimer::singleShot(20, [&] { timerFired = true; });
    ASSERT_EVENTUALLY_WITHIN(ended, 10000);
    EXPECT_TRUE(timerFired) << "the timer never fired during " << steps << " steps";
    EXPECT_GT(steps.load(), 0);
}

TEST(Thread, WaitForKeepsServingStepsAndRunsTheEndStepOnce)
{
    int steps = 0, terminations = 0;
    TTestThread thread([&](TTestThread& self) {
        for (int i = 0; i < 50; ++i)
            self.Synchronize([&] { ++steps; });
    });
    thread.OnTerminate = [&](TThread*) { ++terminations; };
    thread.Resume();
    thread.WaitFor(); // no event loop runs meanwhile: a deadlock if steps were not served
    EXPECT_EQ(steps, 50);
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(terminations, 1);
    QCoreApplication::processEvents(); // the end step posted by the thread does not run again
    QTest::qWait(20);
    EXPECT_EQ(terminations, 1);
}

// Pauses longer than either side watches for: the worker waiting for a slow step sleeps and is
// woken, and so is a main thread waiting for the next step, in WaitFor and in the event loop.
TEST(Thread, SlowStepsAndPausesBetweenThemWakeTheSideThatSlept)
{
    const struct {
        const char* Name;
        bool ServeInWaitFor;
    } cases[] = {{"served by WaitFor", true}, {"served by the event loop", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        int steps = 0;
        bool ended = false;
        TTestThread thread([&](TTestThread& self) {
            for (int i = 0; i < 6; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(i % 2 ? 3 : 0));
                self.Synchronize([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(i % 2 ? 0 : 3));
                    ++steps;
                });
            }
        });
        thread.OnTerminate = [&](TThread*) { ended = true; };
        thread.Resume();
        if (c.ServeInWaitFor)
            thread.WaitFor();
        ASSERT_EVENTUALLY_WITHIN(ended, 10000);
        EXPECT_EQ(steps, 6);
    }
}

TEST(Thread, AnExceptionFromExecuteIsShownAfterTheEndStep)
{
    TMessageRecorder boxes;
    Application->Title = QStringLiteral("Parvalo");
    std::size_t boxesAtTerminate = 99;
    bool ended = false;
    TTestThread thread([](TTestThread&) { throw EConvertError(QStringLiteral("Cannot convert the thing")); });
    thread.OnTerminate = [&](TThread*) {
        boxesAtTerminate = boxes.Shown.size();
        ended = true;
    };
    thread.Resume();
    ASSERT_EVENTUALLY(ended);
    EXPECT_EQ(boxesAtTerminate, 0u);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Cannot convert the thing.");
    EXPECT_EQ(boxes.Shown[0].Caption, "Parvalo");
    EXPECT_EQ(boxes.Shown[0].Flags, MB_OK | MB_ICONERROR);
}

TEST(Thread, AnExceptionFromAStepIsRethrownOnTheWorker)
{
    TMessageRecorder boxes;
    QString caught;
    TTestThread thread([&](TTestThread& self) {
        try {
            self.Synchronize([] { throw EOutOfResources(QStringLiteral("Out of system resources")); });
        } catch (const Exception& e) {
            caught = e.Message; // read by the main thread after WaitFor
        }
    });
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(caught, "Out of system resources");
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST(Thread, AFreeOnTerminateThreadDeletesItselfAfterItsEndStep)
{
    struct Row {
        const char* Name;
        bool Wait;
    };
    for (Row r : {Row{"left to the loop", false}, Row{"waited for", true}}) {
        SCOPED_TRACE(r.Name);
        std::atomic<bool> destroyed{false};
        bool destroyedAtTerminate = true;
        int steps = 0;
        auto* thread = new TTestThread(
            [&](TTestThread& self) {
                for (int i = 0; i < 10; ++i)
                    self.Synchronize([&] { ++steps; });
            },
            &destroyed);
        thread->FreeOnTerminate = true;
        thread->OnTerminate = [&](TThread*) { destroyedAtTerminate = destroyed; };
        thread->Resume();
        if (r.Wait) {
            thread->WaitFor();
            EXPECT_FALSE(destroyed); // still valid right after WaitFor
        }
        ASSERT_EVENTUALLY(destroyed);
        EXPECT_FALSE(destroyedAtTerminate);
        EXPECT_EQ(steps, 10);
    }
}

TEST(Thread, DestroyingARunningThreadStopsItAndWaits)
{
    std::atomic<bool> returned{false};
    std::atomic<int> steps{0};
    auto thread = std::make_unique<TTestThread>([&](TTestThread& self) {
        while (!self.Terminated())
            self.Synchronize([&] { ++steps; });
        returned = true;
    });
    thread->Resume();
    ASSERT_EVENTUALLY(steps > 5);
    thread.reset();
    EXPECT_TRUE(returned);
    QCoreApplication::processEvents(); // the thread's posted end step finds it gone
}

TEST(Thread, AThreadNeverStartedEndsQuietly)
{
    bool ran = false, ended = false;
    {
        TTestThread thread([&](TTestThread&) { ran = true; });
        thread.OnTerminate = [&](TThread*) { ended = true; };
        thread.WaitFor();
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(ended);
}

TEST(Thread, SynchronizeOnTheMainThreadRunsAtOnce)
{
    TTestThread thread([](TTestThread&) {});
    bool ran = false;
    thread.Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}
