// What the segmentation commands print and write besides the image: the suggested
// thresholds and the region statistics.
#include "Commands.h"

#include "FileNames.h"
#include "LabelMaps.h"
#include "Picture.h"
#include "GreyImageFile.h"
#include "SafeFileWriter.h"


#include <sys/stat.h>
#include "SuggestedThresholds.h"
#include "ThresholdList.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

// An absent --bands gives 0; a bad one has been reported by Number and leaves bands as it was.
bool BandsArgument(const TBatchArgs& args, unsigned& bands)
{
    qint64 n = 0;
    if (!args.Number("--bands", kMinSuggestedBands, kMaxSuggestedBands, n))
        return false;
    bands = unsigned(n);
    return true;
}

// Prints through BatchPrint, so with many files the line waits with its file's other output, and
// returns the very list it printed.
std::vector<unsigned int> PrintSuggestedThresholds(const THistogram& histogram, unsigned bands)
{
    std::vector<unsigned int> thresholds = SuggestThresholds(histogram.Counts, bands);
    BatchPrint("thresholds: %s", ThresholdListText(thresholds).toLatin1().constData());
    return thresholds;
}

TStatsRequest::TStatsRequest(const TBatchFile& file, const TBitmap& source, TChannel channel)
    : StatsFile(file.File("--stats")), LabelsFile(file.File("--labels"))
{
    // Taken now because AddTo is given only the result, and skipped when neither file is wanted.
    // AddTo returns early on the same condition, so it never works with a Source that was not
    // filled.
    if (!StatsFile.isEmpty() || !LabelsFile.isEmpty())
        Source = SourceValues(source, channel);
}

void TStatsRequest::AddTo(TOutputs& outputs, const TBitmap& result) const
{
    if (StatsFile.isEmpty() && LabelsFile.isEmpty())
        return;
    std::vector<TRegionStatistic> regions = RegionStatistics(result, Source);
    if (!StatsFile.isEmpty())
        outputs.AddBytes(RegionStatisticsCsv(regions).toUtf8(), StatsFile);
    if (LabelsFile.isEmpty())
        return;
    std::vector<TColourLow> colours;
    for (const TRegionStatistic& r : regions)
        colours.push_back({r.Colour, r.Low});
    const TColourLabelMap labels = ColourLabelMap(result, std::move(colours));
    // The samples need to last only for this call: AddGreyImage encodes them before it returns.
    AddGreyImage(outputs, labels.Samples(), labels.Width, labels.Height, labels.Bits, LabelsFile, "--labels");
}

bool TObjectsRequest::Read(const TBatchArgs& args)
{
    if (args.Has("--connectivity")) {
        const QString c = args.Value("--connectivity");
        // Compared as text, so "08" is refused although it is the number 8.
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

// Works on a copy, so the request read once from the command line can serve each file, also when
// several jobs call this at a time.
TObjectsRequest TObjectsRequest::For(const TBatchFile& file) const
{
    TObjectsRequest request = *this;
    request.FileName = file.File("--objects");
    request.LabelsFile = file.File("--object-labels");
    return request;
}

// Needs the file names that For sets. Ending the phase here keeps the search out of the time
// reported for "write".
void TObjectsRequest::Find(const TBitmap& result)
{
    if (FileName.isEmpty() && LabelsFile.isEmpty())
        return;
    Objects = FindObjects(result, Connectivity);
    PhaseDone("objects");
}

// Uses what Find left in Objects, so Find comes first. MinPixels reaches only the table; the label
// image is written from Ids whatever its value.
void TObjectsRequest::AddTo(TOutputs& outputs) const
{
    if (!FileName.isEmpty())
        outputs.AddBytes(ObjectsCsv(Objects.Table, MinPixels), FileName);
    if (!LabelsFile.isEmpty())
        AddGreyImage(outputs, Objects.Ids.data(), Objects.Width, Objects.Height, 32, LabelsFile, "--object-labels");
}

// Everything is encoded in memory before Commit, so a failed encoding or a label file with an
// unfit extension throws before any output is written.
void WriteResult(const TBitmap& result, const TBatchFile& file, const TStatsRequest& stats, const TObjectsRequest& objects)
{
    TObjectsRequest found = objects.For(file);
    found.Find(result);
    TOutputs outputs;
    outputs.AddImage(result, file.Out);
    stats.AddTo(outputs, result);
    found.AddTo(outputs);
    outputs.Commit();
    PhaseDone("write");
}

void AddGreyImage(TOutputs& outputs, const void* samples, int width, int height, int bits, const QString& fileName,
                  const char* option)
{
    // No bytes means that the file name does not suit these samples. The message goes by depth: 16
    // bits or fewer may be .png or .tif, while the 32-bit object labels are told .tif only.
    const std::optional<std::vector<std::uint8_t>> bytes = EncodeGreyImageFile(fileName, samples, width, height, bits);
    if (!bytes)
        throw EInvalidGraphic(QStringLiteral("%1 writes %2, not %3")
                                  .arg(QString::fromLatin1(option), bits <= 16 ? QStringLiteral(".png or .tif files")
                                                                                : QStringLiteral(".tif files"),
                                       fileName));
    outputs.AddBytes(QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())), fileName);
}

void TOutputs::AddImage(const TBitmap& image, const QString& fileName)
{
    // The entry is added first and its stream filled in place. If encoding throws, the entry stays
    // behind incomplete, so the caller must drop the whole set rather than commit it.
    Files.push_back({fileName, {}});
    EncodeImage(image, SaveFormatFor(fileName), Files.back().Bytes);
}

void TOutputs::AddBytes(const QByteArray& bytes, const QString& fileName)
{
    Files.push_back({fileName, {}});
    Files.back().Bytes.Write(bytes.constData(), std::size_t(bytes.size()));
}

void TOutputs::Commit()
{
    // Two passes: the bytes of each file go to its writer before the first writer is committed, so
    // a write that throws leaves no output committed.
    std::vector<std::unique_ptr<TSafeFileWriter>> writers;
    for (const TOutput& f : Files) {
        writers.push_back(std::make_unique<TSafeFileWriter>(f.FileName));
        writers.back()->Write(f.Bytes.Memory(), std::size_t(f.Bytes.Size()));
    }
    for (auto& w : writers)
        w->Commit();
}

// IN and OUT are not compared with each other here, so OUT may name IN itself.
bool OutputsApart(const TBatchArgs& args, std::span<const char* const> fileOptions)
{
    // The same file under two names (a link, "./a" and "a") counts as the same.
    const auto same = [](const QString& a, const QString& b) {
        // Comparing paths settles names of files not made yet, for which stat fails. The stat
        // below follows links, so a link and its target share device and inode.
        if (AbsoluteFileName(a) == AbsoluteFileName(b))
            return true;
        struct stat sa, sb;
        return ::stat(FileNameBytes(a).constData(), &sa) == 0 && ::stat(FileNameBytes(b).constData(), &sb) == 0
               && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    };
    std::vector<std::pair<QString, QString>> named = {{QStringLiteral("IN"), args.Operands.value(0)},
                                                      {QStringLiteral("OUT"), args.Operands.value(1)}};
    for (const char* option : fileOptions) {
        if (!args.Has(option))
            continue;
        const QString file = args.Value(option);
        for (const auto& [what, other] : named)
            if (same(file, other)) {
                args.Fail(QStringLiteral("%1 names the same file as %2").arg(QString::fromLatin1(option), what));
                return false;
            }
        // Added once it has passed, so that later options are compared with it too: a second
        // option is checked against IN, OUT and the first.
        named.emplace_back(QString::fromLatin1(option), file);
    }
    return true;
}
