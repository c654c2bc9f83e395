// parvalo-batch --bands (suggested thresholds) and --stats (the region statistics as CSV).
#include "BatchRun.h"
#include "Graphics.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <map>

namespace {

// Checks the thresholds that --bands suggests and the CSV that --stats writes. The band tests use
// a picture of two greys, whose suggestion can be worked out by hand, and compare the printed line
// and the recoloured pixels. The statistics tests run threshold and cluster on a picture of many
// values, then hand the CSV, the source and the output picture to ExpectStatistics. That helper
// counts the pixels afresh, so it needs no knowledge of which thresholds or clusters the run
// chose.
class BatchSuggestStats : public TBatchFolder {};

// Left columns grey 40, right columns grey 200 (luminosity and every channel alike).
TBitmap TwoGreys()
{
    TBitmap image(9, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
            // Four columns of 40 and five of 200 give 16 and 20 pixels, so the two greys differ in
            // count as well.
            const int v = x < 4 ? 40 : 200;
            image.SetPixel(x, y, RGB(v, v, v));
        }
    return image;
}

TEST_F(BatchSuggestStats, ThresholdWithBandsPrintsAndUsesTheSuggestion)
{
    const QString in = Write("in.bmp", TwoGreys()), out = Path("out.bmp");
    // Any threshold from 41 to 200 would part the two greys; the lowest is expected. Levels are
    // band middles rounded down: (0 + 41) / 2 = 20, (41 + 256) / 2 = 148 and, with four bands, (2
    // + 41) / 2 = 21. The last case also covers the option joined to its value by an equals sign.
    const struct {
        QStringList Options;
        const char* Printed;
        TColor Left, Right;
    } cases[] = {
        // Bands [0, 41) and [41, 256): levels 20 and 148.
        {{"--bands", "2"}, "thresholds: 41\n", RGB(20, 20, 20), RGB(148, 148, 148)},
        {{"--bands", "2", "--channel", "green"}, "thresholds: 41\n", RGB(0, 20, 0), RGB(0, 148, 0)},
        // Two values, four bands: the spare bands are empty and lowest; 40 lies in [2, 41).
        {{"--bands=4"}, "thresholds: 1,2,41\n", RGB(21, 21, 21), RGB(148, 148, 148)},
    };
    for (const auto& c : cases) {
        const TBatchResult r = RunParvaloBatch(QStringList{"threshold"} + c.Options + QStringList{in, out});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        EXPECT_EQ(r.Out.toStdString(), c.Printed);
        const TBitmap result = Read(out);
        EXPECT_EQ(result.GetPixel(0, 0), c.Left) << c.Printed;
        EXPECT_EQ(result.GetPixel(8, 3), c.Right) << c.Printed;
    }
}

TEST_F(BatchSuggestStats, HistogramWithBandsPrintsTheSuggestionAfterTheStatistics)
{
    const TBatchResult r = RunParvaloBatch({"histogram", "--bands", "3", Write("in.bmp", TwoGreys())});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const QStringList lines = r.Out.split(u'\n', Qt::SkipEmptyParts);
    // Three statistics, the line of thresholds and 256 counts. Three bands need two thresholds,
    // and the spare one falls on 1, the lowest place that leaves a band below it.
    ASSERT_EQ(lines.size(), 4 + 256);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("stddev: ")));
    EXPECT_EQ(lines[3], QStringLiteral("thresholds: 1,41"));
    EXPECT_EQ(lines[4], QStringLiteral("0 0"));
}

TEST_F(BatchSuggestStats, WrongUsesOfBandsAreNamed)
{
    const QString in = Write("in.bmp", TwoGreys()), out = Path("out.bmp");
    const struct {
        const char* Name;
        QStringList Args;
        const char* ErrLine;
    } cases[] = {
        {"too few bands", {"threshold", "--bands", "1", in, out},
         "parvalo-batch: bad value '1' for --bands: want a whole number between 2 and 8"},
        {"too many bands", {"histogram", "--bands", "9", in},
         "parvalo-batch: bad value '9' for --bands: want a whole number between 2 and 8"},
        {"both", {"threshold", "--bands", "2", "--thresholds", "5", in, out}, "parvalo-batch: give either --thresholds or --bands"},
        {"neither", {"threshold", in, out}, "parvalo-batch: give either --thresholds or --bands"},
    };
    for (const auto& c : cases) {
        const TBatchResult r = RunParvaloBatch(c.Args);
        EXPECT_EQ(r.Status, 2) << c.Name;
        // Compares the first line in full, so a change of wording or of the range named in it
        // fails here.
        EXPECT_EQ(r.Err.section(u'\n', 0, 0).toStdString(), c.ErrLine) << c.Name;
    }
    EXPECT_FALSE(QFile::exists(out));
}

// Many values in every channel, at an odd width.
TBitmap Varied()
{
    // The sums pass 255 and wrap: at (36, 22) red is 318 % 256 = 62 and blue is 540 & 255 = 28.
    // Blue never goes below zero before the mask, as 200 - 4 * 36 is 56.
    TBitmap image(37, 23);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            image.SetPixel(x, y, RGB((x * 7 + y * 3) % 256, (x * x + 5 * y) % 256, (200 - 4 * x + y * y) & 255));
    return image;
}

// The value of a colour on a channel, worked out apart from the program. A name other than the
// three colours counts as luminosity, the average rounded down.
unsigned Value(TColor c, const char* channel)
{
    const std::string name = channel;
    if (name == "red")
        return GetRValue(c);
    if (name == "green")
        return GetGValue(c);
    if (name == "blue")
        return GetBValue(c);
    return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
}

// Reads the CSV and checks it against the two pictures: every colour of the result once,
// with IN's smallest and largest value under it, its count and share, most pixels first.
void ExpectStatistics(const QString& csvPath, const TBitmap& in, const TBitmap& out, const char* channel)
{
    // The starting values are the wrong way round on purpose, so that the first pixel sets both
    // Low and High.
    struct TCount {
        unsigned Low = 255, High = 0;
        long Pixels = 0;
    };
    std::map<QString, TCount> expected;
    for (int y = 0; y < in.Height(); ++y)
        for (int x = 0; x < in.Width(); ++x) {
            const TColor c = out.GetPixel(x, y);
            // The key is the colour as the CSV writes it, in lower-case hex padded to two digits,
            // for example #008080. Indexing the map creates the entry at the first pixel of a
            // colour.
            TCount& n = expected[QStringLiteral("#%1%2%3")
                                     .arg(GetRValue(c), 2, 16, QLatin1Char('0'))
                                     .arg(GetGValue(c), 2, 16, QLatin1Char('0'))
                                     .arg(GetBValue(c), 2, 16, QLatin1Char('0'))];
            const unsigned v = Value(in.GetPixel(x, y), channel);
            n.Low = std::min(n.Low, v);
            n.High = std::max(n.High, v);
            ++n.Pixels;
        }
    QFile file(csvPath);
    // A failed ASSERT leaves only this helper, which has to return void for it; the calling test
    // goes on with its next run.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    ASSERT_EQ(lines.size(), int(expected.size()) + 2) << "header, rows, and the empty text after the last line feed";
    EXPECT_EQ(lines[0], QStringLiteral("colour,low,high,pixels,percent"));
    EXPECT_EQ(lines.back(), QString());
    const double total = double(in.Width()) * in.Height();
    // One more than a row can hold, so the first row passes the order check below.
    long lastPixels = total + 1;
    QString lastColour;
    for (int i = 1; i + 1 < lines.size(); ++i) {
        const QStringList f = lines[i].split(u',');
        ASSERT_EQ(f.size(), 5) << lines[i].toStdString();
        // Has to come before the lookup by index, which would quietly add an unknown colour.
        ASSERT_TRUE(expected.count(f[0])) << lines[i].toStdString();
        const TCount& n = expected[f[0]];
        EXPECT_EQ(f[1].toUInt(), n.Low) << lines[i].toStdString();
        EXPECT_EQ(f[2].toUInt(), n.High) << lines[i].toStdString();
        EXPECT_EQ(f[3].toLong(), n.Pixels) << lines[i].toStdString();
        EXPECT_EQ(f[4].size() - f[4].indexOf(u'.'), 3) << "two decimals: " << lines[i].toStdString();
        // Two decimals can be off by half a hundredth; the tiny extra allows for floating-point
        // error.
        EXPECT_NEAR(f[4].toDouble(), 100.0 * n.Pixels / total, 0.005 + 1e-9) << lines[i].toStdString();
        // Rows with equal counts must follow in ascending order of the colour text.
        EXPECT_TRUE(n.Pixels < lastPixels || (n.Pixels == lastPixels && f[0] > lastColour)) << lines[i].toStdString();
        lastPixels = n.Pixels;
        lastColour = f[0];
        // A colour listed twice fails the lookup the second time. With the number of rows checked
        // above, this also proves that no colour is left out. It comes last because n refers into
        // the map.
        expected.erase(f[0]);
    }
}

TEST_F(BatchSuggestStats, StatsOfABandingAgreeWithBothPictures)
{
    const TBitmap source = Varied();
    const QString in = Write("in.bmp", source), out = Path("out.bmp"), csv = Path("stats.csv");
    for (const char* channel : {"luminosity", "red", "green", "blue"}) {
        SCOPED_TRACE(channel);
        // Both give five bands. The pair 100,101 makes a band that holds the single value 100.
        for (const QStringList& bands : {QStringList{"--thresholds", "30,100,101,180"}, QStringList{"--bands", "5"}}) {
            const TBatchResult r = RunParvaloBatch(QStringList{"threshold", "--channel", channel, "--stats", csv} + bands +
                                                   QStringList{in, out});
            ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
            ExpectStatistics(csv, source, Read(out), channel);
        }
    }
}

TEST_F(BatchSuggestStats, StatsOfAClusteringAgreeWithBothPictures)
{
    const TBitmap source = Varied();
    const QString in = Write("in.bmp", source), out = Path("out.bmp"), csv = Path("stats.csv");
    for (const char* channel : {"luminosity", "blue"}) {
        SCOPED_TRACE(channel);
        // The fixed seed time makes the run repeatable. Pixels that a run leaves outside the
        // clusters would need a row too, since the helper counts every colour in the output.
        const TBatchResult r = RunParvaloBatch(
            {"cluster", "--clusters", "4", "--tolerance", "5", "--seed-time", "77", "--channel", channel, "--stats", csv, in, out});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        ExpectStatistics(csv, source, Read(out), channel);
    }
}

TEST_F(BatchSuggestStats, AStatsFileThatCannotBeWrittenFailsTheRun)
{
    // The folder "missing" is not created, so the CSV cannot be opened for writing, and the
    // message has to name that file.
    const TBatchResult r = RunParvaloBatch(
        {"threshold", "--thresholds", "9", "--stats", Path("missing/stats.csv"), Write("in.bmp", TwoGreys()), Path("out.bmp")});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("stats.csv"))) << r.Err.toStdString();
}

} // namespace
