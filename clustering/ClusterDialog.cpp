/*
 * Turns the texts of a small form into a clustering run on a worker thread, and keeps a slider and
 * a text field showing one tolerance. Apply serves as both start and stop: whether Run holds a
 * worker decides which, and the button's caption follows it. A start reads and checks the fields,
 * creates the worker suspended, announces its source values and only then lets Run start it. When
 * the worker ends, Run calls back to restore the caption and repaint the main window.
 */
#include "ClusterDialog.h"

#include "ui_ClusterDialog.h"

#include "ActionButton.h"
#include "Forms.h"
#include "Graphics.h"
#include "clustseg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>

namespace {
// Keeps a line edit from selecting all of its text when the keyboard moves focus into it:
// the focus event is passed on as one of no particular reason, which selects nothing.
class TNoSelectOnFocus : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason)
            return false;
        // The replacement passes through this same filter again; its reason, Qt::OtherFocusReason,
        // fails the test above, so it reaches the line edit and the recursion ends there.
        // Returning true then drops the original event.
        QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(watched, &plain);
        return true;
    }
};

const char* const kClusterRange = "The number of clusters must be between 1 and 256.";
const char* const kNoPixels = "The image has no pixels to segment.";
// The manual's topic on this window.
constexpr long kHelpTopic = 1001;
} // namespace

TClustDialog::TClustDialog(QWidget* Owner, TSegmentationSurface* MainWindow, TBitmap* Image)
    : QWidget(Owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                         Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::ClustDialog>()), Image(Image), MainWindow(MainWindow)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(172, 154);
    // Needs the fixed size set above: rect().center() is (85, 76) for 172 x 154, so an available
    // area of 1920 x 1080 at the origin, centre (959, 539), gives position (874, 463).
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    // These limits bind the up-down control only; ApplyClusteringExecute checks the text by itself
    // and accepts up to 256.
    ui->UpDown1->Min = 1;
    ui->UpDown1->Max = 99;
    ui->UpDown1->Position = 2;
    ui->UpDown1->SetAssociate(ui->EdNumClusters);
    ui->CbChannel->setCurrentIndex(0);

    BindButtonToAction(ui->Button1, ui->ApplyClustering);
    BindButtonToAction(ui->Button2, ui->Help);
    ui->EdNumClusters->installEventFilter(new TNoSelectOnFocus(ui->EdNumClusters));
    connect(ui->ApplyClustering, &QAction::triggered, this, [this] { ShowingExceptions([this] { ApplyClusteringExecute(ui->ApplyClustering); }); });
    connect(ui->Help, &QAction::triggered, this, [this] { HelpExecute(ui->Help); });
    connect(ui->TbTolerance, &QSlider::valueChanged, this, [this] { TbToleranceChange(ui->TbTolerance); });
    connect(ui->EdTolerance, &QLineEdit::textChanged, this, [this] { EdToleranceChange(ui->EdTolerance); });
}

// Defined here, where Ui::ClustDialog is a complete type, as the unique_ptr needs to delete it.
// Run is declared last and so is destroyed first, while ui still exists.
TClustDialog::~TClustDialog() = default;

// The cast holds because Run is only ever started with a TClusteringSegmentation; keep it so. Null
// stays null.
TClusteringSegmentation* TClustDialog::Worker() const { return static_cast<TClusteringSegmentation*>(Run.Get()); }

void TClustDialog::ApplyClusteringExecute(QObject*)
{
    const std::int32_t n = AtolSaturating(ui->EdNumClusters->text());
    const std::int32_t t = AtolSaturating(ui->EdTolerance->text());
    const TChannel channel = TChannel(ui->CbChannel->currentIndex());
    // Shows the number as it was read, but unsigned: -1 appears as 4294967295, while the range
    // check below still sees -1 and refuses it.
    ui->EdNumClusters->setText(QString::number(std::uint32_t(n)));

    // Tested before GetBusy, so that a click during this window's own run stops it instead of
    // reporting that the program is busy.
    if (Run) {
        Run.Get()->Terminate(); // the caption changes back when the worker has ended
        return;
    }
    if (MainWindow && MainWindow->GetBusy()) {
        Application->MessageBox(BusyMessage, windowTitle(), MB_OK | MB_ICONERROR);
        return;
    }
    if (n == 0)
        return;
    // No image holds more than 256 channel values lying apart, so no more clusters can be seeded.
    if (n < 0 || n > 256) {
        Application->MessageBox(kClusterRange, windowTitle(), MB_OK | MB_ICONERROR);
        return;
    }
    if (!Image || Image->Empty()) {
        Application->MessageBox(kNoPixels, windowTitle(), MB_OK | MB_ICONERROR);
        return;
    }
    auto* worker = new TClusteringSegmentation(kCreateSuspended, MainWindow, Image, std::uint32_t(n), t, channel);
    // The worker is still suspended here, so directly connected slots see the image before the run
    // can change it.
    Q_EMIT RunStarting(worker->SourceValues());
    Run.Start(worker, [this] { WorkerTerminated(); });
    ui->ApplyClustering->setText(QStringLiteral("&Stop"));
}

void TClustDialog::WorkerTerminated()
{
    ui->ApplyClustering->setText(QStringLiteral("&Apply"));
    if (MainWindow)
        MainWindow->RepaintView();
}

void TClustDialog::TbToleranceChange(QObject*)
{
    // With the field's signals blocked, EdToleranceChange does not run and set the slider in turn.
    const QSignalBlocker detached(ui->EdTolerance);
    ui->EdTolerance->setText(QString::number(ui->TbTolerance->value()));
}

void TClustDialog::EdToleranceChange(QObject*)
{
    const std::int32_t a = AtolSaturating(ui->EdTolerance->text());
    const int low = ui->TbTolerance->minimum(), high = ui->TbTolerance->maximum();
    int b = a;
    if (a < low) {
        // This setText emits textChanged, so the handler runs once more, nested, with the limit as
        // its value; that is in range, so it goes no deeper.
        ui->EdTolerance->setText(QString::number(low));
        b = low;
    } else if (a > high) {
        ui->EdTolerance->setText(QString::number(high));
        b = high;
    }
    const QSignalBlocker detached(ui->TbTolerance);
    ui->TbTolerance->setValue(b);
}

// A refused close leaves the window and its Stop button usable; deletion follows only an accepted
// one.
void TClustDialog::closeEvent(QCloseEvent* event)
{
    // Closing frees the window (WA_DeleteOnClose), and the main window forgets it.
    Run.RefuseCloseWhileRunning(event);
}

void TClustDialog::HelpExecute(QObject*) { Application->HelpContext(kHelpTopic); }
