// Seeding of a clustering run: a background colour, and one cluster per random pixel whose
// channel value lies more than the tolerance from every seed taken before.
#include "ClusteringRun.h"
#include "Parallel.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

void TClusteringRun::SeedClusters()
{
    std::srand(unsigned(ClusteringClock()));
    std::set<tagPOINT> UsedPoints;
    TColorTagger tagger(NumClusters + 1);
    Output.Reset(Source.Width, Source.Height, NumClusters > 255, tagger.CurrentColor());

    // The values still open to a new seed: present in the image and more than the tolerance
    // from every key. When none is left, no draw could succeed, and seeding ends.
    std::array<bool, 256> open{};
    constexpr std::size_t kPart = std::size_t(1) << 20;
    const std::size_t size = Source.Values.size();
    std::vector<std::array<bool, 256>> present((size + kPart - 1) / kPart);
    ParallelFor(present.size(), [&](std::size_t part) {
        // Eight values a load: loads of single bytes between the stores run far slower.
        bool* seen = present[part].data();
        const std::uint8_t* v = Source.Values.data() + part * kPart;
        const std::uint8_t* end = v + std::min(kPart, size - part * kPart);
        for (; end - v >= 8; v += 8) {
            std::uint64_t eight;
            std::memcpy(&eight, v, 8);
            for (int k = 0; k < 8; ++k)
                seen[(eight >> (8 * k)) & 255] = true;
        }
        for (; v < end; ++v)
            seen[*v] = true;
    });
    for (const auto& part : present)
        for (unsigned v = 0; v < 256; ++v)
            open[v] = open[v] || part[v];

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
            cluster.Points = TPointSet(Source.Width, Source.Height);
            cluster.LastPoint = p;
            cluster.Points.Insert(p);
            cluster.Color = color;
            for (std::int32_t k = lo; k <= hi; ++k)
                open[k] = false;
            break;
        }
    }
    for (const auto& [key, cluster] : Clusters)
        Output.Colors.push_back(cluster.Color);
}
