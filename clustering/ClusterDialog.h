// The tool window "Segmentation by Clustering": the number of clusters, the channel and the
// tolerance, and Apply, which starts a clustering run over the working image or stops it.
#pragma once

#include "Imageprocessing.h"
#include "RunningWorker.h"
#include "SegmentationSurface.h"
#include "RegionStatistics.h"

#include <QWidget>

#include <memory>

class QCloseEvent;
class TBitmap;
class TClusteringSegmentation;
class TThread;
namespace Ui {
class ClustDialog;
}

class TClustDialog : public QWidget {
    Q_OBJECT
Q_SIGNALS:
    // A run is about to start on the working image, still as it was; Source is its values in
    // the run's channel, which the run has taken from the image.
    void RunStarting(std::shared_ptr<const TSourceValues> Source);

public:
    // A modeless tool window over the owner (the main window), which frees itself when
    // closed. Image is the working image; it must outlive the window.
    TClustDialog(QWidget* Owner, TSegmentationSurface* MainWindow, TBitmap* Image);
    // A run still in progress is stopped and awaited; it then touches no window or image.
    ~TClustDialog() override;

    // Event handlers, named by the form.
    void ApplyClusteringExecute(QObject* Sender);
    void TbToleranceChange(QObject* Sender);
    void EdToleranceChange(QObject* Sender);
    void HelpExecute(QObject* Sender);

    // The run in progress, or null.
    TClusteringSegmentation* Worker() const;

protected:
    // The close query: refused while this window's run is in progress.
    void closeEvent(QCloseEvent* event) override;

private:
    void WorkerTerminated();

    std::unique_ptr<Ui::ClustDialog> ui;
    TBitmap* Image;
    TSegmentationSurface* MainWindow;
    TRunningWorker Run;
};
