// How responsive the main window stays while the Objects window shows the objects of a
// 24-megapixel result banded into three regions, with grain enough for some 800,000 objects:
// a 1 ms timer on the main thread records the longest gap between two of its ticks while the
// window opens and fills, sorts by two columns, filters by a minimum size, scrolls its table
// from top to bottom, selects rows (each selection outlined in the view) and finds the objects
// again by 4-connectivity. Plain main; run it as
//   build/bench/bench_objects_window [--threads N] [width height [grain]]
#include "BenchImages.h"
#include "BenchWindows.h"
#include "HistDialog.h"
#include "Main.h"
#include "ObjectsDialog.h"
#include "ObjectsModel.h"
#include "Parallel.h"

#include "Forms.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The photo-like picture with more grain on top, which breaks the bands into more pieces.
TBitmap GrainyPhoto(int width, int height, int grain)
{
    TBitmap image = PhotoLike(width, height);
    std::uint32_t noise = 987654321u;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int d = int(noise >> 24) % (2 * grain + 1) - grain;
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = std::uint8_t(std::clamp(int(row[3 * x + c]) + d, 0, 255));
        }
    }
    return image;
}

// Records the gaps between the ticks of a 1 ms timer on the main thread.
class TGapClock {
public:
    TGapClock()
    {
        Ticker.setTimerType(Qt::PreciseTimer);
        Ticker.setInterval(1);
        QObject::connect(&Ticker, &QTimer::timeout, [this] {
            const qint64 now = Clock.nsecsElapsed();
            if (Last >= 0)
                Longest = std::max(Longest, now - Last);
            Last = now;
            ++Ticks;
        });
        Clock.start();
        Ticker.start();
    }
    // Serves the main loop until done() holds, and returns the longest gap meanwhile (ms)
    // with the time taken.
    void Phase(const char* name, const std::function<void()>& start, const std::function<bool()>& done)
    {
        Last = -1;
        Longest = 0;
        Ticks = 0;
        QCoreApplication::processEvents();
        Last = Clock.nsecsElapsed();
        const qint64 begin = Last;
        start();
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The last changes painted, and one more tick after them.
        const qint64 endTicks = Ticks + 2;
        while (Ticks < endTicks)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double ms = (Clock.nsecsElapsed() - begin) / 1e6;
        Worst = std::max(Worst, Longest);
        std::printf("  %-40s %8.1f ms, longest gap %6.2f ms\n", name, ms, Longest / 1e6);
    }
    double WorstMs() const { return Worst / 1e6; }

private:
    QTimer Ticker;
    QElapsedTimer Clock;
    qint64 Last = -1, Longest = 0, Worst = 0, Ticks = 0;
};

} // namespace

int main(int argc, char** argv)
{
    PreferOffscreenPlatform();
    TApplication app(argc, argv);
    const QStringList args = ArgumentsAfterThreads(app.arguments());
    const int width = PictureSize(args).width(), height = PictureSize(args).height();
    const int grain = args.size() >= 3 ? args[2].toInt() : 12;

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("photo.bmp"));
    GrainyPhoto(width, height, grain).SaveToFile(file);

    TMainForm form(nullptr);
    MainForm = &form;
    form.resize(1000, 750);
    form.show();
    form.LoadImage(file);
    THistogramDialog* histogram = HistogramToolWith(form, QStringLiteral("100,150"));
    histogram->ApplyClusteringExecute(nullptr);
    while (!form.GetStatusBar()->SimpleText().startsWith(QLatin1String("Done.")) || form.GetBusy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    histogram->hide();

    std::printf("image %d x %d, grain %d, 3 regions, %u scan threads:\n", width, height, grain, ScanThreads());
    TGapClock clock;
    TObjectsDialog* window = nullptr;
    clock.Phase(
        "open, find the objects and fill the table",
        [&] {
            form.SegmentationObjects->trigger();
            window = form.GetObjectsTool();
        },
        [&] { return !window->IsFinding(); });
    TObjectsModel* model = window->GetModel();
    auto* table = window->findChild<QTableView*>(QStringLiteral("Table"));
    std::printf("  %zu objects\n", model->GetTable()->size());

    const auto sortBy = [&](const char* name, int column, Qt::SortOrder order) {
        clock.Phase(
            name, [&] { table->horizontalHeader()->setSortIndicator(column, order); },
            [&] { return !model->IsSorting(); });
    };
    sortBy("sort by pixels, most first", TObjectsModel::colPixels, Qt::DescendingOrder);
    sortBy("sort by centroid x", TObjectsModel::colCentroidX, Qt::AscendingOrder);
    auto* minimum = window->findChild<QSpinBox*>(QStringLiteral("SeMinPixels"));
    clock.Phase("minimum size 5 pixels", [&] { minimum->setValue(5); }, [] { return true; });
    clock.Phase("minimum size 1 pixel", [&] { minimum->setValue(1); }, [] { return true; });

    // A step every interval ms, as a user's hand moves; count steps in all.
    const auto paced = [&](const char* name, int interval, int count, const std::function<void(int)>& step) {
        QElapsedTimer since;
        int done = 0;
        clock.Phase(
            name, [&] { since.start(); },
            [&] {
                if (since.elapsed() < interval)
                    return false;
                since.restart();
                step(done);
                return ++done >= count;
            });
    };
    QScrollBar* bar = table->verticalScrollBar();
    paced("scroll the table top to bottom in 200 steps", 5, 201,
          [&](int i) { bar->setValue(int(std::int64_t(bar->maximum()) * i / 200)); });
    paced("select 50 rows over the table", 10, 50,
          [&](int i) { table->selectRow(int(std::int64_t(model->rowCount() - 1) * i / 49)); });
    sortBy("sort by id again, a row selected", TObjectsModel::colId, Qt::AscendingOrder);
    auto* connectivity = window->findChild<QComboBox*>(QStringLiteral("CbConnectivity"));
    clock.Phase(
        "4-connectivity: find them again", [&] { connectivity->setCurrentIndex(1); },
        [&] { return !window->IsFinding(); });
    std::printf("  %zu objects\n", model->GetTable()->size());
    std::printf("longest gap of all: %.2f ms (goal: under 50 ms)\n", clock.WorstMs());
    window->close();
    return 0;
}
