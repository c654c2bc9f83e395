// Seeding of a clustering run: a background colour, and one cluster per random pixel whose
// channel value lies more than the tolerance from every seed taken before.
#include "ClusteringRun.h"
#include "Parallel.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace {
// Draws between two looks at whether seeding is to go on.
constexpr std::uint32_t kDrawsBetweenLooks = 1u << 14;
// Words of runs (of 4096 pixels each) marked anew between two looks.
constexpr std::size_t kWordsBetweenLooks = 256;

// The remainder of a division by a fixed divisor, by two multiplications in place of the
// division (Lemire, Kaser and Kurz, "Faster remainder by direct computation"); exact for every
// 32-bit dividend. Seeding divides two random numbers per draw, and draws by the million.
class TRemainder {
public:
    explicit TRemainder(std::uint32_t divisor) : Divisor(divisor), Inverse(~std::uint64_t(0) / divisor + 1) {}
    std::uint32_t Of(std::uint32_t dividend) const
    {
        __extension__ using u128 = unsigned __int128;
        return std::uint32_t((u128(Inverse * dividend) * Divisor) >> 64);
    }

private:
    std::uint64_t Divisor;
    std::uint64_t Inverse; // 2^64 / Divisor, rounded up
};

// Which runs of 64 pixels of the channel plane (in its column order) may hold a value still
// open to a seed. A draw in a run marked clear is rejected without reading the plane, whose
// random reads cost far more than the generator's draws; a run marked set is read, and may
// no longer hold an open value once values have been ruled out since it was marked. A summary
// marks which words of 64 runs have any run set; it is small enough to stay in the nearest
// cache, and once few values are left it is all that most draws read.
class TOpenRuns {
public:
    // Every run marked set: every value in the picture is open before the first seed.
    explicit TOpenRuns(std::size_t pixels)
        : Pixels(pixels), Runs((pixels + 4095) / 4096, ~std::uint64_t(0)), Words((Runs.size() + 63) / 64, ~std::uint64_t(0))
    {
    }

    bool MayHold(std::size_t pixel) const
    {
        const std::size_t word = pixel >> 12;
        return ((Words[word >> 6] >> (word & 63)) & 1) && ((Runs[word] >> ((pixel >> 6) & 63)) & 1);
    }

    std::size_t WordCount() const { return Runs.size(); }

    // Marks the runs of words [from, to) anew from the values open now. Words not yet marked
    // anew keep marks made from more values, which stay true.
    void Mark(const std::uint8_t* values, const std::array<bool, 256>& open, std::size_t from, std::size_t to)
    {
        ParallelFor(to - from, [&](std::size_t part) {
            const std::size_t word = from + part;
            std::uint64_t bits = 0;
            const std::size_t first = word * 4096, end = std::min(Pixels, first + 4096);
            for (std::size_t run = 0; first + 64 * run < end; ++run) {
                bool any = false;
                for (std::size_t i = first + 64 * run; i < std::min(end, first + 64 * run + 64); ++i)
                    any |= open[values[i]];
                bits |= std::uint64_t(any) << run;
            }
            Runs[word] = bits;
        });
        for (std::size_t word = from; word < to; ++word) {
            const std::uint64_t bit = std::uint64_t(1) << (word & 63);
            Words[word >> 6] = Runs[word] ? Words[word >> 6] | bit : Words[word >> 6] & ~bit;
        }
    }

private:
    std::size_t Pixels;
    std::vector<std::uint64_t> Runs;  // bit r of word w: run 64 * w + r
    std::vector<std::uint64_t> Words; // bit b of word v: word 64 * v + b of Runs has a run set
};
} // namespace

bool TClusteringRun::SeedClusters()
{
    std::srand(unsigned(ClusteringClock()));
    std::set<tagPOINT> UsedPoints;
    TColorTagger tagger(NumClusters + 1);
    Output.Reset(Source.Width, Source.Height, NumClusters > 255, tagger.CurrentColor());

    // The values still open to a new seed: present in the image and more than the tolerance
    // from every key. A drawn pixel's value is present, so it lies within the tolerance of a
    // key exactly when it is no longer open: the test of a draw needs no walk of the table.
    // When no value is left open, no draw could succeed, and seeding ends.
    std::array<bool, 256> open = Source.Present;
    std::size_t openValues = std::size_t(std::count(open.begin(), open.end(), true));
    const std::size_t pixels = Source.Values.size();
    TOpenRuns openRuns(pixels);
    // Reads of runs marked set whose pixel was ruled out; once they have cost about as much
    // as marking the runs anew, the runs are marked anew.
    std::size_t staleReads = 0;
    const std::size_t staleLimit = pixels / 256 + 64;
    std::uint32_t untilLook = kDrawsBetweenLooks;
    // rand() gives 0 to RAND_MAX, so its remainders are those of the draw's position.
    const TRemainder column(std::uint32_t(std::max(Source.Width, 1))), row(std::uint32_t(std::max(Source.Height, 1)));

    std::vector<TClusterInfo*> seeded;
    SeedingStopped = false;
    const auto goesOn = [&] {
        SeedingStopped = !WhileSeeding(Clusters.size());
        return !SeedingStopped;
    };
    for (std::uint32_t j = 0; j < NumClusters && openValues > 0; ++j) {
        const TColor color = tagger.NextColor();
        for (;;) {
            if (--untilLook == 0) {
                untilLook = kDrawsBetweenLooks;
                if (!goesOn())
                    return false;
            }
            const int x = int(column.Of(std::uint32_t(std::rand())));
            const tagPOINT p{x, int(row.Of(std::uint32_t(std::rand())))};
            const std::size_t pixel = std::size_t(p.x) * std::size_t(Source.Height) + std::size_t(p.y);
            if (!openRuns.MayHold(pixel))
                continue;
            const std::int32_t v = Source.Values[pixel];
            if (!open[v]) {
                if (++staleReads >= staleLimit) {
                    staleReads = 0;
                    for (std::size_t from = 0; from < openRuns.WordCount(); from += kWordsBetweenLooks) {
                        openRuns.Mark(Source.Values.data(), open, from, std::min(from + kWordsBetweenLooks, openRuns.WordCount()));
                        if (!goesOn())
                            return false;
                    }
                }
                continue;
            }
            // A pixel already taken has its value ruled out, unless a negative tolerance rules
            // out nothing.
            if (UsedPoints.count(p))
                continue;
            UsedPoints.insert(p);
            TClusterInfo& cluster = Clusters[TColor(v)];
            cluster.LastPoint = p;
            cluster.Color = color;
            seeded.push_back(&cluster);
            const std::int32_t lo = std::max(v - Tolerance, 0);
            const std::int32_t hi = std::min(v + Tolerance, 255);
            for (std::int32_t k = lo; k <= hi; ++k) {
                openValues -= open[k];
                open[k] = false;
            }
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
    return true;
}
