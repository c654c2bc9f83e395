/*
 * Shows an HTML help file in one shared window and opens it at a requested topic. A request
 * becomes an anchor name, the file is looked for in several folders, loaded if it is new or
 * changed, and the page is moved to the anchor. Loading also collects the anchors, which decide
 * whether a topic exists, and fills the contents list from the headings. The browser's source
 * address is the one record of the current topic: links, the list and the history buttons change
 * it, and the list's selection follows.
 */
#include "HelpViewer.h"

#include <QApplication>

#include "Forms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QShortcut>
#include <QSplitter>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#ifndef PARVALO_DATA_DIR
#define PARVALO_DATA_DIR "/usr/local/share/parvalo"
#endif

namespace {
const QString kContentsAnchor = QStringLiteral("contents");

// The pointer turns null when the window is deleted, so the next request creates a new one.
QPointer<THelpViewer>& TheViewer()
{
    static QPointer<THelpViewer> viewer;
    return viewer;
}

QString MessageCaption()
{
    const QString title = Application ? Application->Title : QString();
    return title.isEmpty() ? QStringLiteral("Help") : title + QStringLiteral(" Help");
}

// Returns false in every case, so that a failing caller can report and return in one statement.
bool Report(const QString& text)
{
    if (Application)
        Application->MessageBox(text, MessageCaption(), MB_OK | MB_ICONERROR);
    return false;
}
} // namespace

// An absolute path is taken as it is. For "a.html" and a program in /opt/p/bin, the candidates
// start with /opt/p/bin/a.html and /opt/p/share/parvalo/a.html. The order matters, as HelpRequest
// takes the first one that is a file.
QStringList THelpViewer::SearchPaths(const QString& helpFile)
{
    if (QFileInfo(helpFile).isAbsolute())
        return {helpFile};
    // Installed, the executable is in PREFIX/bin and its data in PREFIX/share/parvalo, wherever
    // PREFIX is; the folder chosen when building comes last.
    const QDir exe(QCoreApplication::applicationDirPath());
    // cleanPath resolves the "..", without which the comparison below would miss a configured
    // folder that is the same place.
    QStringList paths = {exe.filePath(helpFile), QDir::cleanPath(exe.filePath(QStringLiteral("../share/parvalo/") + helpFile))};
    const QString configured = QDir(QStringLiteral(PARVALO_DATA_DIR)).filePath(helpFile);
    if (!paths.contains(configured))
        paths << configured;
    return paths;
}

THelpViewer* THelpViewer::Instance()
{
    return TheViewer();
}

// Without a viewer this deletes a null pointer, which does nothing.
void THelpViewer::Release()
{
    delete TheViewer().data();
}

// Returns true once the topic is on screen. An unknown command gives false silently; the other
// failures show a message first. Context number 120 looks for the anchor "120", so the help file
// has to name its topics by number.
bool THelpViewer::HelpRequest(const QString& helpFile, int command, long data)
{
    QString anchor;
    if (command == HELP_FINDER)
        anchor = kContentsAnchor;
    else if (command == HELP_CONTEXT)
        anchor = QString::number(data);
    else
        return false;

    const QStringList paths = SearchPaths(helpFile);
    QString found;
    for (const QString& path : paths)
        if (QFileInfo(path).isFile()) {
            found = path;
            break;
        }
    if (found.isEmpty())
        return Report(QStringLiteral("Cannot find the help file %1.\r\nIt was looked for in:\r\n%2")
                          .arg(helpFile, paths.join(QStringLiteral("\r\n"))));

    // Noted before the window is created, because only a new one is placed; an existing one stays
    // where the user moved it.
    const bool fresh = !TheViewer();
    if (fresh)
        TheViewer() = new THelpViewer;
    THelpViewer* viewer = TheViewer();
    // A new help window opens over the window the user asked from.
    if (const QWidget* from = QApplication::activeWindow(); fresh && from)
        viewer->move(from->geometry().center() - viewer->rect().center());
    // The anchors belong to the loaded file, so loading comes before the topic check. If either
    // fails, a new viewer stays hidden and is used again by the next request.
    if (!viewer->Load(found))
        return false;
    if (!viewer->HasAnchor(anchor))
        return Report(command == HELP_FINDER
                          ? QStringLiteral("The help file %1 has no contents.").arg(found)
                          : QStringLiteral("The help file %1 has no topic with the context number %2.")
                                .arg(found, anchor));

    // show() alone would leave a minimized window minimized.
    if (viewer->isMinimized())
        viewer->showNormal();
    viewer->show();
    viewer->ShowAnchor(anchor);
    viewer->raise();
    viewer->activateWindow();
    return true;
}

// The widgets are created without a parent; adding them to the splitter and to the window's
// layouts makes them its children, and they are deleted with it.
THelpViewer::THelpViewer()
    : Browser(new QTextBrowser), Contents(new QListWidget), FindEdit(new QLineEdit),
      BackButton(new QToolButton), ForwardButton(new QToolButton), ContentsButton(new QToolButton),
      FindStatus(new QLabel)
{
    setWindowTitle(MessageCaption());
    setObjectName(QStringLiteral("HelpViewer"));

    BackButton->setText(QStringLiteral("Back"));
    BackButton->setToolTip(QStringLiteral("Back (Alt+Left)"));
    // There is no history yet. The browser's availability signals, connected below, enable the two
    // buttons later.
    BackButton->setEnabled(false);
    ForwardButton->setText(QStringLiteral("Forward"));
    ForwardButton->setToolTip(QStringLiteral("Forward (Alt+Right)"));
    ForwardButton->setEnabled(false);
    ContentsButton->setText(QStringLiteral("Contents"));
    FindEdit->setPlaceholderText(QStringLiteral("Find in this page"));
    FindEdit->setClearButtonEnabled(true);
    auto* findNext = new QToolButton;
    findNext->setText(QStringLiteral("Next"));
    findNext->setToolTip(QStringLiteral("Find next (F3)"));
    auto* findPrevious = new QToolButton;
    findPrevious->setText(QStringLiteral("Previous"));
    findPrevious->setToolTip(QStringLiteral("Find previous (Shift+F3)"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(BackButton);
    bar->addWidget(ForwardButton);
    bar->addWidget(ContentsButton);
    bar->addStretch(1);
    bar->addWidget(FindEdit, 2);
    bar->addWidget(findPrevious);
    bar->addWidget(findNext);
    bar->addWidget(FindStatus);

    auto* splitter = new QSplitter;
    splitter->addWidget(Contents);
    splitter->addWidget(Browser);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({250, 570});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(splitter, 1);
    resize(820, 600);

    // Links to web addresses open in the desktop's own browser instead of replacing the help page.
    Browser->setOpenExternalLinks(true);
    connect(BackButton, &QToolButton::clicked, Browser, &QTextBrowser::backward);
    connect(ForwardButton, &QToolButton::clicked, Browser, &QTextBrowser::forward);
    connect(Browser, &QTextBrowser::backwardAvailable, BackButton, &QToolButton::setEnabled);
    connect(Browser, &QTextBrowser::forwardAvailable, ForwardButton, &QToolButton::setEnabled);
    connect(ContentsButton, &QToolButton::clicked, this, [this] { ShowAnchor(kContentsAnchor); });
    // Covers links followed in the page as well as Back and Forward, none of which pass through
    // ShowAnchor.
    connect(Browser, &QTextBrowser::historyChanged, this, &THelpViewer::SelectContentsEntry);
    // Activation serves the keyboard; the click handler below makes a single click enough on
    // desktops where activation takes two.
    connect(Contents, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { ShowAnchor(item->data(Qt::UserRole).toString()); });
    connect(Contents, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ShowAnchor(item->data(Qt::UserRole).toString()); });

    connect(FindEdit, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    // A "Not found" refers to the old text, so it goes as soon as the text is edited.
    connect(FindEdit, &QLineEdit::textChanged, FindStatus, &QLabel::clear);
    connect(findNext, &QToolButton::clicked, this, [this] { FindNext(); });
    connect(findPrevious, &QToolButton::clicked, this, [this] { FindNext(TFindDirection::Backward); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        FindEdit->setFocus();
        FindEdit->selectAll();
    });
    connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this, [this] { FindNext(); });
    connect(new QShortcut(QKeySequence::FindPrevious, this), &QShortcut::activated, this,
            [this] { FindNext(TFindDirection::Backward); });
    connect(new QShortcut(QKeySequence::Back, this), &QShortcut::activated, Browser, &QTextBrowser::backward);
    connect(new QShortcut(QKeySequence::Forward, this), &QShortcut::activated, Browser, &QTextBrowser::forward);
}

// Loads the help file unless it is the one shown and has not changed since. The file must be
// UTF-8; the anchors of the document are the topics it offers.
bool THelpViewer::Load(const QString& path)
{
    // The checks come before any change to the browser or the members, so after a failure the
    // previous file stays shown and usable.
    const QFileInfo info(path);
    if (path == LoadedFile && LoadedAt == info.lastModified() && LoadedSize == info.size())
        return true;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Report(QStringLiteral("Cannot open the help file %1.\r\n%2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    // decode() gives a proxy that converts only when assigned to a string. Without this assignment
    // hasError() would be asked before anything was decoded.
    const QString decoded = utf8.decode(bytes); // decoded only to find invalid sequences
    if (utf8.hasError())
        return Report(QStringLiteral("The help file %1 is damaged: it is not a UTF-8 text.").arg(path));

    // The browser reads the file itself, so that its history and links refer to the file.
    const QUrl url = QUrl::fromLocalFile(path);
    Browser->clearHistory();
    // Setting an address that differs only in its fragment scrolls without reading the file again,
    // so a changed file needs reload(). The fragment is removed for the comparison because the
    // source still names the last topic shown.
    if (Browser->source().adjusted(QUrl::RemoveFragment) == url)
        Browser->reload();
    else
        Browser->setSource(url, QTextDocument::HtmlResource);
    // Path, time and size together decide at the next request whether this load can be skipped.
    LoadedFile = path;
    LoadedAt = info.lastModified();
    LoadedSize = info.size();
    JustLoaded = true;

    // Anchor names sit in the character format of text fragments, so the whole document is walked
    // once and later topic checks need no search of the page.
    Anchors.clear();
    for (QTextBlock block = Browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            for (const QString& name : it.fragment().charFormat().anchorNames())
                Anchors.insert(name);
    const QString title = Browser->documentTitle();
    setWindowTitle(title.isEmpty() ? MessageCaption() : title);
    // Reads the browser's document, so it has to come after the new one is in place.
    FillContents();
    return true;
}

// Needs a loaded file, since the address is built from LoadedFile: topic 120 becomes the file's
// URL followed by "#120". The browser scrolls within the document it already holds.
void THelpViewer::ShowAnchor(const QString& anchor)
{
    QUrl url = QUrl::fromLocalFile(LoadedFile);
    url.setFragment(anchor);
    Browser->setSource(url, QTextDocument::HtmlResource);
    // The history of a freshly loaded file starts at the first topic shown, not at the top
    // of the file.
    if (JustLoaded)
        Browser->clearHistory();
    // Later topics are added to the history, so that Back can return to them.
    JustLoaded = false;
}

QString THelpViewer::CurrentAnchor() const
{
    return Browser->source().fragment();
}

// The list beside the page: every second-level heading that carries an anchor.
void THelpViewer::FillContents()
{
    Contents->clear();
    for (QTextBlock block = Browser->document()->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() != 2)
            continue;
        // The first anchor found in the heading becomes the entry's target. A heading without one
        // gets no entry, as a click on it would have nowhere to go.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QStringList names = it.fragment().charFormat().anchorNames();
            if (names.isEmpty())
                continue;
            // Passing the list as parent adds the item to it and gives it ownership.
            auto* item = new QListWidgetItem(block.text().simplified(), Contents);
            item->setData(Qt::UserRole, names.front());
            break;
        }
    }
    SelectContentsEntry();
}

// When no entry matches, for instance for a topic below a heading, the selection stays where it
// was. Changing the row from code raises neither the click nor the activation signal, so this does
// not lead back into ShowAnchor.
void THelpViewer::SelectContentsEntry()
{
    const QString anchor = CurrentAnchor();
    for (int i = 0; i < Contents->count(); ++i)
        if (Contents->item(i)->data(Qt::UserRole).toString() == anchor) {
            Contents->setCurrentRow(i);
            return;
        }
}

// The search starts at the browser's text cursor, and a hit selects the match, so repeated calls
// step through the page. After the last match the next call wraps to the first; with a single
// match it finds the same one again and still returns true.
bool THelpViewer::FindNext(TFindDirection direction)
{
    const QString text = FindEdit->text();
    FindStatus->clear();
    if (text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags =
        direction == TFindDirection::Backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (Browser->find(text, flags))
        return true;
    // Wrap around: start again from the other end of the page.
    const QTextCursor saved = Browser->textCursor();
    // Setting this cursor drops the current selection, which is why the old one was saved.
    QTextCursor cursor(Browser->document());
    cursor.movePosition(direction == TFindDirection::Backward ? QTextCursor::End : QTextCursor::Start);
    Browser->setTextCursor(cursor);
    if (Browser->find(text, flags))
        return true;
    // A miss leaves the reader's place and selection as they were.
    Browser->setTextCursor(saved);
    FindStatus->setText(QStringLiteral("Not found"));
    return false;
}
