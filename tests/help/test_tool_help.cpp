// The tool windows' Help buttons, through to the help viewer: each opens its own topic of the
// manual.
#include "FakeSurface.h"
#include "Forms.h"
#include "HelpViewer.h"
#include "HistDialog.h"
#include "MessageRecorder.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {
// Points the application at the manual for the life of a test.
struct ManualAsHelpFile {
    ManualAsHelpFile() : Saved(Application->HelpFile) { Application->HelpFile = QStringLiteral(PARVALO_MANUAL); }
    ~ManualAsHelpFile() { Application->HelpFile = Saved; }
    QString Saved;
};
} // namespace

TEST(ToolWindowHelp, HistogramHelpButtonShowsTheHistogramTopic)
{
    ManualAsHelpFile manual;
    TMessageRecorder messages;
    TFakeSurface surface;
    surface.Image.SetSize(4, 4);
    auto* window = new THistogramDialog(&surface, &surface.Image);
    window->show();
    auto* help = window->findChild<QPushButton*>(QStringLiteral("Button1"));
    ASSERT_NE(help, nullptr);
    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_NE(THelpViewer::Instance(), nullptr);
    EXPECT_TRUE(THelpViewer::Instance()->isVisible());
    EXPECT_EQ(THelpViewer::Instance()->CurrentAnchor(), QStringLiteral("1002"));
    EXPECT_TRUE(messages.Shown.empty());
    delete window;
}
