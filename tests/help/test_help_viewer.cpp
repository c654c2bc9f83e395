// The help viewer: the contents and each topic by context number, one window for every
// request, navigation and find, and the messages for a missing or unusable help file.
#include "Forms.h"
#include "HelpViewer.h"
#include "MessageRecorder.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {
// The path is fixed by the build. It serves both as the file to request and as the value
// CurrentFile() must return, so it has to be a path the viewer leaves unchanged.
const QString Manual = QStringLiteral(PARVALO_MANUAL);

// The block that holds the anchor, or an invalid block.
QTextBlock BlockOfAnchor(QTextDocument* doc, const QString& name)
{
    // Anchor names belong to the character format of a text fragment, so each fragment of each
    // paragraph is examined; the first match wins.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(name))
                return block;
    return {};
}

// True when the anchor's block starts inside the visible part of the page.
bool AnchorInView(THelpViewer* viewer, const QString& name)
{
    QTextBrowser* b = viewer->Browser;
    const QTextBlock block = BlockOfAnchor(b->document(), name);
    if (!block.isValid())
        return false;
    // The layout gives the block's place in the whole document; taking off the scroll value turns
    // it into a place in the viewport. A block at 900 with the page scrolled to 850 is at 50 and
    // in view; scrolled to 950 it is at -50 and is not.
    const qreal top = b->document()->documentLayout()->blockBoundingRect(block).top() - b->verticalScrollBar()->value();
    return top >= 0 && top < b->viewport()->height();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // The file is closed when f goes out of scope, so the bytes are written out by the time the
    // caller asks the viewer to read them.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Topic 1002 is deliberately absent: the test of a changed file first needs that request to fail,
// then adds the topic.
const QByteArray SmallHelp = "<html><body><h2><a name=\"contents\">Contents</a></h2><p><a href=\"#1001\">One</a></p>"
                             "<h2><a name=\"1001\">Topic one</a></h2><p>First topic.</p></body></html>";
} // namespace

// Anchor is the section expected for the request: a context number is looked up as its decimal
// text, 1001 as "1001", and HELP_FINDER leads to "contents".
struct TopicCase {
    const char* Name;
    int Command;
    long Data;
    const char* Anchor;
};

class HelpViewerTopics : public ::testing::TestWithParam<TopicCase> {};

TEST_P(HelpViewerTopics, OpensTheRequestedSectionInView)
{
    const TopicCase& c = GetParam();
    TMessageRecorder messages;
    // Start from the far end of the page, so that the request has to scroll.
    ASSERT_TRUE(THelpViewer::HelpRequest(Manual, HELP_CONTEXT, 1003));
    THelpViewer* viewer = THelpViewer::Instance();
    // In the AboutBox case the second request names the topic already shown, so this also covers a
    // reader who has scrolled away and asks again.
    viewer->Browser->verticalScrollBar()->setValue(viewer->Browser->verticalScrollBar()->maximum());

    ASSERT_TRUE(THelpViewer::HelpRequest(Manual, c.Command, c.Data));
    EXPECT_TRUE(messages.Shown.empty());
    // The viewer pointer was taken before the second request, so the checks below hold only if the
    // same window served both.
    ASSERT_EQ(viewer, THelpViewer::Instance());
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->CurrentAnchor(), QString::fromLatin1(c.Anchor));
    EXPECT_EQ(viewer->CurrentFile(), Manual);
    EXPECT_TRUE(AnchorInView(viewer, QString::fromLatin1(c.Anchor)));
    // The contents list beside the page follows the shown section.
    ASSERT_NE(viewer->Contents->currentItem(), nullptr);
    // Each list entry carries its anchor in Qt::UserRole; the entry's text is the heading for
    // display.
    EXPECT_EQ(viewer->Contents->currentItem()->data(Qt::UserRole).toString(), QString::fromLatin1(c.Anchor));
}

INSTANTIATE_TEST_SUITE_P(Requests, HelpViewerTopics,
    ::testing::Values(TopicCase{"Contents", HELP_FINDER, 0, "contents"},
                      TopicCase{"ClusteringWindow", HELP_CONTEXT, 1001, "1001"},
                      TopicCase{"HistogramWindow", HELP_CONTEXT, 1002, "1002"},
                      TopicCase{"AboutBox", HELP_CONTEXT, 1003, "1003"}),
    [](const auto& info) { return std::string(info.param.Name); });

// HelpContext and HelpCommand take no file name, so the file comes from Application->HelpFile. The
// test needs Application's handler to lead to the viewer; a THelpRecorder alive here would take
// the requests instead.
TEST(HelpViewer, TheApplicationsHelpRequestsReachTheViewer)
{
    TMessageRecorder messages;
    const QString saved = Application->HelpFile;
    Application->HelpFile = Manual;
    EXPECT_TRUE(Application->HelpContext(1002));
    ASSERT_NE(THelpViewer::Instance(), nullptr);
    EXPECT_EQ(THelpViewer::Instance()->CurrentAnchor(), QStringLiteral("1002"));
    EXPECT_TRUE(Application->HelpCommand(HELP_FINDER, 0));
    EXPECT_EQ(THelpViewer::Instance()->CurrentAnchor(), QStringLiteral("contents"));
    // Application is shared by all tests in the process, so its help file is put back.
    Application->HelpFile = saved;
    EXPECT_TRUE(messages.Shown.empty());
}

TEST(HelpViewer, OneWindowServesEveryRequestAndComesBackWhenClosed)
{
    ASSERT_TRUE(THelpViewer::HelpRequest(Manual, HELP_FINDER, 0));
    THelpViewer* first = THelpViewer::Instance();
    ASSERT_TRUE(THelpViewer::HelpRequest(Manual, HELP_CONTEXT, 1001));
    EXPECT_EQ(THelpViewer::Instance(), first);

    // Closing must only hide the window: the pointer is used again below, and the next request has
    // to show this same object.
    first->close();
    ASSERT_FALSE(first->isVisible());
    ASSERT_TRUE(THelpViewer::HelpRequest(Manual, HELP_CONTEXT, 1002));
    EXPECT_EQ(THelpViewer::Instance(), first);
    EXPECT_TRUE(first->isVisible());

    first->showMinimized();
    ASSERT_TRUE(THelpViewer::HelpRequest(Manual, HELP_CONTEXT, 1001));
    // Being visible is not enough here, since a minimized window counts as visible in Qt; the
    // request must also restore it.
    EXPECT_FALSE(first->isMinimized());
}

TEST(HelpViewer, BackAndForwardRetraceTheVisitedTopics)
{
    // The viewer outlives a single test, and so does its history. Releasing it makes 1001 the
    // first entry, without which Back could be enabled from earlier requests.
    THelpViewer::Release();
    ASSERT_TRUE(THelpViewer::HelpRequest(Manual, HELP_CONTEXT, 1001));
    THelpViewer* viewer = THelpViewer::Instance();
    // The first topic shown is where the history starts.
    EXPECT_FALSE(viewer->BackButton->isEnabled());
    ASSERT_TRUE(THelpViewer::HelpRequest(Manual, HELP_CONTEXT, 1002));
    // click() does nothing on a disabled button, so the state is asserted before each step: Back
    // goes from 1002 to 1001, Forward returns to 1002.
    ASSERT_TRUE(viewer->BackButton->isEnabled());

    viewer->BackButton->click();
    EXPECT_EQ(viewer->CurrentAnchor(), QStringLiteral("1001"));
    EXPECT_TRUE(AnchorInView(viewer, QStringLiteral("1001")));
    ASSERT_TRUE(viewer->ForwardButton->isEnabled());
    viewer->ForwardButton->click();
    EXPECT_EQ(viewer->CurrentAnchor(), QStringLiteral("1002"));

    viewer->ContentsButton->click();
    EXPECT_EQ(viewer->CurrentAnchor(), QStringLiteral("contents"));
}

TEST(HelpViewer, ChoosingAnEntryOfTheContentsListOpensIt)
{
    ASSERT_TRUE(THelpViewer::HelpRequest(Manual, HELP_FINDER, 0));
    THelpViewer* viewer = THelpViewer::Instance();
    QListWidgetItem* entry = nullptr;
    // The entry is looked up by anchor instead of by row, so adding sections to the manual doesn't
    // break the test.
    for (int i = 0; i < viewer->Contents->count(); ++i)
        if (viewer->Contents->item(i)->data(Qt::UserRole).toString() == QStringLiteral("1001"))
            entry = viewer->Contents->item(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Segmentation by Clustering"));

    // visualItemRect() is in viewport coordinates, so the click is sent to the viewport and not to
    // the list widget itself.
    const QRect r = viewer->Contents->visualItemRect(entry);
    QTest::mouseClick(viewer->Contents->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(viewer->CurrentAnchor(), QStringLiteral("1001"));
}

TEST(HelpViewer, FindSearchesThePageAndWrapsAround)
{
    ASSERT_TRUE(THelpViewer::HelpRequest(Manual, HELP_CONTEXT, 1003));
    THelpViewer* viewer = THelpViewer::Instance();

    // "Tolerance level" occurs once, in the clustering topic, above the About box topic: the
    // search from there must wrap to find it, and find it again from itself.
    viewer->FindEdit->setText(QStringLiteral("tolerance level"));
    EXPECT_TRUE(viewer->FindNext());
    EXPECT_EQ(viewer->Browser->textCursor().selectedText(), QStringLiteral("Tolerance level"));
    // The single match is already selected, so searching on from it, in either direction, has to
    // go round the whole page and come back to it. Wrapping is not reported in the status.
    EXPECT_TRUE(viewer->FindNext());
    EXPECT_TRUE(viewer->FindNext(TFindDirection::Backward));
    EXPECT_TRUE(viewer->FindStatus->text().isEmpty());

    viewer->FindEdit->setText(QStringLiteral("no such words in the manual"));
    EXPECT_FALSE(viewer->FindNext());
    EXPECT_EQ(viewer->FindStatus->text(), QStringLiteral("Not found"));
    // A failed search keeps the previous selection.
    EXPECT_EQ(viewer->Browser->textCursor().selectedText(), QStringLiteral("Tolerance level"));
}

TEST(HelpViewer, MissingHelpFileIsReportedAndNothingOpens)
{
    // Without this a viewer left by an earlier test would make the check for a null Instance()
    // fail.
    THelpViewer::Release();
    TMessageRecorder messages;
    EXPECT_FALSE(THelpViewer::HelpRequest(QStringLiteral("MISSING.HLP"), HELP_FINDER, 0));
    EXPECT_EQ(THelpViewer::Instance(), nullptr);
    ASSERT_EQ(messages.Shown.size(), 1u);
    const TShownMessage& m = messages.Shown[0];
    // Only the first line is compared whole; the folders listed after it depend on where the tests
    // run.
    EXPECT_TRUE(m.Text.startsWith(QStringLiteral("Cannot find the help file MISSING.HLP.\r\n"))) << m.Text.toStdString();
    // It says where it looked: beside the executable, then the data folder.
    EXPECT_TRUE(m.Text.contains(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("MISSING.HLP"))));
    EXPECT_TRUE(m.Text.contains(QStringLiteral("/parvalo/MISSING.HLP")));
    EXPECT_EQ(m.Flags, MB_OK | MB_ICONERROR);
}

TEST(HelpViewer, UnknownContextIsReportedAndTheShownTopicStays)
{
    ASSERT_TRUE(THelpViewer::HelpRequest(Manual, HELP_CONTEXT, 1001));
    // Made after the first request, so the one message counted belongs to the unknown number.
    TMessageRecorder messages;
    EXPECT_FALSE(THelpViewer::HelpRequest(Manual, HELP_CONTEXT, 4242));
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text,
              QStringLiteral("The help file %1 has no topic with the context number 4242.").arg(Manual));
    EXPECT_EQ(messages.Shown[0].Flags, MB_OK | MB_ICONERROR);
    // The number must be checked before the viewer moves, so a failed request leaves the reader's
    // place alone.
    EXPECT_EQ(THelpViewer::Instance()->CurrentAnchor(), QStringLiteral("1001"));
}

// Command and Data are the request made on a file holding Bytes; together they decide which
// message is due.
struct BadFileCase {
    const char* Name;
    QByteArray Bytes;
    int Command;
    long Data;
    const char* Message; // %1 is the file's path
};

class HelpViewerBadFiles : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(HelpViewerBadFiles, AreReportedAndNothingOpens)
{
    const BadFileCase& c = GetParam();
    THelpViewer::Release();
    // The folder and the file in it are deleted when dir goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("BAD.HLP"));
    WriteFile(path, c.Bytes);
    TMessageRecorder messages;
    EXPECT_FALSE(THelpViewer::HelpRequest(path, c.Command, c.Data));
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, QString::fromLatin1(c.Message).arg(path));
    // Either outcome is accepted: no viewer made at all, or one made and never shown.
    EXPECT_TRUE(THelpViewer::Instance() == nullptr || !THelpViewer::Instance()->isVisible());
}

// Each file fails for one reason. The byte 0xFC never occurs in UTF-8, and that file does have a
// contents anchor, so only its encoding is at fault. The plain text contains the word 1002 but no
// anchor of that name, and an empty file counts as readable but without contents.
INSTANTIATE_TEST_SUITE_P(Files, HelpViewerBadFiles,
    ::testing::Values(
        BadFileCase{"NotUtf8", QByteArray("<html><body><a name=\"contents\">Inhalt \xfc\xfc</a></body></html>"),
                    HELP_FINDER, 0, "The help file %1 is damaged: it is not a UTF-8 text."},
        BadFileCase{"NoContentsSection", QByteArray("<html><body><h2><a name=\"1001\">One</a></h2></body></html>"),
                    HELP_FINDER, 0, "The help file %1 has no contents."},
        BadFileCase{"PlainTextWithoutTopics", QByteArray("just some words, 1002"), HELP_CONTEXT, 1002,
                    "The help file %1 has no topic with the context number 1002."},
        BadFileCase{"Empty", QByteArray(), HELP_FINDER, 0, "The help file %1 has no contents."}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(HelpViewer, AFolderNamedLikeTheHelpFileIsNotTakenForIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PARVALO.HLP"));
    // Creates a folder at the very path requested, so a test for mere existence would accept it.
    ASSERT_TRUE(QDir().mkpath(path));
    TMessageRecorder messages;
    EXPECT_FALSE(THelpViewer::HelpRequest(path, HELP_FINDER, 0));
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_TRUE(messages.Shown[0].Text.startsWith(QStringLiteral("Cannot find the help file")));
}

TEST(HelpViewer, AHelpFileBesideTheExecutableIsFoundByItsName)
{
    const QString name = QStringLiteral("TEST-BESIDE.HLP");
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    // QFile::copy refuses to replace a file, so a leftover copy is removed first.
    QFile::remove(beside);
    ASSERT_TRUE(QFile::copy(Manual, beside));
    TMessageRecorder messages;
    EXPECT_TRUE(THelpViewer::HelpRequest(name, HELP_CONTEXT, 1002));
    // The request gave a bare name; CurrentFile() must return the full path where it was found.
    EXPECT_EQ(THelpViewer::Instance()->CurrentFile(), beside);
    EXPECT_TRUE(messages.Shown.empty());
    QFile::remove(beside);
}

// Installed under any prefix, the program is in PREFIX/bin and the file in PREFIX/share/parvalo.
TEST(HelpViewer, AnInstalledHelpFileIsFoundInShareParvaloBesideTheBinFolder)
{
    const QString name = QStringLiteral("TEST-SHARE.HLP");
    const QDir exe(QCoreApplication::applicationDirPath());
    const QString share = QDir::cleanPath(exe.filePath(QStringLiteral("../share/parvalo")));
    const QString installed = share + u'/' + name, beside = exe.filePath(name);
    ASSERT_TRUE(QDir().mkpath(share));
    const struct {
        const char* Name;
        bool Beside;
        QString Found;
    } cases[] = {{"only in share/parvalo", false, installed}, {"beside the executable first", true, beside}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both places are cleared in each round, so the second starts without the files of the
        // first.
        QFile::remove(installed);
        QFile::remove(beside);
        ASSERT_TRUE(QFile::copy(Manual, installed));
        // The installed copy exists in both rounds. In the second there are two candidates, which
        // shows that the one beside the executable wins.
        if (c.Beside)
            ASSERT_TRUE(QFile::copy(Manual, beside));
        TMessageRecorder messages;
        EXPECT_TRUE(THelpViewer::HelpRequest(name, HELP_CONTEXT, 1002));
        EXPECT_EQ(THelpViewer::Instance()->CurrentFile(), c.Found);
        EXPECT_TRUE(messages.Shown.empty());
    }
    QFile::remove(installed);
    QFile::remove(beside);
    // Both files are gone by now, so the list must name the places to look whether or not a file
    // is there. Only the first two are fixed here.
    EXPECT_EQ(THelpViewer::SearchPaths(name).mid(0, 2), (QStringList{beside, installed}));
}

TEST(HelpViewer, AHelpFileChangedOnDiskIsReadAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HELP.HLP"));
    WriteFile(path, SmallHelp);
    ASSERT_TRUE(THelpViewer::HelpRequest(path, HELP_CONTEXT, 1001));
    {
        // The scope ends this recorder before the next is made, keeping the expected failure out
        // of the later check for no messages.
        TMessageRecorder messages;
        EXPECT_FALSE(THelpViewer::HelpRequest(path, HELP_CONTEXT, 1002));
        EXPECT_EQ(messages.Shown.size(), 1u);
    }

    QByteArray more = SmallHelp;
    more.replace("</body>", "<h2><a name=\"1002\">Topic two</a></h2><p>Second.</p></body>");
    WriteFile(path, more);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Both versions are written within moments of each other, and a file system with coarse times
    // could stamp them alike. Moving the time 60 s ahead makes the change certain to show;
    // setFileTime needs the file open.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();

    TMessageRecorder messages;
    EXPECT_TRUE(THelpViewer::HelpRequest(path, HELP_CONTEXT, 1002));
    EXPECT_TRUE(messages.Shown.empty());
    EXPECT_EQ(THelpViewer::Instance()->CurrentAnchor(), QStringLiteral("1002"));
    // Three entries prove that the list was rebuilt too: contents, 1001 and the added 1002.
    EXPECT_EQ(THelpViewer::Instance()->Contents->count(), 3);
}

TEST(HelpViewer, OtherCommandsDoNothing)
{
    THelpViewer::Release();
    TMessageRecorder messages;
    // A command other than the two used above is refused quietly: false, no window and no message,
    // even though the file itself is good.
    EXPECT_FALSE(THelpViewer::HelpRequest(Manual, 2, 0));
    EXPECT_EQ(THelpViewer::Instance(), nullptr);
    EXPECT_TRUE(messages.Shown.empty());
}

TEST(Manual, EveryLinkLeadsToATopicAndEveryTopicIsInTheContents)
{
    ASSERT_TRUE(THelpViewer::HelpRequest(Manual, HELP_FINDER, 0));
    THelpViewer* viewer = THelpViewer::Instance();
    QStringList targets;
    for (QTextBlock block = viewer->Browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (!href.isEmpty()) {
                // The manual may link only within itself; an address to another file or site stops
                // the test here.
                ASSERT_TRUE(href.startsWith(u'#')) << href.toStdString();
                // Drops the "#", so "#1001" becomes "1001", the form in which HasAnchor and the
                // list entries hold it.
                targets << href.mid(1);
            }
        }
    for (const QString& t : targets)
        EXPECT_TRUE(viewer->HasAnchor(t)) << "no topic " << t.toStdString();
    // Every entry of the list beside the page, but the contents itself, is linked from it.
    for (int i = 0; i < viewer->Contents->count(); ++i) {
        // The targets were gathered from the whole page, so a link in any section satisfies this
        // check.
        const QString anchor = viewer->Contents->item(i)->data(Qt::UserRole).toString();
        if (anchor != QStringLiteral("contents")) {
            EXPECT_TRUE(targets.contains(anchor)) << "not in the contents: " << anchor.toStdString();
        }
    }
    // These numbers are requested by the program's windows, so they are named outright: a topic
    // missing from both the list and the links would pass the loops above.
    for (const char* topic : {"1001", "1002", "1003"})
        EXPECT_TRUE(targets.contains(QString::fromLatin1(topic)));
}
