// The command line of parvalo: what it reads, and files opened at start as a drop opens them.
#include "CommandLine.h"
#include "MainFormFixture.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace {

using TAction = TCommandLine::TAction;

// A table test of ReadCommandLine: each row gives the arguments without the program's name and the
// action, files and message that must come back. The rows fix two rules of precedence. Between
// help and version the first one given wins, and help wins over an unknown option even when it
// comes later, as "--zoom --help" gives caHelp.
TEST(CommandLine, ReadsOptionsAndFiles)
{
    // Relative names are expected as absolute paths under the current folder, so "b.gif" becomes
    // here + "/b.gif", while "/tmp/a.bmp" stays as it is.
    const QString here = QDir::currentPath();
    const struct {
        const char* Name;
        QStringList Args;
        TAction Action;
        QStringList Files;
        // Empty where no error is expected; a null QString compares equal to it.
        const char* Message;
    } cases[] = {
        {"nothing", {}, TAction::caRun, {}, ""},
        {"a file, made absolute", {"photo.jpg"}, TAction::caRun, {here + "/photo.jpg"}, ""},
        {"an absolute file", {"/tmp/a.bmp"}, TAction::caRun, {"/tmp/a.bmp"}, ""},
        {"two files, in order", {"b.gif", "/tmp/a.bmp"}, TAction::caRun, {here + "/b.gif", "/tmp/a.bmp"}, ""},
        {"--help", {"--help"}, TAction::caHelp, {}, ""},
        {"-h after a file", {"a.bmp", "-h"}, TAction::caHelp, {}, ""},
        {"--version", {"--version"}, TAction::caVersion, {}, ""},
        {"help wins over a wrong option", {"--zoom", "--help"}, TAction::caHelp, {}, ""},
        {"unknown option", {"--zoom", "a.bmp"}, TAction::caWrong, {here + "/a.bmp"}, "parvalo: unknown option '--zoom'"},
        {"the first unknown option is named", {"-x", "--y"}, TAction::caWrong, {}, "parvalo: unknown option '-x'"},
        {"'--' ends the options", {"--", "--help", "-x"}, TAction::caRun, {here + "/--help", here + "/-x"}, ""},
        {"'-' is a file", {"-"}, TAction::caRun, {here + "/-"}, ""},
        {"the first of version and help", {"--version", "-h"}, TAction::caVersion, {}, ""},
        {"one dash before a long name", {"-help"}, TAction::caWrong, {}, "parvalo: unknown option '-help'"},
        {"two dashes before a short name", {"--h"}, TAction::caWrong, {}, "parvalo: unknown option '--h'"},
        {"a wrong option is named whole", {"--version=2"}, TAction::caWrong, {}, "parvalo: unknown option '--version=2'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCommandLine line = ReadCommandLine(c.Args);
        EXPECT_EQ(line.Action, c.Action);
        EXPECT_EQ(line.Files, c.Files);
        EXPECT_EQ(line.Message, QString::fromLatin1(c.Message));
    }
    // Only the start of the help text is fixed, so the option descriptions below it can change
    // freely.
    EXPECT_TRUE(CommandLineHelp().startsWith(QStringLiteral("usage: parvalo [FILE]\n")));
}

// The files given at start, and what a drop of the same files onto a fresh window does.
struct TStartCase {
    // Used as the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char* Name;
    std::vector<const char*> Files; // in the test's folder; "*.bmp" are written first
    bool Opens;                     // else a box says why
};

// Runs a start with files and a drop of the same files in one test, each on its own window, and
// compares what both left behind.
class OpenAtStartTest : public MainFormTest, public ::testing::WithParamInterface<TStartCase> {
protected:
    struct TOutcome {
        TFormState State;
        std::vector<QString> Boxes;
    };
    TOutcome Outcome()
    {
        TFormState s = State();
        // The address would differ between the two windows, so it is reduced to whether there is a
        // bitmap at all. The value 1 is only a mark and must not be dereferenced.
        s.Bitmap = s.Bitmap ? reinterpret_cast<const TBitmap*>(1) : nullptr; // a new window has a new one
        std::vector<QString> boxes;
        for (const TShownMessage& m : Boxes.Shown)
            boxes.push_back(m.Caption + u'|' + m.Text + u'|' + QString::number(m.Flags));
        // Emptied so that the second outcome holds only the boxes that the drop raised.
        Boxes.Shown.clear();
        return {s, boxes};
    }
};

TEST_P(OpenAtStartTest, OpensAsADropOfTheSameFiles)
{
    QStringList paths;
    QList<QUrl> urls;
    int seed = 0;
    for (const char* f : GetParam().Files) {
        const QString name = QString::fromLatin1(f);
        // Each file gets its own width and pattern: a.bmp is 20x10 and b.bmp 21x10 in
        // "TheFirstOfTwo", so opening the wrong one shows in the state.
        const QString path = name.endsWith(QLatin1String(".bmp")) ? WriteImageFile(name, 20 + seed, 10, seed) : PathOf(name);
        ++seed;
        paths << path;
        urls << QUrl::fromLocalFile(path);
    }
    {
        // The inner scope closes the file, and so flushes it, before the window tries to open it.
        QFile text(PathOf(QStringLiteral("notes.txt")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("no picture");
    }
    OpenAtStart(*Form, paths);
    const TOutcome atStart = Outcome();
    EXPECT_EQ(atStart.State.FileName, GetParam().Opens ? paths[0] : QString());
    // Only the first path counts: in "NoPicture" b.bmp could be opened, yet one box for notes.txt
    // is all that may happen.
    EXPECT_EQ(atStart.Boxes.size(), GetParam().Opens ? 0u : 1u);

    // A second window by hand within the same test. Dir belongs to the fixture object and stays,
    // so both windows see the same paths and their file names can be compared.
    TearDown();
    SetUp();
    DropUrls(urls);
    const TOutcome dropped = Outcome();
    EXPECT_EQ(atStart.State, dropped.State);
    EXPECT_EQ(atStart.Boxes, dropped.Boxes);
}

// The loop writes only names that end in ".bmp", so "gone.bmp.missing" and "gone/x.gif" do not
// exist when they are opened.
INSTANTIATE_TEST_SUITE_P(Files, OpenAtStartTest,
                         ::testing::Values(TStartCase{"OnePicture", {"a.bmp"}, true},
                                           TStartCase{"TheFirstOfTwo", {"a.bmp", "b.bmp"}, true},
                                           TStartCase{"NoPicture", {"notes.txt", "b.bmp"}, false},
                                           TStartCase{"AnUnknownKind", {"gone.bmp.missing"}, false},
                                           TStartCase{"AMissingFile", {"gone/x.gif"}, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
