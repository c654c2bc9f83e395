// The pass loop of a clustering run and its three scans.
#include "ClusteringRun.h"

#include "Parallel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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
      SourcePlane(std::make_shared<const TChannelPlane>(Image, this->Channel)), Source(*SourcePlane)
{
}

void TClusteringRun::RunPasses()
{
    if (!SeedClusters())
        return;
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
                if (!ColumnDone()) {
                    LeaveOff.store(true, std::memory_order_relaxed);
                    return false;
                }
            return true;
        });
}

namespace {
// Each label becomes (label & Keep[v]) | Paint[v] for the pixel's value v.
template <class Label>
void PaintLabels(const std::uint8_t* __restrict values, Label* __restrict labels, std::size_t count,
                 const Label* __restrict keep, const Label* __restrict paint)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t v = values[i];
        labels[i] = Label((labels[i] & keep[v]) | paint[v]);
    }
}

// Per label, up to the background at labels of `background` and beyond: how many pixels carry
// it (totals[2 * label]) and the sum of their values (totals[2 * label + 1]). Neighbouring
// pixels go to four copies of the totals, so that a run of pixels alike does not wait on its
// own stores; the copies are then added up into the first.
template <class Label>
void CountLabels(const std::uint8_t* __restrict values, const Label* __restrict labels, std::size_t count,
                 std::size_t background, std::uint64_t* __restrict totals)
{
    const std::size_t size = 2 * (background + 1);
    const auto add = [&](std::uint64_t* copy, std::size_t i) {
        const std::size_t label = std::min<std::size_t>(labels[i], background);
        ++copy[2 * label];
        copy[2 * label + 1] += values[i];
    };
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        add(totals, i);
        add(totals + size, i + 1);
        add(totals + 2 * size, i + 2);
        add(totals + 3 * size, i + 3);
    }
    for (; i < count; ++i)
        add(totals, i);
    for (std::size_t k = 0; k < size; ++k)
        totals[k] += totals[size + k] + totals[2 * size + k] + totals[3 * size + k];
}
} // namespace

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
    return std::visit([&](auto& plane) {
        using Label = std::remove_reference_t<decltype(plane[0])>;
        std::array<Label, 256> keep, paint;
        for (unsigned v = 0; v < 256; ++v) {
            keep[v] = painter[v] == kNoCluster ? Label(~Label(0)) : Label(0);
            paint[v] = painter[v] == kNoCluster ? Label(0) : Label(painter[v]);
        }
        const std::uint8_t* values = Source.Values.data();
        Label* labels = plane.data();
        const std::size_t height = std::size_t(Source.Height);
        return ScanStrips([&](std::size_t, int x0, int x1) {
            const std::size_t first = std::size_t(x0) * height;
            PaintLabels(values + first, labels + first, std::size_t(x1 - x0) * height, keep.data(), paint.data());
        });
    }, Output.Labels);
}

bool TClusteringRun::GatherScan(const std::vector<TClusterInfo*>& order)
{
    // A pixel counts for the live cluster whose color it carries; the background for none.
    // Each strip totals its pixels per label, and the totals of the strips are added up in
    // order as they finish.
    const std::size_t n = order.size();
    const std::size_t size = 2 * (n + 1); // every label beyond the clusters is the background
    std::vector<std::uint64_t> totals(size);
    std::vector<std::vector<std::uint64_t>> stripTotals(TColumnStrips(Source.Width, Source.Height).Count());
    const bool complete = std::visit([&](const auto& plane) {
        const std::uint8_t* values = Source.Values.data();
        const auto* labels = plane.data();
        const std::size_t height = std::size_t(Source.Height);
        return ScanStrips(
            [&](std::size_t strip, int x0, int x1) {
                std::vector<std::uint64_t> local(4 * size);
                const std::size_t first = std::size_t(x0) * height;
                CountLabels(values + first, labels + first, std::size_t(x1 - x0) * height, n, local.data());
                local.resize(size);
                stripTotals[strip] = std::move(local);
            },
            [&](std::size_t strip) {
                for (std::size_t k = 0; k < size; ++k)
                    totals[k] += stripTotals[strip][k];
                stripTotals[strip] = {};
            });
    }, Output.Labels);
    for (std::size_t i = 0; i < n; ++i) {
        if (!order[i]->Finished) {
            order[i]->Count += totals[2 * i];
            order[i]->Sum += totals[2 * i + 1];
        }
    }
    return complete;
}

namespace {
constexpr std::size_t kNone = ~std::size_t(0);
std::uint64_t Bit(unsigned i) { return std::uint64_t(1) << i; }
std::uint64_t BitsBelow(unsigned i) { return i >= 64 ? ~std::uint64_t(0) : Bit(i) - 1; }

// Where a cluster is within one strip of the claim scan, as places in column order: the pixel
// where it met one it had claimed before, and the last it claimed.
struct TStripClaims {
    std::size_t Met = kNone, Last = kNone;
    bool Skipped = false;
};

// The claim scan over one strip of columns, 64 pixels (one word of a point set) at a time:
// the clusters whose windows meet the range of the word's values are found from a table,
// and each of them compares the 64 values with its window at once. Clusters are named by
// their place among the live ones; Words words of bits hold a set of them.
template <int Words> class TStripClaim {
public:
    using TBits = std::array<std::uint64_t, Words>;

    TStripClaim(const std::vector<TClusterInfo*>& live, const std::uint8_t* values, std::size_t height)
        : Live(live), Values(values), Height(height), Low(live.size()), Span(live.size())
    {
        // Holding[k][v]: the clusters whose window holds a value in [v, v + 2^k).
        for (TBits& bits : Holding[0])
            bits.fill(0);
        for (std::size_t l = 0; l < Live.size(); ++l) {
            const std::uint32_t high = std::min<std::uint32_t>(Live[l]->High, 255);
            Low[l] = std::uint8_t(std::min<std::uint32_t>(Live[l]->Low, 255));
            Span[l] = std::uint8_t(high - Low[l]);
            for (std::uint32_t v = Live[l]->Low; v <= high; ++v)
                Holding[0][v][l / 64] |= Bit(unsigned(l % 64));
        }
        for (int k = 1; k < 9; ++k)
            for (int v = 0; v < 256; ++v)
                for (int j = 0; j < Words; ++j)
                    Holding[k][v][j] = Holding[k - 1][v][j] | Holding[k - 1][std::min(255, v + (1 << (k - 1)))][j];
    }

    // Claims in columns [x0, x1) for the clusters in active; Found(l) when cluster l meets a
    // pixel claimed before, which takes it out. Once leaveOff is set, the claims stop at the
    // next column: the run is ending, and what they hold no longer matters.
    template <class F>
    void Run(int x0, int x1, TStripClaims* mine, TBits active, const std::atomic<bool>& leaveOff, F&& Found) const
    {
        alignas(16) std::uint8_t padded[64];
        for (int x = x0; x < x1 && Any(active) && !leaveOff.load(std::memory_order_relaxed); ++x) {
            const std::size_t column = std::size_t(x) * Height;
            for (std::size_t y0 = 0; y0 < Height; y0 += 64) {
                const unsigned count = unsigned(std::min<std::size_t>(64, Height - y0));
                const TWord word(WordAt(column + y0, count, padded));
                const TBits meet = Holders(word.Min, word.Max);
                for (int j = 0; j < Words; ++j) {
                    for (std::uint64_t t = meet[j] & active[j]; t; t &= t - 1) {
                        const unsigned l = unsigned(64 * j + std::countr_zero(t));
                        const std::uint64_t mask = word.Within(Low[l], Span[l]) & BitsBelow(count);
                        if (!mask)
                            continue;
                        std::uint64_t& points = Live[l]->Points.Column(x)[y0 / 64];
                        const std::uint64_t hit = mask & points;
                        // Every pixel of the window up to the first one claimed before.
                        const std::uint64_t claimed = hit ? mask & BitsBelow(unsigned(std::countr_zero(hit))) : mask;
                        points |= claimed;
                        if (claimed)
                            mine[l].Last = column + y0 + 63 - unsigned(std::countl_zero(claimed));
                        if (hit) {
                            mine[l].Met = column + y0 + unsigned(std::countr_zero(hit));
                            active[j] &= ~Bit(l % 64);
                            Found(l);
                        }
                    }
                }
                if (!Any(active))
                    return;
            }
        }
    }

    // Takes back what cluster l claimed in columns [x0, x1) before place met: every pixel of
    // its window.
    void GiveBack(int x0, int x1, unsigned l, std::size_t met) const
    {
        alignas(16) std::uint8_t padded[64];
        for (int x = x0; x < x1; ++x) {
            const std::size_t column = std::size_t(x) * Height;
            for (std::size_t y0 = 0; y0 < Height && column + y0 < met; y0 += 64) {
                const unsigned count = unsigned(std::min<std::size_t>({64, Height - y0, met - column - y0}));
                const TWord word(WordAt(column + y0, count, padded));
                Live[l]->Points.Column(x)[y0 / 64] &= ~(word.Within(Low[l], Span[l]) & BitsBelow(count));
            }
        }
    }

private:
    // The 64 values from place first, of which count are the image's; a short word is copied
    // into padded, its first value standing in for the rest.
    const std::uint8_t* WordAt(std::size_t first, unsigned count, std::uint8_t* padded) const
    {
        const std::uint8_t* v = Values + first;
        if (count == 64)
            return v;
        std::memset(padded, v[0], 64);
        std::memcpy(padded, v, count);
        return padded;
    }

    // 64 values, their least and greatest, and which of them lie in a window.
    struct TWord {
        explicit TWord(const std::uint8_t* v)
        {
#if defined(__SSE2__)
            for (int k = 0; k < 4; ++k)
                Part[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 16 * k));
            __m128i lo = _mm_min_epu8(_mm_min_epu8(Part[0], Part[1]), _mm_min_epu8(Part[2], Part[3]));
            __m128i hi = _mm_max_epu8(_mm_max_epu8(Part[0], Part[1]), _mm_max_epu8(Part[2], Part[3]));
            lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 8));
            hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 8));
            lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 4));
            hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 4));
            lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 2));
            hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 2));
            lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 1));
            hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 1));
            Min = unsigned(_mm_cvtsi128_si32(lo)) & 255;
            Max = unsigned(_mm_cvtsi128_si32(hi)) & 255;
#else
            std::memcpy(Value, v, 64);
            Min = *std::min_element(Value, Value + 64);
            Max = *std::max_element(Value, Value + 64);
#endif
        }
        // Bit i set where low <= value i <= low + span.
        std::uint64_t Within(std::uint8_t low, std::uint8_t span) const
        {
            std::uint64_t mask = 0;
#if defined(__SSE2__)
            const __m128i l = _mm_set1_epi8(char(low)), s = _mm_set1_epi8(char(span));
            for (int k = 0; k < 4; ++k) {
                const __m128i d = _mm_sub_epi8(Part[k], l);
                mask |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, s), d)))) << (16 * k);
            }
#else
            for (unsigned i = 0; i < 64; ++i)
                mask |= std::uint64_t(std::uint8_t(Value[i] - low) <= span) << i;
#endif
            return mask;
        }
#if defined(__SSE2__)
        __m128i Part[4];
#else
        std::uint8_t Value[64];
#endif
        unsigned Min, Max;
    };

    static bool Any(const TBits& bits)
    {
        return std::any_of(bits.begin(), bits.end(), [](std::uint64_t b) { return b != 0; });
    }
    // The clusters whose window holds a value in [low, high].
    TBits Holders(unsigned low, unsigned high) const
    {
        const int k = std::bit_width(high - low + 1) - 1;
        const TBits& a = Holding[k][low];
        const TBits& b = Holding[k][high + 1 - (1u << k)];
        TBits out;
        for (int j = 0; j < Words; ++j)
            out[j] = a[j] | b[j];
        return out;
    }

    const std::vector<TClusterInfo*>& Live;
    const std::uint8_t* Values;
    std::size_t Height;
    std::vector<std::uint8_t> Low, Span; // windows cut to the values there are
    std::array<std::array<TBits, 256>, 9> Holding;
};
} // namespace

bool TClusteringRun::ClaimScan(const std::vector<TClusterInfo*>& order)
{
    std::vector<TClusterInfo*> live;
    for (TClusterInfo* c : order)
        if (!c->Finished)
            live.push_back(c);
    return live.size() <= 64 ? ClaimScan<1>(live) : ClaimScan<4>(live);
}

template <int Words> bool TClusteringRun::ClaimScan(const std::vector<TClusterInfo*>& live)
{
    const std::size_t n = live.size();
    const std::size_t height = std::size_t(Source.Height);
    const auto scan = std::make_unique<TStripClaim<Words>>(live, Source.Values.data(), height);

    // A cluster claims every pixel of its window in scan order up to the first that it has
    // claimed before, where it finishes. The strips claim at once, each on its own. Once a
    // strip has seen a cluster finish, strips that start later leave it alone; those that
    // were already at work have claimed pixels past its end, which are given back below. The
    // result is that of one scan in order.
    const TColumnStrips strips(Source.Width, Source.Height);
    const std::size_t stripCount = strips.Count();
    std::vector<TStripClaims> claims(stripCount * n);
    std::unique_ptr<std::atomic<std::size_t>[]> metIn(new std::atomic<std::size_t>[n]);
    for (std::size_t l = 0; l < n; ++l)
        metIn[l].store(kNone, std::memory_order_relaxed);
    const bool complete = ScanStrips([&](std::size_t strip, int x0, int x1) {
        TStripClaims* mine = &claims[strip * n];
        typename TStripClaim<Words>::TBits active{};
        for (std::size_t l = 0; l < n; ++l) {
            if (metIn[l].load(std::memory_order_relaxed) < strip)
                mine[l].Skipped = true;
            else
                active[l / 64] |= Bit(unsigned(l % 64));
        }
        // The claims read a cluster's words before they write them, and fresh pages come in
        // far faster for a write.
        for (std::size_t l = 0; l < n; ++l)
            if (active[l / 64] & Bit(unsigned(l % 64)))
                live[l]->Points.BringInColumns(x0, x1);
        scan->Run(x0, x1, mine, active, LeaveOff, [&](unsigned l) {
            std::size_t known = metIn[l].load(std::memory_order_relaxed);
            while (strip < known && !metIn[l].compare_exchange_weak(known, strip, std::memory_order_relaxed)) {
            }
        });
    });
    if (!complete)
        return false; // the run ends here; what the clusters hold no longer matters

    // Per cluster: the first strip where it met a claimed pixel, and its last claim before.
    std::vector<std::size_t> metStrip(n, kNone);
    for (std::size_t l = 0; l < n; ++l) {
        std::size_t last = kNone;
        for (std::size_t s = 0; s < stripCount && metStrip[l] == kNone; ++s) {
            const TStripClaims& here = claims[s * n + l];
            if (here.Last != kNone)
                last = here.Last;
            if (here.Met != kNone)
                metStrip[l] = s;
        }
        if (metStrip[l] != kNone)
            live[l]->Finished = true;
        if (last != kNone)
            live[l]->LastPoint = {int(last / height), int(last % height)};
    }
    // Claims past a cluster's end: in a strip after the one where it finished, every pixel of
    // its window before the strip's own meeting point was claimed there, and was not claimed
    // before (else the strip would have met it), so they are all given back.
    ParallelFor(stripCount, [&](std::size_t strip) {
        for (std::size_t l = 0; l < n; ++l) {
            const TStripClaims& here = claims[strip * n + l];
            if (metStrip[l] == kNone || metStrip[l] >= strip || here.Skipped)
                continue;
            scan->GiveBack(strips.First(strip), strips.End(strip), unsigned(l), here.Met);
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
