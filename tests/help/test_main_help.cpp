// Help from the main window: Help, Contents and F1 open the contents; Help, About shows a
// modal About box owned by the main window, destroyed when it closes.
#include "HelpRecorder.h"
#include "HelpViewer.h"
#include "Main.h"
#include "MessageRecorder.h"
#include "about.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {
struct MainHelpTest : ::testing::Test {
    void SetUp() override
    {
        Form.show();
        Form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    }

    // Runs Help, About; `whileOpen` gets the box once it is up and active. A box that does
    // not close within 2 s is closed, and counts as a failure.
    void RunAbout(const std::function<void(TAboutBox&)>& whileOpen)
    {
        QTimer::singleShot(0, &Form, [this, whileOpen] {
            auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "Help, About showed no modal About box";
                return;
            }
            Boxes.push_back(box);
            QObject::connect(box, &QObject::destroyed, &Form, [this] { ++Destroyed; });
            box->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(box));
            EXPECT_EQ(box->parentWidget(), &Form);
            whileOpen(*box);
            QTimer::singleShot(2000, box, [box] {
                if (box->isVisible()) {
                    ADD_FAILURE() << "the About box did not close";
                    box->done(QDialog::Rejected);
                }
            });
        });
        Form.HelpAbout->trigger();
    }

    TMessageRecorder Messages;
    THelpRecorder Help;
    TMainForm Form;
    std::vector<QPointer<TAboutBox>> Boxes;
    int Destroyed = 0;
};
} // namespace

TEST_F(MainHelpTest, HelpContentsAndF1OpenTheContents)
{
    const std::vector<THelpCall> contents{{Application->HelpFile, HELP_FINDER, 0}};
    Form.HelpContents->trigger();
    EXPECT_EQ(Help.Calls, contents);

    Help.Calls.clear();
    QTest::keyClick(&Form, Qt::Key_F1);
    EXPECT_EQ(Help.Calls, contents);

    // F1 reaches the window's command from the view as well.
    Help.Calls.clear();
    QTest::keyClick(Form.Display, Qt::Key_F1);
    EXPECT_EQ(Help.Calls, contents);
}

TEST_F(MainHelpTest, HelpAboutTwiceMakesTwoBoxesEachDestroyedWhenClosed)
{
    for (int run = 1; run <= 2; ++run) {
        RunAbout([](TAboutBox& box) {
            EXPECT_TRUE(box.isModal());
            EXPECT_FALSE(QApplication::activeWindow() == nullptr);
            QTest::mouseClick(box.OKButton, Qt::LeftButton);
        });
        ASSERT_EQ(int(Boxes.size()), run);
        EXPECT_TRUE(Boxes.back().isNull()) << "box " << run << " outlived Help, About";
        EXPECT_EQ(Destroyed, run);
    }
    EXPECT_TRUE(Help.Calls.empty());
}

TEST_F(MainHelpTest, F1InTheAboutBoxOpensItsTopicOnceAndNotTheContents)
{
    RunAbout([](TAboutBox& box) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &box, Qt::Key_F1);
        box.close();
    });
    EXPECT_EQ(Help.Calls, (std::vector<THelpCall>{{Application->HelpFile, HELP_CONTEXT, 1003}}));
    EXPECT_EQ(Destroyed, 1);

    // Back in the main window, F1 opens the contents again.
    Form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    Help.Calls.clear();
    QTest::keyClick(&Form, Qt::Key_F1);
    EXPECT_EQ(Help.Calls, (std::vector<THelpCall>{{Application->HelpFile, HELP_FINDER, 0}}));
}

TEST_F(MainHelpTest, TheHelpWindowOpenedFromTheAboutBoxStaysUsableWhileTheBoxBlocksTheMainWindow)
{
    Application->HelpHandler = &THelpViewer::HelpRequest;
    const QString saved = Application->HelpFile;
    Application->HelpFile = QStringLiteral(PARVALO_MANUAL);
    RunAbout([this](TAboutBox& box) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &box, Qt::Key_F1);
        THelpViewer* viewer = THelpViewer::Instance();
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->CurrentAnchor(), QStringLiteral("1003"));

        // Clicks go through the window system, which drops them for blocked windows.
        QWidget* contents = viewer->ContentsButton;
        QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, {}, contents->mapTo(viewer, contents->rect().center()));
        EXPECT_EQ(viewer->CurrentAnchor(), QStringLiteral("contents"));

        const QPoint inView = Form.Display->mapTo(&Form, Form.Display->rect().center());
        QTest::mousePress(Form.windowHandle(), Qt::LeftButton, {}, inView);
        EXPECT_FALSE(Form.IsDragging());
        QTest::mouseRelease(Form.windowHandle(), Qt::LeftButton, {}, inView);
        box.close();
    });
    Application->HelpFile = saved;
    EXPECT_EQ(Destroyed, 1);
    EXPECT_TRUE(Messages.Shown.empty());
}
