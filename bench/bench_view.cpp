// How long the main window takes to paint one frame of a 100-megapixel picture while it is
// panned, at several zooms: the first frame (which at a reduced zoom makes the halved copies)
// and the frames after it. Plain main; run it as
//   build/bench/bench_view [width] [height] [frames]
#include "Forms.h"
#include "Graphics.h"
#include "Main.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A picture with detail everywhere, filled row by row.
TBitmap MakePicture(int w, int h)
{
    TBitmap b(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = std::uint8_t(x * 3 + y);
            p[1] = std::uint8_t(y * 5);
            p[2] = std::uint8_t((x ^ y) & 0xFF);
        }
    }
    return b;
}

double PaintMs(TMainForm& form)
{
    QElapsedTimer t;
    t.start();
    form.Display->repaint();
    return t.nsecsElapsed() / 1e6;
}

// Paints the first frame, then frames with the picture moved between them by the thumbs.
void Measure(TMainForm& form, const char* name, int frames)
{
    const double first = PaintMs(form);
    std::vector<double> later;
    QScrollBar* h = form.HScrollBar;
    QScrollBar* v = form.VScrollBar;
    for (int i = 0; i < frames; ++i) {
        // Back and forth across a part of each bar's range, a few pixels at a time.
        const int step = (i % 40 < 20 ? 1 : -1) * 7;
        h->setValue(h->value() + step);
        v->setValue(v->value() + step);
        later.push_back(PaintMs(form));
    }
    std::sort(later.begin(), later.end());
    const double median = later.empty() ? 0 : later[later.size() / 2];
    const double worst = later.empty() ? 0 : later.back();
    std::printf("%-14s zoom %-6s  first %8.1f ms   then median %6.2f ms, longest %6.2f ms\n", name,
                qPrintable(ZoomText(form.GetZoom())), first, median, worst);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const int w = argc > 1 ? std::atoi(argv[1]) : 12240;
    const int h = argc > 2 ? std::atoi(argv[2]) : 8160;
    const int frames = argc > 3 ? std::atoi(argv[3]) : 200;

    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("large.bmp"));
    MakePicture(w, h).SaveToFile(name);

    TMainForm form;
    MainForm = &form;
    form.show();
    // The view about as large as a maximised window on a 1920 x 1080 screen.
    form.resize(1900, 1000);
    QCoreApplication::processEvents();
    form.LoadImage(name);
    QCoreApplication::processEvents();
    std::printf("picture %dx%d (%.1f MP), view %dx%d, %d frames after the first\n", w, h, w * double(h) / 1e6,
                form.Display->width(), form.Display->height(), frames);

    Measure(form, "actual size", frames);
    form.ViewFitToWindowExecute();
    Measure(form, "fit to window", frames);
    form.SetZoom({1, 4}, {0, 0});
    Measure(form, "1/4", frames);
    form.SetZoom({2, 3}, {0, 0});
    Measure(form, "2/3", frames);
    form.SetZoom({4, 1}, {0, 0});
    Measure(form, "4x", frames);
    // A segmentation's result: the copies are made again on the next frame.
    form.ViewFitToWindowExecute();
    form.Display->Invalidate();
    Measure(form, "fit, changed", frames);
    return 0;
}
