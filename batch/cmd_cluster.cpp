#include "Commands.h"

#include "Picture.h"
#include "clustseg.h"

#include <cstdio>
#include <exception>
#include <limits>

namespace {
// A whole number from the command line within [low, high], or false.
bool NumberArgument(const QString& text, qint64 low, qint64 high, qint64& value)
{
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok && value >= low && value <= high;
}
} // namespace

int CmdCluster(const QStringList& args)
{
    qint64 clusters = 0, tolerance = 10, maxPasses = 100;
    qint64 seedTime = qint64(std::time(nullptr));
    TChannel channel = TChannel::chLuminosity;
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--clusters")) {
            if (!hasValue || !NumberArgument(args[++i], 1, 256, clusters)) {
                std::fprintf(stderr, "The number of clusters must be between 1 and 256.\n");
                return 2;
            }
        } else if (a == QLatin1String("--tolerance")) {
            if (!hasValue || !NumberArgument(args[++i], 0, 127, tolerance)) {
                std::fprintf(stderr, "The tolerance must be between 0 and 127.\n");
                return 2;
            }
        } else if (a == QLatin1String("--channel")) {
            if (!hasValue || !ChannelFromName(args[++i], channel))
                return Usage();
        } else if (a == QLatin1String("--seed-time")) {
            if (!hasValue || !NumberArgument(args[++i], 0, std::numeric_limits<qint64>::max(), seedTime))
                return Usage();
        } else if (a == QLatin1String("--max-passes")) {
            if (!hasValue || !NumberArgument(args[++i], 1, 0xFFFFFFFF, maxPasses))
                return Usage();
        } else {
            files << a;
        }
    }
    if (clusters == 0 || files.size() != 2)
        return Usage();

    TBitmap bitmap = LoadBitmap(files[0]);
    if (bitmap.Empty())
        throw EInvalidGraphic(QStringLiteral("The image has no pixels to segment."));
    // The run reads the clock where it seeds; it reads the one given here.
    const std::time_t seed = std::time_t(seedTime);
    ClusteringClock = [seed] { return seed; };
    std::exception_ptr failure;
    TThread::ExceptionHandler = [&failure](std::exception_ptr e) { failure = e; };
    TClusteringSegmentation worker(true, nullptr, &bitmap, std::uint32_t(clusters), std::int32_t(tolerance), channel);
    worker.MaxPasses = std::uint32_t(maxPasses);
    worker.Resume();
    worker.WaitFor();
    if (failure)
        std::rethrow_exception(failure);
    WriteImage(bitmap, files[1], SaveFormatFor(files[1]));
    std::printf("seed-time: %lld\n", static_cast<long long>(seedTime));
    std::printf("clusters: %zu of %lld\n", worker.SeededClusters(), static_cast<long long>(clusters));
    std::printf("passes: %u\n", unsigned(worker.PassesCompleted()));
    std::printf("converged: %s\n", worker.Converged() ? "yes" : "no");
    return 0;
}
