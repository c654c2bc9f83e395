// parvalo-batch --objects: the objects of the result as CSV, by 4- or 8-connectivity, with
// small ones left out but the ids kept.
#include "BatchRun.h"
#include "Graphics.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

class BatchObjects : public TBatchFolder {
protected:
    QString Csv(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("(missing)");
    }
};

// Black with two white pixels touching at a corner, and one more alone.
TBitmap Corners()
{
    TBitmap image(5, 4);
    image.Fill(clBlack);
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{4, 0}})
        image.SetPixel(x, y, clWhite);
    return image;
}

TEST_F(BatchObjects, ThresholdAndClusterWriteTheObjectsOfTheirResult)
{
    const QString in = Write("in.bmp", Corners()), out = Path("out.bmp"), csv = Path("objects.csv");
    const QString header = QStringLiteral("id,colour,pixels,left,top,width,height,centroid_x,centroid_y\n");
    const struct {
        QStringList Args;
        QString Csv;
    } cases[] = {
        // Bands [0, 128) and [128, 256): levels 64 and 192.
        {{"threshold", "--thresholds", "128"},
         header + "1,#404040,17,0,0,5,4,1.94,1.59\n2,#c0c0c0,1,4,0,1,1,4.00,0.00\n3,#c0c0c0,2,1,1,2,2,1.50,1.50\n"},
        {{"threshold", "--thresholds", "128", "--connectivity", "4"},
         header + "1,#404040,17,0,0,5,4,1.94,1.59\n2,#c0c0c0,1,4,0,1,1,4.00,0.00\n3,#c0c0c0,1,1,1,1,1,1.00,1.00\n"
                  "4,#c0c0c0,1,2,2,1,1,2.00,2.00\n"},
        {{"threshold", "--thresholds", "128", "--min-pixels", "2"},
         header + "1,#404040,17,0,0,5,4,1.94,1.59\n3,#c0c0c0,2,1,1,2,2,1.50,1.50\n"},
        {{"cluster", "--clusters", "1", "--seed-time", "7", "--min-pixels=3"}, header + "1,#"},
    };
    for (const auto& c : cases) {
        QFile::remove(csv);
        const TBatchResult r = RunParvaloBatch(c.Args + QStringList{"--objects", csv, "--timings", in, out});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        EXPECT_TRUE(Csv(csv).startsWith(c.Csv)) << Csv(csv).toStdString();
        EXPECT_TRUE(r.Err.contains(QStringLiteral("\nobjects: "))) << r.Err.toStdString();
    }
}

TEST_F(BatchObjects, BadValuesAreNamed)
{
    const QString in = Write("in.bmp", Corners());
    const struct {
        QStringList Options;
        const char* Message;
    } cases[] = {
        {{"--connectivity", "6"}, "parvalo-batch: bad value '6' for --connectivity: want 4 or 8\n"},
        {{"--min-pixels", "0"}, "parvalo-batch: bad value '0' for --min-pixels: want a whole number of at least 1\n"},
    };
    for (const auto& c : cases) {
        const TBatchResult r = RunParvaloBatch(QStringList{"threshold", "--thresholds", "9", "--objects", Path("o.csv")} +
                                               c.Options + QStringList{in, Path("out.bmp")});
        EXPECT_EQ(r.Status, 2);
        EXPECT_TRUE(r.Err.startsWith(QString::fromLatin1(c.Message))) << r.Err.toStdString();
        EXPECT_FALSE(QFile::exists(Path("out.bmp")));
    }
}

} // namespace

namespace {

// OUT, --stats and --objects are written together: when one of them cannot be, none of them
// replaces what was there.
TEST_F(BatchObjects, AnOutputThatCannotBeWrittenReplacesNone)
{
    const QString in = Write("in.bmp", Corners()), out = Path("out.bmp"), csv = Path("objects.csv");
    const QString unwritable = Path("no/such/folder/stats.csv");
    TBitmap old(2, 2);
    old.Fill(clRed);
    old.SaveToFile(out);
    const TBatchResult r = RunParvaloBatch(
        {"threshold", "--thresholds", "128", "--objects", csv, "--stats", unwritable, in, out});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.startsWith(QStringLiteral("parvalo-batch: Cannot create file ") + unwritable)) << r.Err.toStdString();
    EXPECT_EQ(Read(out).Width(), 2);
    EXPECT_FALSE(QFile::exists(csv));
}

} // namespace
