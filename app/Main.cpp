#include "Main.h"

#include "ClusterDialog.h"
#include "Config.h"
#include "FileNames.h"
#include "Forms.h"
#include "HistDialog.h"
#include "ObjectsDialog.h"
#include "Picture.h"
#include "PictureDialogs.h"
#include "RememberedCheck.h"
#include "Statistics.h"
#include "SafeFileWriter.h"
#include "about.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QUrl>

#include <memory>
#include <utility>

TMainForm* MainForm = nullptr;

namespace {

const char* const kNoImageText = "No image loaded. Choose File, Open to open an image.";

// What the program remembers between runs, under the names set at start-up.
const char* const kGeometryKey = "MainWindow/Geometry";
const char* const kFitLargeKey = "View/FitLargePicturesOnOpen";
const char* const kBarsMoveViewKey = "View/ScrollBarsMoveView";

// The main window's own busy message, for a command that would change or rewrite the image.
void ShowBusyMessage()
{
    Application->MessageBox(QString::fromLatin1(BusyMessage), QStringLiteral("Parvalo"), MB_OK | MB_ICONERROR);
}

} // namespace

TMainForm::TMainForm(QWidget* Owner) : QMainWindow(Owner)
{
    setupUi(this);
    SaveDisplay = TSaveDisplay(StatusBar, ProgressBar);
    Panel3->setBackgroundRole(QPalette::Button);
    ProgressBar->raise();
    StatusBar->SetSimpleText(QString::fromLatin1(kNoImageText));
    // The size, place and maximised state of the last run; at the first start the window's
    // own size, centred on the screen.
    if (!restoreGeometry(QSettings().value(QLatin1String(kGeometryKey)).toByteArray()))
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    setAcceptDrops(true);
    QCoreApplication::instance()->installEventFilter(this);

    const std::pair<QAction*, void (TMainForm::*)()> commands[] = {
        {FileOpen, &TMainForm::FileOpenExecute}, {FileSave, &TMainForm::FileSaveExecute},
        {FileSaveAs, &TMainForm::FileSaveAsExecute}, {FileRevert, &TMainForm::FileRevertExecute},
        {FileExit, &TMainForm::FileExitExecute}, {SegmentationHistogram, &TMainForm::SegmentationHistogramExecute},
        {SegmentationClustering, &TMainForm::SegmentationClusteringExecute}, {ViewZoomIn, &TMainForm::ViewZoomInExecute},
        {ViewZoomOut, &TMainForm::ViewZoomOutExecute}, {ViewActualSize, &TMainForm::ViewActualSizeExecute},
        {ViewFitToWindow, &TMainForm::ViewFitToWindowExecute},
        {SegmentationStatistics, &TMainForm::SegmentationStatisticsExecute},
        {SegmentationObjects, &TMainForm::SegmentationObjectsExecute},
        {HelpContents, &TMainForm::HelpContentsExecute}, {HelpAbout, &TMainForm::HelpAboutExecute}};
    for (const auto& [action, handler] : commands)
        ConnectCommand(action, handler);
    // Ctrl+= is Ctrl++ without Shift on most keyboards.
    ViewZoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});

    View = std::make_unique<TImageView>(Display, HScrollBar, VScrollBar, HScrollBarPanel, Panel3);
    connect(View.get(), &TImageView::ZoomChanged, this, &TMainForm::ShowZoom);
    RememberChecked(ViewFitLargeOnOpen, kFitLargeKey);
    RememberChecked(ViewScrollBarsMoveView, kBarsMoveViewKey);
    View->SetBarsMoveView(ViewScrollBarsMoveView->isChecked());
    connect(ViewScrollBarsMoveView, &QAction::toggled, View.get(), &TImageView::SetBarsMoveView);
    Edit = new TEditCommands(this);
    UpdateActions();

    OpenPictureDialog = [this] { return TPictureDialog(this, TPictureDialog::TKind::Open).Run(); };
    SavePictureDialog = [this] { return TPictureDialog(this, TPictureDialog::TKind::Save, FileName).Run(); };
}

void TMainForm::ConnectCommand(QAction* action, void (TMainForm::*handler)())
{
    connect(action, &QAction::triggered, this, [this, handler] { ShowingExceptions([&] { (this->*handler)(); }); });
}

TMainForm::~TMainForm()
{
    // A save still going is written to its end: it reads WorkingBitmap.
    Saving.Abandon();
    // The tool windows go next: their destructors stop and await their workers, which draw
    // into WorkingBitmap and the view until then.
    DestroyOwnedWindows();
    // Then the view, which paints WorkingBitmap and draws previews from it.
    View.reset();
    delete WorkingBitmap;
    WorkingBitmap = nullptr;
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::DestroyOwnedWindows()
{
    // The histogram tool window, then the clustering one, then any other (the About box).
    DestroyWindows(this, {HistogramTool, ClusteringTool});
}

// ---- Busy protocol ----

void TMainForm::SetBusy(bool Value)
{
    Busy = Value;
    UpdateActions();
}

void TMainForm::BeginRun(int ProgressMax, const QString& Status)
{
    EndPreview();
    ProgressBar->setVisible(true);
    ProgressBar->setRange(0, ProgressMax);
    SetBusy(true);
    StatusBar->SetSimpleText(Status);
}

void TMainForm::ShowProgress(int Position) { ProgressBar->SetPosition(Position); }
void TMainForm::ShowStatus(const QString& Status) { StatusBar->SetSimpleText(Status); }
QString TMainForm::GetStatus() const { return StatusBar->SimpleText(); }
void TMainForm::RepaintView() { Display->Invalidate(); }

void TMainForm::EndRun(const QString& Status)
{
    ProgressBar->setVisible(false);
    StatusBar->SetSimpleText(Status);
    SetBusy(false);
}

void TMainForm::NotifyImageChanged()
{
    Edit->RunChanged();
    UpdateActions();
    View->PictureChanged();
    // An open table of region statistics describes the new result.
    if (StatisticsTool && RunSource && WorkingBitmap)
        StatisticsTool->ShowRegions(RegionStatistics(*WorkingBitmap, *RunSource), RunSource->Channel);
    // An open histogram tool window recomputes its histograms from the new content.
    if (HistogramTool)
        HistogramTool->RecomputeHistograms();
}

void TMainForm::ImageReplacing()
{
    EndPreview();
    // The objects window may still be copying the image.
    if (ObjectsTool)
        ObjectsTool->close();
}

void TMainForm::ImageReplaced()
{
    View->PictureChanged();
    NotifyImageChanged();
    Display->Invalidate();
}

// ---- Commands ----

void TMainForm::FileOpenExecute()
{
    if (const QString name = OpenPictureDialog(); !name.isEmpty())
        LoadImage(name);
}

void TMainForm::FileRevertExecute()
{
    if (!FileName.isEmpty())
        LoadImage(FileName);
}

void TMainForm::FileSaveExecute()
{
    if (FileName.isEmpty() || RefusedWhileSaving())
        return;
    if (ExistsUnwritable(FileName)) {
        FileSaveAsExecute();
        return;
    }
    // Save turns on once the file is written (SaveEnded).
    SaveImage(SaveFormatFor(FileName));
}

void TMainForm::FileSaveAsExecute()
{
    if (FileName.isEmpty() || RefusedWhileSaving())
        return;
    const QString name = SavePictureDialog();
    if (name.isEmpty())
        return;
    FileName = name;
    FileSaveExecute();
}

void TMainForm::FileExitExecute() { close(); }

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A save in progress ends first: the window closes once the file is written whole, and
    // stays open when writing it failed, with the message, so that nothing is lost.
    if (Saving) {
        CloseAfterSave = true;
        event->ignore();
        return;
    }
    // Closing the main window ends the program, also while a tool window runs a worker (it
    // would refuse a close of its own) or another window (the help viewer) is open. The loop
    // is left with exit(), not quit(): quit() asks every window to close first and gives up
    // when one refuses.
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    QSettings().setValue(QLatin1String(kGeometryKey), saveGeometry());
    DestroyOwnedWindows();
    QCoreApplication::exit(0);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // A quit from outside (the session ending, QApplication::quit) ends the program as
    // closing this window does, before Qt asks the tool windows, which may refuse.
    // A close that waits for a save to end holds the quit back with it.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && isVisible())
        return close() || Saving;
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::SegmentationHistogramExecute()
{
    if (!WorkingBitmap)
        return;
    // Creates the histogram tool window on first use, then shows it and brings it to the front.
    if (!HistogramTool) {
        KeepToolWindow(HistogramTool, new THistogramDialog(this, this, WorkingBitmap));
        connect(HistogramTool, &THistogramDialog::RunStarting, this, &TMainForm::KeepRunSource);
    }
    HistogramTool->show();
    HistogramTool->raise();
    HistogramTool->activateWindow();
}

void TMainForm::SegmentationClusteringExecute()
{
    if (!WorkingBitmap)
        return;
    // Creates the clustering tool window on first use, then shows it and brings it to the front.
    if (!ClusteringTool) {
        KeepToolWindow(ClusteringTool, new TClustDialog(this, this, WorkingBitmap));
        connect(ClusteringTool, &TClustDialog::RunStarting, this, &TMainForm::KeepRunValues);
    }
    ClusteringTool->show();
    ClusteringTool->raise();
    ClusteringTool->activateWindow();
}

void TMainForm::KeepRunSource(TChannel Channel)
{
    if (WorkingBitmap)
        RunSource = std::make_shared<const TSourceValues>(SourceValues(*WorkingBitmap, Channel));
}

void TMainForm::KeepRunValues(std::shared_ptr<const TSourceValues> Source) { RunSource = std::move(Source); }

void TMainForm::SegmentationStatisticsExecute()
{
    if (!RunSource || !WorkingBitmap || Busy)
        return;
    ShowReplacing(StatisticsTool,
                  new TStatisticsDialog(this, RegionStatistics(*WorkingBitmap, *RunSource), RunSource->Channel));
}

void TMainForm::SegmentationObjectsExecute()
{
    if (!RunSource || !WorkingBitmap || Busy)
        return;
    ShowReplacing(ObjectsTool, new TObjectsDialog(this));
}

void TMainForm::HelpContentsExecute()
{
    Application->HelpCommand(HELP_FINDER, 0);
}

void TMainForm::HelpAboutExecute()
{
    // Modal; the box is destroyed when it closes, also when showing it throws.
    const auto box = std::make_unique<TAboutBox>(this);
    box->exec();
}

// ---- The document ----

void TMainForm::LoadImage(const QString& Name)
{
    // A save in progress reads the working image: it is written first.
    Saving.Wait();
    if (Name.isEmpty()) {
        FileName.clear();
        SaveInPlace = false;
        UpdateActions();
        Display->setCursor(Qt::ArrowCursor);
        return;
    }

    // Decode into a bitmap of our own, so that a failure leaves the document as it was.
    TPicture picture;
    picture.LoadFromFile(Name);
    const int width = picture.Width(), height = picture.Height();
    TBitmap loaded;
    PictureToBitmap(std::move(picture), loaded);
    // The objects no longer describe this picture.
    ImageReplacing();
    if (!WorkingBitmap)
        WorkingBitmap = new TBitmap;
    const bool kept = Edit->Steps().Loading(*WorkingBitmap, std::move(loaded), Name == FileName);
    // The statistics of the last run no longer describe this picture.
    RunSource.reset();
    if (StatisticsTool)
        StatisticsTool->close();

    FileName = Name;
    // A lossless format that we write can be saved back at once; JPEG and GIF only once
    // saved under a name by Save as.
    SaveInPlace = ExistsWritable(Name) && SavedLosslessInPlace(Name);
    UpdateActions();
    Display->setCursor(Qt::DragMoveCursor);
    View->Open(WorkingBitmap, ViewFitLargeOnOpen->isChecked());
    PlaceProgressBar();
    NotifyImageChanged();
    // Joined piece by piece: a file name may itself hold "%1" and the like.
    StatusBar->SetSimpleText(QStringLiteral("Opened ") + PrintableFileName(FileName) + QStringLiteral(" (") +
                             QString::number(width) + u'x' + QString::number(height) + u')');
    if (!kept)
        Edit->NoteNotKept();
    Display->Invalidate();
}

void TMainForm::SaveImage(TSaveFormat Format)
{
    if (!WorkingBitmap || Saving)
        return;
    // While the save runs nothing else changes the working image: Open, Revert and drops wait
    // for the busy state, and no segmentation starts. One that runs already, or has just
    // been started and has yet to say so, draws into it: with a tool window open, the save
    // writes a copy of the image as it is now.
    const bool segmenting = Busy || HistogramTool || ClusteringTool;
    TSaveWorker* worker = segmenting
                              ? new TSaveWorker(std::make_unique<const TBitmap>(*WorkingBitmap), FileName, Format)
                              : new TSaveWorker(*WorkingBitmap, FileName, Format);
    SavingState = Edit->Steps().Shown();
    SaveDisplay.Begin(PrintableFileName(FileName), Busy);
    Saving.Start(
        worker, [this](int percent) { SaveDisplay.Progress(percent, Busy); },
        [this](const TSaveWorker& ended) { SaveEnded(ended); });
    UpdateLoadActions();
}

void TMainForm::SaveEnded(const TSaveWorker& Worker)
{
    const bool closing = std::exchange(CloseAfterSave, false);
    SaveDisplay.End(Worker.Failure() != nullptr, Busy);
    if (const std::exception_ptr failure = Worker.Failure()) {
        UpdateLoadActions();
        ShowingExceptions([&] { std::rethrow_exception(failure); });
        return;
    }
    StatusBar->SetSimpleText(QStringLiteral("Saved ") + PrintableFileName(Worker.FileName()));
    SaveInPlace = true;
    Edit->Steps().Saved(SavingState);
    UpdateActions();
    if (closing)
        close();
}

bool TMainForm::RefusedWhileSaving() const
{
    if (Saving)
        ShowBusyMessage();
    return bool(Saving);
}

// ---- Dropped files ----

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    QStringList names;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            names.append(FileNameOfUrl(url));
    event->acceptProposedAction();
    ShowingExceptions([&] { WMDropFiles(names); });
}

void TMainForm::WMDropFiles(const QStringList& FileNames)
{
    if (FileNames.isEmpty())
        return;
    // A running worker would paint its result over the new image; a save reads the image.
    if (GetBusy())
        ShowBusyMessage();
    else
        LoadImage(FileNames.first());
}

// ---- The view ----

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TMainForm::FormResize()
{
    View->Resized();
    PlaceProgressBar();
}

void TMainForm::PlaceProgressBar()
{
    ProgressBar->move(Display->width() - ProgressBar->width(), Display->height() - ProgressBar->height());
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    if (!View->KeyDown(event->key(), ShiftStateOf(event->modifiers(), {})))
        QMainWindow::keyPressEvent(event);
}

void TMainForm::ViewZoomInExecute() { View->ZoomIn(); }
void TMainForm::ViewZoomOutExecute() { View->ZoomOut(); }
void TMainForm::ViewActualSizeExecute() { View->ActualSize(); }
void TMainForm::ViewFitToWindowExecute() { View->FitToWindow(); }

void TMainForm::ShowZoom()
{
    UpdateActions();
    StatusBar->SetViewText(ZoomText(View->GetZoom()));
}

// ---- Commands' states, from the document, the busy state, the run's source and the zoom ----
void TMainForm::UpdateLoadActions()
{
    // Reverting while a worker runs would load an image it then paints over; while a save
    // runs, one it is writing.
    FileOpen->setEnabled(!GetBusy());
    FileRevert->setEnabled(WorkingBitmap && !FileName.isEmpty() && !GetBusy());
}

void TMainForm::UpdateActions()
{
    const bool document = WorkingBitmap && !FileName.isEmpty();
    const TZoom zoom = View->GetZoom();
    UpdateLoadActions();
    FileSave->setEnabled(document && SaveInPlace);
    FileSaveAs->setEnabled(document);
    SegmentationHistogram->setEnabled(document);
    SegmentationClustering->setEnabled(document);
    // Offered once a run has ended: a source kept as a run starts waits for SetBusy(false).
    SegmentationStatistics->setEnabled(RunSource && WorkingBitmap && !Busy);
    SegmentationObjects->setEnabled(SegmentationStatistics->isEnabled());
    ViewZoomIn->setEnabled(document && zoom < zmLargest);
    ViewZoomOut->setEnabled(document && zmSmallest < zoom);
    ViewActualSize->setEnabled(document);
    ViewFitToWindow->setEnabled(document);
    Edit->Update(GetBusy());
    // The title names the document, marked while it differs from its file.
    const QString mark = document && Edit->Steps().Modified() ? QStringLiteral("*") : QString();
    setWindowTitle(document ? mark + PrintableFileName(QFileInfo(FileName).fileName()) + QStringLiteral(" \u2014 Parvalo")
                            : QStringLiteral("Parvalo"));
}
