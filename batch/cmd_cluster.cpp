#include "Commands.h"

#include "Picture.h"
#include "ClusteringRun.h"

#include <cstdio>
#include <limits>

namespace {
int CmdCluster(const TBatchArgs& args)
{
    qint64 clusters = 0, tolerance = 10, maxPasses = 100;
    qint64 seedTime = qint64(std::time(nullptr));
    TChannel channel = TChannel::chLuminosity;
    if (!args.Number("--clusters", 1, 256, clusters) || !args.Number("--tolerance", 0, 127, tolerance)
        || !args.Channel(channel) || !args.Number("--seed-time", 0, std::numeric_limits<qint64>::max(), seedTime)
        || !args.Number("--max-passes", 1, 0xFFFFFFFF, maxPasses))
        return 2;
    TObjectsRequest objects;
    if (!objects.Read(args) || !OutputsApart(args, {"--stats", "--labels", "--objects", "--object-labels"}))
        return 2;
    const QStringList& files = args.Operands;

    TBitmap bitmap = LoadBitmap(files[0]);
    PhaseDone("read");
    if (bitmap.Empty())
        throw EInvalidGraphic(QStringLiteral("The image has no pixels to segment."));
    // The run reads the clock where it seeds; it reads the one given here.
    const std::time_t seed = std::time_t(seedTime);
    ClusteringClock = [seed] { return seed; };
    const TStatsRequest stats(args, bitmap, channel);
    TClusteringRun run(bitmap, std::uint32_t(clusters), std::int32_t(tolerance), channel);
    run.MaxPasses = std::uint32_t(maxPasses);
    run.RunPasses();
    // The run always ends after a complete pass here, so this is the last pass's result.
    run.Output.DrawInto(bitmap);
    PhaseDone("segment");
    objects.Find(bitmap);
    TOutputs outputs;
    outputs.AddImage(bitmap, files[1]);
    stats.AddTo(outputs, bitmap);
    objects.AddTo(outputs);
    outputs.Commit();
    PhaseDone("write");
    std::printf("seed-time: %lld\n", static_cast<long long>(seedTime));
    std::printf("clusters: %zu of %lld\n", run.SeededClusters(), static_cast<long long>(clusters));
    std::printf("passes: %u\n", unsigned(run.PassesCompleted()));
    std::printf("converged: %s\n", run.Converged() ? "yes" : "no");
    return 0;
}
} // namespace

const TBatchCommand ClusterCommand = {
    "cluster", "IN OUT",
    "Runs the clustering of the tool window on IN, writes the labelled image to OUT and prints seed-time, clusters, passes and converged.",
    {{"--clusters", "N", "how many clusters to seed, 1 to 256", true},
     {"--tolerance", "T", "0 to 127 (default 10)"},
     ChannelOption,
     {"--seed-time", "S", "the clock that seeds the random choices (default: now); the same S gives the same result"},
     {"--max-passes", "P", "stop after P passes (default 100)"},
     StatsOption,
     LabelsOption,
     ObjectsOption,
     ObjectLabelsOption,
     ConnectivityOption,
     MinPixelsOption},
    CmdCluster};
