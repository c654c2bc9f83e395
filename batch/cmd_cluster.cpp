#include "Commands.h"

#include "Picture.h"
#include "ClusteringRun.h"

#include <limits>
#include <mutex>

namespace {
std::mutex SeedingMutex;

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
    TBatchFiles files;
    if (!objects.Read(args) || !files.Read(args, kSideFileOptions))
        return 2;
    // The run reads the clock where it seeds; every file's reads the one given here.
    const std::time_t seed = std::time_t(seedTime);
    ClusteringClock = [seed] { return seed; };

    return files.Run([&](const TBatchFile& file) {
        TBitmap bitmap = LoadBitmap(file.In);
        PhaseDone("read");
        if (bitmap.Empty())
            throw EInvalidGraphic(QStringLiteral("The image has no pixels to segment."));
        const TStatsRequest stats(file, bitmap, channel);
        TClusteringRun run(bitmap, std::uint32_t(clusters), std::int32_t(tolerance), channel);
        run.MaxPasses = std::uint32_t(maxPasses);
        // The seeding draws from the C library's one random sequence, started from the seed
        // time: runs of several files seed one at a time, each from the start of the
        // sequence, so that a file's clusters are those it has on its own. The passes, which
        // draw nothing, run side by side; the first begins once the seeds are taken.
        std::unique_lock seeding(SeedingMutex);
        run.PassStarting = [&seeding] {
            if (seeding.owns_lock())
                seeding.unlock();
        };
        run.RunPasses();
        // The run always ends after a complete pass here, so this is the last pass's result.
        run.Output.DrawInto(bitmap);
        PhaseDone("segment");
        WriteResult(bitmap, file, stats, objects);
        BatchPrint("seed-time: %lld", static_cast<long long>(seedTime));
        BatchPrint("clusters: %zu of %lld", run.SeededClusters(), static_cast<long long>(clusters));
        BatchPrint("passes: %u", unsigned(run.PassesCompleted()));
        BatchPrint("converged: %s", run.Converged() ? "yes" : "no");
    });
}
} // namespace

const TBatchCommand ClusterCommand = {
    "cluster", "IN OUT",
    "Runs the clustering of the tool window on IN, writes the labelled image to OUT and prints seed-time, clusters, passes and converged.",
    WithOptions({{"--clusters", "N", "how many clusters to seed, 1 to 256", true},
                 {"--tolerance", "T", "0 to 127 (default 10)"},
                 ChannelOption,
                 {"--seed-time", "S", "the clock that seeds the random choices (default: now); the same S gives the same result"},
                 {"--max-passes", "P", "stop after P passes (default 100)"}},
                ResultOptions),
    CmdCluster,
    FolderOptions};
