// parvalo-batch cluster: the run of the tool window from a shell, with the clock and the
// number of passes given.
#include "BatchRun.h"
#include "Graphics.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <set>

namespace {

// Runs the cluster command through RunParvaloBatch on pictures of a few pixels and checks the exit
// status, the printed report and the pixels written. The tests save an input in the fixture's
// folder, pass its path on the command line and read the output file back. The clusters start from
// seeds drawn with the seed time, so the tests that compare pixels pass --seed-time. Two clusters
// are painted in the two colours here; TColor holds blue in the high byte, so 0x808000 is green
// and blue without red.
constexpr TColor kTeal = 0x808000, kOlive = 0x008080;

// Its Write takes grey levels and hides the one of TBatchFolder that takes a bitmap, so a test
// with a coloured picture saves the file itself.
class BatchCluster : public TBatchFolder {
protected:
    // A picture of the grey levels given, row by row.
    QString Write(const char* name, const std::vector<std::vector<int>>& grey) const
    {
        // The first row sets the width, so grey needs at least one row, and no later row may be
        // shorter.
        TBitmap image(int(grey[0].size()), int(grey.size()));
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x)
                image.SetPixel(x, y, RGB(grey[y][x], grey[y][x], grey[y][x]));
        return TBatchFolder::Write(name, image);
    }
};

// Two halves, 50 and 200: two clusters cover every pixel and settle in one pass.
std::vector<std::vector<int>> Halves()
{
    std::vector<std::vector<int>> grey(6, std::vector<int>(8, 50));
    for (auto& row : grey)
        std::fill(row.begin() + 4, row.end(), 200);
    return grey;
}

TEST_F(BatchCluster, SegmentsAndReportsTheRun)
{
    const QString in = Write("halves.bmp", Halves());
    const TBatchResult r = RunParvaloBatch({"cluster", "--clusters", "2", "--seed-time", "5", in, Path("a.bmp")});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, "seed-time: 5\nclusters: 2 of 2\npasses: 1\nconverged: yes\n");
    const TBitmap out = Read(Path("a.bmp"));
    const TColor left = out.GetPixel(0, 0), right = out.GetPixel(7, 5);
    // The set leaves open which half gets which colour, but fails if both halves share one.
    EXPECT_EQ((std::set<TColor>{left, right}), (std::set<TColor>{kTeal, kOlive}));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(out.GetPixel(x, y), x < 4 ? left : right);

    // The same clock seeds the same way; an image that cannot serve five clusters seeds two.
    const TBatchResult again = RunParvaloBatch({"cluster", "--clusters", "5", "--seed-time", "5", in, Path("b.bmp")});
    ASSERT_EQ(again.Status, 0) << again.Err.toStdString();
    EXPECT_EQ(again.Out, "seed-time: 5\nclusters: 2 of 5\npasses: 1\nconverged: yes\n");
    EXPECT_EQ(Read(Path("b.bmp")).GetPixel(0, 0), left);
}

TEST_F(BatchCluster, MaxPassesEndsTheRunAsAStopAfterThatPass)
{
    // The run of the worker's tests that settles in its second pass: seeds 1 at (3,0), then
    // 4 at (0,0), tolerance 2. Its first pass leaves the last pixel white.
    const QString in = Write("two-pass.bmp", {{4, 6, 3, 1, 8}});
    // The search has no upper bound and ends at the first seed whose draws match. It foresees the
    // seeds of the run only while the program makes the same rand calls in the same order.
    long seed = 1;
    for (;; ++seed) {
        std::srand(unsigned(seed));
        // The picture is one row high, so the draw for y gives 0 whatever rand returns, but it
        // still uses up a number; without it x1 would be taken from the wrong draw.
        const int x0 = std::rand() % 5, y0 = std::rand() % 1, x1 = std::rand() % 5;
        if (x0 == 3 && y0 == 0 && x1 == 0)
            break;
    }
    const QString s = QString::number(seed);
    // The limits lie before, on and beyond the second pass. A run cut short still ends with status
    // 0 and writes its picture, and a limit equal to the passes needed still reports convergence.
    const struct {
        const char* MaxPasses;
        const char* Report;
        TColor Last;
    } cases[] = {
        {"1", "passes: 1\nconverged: no\n", clWhite},
        {"2", "passes: 2\nconverged: yes\n", kOlive},
        {"100", "passes: 2\nconverged: yes\n", kOlive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.MaxPasses);
        const TBatchResult r = RunParvaloBatch(
            {"cluster", "--clusters", "2", "--tolerance", "2", "--seed-time", s, "--max-passes", c.MaxPasses, in, Path("p.bmp")});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        EXPECT_EQ(r.Out, "seed-time: " + s + "\nclusters: 2 of 2\n" + c.Report);
        const TBitmap out = Read(Path("p.bmp"));
        EXPECT_EQ(out.GetPixel(0, 0), kOlive);
        EXPECT_EQ(out.GetPixel(3, 0), kTeal);
        EXPECT_EQ(out.GetPixel(4, 0), c.Last);
    }
}

TEST_F(BatchCluster, TheChannelChoosesTheValues)
{
    // Red differs, blue is the same everywhere: on blue one cluster is all there is.
    TBitmap image(4, 1);
    // The luminosity is (0 + 0 + 90) / 3 = 30 on the left and (255 + 0 + 90) / 3 = 115 on the
    // right, so it finds two clusters as red does.
    for (int x = 0; x < 4; ++x)
        image.SetPixel(x, 0, RGB(x < 2 ? 0 : 255, 0, 90));
    const QString in = Dir.filePath(QStringLiteral("rb.bmp"));
    image.SaveToFile(in);
    const struct {
        const char* Channel;
        const char* Clusters;
    } cases[] = {{"red", "clusters: 2 of 2"}, {"blue", "clusters: 1 of 2"}, {"luminosity", "clusters: 2 of 2"}};
    for (const auto& c : cases) {
        const TBatchResult r = RunParvaloBatch({"cluster", "--clusters", "2", "--channel", c.Channel, in, Path("c.bmp")});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.contains(QString::fromLatin1(c.Clusters))) << c.Channel << ": " << r.Out.toStdString();
    }
}

TEST_F(BatchCluster, WrongArgumentsAndBadFiles)
{
    const QString in = Write("in.bmp", Halves());
    const QString out = Path("out.bmp");
    // Wrong arguments end with status 2, a file that cannot be opened with 1. The values 0, 257
    // and 128 lie just outside their ranges.
    const struct {
        const char* Name;
        QStringList Args;
        int Status;
        const char* Err;
    } cases[] = {
        {"no clusters", {"cluster", in, out}, 2, "usage: parvalo-batch cluster"},
        {"zero clusters", {"cluster", "--clusters", "0", in, out}, 2, "between 1 and 256"},
        {"too many clusters", {"cluster", "--clusters", "257", in, out}, 2, "between 1 and 256"},
        {"negative clusters", {"cluster", "--clusters", "-3", in, out}, 2, "between 1 and 256"},
        {"clusters not a number", {"cluster", "--clusters", "many", in, out}, 2, "between 1 and 256"},
        {"tolerance too large", {"cluster", "--clusters", "2", "--tolerance", "128", in, out}, 2, "between 0 and 127"},
        {"unknown channel", {"cluster", "--clusters", "2", "--channel", "alpha", in, out}, 2, "unknown channel: alpha"},
        {"no passes", {"cluster", "--clusters", "2", "--max-passes", "0", in, out}, 2, "usage:"},
        {"bad seed time", {"cluster", "--clusters", "2", "--seed-time", "soon", in, out}, 2, "usage:"},
        {"one file", {"cluster", "--clusters", "2", in}, 2, "usage:"},
        {"missing input", {"cluster", "--clusters", "2", Dir.filePath(QStringLiteral("none.bmp")), out}, 1, "Cannot open file"},
    };
    for (const auto& c : cases) {
        const TBatchResult r = RunParvaloBatch(c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.Name;
        EXPECT_TRUE(r.Err.contains(QString::fromLatin1(c.Err))) << c.Name << ": " << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty()) << c.Name;
    }
    // The cases share one output path and nothing deletes it between them, so a single check after
    // the loop covers them all.
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
