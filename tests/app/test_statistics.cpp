// Segmentation, Statistics: the region statistics of the working image after a run of either
// tool window, against the picture the run started from.
#include "MainFormFixture.h"

#include "ClusterDialog.h"
#include "Eventually.h"
#include "HistDialog.h"
#include "Statistics.h"
#include "clustseg.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <map>

namespace {

using StatisticsTest = MainFormTest;

// The range starts inverted (255 down to 0), so the first value counted sets both ends. This works
// for values from 0 to 255.
struct TCount {
    unsigned Low = 255, High = 0;
    std::uint64_t Pixels = 0;
};

// Per colour of the result: the range of the source's values under it and the count.
std::map<TColor, TCount> CountsOf(const TBitmap& source, const TBitmap& result, unsigned (*value)(TColor))
{
    // Built straight from the pixels, so the dialog's figures are checked against a second,
    // independent count.
    std::map<TColor, TCount> counts;
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x) {
            // A colour met for the first time gets a default entry, with the inverted range and no
            // pixels. The loops take the size of the source for both pictures, so the result must
            // be at least as large.
            TCount& c = counts[result.GetPixel(x, y)];
            const unsigned v = value(source.GetPixel(x, y));
            c.Low = std::min(c.Low, v);
            c.High = std::max(c.High, v);
            ++c.Pixels;
        }
    return counts;
}

// Compares the regions that the dialog holds, and then a sample of its table, with the expected
// counts. The expected map must not be empty, as the first region is read below. A failed ASSERT
// leaves this helper but not the test that called it.
void ExpectTable(const TStatisticsDialog& window, const std::map<TColor, TCount>& expected)
{
    ASSERT_EQ(window.GetRegions().size(), expected.size());
    for (const TRegionStatistic& r : window.GetRegions()) {
        // Checked before at(), which throws for a colour that is not in the map.
        ASSERT_TRUE(expected.count(r.Colour)) << ColourText(r.Colour).toStdString();
        const TCount& c = expected.at(r.Colour);
        EXPECT_EQ(r.Low, c.Low);
        EXPECT_EQ(r.High, c.High);
        EXPECT_EQ(r.Pixels, c.Pixels);
    }
    const auto* table = window.findChild<QTableWidget*>(QStringLiteral("Table"));
    ASSERT_EQ(table->rowCount(), int(expected.size()));
    // Row 0 must show the first region of GetRegions, so the table has to keep that order. Column
    // 0 holds the colour and column 3 the pixel count.
    const TRegionStatistic& first = window.GetRegions().front();
    EXPECT_EQ(table->item(0, 0)->text(), ColourText(first.Colour));
    EXPECT_FALSE(table->item(0, 0)->icon().isNull()) << "a swatch of the colour";
    EXPECT_EQ(table->item(0, 3)->text(), QString::number(first.Pixels));
}

// The plain mean of the three channels, rounded down: 10, 20 and 25 add up to 55 and give 18.
unsigned Luminosity(TColor c) { return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3; }
unsigned Red(TColor c) { return GetRValue(c); }

TEST_F(StatisticsTest, AfterAHistogramRunTheTableDescribesTheBandsOfTheSourceValues)
{
    EXPECT_FALSE(Form->SegmentationStatistics->isEnabled());
    Form->LoadImage(WriteImageFile("a.bmp", 60, 40));
    EXPECT_FALSE(Form->SegmentationStatistics->isEnabled()) << "no run yet";
    // A copy, because the run changes the working bitmap and the expected ranges need the values
    // from before it.
    const TBitmap source = *Form->GetWorkingBitmap();

    Form->SegmentationHistogram->trigger();
    auto* tool = Form->findChild<THistogramDialog*>();
    tool->KickStartTimerTimer(nullptr);
    tool->findChild<QLineEdit*>(QStringLiteral("EdThreshold"))->setText(QStringLiteral("60,128"));
    QPushButton* apply = tool->findChild<QPushButton*>(QStringLiteral("Apply"));
    // A click on a disabled button does nothing, so the test waits for Apply before it clicks.
    ASSERT_EVENTUALLY_WITHIN(apply->isEnabled(), 5000);
    QTest::mouseClick(apply, Qt::LeftButton);
    // The run goes on after the click returns. Its result and the Statistics command are looked at
    // once the status bar reports the end.
    ASSERT_EVENTUALLY_EQ_WITHIN(Form->GetStatusBar()->SimpleText(), QStringLiteral("Done."), 10000);
    ASSERT_TRUE(Form->SegmentationStatistics->isEnabled());

    Form->SegmentationStatistics->trigger();
    TStatisticsDialog* window = Form->GetStatisticsTool();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Region Statistics"));
    ExpectTable(*window, CountsOf(source, *Form->GetWorkingBitmap(), Luminosity));

    // Copy and Export give the same CSV text.
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Copy")), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("colour,low,high,pixels,percent\n")));
    // One line end for the header and one for each region, the last included: three regions give
    // four.
    EXPECT_EQ(copied.count(u'\n'), 1 + int(window->GetRegions().size()));
    const QString csv = PathOf(QStringLiteral("regions.csv"));
    // Replaces the file dialog with a function that returns the path at once, so nothing waits for
    // a user. It refers to a local of this test, which must still exist when Export is clicked.
    window->ExportDialog = [&] { return csv; };
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Export")), Qt::LeftButton);
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), copied);
    // A name without an extension gets ".csv".
    window->ExportDialog = [&] { return PathOf(QStringLiteral("bare")); };
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Export")), Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(PathOf(QStringLiteral("bare.csv"))));
    EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("bare"))));

    // Left open, the table follows the next run.
    tool->findChild<QLineEdit*>(QStringLiteral("EdThreshold"))->setText(QStringLiteral("100"));
    for (int tick = 0; tick < 6; ++tick) // the text settles
        tool->ChangeTimerTimer(nullptr);
    // The second run starts from the result of the first, so its ranges are counted against this
    // copy and not against the picture as opened.
    const TBitmap banded = *Form->GetWorkingBitmap();
    ASSERT_EVENTUALLY(tool->cursor().shape() == Qt::ArrowCursor); // the first run has ended
    QTest::mouseClick(apply, Qt::LeftButton);
    // One threshold makes two bands, so the table reaching two regions is the sign that it has
    // taken up the second run.
    ASSERT_EVENTUALLY_WITHIN(window->GetRegions().size() == 2, 10000);
    ExpectTable(*window, CountsOf(banded, *Form->GetWorkingBitmap(), Luminosity));

    // A new picture: the table is gone and so is the command, until the next run.
    QPointer<TStatisticsDialog> gone = window;
    Form->LoadImage(WriteImageFile("b.bmp", 10, 10));
    // The QPointer turns null when the dialog is destroyed, which tells a deleted window from one
    // that is merely hidden.
    ASSERT_EVENTUALLY(gone.isNull());
    EXPECT_EQ(Form->GetStatisticsTool(), nullptr);
    EXPECT_FALSE(Form->SegmentationStatistics->isEnabled());
}

TEST_F(StatisticsTest, AfterAClusteringRunTheValuesAreThoseOfTheRunsChannel)
{
    Form->LoadImage(WriteImageFile("a.bmp", 40, 30, 3));
    const TBitmap source = *Form->GetWorkingBitmap();
    Form->SegmentationClustering->trigger();
    auto* tool = Form->findChild<TClustDialog*>();
    // The channel chosen here decides the value function for the expected table: Red below, where
    // the histogram test takes Luminosity.
    tool->findChild<QComboBox*>(QStringLiteral("CbChannel"))->setCurrentIndex(1); // red
    tool->findChild<QLineEdit*>(QStringLiteral("EdNumClusters"))->setText(QStringLiteral("3"));
    QTest::mouseClick(tool->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    ASSERT_NE(tool->Worker(), nullptr);
    EXPECT_FALSE(Form->SegmentationStatistics->isEnabled()) << "not while the run is in progress";
    // WaitFor returns when the worker is done, but the main thread has yet to handle what was
    // posted to it. Sending the posted events completes the run, and after that the command must
    // be enabled.
    tool->Worker()->WaitFor();
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(Form->SegmentationStatistics->isEnabled());

    Form->SegmentationStatistics->trigger();
    ASSERT_NE(Form->GetStatisticsTool(), nullptr);
    ExpectTable(*Form->GetStatisticsTool(), CountsOf(source, *Form->GetWorkingBitmap(), Red));
}

} // namespace
