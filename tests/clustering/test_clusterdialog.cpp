// The clustering tool window on the offscreen platform: reading the number of clusters, the
// tolerance text and track bar in step, Apply and Stop, refusals, closing.
#include "ClusterDialog.h"
#include "ClusteringFixtures.h"
#include "FakeSurface.h"
#include "MessageRecorder.h"
#include "UpDown.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

namespace {

// Drives the clustering tool window through its real widgets and reads the outcome from the
// widgets, from the worker that Apply starts, and from the fakes behind the window. Each test
// builds its own fixture, which joins a small grey image, a fake surface, a message recorder and a
// fixed clock to one dialog. A click on Apply leaves a worker whose settings can be inspected;
// FinishRun must then deliver the posted events before a test can see the window back at rest. The
// fixture does the same on destruction, so a test may end while a run is still going.
const QString kCaption = QStringLiteral("Segmentation by Clustering");

struct TDialogFixture {
    TDialogFixture()
    {
        // The image must be in place before the dialog is made, because the dialog is handed its
        // address together with the surface's.
        surface.Image = GreyImage({{10, 50, 90}, {10, 50, 90}});
        dialog = new TClustDialog(&owner, &surface, &surface.Image);
        dialog->show();
    }
    ~TDialogFixture()
    {
        // The run ends first and the dialog goes next, while the surface and image it points to
        // still exist: members are destroyed only after this body. If a test has already destroyed
        // the window, the pointer is null and the delete does nothing.
        FinishRun();
        delete dialog.data();
    }
    template <class T> T* Find(const char* name) { return dialog->findChild<T*>(QString::fromLatin1(name)); }
    QLineEdit* NumClusters() { return Find<QLineEdit>("EdNumClusters"); }
    QLineEdit* ToleranceText() { return Find<QLineEdit>("EdTolerance"); }
    QSlider* ToleranceBar() { return Find<QSlider>("TbTolerance"); }
    QPushButton* Apply() { return Find<QPushButton>("Button1"); }
    void Type(QLineEdit* edit, const QString& text)
    {
        // Selecting everything makes the first key replace the old text. An empty text has no keys
        // to send, so Delete clears the selection instead. Keys arrive one at a time, so the edit
        // also passes through the partial texts: 250 goes through 2 and 25.
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
    }
    // Lets a started run end and the worker free itself.
    void FinishRun()
    {
        if (dialog && dialog->Worker())
            dialog->Worker()->WaitFor();
        QCoreApplication::sendPostedEvents();
        // Qt leaves deferred deletions out of a plain sendPostedEvents call, so they have to be
        // asked for by type; without this an object waiting on deleteLater would live on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Declared first, so it is destroyed last and the real clock returns only after the dialog and
    // surface are gone.
    TFixedClock clock{11};
    QWidget owner;
    TFakeSurface surface;
    // Becomes null by itself when the window is destroyed, whether by closing or by a test's
    // delete, which is what FinishRun and the destructor rely on.
    QPointer<TClustDialog> dialog;
    TMessageRecorder boxes;
};

TEST(ClusterDialog, OpensWithItsDefaults)
{
    TDialogFixture f;
    EXPECT_EQ(f.dialog->windowTitle(), kCaption);
    EXPECT_TRUE(f.dialog->windowFlags() & Qt::Tool);
    EXPECT_EQ(f.NumClusters()->text(), "2");
    EXPECT_EQ(f.Find<QComboBox>("CbChannel")->currentText(), "Luminosity");
    EXPECT_EQ(f.ToleranceBar()->value(), 10);
    EXPECT_EQ(f.ToleranceText()->text(), "10");
    EXPECT_EQ(f.Apply()->text(), "&Apply");
    EXPECT_EQ(f.Find<QPushButton>("Button2")->text(), "&Help");
    EXPECT_EQ(f.dialog->size(), QSize(172, 154));
}

struct TNumberCase {
    const char* Typed;
    const char* Shown; // the edit after Apply
    std::int64_t Started; // clusters of the run started, 0 for none, -1 for the range box
};

class ClusterDialogNumbers : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(ClusterDialogNumbers, ApplyReadsTheNumberLikeAtolAndShowsWhatItRead)
{
    const TNumberCase& c = GetParam();
    TDialogFixture f;
    f.Type(f.NumClusters(), QString::fromLatin1(c.Typed));
    QTest::mouseClick(f.Apply(), Qt::LeftButton);
    EXPECT_EQ(f.NumClusters()->text(), QString::fromLatin1(c.Shown));
    // The worker is inspected before any posted events are delivered, so it is still there even if
    // its thread has already finished this tiny image.
    if (c.Started > 0) {
        ASSERT_NE(f.dialog->Worker(), nullptr);
        EXPECT_EQ(f.dialog->Worker()->GetNumClusters(), std::uint32_t(c.Started));
        EXPECT_EQ(f.dialog->Worker()->GetTolerance(), 10);
        EXPECT_EQ(f.dialog->Worker()->GetChannel(), TChannel::chLuminosity);
        EXPECT_EQ(f.Apply()->text(), "&Stop");
        EXPECT_TRUE(f.boxes.Shown.empty());
    } else {
        EXPECT_EQ(f.dialog->Worker(), nullptr);
        EXPECT_EQ(f.Apply()->text(), "&Apply");
        if (c.Started < 0) {
            ASSERT_EQ(f.boxes.Shown.size(), 1u);
            EXPECT_EQ(f.boxes.Shown[0].Text, "The number of clusters must be between 1 and 256.");
            EXPECT_EQ(f.boxes.Shown[0].Caption, kCaption);
            EXPECT_EQ(f.boxes.Shown[0].Flags, MB_OK | MB_ICONERROR);
        } else {
            EXPECT_TRUE(f.boxes.Shown.empty());
        }
    }
}

// 256 and 257 sit on both sides of the upper limit. Text without leading digits reads as 0, which
// starts nothing and shows no box. -1 comes back as 4294967295, its unsigned 32-bit form, and
// 99999999999 is cut to 2147483647, the largest signed 32-bit value; both are then out of range.
INSTANTIATE_TEST_SUITE_P(Clustering, ClusterDialogNumbers, ::testing::Values(
    TNumberCase{"2", "2", 2},
    TNumberCase{" 7", "7", 7},
    TNumberCase{"+5", "5", 5},
    TNumberCase{"12ab", "12", 12},
    TNumberCase{"256", "256", 256},
    TNumberCase{"abc", "0", 0},
    TNumberCase{"", "0", 0},
    TNumberCase{"0", "0", 0},
    TNumberCase{"257", "257", -1},
    TNumberCase{"-1", "4294967295", -1},
    TNumberCase{"99999999999", "2147483647", -1}));

TEST(ClusterDialog, TabbingIntoTheNumberOfClustersSelectsNothing)
{
    TDialogFixture f;
    f.dialog->activateWindow();
    // A widget gets keyboard focus only in the active window. Focus is first put on the tolerance
    // edit so that the later setFocus is a real change of focus arriving by Tab.
    QApplication::setActiveWindow(f.dialog);
    f.ToleranceText()->setFocus(Qt::OtherFocusReason);
    QLineEdit* number = f.NumClusters();
    number->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(number->hasFocus());
    EXPECT_FALSE(number->hasSelectedText());
    // A plain line edit of the same window does select all when focus comes by Tab.
    QLineEdit plain(QStringLiteral("10"), f.dialog);
    plain.show();
    plain.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(plain.hasFocus());
    EXPECT_TRUE(plain.hasSelectedText());
}

TEST(ClusterDialog, TheToleranceTextAndTrackBarKeepInStep)
{
    TDialogFixture f;
    int barChanges = 0;
    QObject::connect(f.ToleranceBar(), &QSlider::valueChanged, [&] { ++barChanges; });

    // The third key turns 25 into 250, which is above the bar's maximum, so text and bar both end
    // at 127.
    f.Type(f.ToleranceText(), "250");
    EXPECT_EQ(f.ToleranceText()->text(), "127");
    EXPECT_EQ(f.ToleranceBar()->value(), 127);

    // An emptied text stays empty rather than turning into 0, although the bar goes to 0;
    // otherwise the user could not clear the field to type a new number.
    f.Type(f.ToleranceText(), "");
    EXPECT_EQ(f.ToleranceText()->text(), "");
    EXPECT_EQ(f.ToleranceBar()->value(), 0);

    f.Type(f.ToleranceText(), "64");
    EXPECT_EQ(f.ToleranceBar()->value(), 64);
    EXPECT_EQ(barChanges, 0) << "moving the bar from the text must not come back as a bar change";

    // In this direction the signal must fire, and exactly once: writing 55 into the text must not
    // move the bar a second time.
    f.ToleranceBar()->setValue(55);
    EXPECT_EQ(f.ToleranceText()->text(), "55");
    EXPECT_EQ(f.ToleranceBar()->value(), 55);
    EXPECT_EQ(barChanges, 1);
}

TEST(ClusterDialog, AClearedToleranceRunsWithToleranceZeroOnTheChosenChannel)
{
    TDialogFixture f;
    f.Type(f.ToleranceText(), "");
    f.Find<QComboBox>("CbChannel")->setCurrentIndex(3);
    QTest::mouseClick(f.Apply(), Qt::LeftButton);
    ASSERT_NE(f.dialog->Worker(), nullptr);
    EXPECT_EQ(f.dialog->Worker()->GetTolerance(), 0);
    EXPECT_EQ(f.dialog->Worker()->GetChannel(), TChannel::chBlue);
}

TEST(ClusterDialog, TheArrowsStepTheNumberBetweenOneAnd99)
{
    TDialogFixture f;
    auto* arrows = f.Find<TUpDown>("UpDown1");
    // Each case is the typed number, whether the up arrow is clicked, and the text expected. The
    // ends hold at 1 and 99; 500 acts as 99 before the step down, giving 98.
    const std::vector<std::tuple<const char*, bool, const char*>> cases = {
        {"2", true, "3"}, {"2", false, "1"}, {"1", false, "1"}, {"98", true, "99"}, {"99", true, "99"}, {"500", false, "98"},
    };
    for (const auto& [typed, up, shown] : cases) {
        SCOPED_TRACE(typed);
        f.Type(f.NumClusters(), typed);
        QTest::mouseClick(up ? arrows->UpButton() : arrows->DownButton(), Qt::LeftButton);
        EXPECT_EQ(f.NumClusters()->text(), shown);
    }
}

TEST(ClusterDialog, ApplyWhileTheMainWindowIsBusyShowsTheBusyMessage)
{
    TDialogFixture f;
    f.surface.Busy = true;
    QTest::mouseClick(f.Apply(), Qt::LeftButton);
    EXPECT_EQ(f.dialog->Worker(), nullptr);
    ASSERT_EQ(f.boxes.Shown.size(), 1u);
    EXPECT_EQ(f.boxes.Shown[0].Text, "The application is busy processing.\r\nPlease try again later.");
    EXPECT_EQ(f.boxes.Shown[0].Caption, kCaption);
    EXPECT_EQ(f.boxes.Shown[0].Flags, MB_OK | MB_ICONERROR);
}

TEST(ClusterDialog, AnImageWithoutPixelsStartsNothing)
{
    TDialogFixture f;
    // Assigning to the same bitmap object keeps the address the dialog was given, so the open
    // window sees the empty image.
    f.surface.Image = TBitmap(0, 0);
    QTest::mouseClick(f.Apply(), Qt::LeftButton);
    EXPECT_EQ(f.dialog->Worker(), nullptr);
    ASSERT_EQ(f.boxes.Shown.size(), 1u);
    EXPECT_EQ(f.boxes.Shown[0].Text, "The image has no pixels to segment.");
    EXPECT_EQ(f.boxes.Shown[0].Caption, kCaption);
}

TEST(ClusterDialog, StopKeepsItsCaptionUntilTheRunHasEnded)
{
    TDialogFixture f;
    QTest::mouseClick(f.Apply(), Qt::LeftButton);
    // This copy of the pointer is usable only until FinishRun, where the worker is freed.
    TClusteringSegmentation* worker = f.dialog->Worker();
    ASSERT_NE(worker, nullptr);
    // Stop also shows the number as it reads it.
    f.Type(f.NumClusters(), " 7x");
    QTest::mouseClick(f.Apply(), Qt::LeftButton);
    EXPECT_TRUE(worker->Terminated());
    EXPECT_EQ(f.NumClusters()->text(), "7");
    // The stop is only a request at this point; the caption returns to Apply once the end of the
    // run has been delivered. A stopped run also finishes with the status Done.
    EXPECT_EQ(f.Apply()->text(), "&Stop");
    f.FinishRun();
    EXPECT_EQ(f.dialog->Worker(), nullptr);
    EXPECT_EQ(f.Apply()->text(), "&Apply");
    EXPECT_EQ(f.surface.Status, "Done.");
    EXPECT_FALSE(f.surface.Busy);
}

TEST(ClusterDialog, ClosingIsRefusedDuringARunAndTheNextWindowHasTheDefaults)
{
    TDialogFixture f;
    // All three settings are moved off their defaults, so the checks on the next window would
    // notice any value carried over.
    f.Type(f.NumClusters(), "3");
    f.Type(f.ToleranceText(), "20");
    f.Find<QComboBox>("CbChannel")->setCurrentIndex(2);
    QTest::mouseClick(f.Apply(), Qt::LeftButton);
    EXPECT_FALSE(f.dialog->close());
    EXPECT_TRUE(f.dialog->isVisible());
    f.FinishRun();
    EXPECT_TRUE(f.dialog->close());
    // Closing only schedules the deletion, so it has to be delivered before the pointer can turn
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.dialog.isNull()) << "a closed window frees itself";

    // Lives on the stack although it has a parent: it is destroyed before the fixture and removes
    // itself from the owner's children, so the owner does not delete it again.
    TClustDialog next(&f.owner, &f.surface, &f.surface.Image);
    EXPECT_EQ(next.findChild<QLineEdit*>("EdNumClusters")->text(), "2");
    EXPECT_EQ(next.findChild<QLineEdit*>("EdTolerance")->text(), "10");
    EXPECT_EQ(next.findChild<QSlider*>("TbTolerance")->value(), 10);
    EXPECT_EQ(next.findChild<QComboBox*>("CbChannel")->currentText(), "Luminosity");
}

TEST(ClusterDialog, DestroyedDuringARunItStopsTheRunWhichThenTouchesNothing)
{
    TDialogFixture f;
    const auto original = PixelsOf(f.surface.Image);
    QTest::mouseClick(f.Apply(), Qt::LeftButton);
    ASSERT_NE(f.dialog->Worker(), nullptr);
    delete f.dialog.data();
    // Delivers whatever the run had posted before the window went. The checks below show that none
    // of it cleared the busy state, reported an image change or altered a pixel.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(std::count(f.surface.BusyChanges.begin(), f.surface.BusyChanges.end(), false), 0);
    EXPECT_EQ(f.surface.ImageChangedCount, 0);
    EXPECT_NE(f.surface.Status, "Done.");
    EXPECT_EQ(PixelsOf(f.surface.Image), original);
}

TEST(ClusterDialog, HelpShowsTopic1001)
{
    TDialogFixture f;
    std::vector<std::pair<int, long>> requests;
    Application->HelpHandler = [&](const QString&, int command, long data) {
        requests.emplace_back(command, data);
        return true;
    };
    QTest::mouseClick(f.Find<QPushButton>("Button2"), Qt::LeftButton);
    // The handler refers to the local list of requests and Application outlives this test, so it
    // is removed before the list goes out of scope.
    Application->HelpHandler = nullptr;
    EXPECT_EQ(requests, (std::vector<std::pair<int, long>>{{HELP_CONTEXT, 1001}}));
}

} // namespace
