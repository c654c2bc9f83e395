// The commands of parvalo-batch. Each takes its own arguments (after the command name) and
// returns the exit status: 0 success, 1 failure (message on stderr), 2 wrong arguments.
#pragma once

#include "Graphics.h"
#include "Imageprocessing.h"

#include <QStringList>

struct TBatchCommand {
    const char* Name;
    const char* Usage; // argument synopsis after the command name
    int (*Run)(const QStringList& args);
};

int CmdConvert(const QStringList& args);
int CmdHistogram(const QStringList& args);
int CmdThreshold(const QStringList& args);
int CmdCluster(const QStringList& args);

// Helpers of the segmentation commands: a channel named on the command line (an unknown
// name is reported on stderr), and an image file read by extension into a bitmap.
bool ChannelFromName(const QString& name, TChannel& channel);
TBitmap LoadBitmap(const QString& fileName);

// Prints the usage of every command to stderr and returns 2.
int Usage();
