// The help engine: one viewer window for the program's help file, opened at its contents or
// at a topic by context number. The help file is an HTML document in UTF-8 with a section
// whose anchor is "contents" and one section per topic whose anchor is its context number.
#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QTextBrowser;
class QToolButton;

enum class TFindDirection { Forward, Backward };

class THelpViewer : public QWidget {
    Q_OBJECT
public:
    // The application's help handler: HELP_FINDER opens the contents, HELP_CONTEXT the topic
    // named by data. A help file that cannot be found or read, or a topic it does not have,
    // is reported in a message box and nothing opens. Other commands do nothing.
    static bool HelpRequest(const QString& helpFile, int command, long data);

    // The one viewer window, or null before the first request that found its file.
    static THelpViewer* Instance();
    // Closes and destroys the viewer window, if there is one.
    static void Release();

    // Where a help file (or another data file) is looked for: as given when it is an absolute
    // path; otherwise beside the executable, in ../share/parvalo from it, then in the data
    // directory chosen when building.
    static QStringList SearchPaths(const QString& helpFile);

    // The anchor shown last ("contents" or a context number), and the file shown.
    QString CurrentAnchor() const;
    QString CurrentFile() const { return LoadedFile; }
    bool HasAnchor(const QString& name) const { return Anchors.contains(name); }

    QTextBrowser* Browser;
    QListWidget* Contents;
    QLineEdit* FindEdit;
    QToolButton* BackButton;
    QToolButton* ForwardButton;
    QToolButton* ContentsButton;
    QLabel* FindStatus;

    // Looks for the text of FindEdit after the selection (or before it), wrapping around.
    bool FindNext(TFindDirection direction = TFindDirection::Forward);

private:
    THelpViewer();
    bool Load(const QString& path);
    void ShowAnchor(const QString& anchor);
    void FillContents();
    void SelectContentsEntry();

    QString LoadedFile;
    QDateTime LoadedAt;
    qint64 LoadedSize = -1;
    bool JustLoaded = false;
    QSet<QString> Anchors;
};
