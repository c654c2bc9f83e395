// How long the main window takes to close, by its close box, while a histogram or clustering
// run works on a large picture (100 megapixels by default): from the close event to the end
// of the message loop (tool window and worker gone, window hidden), then the main window's
// destruction. Plain main; run it as
//   build/bench/bench_close_during_run [width] [height]
#include "ClusterDialog.h"
#include "Forms.h"
#include "Graphics.h"
#include "HistDialog.h"
#include "Main.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Opens the tool through the form's own action and then finds it as a child of the form. The timer
// handler is called by hand, so Apply follows at once without waiting for the event loop.
void StartHistogramRun(TMainForm& form)
{
    form.SegmentationHistogram->trigger();
    auto* tool = form.findChild<THistogramDialog*>();
    tool->KickStartTimerTimer(nullptr);
    tool->ApplyClusteringExecute(nullptr);
}

void StartClusteringRun(TMainForm& form)
{
    form.SegmentationClustering->trigger();
    form.findChild<TClustDialog*>()->ApplyClusteringExecute(nullptr);
}

// The bar must be visible as well, since a hidden bar may still hold an old position. Integer
// division rounds the threshold down: with a maximum of 101, position 50 is enough.
bool Halfway(TMainForm& form)
{
    const TProgressBar* bar = form.GetProgressBar();
    return bar->isVisible() && bar->Position() >= bar->maximum() / 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before TApplication, because Qt picks its platform plugin when the application
    // object is built. A value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const int width = argc > 1 ? std::atoi(argv[1]) : 12000;
    // 12000 x 8334 gives 100,008,000 pixels.
    const int height = argc > 2 ? std::atoi(argv[2]) : 8334;

    QTemporaryDir dir;
    // The picture lives in the inner block only, so its roughly 300 MB are freed before any window
    // is timed.
    const QString name = dir.filePath(QStringLiteral("large.bmp"));
    {
        TBitmap image(width, height);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = image.ScanLine(y);
            for (int x = 0; x < width; ++x) {
                row[3 * x] = std::uint8_t(x * 7 + y);
                row[3 * x + 1] = std::uint8_t(y * 5);
                row[3 * x + 2] = std::uint8_t(x ^ y);
            }
        }
        image.SaveToFile(name);
    }

    const struct {
        const char* Name;
        std::function<void(TMainForm&)> Start;
        std::function<bool(TMainForm&)> Moment;
    } cases[] = {
        {"histogram run, halfway", StartHistogramRun, Halfway},
        {"clustering run, halfway through a pass", StartClusteringRun, Halfway},
    };
    std::printf("%d x %d (%.1f MP)\n", width, height, double(width) * height / 1e6);
    int status = 0;
    for (const auto& c : cases) {
        auto form = std::make_unique<TMainForm>();
        MainForm = form.get();
        form->show();
        form->LoadImage(name);
        c.Start(*form);
        QElapsedTimer waited;
        waited.start();
        // No message loop runs yet, so events are pumped here, giving up after ten minutes. The
        // moment is tested again below to tell success from a timeout.
        while (!c.Moment(*form) && waited.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!c.Moment(*form)) {
            std::printf("%-40s never reached\n", c.Name);
            status = 1;
            continue;
        }
        QElapsedTimer clock;
        // Queued now but delivered inside exec(), so the close event meets a running message loop,
        // and the clock leaves out the loop's start.
        QTimer::singleShot(0, form.get(), [&] {
            clock.start();
            QCloseEvent event;
            QCoreApplication::sendEvent(form->windowHandle(), &event);
        });
        const int code = TApplication::exec();
        const double closed = clock.nsecsElapsed() / 1e9;
        form.reset();
        // Counted from the close event too, so it includes the time to the loop's end: 0.2 s to
        // close and 0.1 s to destroy print as 0.200 and 0.300.
        const double destroyed = clock.nsecsElapsed() / 1e9;
        std::printf("%-40s loop ended %.3f s, window destroyed %.3f s%s (goal: under 1 s)\n", c.Name, closed,
                    destroyed, code == 0 ? "" : ", loop ended with an error");
        status |= code;
    }
    return status;
}
