// parvalo-batch's form for many files: --out-dir, --format, --jobs, --overwrite, {} in the
// names of file options, and what a run of many files says on stdout and stderr.
#include "BatchRun.h"
#include "ImageFixtures.h"
#include "ScanThreads.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <map>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. Tests that compare
// contents therefore check the run's status or the list of files as well.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the file or replaces what it held. A failed ASSERT leaves only this helper, not the test
// that called it.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Every file of a folder, by name.
std::map<QString, QByteArray> Contents(const QString& dir)
{
    // Hidden files are included, so leftovers whose names start with a dot would show up in the
    // comparisons. Folders are not listed, and a folder that does not exist gives an empty map.
    std::map<QString, QByteArray> files;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden))
        files[f.fileName()] = FileBytes(f.filePath());
    return files;
}

// Dropping empty parts removes the piece after the last line break, which would otherwise count as
// one more line.
QStringList Lines(const QString& text)
{
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// Cuts only the last extension, so "a.b.bmp" gives "a.b". It has to agree with the names the
// program puts in place of {}, since the tests build their expected paths from it.
QString Stem(const QString& path)
{
    return QFileInfo(path).completeBaseName();
}

// Gives each test its own set of input pictures. googletest makes a new fixture object for every
// test, so Inputs starts empty and is filled again by SetUp.
class BatchFolders : public TBatchFolder {
protected:
    // Pictures of odd sizes and scattered colours; one of a single pixel.
    void SetUp() override
    {
        // The names come from the sizes, so Inputs[0] is p47x31.bmp, Inputs[1] is p301x67.bmp and
        // Inputs[2] is p9x200.bmp. Several tests use an index in one place and the spelled name in
        // another; keep the order or change both.
        const int sizes[][2] = {{47, 31}, {301, 67}, {9, 200}, {1, 1}, {250, 161}, {64, 3}};
        for (const auto& [w, h] : sizes)
            Inputs << Add(QStringLiteral("in/p%1x%2.bmp").arg(w).arg(h), ScatteredImage(w, h));
    }
    // The name may contain folders, which are made as needed. Returns the full path, ready to be
    // passed as an input.
    QString Add(const QString& name, const TBitmap& image) const
    {
        const QString path = Dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        image.SaveToFile(path);
        return path;
    }
    // Builds the path only. Tests that need the folder to exist make it themselves, and others
    // rely on its not being there.
    QString Folder(const char* name) const { return Dir.filePath(QString::fromLatin1(name)); }
    QStringList Inputs;
};

// What the IN OUT form writes and prints for each input, OUT being DIR/NAME.png and the
// file options' names those that {} gives: the folder form must write the same.
struct TAlone {
    // File name to contents, for everything found in the folder once the last input is done.
    std::map<QString, QByteArray> Files;
    QString Out; // each input's stdout after its name line, in the order of the inputs
};

// Runs the command once per input in the IN OUT form and collects the results as the folder form
// should deliver them. The folder should be new, because whatever already lies in it would be
// counted among the results.
TAlone RunEachAlone(const QStringList& command, const QStringList& fileOptions, const QStringList& inputs, const QString& dir)
{
    TAlone alone;
    QDir().mkpath(dir);
    for (const QString& in : inputs) {
        QStringList options;
        // The list holds pairs, option then name, hence steps of two. The name is copied first
        // because replace() changes the string it is called on. For in/p9x200.bmp the name
        // "{}.csv" becomes DIR/p9x200.csv.
        for (qsizetype i = 0; i + 1 < fileOptions.size(); i += 2)
            options << fileOptions[i] << QString(fileOptions[i + 1]).replace(QLatin1String("{}"), dir + u'/' + Stem(in));
        const TBatchResult r = RunParvaloBatch(command + options + QStringList{in, dir + u'/' + Stem(in) + ".png"});
        // A failure is noted without stopping, so the remaining inputs are still run and reported.
        EXPECT_EQ(r.Status, 0) << in.toStdString() << ": " << r.Err.toStdString();
        // A command that prints nothing gets no name line either; the folder form is held to the
        // same rule.
        if (!r.Out.isEmpty())
            alone.Out += QStringLiteral("file: ") + in + u'\n' + r.Out;
    }
    alone.Files = Contents(dir);
    return alone;
}

// Takes the IN OUT form as the measure: for each command the folder form is run with one job and
// with three, and both must give the same files, the same stdout and an empty stderr.
TEST_F(BatchFolders, EveryJobCountWritesWhatEachFileWritesAlone)
{
    const struct {
        const char* Name;
        QStringList Command;
        QStringList FileOptions; // pairs of option and name, {} standing for the folder and NAME
    } cases[] = {
        {"convert", {"convert"}, {}},
        {"threshold", {"threshold", "--thresholds", "40,100,200", "--channel", "red"}, {"--stats", "{}.csv"}},
        {"threshold with suggested bands", {"threshold", "--bands", "3"}, {"--labels", "{}-labels.png"}},
        {"cluster", {"cluster", "--clusters", "6", "--tolerance", "8", "--seed-time", "11"},
         {"--stats", "{}.csv", "--objects", "{}-objects.csv", "--object-labels", "{}-ids.tif"}},
        {"cluster of more than the fixed colours", {"cluster", "--clusters", "20", "--tolerance", "2", "--seed-time", "4"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The case's name becomes part of a folder name, with dashes for its spaces.
        const QString name = QString::fromLatin1(c.Name).replace(u' ', u'-');
        const TAlone alone = RunEachAlone(c.Command, c.FileOptions, Inputs, Dir.filePath(QStringLiteral("alone-") + name));
        // Each input gives OUT and one file per file option. For cluster with its three options
        // that makes 6 * (1 + 3) = 24 files. Two results of the same name would fall together and
        // be noticed here.
        ASSERT_EQ(alone.Files.size(), std::size_t(Inputs.size()) * std::size_t(1 + c.FileOptions.size() / 2));
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(jobs);
            // A folder that is not there yet, two levels deep.
            const QString out = Dir.filePath(QStringLiteral("made/%1-%2").arg(name, QLatin1String(jobs)));
            QStringList options;
            // The folder is put in front but {} stays in the name, as filling it in is now the
            // program's task. replace() does not look again at the text it has inserted, so the
            // new {} is left alone.
            for (qsizetype i = 0; i + 1 < c.FileOptions.size(); i += 2)
                options << c.FileOptions[i] << QString(c.FileOptions[i + 1]).replace(QLatin1String("{}"), out + "/{}");
            const TBatchResult r = RunParvaloBatch(c.Command + options + QStringList{"--out-dir", out, "--format", "png", "-j", jobs} + Inputs);
            ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
            EXPECT_EQ(r.Err, QString());
            // The expected text is in the order of the inputs, so the blocks must not come in the
            // order in which three jobs happen to finish.
            EXPECT_EQ(r.Out, alone.Out);
            // Compared inside EXPECT_TRUE, so that a failure does not print the bytes of whole
            // pictures.
            EXPECT_TRUE(Contents(out) == alone.Files);
        }
    }
}

// The seeding draws from one random sequence for the whole process: files that seed at the
// same moment must not draw from each other's. Copies of one picture seed at the same moment.
TEST_F(BatchFolders, ClustersOfFilesSeededTogetherAreThoseOfEachAlone)
{
    // Twelve equal pictures with six jobs make it likely that several files reach the seeding
    // together, and 40 clusters ask for many seeds each.
    const TBitmap picture = ScatteredImage(60, 40);
    QStringList copies;
    for (int i = 0; i < 12; ++i)
        copies << Add(QStringLiteral("copies/c%1.bmp").arg(i), picture);
    const QStringList command = {"cluster", "--clusters", "40", "--tolerance", "1", "--seed-time", "3"};
    ASSERT_EQ(RunParvaloBatch(command + QStringList{copies[0], Folder("alone.bmp")}).Status, 0);
    // One result is enough as the measure, since all copies hold the same picture and use the same
    // seed time.
    const QByteArray alone = FileBytes(Folder("alone.bmp"));
    // Whether files disturb each other depends on timing, so a single good run would prove little.
    // Each run gets its own folder; in a shared one the second would stop at the existing files.
    for (int run = 0; run < 3; ++run) {
        const QString out = Folder("out") + QString::number(run);
        const TBatchResult r = RunParvaloBatch(command + QStringList{"--out-dir", out, "-j", "6"} + copies);
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        const std::map<QString, QByteArray> written = Contents(out);
        ASSERT_EQ(written.size(), 12u);
        for (const auto& [name, bytes] : written)
            EXPECT_EQ(bytes, alone) << "run " << run << ": " << name.toStdString();
    }
}

// Every reader, on several files at once and beside the scans of the others.
TEST_F(BatchFolders, PicturesOfEveryKindConvertAsTheyDoAlone)
{
    // The base names must all differ, because every output becomes NAME.png in one folder. The
    // count check after the runs would fail if two were the same.
    const char* const samples[] = {"bmp/info-rle8.bmp", "gif/interlaced.gif",    "icon/depth24.ico",     "jpeg/colour.jpg",
                                   "jpeg/cmyk_adobe.jpg", "png/grey16.png",      "tiff/cmyk8.tif",       "webp/lossy.webp",
                                   "webp/lossless_alpha.webp", "metafile/emf-path-text.emf", "metafile/wmf-mapping-text.wmf",
                                   "metafile/figures.wmf"};
    QStringList inputs;
    for (const char* s : samples)
        inputs << QStringLiteral(PARVALO_TEST_DATA "/") + QString::fromLatin1(s);
    const TAlone alone = RunEachAlone({"convert"}, {}, inputs, Folder("alone"));
    ASSERT_EQ(alone.Files.size(), std::size(samples));
    // The number of jobs is given in three spellings: as a separate word, joined with '=' and
    // attached to the short option. Twelve jobs for twelve pictures let all of them be open at
    // once, here with two threads given as well.
    for (const QStringList& jobs : {QStringList{"-j", "1"}, QStringList{"--jobs=12", "--threads", "2"}, QStringList{"-j4"}}) {
        SCOPED_TRACE(jobs.join(u' ').toStdString());
        const QString out = Folder("out") + jobs.join(QString());
        // The format is written with a leading dot and must still give the names of the reference
        // run, with one dot and not two.
        const TBatchResult r = RunParvaloBatch(QStringList{"convert", "--out-dir", out, "--format", ".png"} + jobs + inputs);
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        EXPECT_TRUE(Contents(out) == alone.Files);
    }
}

// Looks at the first bytes of each output, so a file with the right extension but the wrong format
// inside fails.
TEST_F(BatchFolders, EachInputKeepsItsOwnFormatUnlessOneIsGiven)
{
    const QString png = QStringLiteral(PARVALO_TEST_DATA "/png/grey16.png"), gif = QStringLiteral(PARVALO_TEST_DATA "/gif/gif89a.gif");
    const QString jpeg = QStringLiteral(PARVALO_TEST_DATA "/jpeg/colour.jpg"), tiff = QStringLiteral(PARVALO_TEST_DATA "/tiff/cmyk8.tif");
    const QString bmp = Inputs[0];
    const struct {
        const char* Name;
        QStringList Format;
        // The extension is used as typed: --format tiff turns cmyk8.tif into cmyk8.tiff, while
        // without --format it stays cmyk8.tif. In "\x89PNG" the escape ends before the P because
        // that is no hexadecimal digit.
        std::map<QString, QByteArray> Starts; // each file written and how it starts
    } cases[] = {
        {"each its own", {},
         {{"grey16.png", "\x89PNG"}, {"gif89a.gif", "GIF8"}, {"colour.jpg", "\xFF\xD8"}, {"cmyk8.tif", "II*"},
          {"p47x31.bmp", "BM"}}},
        {"all one", {"--format", "tiff"},
         {{"grey16.tiff", "II*"}, {"gif89a.tiff", "II*"}, {"colour.tiff", "II*"}, {"cmyk8.tiff", "II*"}, {"p47x31.tiff", "II*"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString out = Folder(c.Name);
        const TBatchResult r = RunParvaloBatch(QStringList{"threshold", "--thresholds", "128", "--out-dir", out} + c.Format
                                               + QStringList{png, gif, jpeg, tiff, bmp});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        const std::map<QString, QByteArray> written = Contents(out);
        ASSERT_EQ(written.size(), c.Starts.size());
        for (const auto& [file, start] : c.Starts) {
            // Checked before at(), which throws for a name that is missing.
            ASSERT_EQ(written.count(file), 1u) << file.toStdString();
            EXPECT_TRUE(written.at(file).startsWith(start)) << file.toStdString();
        }
    }
}

// One input is cut short and one does not exist. The run must end with status 1, give a reason for
// each and still write the three good pictures.
TEST_F(BatchFolders, AFileThatFailsIsNamedAndTheOthersGoOn)
{
    const QString cut = Dir.filePath(QStringLiteral("in/cut.bmp")), missing = Dir.filePath(QStringLiteral("in/missing.png"));
    // 100 bytes leave the start of the file and drop nearly all of the pixels of a 301 by 67
    // picture.
    WriteBytes(cut, FileBytes(Inputs[1]).left(100));
    const QStringList good = {Inputs[0], Inputs[2], Inputs[4]};
    QDir().mkpath(Folder("stats"));
    const struct {
        const char* Name;
        QStringList Command;
    } cases[] = {
        {"convert", {"convert"}},
        {"threshold", {"threshold", "--thresholds", "99", "--stats", Folder("stats") + "/{}.csv"}},
        {"cluster", {"cluster", "--clusters", "3", "--seed-time", "1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The reasons are those of the IN OUT form, after the file's name.
        QStringList expected;
        // The expected reasons are taken from runs of each bad file alone, so the test does not
        // depend on their wording.
        for (const QString& bad : {cut, missing}) {
            const TBatchResult alone = RunParvaloBatch(c.Command + QStringList{bad, Folder("alone.png")});
            // Status 1 stands for a file that failed, as opposed to 2 for a command line that was
            // refused.
            ASSERT_EQ(alone.Status, 1);
            ASSERT_TRUE(alone.Err.startsWith(QLatin1String("parvalo-batch: "))) << alone.Err.toStdString();
            // "parvalo-batch: " has 15 characters; mid(15) drops it so that the file's name can be
            // put between it and the reason. trimmed() takes off the line break at the end.
            expected << QStringLiteral("parvalo-batch: ") + bad + QStringLiteral(": ") + alone.Err.mid(15).trimmed();
        }
        const QString out = Folder(c.Name);
        // The bad files stand between good ones, so there is work left to do after each failure.
        const TBatchResult r = RunParvaloBatch(c.Command + QStringList{"--out-dir", out, "--format", "png", "-j", "2", good[0], cut,
                                                                       good[1], missing, good[2]});
        EXPECT_EQ(r.Status, 1);
        QStringList said = Lines(r.Err);
        // With two jobs the messages may come in either order, so both lists are sorted before
        // they are compared.
        said.sort();
        expected.sort();
        EXPECT_EQ(said, expected);
        QStringList written;
        for (const auto& [file, bytes] : Contents(out))
            written << file;
        // The map is ordered by name as text, which is why p250x161 comes before p47x31. The inner
        // parentheses keep the commas of the list from splitting the macro's arguments.
        EXPECT_EQ(written, (QStringList{"p250x161.png", "p47x31.png", "p9x200.png"}));
        // Blocks on stdout for the files written, none for the others.
        if (c.Name == std::string("cluster")) {
            EXPECT_EQ(r.Out.count(QLatin1String("file: ")), 3) << r.Out.toStdString();
        }
    }
}

// Each {} in a name is replaced, not just the first: "{}-{}.csv" becomes p47x31-p47x31.csv for the
// first input.
TEST_F(BatchFolders, BracesInFileOptionsStandForEachInputsName)
{
    const QString out = Folder("out");
    // Made here because it lies outside the output folder. The --stats files go into that folder
    // itself, which the run creates.
    QDir().mkpath(Folder("objects"));
    const TBatchResult r = RunParvaloBatch({"threshold", "--thresholds", "60", "--out-dir", out, "--stats", out + "/{}.csv",
                                            "--objects", Folder("objects") + "/{}-{}.csv", Inputs[0], Inputs[1]});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    for (const QString& in : {Inputs[0], Inputs[1]}) {
        const QString name = Stem(in);
        // The files of the lone run have fixed names and are replaced for the second input, so
        // they must be compared within the same pass of the loop.
        const TBatchResult alone = RunParvaloBatch({"threshold", "--thresholds", "60", "--stats", Folder("alone.csv"), "--objects",
                                                    Folder("alone-objects.csv"), in, Folder("alone.bmp")});
        ASSERT_EQ(alone.Status, 0) << alone.Err.toStdString();
        EXPECT_EQ(FileBytes(out + u'/' + name + ".bmp"), FileBytes(Folder("alone.bmp"))) << name.toStdString();
        EXPECT_EQ(FileBytes(out + u'/' + name + ".csv"), FileBytes(Folder("alone.csv"))) << name.toStdString();
        EXPECT_EQ(FileBytes(Folder("objects") + u'/' + name + u'-' + name + ".csv"), FileBytes(Folder("alone-objects.csv")))
            << name.toStdString();
    }
    // One input needs no {}: the name is that file's.
    const TBatchResult one = RunParvaloBatch({"cluster", "--clusters", "2", "--out-dir", Folder("one"), "--stats", Folder("one.csv"), Inputs[2]});
    ASSERT_EQ(one.Status, 0) << one.Err.toStdString();
    EXPECT_TRUE(FileBytes(Folder("one.csv")).startsWith("colour,low,high,pixels,percent"));
    // Even with a single input the folder form starts its block with the file's name.
    EXPECT_TRUE(one.Out.startsWith(QStringLiteral("file: %1\nseed-time: ").arg(Inputs[2]))) << one.Out.toStdString();
}

// Mistakes of the folder form are found before any work starts: each line ends with status 2,
// nothing on stdout and a message that names the option or file at fault.
TEST_F(BatchFolders, WrongArgumentsOfTheFolderFormAreNamed)
{
    const QString a = Inputs[0], b = Inputs[1], out = Folder("out");
    // Has the base name of Inputs[0] but lies in another folder, so both would be written to the
    // same file in the output folder.
    const QString twin = Add(QStringLiteral("other/p47x31.bmp"), ScatteredImage(5, 5));
    // Lies beside Inputs[0] and differs from it in the extension only. Converted to bmp within
    // that folder, it would replace that input.
    const QString gif = Add(QStringLiteral("in/p47x31.gif"), ScatteredImage(5, 5));
    const QString folderUsage = QStringLiteral("usage: parvalo-batch threshold [--thresholds TEXT]");
    // The value checks call the option --jobs even if -j was typed, while a missing value is
    // reported under the name as typed. For clashes the message names the input whose file
    // collides: with b listed before a, the --stats name over its input is reported for b.
    const struct {
        const char* Name;
        QStringList Args;
        QString ErrLine;
    } cases[] = {
        {"no {} for several inputs", {"threshold", "--thresholds", "9", "--out-dir", out, "--stats", "s.csv", a, b},
         "parvalo-batch: --stats names one file for 2 inputs: put {} in it for each input's name"},
        {"no {} in the second file option", {"cluster", "--clusters", "2", "--out-dir", out, "--stats", "{}.csv", "--object-labels", "ids.tif", a, b},
         "parvalo-batch: --object-labels names one file for 2 inputs: put {} in it for each input's name"},
        {"no input", {"convert", "--out-dir", out}, "parvalo-batch: convert takes 1 or more files (IN...) with --out-dir, not 0"},
        {"an empty input", {"convert", "--out-dir", out, a, ""}, "parvalo-batch: IN is an empty file name"},
        {"an empty folder", {"convert", "--out-dir=", a}, "parvalo-batch: DIR is an empty folder name"},
        {"--format without --out-dir", {"convert", "--format", "png", a, Folder("x.bmp")}, "parvalo-batch: --format needs --out-dir DIR"},
        {"-j without --out-dir", {"convert", "-j", "2", a, Folder("x.bmp")}, "parvalo-batch: --jobs needs --out-dir DIR"},
        {"--overwrite without --out-dir", {"threshold", "--thresholds", "9", "--overwrite", a, Folder("x.bmp")},
         "parvalo-batch: --overwrite needs --out-dir DIR"},
        {"no jobs", {"convert", "--out-dir", out, "-j", "0", a}, "parvalo-batch: bad value '0' for --jobs: want a whole number between 1 and 1024"},
        {"jobs in words", {"convert", "--out-dir", out, "--jobs=two", a},
         "parvalo-batch: bad value 'two' for --jobs: want a whole number between 1 and 1024"},
        {"jobs without a number", {"convert", "--out-dir", out, a, "-j"}, "parvalo-batch: option '-j' needs a value"},
        {"an empty format", {"convert", "--out-dir", out, "--format=", a}, "parvalo-batch: bad value '' for --format: want an extension such as png"},
        {"a format with a folder", {"convert", "--out-dir", out, "--format", "x/png", a},
         "parvalo-batch: bad value 'x/png' for --format: want an extension such as png"},
        {"two inputs of one name", {"convert", "--out-dir", out, a, twin},
         QStringLiteral("parvalo-batch: OUT of %1 names the same file as OUT of %2").arg(twin, a)},
        {"an output over another input", {"convert", "--out-dir", Folder("in"), "--format", "bmp", gif, a},
         QStringLiteral("parvalo-batch: OUT of %1 names the same file as %2").arg(gif, a)},
        {"a file option over its input", {"threshold", "--thresholds", "9", "--out-dir", out, "--stats", Folder("in") + "/{}.bmp", b, a},
         QStringLiteral("parvalo-batch: --stats of %1 names the same file as %1").arg(b)},
        {"a file option over its own OUT", {"threshold", "--thresholds", "9", "--out-dir", out, "--format", "csv", "--stats",
                                                 out + "/{}.csv", a, b},
         QStringLiteral("parvalo-batch: --stats of %1 names the same file as OUT of %1").arg(a)},
        {"a flag given a value", {"convert", "--out-dir", out, "--overwrite=yes", a}, "parvalo-batch: option '--overwrite' takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBatchResult r = RunParvaloBatch(c.Args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_EQ(r.Out, QString());
        EXPECT_EQ(r.Err.section(u'\n', 0, 0), c.ErrLine) << r.Err.toStdString();
    }
    // Most rows name this folder, and it must not even have been created.
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_FALSE(QFileInfo::exists(Folder("x.bmp")));
    // The usage line that follows is that of the form the line chose.
    const TBatchResult folder = RunParvaloBatch({"threshold", "--thresholds", "9", "--out-dir", out, "--stats", "s.csv", a, b});
    // The usage line is the second line of stderr. Since --out-dir was given, it describes the
    // folder form although the command line was refused.
    EXPECT_TRUE(folder.Err.section(u'\n', 1, 1).startsWith(folderUsage));
    EXPECT_TRUE(folder.Err.section(u'\n', 1, 1).endsWith(QLatin1String(" --out-dir DIR [--format EXT] [-j N] [--overwrite] IN...")));
    // --format belongs to the folder form, but without --out-dir the line still counts as the IN
    // OUT form and gets that usage.
    const TBatchResult single = RunParvaloBatch({"threshold", "--thresholds", "9", "--format", "png", a, Folder("x.bmp")});
    EXPECT_TRUE(single.Err.section(u'\n', 1, 1).endsWith(QLatin1String(" [--timings] IN OUT")));
}

// An input with any output in the way is skipped as a whole. The same command with --overwrite
// then replaces the old files.
TEST_F(BatchFolders, ExistingOutputsAreKeptUnlessOverwriteIsGiven)
{
    const QString out = Folder("out");
    QDir().mkpath(out);
    const QString a = Inputs[0], b = Inputs[1], c = Inputs[2];
    // The second input is blocked by its picture and the third by its table, so both kinds of
    // output are tried. The first input has nothing in its way.
    WriteBytes(out + "/p301x67.png", "old picture");
    WriteBytes(out + "/p9x200.csv", "old table");
    const QStringList command = {"threshold", "--thresholds", "80", "--out-dir", out, "--format", "png", "--stats", out + "/{}.csv", a, b, c};

    const TBatchResult kept = RunParvaloBatch(command);
    // The first input was written, but two were not, and this makes the status 1.
    EXPECT_EQ(kept.Status, 1);
    QStringList said = Lines(kept.Err);
    said.sort();
    EXPECT_EQ(said, (QStringList{QStringLiteral("parvalo-batch: %1: %2/p301x67.png exists (use --overwrite)").arg(b, out),
                                 QStringLiteral("parvalo-batch: %1: %2/p9x200.csv exists (use --overwrite)").arg(c, out)}));
    // The old files stay, and the files that go with them are not written either.
    const std::map<QString, QByteArray> before = Contents(out);
    EXPECT_EQ(before.at("p301x67.png"), "old picture");
    EXPECT_EQ(before.at("p9x200.csv"), "old table");
    EXPECT_EQ(before.count("p301x67.csv"), 0u);
    EXPECT_EQ(before.count("p9x200.png"), 0u);
    EXPECT_EQ(before.count("p47x31.png"), 1u);
    EXPECT_EQ(before.count("p47x31.csv"), 1u);

    // The option is added after the inputs; options are recognised there too.
    const TBatchResult replaced = RunParvaloBatch(command + QStringList{"--overwrite"});
    ASSERT_EQ(replaced.Status, 0) << replaced.Err.toStdString();
    EXPECT_EQ(replaced.Err, QString());
    const std::map<QString, QByteArray> after = Contents(out);
    // Three inputs with a picture and a table each.
    EXPECT_EQ(after.size(), 6u);
    EXPECT_TRUE(after.at("p301x67.png").startsWith("\x89PNG"));
    EXPECT_TRUE(after.at("p9x200.csv").startsWith("colour,low,high,pixels,percent"));
    // The first input's picture is written a second time and must come out the same.
    EXPECT_EQ(after.at("p47x31.png"), before.at("p47x31.png"));
}

// An error while writing one output must not leave the input's other output behind, and must not
// disturb the other inputs.
TEST_F(BatchFolders, AFileThatCannotBeWrittenWritesNoneOfItsFiles)
{
    const QString out = Folder("out");
    // --overwrite does not help against a folder of that name, so the failure comes from creating
    // the file and not from the check for existing ones.
    QDir().mkpath(out + "/p301x67.png"); // a folder where OUT would go
    const TBatchResult r = RunParvaloBatch({"cluster", "--clusters", "3", "--seed-time", "2", "--out-dir", out, "--format", "png",
                                            "--overwrite", "--stats", out + "/{}.csv", Inputs[0], Inputs[1], Inputs[2]});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, QStringLiteral("parvalo-batch: %1: Cannot create file %2/p301x67.png: Is a directory\n").arg(Inputs[1], out));
    const std::map<QString, QByteArray> written = Contents(out);
    EXPECT_EQ(written.count("p301x67.csv"), 0u);
    // Two good inputs with two files each. The folder named p301x67.png is not counted, because
    // Contents() lists files only.
    EXPECT_EQ(written.size(), 4u);
    // Its block is left out; the others come in order.
    EXPECT_EQ(Lines(r.Out).filter(QStringLiteral("file: ")), (QStringList{"file: " + Inputs[0], "file: " + Inputs[2]}));

    // A folder that cannot be made: nothing is read.
    WriteBytes(Folder("plain"), "a file");
    const TBatchResult noFolder = RunParvaloBatch({"convert", "--out-dir", Folder("plain") + "/sub", Inputs[0]});
    EXPECT_EQ(noFolder.Status, 1);
    // This message names no input and is the only one, as the run stops before the inputs are
    // read.
    EXPECT_EQ(noFolder.Err, QStringLiteral("parvalo-batch: Cannot create folder %1/sub: Not a directory\n").arg(Folder("plain")));
}

// A terminal of our own for parvalo-batch's stderr: what it shows, read once the run is over.
class TTerminal {
public:
    // openpty gives two connected ends: what is written to Slave, which looks like a terminal to
    // its user, can be read from Master.
    TTerminal() { EXPECT_EQ(::openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0); }
    ~TTerminal()
    {
        ::close(Master);
        // Slave is already closed if Shown() has run, and closing the old number again could hit
        // an unrelated file.
        if (Slave >= 0)
            ::close(Slave);
    }
    // Returns an action that puts the terminal in place of stderr in the process that calls it.
    // The descriptor is captured by value, so the action needs no access to this object. Use it
    // before Shown(), which closes the descriptor.
    std::function<void()> AsStderr() const
    {
        return [slave = Slave] { ::dup2(slave, STDERR_FILENO); };
    }
    // Call it once, after the run. Our own Slave is closed first, since reading from Master does
    // not end while some process still holds the other end open.
    QByteArray Shown()
    {
        ::close(Slave);
        Slave = -1;
        QByteArray shown;
        char buffer[4096];
        pollfd p{Master, POLLIN, 0};
        // Waits at most a second for more output, so the test ends even if something keeps the
        // terminal open.
        while (::poll(&p, 1, 1000) > 0) {
            const ssize_t n = ::read(Master, buffer, sizeof buffer);
            // With all other ends closed, Linux reports an error rather than an end of file once
            // everything is read, so both count as the end here.
            if (n <= 0)
                break;
            shown.append(buffer, n);
        }
        return shown;
    }

private:
    // -1 means not open; Shown() sets Slave back to it.
    int Master = -1, Slave = -1;
};

TEST_F(BatchFolders, TheProgressShowsOnATerminalOnly)
{
    // The command is run twice into the same folder, so it needs --overwrite to succeed the second
    // time.
    const QStringList command = {"convert", "--out-dir", Folder("out"), "--overwrite", Inputs[0], Inputs[1], Inputs[2]};
    // Here stderr is no terminal, and nothing at all may be written to it.
    const TBatchResult piped = RunParvaloBatch(command);
    ASSERT_EQ(piped.Status, 0);
    EXPECT_EQ(piped.Err, QString());

    TTerminal terminal;
    const TBatchResult shown = RunParvaloBatch(command, {}, terminal.AsStderr());
    ASSERT_EQ(shown.Status, 0);
    EXPECT_EQ(shown.Out, QString());
    const QString screen = QString::fromLocal8Bit(terminal.Shown());
    // Redrawn in place, and left at its last state: every file done.
    EXPECT_TRUE(screen.contains(QLatin1String("\r\033[K"))) << screen.toStdString();
    // Each redraw starts with a carriage return and the code that clears the line, so the piece
    // after the last of them is the final state.
    const QString last = screen.section(QLatin1String("\r\033[K"), -1).trimmed();
    // Matches for example "3/3 files [####] 12.5 files/s, 0:01 in all". Only '#' is allowed
    // between the brackets, so the bar must be full.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^3/3 files \\[#+\\] [0-9]+\\.[0-9] files/s, [0-9]+:[0-9]{2} in all$"))
                    .match(last)
                    .hasMatch())
        << last.toStdString();
    // The IN OUT form draws none.
    TTerminal single;
    const TBatchResult one = RunParvaloBatch({"convert", Inputs[0], Folder("one.bmp")}, {}, single.AsStderr());
    ASSERT_EQ(one.Status, 0);
    EXPECT_EQ(single.Shown(), QByteArray());
}

// With several files each timing line starts with the file's name, as in "PATH: read: 1.2 ms". Two
// jobs are used so that lines of different files could get mixed.
TEST_F(BatchFolders, TimingsNameTheirFile)
{
    const TBatchResult r = RunParvaloBatch({"threshold", "--timings", "--thresholds", "9", "--out-dir", Folder("out"), "-j", "2",
                                            Inputs[0], Inputs[1]});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    // The first group takes as much as it can, so a path that contains a colon is still captured
    // whole and the phase is the last word before the time.
    const QRegularExpression line(QStringLiteral("^(.*): ([a-z]+): [0-9]+\\.[0-9] ms$"));
    std::map<QString, QStringList> phases;
    QStringList files; // whose each line is, in order
    for (const QString& l : Lines(r.Err)) {
        const QRegularExpressionMatch m = line.match(l);
        // Nothing but timing lines may appear; any other message ends the test and is shown.
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        phases[m.captured(1)] << m.captured(2);
        files << m.captured(1);
    }
    const QStringList each = {"read", "segment", "write"};
    // The lists keep the order of the lines, so this also checks that each file's phases are
    // reported as read, segment, write.
    EXPECT_EQ(phases, (std::map<QString, QStringList>{{Inputs[0], each}, {Inputs[1], each}}));
    // A file's lines come together.
    ASSERT_EQ(files.size(), 6);
    // Either file may finish first, so the test does not fix which one leads, only that lines one
    // to three share a name and lines four to six do too.
    EXPECT_EQ(files.mid(0, 3), QStringList(3, files[0]));
    EXPECT_EQ(files.mid(3, 3), QStringList(3, files[3]));
}

} // namespace
