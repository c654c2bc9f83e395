// The clustering worker: runs a clustering run on its own thread over a copy of the working
// image, shows its progress in the main window and draws every pass's result into the
// working image.
#pragma once

#include "ClusteringRun.h"
#include "SegmentationWorker.h"

#include <QString>

#include <cstdint>
#include <functional>

class TBitmap;
class TMainSurface;

class TClusteringSegmentation : public TSegmentationWorker {
public:
    TClusteringSegmentation(bool CreateSuspended, TMainSurface* MainWindow, TBitmap* Image,
                            std::uint32_t NumClusters, std::int32_t Tolerance, TChannel Channel);
    ~TClusteringSegmentation() override;

    // Ends the run as a Stop at the end of that pass would; 0 runs until every cluster has
    // settled.
    std::uint32_t MaxPasses = 0;

    // Draws a pass's result into the working image; tests put one in its place that fails
    // the way a platform out of graphics resources does.
    std::function<void(const TLabelPlane&, TBitmap&)> DrawResult = [](const TLabelPlane& result, TBitmap& target) {
        result.DrawInto(target);
    };

    // Called on the worker thread after every column of a pass's three scans, with the pass
    // and the column's place in them from 1; empty in the program. Tests make it throw to
    // fail a run midway, as memory running out would.
    std::function<void(std::uint32_t Pass, std::int32_t Column)> AfterColumn;

    std::uint32_t GetNumClusters() const { return Run.NumClusters; }
    // The image's values in the run's channel, taken as the worker was made.
    std::shared_ptr<const TSourceValues> SourceValues() const { return Run.SourcePlane; }
    std::int32_t GetTolerance() const { return Run.Tolerance; }
    TChannel GetChannel() const { return Run.Channel; }
    // After the run: the clusters seeded, the passes completed, whether it settled.
    std::size_t SeededClusters() const { return Run.SeededClusters(); }
    std::uint32_t PassesCompleted() const { return Run.PassesCompleted(); }
    bool Converged() const { return Run.Converged(); }

protected:
    void Execute() override;

private:
    // Main-thread steps.
    void BeginRun();
    void UpdateProgress();
    void ShowPassResult();
    void EndRun();
    // The step after every column, made once.
    const std::function<void()> ProgressStep = [this] { UpdateProgress(); };

    // The copy of the image, the cluster table and the result.
    TClusteringRun Run;
    TBitmap* Target;
    std::int32_t ProgressMax = 0;
    std::int32_t Progress = 0;
    QString StatusText;
};
