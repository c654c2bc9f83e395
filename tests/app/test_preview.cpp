// Preview in the histogram tool window: the view shows the picture as Apply would band it,
// pixel for pixel at any zoom, the newest change wins, and the preview ends when it must.
#include "MainFormFixture.h"

#include "Eventually.h"
#include "HistDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The helpers are public because the endings below are plain lambdas outside the class and call
// them through a PreviewTest reference or the class name.
class PreviewTest : public MainFormTest {
public:
    // Calls the timer's handler directly, so no test has to wait for that timer. The window is
    // looked up by type among the form's children, so an earlier one that is still closing could
    // be found instead of the new one.
    THistogramDialog* OpenTool()
    {
        Form->SegmentationHistogram->trigger();
        auto* tool = Form->findChild<THistogramDialog*>();
        tool->KickStartTimerTimer(nullptr);
        return tool;
    }
    static QCheckBox* PreviewBox(THistogramDialog* tool) { return tool->findChild<QCheckBox*>(QStringLiteral("Preview")); }
    static QLineEdit* Field(THistogramDialog* tool) { return tool->findChild<QLineEdit*>(QStringLiteral("EdThreshold")); }
    // Grabs the widget as it is painted. QImage comparison takes the format into account too, so
    // all grabs are brought to one format.
    QImage Shown() const { return Form->Display->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Returns only after the run has reported its end, so callers can compare the result at once.
    // A failed ASSERT leaves just this function, and the calling test goes on.
    void Apply(THistogramDialog* tool)
    {
        QPushButton* apply = tool->findChild<QPushButton*>(QStringLiteral("Apply"));
        ASSERT_EVENTUALLY(apply->isEnabled());
        QTest::mouseClick(apply, Qt::LeftButton);
        ASSERT_EVENTUALLY_EQ_WITHIN(Form->GetStatusBar()->SimpleText(), QStringLiteral("Done."), 10000);
    }
};

struct TZoomCase {
    // Becomes the suffix of the test's name, so it must be unique in the suite and contain no
    // spaces.
    const char* Name;
    const char* File; // its extension picks the format: GIF has a palette, BMP 24-bit pixels
    TZoom Zoom;
};

class PreviewZoomTest : public PreviewTest, public ::testing::WithParamInterface<TZoomCase> {};

TEST_P(PreviewZoomTest, ThePreviewShowsWhatApplyGivesAtTheZoom)
{
    const TZoomCase& c = GetParam();
    // 701x469 divides evenly by neither 3 nor 5, so the reduced zooms end in a partial pixel:
    // 701/3 is 233 with 2 left over. Rounding that differs between the preview and the applied
    // image would show there.
    SizeView(240, 180);
    Form->LoadImage(WriteImageFile(QString::fromLatin1(c.File), 701, 469, 3));
    Form->SetZoom(c.Zoom, QPoint(0, 0));
    const QImage original = Shown();
    THistogramDialog* tool = OpenTool();
    PreviewBox(tool)->setChecked(true);
    // The thresholds are out of order on purpose of the comparison: the preview has to treat such
    // a list just as Apply does.
    Field(tool)->setText(QStringLiteral("170,40,100"));
    ASSERT_EVENTUALLY(Form->GetView()->ShowsPreview());
    const QImage preview = Shown();
    // Without this check, a preview that changed nothing could pass the comparison below if Apply
    // changed nothing either.
    EXPECT_NE(preview, original);
    Apply(tool);
    EXPECT_FALSE(Form->GetView()->ShowsPreview());
    // The preview is over by now, so this grab shows the working image itself, banded by the run.
    EXPECT_EQ(preview, Shown());
}

INSTANTIATE_TEST_SUITE_P(Zooms, PreviewZoomTest,
                         ::testing::Values(TZoomCase{"ActualSize", "a.bmp", {1, 1}},
                                           TZoomCase{"Reduced", "a.bmp", {1, 3}},
                                           TZoomCase{"ReducedFromAPalette", "a.gif", {2, 5}},
                                           TZoomCase{"Magnified", "a.bmp", {3, 1}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PreviewTest, TheLastOfABurstOfChangesIsTheOneShown)
{
    SizeView(240, 180);
    Form->LoadImage(WriteImageFile("a.bmp", 1200, 900, 1));
    Form->SetZoom({1, 4}, QPoint(0, 0));
    THistogramDialog* tool = OpenTool();
    PreviewBox(tool)->setChecked(true);
    // Typed one key at a time, with no time for the previews in between.
    for (const char* text : {"1", "12", "128", "128,", "128,2", "128,20", "128,200", "30,128,200"})
        Field(tool)->setText(QString::fromLatin1(text));
    ASSERT_EVENTUALLY(Form->GetView()->ShowsPreview());
    // ShowsPreview may already be true for an earlier text of the burst, and it doesn't tell which
    // one is shown. The pause gives the last text's preview time to arrive.
    QTest::qWait(300);
    const QImage preview = Shown();
    Apply(tool);
    EXPECT_EQ(preview, Shown());
}

TEST_F(PreviewTest, TheChannelSuggestAndClearChangeThePreview)
{
    SizeView(240, 180);
    Form->LoadImage(WriteImageFile("a.bmp", 300, 200, 2));
    THistogramDialog* tool = OpenTool();
    PreviewBox(tool)->setChecked(true);
    Field(tool)->setText(QStringLiteral("128"));
    ASSERT_EVENTUALLY(Form->GetView()->ShowsPreview());
    const QImage luminosity = Shown();
    tool->findChild<QComboBox*>(QStringLiteral("CbHistChannel"))->setCurrentIndex(1);
    // ShowsPreview can't tell one preview from the next, so each step waits until the pixels
    // differ from the grab before it.
    ASSERT_EVENTUALLY(Shown() != luminosity);
    const QImage red = Shown();
    QTest::mouseClick(tool->findChild<QPushButton*>(QStringLiteral("Suggest")), Qt::LeftButton);
    ASSERT_EVENTUALLY(Shown() != red);
    QTest::mouseClick(tool->findChild<QPushButton*>(QStringLiteral("Clear")), Qt::LeftButton);
    ASSERT_EVENTUALLY(!Form->GetView()->ShowsPreview());
}

// How the preview may end, each leaving the working image as it was.
struct TEnding {
    const char* Name;
    // A plain function pointer, so the lambdas can't capture anything and get the fixture and the
    // tool window as arguments.
    void (*End)(PreviewTest& test, THistogramDialog* tool);
};

class PreviewEndingTest : public PreviewTest, public ::testing::WithParamInterface<TEnding> {};

TEST_P(PreviewEndingTest, ThePreviewEnds)
{
    Form->LoadImage(WriteImageFile("a.bmp", 300, 200));
    const quint64 content = ContentOf(*Form->GetWorkingBitmap());
    THistogramDialog* tool = OpenTool();
    PreviewBox(tool)->setChecked(true);
    Field(tool)->setText(QStringLiteral("90,180"));
    ASSERT_EVENTUALLY(Form->GetView()->ShowsPreview());
    // The preview is only shown: the working image must still have the content it had before the
    // tool opened.
    EXPECT_EQ(ContentOf(*Form->GetWorkingBitmap()), content);
    GetParam().End(*this, tool);
    EXPECT_FALSE(Form->GetView()->ShowsPreview());
    // The preview must be gone as soon as the ending returns, and stay gone. The pause lets a
    // preview that was still being computed arrive late, and it must not be shown.
    QTest::qWait(100);
    EXPECT_FALSE(Form->GetView()->ShowsPreview());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, PreviewEndingTest,
    ::testing::Values(TEnding{"Unchecked", [](PreviewTest&, THistogramDialog* tool) { PreviewTest::PreviewBox(tool)->setChecked(false); }},
                      TEnding{"WindowClosed", [](PreviewTest&, THistogramDialog* tool) { tool->close(); }},
                      TEnding{"AnotherPicture",
                              [](PreviewTest& test, THistogramDialog*) {
                                  // The same size as the first picture, so the preview has to end
                                  // because of the load itself and not because the dimensions
                                  // changed.
                                  test.Form->LoadImage(test.WriteImageFile("b.bmp", 300, 200, 5));
                              }},
                      TEnding{"ARunStarts", [](PreviewTest& test, THistogramDialog* tool) { test.Apply(tool); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PreviewTest, TheBoxIsOffAtFirstAndThenAsTheUserLeftIt)
{
    Form->LoadImage(WriteImageFile("a.bmp", 30, 20));
    THistogramDialog* tool = OpenTool();
    EXPECT_FALSE(PreviewBox(tool)->isChecked());
    PreviewBox(tool)->setChecked(true);
    tool->close();
    // The closed window is destroyed later, from the event loop. Until then OpenTool could find it
    // again, and the check below would read the old box instead of a new window's.
    ASSERT_EVENTUALLY(Form->findChild<THistogramDialog*>() == nullptr);
    EXPECT_TRUE(PreviewBox(OpenTool())->isChecked());
}

} // namespace
