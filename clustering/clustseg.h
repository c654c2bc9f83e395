// Segmentation by clustering: the label colours of a run, the cluster records, and the worker
// that seeds the clusters at random pixels and refines them pass by pass.
#pragma once

#include "Imageprocessing.h"
#include "SegmentationWorker.h"
#include "Types.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <variant>
#include <vector>

class TBitmap;
class TMainSurface;

// The calendar clock, in whole seconds, from which seeding and the label colours seed the C
// library's random generator. It is ::time; tests and parvalo-batch fix it.
extern std::function<std::time_t()> ClusteringClock;

// Hands out the label colours of one run: fewer than 14 colours step through a fixed palette
// in its own order; from 14 on, the 14 built-in colours and random colours 0x02BBGGRR are
// handed out in ascending order of value.
class TColorTagger {
public:
    // The most colours a tagger can make distinct: the 14 built-in colours and every
    // 0x02BBGGRR whose red, green and blue differ from all of them.
    static constexpr std::uint32_t MaxCount = std::uint32_t(1) << 24;

    // Raises EInvalidOperation for a count above MaxCount.
    explicit TColorTagger(unsigned count);
    TColorTagger(const TColorTagger&) = delete;
    TColorTagger& operator=(const TColorTagger&) = delete;

    TColor CurrentColor() const;
    // Moves one colour on, wrapping after the last, and returns that colour.
    TColor NextColor();

    static const TColor FixedPalette[14];

private:
    std::unique_ptr<std::set<TColor>> Colors; // null in fixed-palette mode
    std::set<TColor>::const_iterator Position;
    unsigned PaletteIndex = 0;
};

// A set of pixel positions of one image, one bit per pixel, laid out column by column.
class TPointSet {
public:
    TPointSet() = default;
    TPointSet(int width, int height);
    bool Contains(tagPOINT p) const
    {
        const std::size_t i = Index(p);
        return (Bits[i >> 6] >> (i & 63)) & 1;
    }
    void Insert(tagPOINT p)
    {
        const std::size_t i = Index(p);
        Bits[i >> 6] |= std::uint64_t(1) << (i & 63);
    }
    // The same by the position's index in column order, x * height + y.
    bool Contains(std::size_t i) const { return (Bits[i >> 6] >> (i & 63)) & 1; }
    void Insert(std::size_t i) { Bits[i >> 6] |= std::uint64_t(1) << (i & 63); }
    std::size_t Count() const;

private:
    std::size_t Index(tagPOINT p) const { return std::size_t(p.x) * Height + std::size_t(p.y); }
    std::size_t Height = 0;
    std::vector<std::uint64_t> Bits;
};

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

// Channel values of an image, one byte per pixel, column by column (scan order).
struct TChannelPlane {
    TChannelPlane() = default;
    TChannelPlane(const TBitmap& image, TChannel channel);
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Values;
    std::uint8_t At(tagPOINT p) const { return Values[std::size_t(p.x) * Height + std::size_t(p.y)]; }
};

// The result image of a run: per pixel, which cluster last painted it (by its place in the
// table), or the background. It holds up to 256 clusters.
class TLabelPlane {
public:
    // Every pixel becomes background; wide labels hold more than 255 clusters.
    void Reset(int width, int height, bool wide, TColor background);
    // Draws the result into a bitmap at (0, 0), clipped to the bitmap.
    void DrawInto(TBitmap& target) const;
    TColor Pixel(int x, int y) const;
    int Width = 0, Height = 0;
    TColor BackgroundColor = 0;
    std::vector<TColor> Colors; // the clusters' colours in table order
    // The cluster's place in the table, column by column; the type's largest value is the
    // background. One byte per pixel for up to 255 clusters, two bytes beyond.
    std::variant<std::vector<std::uint8_t>, std::vector<std::uint16_t>> Labels;
};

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

    std::uint32_t GetNumClusters() const { return NumClusters; }
    std::int32_t GetTolerance() const { return Tolerance; }
    TChannel GetChannel() const { return Channel; }
    // After the run: the clusters seeded, the passes completed, whether it settled.
    std::size_t SeededClusters() const { return Clusters.size(); }
    std::uint32_t PassesCompleted() const { return Pass ? Pass - 1 : 0; }
    bool Converged() const { return HasConverged; }

protected:
    void Execute() override;

private:
    friend class TClusteringProbe; // tests drive the private steps one by one

    void SeedClusters();
    void RunPasses();
    // Each window centred on the value at the cluster's last point, then on its mean.
    void WindowsFromLastPoints();
    void WindowsFromMeans();
    void ResolveOverlaps();
    void OrderBounds();
    static bool InWindow(const TClusterInfo& c, std::uint32_t v) { return c.Low <= v && v <= c.High; }

    // The three scans of a pass over the clusters in table order; false when the run is to
    // stop. ColumnDone counts a finished column and reports it.
    bool PaintScan(const std::vector<TClusterInfo*>& order);
    bool GatherScan(const std::vector<TClusterInfo*>& order);
    bool ClaimScan(const std::vector<TClusterInfo*>& order);
    bool ColumnDone();

    // Main-thread steps.
    void BeginRun();
    void UpdateProgress();
    void ShowPassResult();
    void EndRun();

    std::uint32_t NumClusters;
    TChannelPlane Source;
    TLabelPlane Output;
    TBitmap* Target;
    std::map<TColor, TClusterInfo> Clusters;
    std::int32_t Tolerance;
    std::int32_t ProgressMax = 0;
    std::int32_t Progress = 0;
    std::uint32_t Pass = 0;
    QString StatusText;
    TChannel Channel;

    bool HasConverged = false;
};
