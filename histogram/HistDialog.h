// The tool window "Segmentation by Histogram": the histogram of one channel of the working
// image with its statistics and readouts, the threshold list as text, markers and a colour
// scale, and Apply, which recolours the working image by the bands on a worker thread.
#pragma once

#include "Controls.h"
#include "Imageprocessing.h"
#include "RunningWorker.h"
#include "SegmentationSurface.h"

#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QCloseEvent;
class THistogramSegmentation;
class TThread;
namespace Ui {
class HistogramDialog;
}

class THistogramDialog : public QWidget {
    Q_OBJECT
Q_SIGNALS:
    // A run of the channel is about to start on the working image, still as it was.
    void RunStarting(TChannel Channel);

public:
    // A modeless tool window over the owner (the main window), which it frees itself from
    // when closed. Image is the working image; it must outlive the window.
    THistogramDialog(QWidget* Owner, TSegmentationSurface* MainWindow, TBitmap* Image);
    // A run still in progress is stopped and awaited; it then touches no window or image.
    ~THistogramDialog() override;

    // The working image's content has changed: the histograms are built again.
    void RecomputeHistograms();

    // Event handlers, named by the form.
    void CbHistChannelChange(QObject* Sender);
    void KickStartTimerTimer(QObject* Sender);
    void HistBoxPaintLinearScale(QObject* Sender);
    void HistBoxPaintLogScale(QObject* Sender);
    void DisplayLinearScaleExecute(QObject* Sender);
    void DisplayLogScaleExecute(QObject* Sender);
    void HistBoxMouseMove(QObject* Sender, TShiftState Shift, int X, int Y);
    void HistBoxMouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void EdThresholdChange(QObject* Sender);
    void ChangeTimerTimer(QObject* Sender);
    void ClearThresholdsExecute(QObject* Sender);
    // Fills the threshold field with the suggested thresholds of the shown channel for the
    // number of bands beside the button, as if typed.
    void SuggestThresholdsExecute(QObject* Sender);
    void ApplyClusteringExecute(QObject* Sender);
    void MarkersBoxPaint(QObject* Sender);
    void ColorsBoxPaint(QObject* Sender);
    void HelpExecute(QObject* Sender);

protected:
    // The close query: refused, without a message, while this window's run is in progress.
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowChannel();
    // The view shows the picture as Apply would band it now, while Preview is checked and
    // there are thresholds; otherwise the working image.
    void UpdatePreview();
    void WorkerTerminated();
    void ParseThresholds();
    void NormaliseThresholds();
    // The cached histogram of a channel, or null for a value that is not a channel.
    std::unique_ptr<THistogram>* CachedHistogram(TChannel channel);
    void ShowStatistics(const THistogram& histogram);
    enum class TBarScale { bsLinear, bsLog };
    void PaintBars(TBarScale scale);

    std::unique_ptr<Ui::HistogramDialog> ui;
    TTimer* KickStartTimer;
    TTimer* ChangeTimer;

    TBitmap* Image;
    std::vector<unsigned int> Thresholds;
    TSegmentationSurface* MainWindow;
    // The histograms were recomputed while this window's run went on.
    bool RecomputedDuringRun = false;
    std::unique_ptr<THistogram> HistRed, HistGreen, HistBlue, HistLuminosity;
    TChannel Channel = TChannel::chLuminosity;
    TRunningWorker Run;
};
