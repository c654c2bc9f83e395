// A clustering run without a thread or a window: the clusters are seeded at random pixels and
// refined pass by pass. Whoever drives it hears of seeding as it goes, of every finished
// column and of every finished pass, and may stop the run at any of them.
#pragma once

#include "ClusterPlanes.h"
#include "ColorTagger.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// One cluster: the window of channel values it holds, its running mean, and the pixels it
// has claimed.
struct TClusterInfo {
    TPointSet Points;     // every pixel the cluster has claimed
    tagPOINT LastPoint;   // the seed point, later the last point claimed
    std::uint64_t Sum = 0;   // channel values of the pixels attributed to it, over all passes
    std::uint64_t Count = 0; // how many pixels those were
    bool Finished = false;
    std::uint32_t Low = 0;  // window, inclusive at both ends
    std::uint32_t High = 0;
    TColor Color = 0;
};

class TClusteringRun {
public:
    // Takes the image's channel values; any other channel number reads luminosity.
    TClusteringRun(const TBitmap& Image, std::uint32_t NumClusters, std::int32_t Tolerance, TChannel Channel);

    // Every so many random draws while seeding (a few thousand, a millisecond or so), with
    // the clusters seeded so far; false stops the run there, before its first pass.
    std::function<bool(std::size_t Seeded)> WhileSeeding = [](std::size_t) { return true; };
    // When a pass begins, with Pass its number.
    std::function<void()> PassStarting = [] {};
    // After every column of the three scans; false stops the run there, without the rest of
    // the pass.
    std::function<bool()> ColumnDone = [] { return true; };
    // After every complete pass, with its result in Output and Pass already moved on; false
    // ends the run.
    std::function<bool()> PassFinished = [] { return true; };
    // Ends the run as a Stop at the end of that pass would; 0 runs until every cluster has
    // settled.
    std::uint32_t MaxPasses = 0;

    // Seeds the clusters, then runs passes until every cluster has settled or the run is
    // stopped.
    void RunPasses();

    // Seeds the clusters; false when WhileSeeding stopped it, with the table holding the
    // clusters seeded until then.
    bool SeedClusters();
    // The steps of a pass.
    // Each window centred on the value at the cluster's last point, then on its mean.
    void WindowsFromLastPoints();
    void WindowsFromMeans();
    void ResolveOverlaps();

    // After the run: the clusters seeded, whether seeding was stopped before it had seeded
    // what the image could serve, the passes completed, whether it settled.
    std::size_t SeededClusters() const { return Clusters.size(); }
    bool StoppedWhileSeeding() const { return SeedingStopped; }
    std::uint32_t PassesCompleted() const { return Pass ? Pass - 1 : 0; }
    bool Converged() const { return HasConverged; }

    const std::uint32_t NumClusters;
    const std::int32_t Tolerance;
    const TChannel Channel;
    // The image's values, which may be kept beyond the run as the source of its result.
    const std::shared_ptr<const TChannelPlane> SourcePlane;
    const TChannelPlane& Source;
    TLabelPlane Output;
    // Keyed by the channel value of the cluster's seed, visited in that order.
    std::map<TColor, TClusterInfo> Clusters;
    std::uint32_t Pass = 0; // the current pass, from 1

private:
    void OrderBounds();
    static bool InWindow(const TClusterInfo& c, std::uint32_t v) { return c.Low <= v && v <= c.High; }
    // The three scans of a pass over the clusters in table order; false when the run is to
    // stop.
    bool PaintScan(const std::vector<TClusterInfo*>& order);
    bool GatherScan(const std::vector<TClusterInfo*>& order);
    bool ClaimScan(const std::vector<TClusterInfo*>& order);
    // The claim scan of the live clusters, up to 64 * Words of them.
    template <int Words> bool ClaimScan(const std::vector<TClusterInfo*>& live);
    // Runs Scan(strip, x0, x1) over strips of columns [x0, x1) on the scan threads and, in
    // order, Merge(strip) and a ColumnDone for every column of each finished strip; false
    // when the run is to stop (and LeaveOff set).
    bool ScanStrips(const std::function<void(std::size_t, int, int)>& Scan,
                    const std::function<void(std::size_t)>& Merge = nullptr);

    bool HasConverged = false;
    bool SeedingStopped = false;
    // Set once a ColumnDone has ended the run: the strips still at work on the scan threads
    // leave off at their next column instead of finishing.
    std::atomic<bool> LeaveOff{false};
};
