/*
 * Connects the undo steps with the main window: menu actions and the backslash key come in, and
 * the working image, the view and the status bar change in answer. RunStarting has to come before
 * a run draws and RunChanged after it, which turns the picture set aside into a step. The view
 * shows the earlier picture through a pointer into those steps, so it is taken off the view before
 * a run starts or a step is made.
 */
#include "EditCommands.h"

#include "Forms.h"
#include "Main.h"

#include <QKeyEvent>
#include <QSettings>

#include <unistd.h>

namespace {
const char* const kLimitKey = "Edit/UndoMemoryMB";
const char* const kNotKeptText = "The picture before this change is too large to keep: Undo cannot go back past it.";
const char* const kOriginalText = "Showing the picture before the last segmentation";
const char* const kResultText = "Showing the result of the last segmentation";
} // namespace

TEditCommands::TEditCommands(TMainForm* Form) : QObject(Form), Form(Form), DocumentSteps(MemoryLimit())
{
    Form->EditRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    connect(Form->EditUndo, &QAction::triggered, this, [this] { ShowingExceptions([this] { Undo(); }); });
    connect(Form->EditRedo, &QAction::triggered, this, [this] { ShowingExceptions([this] { Redo(); }); });
    connect(Form->ViewShowOriginal, &QAction::toggled, this, &TEditCommands::ShowOriginal);
    Form->installEventFilter(this);
}

std::size_t TEditCommands::MemoryLimit()
{
    // sysconf answers -1 for a value it cannot tell; the default is then 0, which keeps no picture
    // that takes memory. A stored number wins, zero included: 512 becomes 512 << 20 = 536870912
    // bytes.
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    const std::size_t quarter = pages > 0 && pageSize > 0 ? std::size_t(pages) * std::size_t(pageSize) / 4 : 0;
    bool ok = false;
    const qulonglong megabytes = QSettings().value(QLatin1String(kLimitKey)).toULongLong(&ok);
    return ok ? std::size_t(megabytes) << 20 : quarter;
}

void TEditCommands::RunStarting(bool Replacing)
{
    ShowOriginal(false);
    if (TBitmap* image = Form->GetWorkingBitmap())
        DocumentSteps.RunStarting(*image, Replacing);
}

void TEditCommands::RunChanged()
{
    if (!DocumentSteps.RunChanged())
        NoteNotKept();
}

void TEditCommands::NoteNotKept()
{
    TStatusBar* bar = Form->GetStatusBar();
    // Added behind the text already there, so that the earlier message stays readable.
    bar->SetSimpleText(bar->SimpleText() + QStringLiteral("  ") + QString::fromLatin1(kNotKeptText));
}

void TEditCommands::Undo()
{
    if (DocumentSteps.History().CanUndo())
        Step(true);
}

void TEditCommands::Redo()
{
    if (DocumentSteps.History().CanRedo())
        Step(false);
}

void TEditCommands::Step(bool Back)
{
    TBitmap* image = Form->GetWorkingBitmap();
    if (!image || Form->GetBusy())
        return;
    // Undo moves the shown picture out of the steps and Redo may trim it away, so the view must
    // let go of it first.
    ShowOriginal(false);
    Form->ImageReplacing();
    if (Back)
        DocumentSteps.Undo(*image);
    else
        DocumentSteps.Redo(*image);
    Form->ImageReplaced();
}

void TEditCommands::ShowOriginal(bool Shown)
{
    const TBitmap* original = Shown && !Form->GetBusy() ? DocumentSteps.BeforeLastRun() : nullptr;
    TImageView* view = Form->GetView();
    // Goes on only when the view changes between the two pictures; otherwise hiding an original
    // that is not shown would overwrite the status text.
    if ((original != nullptr) == (view->ShownOriginal() != nullptr))
        return;
    view->ShowOriginal(original);
    Form->GetStatusBar()->SetSimpleText(QString::fromLatin1(original ? kOriginalText : kResultText));
    if (!original && Form->ViewShowOriginal->isChecked()) {
        // Without the blocker, unchecking would call this method again through toggled.
        const QSignalBlocker quiet(Form->ViewShowOriginal);
        Form->ViewShowOriginal->setChecked(false);
    }
}

void TEditCommands::Update(bool Busy)
{
    Form->EditUndo->setEnabled(!Busy && DocumentSteps.History().CanUndo());
    Form->EditRedo->setEnabled(!Busy && DocumentSteps.History().CanRedo());
    Form->ViewShowOriginal->setEnabled(!Busy && DocumentSteps.BeforeLastRun());
    if (!Form->ViewShowOriginal->isEnabled())
        ShowOriginal(false);
}

bool TEditCommands::eventFilter(QObject* Watched, QEvent* Event)
{
    // Held, not repeated: the original shows from the press to the release.
    const auto type = Event->type();
    if (Watched == Form && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        const auto* key = static_cast<const QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Backslash && key->modifiers() == Qt::NoModifier) {
            if (!key->isAutoRepeat()) {
                KeyHeld = type == QEvent::KeyPress;
                // Letting go of the key leaves the original in view while the menu command is
                // checked. Key repeats change nothing but are still consumed.
                ShowOriginal(KeyHeld || Form->ViewShowOriginal->isChecked());
            }
            return true;
        }
    }
    return QObject::eventFilter(Watched, Event);
}
