// The pass loop of a clustering run and its three scans.
#include "ClusteringRun.h"

#include "Parallel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

namespace {
constexpr unsigned kNoCluster = ~0u;
// Grows a window's bounds from a centre without going below 0.
std::uint32_t LowBound(std::int64_t centre, std::int32_t tolerance)
{
    const std::int64_t low = centre - tolerance;
    return low < 0 ? 0 : std::uint32_t(low);
}
} // namespace

TClusteringRun::TClusteringRun(const TBitmap& Image, std::uint32_t NumClusters, std::int32_t Tolerance, TChannel Channel)
    : NumClusters(NumClusters), Tolerance(Tolerance), Channel(IsChannel(Channel) ? Channel : TChannel::chLuminosity),
      Source(Image, this->Channel)
{
}

void TClusteringRun::RunPasses()
{
    SeedClusters();
    std::vector<TClusterInfo*> order;
    for (auto& [key, cluster] : Clusters)
        order.push_back(&cluster);
    Pass = 1;
    for (;;) {
        PassStarting();

        WindowsFromLastPoints();
        ResolveOverlaps();
        if (!PaintScan(order) || !GatherScan(order))
            return;

        WindowsFromMeans();
        ResolveOverlaps();
        if (!ClaimScan(order))
            return;

        HasConverged = std::all_of(order.begin(), order.end(), [](const TClusterInfo* c) { return c->Finished; });
        ++Pass;
        const bool goOn = PassFinished();
        if (HasConverged || !goOn || (MaxPasses && Pass > MaxPasses))
            return;
    }
}

void TClusteringRun::WindowsFromLastPoints()
{
    for (auto& [key, c] : Clusters) {
        const std::int64_t v = Source.At(c.LastPoint);
        c.Low = LowBound(v, Tolerance);
        const std::int64_t high = v + Tolerance;
        c.High = high >= 256 ? 256 : std::uint32_t(high);
    }
}

void TClusteringRun::WindowsFromMeans()
{
    // A cluster that no pixel has ever been attributed to stops.
    for (auto& [key, c] : Clusters) {
        if (c.Count == 0) {
            c.Finished = true;
            continue;
        }
        const std::int64_t mean = std::int64_t(c.Sum / c.Count);
        c.Low = LowBound(mean, Tolerance);
        c.High = std::uint32_t(mean + Tolerance);
    }
}

bool TClusteringRun::ScanStrips(const std::function<void(std::size_t, int, int)>& Scan,
                                const std::function<void(std::size_t)>& Merge)
{
    const TColumnStrips strips(Source.Width, Source.Height);
    return ParallelForInOrder(
        strips.Count(), [&](std::size_t s) { Scan(s, strips.First(s), strips.End(s)); },
        [&](std::size_t s) {
            if (Merge)
                Merge(s);
            for (int x = strips.First(s); x < strips.End(s); ++x)
                if (!ColumnDone())
                    return false;
            return true;
        });
}

bool TClusteringRun::PaintScan(const std::vector<TClusterInfo*>& order)
{
    // Every live window that holds a value paints it, so the last one in table order wins.
    std::array<unsigned, 256> painter;
    painter.fill(kNoCluster);
    for (unsigned i = 0; i < order.size(); ++i) {
        const TClusterInfo& c = *order[i];
        if (!c.Finished)
            for (std::uint32_t v = c.Low; v <= std::min<std::uint32_t>(c.High, 255); ++v)
                painter[v] = i;
    }
    return std::visit([&](auto& labels) {
        using Label = std::remove_reference_t<decltype(labels[0])>;
        const std::uint8_t* values = Source.Values.data();
        const std::size_t height = std::size_t(Source.Height);
        return ScanStrips([&](std::size_t, int x0, int x1) {
            for (std::size_t i = std::size_t(x0) * height; i < std::size_t(x1) * height; ++i) {
                const unsigned p = painter[values[i]];
                labels[i] = p == kNoCluster ? labels[i] : Label(p);
            }
        });
    }, Output.Labels);
}

bool TClusteringRun::GatherScan(const std::vector<TClusterInfo*>& order)
{
    // A pixel counts for the live cluster whose color it carries; the background for none.
    // Each strip counts its pixels per label and value, and the counts of the strips are
    // added up in order as they finish; the sums follow from the counts.
    const std::size_t n = order.size();
    const std::size_t background = n; // every label beyond the clusters
    std::vector<std::uint64_t> counts((n + 1) * 256);
    std::vector<std::vector<std::uint32_t>> stripCounts(TColumnStrips(Source.Width, Source.Height).Count());
    const bool complete = std::visit([&](const auto& labels) {
        const std::uint8_t* values = Source.Values.data();
        const std::size_t height = std::size_t(Source.Height);
        return ScanStrips(
            [&](std::size_t strip, int x0, int x1) {
                std::vector<std::uint32_t> local((n + 1) * 256);
                for (std::size_t i = std::size_t(x0) * height; i < std::size_t(x1) * height; ++i) {
                    const std::size_t label = std::min<std::size_t>(labels[i], background);
                    ++local[label * 256 + values[i]];
                }
                stripCounts[strip] = std::move(local);
            },
            [&](std::size_t strip) {
                for (std::size_t k = 0; k < counts.size(); ++k)
                    counts[k] += stripCounts[strip][k];
                stripCounts[strip] = {};
            });
    }, Output.Labels);
    for (std::size_t i = 0; i < n; ++i) {
        if (order[i]->Finished)
            continue;
        for (unsigned v = 0; v < 256; ++v) {
            order[i]->Sum += std::uint64_t(v) * counts[i * 256 + v];
            order[i]->Count += counts[i * 256 + v];
        }
    }
    return complete;
}

bool TClusteringRun::ClaimScan(const std::vector<TClusterInfo*>& order)
{
    // For every value, the live clusters whose window holds it, in table order: those of
    // value v are holders[first[v]] to holders[first[v + 1] - 1], as places in order.
    const std::size_t n = order.size();
    std::vector<unsigned> holders;
    std::array<std::size_t, 257> first{};
    for (unsigned v = 0; v < 256; ++v) {
        first[v] = holders.size();
        for (unsigned c = 0; c < n; ++c)
            if (!order[c]->Finished && InWindow(*order[c], v))
                holders.push_back(c);
    }
    first[256] = holders.size();

    // A cluster claims every pixel of its window in scan order up to the first that it has
    // claimed before, where it finishes. The strips claim at once, each on its own: where a
    // cluster is within a strip, as a place in column order, when it met a pixel it had
    // claimed before and the last it claimed. Once a strip has seen a cluster finish, strips
    // that start later leave it alone; those that were already at work have claimed pixels
    // past its end, which are given back below. The result is that of one scan in order.
    constexpr std::size_t kNone = ~std::size_t(0);
    struct TStripClaims {
        std::size_t Met = kNone, Last = kNone;
        bool Skipped = false;
    };
    const TColumnStrips strips(Source.Width, Source.Height);
    const std::size_t stripCount = strips.Count();
    std::vector<TStripClaims> claims(stripCount * n);
    std::unique_ptr<std::atomic<std::size_t>[]> metIn(new std::atomic<std::size_t>[n]);
    for (std::size_t c = 0; c < n; ++c)
        metIn[c].store(kNone, std::memory_order_relaxed);
    const std::uint8_t* values = Source.Values.data();
    const std::size_t height = std::size_t(Source.Height);
    const bool complete = ScanStrips([&](std::size_t strip, int x0, int x1) {
        TStripClaims* mine = &claims[strip * n];
        std::vector<char> done(n);
        for (std::size_t c = 0; c < n; ++c)
            if (metIn[c].load(std::memory_order_relaxed) < strip)
                done[c] = mine[c].Skipped = true;
        for (int x = x0; x < x1; ++x) {
            const std::size_t column = std::size_t(x) * height;
            for (int y = 0; y < int(height); ++y) {
                const std::uint8_t v = values[column + std::size_t(y)];
                for (std::size_t k = first[v]; k < first[v + 1]; ++k) {
                    const unsigned c = holders[k];
                    if (done[c])
                        continue;
                    TPointSet& points = order[c]->Points;
                    if (points.Contains(x, y)) {
                        mine[c].Met = column + std::size_t(y);
                        done[c] = true;
                        std::size_t known = metIn[c].load(std::memory_order_relaxed);
                        while (strip < known && !metIn[c].compare_exchange_weak(known, strip, std::memory_order_relaxed)) {
                        }
                    } else {
                        points.Insert(x, y);
                        mine[c].Last = column + std::size_t(y);
                    }
                }
            }
        }
    });
    if (!complete)
        return false; // the run ends here; what the clusters hold no longer matters

    // Per cluster: the first strip where it met a claimed pixel, and its last claim before.
    std::vector<std::size_t> metStrip(n, kNone);
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t last = kNone;
        for (std::size_t s = 0; s < stripCount && metStrip[c] == kNone; ++s) {
            const TStripClaims& here = claims[s * n + c];
            if (here.Last != kNone)
                last = here.Last;
            if (here.Met != kNone)
                metStrip[c] = s;
        }
        if (metStrip[c] != kNone)
            order[c]->Finished = true;
        if (last != kNone)
            order[c]->LastPoint = {int(last / height), int(last % height)};
    }
    // Claims past a cluster's end: in a strip after the one where it finished, every pixel of
    // its window before the strip's own meeting point was claimed there, and was not claimed
    // before (else the strip would have met it), so they are all given back.
    ParallelFor(stripCount, [&](std::size_t strip) {
        std::vector<unsigned> undo;
        for (unsigned c = 0; c < n; ++c)
            if (metStrip[c] != kNone && metStrip[c] < strip && !claims[strip * n + c].Skipped)
                undo.push_back(c);
        if (undo.empty())
            return;
        for (int x = strips.First(strip); x < strips.End(strip); ++x) {
            const std::size_t column = std::size_t(x) * height;
            for (int y = 0; y < int(height); ++y) {
                const std::uint8_t v = values[column + std::size_t(y)];
                for (unsigned c : undo)
                    if (column + std::size_t(y) < claims[strip * n + c].Met && InWindow(*order[c], v))
                        order[c]->Points.Erase(x, y);
            }
        }
    });
    return true;
}

void TClusteringRun::OrderBounds()
{
    for (auto& [key, c] : Clusters)
        if (c.High <= c.Low)
            std::swap(c.Low, c.High);
}

void TClusteringRun::ResolveOverlaps()
{
    OrderBounds();
    for (auto& [keyA, a] : Clusters) {
        for (auto& [keyB, b] : Clusters) {
            if (&a == &b)
                continue;
            if (a.Low <= b.Low && b.Low <= a.High) {
                const std::uint32_t d = (a.High - b.Low) / 2;
                b.Low += d + 1;
                a.High -= d;
            }
            if (a.Low <= b.High && b.High <= a.High) {
                const std::uint32_t d = (b.High - a.Low) / 2;
                a.Low += d + 1;
                b.High -= d;
            }
        }
    }
    OrderBounds();
}
