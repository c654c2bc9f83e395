// The main window: the working image and its file, the pannable view, the commands, the
// tool windows and the busy state that the segmentation workers set.
#pragma once

#include "Controls.h"
#include "MainSurface.h"
#include "Picture.h"
#include "ui_Main.h"

#include <QMainWindow>

#include <functional>

class TBitmap;
class THistogramDialog;
class TClustDialog;

class TMainForm : public QMainWindow, public TMainSurface, public Ui::TMainForm {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* Owner = nullptr);
    ~TMainForm() override;

    // The file dialogs: each returns the chosen name, or an empty text when cancelled.
    // Tests replace them so that no modal dialog opens.
    std::function<QString()> OpenPictureDialog;
    std::function<QString()> SavePictureDialog;

    // TMainSurface
    TBitmap* GetWorkingBitmap() const override { return WorkingBitmap; }
    bool GetBusy() const override { return Busy; }
    void SetBusy(bool Value) override;
    void NotifyImageChanged() override;
    TStatusBar* GetStatusBar() const override { return StatusBar; }
    QProgressBar* GetProgressBar() const override { return ProgressBar; }
    TPaintBox* GetDisplay() const override { return Display; }
    QWidget* GetWindow() override { return this; }

    // The document and the view, for the tool windows and for tests.
    const QString& GetFileName() const { return FileName; }
    int GetImageLeft() const { return ImageLeft; }
    int GetImageTop() const { return ImageTop; }
    bool IsDragging() const { return Dragging; }

    // Commands
    void FileOpenExecute();
    void FileSaveExecute();
    void FileSaveAsExecute();
    void FileRevertExecute();
    void FileExitExecute();
    void SegmentationHistogramExecute();
    void SegmentationClusteringExecute();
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

private:
    // A tool window is gone: forget it, unless the field already holds a newer one.
    template <class TTool> static void Notification(TTool*& Field, TTool* Removed)
    {
        if (Field == Removed)
            Field = nullptr;
    }
    // Connects a command to its handler; what the handler throws goes to the exception box.
    void ConnectCommand(QAction* action, void (TMainForm::*handler)());
    // Destroys the windows this one owns (tool windows, About box) before the image goes.
    void DestroyOwnedWindows();

    TBitmap* WorkingBitmap = nullptr;
    int ImageLeft = 0;
    int ImageTop = 0;
    int GrabX = 0;
    int GrabY = 0;
    QString FileName;
    THistogramDialog* HistogramTool = nullptr;
    TClustDialog* ClusteringTool = nullptr;
    bool Busy = false;
    bool Dragging = false;
};

// The one main window, set by the start-up sequence.
extern TMainForm* MainForm;
