// The main window as it starts: its components, commands and menus, and the states of the
// commands after each kind of event.
#include "MainFormFixture.h"

#include "ClusterDialog.h"
#include "Forms.h"
#include "Graphics.h"
#include "HistDialog.h"

#include <QMenuBar>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>

#include <functional>

// Checks the main window through Form, which the fixture creates: its untouched start, its menus,
// help, closing and destruction, and last the states of its commands. The menu and command tests
// are tables of expected rows walked by one loop, so a new case is a new row. Tests that need
// several fresh windows in one body call TearDown and then SetUp, after which pointers into the
// earlier window no longer hold. CommandStateTest reads six flags off Form into a Commands value
// and compares it once a row's events have run.
TEST_F(MainFormTest, StartsWithTheCaptionSizeAndTextsOfItsForm)
{
    EXPECT_EQ(Form->windowTitle(), "Parvalo");
    EXPECT_EQ(Application->Title, "Parvalo");
    EXPECT_EQ(Form->size(), QSize(533, 471));
    EXPECT_EQ(Form->StatusBar->SimpleText(), "No image loaded. Choose File, Open to open an image.");
    EXPECT_EQ(Form->statusBar(), Form->StatusBar);
    EXPECT_EQ(Form->Display->parentWidget(), Form->Panel3);
    EXPECT_EQ(Form->Display->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(Form->GetWorkingBitmap(), nullptr);
    EXPECT_EQ(Form->GetFileName(), "");
    EXPECT_FALSE(Form->GetBusy());
    // The casts give the braced list a single element type, which the loop cannot deduce from
    // pointers to different widget classes.
    for (QWidget* hidden : {static_cast<QWidget*>(Form->HScrollBarPanel), static_cast<QWidget*>(Form->HScrollBar),
                            static_cast<QWidget*>(Form->VScrollBar), static_cast<QWidget*>(Form->ProgressBar)})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    EXPECT_EQ(Form->VScrollBar->width(), 13);
    EXPECT_EQ(Form->HScrollBarPanel->maximumHeight(), 13);
    EXPECT_EQ(Form->Panel2->maximumWidth(), 12);
    EXPECT_EQ(Form->ProgressBar->size(), QSize(150, 10));
    EXPECT_EQ(Form->ProgressBar->parentWidget(), Form->Panel3);
    EXPECT_EQ(Form->ProgressBar->minimum(), 0);
    EXPECT_EQ(Form->ProgressBar->maximum(), 100);
}

// Walks the menu bar and the table side by side, so order counts as much as content: a command
// added to or moved in a menu needs its row at the same place here.
TEST_F(MainFormTest, MenusHoldTheCommandsWithTheirTextsShortcutsAndStartingStates)
{
    // A null Action stands for a separator; the other fields of such a row are not read.
    struct Row {
        QAction* Action;
        const char *Name, *Text, *Shortcut;
        bool Enabled;
    };
    const std::vector<std::pair<const char*, std::vector<Row>>> menus = {
        {"&File",
         {{Form->FileOpen, "FileOpen", "&Open...", "Ctrl+O", true},
          {Form->FileSave, "FileSave", "&Save", "Ctrl+S", false},
          {Form->FileSaveAs, "FileSaveAs", "Save &as...", "Ctrl+Shift+S", false},
          {Form->FileRevert, "FileRevert", "&Revert", "Ctrl+R", false},
          {nullptr, "", "", "", true},
          {Form->FileExit, "FileExit", "E&xit", "Ctrl+Q", true}}},
        {"&Edit",
         {{Form->EditUndo, "EditUndo", "&Undo", "Ctrl+Z", false},
          {Form->EditRedo, "EditRedo", "&Redo", "Ctrl+Shift+Z", false}}},
        {"&Segmentation",
         {{Form->SegmentationHistogram, "SegmentationHistogram", "&Histogram", "", false},
          {Form->SegmentationClustering, "SegmentationClustering", "&Clustering", "", false},
          {nullptr, "", "", "", true},
          {Form->SegmentationStatistics, "SegmentationStatistics", "&Statistics...", "", false},
          {Form->SegmentationObjects, "SegmentationObjects", "&Objects...", "", false}}},
        {"&View",
         {{Form->ViewZoomIn, "ViewZoomIn", "Zoom &in", "Ctrl++", false},
          {Form->ViewZoomOut, "ViewZoomOut", "Zoom &out", "Ctrl+-", false},
          {Form->ViewActualSize, "ViewActualSize", "&Actual size", "Ctrl+0", false},
          {Form->ViewFitToWindow, "ViewFitToWindow", "&Fit to window", "Ctrl+F", false},
          {nullptr, "", "", "", true},
          {Form->ViewShowOriginal, "ViewShowOriginal", "&Show Original", "", false},
          {nullptr, "", "", "", true},
          {Form->ViewFitLargeOnOpen, "ViewFitLargeOnOpen", "Fit &large pictures on open", "", true},
          {Form->ViewScrollBarsMoveView, "ViewScrollBarsMoveView", "Scroll bars &move the view", "", true}}},
        {"&Help",
         {{Form->HelpContents, "HelpContents", "&Contents", "F1", true},
          {Form->HelpAbout, "HelpAbout", "&About", "", true}}},
    };
    const QList<QAction*> bar = Form->menuBar()->actions();
    // An ASSERT, not an EXPECT: the loop indexes bar and menus with the same m, so a menu too few
    // would read past the end. The item count of each menu is guarded likewise.
    ASSERT_EQ(bar.size(), int(menus.size()));
    for (std::size_t m = 0; m < menus.size(); ++m) {
        EXPECT_EQ(bar[int(m)]->text(), menus[m].first);
        const QList<QAction*> items = bar[int(m)]->menu()->actions();
        ASSERT_EQ(items.size(), int(menus[m].second.size())) << menus[m].first;
        for (std::size_t i = 0; i < std::size_t(items.size()); ++i) {
            const Row& row = menus[m].second[i];
            // Must come before the checks below, which dereference row.Action.
            if (!row.Action) {
                EXPECT_TRUE(items[int(i)]->isSeparator());
                continue;
            }
            // Compares pointers: the menu has to hold the very action that the form's member
            // names, so the checks that follow, made through row.Action, hold for the menu item
            // too.
            EXPECT_EQ(items[int(i)], row.Action) << row.Name;
            EXPECT_EQ(row.Action->objectName(), row.Name);
            EXPECT_EQ(row.Action->text(), row.Text) << row.Name;
            // An empty text gives an empty QKeySequence, equal to that of an action without a
            // shortcut. In "Ctrl++" the second plus is the key itself.
            EXPECT_EQ(row.Action->shortcut(), QKeySequence(QString::fromLatin1(row.Shortcut))) << row.Name;
            EXPECT_EQ(row.Action->isEnabled(), row.Enabled) << row.Name;
        }
    }
}

// Presses F1, the shortcut of HelpContents, and catches the request in a handler of its own
// instead of opening help. If the handler is not reached, file stays empty and the first
// comparison fails.
TEST_F(MainFormTest, HelpContentsAsksForTheContentsOfTheHelpFile)
{
    QString file;
    int command = -1;
    Application->HelpHandler = [&](const QString& f, int c, long) {
        file = f;
        command = c;
        return true;
    };
    PressKey(Qt::Key_F1, Qt::NoModifier);
    // The handler holds references to file and command, so it is removed before they go out of
    // scope.
    Application->HelpHandler = nullptr;
    EXPECT_EQ(file, "PARVALO.HLP");
    EXPECT_EQ(command, HELP_FINDER);
}

// Runs a real message loop once for close() and once for the Exit command, and tells by the loop's
// return value what ended it: 0 for the form, 1 for the timeout.
TEST_F(MainFormTest, ClosingTheWindowOrExitEndsTheMessageLoopWhileAnotherWindowShows)
{
    // While this window is visible, Qt's rule of quitting when the last window closes does not
    // apply, so the loop has to end through the form's own closing.
    QWidget other; // a window of no owner, as the help viewer is
    other.show();
    using Step = std::function<void(TMainForm&)>;
    for (const Step& end : {Step([](TMainForm& f) { f.close(); }), Step([](TMainForm& f) { f.FileExit->trigger(); })}) {
        // Needed on each pass, since the previous one closed the window.
        Form->show();
        // A zero timer fires only once the loop is running; closing the form before exec() would
        // leave the loop with nothing to end it but the timeout.
        QTimer::singleShot(0, Form.get(), [&] { end(*Form); });
        QTimer giveUp; // dies with the iteration, so it cannot end a later loop
        giveUp.setSingleShot(true);
        // Turns a loop that does not end into a failed comparison after five seconds instead of a
        // test that hangs.
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        giveUp.start(5000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
    }
}

TEST_F(MainFormTest, ItsEndDestroysTheHistogramToolThenTheClusteringToolThenTheImage)
{
    // Whichever tool window was opened first, the histogram one goes first.
    for (bool clusteringFirst : {true, false}) {
        SCOPED_TRACE(clusteringFirst ? "clustering opened first" : "histogram opened first");
        TearDown();
        SetUp();
        Form->LoadImage(WriteImageFile("a.bmp", 20, 10));
        // With clusteringFirst the order is clustering, histogram, clustering again; without it,
        // histogram, then clustering. Both tools are open either way, and only the order of
        // opening differs.
        if (clusteringFirst)
            Form->SegmentationClustering->trigger();
        Form->SegmentationHistogram->trigger();
        Form->SegmentationClustering->trigger();
        // Taken before the reset, because a standard smart pointer is already empty while the
        // object it held is being destroyed. The handlers below reach the form through this copy.
        TMainForm* form = Form.get();
        QStringList gone; // each tool window as it goes, with whether the image was still there
        for (QWidget* tool : {static_cast<QWidget*>(form->findChild<THistogramDialog*>()),
                              static_cast<QWidget*>(form->findChild<TClustDialog*>())}) {
            ASSERT_NE(tool, nullptr);
            // Read while the tool is alive and captured by value: destroyed is emitted from
            // QObject's destructor, when the class name of the derived window can no longer be had
            // from the object.
            const QString name = QString::fromLatin1(tool->metaObject()->className());
            QObject::connect(tool, &QObject::destroyed, [&gone, form, name] {
                gone.append(name + (form->GetWorkingBitmap() ? " (image kept)" : " (image gone)"));
            });
        }
        Form.reset();
        // The entries are appended as the signals arrive, so the list shows the order, that each
        // tool went once, and that GetWorkingBitmap was still not null both times.
        EXPECT_EQ(gone, QStringList({"THistogramDialog (image kept)", "TClustDialog (image kept)"}));
    }
}

namespace {
// Command and cursor states: FileOpen, FileSave, FileSaveAs, FileRevert, both Segmentation
// commands, and whether the cursor over the view is the drag cursor.
struct Commands {
    // Now() and the rows below fill these by position, so a change of order here has to be made
    // there too. For example {true, false, false, false, false, false} means that only Open is
    // enabled.
    bool Open, Save, SaveAs, Revert, Segmentation, DragCursor;
    friend bool operator==(const Commands&, const Commands&) = default;
    // Lets googletest print a failed comparison with the flags by name.
    friend std::ostream& operator<<(std::ostream& os, const Commands& c)
    {
        return os << "open=" << c.Open << " save=" << c.Save << " saveas=" << c.SaveAs << " revert=" << c.Revert
                  << " segmentation=" << c.Segmentation << " drag=" << c.DragCursor;
    }
};
} // namespace

class CommandStateTest : public MainFormTest {
protected:
    // Segmentation is true only when both the histogram and the clustering command are enabled.
    Commands Now() const
    {
        return {Form->FileOpen->isEnabled(),
                Form->FileSave->isEnabled(),
                Form->FileSaveAs->isEnabled(),
                Form->FileRevert->isEnabled(),
                Form->SegmentationHistogram->isEnabled() && Form->SegmentationClustering->isEnabled(),
                Form->Display->cursor().shape() == Qt::DragMoveCursor};
    }
};

TEST_F(CommandStateTest, EachEventSetsTheCommandsAndCursor)
{
    struct Row {
        const char* Name;
        // Takes the fixture as an argument and reads t.Form when called, because SetUp replaces
        // the form after the table has been built.
        std::function<void(CommandStateTest&)> Events;
        Commands Expected;
    };
    const std::vector<Row> rows = {
        {"start-up", [](auto&) {}, {true, false, false, false, false, false}},
        {"open a writable .bmp", [](auto& t) { t.Form->LoadImage(t.WriteImageFile("a.bmp", 8, 8)); },
         {true, true, true, true, true, true}},
        {"open a writable .BMP: the extension in any case",
         [](auto& t) { t.Form->LoadImage(t.WriteImageFile("A.BMP", 8, 8)); }, {true, true, true, true, true, true}},
        {"open with an empty name after a document",
         [](auto& t) {
             // Turns all six flags on first, so that the empty name has something to turn off.
             t.Form->LoadImage(t.WriteImageFile("a.bmp", 8, 8));
             t.Form->LoadImage(QString());
         },
         {true, false, false, false, false, false}},
        {"open that fails after a document",
         [](auto& t) {
             t.Form->LoadImage(t.WriteImageFile("a.bmp", 8, 8));
             EXPECT_ANY_THROW(t.Form->LoadImage(t.PathOf("missing.bmp")));
         },
         {true, true, true, true, true, true}},
        {"open that fails with no document",
         [](auto& t) { EXPECT_ANY_THROW(t.Form->LoadImage(t.PathOf("missing.bmp"))); },
         {true, false, false, false, false, false}},
        {"Save as writes a file: Save turns on whatever the extension",
         [](auto& t) {
             t.Form->LoadImage(t.WriteImageFile("a.bmp", 8, 8));
             // Turned off by hand after the .bmp has enabled it, so that the expected true can
             // only come from the save.
             t.Form->FileSave->setEnabled(false);
             // Queued before the command runs, which takes its file name from here.
             t.SaveAnswers.push_back(t.PathOf("copy.png"));
             t.Form->FileSaveAsExecute();
             t.WaitForSave();
         },
         {true, true, true, true, true, true}},
        {"SetBusy(true)",
         [](auto& t) {
             t.Form->LoadImage(t.WriteImageFile("a.bmp", 8, 8));
             // Busy turns off Open and Revert, the two that would replace the image; saving,
             // segmentation and the drag cursor stay as they were.
             t.Form->SetBusy(true);
         },
         {false, true, true, false, true, true}},
        {"SetBusy(false)",
         [](auto& t) {
             t.Form->LoadImage(t.WriteImageFile("a.bmp", 8, 8));
             t.Form->SetBusy(true);
             t.Form->SetBusy(false);
         },
         {true, true, true, true, true, true}},
        {"SetBusy(true) before any document",
         [](auto& t) { t.Form->SetBusy(true); }, {false, false, false, false, false, false}},
        {"a file written while busy leaves Revert off",
         [](auto& t) {
             t.Form->LoadImage(t.WriteImageFile("a.bmp", 8, 8));
             t.Form->SetBusy(true);
             t.Form->FileSaveExecute();
             // Waits for the write to end, the moment at which Revert could wrongly come back on
             // while the form is still busy.
             t.WaitForSave();
         },
         {false, true, true, false, true, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TearDown();
        SetUp();
        row.Events(*this);
        EXPECT_EQ(Now(), row.Expected);
        // Help and Exit stay available in all the rows, the busy ones included.
        EXPECT_TRUE(Form->HelpContents->isEnabled() && Form->HelpAbout->isEnabled() && Form->FileExit->isEnabled());
    }
}
