// The worker of segmentation by histogram: recolours a copy of the working image by the
// bands of a threshold list and draws the result over the working image.
#pragma once

#include "Banding.h"
#include "Imageprocessing.h"
#include "MainSurface.h"
#include "Thread.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class THistogramSegmentation : public TThread {
public:
    // Copies the image (through its BMP stream form) so that the run never touches the
    // working image's pixels until it draws its result. Thresholds is a normalised list.
    THistogramSegmentation(bool CreateSuspended, TMainSurface* MainWindow, TBitmap* Image,
                           const std::vector<unsigned int>& Thresholds, TChannel Channel);
    ~THistogramSegmentation() override;

    // The window that started the run is going away: from now on the main-thread steps touch
    // no window and no image, and the pass ends at the next column once Terminate is called.
    void Abandon() { Abandoned = true; }

protected:
    void Execute() override;

private:
    void SegmentChannel(TChannel Channel);
    // Main-thread steps, run through Synchronize.
    void BeginRun();
    void UpdateProgress();
    void EndRun();
    void FailRun();
    bool Fail(const QString& message);

    std::unique_ptr<TBitmap> Output;
    TBitmap* Target;
    std::vector<unsigned int> Thresholds;
    TMainSurface* MainWindow;
    int ProgressMax = 0;
    int Progress = 0;
    TChannel Channel;
    std::atomic<bool> Abandoned{false};
    QString FailureMessage;
};
