// Round trips of a worker's Synchronize steps onto a main thread that is otherwise idle in its
// event loop: the cost per step of a worker that reports after every column.
//   build/bench/bench_synchronize [steps]
#include "Thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace {
class TStepper : public TThread {
public:
    explicit TStepper(int steps) : TThread(kCreateSuspended), Steps(steps) {}
    int Served = 0;
    double Ms = 0;

protected:
    void Execute() override
    {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Steps; ++i)
            Synchronize([this] { ++Served; });
        Ms = timer.nsecsElapsed() / 1e6;
    }

private:
    int Steps;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int steps = argc > 1 ? std::atoi(argv[1]) : 18000;
    for (int run = 0; run < 5; ++run) {
        TStepper worker(steps);
        bool done = false;
        worker.OnTerminate = [&](TThread*) { done = true; };
        worker.Resume();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        std::printf("%d steps: %.2f ms, %.2f us a step\n", worker.Served, worker.Ms, worker.Ms * 1000 / steps);
    }
    return 0;
}
