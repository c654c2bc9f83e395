// The tool windows' Help buttons, through to the help viewer: each opens its own topic of the
// manual.
#include "ClusterDialog.h"
#include "FakeSurface.h"
#include "Forms.h"
#include "HelpViewer.h"
#include "HistDialog.h"
#include "MessageRecorder.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {
// Points the application at the manual for the life of a test.
struct ManualAsHelpFile {
    // Takes the old path before replacing it, and the destructor puts it back, so a test that ends
    // early on a failed assertion still leaves the shared Application as it was.
    ManualAsHelpFile() : Saved(Application->HelpFile) { Application->HelpFile = QStringLiteral(PARVALO_MANUAL); }
    ~ManualAsHelpFile() { Application->HelpFile = Saved; }
    QString Saved;
};

// One window to try: how to build it over a surface, the object name of its Help button and the
// anchor expected in the viewer.
struct ToolCase {
    const char* Name;
    std::function<QWidget*(TFakeSurface&)> Create;
    const char* HelpButton;
    const char* Topic;
};
} // namespace

class ToolWindowHelp : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolWindowHelp, HelpButtonShowsTheWindowsTopic)
{
    const ToolCase& c = GetParam();
    ManualAsHelpFile manual;
    TMessageRecorder messages;
    TFakeSurface surface;
    surface.Image.SetSize(4, 4);
    // Drops a viewer left from an earlier case, so that the instance found after the click has to
    // come from this window's button.
    THelpViewer::Release();
    QWidget* window = c.Create(surface);
    window->show();
    auto* help = window->findChild<QPushButton*>(QString::fromLatin1(c.HelpButton));
    ASSERT_NE(help, nullptr);
    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_NE(THelpViewer::Instance(), nullptr);
    EXPECT_TRUE(THelpViewer::Instance()->isVisible());
    EXPECT_EQ(THelpViewer::Instance()->CurrentAnchor(), QString::fromLatin1(c.Topic));
    EXPECT_TRUE(messages.Shown.empty());
    // The window was given pointers to the surface and its image, so it goes before they do.
    delete window;
}

INSTANTIATE_TEST_SUITE_P(Windows, ToolWindowHelp,
    ::testing::Values(
        ToolCase{"Histogram", [](TFakeSurface& s) -> QWidget* { return new THistogramDialog(nullptr, &s, &s.Image); },
                 "Button1", "1002"},
        ToolCase{"Clustering", [](TFakeSurface& s) -> QWidget* { return new TClustDialog(nullptr, &s, &s.Image); },
                 "Button2", "1001"}),
    [](const auto& info) { return std::string(info.param.Name); });
