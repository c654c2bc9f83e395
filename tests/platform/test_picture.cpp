/*
 * Checks how pictures are opened, converted to bitmaps and written back to disk. Fixtures are
 * copied into a temporary directory under chosen names, so a test can set a file's name apart from
 * its contents and see which of the two decides the reader. The conversion tests compare
 * PictureToBitmap with plain assignment and, through a graphic that can only draw itself, with
 * drawing on a white ground. The writing tests send a bitmap through WriteImage and load the
 * result again through TPicture, so both directions must agree. Several tests also make an
 * operation fail and then check that the earlier graphic, bitmap or file is still there.
 */
#include "FileTesting.h"
#include "ImageFixtures.h"
#include "Picture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Copies a fixture into the directory under another name.
QString CopyAs(const QTemporaryDir& dir, const QString& fixture, const QString& name)
{
    const QString target = dir.filePath(name);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed copy is recorded
    // and the path is returned anyway. QFile::copy does not overwrite, so a name can be used only
    // once in each directory.
    EXPECT_TRUE(QFile::copy(FixturePath(fixture), target));
    return target;
}

TBitmap Stripes(int w, int h)
{
    TBitmap b(w, h);
    // Bands are three columns wide and start with the yellowish colour: for a width of 7, columns
    // 0 to 2 and column 6 get it, and columns 3 to 5 are navy.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, (x / 3) % 2 ? clNavy : RGB(200, 180, 20));
    return b;
}

// A picture kind that cannot be converted by assignment: it paints a red square at
// (1, 1) to (3, 3) and leaves the rest alone.
class TDrawnOnly final : public TGraphic {
public:
    TDrawnOnly(int w, int h) : W(w), H(h) {}
    int Width() const override { return W; }
    int Height() const override { return H; }
    void Draw(TCanvas& canvas, int x, int y) const override
    {
        canvas.Brush.Color = clRed;
        // The right and bottom edges are exclusive, so the square covers four pixels, columns and
        // rows 1 and 2 counted from (x, y).
        canvas.FillRect(Rect(x + 1, y + 1, x + 3, y + 3));
    }
    // Nothing is read: the size comes from the constructor, and the tests hand the object over
    // through SetGraphic.
    void LoadFromStream(TMemoryStream&) override {}
    const char* ClassName() const override { return "TDrawnOnly"; }

private:
    int W, H;
};

} // namespace

struct TReaderCase {
    const char* Fixture;
    const char* SavedAs;
    const char* ClassName;
    // Found by GoogleTest through argument-dependent lookup, so a failing case is reported by its
    // file name instead of as raw bytes.
    friend void PrintTo(const TReaderCase& c, std::ostream* os) { *os << c.SavedAs; }
};

class PictureReader : public ::testing::TestWithParam<TReaderCase> {};

TEST_P(PictureReader, ChosenByExtensionWithoutRegardToCase)
{
    const TReaderCase& c = GetParam();
    QTemporaryDir dir;
    TPicture picture;
    picture.LoadFromFile(CopyAs(dir, QString::fromLatin1(c.Fixture), QString::fromLatin1(c.SavedAs)));
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), c.ClassName);
    EXPECT_GT(picture.Width(), 0);
    EXPECT_GT(picture.Height(), 0);
}

INSTANTIATE_TEST_SUITE_P(Extensions, PictureReader,
                         ::testing::Values(TReaderCase{"jpeg/colour.jpg", "a.jpg", "TJPEGImage"},
                                           TReaderCase{"jpeg/colour.jpg", "PHOTO.JPG", "TJPEGImage"},
                                           TReaderCase{"jpeg/colour.jpg", "b.Jpeg", "TJPEGImage"},
                                           TReaderCase{"gif/animated.gif", "a.gif", "TGIFImage"},
                                           TReaderCase{"gif/gif87a.gif", "B.GIF", "TGIFImage"},
                                           TReaderCase{"png/rgb8.png", "a.png", "TPNGImage"},
                                           TReaderCase{"png/grey1.png", "B.PNG", "TPNGImage"},
                                           TReaderCase{"tiff/rgb8.tif", "a.tif", "TTIFFImage"},
                                           TReaderCase{"tiff/rgb8_tiled.tif", "B.Tiff", "TTIFFImage"},
                                           TReaderCase{"webp/lossy.webp", "a.WEBP", "TWebPImage"}));

TEST(Picture, RefusalsKeepWhatWasLoaded)
{
    QTemporaryDir dir;
    TPicture picture;
    picture.LoadFromFile(CopyAs(dir, QStringLiteral("jpeg/colour.jpg"), QStringLiteral("good.jpg")));
    // Kept only for comparing addresses and never dereferenced, so the checks below stay well
    // defined even if a failed load had destroyed the graphic.
    const TGraphic* before = picture.Graphic();

    const QString unknown = CopyAs(dir, QStringLiteral("jpeg/colour.png"), QStringLiteral("x.tga"));
    const QString misnamed = CopyAs(dir, QStringLiteral("jpeg/colour.jpg"), QStringLiteral("photo.png"));
    const QString bare = CopyAs(dir, QStringLiteral("jpeg/colour.jpg"), QStringLiteral("noextension"));
    const QString missing = dir.filePath(QStringLiteral("missing.jpg"));
    const QString folder = dir.filePath(QStringLiteral("folder.png"));
    // The directory has to exist and carry a known extension. That gets it past the choice of
    // reader, so the failure comes from opening it (EISDIR) and not from its name.
    ASSERT_TRUE(QDir().mkdir(folder));
    const struct {
        QString File, Message;
    } cases[] = {
        {unknown, QStringLiteral("Unknown picture file extension (.tga)")},
        // The name picks the reader, whatever the file holds.
        {misnamed, QStringLiteral("PNG image is not valid: Not a PNG file")},
        {bare, QStringLiteral("Unknown picture file extension (.)")},
        {missing, QStringLiteral("Cannot open file ") + missing + QStringLiteral(": ") + SystemText(ENOENT)},
        {dir.path(), QStringLiteral("Unknown picture file extension (.)")},
        {folder, QStringLiteral("Cannot open file ") + folder + QStringLiteral(": ") + SystemText(EISDIR)},
    };
    // All cases run against the same picture, so a load that replaced the graphic would show up in
    // its own case and in those after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        try {
            picture.LoadFromFile(c.File);
            // Not fatal, so the pointer check below and the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, c.Message);
        }
        EXPECT_EQ(picture.Graphic(), before);
    }
}

// What a file's name decides besides its reader: the format it is saved in, and whether,
// once opened, it may be saved back in place at once.
TEST(Picture, TheExtensionChoosesTheSaveFormatAndWhetherItSavesInPlace)
{
    // The format alone does not settle InPlace: a.bmp and a.ico both give sfBitmap, but only the
    // first may be saved in place. Only the last suffix counts (a.png.bmp is a bitmap), and a dot
    // in a directory name does not count (dir.png/picture has no extension).
    const struct {
        const char* Name;
        TSaveFormat Format;
        bool InPlace;
    } cases[] = {
        {"a.bmp", TSaveFormat::sfBitmap, true},
        {"A.BMP", TSaveFormat::sfBitmap, true},
        {"a.jpg", TSaveFormat::sfJpeg, false},
        {"a.JPEG", TSaveFormat::sfJpeg, false},
        {"a.Gif", TSaveFormat::sfGif, false},
        {"a.png", TSaveFormat::sfPng, true},
        {"a.tif", TSaveFormat::sfTiff, true},
        {"a.TIFF", TSaveFormat::sfTiff, true},
        {"a.webp", TSaveFormat::sfWebp, false}, // may have been lossy
        // Kinds we read but do not write, and other names, are saved as bitmaps.
        {"a.ico", TSaveFormat::sfBitmap, false},
        {"a.emf", TSaveFormat::sfBitmap, false},
        {"a.WMF", TSaveFormat::sfBitmap, false},
        {"a.tga", TSaveFormat::sfBitmap, false},
        {"noextension", TSaveFormat::sfBitmap, false},
        {"a.png.bmp", TSaveFormat::sfBitmap, true},
        {"a.bmp.jpg", TSaveFormat::sfJpeg, false},
        {"dir.png/picture", TSaveFormat::sfBitmap, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name);
        EXPECT_EQ(SaveFormatFor(name), c.Format);
        EXPECT_EQ(SavedLosslessInPlace(name), c.InPlace);
    }
}

// A kind that says it converts by assignment does; one that says not (icons, metafiles) is
// refused with EConvertError, and PictureToBitmap draws it at its size instead.
TEST(Picture, EachKindConvertsByAssignmentExactlyWhenItSaysSo)
{
    const struct {
        const char* Fixture;
        bool Converts;
    } cases[] = {
        {"bmp/core-24.bmp", true},
        {"jpeg/colour.jpg", true},
        {"gif/gif89a.gif", true},
        {"png/rgb8.png", true},
        {"tiff/rgb8.tif", true},
        {"webp/lossy.webp", true},
        {"icon/sizes.ico", false},
        {"metafile/figures.emf", false},
        {"metafile/figures.wmf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fixture);
        TPicture picture;
        picture.LoadFromFile(FixturePath(QString::fromLatin1(c.Fixture)));
        // Refers to the object held by the picture, so the picture must not be reloaded while this
        // is in use.
        const TGraphic& graphic = *picture.Graphic();
        EXPECT_EQ(graphic.ConvertsToBitmap(), c.Converts);
        TBitmap assigned;
        // What the graphic says about itself and what Assign does are tested separately, so a kind
        // whose answer and behaviour disagree fails on one of the two checks.
        if (c.Converts)
            EXPECT_NO_THROW(assigned.Assign(graphic));
        else
            EXPECT_THROW(assigned.Assign(graphic), EConvertError);
        TBitmap converted;
        // Runs for both sorts of graphic, since callers should get a bitmap of the picture's size
        // whichever way it is made.
        PictureToBitmap(picture, converted);
        EXPECT_EQ(converted.Width(), picture.Width());
        EXPECT_EQ(converted.Height(), picture.Height());
    }
}

TEST(Picture, ToBitmapConvertsOrDrawsOverWhite)
{
    QTemporaryDir dir;
    TPicture jpeg;
    jpeg.LoadFromFile(CopyAs(dir, QStringLiteral("jpeg/colour.jpg"), QStringLiteral("c.jpg")));
    // Starts with another size and an 8-bit format, so the checks below pass only if the
    // conversion replaces both.
    TBitmap converted(3, 3, TPixelFormat::pf8bit);
    PictureToBitmap(jpeg, converted);
    TBitmap assigned;
    jpeg.Graphic()->AssignTo(assigned);
    EXPECT_EQ(converted.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_TRUE(SamePixels(converted, assigned));

    TPicture drawn;
    drawn.SetGraphic(std::make_unique<TDrawnOnly>(5, 4));
    TBitmap b(2, 2, TPixelFormat::pf8bit);
    PictureToBitmap(drawn, b);
    // Fatal size checks, so the loop below does not ask for pixels outside the bitmap.
    ASSERT_EQ(b.Width(), 5);
    ASSERT_EQ(b.Height(), 4);
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    // Of the 20 pixels, the four with x and y in 1 to 2 must be red. The other 16 are never
    // painted by the graphic, so their white has to come from PictureToBitmap.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(b.GetPixel(x, y), (x >= 1 && x < 3 && y >= 1 && y < 3) ? clRed : clWhite) << x << "," << y;
}

TEST(Picture, ToBitmapLeavesTheBitmapAloneOnFailure)
{
    TPicture huge;
    // One pixel past the limit in width only; with a height of 1 the pixel count stays small, so
    // it is the dimension that gets refused.
    huge.SetGraphic(std::make_unique<TDrawnOnly>(kMaxBitmapDimension + 1, 1));
    // A patterned bitmap of its own size, so that a resize, a clearing or a partial drawing would
    // all be noticed.
    TBitmap b = Stripes(7, 5);
    const TBitmap before(b);
    EXPECT_THROW(PictureToBitmap(huge, b), EOutOfMemory);
    EXPECT_TRUE(SamePixels(b, before));
}

TEST(WriteImage, EachFormatReadsBackThroughThePicture)
{
    QTemporaryDir dir;
    // Flat patches on JPEG's 16-pixel blocks, so that even JPEG keeps them nearly exact.
    TBitmap source(48, 32);
    const TColor colours[] = {clNavy, RGB(200, 180, 20), clWhite, RGB(30, 160, 90), clRed};
    // Three patches across and two down: the indexes are 0, 1, 2 in the top row and 3, 4, 0 in the
    // bottom row, so all five colours occur and navy appears twice. Five colours also fit a GIF
    // palette, which is why GIF can be held to an exact match.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            source.SetPixel(x, y, colours[(x / 16 + 3 * (y / 16)) % 5]);
    const struct {
        const char* Name;
        TSaveFormat Format;
        const char* ClassName;
        // Largest difference allowed in any one channel. A value above zero also makes the
        // comparison skip the borders of the patches.
        int Tolerance;
    } cases[] = {
        {"out.jpg", TSaveFormat::sfJpeg, "TJPEGImage", 8},
        {"out.GIF", TSaveFormat::sfGif, "TGIFImage", 0},
        {"out.png", TSaveFormat::sfPng, "TPNGImage", 0},
        {"OUT.PNG", TSaveFormat::sfPng, "TPNGImage", 0},
        {"out.tif", TSaveFormat::sfTiff, "TTIFFImage", 0},
        {"out.TIFF", TSaveFormat::sfTiff, "TTIFFImage", 0},
        {"out.webp", TSaveFormat::sfWebp, "TWebPImage", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = dir.filePath(QString::fromLatin1(c.Name));
        EXPECT_EQ(SaveFormatFor(file), c.Format);
        // The format is taken from the name, as the reader will be on loading, so the two choices
        // are tested against each other.
        WriteImage(source, file, SaveFormatFor(file));
        TPicture picture;
        picture.LoadFromFile(file);
        EXPECT_STREQ(picture.Graphic()->ClassName(), c.ClassName);
        TBitmap back;
        PictureToBitmap(picture, back);
        ASSERT_EQ(back.Width(), 48);
        ASSERT_EQ(back.Height(), 32);
        // With a tolerance, only positions 4 to 11 within each 16-pixel patch are compared in both
        // directions: an 8 by 8 core in each of six patches, 384 pixels out of 1536. The lossless
        // formats are compared at every pixel.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                // JPEG blurs colour across the patches' edges; their insides must hold.
                if (c.Tolerance > 0 && (x % 16 < 4 || x % 16 >= 12 || y % 16 < 4 || y % 16 >= 12))
                    continue;
                const TColor a = back.GetPixel(x, y), b = source.GetPixel(x, y);
                // The worst of the three channels counts, so an error in one cannot be averaged
                // away by the others. The casts to int let a difference go negative before abs is
                // taken.
                const int d = std::max({std::abs(int(GetRValue(a)) - int(GetRValue(b))),
                                        std::abs(int(GetGValue(a)) - int(GetGValue(b))),
                                        std::abs(int(GetBValue(a)) - int(GetBValue(b)))});
                ASSERT_LE(d, c.Tolerance) << x << "," << y;
            }
    }
}

TEST(WriteImage, FailedWriteLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("keep.jpg"));
    {
        // The inner block closes the file, which flushes the text to disk before WriteImage works
        // on the same path.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old contents");
    }
    // An empty bitmap cannot be encoded: the failure comes after the writer was chosen.
    EXPECT_THROW(WriteImage(TBitmap(), file, TSaveFormat::sfJpeg), EInvalidGraphic);
    EXPECT_EQ(Contents(file), QByteArray("old contents"));
    // Hidden files are listed too, so a temporary file left behind by the failed write would be
    // found even if its name began with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.jpg")});

    const QString nowhere = dir.filePath(QStringLiteral("no/such/dir/x.jpg"));
    // Caught by hand because the message is checked as well as the type: it must name the full
    // path and give the system's reason, here ENOENT for the missing parent directories. An
    // exception of another type escapes the handler and fails the test.
    try {
        WriteImage(Stripes(4, 4), nowhere, TSaveFormat::sfJpeg);
        ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Cannot create file ") + nowhere + QStringLiteral(": ") + SystemText(ENOENT));
    }
}
