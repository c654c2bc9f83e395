// Suggested thresholds for N = 2..8 bands on four kinds of 256-bin histogram: a photograph's
// (three broad humps with noise, 24 million pixels), a flat one (where mirror-image bands tie
// everywhere and the ties are settled exactly), a two-peaked one and a sparse one of a few
// values.
//
//   build/bench/bench_suggest [--benchmark_filter=...]
#include "SuggestedThresholds.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

struct THistogramCounts {
    std::uint32_t Counts[256] = {};
};

THistogramCounts Photo()
{
    THistogramCounts h;
    std::uint32_t seed = 12345;
    double total = 0;
    double shape[256];
    for (int v = 0; v < 256; ++v) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = 0.9 + 0.2 * double(seed >> 8) / double(1u << 24);
        shape[v] = noise * (std::exp(-std::pow((v - 40) / 18.0, 2)) + 0.6 * std::exp(-std::pow((v - 120) / 35.0, 2)) +
                            0.8 * std::exp(-std::pow((v - 210) / 15.0, 2)) + 0.01);
        total += shape[v];
    }
    for (int v = 0; v < 256; ++v)
        h.Counts[v] = std::uint32_t(shape[v] / total * 24e6);
    return h;
}

THistogramCounts Flat()
{
    THistogramCounts h;
    for (std::uint32_t& c : h.Counts)
        c = 93750; // 24 million pixels
    return h;
}

THistogramCounts TwoPeaks()
{
    THistogramCounts h;
    for (int v = 0; v < 256; ++v)
        h.Counts[v] = std::uint32_t(1e6 * (std::exp(-std::pow((v - 60) / 12.0, 2)) + std::exp(-std::pow((v - 190) / 12.0, 2))));
    return h;
}

THistogramCounts Sparse()
{
    THistogramCounts h;
    for (int v : {12, 13, 90, 91, 92, 160, 230, 231})
        h.Counts[v] = 1000u + 37u * unsigned(v);
    return h;
}

void Run(benchmark::State& state, const THistogramCounts& h)
{
    const unsigned bands = unsigned(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(SuggestThresholds(h.Counts, bands));
}

void BM_SuggestPhoto(benchmark::State& state) { Run(state, Photo()); }
void BM_SuggestFlat(benchmark::State& state) { Run(state, Flat()); }
void BM_SuggestTwoPeaks(benchmark::State& state) { Run(state, TwoPeaks()); }
void BM_SuggestSparse(benchmark::State& state) { Run(state, Sparse()); }

BENCHMARK(BM_SuggestPhoto)->DenseRange(2, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuggestFlat)->DenseRange(2, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuggestTwoPeaks)->DenseRange(2, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuggestSparse)->DenseRange(2, 8)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
