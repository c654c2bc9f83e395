// How responsive the main window stays while a worker reports progress after every column of
// a 10,000-column image: a 1 ms timer on the main thread records the longest gap between two
// of its ticks during the run. Plain main; run it as
//   build/bench/bench_responsiveness [columns] [rows]
#include "Forms.h"
#include "Graphics.h"
#include "Main.h"
#include "SegmentationWorker.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A worker in the shape of the segmentation workers: a copy of the image, a scan column by
// column with a main-thread progress step after each, and the result drawn at the end.
class TColumnWorker : public TSegmentationWorker {
public:
    explicit TColumnWorker(TSegmentationSurface& surface)
        : TSegmentationWorker(&surface, surface.GetWorkingBitmap()), Copy(*surface.GetWorkingBitmap()),
          Result(Copy.Width(), Copy.Height())
    {
    }

protected:
    void Run() override
    {
        BeginRun(Copy.Width(), QStringLiteral("Working..."));
        for (int x = 0; x < Copy.Width(); ++x) {
            for (int y = 0; y < Copy.Height(); ++y) {
                const TColor c = Copy.GetPixel(x, y);
                const unsigned l = (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
                Result.SetPixel(x, y, l < 128 ? clBlack : clWhite);
            }
            if (!ReportProgress(x + 1))
                break;
        }
        EndRun(QStringLiteral("Done."), [this](TBitmap& target) { Result.Draw(*target.Canvas(), 0, 0); });
    }

private:
    TBitmap Copy, Result;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const int columns = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 200;

    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("wide.bmp"));
    TBitmap image(columns, rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            image.SetPixel(x, y, RGB(unsigned(x * 3), unsigned(y * 5), unsigned(x ^ y)));
    image.SaveToFile(name);

    TMainForm form;
    MainForm = &form;
    form.show();
    form.LoadImage(name);
    QCoreApplication::processEvents();

    std::vector<qint64> gaps;
    QElapsedTimer clock;
    qint64 last = -1;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            gaps.push_back(now - last);
        last = now;
    });

    auto* worker = new TColumnWorker(form);
    worker->FreeOnTerminate = true;
    worker->OnTerminate = [](TThread*) { QCoreApplication::quit(); };
    clock.start();
    ticker.start();
    worker->Resume();
    TApplication::exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    ticker.stop();

    std::sort(gaps.begin(), gaps.end());
    const auto ms = [](qint64 ns) { return ns / 1e6; };
    const qint64 worst = gaps.empty() ? 0 : gaps.back();
    const qint64 p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
    std::printf("columns %d, rows %d: run %.2f s, %zu timer ticks, longest gap %.2f ms, 99th percentile %.2f ms "
                "(goal: longest gap under 50 ms)\n",
                columns, rows, seconds, gaps.size(), ms(worst), ms(p99));
    return 0;
}
