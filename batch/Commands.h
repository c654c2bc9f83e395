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
// Keeps IN's channel values when --stats asks for them, and writes the table of the result.
class TStatsRequest {
public:
    TStatsRequest(const TBatchArgs& args, const TBitmap& source, TChannel channel);
    void AddTo(TOutputs& outputs, const TBitmap& result) const;

private:
    bool Wanted;
    QString FileName;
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
class TObjectsRequest {
public:
    // Reads --objects, --connectivity and --min-pixels; false after a message.
    bool Read(const TBatchArgs& args);
    // Finds the objects of the result, as the phase "objects", when they are asked for.
    void Find(const TBitmap& result);
    void AddTo(TOutputs& outputs) const;

private:
    bool Wanted = false;
    QString FileName;
    TConnectivity Connectivity = TConnectivity::cn8;
    std::uint64_t MinPixels = 1;
    std::vector<TObjectInfo> Table;
};

// The end of a phase of a command ("read", "segment", "write"). With --timings, its wall
// time since the end of the phase before (or the start of the command) goes to stderr as
// "read: X ms".
void PhaseDone(const char* phase);
