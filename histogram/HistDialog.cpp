/*
 * Shows one channel's histogram, edits a list of thresholds as text and starts the worker that
 * recolours the image by them. The text field leads: typing, histogram clicks and suggestions all
 * go through it, the preview follows at once, and Thresholds, the markers and Apply follow after a
 * short countdown. Histograms are built when first needed, kept per channel and dropped by
 * RecomputeHistograms. While Run is active no preview is put up, a second Apply is refused and
 * closing is refused.
 */
#include "HistDialog.h"

#include "ui_HistDialog.h"

#include "ActionButton.h"
#include "Banding.h"
#include "Forms.h"
#include "SuggestedThresholds.h"
#include "ThresholdList.h"
#include "histclust.h"
#include "RememberedCheck.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QLocale>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <new>

namespace {
// BindButtonToAction's last argument: the radio buttons keep their own captions.
constexpr bool kShowCaption = true;
// The manual's topic on this window.
constexpr long kHelpTopic = 1002;
const char* const kPreviewKey = "Histogram/Preview";

// Draws into Into what a run with the thresholds and the channel makes of Source: a 24-bit
// copy banded as the run bands it.
void DrawBanded(const TBitmap& Source, TBitmap& Into, const std::vector<unsigned int>& Thresholds, TChannel Channel)
{
    const TBitmap* from = &Source;
    // Another format is copied into Into, converted there and then banded in place, which
    // BandRows24 allows. A 24-bit source is read directly, and Into is reallocated only when its
    // size or format differs, since the banding writes every pixel of it anyway.
    if (Source.PixelFormat() != TPixelFormat::pf24bit) {
        Into = Source;
        Into.SetPixelFormat(TPixelFormat::pf24bit);
        from = &Into;
    } else if (Into.Width() != Source.Width() || Into.Height() != Source.Height() ||
               Into.PixelFormat() != TPixelFormat::pf24bit) {
        Into = TBitmap(Source.Width(), Source.Height(), TPixelFormat::pf24bit);
    }
    BandRows24(TPixelRows24{from->ScanLine(0), from->Stride(), from->Width(), from->Height()}, Into.ScanLine(0),
               Into.Stride(), Thresholds, Channel);
}
} // namespace

THistogramDialog::THistogramDialog(QWidget* Owner, TSegmentationSurface* MainWindow, TBitmap* Image)
    : QWidget(Owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                         Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::HistogramDialog>()), KickStartTimer(new TTimer(this)), ChangeTimer(new TTimer(this)),
      Image(Image), MainWindow(MainWindow)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(271, 329);
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    KickStartTimer->setObjectName(QStringLiteral("KickStartTimer"));
    KickStartTimer->setInterval(100);
    ChangeTimer->setObjectName(QStringLiteral("ChangeTimer"));
    ChangeTimer->setInterval(100);
    // Tag counts timer ticks, not time. From 5, five ticks bring it to 0 and the sixth does the
    // work, so the threshold list is parsed about 600 ms after the last change.
    ChangeTimer->Tag = 5;

    BindButtonToAction(ui->RadioButton1, ui->DisplayLinearScale, !kShowCaption);
    BindButtonToAction(ui->RbLogScale, ui->DisplayLogScale, !kShowCaption);
    BindButtonToAction(ui->Apply, ui->ApplyClustering);
    BindButtonToAction(ui->Clear, ui->ClearThresholds);
    BindButtonToAction(ui->Suggest, ui->SuggestThresholds);
    BindButtonToAction(ui->Button1, ui->Help);

    connect(ui->CbHistChannel, &QComboBox::currentIndexChanged, this, [this] { CbHistChannelChange(ui->CbHistChannel); });
    connect(KickStartTimer, &QTimer::timeout, this, [this] { KickStartTimerTimer(KickStartTimer); });
    connect(ChangeTimer, &QTimer::timeout, this, [this] { ChangeTimerTimer(ChangeTimer); });
    connect(ui->EdThreshold, &QLineEdit::textChanged, this, [this] { EdThresholdChange(ui->EdThreshold); });
    connect(ui->DisplayLinearScale, &QAction::triggered, this, [this] { DisplayLinearScaleExecute(ui->DisplayLinearScale); });
    connect(ui->DisplayLogScale, &QAction::triggered, this, [this] { DisplayLogScaleExecute(ui->DisplayLogScale); });
    connect(ui->ApplyClustering, &QAction::triggered, this,
            [this] { ShowingExceptions([this] { ApplyClusteringExecute(ui->ApplyClustering); }); });
    connect(ui->ClearThresholds, &QAction::triggered, this, [this] { ClearThresholdsExecute(ui->ClearThresholds); });
    connect(ui->SuggestThresholds, &QAction::triggered, this, [this] { SuggestThresholdsExecute(ui->SuggestThresholds); });
    connect(ui->Help, &QAction::triggered, this, [this] { HelpExecute(ui->Help); });

    ui->HistBox->OnPaint = [this](QObject* s) { HistBoxPaintLinearScale(s); };
    ui->HistBox->OnMouseMove = [this](QObject* s, TShiftState shift, int x, int y) { HistBoxMouseMove(s, shift, x, y); };
    ui->HistBox->OnMouseDown = [this](QObject* s, TMouseButton b, TShiftState shift, int x, int y) {
        HistBoxMouseDown(s, b, shift, x, y);
    };
    ui->MarkersBox->OnPaint = [this](QObject* s) { MarkersBoxPaint(s); };
    ui->ColorsBox->OnPaint = [this](QObject* s) { ColorsBoxPaint(s); };
    RememberChecked(ui->Preview, kPreviewKey);
    // Connected only after RememberChecked, so nothing that call does to the box reaches
    // UpdatePreview from here.
    connect(ui->Preview, &QCheckBox::toggled, this, [this] { UpdatePreview(); });

    {
        // No channel is selected yet, and the blocked signal keeps the handler from building a
        // histogram inside the constructor. The first tick of KickStartTimer selects channel 0
        // instead.
        const QSignalBlocker quiet(ui->CbHistChannel);
        ui->CbHistChannel->setCurrentIndex(-1);
    }
    KickStartTimer->start();
}

THistogramDialog::~THistogramDialog()
{
    // ui still exists in the destructor's body. Afterwards the members go in reverse order of
    // declaration, so Run, declared last, ends its worker before the histograms and ui are freed;
    // keep it last.
    if (ui->Preview->isChecked())
        MainWindow->EndPreview();
}

void THistogramDialog::UpdatePreview()
{
    if (!ui->Preview->isChecked() || !isVisible()) {
        MainWindow->EndPreview();
        return;
    }
    const QString text = ui->EdThreshold->text();
    // A run is recolouring the working image, so no preview is drawn from it meanwhile.
    if (text.isEmpty() || Run) {
        MainWindow->EndPreview();
        return;
    }
    // The text is parsed afresh because the member Thresholds lags behind it until the countdown
    // ends. The callback holds its own copies of the list and the channel, so later edits, or the
    // end of this window, do not change what it draws.
    std::vector<unsigned int> thresholds = ParseThresholdText(text);
    NormaliseThresholdList(thresholds);
    MainWindow->ShowPreview([thresholds, channel = Channel](const TBitmap& source, TBitmap& into) {
        DrawBanded(source, into, thresholds, channel);
    });
}

// Returns the slot rather than the histogram, so a caller can tell "not a channel" (null) from
// "not built yet" (an empty slot) and can fill the slot itself.
std::unique_ptr<THistogram>* THistogramDialog::CachedHistogram(TChannel channel)
{
    switch (channel) {
    case TChannel::chLuminosity: return &HistLuminosity;
    case TChannel::chRed: return &HistRed;
    case TChannel::chGreen: return &HistGreen;
    case TChannel::chBlue: return &HistBlue;
    }
    return nullptr;
}

void THistogramDialog::KickStartTimerTimer(QObject*)
{
    {
        // The signal is blocked and the handler called directly, so the first histogram is
        // requested exactly once.
        const QSignalBlocker quiet(ui->CbHistChannel);
        ui->CbHistChannel->setCurrentIndex(0);
    }
    CbHistChannelChange(ui->CbHistChannel);
    KickStartTimer->stop();
    // This runs inside the timer's own timeout signal, so the timer must not be deleted on the
    // spot; deleteLater waits until control is back in the event loop.
    KickStartTimer->deleteLater();
    KickStartTimer = nullptr;
}

void THistogramDialog::CbHistChannelChange(QObject*)
{
    // The combo box entries must stand in the order of TChannel's values. An index of -1 turns
    // into 255, and a value that names no channel gets null from CachedHistogram.
    Channel = TChannel(std::uint8_t(ui->CbHistChannel->currentIndex()));
    ShowChannel();
    UpdatePreview();
}

// Both figures describe the 256 counts, not the channel values. Mean is the number of pixels
// divided by 256, so a 512 x 512 image shows 1024 for every channel, and StdDev is the spread of
// the counts around that.
void THistogramDialog::ShowStatistics(const THistogram& histogram)
{
    const QString separator = QLocale::system().decimalPoint();
    ui->LbMean->setText(FormatStatistic(histogram.Mean(), separator));
    ui->LbStdDev->setText(FormatStatistic(histogram.StdDev(), separator));
}

void THistogramDialog::ShowChannel()
{
    if (std::unique_ptr<THistogram>* cached = CachedHistogram(Channel)) {
        if (!*cached) {
            TPaintBox* box = ui->HistBox;
            box->Canvas()->TextOut(box->width() / 2, box->height() / 2, QStringLiteral("Wait..."));
            // The build below keeps the event loop waiting; show the notice before it.
            box->repaint();
            *cached = std::make_unique<THistogram>(Image, Channel);
        }
        // Also for a cached histogram, so that the labels describe the histogram shown.
        ShowStatistics(**cached);
    }
    ui->HistBox->Invalidate();
    ui->ColorsBox->Invalidate();
}

void THistogramDialog::RecomputeHistograms()
{
    // Tells WorkerTerminated that the histograms were already renewed during the run, so it need
    // not build them again.
    RecomputedDuringRun = bool(Run);
    HistRed.reset();
    HistGreen.reset();
    HistBlue.reset();
    HistLuminosity.reset();
    // Only the shown channel is rebuilt now; the others wait in empty slots until they are
    // selected.
    ShowChannel();
    ui->HistBox->Invalidate();
}

void THistogramDialog::PaintBars(TBarScale scale)
{
    const bool logScale = scale == TBarScale::bsLog;
    std::unique_ptr<THistogram>* cached = CachedHistogram(Channel);
    if (!cached || !*cached)
        return;
    const THistogram& h = **cached;
    const std::uint32_t m = h.MaxCount();
    // An image without pixels would otherwise divide by zero below, as log(0 + 1) is 0 too.
    if (m == 0)
        return;
    TCanvas* canvas = ui->HistBox->Canvas();
    const int height = ui->HistBox->height();
    // The scale is rounded to double precision; the products are formed in extended
    // precision, so that a maximum of 9 makes a bar of 99 (9 * 11.11...), not 100.
    const double s = logScale ? double(height / std::log(m + 1.0L)) : double(height) / m;
    for (int i = 0; i < 256; ++i) {
        // Examples for a box 100 high: on the linear scale with a maximum of 200, a count of 50
        // gives a bar of 25; on the log scale with a maximum of 999, a count of 9 gives log(10) /
        // log(1000) * 100, cut to 33. Adding 1 keeps log defined for a count of 0, whose bar is
        // then 0.
        const long double c = h.Counts[i];
        const int bar = int(logScale ? std::log(c + 1) * s : c * s);
        // From the bottom row up, bar pixels tall (the end point is not drawn).
        canvas->MoveTo(i, height - 1);
        canvas->LineTo(i, height - 1 - bar);
    }
}

void THistogramDialog::HistBoxPaintLinearScale(QObject*) { PaintBars(TBarScale::bsLinear); }

void THistogramDialog::HistBoxPaintLogScale(QObject*) { PaintBars(TBarScale::bsLog); }

void THistogramDialog::DisplayLinearScaleExecute(QObject*)
{
    // The scale lives only in which paint handler is installed; the cached counts serve both.
    ui->HistBox->OnPaint = [this](QObject* s) { HistBoxPaintLinearScale(s); };
    ui->HistBox->Invalidate();
}

void THistogramDialog::DisplayLogScaleExecute(QObject*)
{
    ui->HistBox->OnPaint = [this](QObject* s) { HistBoxPaintLogScale(s); };
    ui->HistBox->Invalidate();
}

void THistogramDialog::HistBoxMouseMove(QObject*, TShiftState, int X, int)
{
    // Column X stands for value X, and Counts has 256 entries, so positions outside must not index
    // it.
    if (X < 0 || X > 255)
        return;
    ui->LbColorPos->setText(QString::number(X));
    if (std::unique_ptr<THistogram>* cached = CachedHistogram(Channel); cached && *cached)
        ui->LbLevel->setText(QString::number((*cached)->Counts[X]));
}

void THistogramDialog::HistBoxMouseDown(QObject*, TMouseButton, TShiftState, int X, int)
{
    // Clicks land inside the box, so X is 0..255.
    if (X < 0 || std::find(Thresholds.begin(), Thresholds.end(), unsigned(X)) != Thresholds.end())
        return;
    const QString value = QString::number(unsigned(X));
    const QString text = ui->EdThreshold->text();
    // Only the text is changed, and its textChanged signal does the rest as for typing. With "40"
    // in the field, a click at 128 gives "40,128".
    ui->EdThreshold->setText(text.isEmpty() ? value : text + u',' + value);
}

void THistogramDialog::EdThresholdChange(QObject*)
{
    UpdatePreview();
    ChangeTimer->Tag = 5;
    // A running timer keeps its rhythm; only the countdown starts again.
    if (!ChangeTimer->isActive())
        ChangeTimer->start();
}

void THistogramDialog::ChangeTimerTimer(QObject*)
{
    // Each edit puts Tag back to 5, so a burst of typing is parsed once, after it pauses.
    if (ChangeTimer->Tag <= 0) {
        ParseThresholds();
        ui->MarkersBox->Invalidate();
        ChangeTimer->stop();
        ChangeTimer->Tag = 5;
    } else {
        --ChangeTimer->Tag;
    }
}

void THistogramDialog::ParseThresholds()
{
    const QString text = ui->EdThreshold->text();
    ui->ApplyClustering->setEnabled(!text.isEmpty());
    Thresholds = ParseThresholdText(text);
}

void THistogramDialog::NormaliseThresholds() { NormaliseThresholdList(Thresholds); }

void THistogramDialog::ClearThresholdsExecute(QObject*)
{
    ui->EdThreshold->clear();
    // Emptied here as well, so that the markers vanish now and not when the countdown ends.
    Thresholds.clear();
    ui->MarkersBox->Invalidate();
}

void THistogramDialog::SuggestThresholdsExecute(QObject*)
{
    std::unique_ptr<THistogram>* cached = CachedHistogram(Channel);
    if (!cached)
        return;
    // ShowChannel fills the very slot that cached points to, so the pointer is good for reading
    // Counts below.
    if (!*cached)
        ShowChannel();
    const unsigned bands = unsigned(ui->SuggestBands->value());
    ui->EdThreshold->setText(ThresholdListText(SuggestThresholds((*cached)->Counts, bands)));
}

void THistogramDialog::MarkersBoxPaint(QObject*)
{
    TCanvas* canvas = ui->MarkersBox->Canvas();
    const int height = ui->MarkersBox->height();
    // Markers use the value as the column, like the bars, so the two boxes must share their left
    // edge and scale. The order of the list does not matter here.
    for (unsigned t : Thresholds) {
        canvas->MoveTo(int(t), height);
        canvas->LineTo(int(t), 0);
    }
}

void THistogramDialog::ColorsBoxPaint(QObject*)
{
    TCanvas* canvas = ui->ColorsBox->Canvas();
    const int height = ui->ColorsBox->height();
    for (unsigned x = 0; x < 256; ++x) {
        switch (Channel) {
        case TChannel::chLuminosity: canvas->Pen.Color = RGB(x, x, x); break;
        case TChannel::chRed: canvas->Pen.Color = RGB(x, 0, 0); break;
        case TChannel::chGreen: canvas->Pen.Color = RGB(0, x, 0); break;
        case TChannel::chBlue: canvas->Pen.Color = RGB(0, 0, x); break;
        default: canvas->Pen.Color = clBlack; break;
        }
        canvas->MoveTo(int(x), 0);
        canvas->LineTo(int(x), height);
    }
}

void THistogramDialog::ApplyClusteringExecute(QObject*)
{
    if (Run || MainWindow->GetBusy()) {
        Application->MessageBox(QString::fromLatin1(BusyMessage), windowTitle(), MB_OK | MB_ICONERROR);
        return;
    }
    NormaliseThresholds();
    MainWindow->EndPreview();
    // Listeners must hear this before the worker starts, while the image still holds its old
    // pixels; the preview is ended first.
    Q_EMIT RunStarting(Channel);
    // Created suspended, so nothing runs before Run.Start has taken the worker along with its end
    // callback. The button and cursor change only after this, so an exception thrown here leaves
    // them as they were.
    auto* worker = new THistogramSegmentation(kCreateSuspended, MainWindow, Image, Thresholds, Channel);
    ui->ApplyClustering->setEnabled(false);
    setCursor(Qt::WaitCursor);
    Run.Start(worker, [this] { WorkerTerminated(); });
}

void THistogramDialog::WorkerTerminated()
{
    // The main window has the histograms recomputed as the run's result is drawn; without
    // one (a failed run, or no main window) the end of the run does it.
    if (!RecomputedDuringRun)
        RecomputeHistograms();
    // Must come after the call above, since RecomputeHistograms sets the flag itself if Run still
    // counts as active. Left set, it would make the next run skip its recomputation.
    RecomputedDuringRun = false;
    ui->ApplyClustering->setEnabled(true);
    unsetCursor();
}

void THistogramDialog::closeEvent(QCloseEvent* event)
{
    // Closing frees the window (WA_DeleteOnClose), and the main window forgets it.
    Run.RefuseCloseWhileRunning(event);
    // A refused close leaves the window open, so its preview stays. The destructor calls
    // EndPreview again, which therefore has to bear repeated calls.
    if (event->isAccepted() && ui->Preview->isChecked())
        MainWindow->EndPreview();
}

void THistogramDialog::HelpExecute(QObject*) { Application->HelpContext(kHelpTopic); }
