/*
 * Loads picture files into bitmaps, and prints the histogram of one picture's channel as plain
 * text. The statistics, the optional thresholds and the 256 counts all come from a single
 * histogram, built once from the loaded bitmap.
 */
#include "Commands.h"

#include "FileNames.h"

#include <cerrno>
#include <cstring>

#include "Imageprocessing.h"
#include "Picture.h"

#include <cstdio>

TBitmap LoadBitmap(const QString& fileName)
{
    // A folder has no extension to speak of; say what it is.
    if (IsFolder(fileName))
        throw EFOpenError(QStringLiteral("Cannot open file %1: %2").arg(fileName, QString::fromLocal8Bit(std::strerror(EISDIR))));
    TPicture picture;
    picture.LoadFromFile(fileName);
    TBitmap bitmap;
    // The picture is moved from here and must not be read afterwards; only the bitmap leaves the
    // function.
    PictureToBitmap(std::move(picture), bitmap);
    return bitmap;
}

namespace {
int CmdHistogram(const TBatchArgs& args)
{
    TChannel channel;
    unsigned bands = 0;
    if (!args.Channel(channel) || !BandsArgument(args, bands))
        return 2;
    TBitmap bitmap = LoadBitmap(args.Operands[0]);
    PhaseDone("read");
    const THistogram histogram(&bitmap, channel);
    PhaseDone("segment");
    const QString dot = QStringLiteral(".");
    std::printf("max: %u\n", unsigned(histogram.MaxCount()));
    std::printf("mean: %s\n", FormatStatistic(histogram.Mean(), dot).toLatin1().constData());
    std::printf("stddev: %s\n", FormatStatistic(histogram.StdDev(), dot).toLatin1().constData());
    // Zero bands means no suggestion was asked for, so nothing is printed between the statistics
    // and the counts.
    if (bands)
        PrintSuggestedThresholds(histogram, bands);
    for (int v = 0; v < 256; ++v)
        std::printf("%d %u\n", v, unsigned(histogram.Counts[v]));
    // Output to a pipe or file is buffered, so flushing first counts the actual writing in the
    // phase that ends next.
    std::fflush(stdout);
    PhaseDone("write");
    return 0;
}
} // namespace

const TBatchCommand HistogramCommand = {
    "histogram", "IN",
    "Prints max, mean and stddev of the channel's 256 counts (and the suggested thresholds with --bands), then one line "
    "'value count' per value.",
    {ChannelOption, BandsOption}, CmdHistogram};
