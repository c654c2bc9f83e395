// What both tool windows share as the main window opens and closes them: one window of each
// kind at a time, and a fresh one, with its defaults, after closing.
#include "MainFormFixture.h"

#include "ClusterDialog.h"
#include "Eventually.h"
#include "HistDialog.h"

#include <QLineEdit>

namespace {

// What the shared test needs to know about one tool: its window type, the handler and the command
// that open it, and a line edit with a test value and its default. Edited must differ from
// Default, or text left over from the first window would go unnoticed.
struct THistogramTool {
    using TWindow = THistogramDialog;
    static void Execute(TMainForm& form) { form.SegmentationHistogramExecute(); }
    static QAction* Command(TMainForm& form) { return form.SegmentationHistogram; }
    static constexpr const char* Field = "EdThreshold";
    static constexpr const char* Edited = "12";
    static constexpr const char* Default = "";
};

// Offers the same member names as THistogramTool, because the test reaches them through TypeParam.
struct TClusteringTool {
    using TWindow = TClustDialog;
    static void Execute(TMainForm& form) { form.SegmentationClusteringExecute(); }
    static QAction* Command(TMainForm& form) { return form.SegmentationClustering; }
    static constexpr const char* Field = "EdNumClusters";
    static constexpr const char* Edited = "7";
    static constexpr const char* Default = "2";
};

template <class TTool> class ToolWindowTest : public MainFormTest {};
using TTools = ::testing::Types<THistogramTool, TClusteringTool>;
TYPED_TEST_SUITE(ToolWindowTest, TTools);

TYPED_TEST(ToolWindowTest, OneWindowAtATimeAndAFreshOneAfterClosing)
{
    using TWindow = typename TypeParam::TWindow;
    // The base class depends on the type parameter, so its members have to be named through this.
    TMainForm& form = *this->Form;
    const auto field = [](TWindow* w) { return w->template findChild<QLineEdit*>(QString::fromLatin1(TypeParam::Field)); };
    // Calls the handler directly, which works even when the action is disabled and trigger() would
    // do nothing.
    TypeParam::Execute(form); // no image yet: nothing
    EXPECT_EQ(form.findChild<TWindow*>(), nullptr);

    form.LoadImage(this->WriteImageFile("a.bmp", 40, 30));
    TypeParam::Command(form)->trigger();
    QPointer<TWindow> first = form.findChild<TWindow*>();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    field(first)->setText(QString::fromLatin1(TypeParam::Edited));
    TypeParam::Command(form)->trigger();
    EXPECT_EQ(form.findChildren<TWindow*>().size(), 1);
    EXPECT_EQ(form.findChild<TWindow*>(), first.data());

    first->close();
    // Waits for the deletion, since findChild could otherwise return the old window as the second
    // one.
    ASSERT_EVENTUALLY(first.isNull());
    TypeParam::Command(form)->trigger();
    TWindow* second = form.findChild<TWindow*>();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(field(second)->text(), QString::fromLatin1(TypeParam::Default));
}

} // namespace
