#include "BatchRun.h"
#include "ImageFixtures.h"
#include "Imageprocessing.h"
#include "Jpeg.h"
#include "Picture.h"
#include "WebpAnimation.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TBitmap Load(const QString& file) { return PictureFromFile(file); }

// Reads a written file by the kind expected, not by its name: e.png holds a bitmap.
TBitmap ReadBack(const QString& file, const char* className)
{
    TBitmap b;
    if (QByteArray(className) == "TBitmap") {
        b.LoadFromFile(file);
        return b;
    }
    TPicture picture;
    picture.LoadFromFile(file);
    EXPECT_STREQ(picture.Graphic()->ClassName(), className);
    PictureToBitmap(picture, b);
    return b;
}

// Runs parvalo-batch with the arguments, its output thrown away: the exit status and the most
// memory it held at once (resident, in bytes).
std::pair<int, std::int64_t> PeakMemoryOfParvaloBatch(const std::vector<std::string>& args)
{
    std::vector<std::string> words = {PARVALO_BATCH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, PARVALO_BATCH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {-1, 0};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status))
        return {-1, 0};
    return {WEXITSTATUS(status), std::int64_t(usage.ru_maxrss) * 1024};
}

} // namespace

// Every readable kind to every written kind, as File, Open then File, Save as would do it.
struct TConversion {
    const char* Input;  // fixture
    const char* Output; // file name in a fresh directory
    const char* ClassName;
    int Tolerance; // against the input as the program shows it
    friend void PrintTo(const TConversion& c, std::ostream* os) { *os << c.Input << " -> " << c.Output; }
};

class BatchConvert : public ::testing::TestWithParam<TConversion> {};

TEST_P(BatchConvert, WritesWhatTheProgramWouldSave)
{
    const TConversion& c = GetParam();
    QTemporaryDir dir;
    const QString in = FixturePath(QString::fromLatin1(c.Input));
    const QString out = dir.filePath(QString::fromLatin1(c.Output));
    const TBatchResult run = RunParvaloBatch({QStringLiteral("convert"), in, out});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    const TBitmap back = ReadBack(out, c.ClassName);
    EXPECT_EQ(CompareWithImage(back, Load(in).ToQImage(), c.Tolerance), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BatchConvert,
    ::testing::Values(
        // GIF keeps up to 256 colours exactly, whatever the source.
        TConversion{"gif/animated.gif", "a.bmp", "TBitmap", 0},
        TConversion{"bmp/info-8.bmp", "b.gif", "TGIFImage", 0},
        TConversion{"icon/depth4.ico", "c.GIF", "TGIFImage", 0},
        TConversion{"gif/transparent.gif", "d.gif", "TGIFImage", 0},
        // Any name that is not GIF, JPEG, PNG, TIFF or WebP gets a Windows bitmap.
        TConversion{"jpeg/colour.jpg", "e.tga", "TBitmap", 0},
        // PNG is lossless, whatever the source.
        TConversion{"png/rgba8.png", "i.png", "TPNGImage", 0},
        TConversion{"gif/animated.gif", "j.PNG", "TPNGImage", 0},
        TConversion{"tiff/rgba16_bigendian.tif", "k.tif", "TTIFFImage", 0},
        TConversion{"webp/lossy_alpha.webp", "l.tiff", "TTIFFImage", 0},
        TConversion{"tiff/palette8.tif", "m.webp", "TWebPImage", 0},
        TConversion{"icon/sizes.ico", "f.bmp", "TBitmap", 0},
        // Metafiles with text need Qt's fonts, drawn with no display.
        TConversion{"metafile/emf-path-text.emf", "i.bmp", "TBitmap", 0},
        TConversion{"metafile/wmf-mapping-text.wmf", "j.gif", "TGIFImage", 0},
        // JPEG is lossy: flat colours come back close, edges ring.
        TConversion{"jpeg/progressive.jpg", "g.jpg", "TJPEGImage", 40},
        TConversion{"jpeg/grey.jpg", "h.jpeg", "TJPEGImage", 40}),
    [](const auto& info) { return "To_" + QString::fromLatin1(info.param.Output).replace('.', '_').toStdString(); });

// The segmentation commands read icons and metafiles too, drawn as the main window draws them.
TEST(BatchCommands, ReadEveryKindThatConvertReads)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.bmp"));
    for (const char* fixture : {"icon/depth4.ico", "metafile/emf-path-text.emf", "metafile/wmf-mapping-text.wmf"}) {
        SCOPED_TRACE(fixture);
        const QString in = FixturePath(QString::fromLatin1(fixture));
        const TBitmap shown = Load(in);
        TBitmap copy = shown;
        const THistogram histogram(&copy, TChannel::chLuminosity);
        const TBatchResult counts = RunParvaloBatch({QStringLiteral("histogram"), in});
        ASSERT_EQ(counts.Status, 0) << counts.Err.toStdString();
        EXPECT_TRUE(counts.Out.startsWith(QStringLiteral("max: %1\n").arg(histogram.MaxCount()))) << counts.Out.toStdString();
        for (const QStringList& command : {QStringList{QStringLiteral("threshold"), QStringLiteral("--thresholds"), QStringLiteral("100")},
                                           QStringList{QStringLiteral("cluster"), QStringLiteral("--clusters"), QStringLiteral("2")}}) {
            QFile::remove(out);
            const TBatchResult run = RunParvaloBatch(command + QStringList{in, out});
            EXPECT_EQ(run.Status, 0) << command[0].toStdString() << ": " << run.Err.toStdString();
            TBitmap written;
            written.LoadFromFile(out);
            EXPECT_EQ(written.Width(), shown.Width());
            EXPECT_EQ(written.Height(), shown.Height());
        }
    }
}

TEST(BatchConvert, PARVALO_MAX_PIXELSSetsThePixelBudget)
{
    QTemporaryDir dir;
    const QString in = FixturePath(QStringLiteral("gif/gif89a.gif"));
    const TBitmap shown = Load(in);
    const qint64 pixels = qint64(shown.Width()) * shown.Height();
    const QString size = QStringLiteral("%1x%2").arg(shown.Width()).arg(shown.Height());
    const QString out = dir.filePath(QStringLiteral("out.bmp"));
    const TBatchResult under = RunParvaloBatch({QStringLiteral("convert"), in, out}, {QStringLiteral("PARVALO_MAX_PIXELS=%1").arg(pixels - 1)});
    EXPECT_EQ(under.Status, 1);
    EXPECT_EQ(under.Err.trimmed(), QStringLiteral("parvalo-batch: GIF image is too large (%1)").arg(size));
    EXPECT_FALSE(QFile::exists(out));
    const TBatchResult exact = RunParvaloBatch({QStringLiteral("convert"), in, out}, {QStringLiteral("PARVALO_MAX_PIXELS=%1").arg(pixels)});
    EXPECT_EQ(exact.Status, 0) << exact.Err.toStdString();
}

TEST(BatchConvert, RefusalsSayWhyAndWriteNothing)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.bmp"));
    const QString missing = dir.filePath(QStringLiteral("missing.gif"));
    const QString unwritable = dir.filePath(QStringLiteral("no/such/dir/out.gif"));
    const struct {
        QStringList Args;
        int ExitCode;
        QString Message; // the first line of standard error
    } cases[] = {
        {{FixturePath(QStringLiteral("icon/make-fixtures.sh")), out}, 1,
         QStringLiteral("parvalo-batch: Unknown picture file extension (.sh)")},
        {{missing, out}, 1, QStringLiteral("parvalo-batch: Cannot open file ") + missing},
        {{FixturePath(QStringLiteral("jpeg/colour.jpg")), unwritable}, 1,
         QStringLiteral("parvalo-batch: Cannot create file ") + unwritable},
        {{FixturePath(QStringLiteral("jpeg/colour.jpg"))}, 2, QStringLiteral("parvalo-batch: convert takes 2 files (IN OUT), not 1")},
        {{dir.path(), out}, 1, QStringLiteral("parvalo-batch: Cannot open file ") + dir.path() + QStringLiteral(": Is a directory")},
        {{QString(), out}, 2, QStringLiteral("parvalo-batch: IN is an empty file name")},
        {{FixturePath(QStringLiteral("jpeg/colour.jpg")), QString()}, 2, QStringLiteral("parvalo-batch: OUT is an empty file name")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TBatchResult run = RunParvaloBatch(QStringList{QStringLiteral("convert")} + c.Args);
        EXPECT_EQ(run.Status, c.ExitCode);
        EXPECT_TRUE(run.Err.trimmed().startsWith(c.Message)) << run.Err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

// A file cut short is refused whatever its kind, JPEG as the others: status 1, the reader's
// message, nothing written. Each is two thirds of a good file; the JPEG one is made here.
TEST(BatchConvert, CutFilesAreRefusedAndWriteNothing)
{
    QTemporaryDir dir;
    TBitmap gradient(64, 48);
    for (int y = 0; y < gradient.Height(); ++y)
        for (int x = 0; x < gradient.Width(); ++x)
            gradient.SetPixel(x, y, RGB(x * 4, y * 5, 128));
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Whole;
        QString Message;
    } cases[] = {
        {"cut.jpg", EncodeAs<TJPEGImage>(gradient), QStringLiteral("JPEG image is truncated")},
        {"cut.png", FixtureBytes(QStringLiteral("png/rgba8.png")), QStringLiteral("PNG image is not valid: unexpected end of file")},
        {"cut.tif", FixtureBytes(QStringLiteral("tiff/rgb8.tif")),
         QStringLiteral("TIFF image is not valid: Read error on strip 0; got 1655 bytes, expected 2553")},
        {"cut.webp", FixtureBytes(QStringLiteral("webp/lossy.webp")), QStringLiteral("WebP image is not valid: not enough data")},
        {"cut.gif", FixtureBytes(QStringLiteral("gif/gif89a.gif")), QStringLiteral("GIF image is truncated")},
        {"cut.bmp", FixtureBytes(QStringLiteral("bmp/info-24.bmp")), QStringLiteral("Bitmap image is not valid")},
    };
    const QString out = dir.filePath(QStringLiteral("out.png"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString in = dir.filePath(QString::fromLatin1(c.Name));
        {
            QFile f(in);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char*>(c.Whole.data()), qint64(c.Whole.size() * 2 / 3));
        }
        const TBatchResult run = RunParvaloBatch({QStringLiteral("convert"), in, out});
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err.trimmed(), QStringLiteral("parvalo-batch: ") + c.Message);
        EXPECT_FALSE(QFile::exists(out));
    }
}

// An animation is read in about its picture's memory: only the first frame's own area is
// decoded, not the whole canvas once more and a copy of it. 94 bytes, a canvas of 8192 x 8192
// (a 201 MB picture) and a frame of one pixel.
TEST(BatchCommands, AnAnimationTakesLittleMoreThanItsPicture)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("canvas.webp"));
    {
        const std::vector<std::uint8_t> bytes = OneFrameAnimation(8192, 8192, TBitmap(1, 1), 0, 0);
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    const std::int64_t picture = std::int64_t(8192) * 8192 * 3;
    const auto [status, peak] = PeakMemoryOfParvaloBatch({"histogram", in.toStdString()});
    EXPECT_EQ(status, 0);
    EXPECT_GT(peak, picture);
    EXPECT_LT(peak, 2 * picture) << peak / (1 << 20) << " MB";
}

// With little memory, a picture that fits the budget but not the memory ends as "Out of
// memory." with status 1, whether our bitmap or Qt's image of it cannot be had, and nothing
// is written. Limits of the address space are meaningless under AddressSanitizer.
TEST(BatchConvert, RunningOutOfMemoryIsReportedAndWritesNothing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#endif
    QTemporaryDir dir;
    // A 16384 x 16384 enhanced metafile (96 dpi) of a header and an end record.
    std::vector<std::uint32_t> words = {1, 88, 0, 0, 16383, 16383, 0, 0, 433493, 433493, 0x464D4520, 0x10000,
                                        108, 2, 1, 0, 0, 0, 960, 480, 254, 127, 14, 20, 0, 16, 20};
    const QString in = dir.filePath(QStringLiteral("huge.emf"));
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(words.data()), qint64(words.size() * 4));
    }
    const QString out = dir.filePath(QStringLiteral("out.bmp"));
    // Room for the program and some, but not for an 805 MB bitmap and a 1 GB image both.
    for (const char* kilobytes : {"900000", "1500000"}) {
        SCOPED_TRACE(kilobytes);
        QProcess p;
        p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ulimit -v %1 && exec \"$0\" convert \"$1\" \"$2\"").arg(QString::fromLatin1(kilobytes)),
                                           QStringLiteral(PARVALO_BATCH), in, out});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()).trimmed(), QStringLiteral("parvalo-batch: Out of memory."));
        EXPECT_FALSE(QFile::exists(out));
    }
}
