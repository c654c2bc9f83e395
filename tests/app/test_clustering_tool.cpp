// The clustering tool window as the main window opens and closes it, a run from Apply to
// "Done." on the working image, and Stop during a long seeding.
#include "MainFormFixture.h"

#include "ClusterDialog.h"
#include "clustseg.h"
#include "Eventually.h"
#include "SeedingPicture.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>
#include <set>

namespace {

using ClusteringToolTest = MainFormTest;

// Finds the tool among the form's children, so the result is null while no tool window exists. It
// returns a single match even if there were several, which is why the test for one window counts
// with findChildren instead.
TClustDialog* ToolOf(TMainForm& form) { return form.findChild<TClustDialog*>(); }

TEST_F(ClusteringToolTest, ApplyPaintsTheWorkingImageWithLabelColors)
{
    Form->LoadImage(WriteImageFile("a.bmp", 120, 80));
    const TBitmap* working = Form->GetWorkingBitmap();
    Form->SegmentationClustering->trigger();
    TClustDialog* tool = ToolOf(*Form);
    tool->findChild<QLineEdit*>(QStringLiteral("EdNumClusters"))->setText(QStringLiteral("5"));
    QPushButton* apply = tool->findChild<QPushButton*>(QStringLiteral("Button1"));
    QTest::mouseClick(apply, Qt::LeftButton);
    ASSERT_NE(tool->Worker(), nullptr);
    tool->Worker()->WaitFor(); // serves the run's main-thread steps until it ends
    // Delivers events still posted when the wait returns, before checking that the tool has let go
    // of its worker.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(tool->Worker(), nullptr);
    EXPECT_TRUE(Form->GetStatusBar()->SimpleText().startsWith(QStringLiteral("Done."))) << Form->GetStatusBar()->SimpleText().toStdString();
    EXPECT_FALSE(Form->GetBusy());
    EXPECT_TRUE(Form->FileOpen->isEnabled());
    EXPECT_EQ(apply->text(), QStringLiteral("&Apply"));
    EXPECT_EQ(Form->GetWorkingBitmap(), working);
    // Five clusters: the white background and the palette's next five colours, nothing else.
    const std::set<TColor> labels = {clWhite, clTeal, clOlive, clLime, clFuchsia, clGreen};
    // Every pixel must have one of the six colours, but not every colour has to occur.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_TRUE(labels.count(working->GetPixel(x, y))) << x << "," << y;
}

TEST_F(ClusteringToolTest, StopDuringALongSeedingEndsTheRunAtOnceWithTheImageUnchanged)
{
    ASSERT_NO_FATAL_FAILURE(StartLongSeeding());
    TClustDialog* tool = ToolOf(*Form);
    QPushButton* stop = tool->findChild<QPushButton*>(QStringLiteral("Button1"));
    EXPECT_EQ(stop->text(), QStringLiteral("&Stop"));
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_EVENTUALLY_WITHIN(stop->text() == QStringLiteral("&Apply"), 5000);
    const double ms = clock.nsecsElapsed() / 1e6;
    EXPECT_LT(ms, kEndingBoundMs) << "the run ended " << ms << " ms after Stop";
    EXPECT_EQ(Form->GetStatusBar()->SimpleText(), QStringLiteral("Done."));
    EXPECT_FALSE(Form->GetBusy());
    EXPECT_TRUE(Form->FileOpen->isEnabled());
    // Stopped before the first pass: the picture is as it was opened.
    const TBitmap* working = Form->GetWorkingBitmap();
    const TBitmap opened = RareValuesPicture(6000, 4000);
    for (int y = 0; y < opened.Height(); ++y)
        ASSERT_EQ(std::memcmp(working->ScanLine(y), opened.ScanLine(y), std::size_t(3 * opened.Width())), 0) << y;
}

TEST_F(ClusteringToolTest, ClosingTheMainWindowDuringARunStopsIt)
{
    // Six million pixels, to keep the run going while the form is destroyed.
    Form->LoadImage(WriteImageFile("big.bmp", 3000, 2000));
    Form->SegmentationClustering->trigger();
    TClustDialog* tool = ToolOf(*Form);
    tool->ApplyClusteringExecute(nullptr);
    ASSERT_TRUE(RunLoopUntilProgress(0, 5000));
    // The tool is a child of the form and goes with it, so the tool pointer must not be used from
    // here on.
    Form.reset();
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_TRUE(Boxes.Shown.empty());
}

} // namespace
