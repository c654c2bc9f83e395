// The histogram tool window as the main window opens, feeds and closes it.
#include "MainFormFixture.h"

#include "Eventually.h"
#include "HistDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using HistogramToolTest = MainFormTest;

// Gives null until the tool window has been opened, so the menu item must be triggered first.
THistogramDialog* ToolOf(TMainForm& form) { return form.findChild<THistogramDialog*>(); }

QString Label(THistogramDialog* tool, const char* name)
{
    return tool->findChild<QLabel*>(QString::fromLatin1(name))->text();
}

TEST_F(HistogramToolTest, OpeningAnImageRecomputesTheHistograms)
{
    Form->LoadImage(WriteImageFile("small.bmp", 10, 10));
    Form->SegmentationHistogram->trigger();
    THistogramDialog* tool = ToolOf(*Form);
    tool->KickStartTimerTimer(nullptr);
    // The mean is pixels per level over 256 levels: 100 / 256 = 0.390625 here, and 10000 / 256 =
    // 39.0625 for the larger picture, each shown to four digits.
    EXPECT_EQ(Label(tool, "LbMean"), QStringLiteral("0.3906"));
    Form->LoadImage(WriteImageFile("large.bmp", 100, 100));
    EXPECT_EQ(Label(tool, "LbMean"), QStringLiteral("39.06"));
}

TEST_F(HistogramToolTest, ApplyRecolorsTheWorkingImage)
{
    Form->LoadImage(WriteImageFile("a.bmp", 120, 80));
    // Kept to check that the run recolours this same bitmap and does not put another in its place.
    const TBitmap* working = Form->GetWorkingBitmap();
    ApplyHistogramThresholds(QStringLiteral("128"));
    EXPECT_FALSE(Form->GetBusy());
    EXPECT_TRUE(Form->FileOpen->isEnabled());
    EXPECT_EQ(Form->GetWorkingBitmap(), working);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            const TColor c = PatternPixel(x, y, 0);
            // One threshold at 128 makes two bands, each painted in its middle grey. A channel sum
            // of 383 gives 127 and so 64, while 384 gives 128 and so 192.
            const unsigned level = (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3 < 128 ? 64 : 192;
            ASSERT_EQ(working->GetPixel(x, y), RGB(level, level, level)) << x << "," << y;
        }
    ASSERT_EVENTUALLY(ToolOf(*Form)->findChild<QPushButton*>(QStringLiteral("Apply"))->isEnabled());
}

TEST_F(HistogramToolTest, ClosingTheMainWindowDuringARunStopsIt)
{
    Form->LoadImage(WriteImageFile("big.bmp", 3000, 2000));
    Form->SegmentationHistogram->trigger();
    THistogramDialog* tool = ToolOf(*Form);
    tool->KickStartTimerTimer(nullptr);
    tool->ApplyClusteringExecute(nullptr);
    ASSERT_TRUE(RunLoopUntilProgress(0, 5000));
    // Destroys the tool window too, so tool must not be used after this.
    Form.reset();
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_TRUE(Boxes.Shown.empty());
}

} // namespace
