// What the segmentation commands print and write besides the image: the suggested
// thresholds and the region statistics.
#include "Commands.h"

#include "SuggestedThresholds.h"
#include "ThresholdList.h"

#include <cstdio>

// N starts at 0, below the smallest number of bands allowed, so 0 can only mean that the option is
// absent.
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

// Must run before the result is drawn: the commands recolour the same bitmap, and IN's channel
// values would be gone by the time of Write.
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
