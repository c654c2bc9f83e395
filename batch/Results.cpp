// What the segmentation commands print and write besides the image: the suggested
// thresholds and the region statistics.
#include "Commands.h"

#include "SafeFileWriter.h"
#include "SuggestedThresholds.h"
#include "ThresholdList.h"

#include <cstdio>
#include <limits>

bool BandsArgument(const TBatchArgs& args, unsigned& bands)
{
    qint64 n = 0;
    if (!args.Number("--bands", kMinSuggestedBands, kMaxSuggestedBands, n))
        return false;
    bands = unsigned(n);
    return true;
}

std::vector<unsigned int> PrintSuggestedThresholds(const THistogram& histogram, unsigned bands)
{
    std::vector<unsigned int> thresholds = SuggestThresholds(histogram.Counts, bands);
    std::printf("thresholds: %s\n", ThresholdListText(thresholds).toLatin1().constData());
    return thresholds;
}

TStatsRequest::TStatsRequest(const TBatchArgs& args, const TBitmap& source, TChannel channel)
    : Wanted(args.Has("--stats")), FileName(args.Value("--stats"))
{
    if (Wanted)
        Source = SourceValues(source, channel);
}

void TStatsRequest::Write(const TBitmap& result) const
{
    if (Wanted)
        SaveRegionStatisticsCsv(RegionStatistics(result, Source), FileName);
}

bool TObjectsRequest::Read(const TBatchArgs& args)
{
    Wanted = args.Has("--objects");
    FileName = args.Value("--objects");
    if (args.Has("--connectivity")) {
        const QString c = args.Value("--connectivity");
        if (c != QLatin1String("4") && c != QLatin1String("8")) {
            args.Fail(QStringLiteral("bad value '%1' for --connectivity: want 4 or 8").arg(c));
            return false;
        }
        Connectivity = c == QLatin1String("4") ? TConnectivity::cn4 : TConnectivity::cn8;
    }
    qint64 minPixels = 1;
    if (!args.Number("--min-pixels", 1, std::numeric_limits<qint64>::max(), minPixels))
        return false;
    MinPixels = std::uint64_t(minPixels);
    return true;
}

void TObjectsRequest::Find(const TBitmap& result)
{
    if (!Wanted)
        return;
    Table = FindObjects(result, Connectivity).Table;
    PhaseDone("objects");
}

void TObjectsRequest::Write() const
{
    if (!Wanted)
        return;
    const QByteArray csv = ObjectsCsv(Table, MinPixels);
    TSafeFileWriter file(FileName);
    file.Write(csv.constData(), std::size_t(csv.size()));
    file.Commit();
}
