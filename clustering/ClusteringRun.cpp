// The pass loop of a clustering run and its three scans.
#include "ClusteringRun.h"

#include <algorithm>
#include <array>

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
        for (int x = 0; x < Source.Width; ++x) {
            const std::size_t column = std::size_t(x) * Source.Height;
            for (int y = 0; y < Source.Height; ++y) {
                const unsigned p = painter[values[column + y]];
                labels[column + y] = p == kNoCluster ? labels[column + y] : Label(p);
            }
            if (!ColumnDone())
                return false;
        }
        return true;
    }, Output.Labels);
}

bool TClusteringRun::GatherScan(const std::vector<TClusterInfo*>& order)
{
    // A pixel counts for the live cluster whose colour it carries; the background for none.
    // The scan counts pixels per label and value; the sums follow from the counts.
    const std::size_t n = order.size();
    return std::visit([&](const auto& labels) {
        using Label = std::remove_cvref_t<decltype(labels[0])>;
        constexpr std::size_t kLabels = std::size_t(1) << (8 * sizeof(Label));
        std::vector<std::uint32_t> counts(std::min(kLabels, n + 1) * 256);
        const std::size_t background = n; // every label beyond the clusters
        const std::uint8_t* values = Source.Values.data();
        bool complete = true;
        for (int x = 0; x < Source.Width && complete; ++x) {
            const std::size_t column = std::size_t(x) * Source.Height;
            for (int y = 0; y < Source.Height; ++y) {
                const std::size_t label = std::min<std::size_t>(labels[column + y], background);
                ++counts[label * 256 + values[column + y]];
            }
            complete = ColumnDone();
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (order[i]->Finished)
                continue;
            for (unsigned v = 0; v < 256; ++v) {
                order[i]->Sum += std::uint64_t(v) * counts[i * 256 + v];
                order[i]->Count += counts[i * 256 + v];
            }
        }
        return complete;
    }, Output.Labels);
}

bool TClusteringRun::ClaimScan(const std::vector<TClusterInfo*>& order)
{
    // For every value, the live clusters whose window holds it, in table order: those of
    // value v are holders[first[v]] to holders[first[v + 1] - 1].
    std::vector<TClusterInfo*> holders;
    std::array<std::size_t, 257> first{};
    for (unsigned v = 0; v < 256; ++v) {
        first[v] = holders.size();
        for (TClusterInfo* c : order)
            if (!c->Finished && InWindow(*c, v))
                holders.push_back(c);
    }
    first[256] = holders.size();
    const std::uint8_t* values = Source.Values.data();
    for (int x = 0; x < Source.Width; ++x) {
        const std::size_t column = std::size_t(x) * Source.Height;
        for (int y = 0; y < Source.Height; ++y) {
            const std::uint8_t v = values[column + y];
            for (std::size_t k = first[v]; k < first[v + 1]; ++k) {
                TClusterInfo* c = holders[k];
                if (c->Finished)
                    continue;
                if (c->Points.Contains(column + y)) {
                    c->Finished = true;
                } else {
                    c->LastPoint = {x, y};
                    c->Points.Insert(column + y);
                }
            }
        }
        if (!ColumnDone())
            return false;
    }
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
