// parvalo-batch --objects: the objects of the result as CSV, by 4- or 8-connectivity, with
// small ones left out but the ids kept.
#include "BatchRun.h"
#include "Graphics.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <tiffio.h>

#include <vector>

namespace {

class BatchObjects : public TBatchFolder {
protected:
    // A file that cannot be opened gives "(missing)", which no expected text starts with, so the
    // failure message tells it from an empty file.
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
    // Ids follow the first pixel met row by row: the background at (0, 0), the lone pixel at (4,
    // 0), then the pair from (1, 1). The background has 20 - 3 = 17 pixels, and its centroid is
    // (40 - 7) / 17 = 1.94 by (30 - 3) / 17 = 1.59. With 4-connectivity the pair splits into ids 3
    // and 4; with a minimum of 2 pixels row 2 goes but id 3 stays.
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
        // Without this the file of the case before could pass for this one's.
        QFile::remove(csv);
        const TBatchResult r = RunParvaloBatch(c.Args + QStringList{"--objects", csv, "--timings", in, out});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        // Only the start is compared, which lets the cluster case leave out the colour and figures
        // of its one object.
        EXPECT_TRUE(Csv(csv).startsWith(c.Csv)) << Csv(csv).toStdString();
        // The newline in front asks for a line that begins with the word, not one that merely
        // holds it.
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
        // The options under test go before the two file names. Everything else on the line is
        // valid, so the bad value alone accounts for status 2.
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
    // The old picture is 2 pixels wide and the new one would be 5, so the width read back at the
    // end tells which of them is in the file.
    TBitmap old(2, 2);
    old.Fill(clRed);
    old.SaveToFile(out);
    const TBatchResult r = RunParvaloBatch(
        {"threshold", "--thresholds", "128", "--objects", csv, "--stats", unwritable, in, out});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.startsWith(QStringLiteral("parvalo-batch: Cannot create file ") + unwritable)) << r.Err.toStdString();
    EXPECT_EQ(Read(out).Width(), 2);
    // The object list could have been written, and did not exist before, so it must not appear
    // when --stats fails.
    EXPECT_FALSE(QFile::exists(csv));
}

} // namespace

namespace {

// The samples of a greyscale file: PNG through Qt, TIFF through libtiff, as other tools read
// them.
std::vector<std::uint32_t> GreySamples(const QString& path, int& bits)
{
    std::vector<std::uint32_t> samples;
    if (path.endsWith(QLatin1String(".png"))) {
        const QImage image(path);
        // Any other format, such as a palette or colour image, or a file that did not load, gives
        // 0 bits and so fails the caller's check of the depth.
        bits = image.format() == QImage::Format_Grayscale16 ? 16 : image.format() == QImage::Format_Grayscale8 ? 8 : 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                samples.push_back(bits == 16 ? reinterpret_cast<const std::uint16_t*>(image.constScanLine(y))[x]
                                             : image.constScanLine(y)[x]);
        return samples;
    }
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    // Here bits keeps the caller's value; the empty list is what shows the failure.
    if (!tif)
        return samples;
    std::uint32_t w = 0, h = 0;
    std::uint16_t b = 0, format = SAMPLEFORMAT_UINT;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &b);
    // The defaulted getter matters because the tag is optional: a file without it holds unsigned
    // integers.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    bits = format == SAMPLEFORMAT_UINT ? b : 0;
    // The size is in bytes, not samples. The one buffer serves every row and is read below as 8,
    // 16 or 32 bit values according to the depth.
    std::vector<std::uint8_t> row(std::size_t(TIFFScanlineSize(tif)));
    for (std::uint32_t y = 0; y < h; ++y) {
        TIFFReadScanline(tif, row.data(), y, 0);
        for (std::uint32_t x = 0; x < w; ++x)
            samples.push_back(b == 8 ? row[x] : b == 16 ? reinterpret_cast<const std::uint16_t*>(row.data())[x]
                                                        : reinterpret_cast<const std::uint32_t*>(row.data())[x]);
    }
    TIFFClose(tif);
    return samples;
}

// Columns of grey 200, 40 and 120: banded at 100 and 150 their colours number by their
// smallest value, 40 first, whatever their place or level.
TEST_F(BatchObjects, LabelMapsNumberColoursByTheirLowestValueAndObjectsByTheirIds)
{
    TBitmap image(6, 2);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 2; ++y) {
            // Bands are [0, 100), [100, 150) and [150, 256), so 40 becomes label 1, 120 label 2
            // and 200 label 3. Each row therefore reads 3, 3, 1, 1, 2, 2, though the brightest
            // columns come first.
            const int v = x < 2 ? 200 : x < 4 ? 40 : 120;
            image.SetPixel(x, y, RGB(v, v, v));
        }
    const QString in = Write("in.bmp", image), out = Path("out.bmp");
    for (const char* name : {"labels.png", "labels.tif"}) {
        SCOPED_TRACE(name);
        const TBatchResult r = RunParvaloBatch({"threshold", "--thresholds", "100,150", "--labels", Path(name), in, out});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        int bits = 0;
        EXPECT_EQ(GreySamples(Path(name), bits), (std::vector<std::uint32_t>{3, 3, 1, 1, 2, 2, 3, 3, 1, 1, 2, 2}));
        EXPECT_EQ(bits, 8);
    }

    // Every grey its own band: 256 colours take 16 bits.
    TBitmap greys(256, 1);
    // The greys run downwards, from 255 in column 0 to 0 in column 255, so labels that followed
    // position instead of value would come out reversed.
    for (int x = 0; x < 256; ++x)
        greys.SetPixel(x, 0, RGB(255 - x, 255 - x, 255 - x));
    QStringList every;
    // 255 thresholds, 1 to 255, make 256 bands of one grey each. The highest label is 256, one
    // more than 8 bits can hold.
    for (int t = 1; t < 256; ++t)
        every << QString::number(t);
    const TBatchResult r = RunParvaloBatch({"threshold", "--thresholds", every.join(u','), "--labels", Path("wide.tif"),
                                            Write("greys.bmp", greys), out});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    int bits = 0;
    const std::vector<std::uint32_t> wide = GreySamples(Path("wide.tif"), bits);
    EXPECT_EQ(bits, 16);
    // This has to stop the test on a mismatch, as front and back of an empty vector are undefined.
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(wide.front(), 256u);
    EXPECT_EQ(wide.back(), 1u);

    const TBatchResult objects = RunParvaloBatch(
        {"threshold", "--thresholds", "128", "--object-labels", Path("ids.tif"), Write("corners.bmp", Corners()), out});
    ASSERT_EQ(objects.Status, 0) << objects.Err.toStdString();
    // The ids are those of the CSV for the same picture: 2 for the lone pixel at the end of the
    // first row, 3 for the two that touch at a corner, 1 for the rest.
    EXPECT_EQ(GreySamples(Path("ids.tif"), bits),
              (std::vector<std::uint32_t>{1, 1, 1, 1, 2, 1, 3, 1, 1, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1}));
    // Object maps take 32 bits even for three ids, unlike the colour maps above, whose depth grows
    // with the number of labels.
    EXPECT_EQ(bits, 32);

    // A PNG grey sample has at most 16 bits, too few for these ids. The refusal ends with status
    // 1, not the 2 of a bad option value.
    const TBatchResult wrong = RunParvaloBatch({"threshold", "--thresholds", "9", "--object-labels", Path("ids.png"), in, out});
    EXPECT_EQ(wrong.Status, 1);
    EXPECT_TRUE(wrong.Err.startsWith(QStringLiteral("parvalo-batch: --object-labels writes .tif files, not "))) << wrong.Err.toStdString();
}

} // namespace
