// parvalo-batch histogram and threshold.
#include "BatchRun.h"
#include "Graphics.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Checks the histogram and threshold commands from their command line to what they print or write.
// The histogram tests use pictures of a single level, so that the statistics can be worked out by
// hand and one count holds all the pixels. The threshold test reads the output picture back and
// compares two pixels that lie in different corners. The last test feeds both commands wrong
// arguments and unreadable files, and expects a message, no printed result and no output file.
class BatchHistogram : public TBatchFolder {};

TEST_F(BatchHistogram, PrintsTheStatisticsAndTheCounts)
{
    // 640 x 480: 307200 pixels of blue (0, 0, 255).
    TBitmap image(640, 480);
    image.Fill(clBlue);
    const QString in = Write("blue.bmp", image);
    // Pure blue has the luminosity (0 + 0 + 255) / 3 = 85, and a run without --channel must count
    // the same way. Red and green are 0 in all pixels.
    const struct {
        QStringList Channel;
        int Bin;
    } cases[] = {{{}, 85}, {{"--channel", "luminosity"}, 85}, {{"--channel", "red"}, 0},
                 {{"--channel", "green"}, 0}, {{"--channel", "blue"}, 255}};
    for (const auto& c : cases) {
        const TBatchResult r = RunParvaloBatch(QStringList{"histogram"} + c.Channel + QStringList{in});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        const QStringList lines = r.Out.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3 + 256);
        EXPECT_EQ(lines[0], QStringLiteral("max: 307200"));
        // The mean is that of the 256 counts, not of the pixel values: 307200 / 256 = 1200.
        EXPECT_EQ(lines[1], QStringLiteral("mean: 1200"));
        EXPECT_EQ(lines[2], QStringLiteral("stddev: 1.92E4"));
        for (int v = 0; v < 256; ++v)
            EXPECT_EQ(lines[3 + v], QStringLiteral("%1 %2").arg(v).arg(v == c.Bin ? 307200 : 0)) << c.Bin;
    }
}

TEST_F(BatchHistogram, StatisticsUseAFullStop)
{
    // Left as constructed, since the statistics need only that all 10000 pixels share one level,
    // whichever it is.
    TBitmap image(100, 100);
    const TBatchResult r = RunParvaloBatch({"histogram", Write("white.bmp", image)});
    ASSERT_EQ(r.Status, 0);
    // The deviation divides by 255, one less than the number of counts: (10000² - 256 × 39.0625²)
    // / 255 = 390625, whose root is 625. Dividing by 256 would give about 623.8.
    EXPECT_TRUE(r.Out.startsWith(QStringLiteral("max: 10000\nmean: 39.06\nstddev: 625\n")));
}

TEST_F(BatchHistogram, ThresholdRecolorsLikeTheToolWindow)
{
    // A paletted source: the result still carries the exact levels.
    TBitmap image(30, 2, TPixelFormat::pf8bit);
    image.SetPalette({RGB(200, 30, 40), RGB(10, 10, 10), clWhite});
    image.Fill(RGB(200, 30, 40));
    image.SetPixel(29, 1, RGB(10, 10, 10));
    const QString in = Write("in.bmp", image);
    // A pixel gets the middle of its band: 50 for [0, 100) and 178 for [100, 256). The first pixel
    // has luminosity (200 + 30 + 40) / 3 = 90 but red 200, so the channel changes its band. Of the
    // untidy list only 20 counts, which puts green 30 in [20, 256) with level 138.
    const struct {
        const char* Name;
        QStringList Options;
        TColor At00, At291;
    } cases[] = {
        {"luminosity by default", {"--thresholds", "100"}, RGB(50, 50, 50), RGB(50, 50, 50)},
        {"red", {"--thresholds", "100", "--channel", "red"}, RGB(178, 0, 0), RGB(50, 0, 0)},
        {"green, text parsed as the field", {"--thresholds", " 20,,x,300,-1", "--channel", "green"},
         RGB(0, 138, 0), RGB(0, 10, 0)},
        {"no threshold: one level", {"--thresholds", ""}, RGB(128, 128, 128), RGB(128, 128, 128)},
    };
    for (const auto& c : cases) {
        const QString out = Dir.filePath(QStringLiteral("out.bmp"));
        const TBatchResult r = RunParvaloBatch(QStringList{"threshold"} + c.Options + QStringList{in, out});
        ASSERT_EQ(r.Status, 0) << c.Name << ": " << r.Err.toStdString();
        TBitmap result;
        result.LoadFromFile(out);
        EXPECT_EQ(result.GetPixel(0, 0), c.At00) << c.Name;
        EXPECT_EQ(result.GetPixel(29, 1), c.At291) << c.Name;
    }
}

TEST_F(BatchHistogram, WrongArgumentsAndBadFiles)
{
    const QString in = Write("in.bmp", TBitmap(4, 4));
    const QString out = Dir.filePath(QStringLiteral("out.bmp"));
    const QString junk = Dir.filePath(QStringLiteral("junk.bmp"));
    {
        // The inner block closes the file, and so flushes it, before the program reads it.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Starts with the signature of a bitmap, so it is the rest that makes the file invalid.
        f.write("BM not really");
    }
    const struct {
        const char* Name;
        QStringList Args;
        int Status;
        const char* Err;
    } cases[] = {
        {"histogram without a file", {"histogram"}, 2, "usage: parvalo-batch histogram"},
        {"histogram with two files", {"histogram", in, in}, 2, "usage:"},
        {"unknown channel", {"histogram", "--channel", "alpha", in}, 2, "unknown channel: alpha"},
        {"channel without a name", {"histogram", in, "--channel"}, 2, "usage:"},
        {"threshold without thresholds", {"threshold", in, out}, 2, "usage: parvalo-batch threshold"},
        {"threshold without output", {"threshold", "--thresholds", "5", in}, 2, "usage:"},
        {"missing input", {"histogram", Dir.filePath(QStringLiteral("none.bmp"))}, 1, "Cannot open file"},
        {"not a bitmap", {"threshold", "--thresholds", "5", junk, out}, 1, "Bitmap image is not valid"},
    };
    for (const auto& c : cases) {
        const TBatchResult r = RunParvaloBatch(c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.Name;
        EXPECT_TRUE(r.Err.contains(QString::fromLatin1(c.Err))) << c.Name << ": " << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty()) << c.Name;
    }
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
