// The main window: the working image and its file, the view of it, the commands, the tool
// windows and the busy state that the segmentation workers set.
#pragma once

#include "Controls.h"
#include "EditCommands.h"
#include "ImageView.h"
#include "Picture.h"
#include "RegionStatistics.h"
#include "SaveWorker.h"
#include "SegmentationSurface.h"
#include "ui_Main.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class TBitmap;
class THistogramDialog;
class TClustDialog;
class TStatisticsDialog;
class TObjectsDialog;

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
    // Also while a save is in progress: no segmentation starts, and nothing opens, over the
    // image being written.
    bool GetBusy() const override { return Busy || Saving; }
    void BeginRun(int ProgressMax, const QString& Status) override;
    void ShowProgress(int Position) override;
    void ShowStatus(const QString& Status) override;
    QString GetStatus() const override;
    void RepaintView() override;
    void EndRun(const QString& Status) override;
    void NotifyImageChanged() override;
    void ShowPreview(TPreviewMake Make) override
    {
        if (!GetBusy())
            View->ShowPreview(std::move(Make));
    }
    void EndPreview() override { View->EndPreview(); }
    void ResultComing(bool Replacing) override { Edit->RunStarting(Replacing); }

    // Undo and Redo put another state into the working image: what shows or reads it lets
    // go first, and follows it after.
    void ImageReplacing();
    void ImageReplaced();
    TEditCommands* GetEdit() const { return Edit; }
    TImageView* GetView() const { return View.get(); }

    // The busy state: File, Open and File, Revert are refused while it is set.
    void SetBusy(bool Value);
    // A save is in progress (SaveImage): File, Open and File, Revert are refused as while
    // busy, and File, Save and File, Save as say that the application is busy.
    bool IsSaving() const { return bool(Saving); }
    TStatusBar* GetStatusBar() const { return StatusBar; }
    TProgressBar* GetProgressBar() const { return ProgressBar; }
    TPaintBox* GetDisplay() const { return Display; }

    // The document and the view, for the tool windows and for tests.
    const QString& GetFileName() const { return FileName; }
    int GetImageLeft() const { return View->GetImageLeft(); }
    int GetImageTop() const { return View->GetImageTop(); }
    bool IsDragging() const { return View->IsDragging(); }
    TZoom GetZoom() const { return View->GetZoom(); }
    void SetZoom(TZoom Value, QPoint Anchor) { View->SetZoom(Value, Anchor); }
    QRect GetHighlight() const { return View->GetHighlight(); }
    void SetHighlight(const QRect& Box) { View->SetHighlight(Box); }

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
    // The objects of the working image, offered as the region statistics are.
    void SegmentationObjectsExecute();
    void HelpContentsExecute();
    void HelpAboutExecute();

    // The document. SaveImage starts writing the working image to FileName on a worker, with
    // "Saving NAME..." and its progress shown; "Saved NAME" once it is written, or the failure
    // in the exception box with the status text as it was. A load awaits a save in progress.
    void LoadImage(const QString& Name);
    void SaveImage(TSaveFormat Format);

    // Files dropped on the window: the first one is opened.
    void WMDropFiles(const QStringList& FileNames);

    // Lays out the view and its scroll bars for the window's size, the progress bar in the
    // view's bottom-right corner.
    void FormResize();

    // A tool window starts a run of the channel: the working image, still as it was, is kept
    // as the run's source, in that channel, for the region statistics; or the values the run
    // has taken from it are.
    void KeepRunSource(TChannel Channel);
    void KeepRunValues(std::shared_ptr<const TSourceValues> Source);
    TStatisticsDialog* GetStatisticsTool() const { return StatisticsTool; }
    TObjectsDialog* GetObjectsTool() const { return ObjectsTool; }
    // The channel values of the picture the last run started from, or null before a run.
    std::shared_ptr<const TSourceValues> GetRunSource() const { return RunSource; }

    // Stores a new tool window in its field; the field is cleared when the window is destroyed.
    template <class TTool> void KeepToolWindow(TTool*& Field, TTool* Window)
    {
        Field = Window;
        connect(Window, &QObject::destroyed, this, [&Field, Window] { Notification(Field, Window); });
    }

    // One table of a kind at a time: a new window replaces the last, in front.
    template <class TTool> void ShowReplacing(TTool*& Field, TTool* Window)
    {
        if (Field)
            Field->close();
        KeepToolWindow(Field, Window);
        // Over the main window, where the user looks.
        Window->move(geometry().center() - Window->rect().center());
        Window->show();
        Window->raise();
        Window->activateWindow();
    }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The arrow keys, Page Up and Page Down move the picture.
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
    // Enables each command as the document, the busy state, the run's source and the zoom
    // allow. Called wherever one of them changes.
    void UpdateActions();
    // The zoom changed: the commands and the status bar's note follow.
    void ShowZoom();
    // The progress bar goes to the view's bottom-right corner.
    void PlaceProgressBar();
    // Destroys the windows this one owns (tool windows, About box) before the image goes.
    void DestroyOwnedWindows();
    // File, Open and File, Revert follow the busy state and the document.
    void UpdateLoadActions();
    // Refuses a command while a save is in progress, with the busy message; true if refused.
    bool RefusedWhileSaving() const;
    // The save has ended: its texts and commands, and a close asked for meanwhile.
    void SaveEnded(const TSaveWorker& Worker);

    TBitmap* WorkingBitmap = nullptr;
    QString FileName;
    // File, Save may write FileName in its own format: a writable lossless file we write, or
    // any file once written by Save or Save as.
    bool SaveInPlace = false;
    THistogramDialog* HistogramTool = nullptr;
    TClustDialog* ClusteringTool = nullptr;
    TStatisticsDialog* StatisticsTool = nullptr;
    TObjectsDialog* ObjectsTool = nullptr;
    // The channel values of the picture the last run started from, for the region statistics.
    std::shared_ptr<const TSourceValues> RunSource;
    bool Busy = false;
    std::unique_ptr<TImageView> View;
    TEditCommands* Edit = nullptr;
    // The state of the document a save in progress writes.
    std::uint64_t SavingState = 0;
    // The save in progress; the status text it replaced and its own; whether the progress
    // bar is its own (a segmentation running meanwhile keeps the bar); a close asked for
    // meanwhile, which takes effect once the file is written.
    TRunningSave Saving;
    TSaveDisplay SaveDisplay{nullptr, nullptr}; // made once the form is set up
    bool CloseAfterSave = false;
};

// The one main window, set by the start-up sequence.
extern TMainForm* MainForm;
