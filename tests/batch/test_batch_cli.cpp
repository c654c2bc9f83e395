// The command-line conventions of parvalo-batch: the shared option reader on a command of
// its own, then help, version and refusals as a shell sees them.
#include "BatchRun.h"
#include "Graphics.h"
#include "Options.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Fills the handler slot of kSample, so that the option reader can be tried without a real command
// behind it.
int RunNothing(const TBatchArgs&) { return 0; }

// One option of each kind: --level takes a value and is required (the trailing true), --quiet is a
// flag because its value name is null, and --name takes a value and may be left out. The tests
// below rely on this mix and on the two operands IN and OUT.
const TBatchCommand kSample = {
    "sample", "IN OUT", "A command to read.",
    {{"--level", "N", "a level", true}, {"--quiet", nullptr, "say nothing"}, {"--name", "TEXT", "a name"}},
    RunNothing};

// Reads each command line into a fresh TBatchArgs and compares what was stored. The rows all give
// --level and two operands because kSample demands them; without these the result would not be
// kRunCommand.
TEST(BatchOptions, ReadsOptionsAndOperands)
{
    // A joined value is split at its first '=', so "--name=x=-y" gives "x=-y". In the spaced form
    // the next word is taken as the value whatever it looks like, which is how "-4" gets through.
    // After "--" even "--quiet" and "-h" are plain operands.
    const struct {
        const char* Name;
        QStringList Args;
        // An empty NameValue stands for --name not being given. The row with "--level=" expects
        // the same empty string for a value that was given, so Value() alone does not tell the two
        // apart.
        QString Level, NameValue;
        bool Quiet;
        QStringList Operands;
    } cases[] = {
        {"spaced value", {"--level", "3", "a", "b"}, "3", "", false, {"a", "b"}},
        {"joined value", {"a", "--level=3", "b"}, "3", "", false, {"a", "b"}},
        {"empty joined value", {"--level=", "a", "b"}, "", "", false, {"a", "b"}},
        {"value with '=' and dashes", {"--level", "1", "--name=x=-y", "a", "b"}, "1", "x=-y", false, {"a", "b"}},
        {"a value may start with a dash", {"--level", "-4", "a", "b"}, "-4", "", false, {"a", "b"}},
        {"flag", {"--quiet", "--level", "1", "a", "b"}, "1", "", true, {"a", "b"}},
        {"the last of two wins", {"--level", "1", "--level=2", "a", "b"}, "2", "", false, {"a", "b"}},
        {"'-' is an operand", {"--level", "1", "-", "b"}, "1", "", false, {"-", "b"}},
        {"'--' ends the options", {"--level", "1", "--", "--quiet", "-h"}, "1", "", false, {"--quiet", "-h"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBatchArgs args;
        // The fields are compared only after a successful parse. A failure here leaves the whole
        // test, not just this row, and the trace says which row it was.
        ASSERT_EQ(ParseBatchArgs(kSample, c.Args, args), kRunCommand);
        EXPECT_EQ(args.Value("--level"), c.Level);
        EXPECT_EQ(args.Value("--name"), c.NameValue);
        EXPECT_EQ(args.Has("--quiet"), c.Quiet);
        EXPECT_EQ(args.Operands, c.Operands);
    }
}

// Number() reports through its result whether the text was acceptable and changes the caller's
// variable only if it was. The limits are inclusive: with 0 to 10, both "0" and "10" pass while
// "11" and "-1" do not.
TEST(BatchOptions, NumbersAreCheckedAgainstTheirRange)
{
    // Value is what the variable holds after the call, so refused rows show the 5 it started with.
    // A plus sign and surrounding spaces are accepted; trailing letters, hexadecimal and decimal
    // points are not. The row of twenty nines is too large for 64 bits and must be refused rather
    // than wrap round.
    const struct {
        const char* Text;
        bool Ok;
        qint64 Value;
    } cases[] = {{"7", true, 7}, {"0", true, 0}, {"10", true, 10}, {"11", false, 5}, {"-1", false, 5},
                 {"7x", false, 5}, {"", false, 5}, {"99999999999999999999", false, 5},
                 {"+7", true, 7}, {" 7 ", true, 7}, {"0x7", false, 5}, {"7.0", false, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TBatchArgs args;
        // Number() is called here without ParseBatchArgs, so the command and the stored value are
        // put in by hand.
        args.Command = &kSample;
        args.Values[QStringLiteral("--level")] = QString::fromLatin1(c.Text);
        // 5 lies inside the range but is the reading of no accepted row, so an untouched variable
        // can be told from one that was set.
        qint64 value = 5;
        EXPECT_EQ(args.Number("--level", 0, 10, value), c.Ok);
        EXPECT_EQ(value, c.Value);
    }
    // An option that was not given is no error: the call succeeds and the variable keeps its
    // value. Callers can therefore set their default first and then call Number().
    TBatchArgs none;
    qint64 value = 5;
    EXPECT_TRUE(none.Number("--level", 0, 10, value));
    EXPECT_EQ(value, 5);
}

// The help text is derived from the command's table, so the strings are compared whole, spacing
// included.
TEST(BatchOptions, HelpListsEveryOption)
{
    // --level stands without brackets because it is required; the other two are optional and get
    // them.
    EXPECT_EQ(Synopsis(kSample), QStringLiteral("sample --level N [--quiet] [--name TEXT] IN OUT"));
    // The descriptions line up two spaces after the longest option, here "--name TEXT" with 11
    // characters, so "--quiet" is followed by six spaces. The --help line is added by CommandHelp,
    // as kSample does not list it.
    EXPECT_EQ(CommandHelp(kSample), QStringLiteral("usage: parvalo-batch sample --level N [--quiet] [--name TEXT] IN OUT\n"
                                                  "\nA command to read.\n\noptions:\n"
                                                  "  --level N    a level\n"
                                                  "  --quiet      say nothing\n"
                                                  "  --name TEXT  a name\n"
                                                  "  --help       print this help and exit\n"));
}

// Whole runs: what reaches stdout and stderr, and the exit status.
struct TCliCase {
    const char* Name;
    QStringList Args;
    // In these tables 0 goes with a finished run or requested help, and 2 with a command line that
    // was refused.
    int Status;
    const char* Out;     // what stdout starts with; "" for nothing at all
    const char* ErrLine; // the first line of stderr, exactly; "" for nothing at all
};

// Runs the program once with the case's words and checks status, stdout and stderr. The checks do
// not stop at a failure, so one broken case shows all its differences and the table goes on.
void Check(const TCliCase& c)
{
    SCOPED_TRACE(c.Name);
    const TBatchResult r = RunParvaloBatch(c.Args);
    EXPECT_EQ(r.Status, c.Status);
    // Every string starts with "", so an empty expectation has to be compared for equality or it
    // would accept all output.
    if (*c.Out)
        EXPECT_TRUE(r.Out.startsWith(QString::fromLatin1(c.Out))) << r.Out.toStdString();
    else
        EXPECT_EQ(r.Out, QString());
    // Only the text before the first line break is compared, which leaves the lines after it, such
    // as the usage line, free to change. The full stderr is printed on a failure.
    EXPECT_EQ(r.Err.section(u'\n', 0, 0), QString::fromLatin1(c.ErrLine)) << r.Err.toStdString();
}

// Help that was asked for goes to stdout with status 0; the usage shown because no command was
// given goes to stderr with status 2. Help also wins over an incomplete line: "threshold a.bmp -h"
// lacks its second file and is still answered with help.
TEST(BatchCli, HelpAndVersion)
{
    const TCliCase cases[] = {
        {"--help", {"--help"}, 0, "usage: parvalo-batch convert IN OUT\n", ""},
        {"-h", {"-h"}, 0, "usage: parvalo-batch convert IN OUT\n", ""},
        {"--version", {"--version"}, 0, "parvalo-batch " PARVALO_VERSION "\n", ""},
        {"no command", {}, 2, "", "usage: parvalo-batch convert IN OUT"},
        {"cluster --help", {"cluster", "--help"}, 0, "usage: parvalo-batch cluster --clusters N [--tolerance T]", ""},
        {"help after other arguments", {"threshold", "a.bmp", "-h"}, 0,
         "usage: parvalo-batch threshold [--thresholds TEXT] [--bands N]", ""},
        {"convert --help", {"convert", "--help"}, 0, "usage: parvalo-batch convert [--threads N] [--timings] IN OUT\n", ""},
    };
    for (const auto& c : cases)
        Check(c);
    // The names are searched for with the line break and two spaces before them and a space after.
    // This finds the entries of the list and not the same words in the usage lines, which start
    // differently.
    const QString help = RunParvaloBatch({"--help"}).Out;
    for (const char* command : {"convert", "histogram", "threshold", "cluster", "--threads N", "--timings"})
        EXPECT_TRUE(help.contains(QStringLiteral("\n  %1 ").arg(QString::fromLatin1(command)))) << command;
    const QString cluster = RunParvaloBatch({"cluster", "--help"}).Out;
    for (const char* option : {"--clusters N", "--tolerance T", "--channel C", "--seed-time S", "--max-passes P",
                               "--threads N", "--timings", "--help"})
        EXPECT_TRUE(cluster.contains(QStringLiteral("\n  %1 ").arg(QString::fromLatin1(option)))) << option;
}

// Each line is right but for one thing, so the message can only be about that: the rows on bad
// cluster options, for instance, still give --clusters 2 and both files.
TEST(BatchCli, WrongArgumentsAreNamed)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.bmp")), out = dir.filePath(QStringLiteral("out.bmp"));
    // A readable picture is in place, so that a refusal cannot be put down to a missing input.
    TBitmap(4, 4).SaveToFile(in);
    // Files are told apart by where they lead, not by their spelling: "./out.bmp" in the folder is
    // recognised as OUT although neither name exists yet. Messages about a joined option name the
    // part before the '=', as in '--chanel' for "--chanel=red".
    const TCliCase cases[] = {
        {"unknown command", {"segment", in}, 2, "", "parvalo-batch: unknown command 'segment'"},
        {"unknown option before the command", {"--verbose"}, 2, "", "parvalo-batch: unknown option '--verbose'"},
        {"misspelt option", {"cluster", "--clusters", "2", "--tolerence", "5", in, out}, 2, "",
         "parvalo-batch: unknown option '--tolerence'"},
        {"misspelt option with a value", {"histogram", "--chanel=red", in}, 2, "", "parvalo-batch: unknown option '--chanel'"},
        {"short option", {"histogram", "-c", "red", in}, 2, "", "parvalo-batch: unknown option '-c'"},
        {"bad joined number", {"cluster", "--clusters=2", "--tolerance=abc", in, out}, 2, "",
         "parvalo-batch: bad value 'abc' for --tolerance: want a whole number between 0 and 127"},
        {"bad seed time", {"cluster", "--clusters", "2", "--seed-time", "-5", in, out}, 2, "",
         "parvalo-batch: bad value '-5' for --seed-time: want a whole number of at least 0"},
        {"joined channel", {"histogram", "--channel=alpha", in}, 2, "",
         "parvalo-batch: unknown channel: alpha (want luminosity, red, green or blue)"},
        {"missing value", {"threshold", in, out, "--thresholds"}, 2, "", "parvalo-batch: option '--thresholds' needs a value"},
        {"missing required option", {"cluster", in, out}, 2, "", "parvalo-batch: cluster needs --clusters N"},
        {"too many files", {"histogram", in, in}, 2, "", "parvalo-batch: histogram takes 1 file (IN), not 2"},
        {"too few files", {"threshold", "--thresholds", "9", in}, 2, "", "parvalo-batch: threshold takes 2 files (IN OUT), not 1"},
        {"words after --version", {"--version", "please"}, 2, "", "parvalo-batch: --version takes nothing after it, not 'please'"},
        {"words after --help", {"--help", "convert"}, 2, "", "parvalo-batch: --help takes nothing after it, not 'convert'"},
        {"stats over IN", {"threshold", "--thresholds", "9", "--stats", in, in, out}, 2, "",
         "parvalo-batch: --stats names the same file as IN"},
        {"stats over OUT by another name", {"cluster", "--clusters", "2", "--stats", dir.filePath("./out.bmp"), in, out}, 2,
         "", "parvalo-batch: --stats names the same file as OUT"},
        {"objects over stats", {"cluster", "--clusters", "2", "--stats", dir.filePath("s.csv"), "--objects",
                                dir.filePath("s.csv"), in, out}, 2, "", "parvalo-batch: --objects names the same file as --stats"},
    };
    for (const auto& c : cases)
        Check(c);
    // Many rows name this file as OUT. As it is still absent after all of them, a refusal comes
    // before anything is written.
    EXPECT_FALSE(QFile::exists(out));
}

// Of several wrong words, or a wrong word and help, the first counts; words are named as typed,
// and a value is never taken for an option.
TEST(BatchCli, TheFirstWrongWordIsNamedAsTyped)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.bmp"));
    TBitmap(4, 4).SaveToFile(in);
    // The words are read from left to right, and values are checked only after the last one. So
    // "--channel -x --x" takes "-x" as the channel and complains about "--x", although "-x" is no
    // channel either. Likewise "--channel --help" ends in an unknown channel, not in help.
    const TCliCase cases[] = {
        {"a flag given a value", {"histogram", "--timings=yes", in}, 2, "", "parvalo-batch: option '--timings' takes no value"},
        {"one dash before a long name", {"histogram", "-channel", "red", in}, 2, "", "parvalo-batch: unknown option '-channel'"},
        {"two dashes before a short name", {"histogram", "--h", in}, 2, "", "parvalo-batch: unknown option '--h'"},
        {"the first of two wrong words", {"histogram", "--timings=1", "--bogus", in}, 2, "",
         "parvalo-batch: option '--timings' takes no value"},
        {"a wrong word before help", {"histogram", "--bogus", "--help", in}, 2, "", "parvalo-batch: unknown option '--bogus'"},
        {"help before a wrong word", {"histogram", "-h", "--bogus", in}, 0, "usage: parvalo-batch histogram [--channel C]", ""},
        {"a wrong word before a missing value", {"histogram", "--bogus", in, "--channel"}, 2, "",
         "parvalo-batch: unknown option '--bogus'"},
        {"help as a value", {"histogram", "--channel", "--help", in}, 2, "",
         "parvalo-batch: unknown channel: --help (want luminosity, red, green or blue)"},
        {"a value like the wrong word after it", {"histogram", "--channel", "-x", "--x", in}, 2, "",
         "parvalo-batch: unknown option '--x'"},
    };
    for (const auto& c : cases)
        Check(c);
}

// Runs the same command with both spellings of its options and expects the same text and the same
// picture, byte for byte.
TEST(BatchCli, JoinedValuesRunAsSpacedOnes)
{
    QTemporaryDir dir;
    TBitmap image(6, 3);
    // Red climbs from 0 to 200 in steps of 40 while blue falls from 250 to 50 and green stays at
    // 10, so the channels differ and red has six levels to share among three clusters.
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 3; ++y)
            image.SetPixel(x, y, RGB(40 * x, 10, 250 - 40 * x));
    const QString in = dir.filePath(QStringLiteral("in.bmp"));
    image.SaveToFile(in);
    const QString a = dir.filePath(QStringLiteral("a.bmp")), b = dir.filePath(QStringLiteral("b.bmp"));
    // The seed time is fixed because the clusters depend on random seeding; without it two runs
    // could differ for reasons that have nothing to do with spelling.
    const TBatchResult spaced =
        RunParvaloBatch({"cluster", "--clusters", "3", "--channel", "red", "--seed-time", "9", "--tolerance", "4", in, a});
    const TBatchResult joined = RunParvaloBatch({"cluster", "--clusters=3", "--channel=red", "--seed-time=9", "--tolerance=4", in, b});
    // Both runs must succeed before they are compared, as two failures could look alike too.
    ASSERT_EQ(spaced.Status, 0) << spaced.Err.toStdString();
    ASSERT_EQ(joined.Status, 0) << joined.Err.toStdString();
    EXPECT_EQ(joined.Out, spaced.Out);
    QFile fa(a), fb(b);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    EXPECT_EQ(fa.readAll(), fb.readAll());
    // histogram takes no output file, so its result is compared on stdout.
    EXPECT_EQ(RunParvaloBatch({"histogram", "--channel=blue", in}).Out, RunParvaloBatch({"histogram", "--channel", "blue", in}).Out);
}

// A threshold that cannot be read brings a warning, not a failure: the run goes on and the picture
// shows which thresholds were really used.
TEST(BatchCli, ThresholdsThatReadAsNoNumberAreWarnedAbout)
{
    QTemporaryDir dir;
    TBitmap image(2, 1);
    // The greys 10 and 90 lie on either side of 50 and of 60, so each of those thresholds puts the
    // two pixels into different bands.
    image.SetPixel(0, 0, RGB(10, 10, 10));
    image.SetPixel(1, 0, RGB(90, 90, 90));
    const QString in = dir.filePath(QStringLiteral("in.bmp")), out = dir.filePath(QStringLiteral("out.bmp"));
    image.SaveToFile(in);
    // Each band is painted in its middle level. With 50 the bands run from 0 to 50 and from 50 to
    // 256, giving 25 and 153; with 50 and 60 the upper one starts at 60 and gives 158. "O5" is
    // read as 0, which leaves a single band with its middle at 128. Empty pieces between commas
    // are skipped silently, and "50x" counts as 50.
    const struct {
        const char* Text;
        QString Err;
        TColor Left, Right; // the run uses what the field reads
    } cases[] = {
        {"50", "", RGB(25, 25, 25), RGB(153, 153, 153)},
        {" 50 , ,+60", "", RGB(25, 25, 25), RGB(158, 158, 158)},
        {"50,x", "parvalo-batch: warning: threshold 'x' is no number; read as 0\n", RGB(25, 25, 25), RGB(153, 153, 153)},
        {"O5", "parvalo-batch: warning: threshold 'O5' is no number; read as 0\n", RGB(128, 128, 128), RGB(128, 128, 128)},
        {"50x", "", RGB(25, 25, 25), RGB(153, 153, 153)},
        {"50x,-,300",
         "parvalo-batch: warning: threshold '-' is no number; read as 0\n"
         "parvalo-batch: warning: threshold '300' lies outside 0 to 256; left out\n",
         RGB(25, 25, 25), RGB(153, 153, 153)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // All rows write to the same OUT; the form with IN and OUT replaces an existing file
        // without being asked.
        const TBatchResult r = RunParvaloBatch({"threshold", "--thresholds", c.Text, in, out});
        ASSERT_EQ(r.Status, 0);
        // The whole of stderr is compared here, so an unexpected extra warning fails the row as
        // well.
        EXPECT_EQ(r.Err, c.Err);
        TBitmap result;
        result.LoadFromFile(out);
        EXPECT_EQ(result.GetPixel(0, 0), c.Left);
        EXPECT_EQ(result.GetPixel(1, 0), c.Right);
    }
}

} // namespace
