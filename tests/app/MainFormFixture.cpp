/*
 * Drives the main window in tests through keys, clicks, drops and menu actions, and records what
 * it shows. SetUp builds a fresh window whose file dialogs are answered from queues, so a test
 * queues an answer before the action that asks for it. The helpers act on that window, and State
 * gathers its condition into one value, which PrintTo spells out. A failed assert in a helper
 * leaves only that helper; the calling test goes on unless it checks for the failure itself.
 * TearDown destroys the window first and then waits for the threads it left behind.
 */
#include "MainFormFixture.h"

#include "ClusterDialog.h"
#include "ColorTagger.h"
#include "Eventually.h"
#include "Forms.h"
#include "Graphics.h"
#include "HistDialog.h"
#include "SeedingPicture.h"
#include "Thread.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <ostream>

// The command flags print as adjacent digits in the order open, save, save as, revert, histogram,
// clustering: 101111 means that only Save is disabled.
void PrintTo(const TFormState& s, std::ostream* os)
{
    *os << "{file=" << s.FileName.toStdString() << " status=\"" << s.Status.toStdString() << "\" commands="
        << s.Open << s.Save << s.SaveAs << s.Revert << s.Histogram << s.Clustering << " cursor=" << s.Cursor
        << " bitmap=" << s.Bitmap << " " << s.Width << "x" << s.Height << " content=" << s.Content
        << " at=(" << s.ImageLeft << "," << s.ImageTop << ") thumbs=(" << s.HPos << "," << s.VPos
        << ") bars=" << s.HBar << s.VBar << "}";
}

void PrintTo(const TBarState& b, std::ostream* os)
{
    *os << "[" << b.Min << ".." << b.Max << " large=" << b.LargeChange << " small=" << b.SmallChange
        << (b.Visible ? " shown]" : " hidden]");
}

TBarState BarOf(const QScrollBar* s)
{
    return {s->minimum(), s->maximum(), s->pageStep(), s->singleStep(), s->isVisible()};
}

// Mixes the pixels in one after another, row by row, so the same colours in another order give
// another value. The size is not mixed in: a 2x3 and a 3x2 bitmap with the same sequence of pixels
// agree, which is why TFormState carries width and height beside it.
quint64 ContentOf(const TBitmap& bitmap)
{
    quint64 h = 1469598103934665603ull;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            h = (h ^ bitmap.GetPixel(x, y)) * 1099511628211ull;
    return h;
}

// A fixed formula, so a test can work out any pixel it expects: x=10, y=3, seed=1 gives red
// 70+1=71, green 15+3=18 and blue 9+11=20, where 9 is 10 xor 3.
TColor PatternPixel(int x, int y, int seed)
{
    return RGB(unsigned(x * 7 + seed), unsigned(y * 5 + seed * 3), unsigned((x ^ y) + seed * 11));
}

TBitmap PatternBitmap(int width, int height, int seed)
{
    TBitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.SetPixel(x, y, PatternPixel(x, y, seed));
    return b;
}

void MainFormTest::SetUp()
{
    ASSERT_TRUE(Dir.isValid());
    // Every test starts as the program's first start.
    QSettings().clear();
    Application->Title = QStringLiteral("Parvalo");
    Application->HelpFile = QStringLiteral("PARVALO.HLP");
    Form = std::make_unique<TMainForm>();
    MainForm = Form.get();
    Form->OpenPictureDialog = [this] {
        // Counted before the queue is looked at, so a dialog nobody prepared for still shows in
        // the count. It gets an empty name at once instead of blocking the test.
        ++OpenDialogRuns;
        if (OpenAnswers.empty())
            return QString();
        QString a = OpenAnswers.front();
        OpenAnswers.pop_front();
        return a;
    };
    Form->SavePictureDialog = [this] {
        ++SaveDialogRuns;
        if (SaveAnswers.empty())
            return QString();
        QString a = SaveAnswers.front();
        SaveAnswers.pop_front();
        return a;
    };
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
}

void MainFormTest::TearDown()
{
    Form.reset();
    // Threads that the windows left to end on their own (a copy for the Objects window, a
    // label map being written) are freed from the main loop once they end, as the program's
    // loop would free them before it exits.
    [[maybe_unused]] const bool freed = QTest::qWaitFor([] { return TThread::Existing() == 0; }, 10000);
    // StartLongSeeding replaces this shared clock, so the real time is put back for the next test.
    ClusteringClock = [] { return std::time(nullptr); };
}

QString MainFormTest::WriteImageFile(const QString& name, int width, int height, int seed)
{
    const QString path = PathOf(name);
    WriteImage(PatternBitmap(width, height, seed), path, SaveFormatFor(path));
    return path;
}

void MainFormTest::PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(Form.get(), key, modifiers);
}

void MainFormTest::OpenThroughMenu(const QString& name)
{
    // The answer must be queued before the key press, because the dialog takes it while the key is
    // handled. The name goes in as given, without PathOf.
    OpenAnswers.push_back(name);
    PressKey(Qt::Key_O);
}

// Resizes the form by what the display lacks: with a form 800 wide, a display 760 wide and 400
// wanted, the form becomes 800+400-760=440. The space around the display may change with the size,
// so this is tried up to four times, with events processed in between for the layout to settle.
void MainFormTest::SizeView(int width, int height)
{
    for (int i = 0; i < 4 && Form->Display->size() != QSize(width, height); ++i) {
        Form->resize(Form->width() + width - Form->Display->width(), Form->height() + height - Form->Display->height());
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(Form->Display->size(), QSize(width, height));
}

void MainFormTest::Drag(QPoint from, QPoint to)
{
    QTest::mousePress(Form->Display, Qt::LeftButton, {}, from);
    QTest::mouseMove(Form->Display, to);
    QTest::mouseRelease(Form->Display, Qt::LeftButton, {}, to);
}

void MainFormTest::DropUrls(const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(Form->width() / 2.0, Form->height() / 2.0);
    // The events go straight to the form and are handled before sendEvent returns, so they can
    // point to data on this stack. The drop is sent only if the form accepted the enter event, as
    // in a real drag.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form.get(), &drop);
}

void MainFormTest::ApplyHistogramThresholds(const QString& thresholds, const QString& Ending)
{
    // Looked up before the trigger, which may create the window; only a new one needs its timer
    // started by hand.
    const bool open = Form->findChild<THistogramDialog*>() != nullptr;
    Form->SegmentationHistogram->trigger();
    THistogramDialog* tool = Form->findChild<THistogramDialog*>();
    ASSERT_NE(tool, nullptr);
    // A new window's first timer, at once.
    if (!open)
        tool->KickStartTimerTimer(nullptr);
    tool->findChild<QLineEdit*>(QStringLiteral("EdThreshold"))->setText(thresholds);
    QPushButton* apply = tool->findChild<QPushButton*>(QStringLiteral("Apply"));
    // A click on a disabled button would be lost, so the button has to become enabled first.
    ASSERT_EVENTUALLY_WITHIN(apply->isEnabled(), 5000);
    // From a status text of its own: an earlier run may have said "Done." already.
    Form->ShowStatus(QString());
    QTest::mouseClick(apply, Qt::LeftButton);
    ASSERT_EVENTUALLY_EQ_WITHIN(Form->GetStatusBar()->SimpleText(), Ending, 10000);
}

// Returns with the run still going, once the status text reports at least kCommonValues seeds. The
// large picture is written only if the test's directory does not have it yet.
void MainFormTest::StartLongSeeding()
{
    const QString picture = PathOf(QStringLiteral("single-pixel-levels.bmp"));
    if (!QFileInfo::exists(picture))
        RareValuesPicture(6000, 4000).SaveToFile(picture);
    Form->LoadImage(picture);
    Form->SegmentationClustering->trigger();
    TClustDialog* tool = Form->findChild<TClustDialog*>();
    ASSERT_NE(tool, nullptr);
    tool->findChild<QLineEdit*>(QStringLiteral("EdNumClusters"))->setText(QStringLiteral("256"));
    tool->findChild<QLineEdit*>(QStringLiteral("EdTolerance"))->setText(QStringLiteral("0"));
    // The clock stands still from before the click, so whatever the run takes from it is the same
    // each time.
    ClusteringClock = [] { return std::time_t(1000); };
    QTest::mouseClick(tool->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    ASSERT_EVENTUALLY_WITHIN(SeededSoFar(Form->GetStatusBar()->SimpleText()) >= kCommonValues, 60000);
}

void MainFormTest::WaitForSave(int timeout)
{
    ASSERT_EVENTUALLY_WITHIN(!Form->IsSaving(), timeout);
}

// Runs the event loop until the visible bar reaches the given share of its maximum, or the timeout
// in milliseconds passes: with a maximum of 200 and a share of 0.5, position 100 ends it with
// true. Only a change of position during the call counts, so a bar already past the mark must move
// again.
bool MainFormTest::RunLoopUntilProgress(double share, int timeout)
{
    QEventLoop loop;
    QTimer giveUp;
    const TProgressBar* bar = Form->GetProgressBar();
    QObject::connect(bar, &TProgressBar::PositionChanged, &loop, [&](int position) {
        if (bar->isVisible() && position >= bar->maximum() * share)
            loop.exit(1);
    });
    QObject::connect(&giveUp, &QTimer::timeout, [&] { loop.exit(0); });
    giveUp.start(timeout);
    return loop.exec() == 1;
}

// The values fill TFormState by position, so their order must match its fields. Without a working
// image, the size and content are 0.
TFormState MainFormTest::State() const
{
    const TBitmap* b = Form->GetWorkingBitmap();
    return {Form->GetFileName(),
            Form->StatusBar->SimpleText(),
            Form->FileOpen->isEnabled(),
            Form->FileSave->isEnabled(),
            Form->FileSaveAs->isEnabled(),
            Form->FileRevert->isEnabled(),
            Form->SegmentationHistogram->isEnabled(),
            Form->SegmentationClustering->isEnabled(),
            Form->Display->cursor().shape(),
            b,
            b ? b->Width() : 0,
            b ? b->Height() : 0,
            b ? ContentOf(*b) : 0,
            Form->GetImageLeft(),
            Form->GetImageTop(),
            Form->HScrollBar->value(),
            Form->VScrollBar->value(),
            Form->HScrollBar->isVisible(),
            Form->VScrollBar->isVisible()};
}
