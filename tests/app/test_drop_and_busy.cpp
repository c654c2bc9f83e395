// Files dropped on the window, and the busy state that a worker sets: what it disables,
// what stays available, and closing the window while the worker runs.
#include "MainFormFixture.h"

#include "Eventually.h"
#include "Forms.h"
#include "Graphics.h"
#include "SegmentationWorker.h"

#include <QDir>
#include <QMimeData>
#include <QProgressBar>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <thread>

using DropTest = MainFormTest;

TEST_F(DropTest, TheFirstOfSeveralFilesIsOpenedAndTheOthersIgnored)
{
    // The two pictures differ in size, so the status text below also tells which one was opened:
    // 30x20 can only come from the first.
    const QString first = WriteImageFile("first.bmp", 30, 20, 1);
    const QString second = WriteImageFile("second.bmp", 50, 40, 2);
    DropUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Form->GetFileName(), first);
    EXPECT_EQ(Form->StatusBar->SimpleText(), "Opened " + first + " (30x20)");
}

TEST_F(DropTest, AnAddressThatIsNoLocalFileIsPassedOver)
{
    const QString local = WriteImageFile("local.bmp", 10, 10);
    // The remote address stands first, so a handler that looked only at the first entry would open
    // nothing here.
    DropUrls({QUrl(QStringLiteral("https://example.org/remote.bmp")), QUrl::fromLocalFile(local)});
    EXPECT_EQ(Form->GetFileName(), local);
}

TEST_F(DropTest, APathLongerThan260CharactersOpensTheRightFile)
{
    // Three folder names of 120 characters and two separators make 362, and the file name with its
    // slash adds 23, so the path passes 380 wherever the test's folder lies. Each single name
    // stays short, so it is the whole path that is long.
    const QString folder = QString(120, u'd');
    const QString deep = folder + u'/' + folder + u'/' + folder;
    ASSERT_TRUE(QDir(Dir.path()).mkpath(deep));
    const QString name = WriteImageFile(deep + QStringLiteral("/long-named-picture.bmp"), 12, 9);
    ASSERT_GT(name.size(), 380);
    DropUrls({QUrl::fromLocalFile(name)});
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Form->GetFileName(), name);
    EXPECT_EQ(Form->GetWorkingBitmap()->Width(), 12);
}

TEST_F(DropTest, ADropWithoutFilesChangesNothing)
{
    const TFormState before = State();
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    // The events are built by hand because this data holds text and no addresses. Qt would not
    // deliver a drop after a refused enter, but sending both directly tests the drop handler on
    // its own. The events keep only a pointer to the data, so it must outlive them.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form.get(), &drop);
    DropUrls({QUrl(QStringLiteral("https://example.org/x.bmp"))});
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(DropTest, ADroppedFileThatIsNoPictureShowsTheLoadersErrorAndChangesNothing)
{
    // A picture is opened first so that there is a document to lose if the failed drop changed
    // anything.
    Form->LoadImage(WriteImageFile("a.bmp", 20, 20));
    const TFormState before = State();
    QFile notes(PathOf("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    notes.close();
    DropUrls({QUrl::fromLocalFile(notes.fileName())});
    EXPECT_EQ(State(), before);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, "Unknown picture file extension (.txt)");
}

namespace {
// A segmentation-like worker: it marks the window busy, reports progress after every column,
// and at its end draws its result and clears the busy state. It holds at its last column until
// released, so the test can look at the busy window.
class TTestWorker : public TSegmentationWorker {
public:
    TTestWorker(TSegmentationSurface& surface, int columns)
        : TSegmentationWorker(&surface, surface.GetWorkingBitmap()), Columns(columns)
    {
    }
    // Written by the test's thread and read by the worker's, while Column goes the other way,
    // hence the atomics.
    std::atomic<bool> Release{false};
    std::atomic<int> Column{0};

protected:
    void Run() override
    {
        BeginRun(Columns, QStringLiteral("Working..."));
        // A false answer from ReportProgress ends the loop early, and Column then keeps the last
        // column that was reported with success.
        for (int x = 0; x < Columns && ReportProgress(x); ++x)
            Column = x;
        const std::function<void()> idle = [] {};
        // Terminated is checked as well as Release, since a worker stopped without being released
        // would otherwise stay here and WaitFor in the tool window's destructor would not return.
        while (!Release && !Terminated())
            MainThreadStep(idle); // a step at a time, as a long pass would
        EndRun(QStringLiteral("Done."), [](TBitmap& target) { target.Canvas()->SetPixel(0, 0, clRed); });
    }

private:
    int Columns;
};
} // namespace

class BusyTest : public MainFormTest {
public:
    // Starts a worker that frees itself when it ends, so the returned pointer may be used only
    // until the worker is released. The handlers are set before Resume, as the thread could
    // otherwise end without them, and the count lets a test wait for that end without touching the
    // worker.
    TTestWorker* Start(int columns)
    {
        auto* worker = new TTestWorker(*Form, columns);
        worker->FreeOnTerminate = true;
        worker->OnTerminate = [this](TThread*) { ++Terminated; };
        worker->Resume();
        return worker;
    }
    int Terminated = 0;
};

TEST_F(BusyTest, AWorkerDisablesOpenAndRevertAndTheirShortcutsUntilItEnds)
{
    const QString name = WriteImageFile("a.bmp", 40, 30);
    Form->LoadImage(name);
    TTestWorker* worker = Start(40);
    ASSERT_EVENTUALLY(Form->GetBusy());
    EXPECT_TRUE(Form->ProgressBar->isVisible());
    EXPECT_FALSE(Form->FileOpen->isEnabled());
    EXPECT_FALSE(Form->FileRevert->isEnabled());
    for (QAction* a : {Form->FileSave, Form->FileSaveAs, Form->SegmentationHistogram, Form->SegmentationClustering,
                       Form->HelpContents, Form->HelpAbout, Form->FileExit})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();

    // This pixel exists only in memory, so a Revert by shortcut would wipe it out. The queued
    // answer would likewise let an Open succeed if its shortcut got through, and it is still there
    // for the Open at the end of the test.
    Form->GetWorkingBitmap()->SetPixel(1, 1, clBlue);
    OpenAnswers.push_back(WriteImageFile("b.bmp", 5, 5));
    PressKey(Qt::Key_O);
    PressKey(Qt::Key_R);
    EXPECT_EQ(OpenDialogRuns, 0);
    EXPECT_EQ(Form->GetWorkingBitmap()->GetPixel(1, 1), clBlue);

    // Saving while busy works, and leaves Revert off.
    PressKey(Qt::Key_S);
    WaitForSave();
    EXPECT_EQ(Form->StatusBar->SimpleText(), "Saved " + name);
    EXPECT_FALSE(Form->FileRevert->isEnabled());

    // A drop opens nothing and says why.
    DropUrls({QUrl::fromLocalFile(PathOf("b.bmp"))});
    // b.bmp was written above, so the refusal comes from the busy state and not from a missing
    // file.
    EXPECT_EQ(Form->GetFileName(), name);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, QString::fromLatin1(BusyMessage));
    EXPECT_EQ(Boxes.Shown[0].Caption, "Parvalo");
    EXPECT_EQ(Boxes.Shown[0].Flags, MB_OK | MB_ICONERROR);

    // From here on the worker may be deleted at any time, so only the counter is looked at.
    worker->Release = true;
    ASSERT_EVENTUALLY_EQ(Terminated, 1);
    EXPECT_FALSE(Form->GetBusy());
    EXPECT_TRUE(Form->FileOpen->isEnabled());
    EXPECT_TRUE(Form->FileRevert->isEnabled());
    EXPECT_FALSE(Form->ProgressBar->isVisible());
    EXPECT_EQ(Form->StatusBar->SimpleText(), "Done.");
    EXPECT_EQ(Form->GetWorkingBitmap()->GetPixel(0, 0), clRed);
    PressKey(Qt::Key_O);
    EXPECT_EQ(OpenDialogRuns, 1);
}

namespace {
// A tool window that owns a running worker, as the segmentation windows do: its destructor
// stops the worker and waits for it, the worker's remaining steps skipping the window.
class TToolWindow : public QWidget {
public:
    TToolWindow(TMainForm* owner, std::atomic<bool>& imageAliveAtDestruction)
        : QWidget(owner, Qt::Tool), Owner(owner), ImageAlive(imageAliveAtDestruction)
    {
        // A million columns keep the run going until the window closes. FreeOnTerminate is not set
        // here, because the destructor waits for the worker and deletes it itself.
        Worker = new TTestWorker(*owner, 1000000);
        Worker->Resume();
    }
    ~TToolWindow() override
    {
        // This calls into the main window, so the main window must destroy its tool windows while
        // its own members still exist. Leaving them to the QWidget base destructor would be too
        // late.
        ImageAlive = Owner->GetWorkingBitmap() != nullptr;
        // The order matters: the steps still to come must skip this window before the stop is
        // requested, and the object may be deleted only once WaitFor has seen the thread end.
        Worker->Abandon();
        Worker->Terminate();
        Worker->WaitFor();
        delete Worker;
    }
    TTestWorker* Worker;

private:
    TMainForm* Owner;
    std::atomic<bool>& ImageAlive;
};
} // namespace

TEST_F(BusyTest, ClosingTheWindowWhileAWorkerRunsStopsItBeforeTheImageGoes)
{
    Form->LoadImage(WriteImageFile("a.bmp", 40, 30));
    std::atomic<bool> imageAlive{false};
    auto* tool = new TToolWindow(Form.get(), imageAlive);
    tool->show();
    ASSERT_EVENTUALLY(Form->GetBusy());
    // Waiting past column 10 makes sure the close falls in the middle of the loop and not at its
    // start.
    ASSERT_EVENTUALLY(tool->Worker->Column > 10);
    Form.reset();
    // The flag starts false, so true shows both that the tool window's destructor ran and that it
    // still found the image.
    EXPECT_TRUE(imageAlive);
    EXPECT_EQ(MainForm, nullptr);
}
