#include "Commands.h"

#include "Imageprocessing.h"
#include "Picture.h"

#include <cstdio>

bool ChannelFromName(const QString& name, TChannel& channel)
{
    static const char* const names[] = {"luminosity", "red", "green", "blue"};
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(names[i])) {
            channel = TChannel(i);
            return true;
        }
    std::fprintf(stderr, "unknown channel: %s\n", name.toLocal8Bit().constData());
    return false;
}

TBitmap LoadBitmap(const QString& fileName)
{
    TPicture picture;
    picture.LoadFromFile(fileName);
    TBitmap bitmap;
    bitmap.Assign(*picture.Graphic());
    return bitmap;
}

int CmdHistogram(const QStringList& args)
{
    TChannel channel = TChannel::chLuminosity;
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--channel")) {
            if (++i == args.size() || !ChannelFromName(args[i], channel))
                return Usage();
        } else {
            files << args[i];
        }
    }
    if (files.size() != 1)
        return Usage();
    TBitmap bitmap = LoadBitmap(files[0]);
    const THistogram histogram(&bitmap, channel);
    const QString dot = QStringLiteral(".");
    std::printf("max: %u\n", unsigned(histogram.MaxCount()));
    std::printf("mean: %s\n", FormatStatistic(histogram.Mean(), dot).toLatin1().constData());
    std::printf("stddev: %s\n", FormatStatistic(histogram.StdDev(), dot).toLatin1().constData());
    for (int v = 0; v < 256; ++v)
        std::printf("%d %u\n", v, unsigned(histogram.Counts[v]));
    return 0;
}
