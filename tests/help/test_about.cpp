// The About box: its form, its help requests, how it closes, and what its click targets open.
#include "HelpRecorder.h"
#include "MessageRecorder.h"
#include "about.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {
// Receives what QDesktopServices would open, for the schemes the box can produce.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // A handler is registered for the whole process and called by slot name, so Open must remain a
    // slot taking one QUrl. While a catcher exists, addresses with these four schemes land in
    // Opened instead of starting a browser or mail program.
    TUrlCatcher()
    {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    ~TUrlCatcher() override
    {
        // The list has to match the constructor's, or a scheme would stay registered after the
        // catcher is gone.
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> Opened;
public slots:
    void Open(const QUrl& url) { Opened << url; }
};

// The ASSERT macros leave only this helper; the calling test records the failure and carries on.
void MakeActive(QWidget& w)
{
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_EQ(QApplication::activeWindow(), &w);
}

// Runs the box modally; `whileOpen` runs once it is up. A box still open shortly after is
// closed with the result -1, so that a box that fails to close cannot hang the test.
int ExecWith(TAboutBox& box, const std::function<void()>& whileOpen)
{
    // Queued before exec() because exec() blocks; the zero timer fires once the modal event loop
    // runs.
    QTimer::singleShot(0, &box, [&box, whileOpen] {
        box.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
        whileOpen();
        // If whileOpen closed the box, it is no longer visible and its own result stands. With the
        // box as context object, the timer is also dropped when the box is destroyed first.
        QTimer::singleShot(50, &box, [&box] {
            if (box.isVisible())
                box.done(-1);
        });
    });
    return box.exec();
}

// Keys typed by a user go to the widget with the focus, so tests send them there and fall back on
// w when nothing has it.
QWidget* FocusOr(QWidget* w)
{
    QWidget* f = QApplication::focusWidget();
    return f ? f : w;
}
} // namespace

TEST(AboutBox, FormHasItsCaptionSizesAndLabels)
{
    TAboutBox box(nullptr);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    // Equal minimum and maximum sizes make the box impossible to resize.
    EXPECT_EQ(box.minimumSize(), QSize(298, 132));
    EXPECT_EQ(box.maximumSize(), QSize(298, 132));
    EXPECT_TRUE(box.isModal());

    // The labels are given {} as size, which is an invalid QSize, so isEmpty() is true and only
    // their place is compared.
    const struct {
        QWidget* Widget;
        QPoint Place;
        QSize Size; // empty: not fixed
    } layout[] = {
        {box.Panel1, {8, 8}, {281, 81}},     {box.ProgramIcon, {8, 8}, {64, 64}}, {box.ProductName, {88, 8}, {}},
        {box.Version, {88, 24}, {}},          {box.Author, {88, 40}, {}},          {box.Comments, {88, 56}, {}},
        {box.OKButton, {103, 100}, {75, 25}},
    };
    for (const auto& w : layout) {
        SCOPED_TRACE(w.Widget->objectName().toStdString());
        // pos() counts from the parent widget: the icon's {8, 8} is measured from the corner of
        // Panel1, which the next loop confirms as its parent.
        EXPECT_EQ(w.Widget->pos(), w.Place);
        if (!w.Size.isEmpty()) {
            EXPECT_EQ(w.Widget->size(), w.Size);
        }
    }
    // The casts give the braced list one element type, which the range-for needs to deduce it.
    for (QWidget* inPanel : {(QWidget*)box.ProgramIcon, (QWidget*)box.ProductName, (QWidget*)box.Version,
                             (QWidget*)box.Author, (QWidget*)box.Comments})
        EXPECT_EQ(inPanel->parentWidget(), box.Panel1);

    EXPECT_EQ(box.ProductName->text(), QStringLiteral("Parvalo"));
    EXPECT_TRUE(box.ProductName->font().bold());
    EXPECT_EQ(box.ProductName->font().pixelSize(), 12);
    EXPECT_EQ(box.Version->text(), QStringLiteral("Version " PARVALO_VERSION));
    EXPECT_FALSE(box.Author->text().isEmpty());

    EXPECT_FALSE(box.Comments->text().isEmpty());
    EXPECT_TRUE(box.Comments->font().underline());
    EXPECT_EQ(box.Comments->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(box.Comments->wordWrap());
    EXPECT_EQ(box.Comments->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(box.ProgramIcon->cursor().shape(), Qt::PointingHandCursor);

    EXPECT_EQ(box.OKButton->text(), QStringLiteral("OK"));
    EXPECT_TRUE(box.OKButton->isDefault());
}

TEST(AboutBox, EmblemIsA64By64BitmapOf256ColoursWithATransparentBackground)
{
    // Two images are compared: the emblem as the program hands it out, with transparency, and the
    // stored bitmap, whose palette format would be lost in a pixmap.
    const QImage emblem = ProgramEmblem().toImage();
    const QImage stored(QStringLiteral(":/parvalo/emblem.bmp"));
    ASSERT_FALSE(stored.isNull()) << "the emblem resource is missing";
    EXPECT_EQ(stored.size(), QSize(64, 64));
    EXPECT_EQ(stored.format(), QImage::Format_Indexed8);
    EXPECT_EQ(stored.colorCount(), 256);

    // The corners outside the rounded frame are see-through; the picture is not.
    ASSERT_EQ(emblem.size(), QSize(64, 64));
    // With y counted downwards, these are the bottom left and top right corners. The point (4,
    // 32), near the middle of the left edge, must be opaque, so transparency may not spread along
    // the whole border.
    EXPECT_EQ(emblem.pixelColor(0, 63).alpha(), 0);
    EXPECT_EQ(emblem.pixelColor(63, 0).alpha(), 0);
    EXPECT_EQ(emblem.pixelColor(32, 32).alpha(), 255);
    EXPECT_EQ(emblem.pixelColor(4, 32).alpha(), 255);

    TAboutBox box(nullptr);
    EXPECT_EQ(box.ProgramIcon->pixmap().size(), QSize(64, 64));
}

// Ask makes one help request; cases that go through Application ignore the box they are given.
struct HelpRequestCase {
    const char* Name;
    std::function<void(TAboutBox&)> Ask;
};

class AboutBoxHelp : public ::testing::TestWithParam<HelpRequestCase> {};

TEST_P(AboutBoxHelp, EveryRequestWhileActiveOpensTheAboutTopicOnce)
{
    // The recorder is made first, so it is in place for the box's whole life and puts the old
    // handler back only after the box is destroyed.
    THelpRecorder help;
    TAboutBox box(nullptr);
    MakeActive(box);
    GetParam().Ask(box);
    ASSERT_EQ(help.Calls.size(), 1u);
    // The parentheses keep the preprocessor from splitting the braced value at its commas.
    EXPECT_EQ(help.Calls[0], (THelpCall{Application->HelpFile, HELP_CONTEXT, 1003}));
}

// The last two cases ask for something else, the contents and topic 1002, yet 1003 is expected:
// while the box is active, its own topic replaces whatever was requested.
INSTANTIATE_TEST_SUITE_P(Requests, AboutBoxHelp,
    ::testing::Values(
        HelpRequestCase{"F1OnTheButton", [](TAboutBox& b) { QTest::keyClick(FocusOr(&b), Qt::Key_F1); }},
        HelpRequestCase{"ShiftF1", [](TAboutBox& b) { QTest::keyClick(FocusOr(&b), Qt::Key_F1, Qt::ShiftModifier); }},
        HelpRequestCase{"CtrlF1OnTheBox", [](TAboutBox& b) { QTest::keyClick(&b, Qt::Key_F1, Qt::ControlModifier); }},
        HelpRequestCase{"Contents", [](TAboutBox&) { Application->HelpCommand(HELP_FINDER, 0); }},
        HelpRequestCase{"AnotherTopic", [](TAboutBox&) { Application->HelpContext(1002); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(AboutBox, HelpRequestsGoToTheirOwnTopicsAgainOnceTheBoxIsGone)
{
    THelpRecorder help;
    {
        // The inner scope destroys the box before the requests are made; another window then
        // becomes active in its place.
        TAboutBox box(nullptr);
        MakeActive(box);
    }
    QWidget other;
    MakeActive(other);
    Application->HelpContext(1002);
    Application->HelpCommand(HELP_FINDER, 0);
    EXPECT_EQ(help.Calls, (std::vector<THelpCall>{{Application->HelpFile, HELP_CONTEXT, 1002},
                                                   {Application->HelpFile, HELP_FINDER, 0}}));
}

// QDialog's own results are 0 and 1, so -1 can't be mistaken for a real way of closing.
struct CloseCase {
    const char* Name;
    std::function<void(TAboutBox&)> Do;
    int Result; // -1: still open
};

class AboutBoxClosing : public ::testing::TestWithParam<CloseCase> {};

TEST_P(AboutBoxClosing, ClosesByOKEnterAndTheCloseBoxButNotByEsc)
{
    TAboutBox box(nullptr);
    // For Esc the box should stay open: the key does nothing, ExecWith's timer finds the box
    // visible after 50 ms and ends it with -1, which is the expected result.
    EXPECT_EQ(ExecWith(box, [&box] { GetParam().Do(box); }), GetParam().Result);
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutBoxClosing,
    ::testing::Values(
        CloseCase{"OKButton", [](TAboutBox& b) { QTest::mouseClick(b.OKButton, Qt::LeftButton); }, QDialog::Accepted},
        CloseCase{"Enter", [](TAboutBox& b) { QTest::keyClick(FocusOr(&b), Qt::Key_Return); }, QDialog::Accepted},
        CloseCase{"EnterOnKeypad", [](TAboutBox& b) { QTest::keyClick(FocusOr(&b), Qt::Key_Enter, Qt::KeypadModifier); },
                  QDialog::Accepted},
        CloseCase{"CloseBox", [](TAboutBox& b) { b.close(); }, QDialog::Rejected},
        CloseCase{"Esc", [](TAboutBox& b) { QTest::keyClick(FocusOr(&b), Qt::Key_Escape); }, -1},
        CloseCase{"EscOnTheBox", [](TAboutBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, -1}),
    [](const auto& info) { return std::string(info.param.Name); });

// Unless the build names other addresses, the link is the manual's page for a browser, found
// where the program is installed, and the emblem opens its folder.
TEST(AboutBox, TheDefaultLinkIsTheManualsPageForABrowser)
{
    if (!QStringLiteral(PARVALO_ABOUT_LINK_CONFIGURED).isEmpty())
        GTEST_SKIP() << "this build names its own link";
    const QDir exe(QCoreApplication::applicationDirPath());
    // cleanPath folds the "..": a program in /opt/x/bin gives /opt/x/share/parvalo.
    const QString share = QDir::cleanPath(exe.filePath(QStringLiteral("../share/parvalo")));
    const QString page = share + QStringLiteral("/parvalo.html");
    ASSERT_TRUE(QDir().mkpath(share));
    // QFile::copy never overwrites, so a page left by an interrupted run would make the copy fail.
    QFile::remove(page);
    ASSERT_TRUE(QFile::copy(QStringLiteral(PARVALO_MANUAL), page));
    // The page must be in place before the box is made, as its label is expected to show the
    // installed copy.
    TAboutBox box(nullptr);
    EXPECT_EQ(box.Comments->text(), QUrl::fromLocalFile(page).toString());
    EXPECT_EQ(TAboutBox::EmblemAddress(), QUrl::fromLocalFile(share + u'/').toString());
    QFile::remove(page);
    // Where no copy is installed, the address is still that of the page, never the help file.
    const QUrl fallback(TAboutBox::LinkAddress());
    // Asked again after the page is removed. Only the end of the path is checked, since the folder
    // before it depends on where the program looks.
    EXPECT_TRUE(fallback.isLocalFile());
    EXPECT_TRUE(fallback.path().endsWith(QLatin1String("/parvalo/parvalo.html"))) << fallback.toString().toStdString();
}

TEST(AboutBox, TheLinkOpensWhatItShowsAndTheEmblemItsAddress)
{
    TMessageRecorder messages;
    TUrlCatcher urls;
    TAboutBox box(nullptr);
    MakeActive(box);
    ASSERT_TRUE(QUrl(box.Comments->text()).isValid());

    QTest::mouseClick(box.Comments, Qt::LeftButton);
    QTest::mouseClick(box.ProgramIcon, Qt::LeftButton);
    // The count is asserted first because the next lines index the list; the order is that of the
    // clicks.
    ASSERT_EQ(urls.Opened.size(), 2);
    EXPECT_EQ(urls.Opened[0].toString(), box.Comments->text());
    EXPECT_EQ(urls.Opened[1].toString(), TAboutBox::EmblemAddress());

    // The link opens exactly the text it shows, whatever that is now.
    box.Comments->setText(QStringLiteral("https://example.org/a/b?c=1#d"));
    QTest::mouseClick(box.Comments, Qt::LeftButton);
    ASSERT_EQ(urls.Opened.size(), 3);
    EXPECT_EQ(urls.Opened[2].toString(), QStringLiteral("https://example.org/a/b?c=1#d"));

    // The other labels, the panel, and other buttons than the left one open nothing.
    urls.Opened.clear();
    // The list was emptied just before, so it shows only what these clicks open.
    for (QWidget* w : {(QWidget*)box.ProductName, (QWidget*)box.Version, (QWidget*)box.Author, (QWidget*)box.Panel1})
        QTest::mouseClick(w, Qt::LeftButton);
    QTest::mouseClick(box.Comments, Qt::RightButton);
    QTest::mouseClick(box.ProgramIcon, Qt::MiddleButton);
    EXPECT_TRUE(urls.Opened.isEmpty());
    EXPECT_TRUE(box.isVisible());
    EXPECT_TRUE(messages.Shown.empty());
}

TEST(AboutBox, ALinkThatCannotBeOpenedShowsNothing)
{
    TMessageRecorder messages;
    TUrlCatcher urls;
    TAboutBox box(nullptr);
    MakeActive(box);
    // An empty label gives the click no address; it must neither reach a handler nor raise a
    // message, and the box stays open.
    box.Comments->setText(QString());
    QTest::mouseClick(box.Comments, Qt::LeftButton);
    EXPECT_TRUE(urls.Opened.isEmpty());
    EXPECT_TRUE(messages.Shown.empty());
    EXPECT_TRUE(box.isVisible());
}

TEST(AboutBox, IsCentredOnTheScreenRatherThanOverItsOwner)
{
    QWidget owner;
    // A small owner in the top left corner has its centre near (100, 75), far from the screen's,
    // so the two placements can't be confused.
    owner.setGeometry(0, 0, 200, 150);
    owner.show();
    TAboutBox box(&owner);
    const QRect screen = owner.screen()->availableGeometry();
    // QRect::center() rounds to whole pixels, which can shift each axis by one; hence the
    // allowance of 2.
    EXPECT_LE((box.geometry().center() - screen.center()).manhattanLength(), 2);
}

#include "test_about.moc"
