// The worker of segmentation by histogram: recolours a copy of the working image by the
// bands of a threshold list and draws the result over the working image.
#pragma once

#include "Banding.h"
#include "Imageprocessing.h"
#include "SegmentationWorker.h"

#include <functional>
#include <memory>
#include <vector>

class THistogramSegmentation : public TSegmentationWorker {
public:
    // Copies the image so that the run never touches the working image's pixels until it
    // draws its result. Thresholds is a normalised list. An abandoned run (see Abandon) ends
    // at the next column once Terminate is called.
    THistogramSegmentation(bool CreateSuspended, TSegmentationSurface* Surface, TBitmap* Image,
                           const std::vector<unsigned int>& Thresholds, TChannel Channel);
    ~THistogramSegmentation() override;

    // Called on the worker thread after every finished column, with its number; empty in
    // the program. Tests make it throw to fail a run midway, as memory running out would.
    std::function<void(int)> AfterColumn;

protected:
    void Run() override;

private:
    std::unique_ptr<TBitmap> Output;
    std::vector<unsigned int> Thresholds;
    TChannel Channel;
};
