// The clustering worker: the run on the worker thread, and the steps it runs on the main
// thread to show progress and results.
#include "clustseg.h"

#include "Graphics.h"
#include "MainSurface.h"

#include <QProgressBar>

// Runs a clustering on the worker thread and reports it through the main window. The constructor
// hooks three callbacks into Run, and Execute then brackets RunPasses between BeginRun and EndRun.
// While passes run, the callbacks update Progress and StatusText on the worker and hand the window
// work to MainThreadStep. A termination request takes effect when a column or pass callback
// returns false.
TClusteringSegmentation::TClusteringSegmentation(bool CreateSuspended, TMainSurface* MainWindow, TBitmap* Image,
                                                 std::uint32_t NumClusters, std::int32_t Tolerance, TChannel Channel)
    : TSegmentationWorker(MainWindow), Run(*Image, NumClusters, Tolerance, Channel), Target(Image)
{
    Run.PassStarting = [this] {
        Progress = 0;
        StatusText = QStringLiteral("Clustering, pass: ") + QString::number(Run.Pass);
        MainThreadStep(ProgressStep);
    };
    Run.ColumnDone = [this] {
        ++Progress;
        if (AfterColumn)
            AfterColumn(Run.Pass, Progress);
        MainThreadStep(ProgressStep);
        return !Terminated();
    };
    // The result is drawn before termination is tested, so a stop requested after the last column
    // still shows that complete pass.
    Run.PassFinished = [this] {
        MainThreadStep([this] { ShowPassResult(); });
        return !Terminated();
    };
    // Execute relies on the callbacks set above, so the thread resumes last. Callers changing
    // MaxPasses, DrawResult or AfterColumn need CreateSuspended.
    if (!CreateSuspended)
        Resume();
}

TClusteringSegmentation::~TClusteringSegmentation() = default;

void TClusteringSegmentation::Execute()
{
    RunToTheEnd([this] {
        Run.MaxPasses = MaxPasses;
        // Each pass scans the columns three times: a width of 200 gives 600 steps.
        ProgressMax = 3 * Run.Source.Width;
        Progress = 0;
        MainThreadStep([this] { BeginRun(); });
        Run.RunPasses();
        MainThreadStep([this] { EndRun(); });
        // The result and the clusters' pixel sets are given back here, beside the main thread,
        // rather than by the main thread when it deletes the worker.
        Run.Output = TLabelPlane();
        // Only the point sets are emptied; the entries stay because SeededClusters still counts
        // them after the run.
        for (auto& [key, cluster] : Run.Clusters)
            cluster.Points = TPointSet();
    });
}

void TClusteringSegmentation::BeginRun()
{
    QProgressBar* bar = MainWindow->GetProgressBar();
    bar->setVisible(true);
    bar->setRange(0, ProgressMax);
    MainWindow->GetStatusBar()->SetSimpleText(StatusText);
    MainWindow->SetBusy(true);
}

void TClusteringSegmentation::UpdateProgress()
{
    MainWindow->GetProgressBar()->SetPosition(Progress);
    MainWindow->GetStatusBar()->SetSimpleText(StatusText);
}

void TClusteringSegmentation::ShowPassResult()
{
    // A failed draw doesn't end the run: the next pass tries again, and its first status update
    // replaces the warning.
    try {
        DrawResult(Run.Output, *Target);
        ResultShown = true;
        MainWindow->GetDisplay()->Invalidate();
    } catch (const EOutOfResources&) {
        TStatusBar* status = MainWindow->GetStatusBar();
        status->SetSimpleText(status->SimpleText() + QStringLiteral("  WARNING: Out of Windows handles."));
    }
}

void TClusteringSegmentation::EndRun()
{
    MainWindow->GetProgressBar()->setVisible(false);
    QString done = QStringLiteral("Done.");
    if (Run.SeededClusters() < Run.NumClusters)
        done += Format(" Seeded %s of %s clusters; the image has no more values that far apart.",
                       {QString::number(Run.SeededClusters()), QString::number(Run.NumClusters)});
    MainWindow->GetStatusBar()->SetSimpleText(done);
    MainWindow->SetBusy(false);
    MainWindow->NotifyImageChanged();
}
