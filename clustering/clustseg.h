// The clustering worker: runs a clustering run on its own thread over a copy of the working
// image, shows its progress in the main window and draws every pass's result into the
// working image.
#pragma once

#include "ClusteringRun.h"
#include "SegmentationWorker.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

class TBitmap;

class TClusteringSegmentation : public TSegmentationWorker {
public:
    TClusteringSegmentation(bool CreateSuspended, TSegmentationSurface* Surface, TBitmap* Image,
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

    std::uint32_t GetNumClusters() const { return Clustering.NumClusters; }
    // The image's values in the run's channel, taken as the worker was made.
    std::shared_ptr<const TSourceValues> SourceValues() const { return Clustering.SourcePlane; }
    std::int32_t GetTolerance() const { return Clustering.Tolerance; }
    TChannel GetChannel() const { return Clustering.Channel; }
    // After the run: the clusters seeded, the passes completed, whether it settled.
    std::size_t SeededClusters() const { return Clustering.SeededClusters(); }
    std::uint32_t PassesCompleted() const { return Clustering.PassesCompleted(); }
    bool Converged() const { return Clustering.Converged(); }

protected:
    void Run() override;

private:
    // The copy of the image, the cluster table and the result.
    TClusteringRun Clustering;
    std::int32_t Progress = 0;
    // When seeding next shows how far it has come; the first look shows it at once.
    std::chrono::steady_clock::time_point NextSeedingStatus;
    // Draws the pass's result, made once.
    const std::function<void(TBitmap&)> DrawPass = [this](TBitmap& target) { DrawResult(Clustering.Output, target); };
};
