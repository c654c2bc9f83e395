#include "Commands.h"

#include "Banding.h"
#include "Picture.h"
#include "SuggestedThresholds.h"
#include "ThresholdList.h"

namespace {

// The tool window reads a token without digits as 0 and drops values outside 0..256; a
// script is told, though the run goes on with what was read.
void WarnAboutTokens(const QString& text)
{
    for (const QString& note : ThresholdTextNotes(text))
        BatchMessage(QStringLiteral("warning: ") + note);
}

int CmdThreshold(const TBatchArgs& args)
{
    TChannel channel;
    unsigned bands = 0;
    TObjectsRequest objects;
    TBatchFiles files;
    if (!args.Channel(channel) || !BandsArgument(args, bands) || !objects.Read(args)
        || !files.Read(args, kSideFileOptions))
        return 2;
    if (args.Has("--thresholds") == (bands != 0))
        return args.Fail(QStringLiteral("give either --thresholds or --bands"));
    // As the tool window does: parse as the threshold field (or take the suggestion of the
    // image's own histogram), normalise as Apply, and recolour a 24-bit copy so that the
    // levels come out exact.
    std::vector<unsigned int> given;
    const QString text = args.Value("--thresholds");
    if (!bands) {
        WarnAboutTokens(text);
        given = ParseThresholdText(text);
    }
    return files.Run([&](const TBatchFile& file) {
        TBitmap bitmap = LoadBitmap(file.In);
        PhaseDone("read");
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        std::vector<unsigned int> thresholds = bands ? PrintSuggestedThresholds(THistogram(&bitmap, channel), bands) : given;
        NormaliseThresholdList(thresholds);
        const TStatsRequest stats(file, bitmap, channel);
        RecolorByBands(bitmap, thresholds, channel, [](int) { return true; });
        PhaseDone("segment");
        WriteResult(bitmap, file, stats, objects);
    });
}

} // namespace

const TBatchCommand ThresholdCommand = {
    "threshold", "IN OUT", "Recolours IN band by band between the thresholds (and 0 and 256), as the histogram tool's Apply does.",
    WithOptions({{"--thresholds", "TEXT", "comma-separated values, read as the tool window's threshold field (or --bands)"},
                 BandsOption,
                 ChannelOption},
                ResultOptions),
    CmdThreshold,
    FolderOptions};
