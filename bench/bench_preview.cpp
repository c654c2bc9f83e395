// The histogram window's preview and Edit, Undo / Redo on a large picture, in the main window
// as a user has it (a 1900 x 1000 window): from a change of the thresholds to the view
// repainted with the new bands, at Fit to window and at actual size, with the longest pause of
// the main loop meanwhile; Undo and Redo of a run's step with the view repainted; and the
// memory a history of ten steps takes beyond the pictures it holds. Plain main; run it as
//   build/bench/bench_preview [--threads N] [width height] [changes]
#include "BenchImages.h"
#include "BenchWindows.h"
#include "Forms.h"
#include "Graphics.h"
#include "ProcessMemory.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double StatusMiB(const char* field) { return StatusKilobytes(field) / 1024.0; }

struct TFigures {
    std::vector<double> Ms;
    double LongestPause = 0;
    void Print(const char* what) const
    {
        std::vector<double> sorted = Ms;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-28s median %7.2f ms, longest %7.2f ms; main loop's longest pause %6.2f ms\n", what,
                    sorted[sorted.size() / 2], sorted.back(), LongestPause);
        std::fflush(stdout);
    }
};

// Changes the thresholds and serves the main loop until the view has painted the preview of
// the change; every pass of the loop is timed as a pause.
TFigures MeasurePreview(TMainForm& form, QLineEdit* field, int changes)
{
    TFigures f;
    for (int i = 0; i < changes; ++i) {
        const std::uint64_t shown = form.GetView()->PreviewsShown();
        QElapsedTimer t;
        t.start();
        field->setText(QStringLiteral("%1,%2,%3").arg(40 + i % 20).arg(110 + i % 30).arg(180 + i % 40));
        f.LongestPause = std::max(f.LongestPause, t.nsecsElapsed() / 1e6);
        while (form.GetView()->PreviewsShown() == shown) {
            QElapsedTimer pass;
            pass.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            f.LongestPause = std::max(f.LongestPause, pass.nsecsElapsed() / 1e6);
        }
        QElapsedTimer paint;
        paint.start();
        form.Display->repaint();
        f.LongestPause = std::max(f.LongestPause, paint.nsecsElapsed() / 1e6);
        f.Ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return f;
}

// Undo then Redo of the last step, each with the view repainted.
void MeasureUndo(TMainForm& form, int runs, const char* where)
{
    TFigures undo, redo;
    const auto timed = [&form](TFigures& figures, void (TEditCommands::*command)()) {
        QElapsedTimer t;
        t.start();
        (form.GetEdit()->*command)();
        form.Display->repaint();
        figures.Ms.push_back(t.nsecsElapsed() / 1e6);
        figures.LongestPause = std::max(figures.LongestPause, figures.Ms.back());
    };
    for (int i = 0; i < runs; ++i) {
        timed(undo, &TEditCommands::Undo);
        timed(redo, &TEditCommands::Redo);
    }
    undo.Print((std::string("undo, ") + where).c_str());
    redo.Print((std::string("redo, ") + where).c_str());
}

void Apply(TMainForm& form, THistogramDialog* tool, const QString& thresholds)
{
    tool->findChild<QLineEdit*>(QStringLiteral("EdThreshold"))->setText(thresholds);
    for (int i = 0; i < 6; ++i)
        tool->ChangeTimerTimer(nullptr);
    form.ShowStatus(QString());
    tool->ApplyClusteringExecute(nullptr);
    while (form.GetStatusBar()->SimpleText() != QStringLiteral("Done.") &&
           !form.GetStatusBar()->SimpleText().startsWith(QStringLiteral("Done.  ")))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // The window's run is over once Apply is offered again.
    while (!tool->findChild<QPushButton*>(QStringLiteral("Apply"))->isEnabled())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    PreferOffscreenPlatform();
    TApplication app(argc, argv);
    const QStringList arguments = ArgumentsAfterThreads(QCoreApplication::arguments());
    const QSize size = PictureSize(arguments);
    const int changes = arguments.size() >= 3 ? arguments[2].toInt() : 30;

    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("large.bmp"));
    PhotoLike(size.width(), size.height()).SaveToFile(name);

    TMainForm form;
    MainForm = &form;
    form.show();
    form.resize(1900, 1000);
    QCoreApplication::processEvents();
    form.LoadImage(name);
    form.ViewFitToWindowExecute();
    form.Display->repaint();
    std::printf("picture %dx%d (%.1f MP), view %dx%d, %u scan threads, %d changes\n", size.width(), size.height(),
                size.width() * double(size.height()) / 1e6, form.Display->width(), form.Display->height(),
                ScanThreads(), changes);

    THistogramDialog* tool = HistogramToolWith(form, QStringLiteral("64,128,192"));
    tool->show();
    auto* field = tool->findChild<QLineEdit*>(QStringLiteral("EdThreshold"));
    tool->findChild<QCheckBox*>(QStringLiteral("Preview"))->setChecked(true);
    MeasurePreview(form, field, 3); // the previews' pictures made once
    MeasurePreview(form, field, changes).Print("preview, fit to window");
    form.ViewActualSizeExecute();
    MeasurePreview(form, field, 3);
    MeasurePreview(form, field, changes).Print("preview, actual size");
    tool->findChild<QCheckBox*>(QStringLiteral("Preview"))->setChecked(false);

    // Ten steps, then Undo and Redo of the last.
    ResetPeakMemory();
    const double before = StatusMiB("VmRSS:");
    for (int i = 0; i < 10; ++i)
        Apply(form, tool, QStringLiteral("%1,%2").arg(60 + i).arg(150 + i));
    const TImageHistory& history = form.GetEdit()->Steps().History();
    const double held = history.Bytes() / 1048576.0, peak = StatusMiB("VmHWM:");
    std::printf("history of 10 steps: holds %.0f MiB; memory %.0f MiB before the runs, peak %.0f MiB: %.0f MiB beyond "
                "the steps held\n",
                held, before, peak, peak - before - held);
    MeasureUndo(form, 10, "actual size");
    form.ViewFitToWindowExecute();
    form.Display->repaint();
    MeasureUndo(form, 10, "fit to window");
    return 0;
}
