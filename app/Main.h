// The main window: the working image and its file, the pannable view, the commands, the
// tool windows and the busy state that the segmentation workers set.
#pragma once

#include "Controls.h"
#include "Picture.h"
#include "ViewZoom.h"
#include "ZoomedPicture.h"
#include "RegionStatistics.h"
#include "SegmentationSurface.h"
#include "ui_Main.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class TBitmap;
class THistogramDialog;
class TClustDialog;
class TStatisticsDialog;

class TMainForm : public QMainWindow, public TSegmentationSurface, public Ui::TMainForm {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* Owner = nullptr);
    ~TMainForm() override;

    // The file dialogs: each returns the chosen name, or an empty text when cancelled.
    // Tests replace them so that no modal dialog opens.
    std::function<QString()> OpenPictureDialog;
    std::function<QString()> SavePictureDialog;

    // TSegmentationSurface
    TBitmap* GetWorkingBitmap() const override { return WorkingBitmap; }
    bool GetBusy() const override { return Busy; }
    void BeginRun(int ProgressMax, const QString& Status) override;
    void ShowProgress(int Position) override;
    void ShowStatus(const QString& Status) override;
    QString GetStatus() const override;
    void RepaintView() override;
    void EndRun(const QString& Status) override;
    void NotifyImageChanged() override;

    // The busy state: File, Open and File, Revert are refused while it is set.
    void SetBusy(bool Value);
    TStatusBar* GetStatusBar() const { return StatusBar; }
    TProgressBar* GetProgressBar() const { return ProgressBar; }
    TPaintBox* GetDisplay() const { return Display; }

    // The document and the view, for the tool windows and for tests.
    const QString& GetFileName() const { return FileName; }
    int GetImageLeft() const { return ImageLeft; }
    int GetImageTop() const { return ImageTop; }
    bool IsDragging() const { return Dragging; }
    TZoom GetZoom() const { return Zoom; }

    // Commands
    void FileOpenExecute();
    void FileSaveExecute();
    void FileSaveAsExecute();
    void FileRevertExecute();
    void FileExitExecute();
    void SegmentationHistogramExecute();
    void SegmentationClusteringExecute();
    void ViewZoomInExecute();
    void ViewZoomOutExecute();
    void ViewActualSizeExecute();
    void ViewFitToWindowExecute();
    // The region statistics of the working image against the picture the last run started
    // from; offered from the end of a run until the next image is opened.
    void SegmentationStatisticsExecute();
    void HelpContentsExecute();
    void HelpAboutExecute();

    // The document
    void LoadImage(const QString& Name);
    void SaveImage(TSaveFormat Format);

    // Files dropped on the window: the first one is opened.
    void WMDropFiles(const QStringList& FileNames);

    // The view
    void FormResize();
    void DisplayPaint();
    void LayoutScrollBars();
    void SyncScrollBars();
    void HScrollBarChange();
    void VScrollBarChange();
    void DisplayMouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void DisplayMouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void DisplayMouseMove(QObject* Sender, TShiftState Shift, int X, int Y);
    // Ctrl+wheel zooms about the mouse; the wheel moves the picture up and down, Shift+wheel
    // (or a sideways wheel) left and right.
    void DisplayMouseWheel(QObject* Sender, TShiftState Shift, QPoint WheelDelta, int X, int Y);
    // The arrow keys move the picture by a step, Page Up and Page Down by the view's height.
    // Returns whether the key was one of these.
    bool FormKeyDown(int Key, TShiftState Shift);
    // Shows the picture at a zoom, keeping the picture's point at Anchor (in Display
    // coordinates) where it is, as far as the view's limits allow.
    void SetZoom(TZoom Value, QPoint Anchor);

    // A tool window starts a run of the channel: the working image, still as it was, is kept
    // as the run's source, in that channel, for the region statistics; or the values the run
    // has taken from it are.
    void KeepRunSource(TChannel Channel);
    void KeepRunValues(std::shared_ptr<const TSourceValues> Source);
    TStatisticsDialog* GetStatisticsTool() const { return StatisticsTool; }

    // Stores a new tool window in its field; the field is cleared when the window is destroyed.
    template <class TTool> void KeepToolWindow(TTool*& Field, TTool* Window)
    {
        Field = Window;
        connect(Window, &QObject::destroyed, this, [&Field, Window] { Notification(Field, Window); });
    }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A tool window is gone: forget it, unless the field already holds a newer one.
    template <class TTool> static void Notification(TTool*& Field, TTool* Removed)
    {
        if (Field == Removed)
            Field = nullptr;
    }
    // Connects a command to its handler; what the handler throws goes to the exception box.
    void ConnectCommand(QAction* action, void (TMainForm::*handler)());
    // Statistics are offered when a run's source is kept and no run is in progress.
    void UpdateStatisticsCommand();
    // Destroys the windows this one owns (tool windows, About box) before the image goes.
    void DestroyOwnedWindows();
    // The picture's size in the view, at the zoom.
    int ZoomedWidth() const { return ZoomedSize(WorkingBitmap->Width(), Zoom); }
    int ZoomedHeight() const { return ZoomedSize(WorkingBitmap->Height(), Zoom); }
    // Sets both bars' ranges and steps for the picture's size in the view, with these thumb
    // positions, then the thumbs from the image position and which bars show.
    void RangeScrollBars(int HPosition, int VPosition);
    // Moves the picture to a proposed position within the drag limits, thumbs following.
    void MoveImageTo(int Left, int Top);
    // The View commands and the status bar's note for the zoom.
    void ShowZoom();
    QPoint ViewCentre() const { return {Display->ClientWidth() / 2, Display->ClientHeight() / 2}; }

    TBitmap* WorkingBitmap = nullptr;
    int ImageLeft = 0;
    int ImageTop = 0;
    int GrabX = 0;
    int GrabY = 0;
    QString FileName;
    THistogramDialog* HistogramTool = nullptr;
    TClustDialog* ClusteringTool = nullptr;
    TStatisticsDialog* StatisticsTool = nullptr;
    // The channel values of the picture the last run started from, for the region statistics.
    std::shared_ptr<const TSourceValues> RunSource;
    bool Busy = false;
    bool Dragging = false;
    TZoom Zoom = zmActualSize;
    TZoomedPicture ZoomedPicture;
    int WheelZoomTurn = 0; // eighths of a degree turned with Ctrl held, not yet a zoom step
};

// The one main window, set by the start-up sequence.
extern TMainForm* MainForm;
