// A whole Apply in each tool window over the real main window on a 24-megapixel photo-like
// image: from the press to "Done." and on to the window being idle again (the result drawn,
// the histograms rebuilt, the view repainted), beside a one-thread memcpy of the image.
// Plain main; run it as
//   build/bench/bench_apply [--threads N] [width height]
#include "BenchImages.h"
#include "BenchWindows.h"
#include "ClusterDialog.h"
#include "HistDialog.h"
#include "Main.h"
#include "Parallel.h"
#include "clustseg.h"

#include "Forms.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kPresses = 5;

struct TTimes {
    double Done = 1e9, Idle = 1e9; // best of the presses, ms
};

// Opens the picture afresh, presses Apply and serves the main loop until the status bar reads
// "Done." and then until the tool window and the main window are idle again.
template <class Press, class Idle> TTimes Measure(TMainForm& form, const QString& file, Press press, Idle idle)
{
    TTimes best;
    TStatusBar* status = form.GetStatusBar();
    for (int i = 0; i < kPresses; ++i) {
        form.LoadImage(file);
        while (form.GetBusy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QCoreApplication::processEvents();
        status->SetSimpleText(QString());
        QElapsedTimer timer;
        timer.start();
        press();
        while (!status->SimpleText().startsWith(QLatin1String("Done.")))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double done = timer.nsecsElapsed() / 1e6;
        while (form.GetBusy() || !idle())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QCoreApplication::processEvents();
        const double all = timer.nsecsElapsed() / 1e6;
        best.Done = std::min(best.Done, done);
        best.Idle = std::min(best.Idle, all);
    }
    return best;
}

double MemcpyMs(const TBitmap& image)
{
    const std::size_t bytes = std::size_t(image.Stride()) * std::size_t(image.Height());
    std::vector<std::uint8_t> copy(bytes, 1);
    double best = 1e9;
    for (int i = 0; i < kPresses; ++i) {
        QElapsedTimer timer;
        timer.start();
        std::memcpy(copy.data(), image.ScanLine(0), bytes);
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    PreferOffscreenPlatform();
    TApplication app(argc, argv);
    const QStringList args = ArgumentsAfterThreads(app.arguments());
    const int width = PictureSize(args).width(), height = PictureSize(args).height();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("photo.bmp"));
    const TBitmap image = PhotoLike(width, height);
    image.SaveToFile(file);
    const double copy = MemcpyMs(image);
    std::printf("image %d x %d, %u scan threads; one-thread memcpy of the image %.2f ms\n", width, height,
                ScanThreads(), copy);

    ClusteringClock = [] { return std::time_t(1000); };
    TMainForm form(nullptr);
    MainForm = &form;
    form.show();
    form.LoadImage(file);
    THistogramDialog* histogram = HistogramToolWith(form, QStringLiteral("64,128,192"));
    QAction* histogramApply = histogram->findChild<QAction*>(QStringLiteral("ApplyClustering"));
    const TTimes h = Measure(
        form, file, [&] { histogram->ApplyClusteringExecute(nullptr); }, [&] { return histogramApply->isEnabled(); });
    std::printf("histogram window: press to \"Done.\" %.1f ms, to idle %.1f ms = %.2fx memcpy (goal: 6x)\n", h.Done,
                h.Idle, h.Idle / copy);

    form.SegmentationClusteringExecute();
    auto* clustering = form.findChild<TClustDialog*>();
    clustering->findChild<QLineEdit*>(QStringLiteral("EdNumClusters"))->setText(QStringLiteral("10"));
    clustering->findChild<QLineEdit*>(QStringLiteral("EdTolerance"))->setText(QStringLiteral("4"));
    const TTimes c = Measure(
        form, file, [&] { clustering->ApplyClusteringExecute(nullptr); },
        [&] { return clustering->Worker() == nullptr; });
    std::printf("clustering window, 10 clusters, tolerance 4: press to \"Done.\" %.1f ms, to idle %.1f ms = "
                "%.2fx memcpy (goal: 6x)\n",
                c.Done, c.Idle, c.Idle / copy);
    return 0;
}
