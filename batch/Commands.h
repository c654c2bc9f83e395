// The commands of parvalo-batch, each with its options. A command runs once its arguments
// have been read and returns the exit status: 0 success, 1 failure (message on stderr),
// 2 wrong arguments.
#pragma once

#include "Graphics.h"
#include "Objects.h"
#include "Classes.h"
#include "Options.h"
#include "RegionStatistics.h"

#include <exception>
#include <functional>
#include <span>
#include <map>
#include <vector>

extern const TBatchCommand ConvertCommand;
extern const TBatchCommand HistogramCommand;
extern const TBatchCommand ThresholdCommand;
extern const TBatchCommand ClusterCommand;

// An image file read by extension into a bitmap, icons and metafiles drawn as the main
// window draws them.
TBitmap LoadBitmap(const QString& fileName);

// The files a command writes: each made whole in memory, then all written beside their
// targets, and only then put in place, so that a failure replaces none of them.
class TOutputs {
public:
    // OUT, in the format its extension names.
    void AddImage(const TBitmap& image, const QString& fileName);
    void AddBytes(const QByteArray& bytes, const QString& fileName);
    void Commit();

private:
    struct TOutput {
        QString FileName;
        TMemoryStream Bytes;
    };
    std::vector<TOutput> Files;
};

// The options of the form for many files that the commands which write share.
inline const std::vector<TBatchOption> FolderOptions = {
    {"--out-dir", "DIR", "write DIR/NAME.EXT for every IN, NAME being IN's name without its extension (DIR is made if missing)"},
    {"--format", "EXT", "the extension, and so the format, of the files in DIR (default: each IN's own)"},
    {"--jobs", "N", "files at a time, 1 to 1024 (default: one a core, their scans sharing the cores)", false, "-j"},
    {"--overwrite", nullptr, "replace outputs that exist (else such a file is reported and left as it is)"},
};

// One input of a command that writes, and the files it writes.
struct TBatchFile {
    QString In, Out;
    std::map<QString, QString> Named; // the file options given, by option, each as the file's name

    // The file that option names, "" when none.
    QString File(const char* option) const;
};

// The files of a command that writes: IN OUT, or with --out-dir every IN and its outputs in
// DIR, {} in a file option's name standing for IN's name without its extension.
class TBatchFiles {
public:
    // Reads the operands, the folder options and the names of FILE_OPTIONS, those that name
    // a file the command writes. Refuses (exit 2, after a message) names that would write one
    // file twice or over an input, and a file option without {} for several inputs; true when
    // the files can be written.
    bool Read(const TBatchArgs& args, std::span<const char* const> fileOptions);
    // Runs WORK on every file and returns the exit status. IN OUT runs here, a failure thrown
    // on as it is; several files run on --jobs threads at once, a failure reported with its
    // IN's name while the others go on, 1 when any failed. What WORK prints through
    // BatchPrint comes on stdout after its IN's name, file by file in the order given.
    int Run(const std::function<void(const TBatchFile&)>& work) const;

private:
    std::vector<TBatchFile> Files;
    bool Folder = false;
    QString Dir;
    bool Overwrite = false;
    unsigned Jobs = 1;
    unsigned Threads = 0; // scan threads while the jobs run; 0: as --threads set them
};

// A line (printf's format, without the newline) of the command's output: on stdout, or into
// the block of the file being worked on.
void BatchPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The message of a failure as the commands report it, for the exception it is; any other kind
// is thrown on.
QString FailureMessage(const std::exception_ptr& failure);

// A greyscale image of width x height samples of 8, 16 or 32 bits as the file's extension
// names it: .png (8 or 16 bits) or .tif/.tiff; for another name EInvalidGraphic names the option.
void AddGreyImage(TOutputs& outputs, const void* samples, int width, int height, int bits, const QString& fileName,
                  const char* option);

// Refuses (exit 2, after a message) a file option that names IN, OUT or another such option's
// file; true when the names are all apart.
bool OutputsApart(const TBatchArgs& args, std::span<const char* const> fileOptions);

// The channel option that every segmentation command takes.
inline const TBatchOption ChannelOption = {"--channel", "C", "luminosity (the default), red, green or blue"};

// Suggested thresholds: how many bands, and the line that shows them.
inline const TBatchOption BandsOption = {"--bands", "N",
                                         "suggest the thresholds of N bands (2 to 8) and print 'thresholds: t1,t2,...'"};
// The number of bands of --bands, 0 when absent; false after a message when out of range.
bool BandsArgument(const TBatchArgs& args, unsigned& bands);
// The suggested thresholds of the histogram for that many bands, printed on stdout.
std::vector<unsigned int> PrintSuggestedThresholds(const THistogram& histogram, unsigned bands);

// Region statistics of the result: a CSV file, when asked for.
inline const TBatchOption StatsOption = {
    "--stats", "FILE.csv",
    "write colour,low,high,pixels,percent for every colour of OUT (low and high: IN's values in the channel)"};
// The colours of the result as numbers: a greyscale image, when asked for.
inline const TBatchOption LabelsOption = {
    "--labels", "FILE.png|.tif",
    "write a grey image of OUT's size whose pixels number their colours: 1, 2, ... by ascending low (ties by colour)"};
// Keeps IN's channel values when --stats or --labels asks for them, and writes the table of
// the result and its label map.
class TStatsRequest {
public:
    TStatsRequest(const TBatchFile& file, const TBitmap& source, TChannel channel);
    void AddTo(TOutputs& outputs, const TBitmap& result) const;

private:
    QString StatsFile, LabelsFile;
    TSourceValues Source;
};

// The objects of the result: a CSV file, when asked for, and how they are found.
inline const TBatchOption ObjectsOption = {
    "--objects", "FILE.csv",
    "write id,colour,pixels,left,top,width,height,centroid_x,centroid_y for every object of OUT (a connected piece of one colour)"};
inline const TBatchOption ConnectivityOption = {"--connectivity", "4|8",
                                                "objects join pixels by their sides (4) or sides and corners (8, the default)"};
inline const TBatchOption MinPixelsOption = {"--min-pixels", "N",
                                             "leave objects of fewer than N pixels out of --objects (default 1)"};
inline const TBatchOption ObjectLabelsOption = {"--object-labels", "FILE.tif",
                                                "write the object id of every pixel of OUT as a 32-bit TIFF"};

// What threshold and cluster make of their result besides OUT, and those of it that name files.
inline const std::vector<TBatchOption> ResultOptions = {StatsOption,        LabelsOption,       ObjectsOption,
                                                         ObjectLabelsOption, ConnectivityOption, MinPixelsOption};
inline constexpr const char* kSideFileOptions[] = {"--stats", "--labels", "--objects", "--object-labels"};
// A command's own options followed by others.
inline std::vector<TBatchOption> WithOptions(std::vector<TBatchOption> own, const std::vector<TBatchOption>& more)
{
    own.insert(own.end(), more.begin(), more.end());
    return own;
}
class TObjectsRequest {
public:
    // Reads --connectivity and --min-pixels; false after a message.
    bool Read(const TBatchArgs& args);
    // The request for one file: the objects its --objects and --object-labels ask for.
    TObjectsRequest For(const TBatchFile& file) const;
    // Finds the objects of the result, as the phase "objects", when they are asked for.
    void Find(const TBitmap& result);
    void AddTo(TOutputs& outputs) const;

private:
    QString FileName, LabelsFile;
    TConnectivity Connectivity = TConnectivity::cn8;
    std::uint64_t MinPixels = 1;
    TObjects Objects;
};

// The end of a segmentation: the objects of the result found when they are asked for, then
// OUT and the files the options name written all or none, as the phase "write".
void WriteResult(const TBitmap& result, const TBatchFile& file, const TStatsRequest& stats, const TObjectsRequest& objects);

// The end of a phase of a command ("read", "segment", "write"). With --timings, its wall
// time since the end of the phase before (or the start of the command or of the file) goes
// to stderr as "read: X ms", after "IN: " for one of several files.
void PhaseDone(const char* phase);
// Whether PhaseDone reports, and the start of the first phase on this thread.
void StartPhases(bool timings);
