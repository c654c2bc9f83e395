#include "Main.h"

#include "ClusterDialog.h"
#include "Config.h"
#include "Forms.h"
#include "HistDialog.h"
#include "Picture.h"
#include "PictureDialogs.h"
#include "Statistics.h"
#include "SafeFileWriter.h"
#include "about.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>

#include <memory>

#include <unistd.h>

TMainForm* MainForm = nullptr;

namespace {

const char* const kNoImageText = "No image loaded. Choose File|Open to open an image.";

// Sets position and range of a bar at once, as one change: the position is clamped into
// [min, max], and the bar's change event fires once, and only if the stored position moved.
void SetScrollParams(QScrollBar* bar, int position, int min, int max)
{
    const int before = bar->value();
    {
        const QSignalBlocker block(bar);
        bar->setRange(min, max);
        bar->setValue(position);
    }
    if (bar->value() != before)
        Q_EMIT bar->valueChanged(bar->value());
}

// The file exists and a save may replace it.
bool Writable(const QString& name)
{
    return ::access(QFile::encodeName(name).constData(), R_OK) == 0 && !ExistsUnwritable(name);
}

} // namespace

TMainForm::TMainForm(QWidget* Owner) : QMainWindow(Owner)
{
    setupUi(this);
    Panel3->setBackgroundRole(QPalette::Button);
    ProgressBar->raise();
    StatusBar->SetSimpleText(QString::fromLatin1(kNoImageText));
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    setAcceptDrops(true);
    QCoreApplication::instance()->installEventFilter(this);

    ConnectCommand(FileOpen, &TMainForm::FileOpenExecute);
    ConnectCommand(FileSave, &TMainForm::FileSaveExecute);
    ConnectCommand(FileSaveAs, &TMainForm::FileSaveAsExecute);
    ConnectCommand(FileRevert, &TMainForm::FileRevertExecute);
    ConnectCommand(FileExit, &TMainForm::FileExitExecute);
    ConnectCommand(SegmentationHistogram, &TMainForm::SegmentationHistogramExecute);
    ConnectCommand(SegmentationClustering, &TMainForm::SegmentationClusteringExecute);
    ConnectCommand(ViewZoomIn, &TMainForm::ViewZoomInExecute);
    ConnectCommand(ViewZoomOut, &TMainForm::ViewZoomOutExecute);
    ConnectCommand(ViewActualSize, &TMainForm::ViewActualSizeExecute);
    ConnectCommand(ViewFitToWindow, &TMainForm::ViewFitToWindowExecute);
    // Ctrl+= is Ctrl++ without Shift on most keyboards.
    ViewZoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ConnectCommand(SegmentationStatistics, &TMainForm::SegmentationStatisticsExecute);
    ConnectCommand(HelpContents, &TMainForm::HelpContentsExecute);
    ConnectCommand(HelpAbout, &TMainForm::HelpAboutExecute);
    connect(HScrollBar, &QScrollBar::valueChanged, this, &TMainForm::HScrollBarChange);
    connect(VScrollBar, &QScrollBar::valueChanged, this, &TMainForm::VScrollBarChange);

    // One image pixel to one screen pixel, whatever the desktop's scale factor.
    Display->DevicePixels = true;
    Display->OnPaint = [this](QObject*) { DisplayPaint(); };
    Display->OnMouseDown = [this](QObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        DisplayMouseDown(s, b, sh, x, y);
    };
    Display->OnMouseUp = [this](QObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        DisplayMouseUp(s, b, sh, x, y);
    };
    Display->OnMouseMove = [this](QObject* s, TShiftState sh, int x, int y) { DisplayMouseMove(s, sh, x, y); };
    Display->OnMouseWheel = [this](QObject* s, TShiftState sh, QPoint d, int x, int y) {
        ShowingExceptions([&] { DisplayMouseWheel(s, sh, d, x, y); });
    };
    // The workers invalidate the view after drawing into the working image.
    connect(Display, &TPaintBox::Invalidated, this, [this] { ZoomedPicture.Discard(); });

    OpenPictureDialog = [this] { return TPictureDialog(this, TPictureDialog::TKind::Open).Run(); };
    SavePictureDialog = [this] { return TPictureDialog(this, TPictureDialog::TKind::Save).Run(); };
}

void TMainForm::ConnectCommand(QAction* action, void (TMainForm::*handler)())
{
    connect(action, &QAction::triggered, this, [this, handler] { ShowingExceptions([&] { (this->*handler)(); }); });
}

TMainForm::~TMainForm()
{
    // The tool windows go first: their destructors stop and await their workers, which draw
    // into WorkingBitmap and the view until then.
    DestroyOwnedWindows();
    delete WorkingBitmap;
    WorkingBitmap = nullptr;
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::DestroyOwnedWindows()
{
    // Each window is asked to close first, then destroyed whether or not it agreed: the
    // histogram tool window, then the clustering one, then any other (the About box).
    QList<QPointer<QWidget>> windows;
    if (HistogramTool)
        windows.append(HistogramTool);
    if (ClusteringTool)
        windows.append(ClusteringTool);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isWindow() && child != HistogramTool && child != ClusteringTool)
            windows.append(child);
    for (const QPointer<QWidget>& window : windows) {
        if (!window)
            continue;
        window->close();
        delete window.data();
    }
}

// ---- Busy protocol ----

void TMainForm::SetBusy(bool Value)
{
    Busy = Value;
    FileOpen->setEnabled(!Value);
    FileRevert->setEnabled(!Value);
    UpdateStatisticsCommand();
}

void TMainForm::BeginRun(int ProgressMax, const QString& Status)
{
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
    ZoomedPicture.Discard();
    // An open histogram tool window recomputes its histograms from the new content.
    if (!HistogramTool)
        return;
    HistogramTool->RecomputeHistograms();
}

// ---- Commands ----

void TMainForm::FileOpenExecute()
{
    const QString name = OpenPictureDialog();
    if (name.isEmpty())
        return;
    LoadImage(name);
}

void TMainForm::FileRevertExecute()
{
    if (FileName.isEmpty())
        return;
    LoadImage(FileName);
}

void TMainForm::FileSaveExecute()
{
    if (FileName.isEmpty())
        return;
    if (ExistsUnwritable(FileName)) {
        FileSaveAsExecute();
        return;
    }
    SaveImage(SaveFormatFor(FileName));
    FileSave->setEnabled(true);
    // Reverting while a worker runs would load an image it then paints over.
    FileRevert->setEnabled(!Busy);
}

void TMainForm::FileSaveAsExecute()
{
    if (FileName.isEmpty())
        return;
    const QString name = SavePictureDialog();
    if (name.isEmpty())
        return;
    FileName = name;
    FileSaveExecute();
}

void TMainForm::FileExitExecute()
{
    close();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program, also while a tool window runs a worker (it
    // would refuse a close of its own) or another window (the help viewer) is open. The loop
    // is left with exit(), not quit(): quit() asks every window to close first and gives up
    // when one refuses.
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    DestroyOwnedWindows();
    QCoreApplication::exit(0);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // A quit from outside (the session ending, QApplication::quit) ends the program as
    // closing this window does, before Qt asks the tool windows, which may refuse.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && isVisible())
        return close();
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

void TMainForm::UpdateStatisticsCommand()
{
    SegmentationStatistics->setEnabled(RunSource && WorkingBitmap && !Busy);
}

void TMainForm::SegmentationStatisticsExecute()
{
    if (!RunSource || !WorkingBitmap || Busy)
        return;
    auto* window = new TStatisticsDialog(this, RegionStatistics(*WorkingBitmap, *RunSource), RunSource->Channel);
    // One table at a time: a new one replaces the last.
    if (StatisticsTool)
        StatisticsTool->close();
    KeepToolWindow(StatisticsTool, window);
    StatisticsTool->show();
    StatisticsTool->raise();
    StatisticsTool->activateWindow();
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
    if (Name.isEmpty()) {
        FileName.clear();
        FileSave->setEnabled(false);
        FileSaveAs->setEnabled(false);
        FileRevert->setEnabled(false);
        SegmentationHistogram->setEnabled(false);
        SegmentationClustering->setEnabled(false);
        Display->setCursor(Qt::ArrowCursor);
        ShowZoom();
        return;
    }

    // Decode into a bitmap of our own, so that a failure leaves the document as it was.
    TPicture picture;
    picture.LoadFromFile(Name);
    const int width = picture.Width(), height = picture.Height();
    TBitmap loaded;
    PictureToBitmap(std::move(picture), loaded);
    if (!WorkingBitmap)
        WorkingBitmap = new TBitmap;
    *WorkingBitmap = std::move(loaded);
    // The statistics of the last run no longer describe this picture.
    RunSource.reset();
    if (StatisticsTool)
        StatisticsTool->close();
    UpdateStatisticsCommand();

    FileName = Name;
    // A lossless format that we write can be saved back at once; JPEG and GIF only once
    // saved under a name by Save as.
    FileSave->setEnabled(Writable(Name) && SavedLosslessInPlace(Name));
    FileSaveAs->setEnabled(true);
    FileRevert->setEnabled(true);
    SegmentationHistogram->setEnabled(true);
    SegmentationClustering->setEnabled(true);
    Display->setCursor(Qt::DragMoveCursor);
    Zoom = zmActualSize;
    FormResize();
    ImageLeft = 0;
    ImageTop = 0;
    NotifyImageChanged();
    ShowZoom();
    // Joined piece by piece: a file name may itself hold "%1" and the like.
    StatusBar->SetSimpleText(QStringLiteral("Opened ") + FileName + QStringLiteral(" (") + QString::number(width) + u'x' +
                             QString::number(height) + u')');
    Display->Invalidate();
}

void TMainForm::SaveImage(TSaveFormat Format)
{
    if (!WorkingBitmap)
        return;
    WriteImage(*WorkingBitmap, FileName, Format);
    StatusBar->SetSimpleText(QStringLiteral("Saved ") + FileName);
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
            names.append(url.toLocalFile());
    event->acceptProposedAction();
    ShowingExceptions([&] { WMDropFiles(names); });
}

void TMainForm::WMDropFiles(const QStringList& FileNames)
{
    if (FileNames.isEmpty())
        return;
    // A running worker would paint its result over the new image.
    if (Busy) {
        Application->MessageBox(QString::fromLatin1(BusyMessage), QStringLiteral("Parvalo"), MB_OK | MB_ICONERROR);
        return;
    }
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
    LayoutScrollBars();
    ProgressBar->move(Display->width() - ProgressBar->width(), Display->height() - ProgressBar->height());
}

void TMainForm::DisplayPaint()
{
    if (!WorkingBitmap)
        return;
    if (Zoom.IsActualSize())
        Display->Canvas()->Draw(ImageLeft, ImageTop, *WorkingBitmap);
    else
        Display->Canvas()->Paint([this](QPainter& p) { ZoomedPicture.Paint(p, *WorkingBitmap, Zoom, ImageLeft, ImageTop); });
}

// Everything below works in the picture's size in the view, which at actual size is the
// working image's own size.

void TMainForm::LayoutScrollBars()
{
    if (!WorkingBitmap)
        return;
    const int W = ZoomedWidth(), H = ZoomedHeight();
    RangeScrollBars(W - W / 2, H - H / 2);
}

void TMainForm::RangeScrollBars(int HPosition, int VPosition)
{
    const int W = ZoomedWidth(), H = ZoomedHeight();
    const int HW = W / 2, HH = H / 2;
    SetScrollParams(VScrollBar, VPosition, -HH, H);
    VScrollBar->setPageStep(H / 10);
    VScrollBar->setSingleStep(H / 20);
    SetScrollParams(HScrollBar, HPosition, -HW, W);
    HScrollBar->setPageStep(W / 10);
    HScrollBar->setSingleStep(W / 20);
    SyncScrollBars();
}

void TMainForm::SyncScrollBars()
{
    if (!WorkingBitmap)
        return;
    const int W = ZoomedWidth(), H = ZoomedHeight();
    HScrollBar->setValue(W / 2 + ImageLeft);
    VScrollBar->setValue(H / 2 + ImageTop);
    const bool wide = W > Display->ClientWidth();
    HScrollBar->setVisible(wide);
    HScrollBarPanel->setVisible(wide);
    // Showing or hiding the horizontal bar changes the view's height: lay out now to read it.
    Panel3->layout()->invalidate();
    Panel3->layout()->activate();
    VScrollBar->setVisible(H > Display->ClientHeight());
    Panel3->layout()->invalidate();
    Panel3->layout()->activate();
}

void TMainForm::HScrollBarChange()
{
    if (!WorkingBitmap)
        return;
    ImageLeft = HScrollBar->value() - ZoomedWidth() / 2;
    Display->update();
}

void TMainForm::VScrollBarChange()
{
    if (!WorkingBitmap)
        return;
    ImageTop = VScrollBar->value() - ZoomedHeight() / 2;
    Display->update();
}

void TMainForm::DisplayMouseDown(QObject*, TMouseButton, TShiftState, int X, int Y)
{
    Dragging = true;
    GrabX = X - ImageLeft;
    GrabY = Y - ImageTop;
}

void TMainForm::DisplayMouseUp(QObject*, TMouseButton, TShiftState, int, int)
{
    if (Dragging)
        Dragging = false;
}

namespace {
// Keeps an image edge of the given size within the view along one axis: a smaller image
// stays wholly inside, a larger one keeps at least a tenth of itself in view at either side.
int LimitAxis(int start, int size, int view)
{
    const int end = start + size;
    if (size < view) {
        if (start < 0)
            return 0;
        if (end > view)
            return view - size;
        return start;
    }
    const int g = size / 10;
    if (end < g)
        return g - size;
    if (start > view - g)
        return view - g;
    return start;
}
} // namespace

void TMainForm::DisplayMouseMove(QObject*, TShiftState, int X, int Y)
{
    if (!Dragging || !WorkingBitmap)
        return;
    // A drag that began outside the image never moves it; the right and bottom edges count as inside.
    if (GrabX < 0 || GrabX > ZoomedWidth() || GrabY < 0 || GrabY > ZoomedHeight())
        return;
    MoveImageTo(X - GrabX, Y - GrabY);
}

void TMainForm::MoveImageTo(int Left, int Top)
{
    Left = LimitAxis(Left, ZoomedWidth(), Display->ClientWidth());
    Top = LimitAxis(Top, ZoomedHeight(), Display->ClientHeight());
    if (Left != ImageLeft || Top != ImageTop)
        Display->update();
    ImageLeft = Left;
    ImageTop = Top;
    SyncScrollBars();
}

void TMainForm::DisplayMouseWheel(QObject*, TShiftState Shift, QPoint WheelDelta, int X, int Y)
{
    if (!WorkingBitmap)
        return;
    // One step per notch (120 eighths of a degree); finer wheels add up to a notch.
    constexpr int kNotch = 120;
    if (Shift & ssCtrl) {
        WheelZoomTurn += WheelDelta.y() != 0 ? WheelDelta.y() : WheelDelta.x();
        for (; WheelZoomTurn >= kNotch; WheelZoomTurn -= kNotch)
            SetZoom(ZoomInFrom(Zoom), {X, Y});
        for (; WheelZoomTurn <= -kNotch; WheelZoomTurn += kNotch)
            SetZoom(ZoomOutFrom(Zoom), {X, Y});
        return;
    }
    int dx = WheelDelta.x(), dy = WheelDelta.y();
    if (Shift & ssShift) {
        dx += dy;
        dy = 0;
    }
    // Turning the wheel away shows what lies above (to the left): the picture moves down (right).
    MoveImageTo(ImageLeft + ZoomedWidth() / 20 * dx / kNotch, ImageTop + ZoomedHeight() / 20 * dy / kNotch);
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    if (!FormKeyDown(event->key(), ShiftStateOf(event->modifiers(), {})))
        QMainWindow::keyPressEvent(event);
}

bool TMainForm::FormKeyDown(int Key, TShiftState Shift)
{
    if (!WorkingBitmap || (Shift & (ssCtrl | ssAlt)))
        return false;
    // The keys move the view over the picture, as in a document: Down shows what lies below.
    int dx = 0, dy = 0;
    switch (Key) {
    case Qt::Key_Left: dx = ZoomedWidth() / 20; break;
    case Qt::Key_Right: dx = -(ZoomedWidth() / 20); break;
    case Qt::Key_Up: dy = ZoomedHeight() / 20; break;
    case Qt::Key_Down: dy = -(ZoomedHeight() / 20); break;
    case Qt::Key_PageUp: dy = Display->ClientHeight(); break;
    case Qt::Key_PageDown: dy = -Display->ClientHeight(); break;
    default: return false;
    }
    MoveImageTo(ImageLeft + dx, ImageTop + dy);
    return true;
}

// ---- Zoom ----

void TMainForm::SetZoom(TZoom Value, QPoint Anchor)
{
    if (!WorkingBitmap)
        return;
    const int oldW = ZoomedWidth(), oldH = ZoomedHeight();
    Zoom = Value;
    const int W = ZoomedWidth(), H = ZoomedHeight();
    ImageLeft = LimitAxis(KeepPoint(Anchor.x(), ImageLeft, oldW, W), W, Display->ClientWidth());
    ImageTop = LimitAxis(KeepPoint(Anchor.y(), ImageTop, oldH, H), H, Display->ClientHeight());
    RangeScrollBars(W / 2 + ImageLeft, H / 2 + ImageTop);
    // Showing or hiding a bar changed the view's size: the limits again, in the new size.
    MoveImageTo(ImageLeft, ImageTop);
    ShowZoom();
    Display->update();
}

void TMainForm::ViewZoomInExecute()
{
    SetZoom(ZoomInFrom(Zoom), ViewCentre());
}

void TMainForm::ViewZoomOutExecute()
{
    SetZoom(ZoomOutFrom(Zoom), ViewCentre());
}

void TMainForm::ViewActualSizeExecute()
{
    SetZoom(zmActualSize, ViewCentre());
}

void TMainForm::ViewFitToWindowExecute()
{
    if (!WorkingBitmap)
        return;
    // Fitted to the view without bars, since the fitted picture needs none; the picture goes
    // to the view's top-left corner, as after opening.
    HScrollBar->setVisible(false);
    HScrollBarPanel->setVisible(false);
    VScrollBar->setVisible(false);
    Panel3->layout()->invalidate();
    Panel3->layout()->activate();
    Zoom = FitZoom(WorkingBitmap->Width(), WorkingBitmap->Height(), Display->ClientWidth(), Display->ClientHeight());
    ImageLeft = 0;
    ImageTop = 0;
    RangeScrollBars(ZoomedWidth() / 2, ZoomedHeight() / 2);
    ShowZoom();
    Display->update();
}

void TMainForm::ShowZoom()
{
    // The commands follow the document; the note stays while the view shows a picture.
    const bool document = WorkingBitmap && !FileName.isEmpty();
    ViewZoomIn->setEnabled(document && Zoom < zmLargest);
    ViewZoomOut->setEnabled(document && zmSmallest < Zoom);
    ViewActualSize->setEnabled(document);
    ViewFitToWindow->setEnabled(document);
    if (WorkingBitmap)
        StatusBar->SetViewText(ZoomText(Zoom));
}
