// Edit, Undo and Edit, Redo over the steps of both tool windows and Revert, what Save makes of
// the modified state, the memory the steps may hold, and View, Show Original.
#include "MainFormFixture.h"

#include "ClusterDialog.h"
#include "clustseg.h"
#include "Eventually.h"
#include "HistDialog.h"
#include "History.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Helpers for walking through the history: they reduce the state of the form to values that can be
// noted at one step and compared after a later undo or redo.
class UndoTest : public MainFormTest {
public:
    // One number stands for the picture, so a test can remember many states without keeping copies
    // of them.
    quint64 Content() const { return ContentOf(*Form->GetWorkingBitmap()); }
    bool Modified() const { return Form->GetEdit()->Steps().Modified(); }
    // Gives an empty string when there is no histogram window, so a test that compares this text
    // needs the window open.
    QString StdDevShown() const
    {
        auto* tool = Form->findChild<THistogramDialog*>();
        return tool ? tool->findChild<QLabel*>(QStringLiteral("LbStdDev"))->text() : QString();
    }
    // Runs a clustering to its end before it returns: the worker is waited for, then the posted
    // events are sent so that the form takes over the result. The click must have started a run,
    // as Worker() is used unchecked.
    void ApplyClusters(const char* count)
    {
        Form->SegmentationClustering->trigger();
        auto* tool = Form->findChild<TClustDialog*>();
        tool->findChild<QLineEdit*>(QStringLiteral("EdNumClusters"))->setText(QString::fromLatin1(count));
        QTest::mouseClick(tool->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
        tool->Worker()->WaitFor();
        QCoreApplication::sendPostedEvents();
    }
    // Converted to one fixed format, so that two grabs can be compared as images whatever format
    // the platform delivers.
    QImage Shown() const { return Form->Display->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST_F(UndoTest, UndoAndRedoWalkOverBothToolWindowsAndRevert)
{
    Form->LoadImage(WriteImageFile("a.bmp", 120, 80));
    EXPECT_FALSE(Form->EditUndo->isEnabled());
    const quint64 opened = Content();
    ApplyHistogramThresholds(QStringLiteral("128"));
    const quint64 banded = Content();
    // Noted with the picture because undo and redo must bring back the histogram window's figure
    // together with the pixels.
    const QString bandedStdDev = StdDevShown();
    EXPECT_TRUE(Modified());
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("*a.bmp \u2014 Parvalo"));
    ApplyClusters("5");
    const quint64 clustered = Content();
    // Revert adds a step and does not empty the history: the first undo below leads back to the
    // clustered picture.
    PressKey(Qt::Key_R); // Revert
    EXPECT_EQ(Content(), opened);
    EXPECT_FALSE(Modified());
    const QString openedStdDev = StdDevShown();
    // If both texts were equal, the comparisons in the loop could not tell whether the figure had
    // followed the picture.
    EXPECT_NE(openedStdDev, bandedStdDev);

    // Back over the revert and both runs, then forward again.
    struct Step {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        quint64 Content;
        bool Modified, CanUndo, CanRedo;
    };
    // The history is opened, banded, clustered, opened again by Revert. Three undos reach its
    // start and the fourth changes nothing; three redos, by either shortcut, lead to its end. The
    // opened picture counts as unmodified at both ends, although at the last one there are steps
    // to undo.
    const Step steps[] = {
        {Qt::Key_Z, Qt::ControlModifier, clustered, true, true, true},
        {Qt::Key_Z, Qt::ControlModifier, banded, true, true, true},
        {Qt::Key_Z, Qt::ControlModifier, opened, false, false, true},
        {Qt::Key_Z, Qt::ControlModifier, opened, false, false, true}, // nothing further back
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, banded, true, true, true},
        {Qt::Key_Y, Qt::ControlModifier, clustered, true, true, true},
        {Qt::Key_Y, Qt::ControlModifier, opened, false, true, false},
    };
    for (const Step& step : steps) {
        PressKey(step.Key, step.Modifiers);
        SCOPED_TRACE(testing::Message() << "step " << (&step - steps));
        EXPECT_EQ(Content(), step.Content);
        EXPECT_EQ(Modified(), step.Modified);
        EXPECT_EQ(Form->EditUndo->isEnabled(), step.CanUndo);
        EXPECT_EQ(Form->EditRedo->isEnabled(), step.CanRedo);
        // The figure is compared for the two pictures whose text was noted above; none was noted
        // for the clustered one.
        if (step.Content == banded) {
            EXPECT_EQ(StdDevShown(), bandedStdDev);
        }
        if (step.Content == opened) {
            EXPECT_EQ(StdDevShown(), openedStdDev);
        }
    }
}

TEST_F(UndoTest, AChangeAfterUndoDropsTheStepsForward)
{
    Form->LoadImage(WriteImageFile("a.bmp", 60, 40));
    ApplyHistogramThresholds(QStringLiteral("128"));
    PressKey(Qt::Key_Z);
    EXPECT_TRUE(Form->EditRedo->isEnabled());
    // A new run while a redo is possible: the step forward is dropped and the new one can be
    // undone.
    ApplyHistogramThresholds(QStringLiteral("50,200"));
    EXPECT_FALSE(Form->EditRedo->isEnabled());
    EXPECT_TRUE(Form->EditUndo->isEnabled());
}

TEST_F(UndoTest, TheStateSavedIsTheUnmodifiedOne)
{
    Form->LoadImage(WriteImageFile("a.bmp", 60, 40));
    ApplyHistogramThresholds(QStringLiteral("128"));
    PressKey(Qt::Key_S);
    // The save has to be finished before the modified state is read.
    WaitForSave();
    EXPECT_FALSE(Modified());
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("a.bmp \u2014 Parvalo"));
    PressKey(Qt::Key_Z);
    EXPECT_TRUE(Modified()); // the file now holds the banded picture
    // Redo returns to the very state that was saved, so the mark goes off again without another
    // save.
    PressKey(Qt::Key_Y);
    EXPECT_FALSE(Modified());
}

TEST_F(UndoTest, UndoReturnsThePixelFormat)
{
    Form->LoadImage(WriteImageFile("a.gif", 60, 40));
    // The GIF opens with 8 bits per pixel and the run turns it into 24, so a history that kept
    // just the colours would fail here.
    ASSERT_EQ(Form->GetWorkingBitmap()->PixelFormat(), TPixelFormat::pf8bit);
    const quint64 opened = Content();
    ApplyHistogramThresholds(QStringLiteral("128"));
    ASSERT_EQ(Form->GetWorkingBitmap()->PixelFormat(), TPixelFormat::pf24bit);
    PressKey(Qt::Key_Z);
    EXPECT_EQ(Form->GetWorkingBitmap()->PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(Content(), opened);
}

TEST_F(UndoTest, UndoAndRedoAreOffWhileBusy)
{
    Form->LoadImage(WriteImageFile("a.bmp", 60, 40));
    ApplyHistogramThresholds(QStringLiteral("128"));
    const quint64 banded = Content();
    Form->SetBusy(true);
    EXPECT_FALSE(Form->EditUndo->isEnabled());
    // Tries the shortcut as well as the command's state: the key must leave the picture alone
    // while the form is busy.
    PressKey(Qt::Key_Z);
    EXPECT_EQ(Content(), banded);
    // The step itself has survived, so Undo is available again as soon as the form is idle.
    Form->SetBusy(false);
    EXPECT_TRUE(Form->EditUndo->isEnabled());
}

TEST_F(UndoTest, TheStepsHoldNoMoreMemoryThanTheLimit)
{
    Form->LoadImage(WriteImageFile("a.bmp", 100, 100));
    // A reference to the form's own history, so the limits set below apply to the runs that
    // follow.
    TImageHistory& history = Form->GetEdit()->Steps().History();
    const std::size_t picture = ImageBytes(*Form->GetWorkingBitmap());
    // Room for two pictures: the oldest of three steps goes.
    history.SetLimit(2 * picture + picture / 2);
    // Each run stores the picture it started from. The third would bring the number to three, and
    // the picture as opened is dropped.
    for (const char* thresholds : {"100", "50,150", "30,60,200"})
        ApplyHistogramThresholds(QString::fromLatin1(thresholds));
    EXPECT_LE(history.Bytes(), history.Limit());
    // Two undos use up what was kept and end at the result of the first run, not at the opened
    // picture.
    PressKey(Qt::Key_Z);
    PressKey(Qt::Key_Z);
    EXPECT_FALSE(Form->EditUndo->isEnabled());
    EXPECT_TRUE(Modified()); // the picture as opened is gone
    // Less than one picture: a change is not kept, nor anything before it, and the user is told.
    PressKey(Qt::Key_Y);
    // One byte short of a picture, so not even a single state fits any more.
    history.SetLimit(picture - 1);
    // The second argument is the status text to expect in place of the plain "Done.".
    ApplyHistogramThresholds(QStringLiteral("90"),
                             QStringLiteral("Done.  The picture before this change is too large to keep: Undo cannot go back past it."));
    // The user is told in the status bar alone; no message box may appear.
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(history.Bytes(), 0u);
    EXPECT_FALSE(Form->EditUndo->isEnabled());
    EXPECT_FALSE(Form->EditRedo->isEnabled());
}

TEST(ImageHistoryTest, UndoAndRedoKeepTheLimitWhenStatesDifferInSize)
{
    // States of equal height whose memory depends on width and format, so the test can choose
    // which of them fit.
    const auto state = [](int width, TPixelFormat format) { return TImageState{TBitmap(width, 10, format), 0, true}; };
    const std::size_t large = ImageBytes(TBitmap(100, 10, TPixelFormat::pf24bit));
    // Room for one large state and 100 bytes more, which is too little for the 8-bit state of 1000
    // pixels beside it.
    TImageHistory history(large + 100);
    ASSERT_TRUE(history.Push(state(100, TPixelFormat::pf8bit)));
    EXPECT_TRUE(history.CanUndo());
    // Undoing from a large state: it is kept for Redo only if both fit; here it does not.
    TImageState back = history.Undo(state(100, TPixelFormat::pf24bit));
    EXPECT_EQ(back.Image.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_LE(history.Bytes(), history.Limit());
    // The large state fits because the 8-bit one has left the history: had both been counted, the
    // limit would have been exceeded.
    EXPECT_TRUE(history.CanRedo());
    // Twice as wide as the large state, so it exceeds the limit even alone. Push reports this with
    // false and empties the history in both directions, since no step could lead across the gap.
    EXPECT_FALSE(history.Push(state(200, TPixelFormat::pf24bit)));
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.Bytes(), 0u);
}

TEST_F(UndoTest, ShowOriginalShowsThePictureBeforeTheLastSegmentation)
{
    // The view is smaller than the picture, so the grabs compare the part in sight.
    SizeView(200, 150);
    Form->LoadImage(WriteImageFile("a.bmp", 300, 200));
    EXPECT_FALSE(Form->ViewShowOriginal->isEnabled());
    const QImage before = Shown();
    ApplyHistogramThresholds(QStringLiteral("128"));
    const QImage after = Shown();
    // Were the two views equal, the checks below would pass whichever picture was shown.
    ASSERT_NE(before, after);
    ASSERT_TRUE(Form->ViewShowOriginal->isEnabled());
    // The command is a toggle: the first trigger shows the earlier picture and the second returns
    // to the result.
    Form->ViewShowOriginal->trigger();
    EXPECT_EQ(Shown(), before);
    EXPECT_EQ(Form->GetStatusBar()->SimpleText(), QStringLiteral("Showing the picture before the last segmentation"));
    Form->ViewShowOriginal->trigger();
    EXPECT_EQ(Shown(), after);
    EXPECT_EQ(Form->GetStatusBar()->SimpleText(), QStringLiteral("Showing the result of the last segmentation"));
    // Held, the backslash key shows it until released.
    QTest::keyPress(Form.get(), Qt::Key_Backslash);
    EXPECT_EQ(Shown(), before);
    QTest::keyRelease(Form.get(), Qt::Key_Backslash);
    EXPECT_EQ(Shown(), after);
    // Once the run is undone, there is no segmentation to compare with.
    PressKey(Qt::Key_Z);
    EXPECT_FALSE(Form->ViewShowOriginal->isEnabled());
}

} // namespace
