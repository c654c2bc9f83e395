// Seeding of a clustering run: a background colour, and one cluster per random pixel whose
// channel value lies more than the tolerance from every seed taken before.
#include "ClusteringRun.h"
#include "Parallel.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

void TClusteringRun::SeedClusters()
{
    std::srand(unsigned(ClusteringClock()));
    std::set<tagPOINT> UsedPoints;
    TColorTagger tagger(NumClusters + 1);
    Output.Reset(Source.Width, Source.Height, NumClusters > 255, tagger.CurrentColor());

    // The values still open to a new seed: present in the image and more than the tolerance
    // from every key. When none is left, no draw could succeed, and seeding ends.
    std::array<bool, 256> open = Source.Present;

    std::vector<TClusterInfo*> seeded;
    for (std::uint32_t j = 0; j < NumClusters; ++j) {
        if (std::none_of(open.begin(), open.end(), [](bool o) { return o; }))
            break;
        const TColor color = tagger.NextColor();
        for (;;) {
            const tagPOINT p{std::rand() % Source.Width, std::rand() % Source.Height};
            if (UsedPoints.count(p))
                continue;
            const std::int32_t v = Source.At(p);
            const std::int32_t lo = std::max(v - Tolerance, 0);
            const std::int32_t hi = std::min(v + Tolerance, 255);
            const bool rejected = std::any_of(Clusters.begin(), Clusters.end(), [&](const auto& entry) {
                return std::int32_t(entry.first) >= lo && std::int32_t(entry.first) <= hi;
            });
            if (rejected)
                continue;
            UsedPoints.insert(p);
            TClusterInfo& cluster = Clusters[TColor(v)];
            cluster.LastPoint = p;
            cluster.Color = color;
            seeded.push_back(&cluster);
            for (std::int32_t k = lo; k <= hi; ++k)
                open[k] = false;
            break;
        }
    }
    // The seeds' pixel sets are made in turn, and the seeds put in on the scan threads: the
    // first write to a set brings in its first page, which the system clears.
    for (TClusterInfo* cluster : seeded)
        cluster->Points = TPointSet(Source.Width, Source.Height);
    ParallelFor(seeded.size(), [&](std::size_t i) { seeded[i]->Points.Insert(seeded[i]->LastPoint); });
    for (const auto& [key, cluster] : Clusters)
        Output.Colors.push_back(cluster.Color);
}
