// A shown main window on the offscreen platform, with its file dialogs replaced by answers
// the test queues, message boxes recorded, and helpers to write images and size the view.
#pragma once

#include "Main.h"
#include "MessageRecorder.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <optional>

// The view's state and the document's, compared as a whole to show that nothing changed.
struct TFormState {
    QString FileName, Status;
    bool Open, Save, SaveAs, Revert, Histogram, Clustering;
    Qt::CursorShape Cursor;
    const TBitmap* Bitmap;
    int Width, Height;
    quint64 Content;
    int ImageLeft, ImageTop, HPos, VPos;
    bool HBar, VBar;
    friend bool operator==(const TFormState&, const TFormState&) = default;
};
void PrintTo(const TFormState& s, std::ostream* os);
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

// A scroll bar's range, steps and visibility, compared as a whole.
struct TBarState {
    int Min, Max, LargeChange, SmallChange;
    bool Visible;
    friend bool operator==(const TBarState&, const TBarState&) = default;
};
void PrintTo(const TBarState& b, std::ostream* os);
TBarState BarOf(const QScrollBar* bar);

// A checksum of a bitmap's pixels as colours.
quint64 ContentOf(const TBitmap& bitmap);
// The pixel pattern of test images: every pixel tells where it is, shifted by seed.
TColor PatternPixel(int x, int y, int seed);
TBitmap PatternBitmap(int width, int height, int seed);

class MainFormTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Writes a pattern image to Dir/name in the format its extension names.
    QString WriteImageFile(const QString& name, int width, int height, int seed = 0);
    QString PathOf(const QString& name) const { return Dir.filePath(name); }
    // Opens a file through File, Open (Ctrl+O), as a user would; errors reach the box.
    void OpenThroughMenu(const QString& name);
    void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier);
    // Resizes the window until Display's client area has this size.
    void SizeView(int width, int height);
    // Drags on the view with the left button, and where the picture's corner is in it.
    void Drag(QPoint from, QPoint to);
    QPoint At() const { return {Form->GetImageLeft(), Form->GetImageTop()}; }
    // Drops files on the window as the desktop would.
    void DropUrls(const QList<QUrl>& urls);
    // Opens the histogram tool window (or brings it to the front), types the thresholds,
    // presses Apply and waits for the run to say "Done." (or Ending).
    void ApplyHistogramThresholds(const QString& thresholds, const QString& Ending = QStringLiteral("Done."));
    // Opens the clustering tool window on a 24-megapixel picture whose seeding searches long
    // (see SeedingPicture.h), presses Apply for 256 clusters at tolerance 0 with the clock
    // fixed, and serves the loop until the status bar says the picture's common levels are
    // seeded: the search for the levels held by one pixel each goes on from there for tens
    // of millions of draws.
    void StartLongSeeding();

    // Runs the message loop until the save in progress, if any, has ended: its file written or
    // its failure shown, and the window's texts and commands set.
    void WaitForSave(int timeout = 30000);
    // Runs the message loop until a run's progress has reached this share of the bar (true),
    // or timeout ms have passed (false). The look is taken at every move of the position, from
    // within the run's step: a run may well take less time than a poll would wait between looks.
    bool RunLoopUntilProgress(double share, int timeout);
    TFormState State() const;

    QTemporaryDir Dir;
    std::unique_ptr<TMainForm> Form;
    TMessageRecorder Boxes{IDOK};
    // Answers for the Open and Save as dialogs; an empty answer cancels.
    std::deque<QString> OpenAnswers, SaveAnswers;
    int OpenDialogRuns = 0, SaveDialogRuns = 0;
};
