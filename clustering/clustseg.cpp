// The clustering worker: the run on the worker thread, and what it shows of its progress and
// results on the main thread.
#include "clustseg.h"

#include "Graphics.h"

#include <chrono>

TClusteringSegmentation::TClusteringSegmentation(bool CreateSuspended, TSegmentationSurface* Surface, TBitmap* Image,
                                                 std::uint32_t NumClusters, std::int32_t Tolerance, TChannel Channel)
    : TSegmentationWorker(Surface, Image), Clustering(*Image, NumClusters, Tolerance, Channel)
{
    Clustering.WhileSeeding = [this](std::size_t seeded) {
        // A long search says how far it has come, a few times a second.
        const auto now = std::chrono::steady_clock::now();
        if (now < NextSeedingStatus)
            return !Terminated();
        NextSeedingStatus = now + std::chrono::milliseconds(100);
        SetStatus(Format("Clustering, seeding: %s of %s clusters",
                         {QString::number(seeded), QString::number(Clustering.NumClusters)}));
        return ReportProgress(Progress);
    };
    Clustering.PassStarting = [this] {
        Progress = 0;
        SetStatus(QStringLiteral("Clustering, pass: ") + QString::number(Clustering.Pass));
        ReportProgress(Progress);
    };
    Clustering.ColumnDone = [this] {
        ++Progress;
        if (AfterColumn)
            AfterColumn(Clustering.Pass, Progress);
        return ReportProgress(Progress);
    };
    Clustering.PassFinished = [this] {
        ShowResult(DrawPass);
        return !Terminated();
    };
    if (!CreateSuspended)
        Resume();
}

TClusteringSegmentation::~TClusteringSegmentation() = default;

void TClusteringSegmentation::Run()
{
    Clustering.MaxPasses = MaxPasses;
    Progress = 0;
    BeginRun(3 * Clustering.Source.Width, QString());
    Clustering.RunPasses();
    QString done = QStringLiteral("Done.");
    if (!Clustering.StoppedWhileSeeding() && Clustering.SeededClusters() < Clustering.NumClusters)
        done += Format(" Seeded %s of %s clusters; the image has no more values that far apart.",
                       {QString::number(Clustering.SeededClusters()), QString::number(Clustering.NumClusters)});
    EndRun(done);
    // The result and the clusters' pixel sets are given back here, beside the main thread,
    // rather than by the main thread when it deletes the worker.
    Clustering.Output = TLabelPlane();
    for (auto& [key, cluster] : Clustering.Clusters)
        cluster.Points = TPointSet();
}
