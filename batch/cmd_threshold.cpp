#include "Commands.h"

#include "Picture.h"
#include "ThresholdList.h"
#include "Banding.h"

int CmdThreshold(const QStringList& args)
{
    TChannel channel = TChannel::chLuminosity;
    QString text;
    bool haveText = false;
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--channel")) {
            if (++i == args.size() || !ChannelFromName(args[i], channel))
                return Usage();
        } else if (args[i] == QLatin1String("--thresholds")) {
            if (++i == args.size())
                return Usage();
            text = args[i];
            haveText = true;
        } else {
            files << args[i];
        }
    }
    if (!haveText || files.size() != 2)
        return Usage();
    // As the tool window does: parse as the threshold field, normalise as Apply, and
    // recolour a 24-bit copy so that the levels come out exact.
    std::vector<unsigned int> thresholds = ParseThresholdText(text);
    NormaliseThresholdList(thresholds);
    TBitmap bitmap = LoadBitmap(files[0]);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    RecolourByBands(bitmap, thresholds, channel, [](int) { return true; });
    WriteImage(bitmap, files[1], SaveFormatFor(files[1]));
    return 0;
}
