// The commands of parvalo-batch, each with its options. A command runs once its arguments
// have been read and returns the exit status: 0 success, 1 failure (message on stderr),
// 2 wrong arguments.
#pragma once

#include "Graphics.h"
#include "Objects.h"
#include "Classes.h"
#include "Options.h"
#include "RegionStatistics.h"

#include <initializer_list>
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

// A greyscale image of width x height samples of 8, 16 or 32 bits as the file's extension
// names it: .png (8 or 16 bits) or .tif/.tiff; for another name EInvalidGraphic names the option.
void AddGreyImage(TOutputs& outputs, const void* samples, int width, int height, int bits, const QString& fileName,
                  const char* option);

// Refuses (exit 2, after a message) a file option that names IN, OUT or another such option's
// file; true when the names are all apart.
bool OutputsApart(const TBatchArgs& args, std::initializer_list<const char*> fileOptions);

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
    TStatsRequest(const TBatchArgs& args, const TBitmap& source, TChannel channel);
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
class TObjectsRequest {
public:
    // Reads --objects, --connectivity and --min-pixels; false after a message.
    bool Read(const TBatchArgs& args);
    // Finds the objects of the result, as the phase "objects", when they are asked for.
    void Find(const TBitmap& result);
    void AddTo(TOutputs& outputs) const;

private:
    QString FileName, LabelsFile;
    TConnectivity Connectivity = TConnectivity::cn8;
    std::uint64_t MinPixels = 1;
    TObjects Objects;
};

// The end of a phase of a command ("read", "segment", "write"). With --timings, its wall
// time since the end of the phase before (or the start of the command) goes to stderr as
// "read: X ms".
void PhaseDone(const char* phase);
