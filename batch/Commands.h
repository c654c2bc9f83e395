// The commands of parvalo-batch, each with its options. A command runs once its arguments
// have been read and returns the exit status: 0 success, 1 failure (message on stderr),
// 2 wrong arguments.
#pragma once

#include "Graphics.h"
#include "Options.h"

extern const TBatchCommand ConvertCommand;
extern const TBatchCommand HistogramCommand;
extern const TBatchCommand ThresholdCommand;
extern const TBatchCommand ClusterCommand;

// An image file read by extension into a bitmap, icons and metafiles drawn as the main
// window draws them.
TBitmap LoadBitmap(const QString& fileName);

// The channel option that every segmentation command takes.
inline const TBatchOption ChannelOption = {"--channel", "C", "luminosity (the default), red, green or blue"};
