/*
 * Draws enhanced and old-style metafiles onto white bitmaps and checks the result at chosen
 * points, or by counting pixels of one colour where text or hatching makes single pixels
 * uncertain. Two exports of one drawing share a table of points, while the scenes written record
 * by record each bring their own. For the damage cases the file's records are walked first to find
 * the offset of a field, and then that field is overwritten in memory. The bytes are loaded over a
 * good metafile, which must survive a refusal; damage that is tolerated must still draw the
 * figures.
 */
#include "Metafile.h"
#include "Picture.h"

#include "../support/PictureTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Where the records of a metafile start, found by walking them.
struct TRecordAt {
    // Enhanced metafiles have 32-bit types; the 16-bit ones of old-style files are widened to fit.
    std::uint32_t Type;
    // In bytes from the start of the file. An enhanced record begins with its type, an old-style
    // one with its size, so field offsets added to this differ between the two kinds.
    std::size_t Offset;
};

// Reads little-endian: the bytes 78 56 34 12 give 0x12345678. Only the top byte needs the cast,
// since shifting a promoted int by 24 could run into its sign bit. An offset past the end throws
// from at().
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (std::uint32_t(b.at(at + 3)) << 24);
}
unsigned Get16(const std::vector<std::uint8_t>& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }

// The file header is itself the first record, so index 1 is the first record after it. Sizes are
// in bytes and include the 8 bytes of type and size.
std::vector<TRecordAt> EmfRecords(const std::vector<std::uint8_t>& b)
{
    std::vector<TRecordAt> records;
    // A size below 8 ends the walk; a size of zero would otherwise keep it at the same place
    // forever. A record that claims to reach past the end is still listed, as the last one.
    for (std::size_t at = 0; at + 8 <= b.size() && Get32(b, at + 4) >= 8; at += Get32(b, at + 4))
        records.push_back({Get32(b, at), at});
    return records;
}

// Old-style records after the 22-byte placeable header and the 18-byte header.
std::vector<TRecordAt> WmfRecords(const std::vector<std::uint8_t>& b)
{
    // Here the size comes first and counts 16-bit words, with the type at byte 4. The smallest
    // record is therefore 3 words, or 6 bytes, and each step is twice the size. The cast widens
    // the size before the doubling, so that it cannot wrap in 32 bits where size_t is wider.
    std::vector<TRecordAt> records;
    for (std::size_t at = 40; at + 6 <= b.size() && Get32(b, at) >= 3; at += 2 * std::size_t(Get32(b, at)))
        records.push_back({Get16(b, at + 4), at});
    return records;
}

// Throws when nothing matches, so a fixture without the wanted record fails its test instead of
// having unrelated bytes overwritten. The offset is valid only while the sizes of the records
// before it stay as they are.
std::size_t FirstRecord(const std::vector<TRecordAt>& records, std::uint32_t type)
{
    for (const TRecordAt& r : records)
        if (r.Type == type)
            return r.Offset;
    throw std::runtime_error("fixture lacks the record");
}

// The LibreOffice exports of figures.svg, and what must be seen at points of them:
// pixel positions in the exported picture, which LibreOffice crops to the drawing.
struct TProbe {
    // Used only in failure messages.
    const char* What;
    int X, Y;
    TColor Colour;
    int Tolerance = 0; // in each channel, for blended pixels
};

// The casts keep the differences signed, so 127 - 128 is -1 and not a huge unsigned number. The
// limit is inclusive: a channel of 127 with tolerance 2 accepts 125 to 129.
bool Near(TColor a, TColor b, int tolerance)
{
    return std::abs(int(GetRValue(a)) - int(GetRValue(b))) <= tolerance &&
           std::abs(int(GetGValue(a)) - int(GetGValue(b))) <= tolerance &&
           std::abs(int(GetBValue(a)) - int(GetBValue(b))) <= tolerance;
}
// Both exports are checked against this one table although their sizes differ by a pixel each way,
// so a point added here must hold in both.
const TProbe kFigureProbes[] = {
    {"filled rectangle", 65, 45, clRed},
    {"its outline", 5, 45, clBlack},
    {"ellipse", 242, 45, clBlue},
    {"triangle", 65, 143, clYellow},
    {"Bezier shape", 291, 144, clAqua},
    {"thick line", 150, 245, RGB(0, 128, 0)},
    {"picture, magenta quarter", 295, 195, clFuchsia},
    {"picture, green rest", 341, 242, RGB(0, 192, 0)},
    {"between the figures", 180, 110, clWhite},
    {"right of the ellipse", 360, 10, clWhite},
    {"left of the Bezier shape", 140, 150, clWhite},
};

// Enhanced is both the expected kind and the source of the test's name, so a second row of the
// same kind would give two tests one name.
struct TFigures {
    const char* File;
    int Width, Height;
    bool Enhanced;
};

class MetafileFigures : public ::testing::TestWithParam<TFigures> {};

TEST_P(MetafileFigures, DrawsTheFiguresOverWhite)
{
    const TFigures& f = GetParam();
    TPicture picture;
    picture.LoadFromFile(FixturePath(QStringLiteral("metafile/%1").arg(f.File)));
    // Both kinds of file must give the same class, and only Enhanced() tells them apart. The
    // pointer belongs to the picture's graphic and is used throughout the test, so null has to
    // stop it here.
    const auto* metafile = dynamic_cast<TMetafile*>(picture.Graphic());
    ASSERT_NE(metafile, nullptr);
    EXPECT_EQ(metafile->Enhanced(), f.Enhanced);
    EXPECT_EQ(picture.Width(), f.Width);
    EXPECT_EQ(picture.Height(), f.Height);

    const TBitmap drawn = DrawnOnWhite(*metafile);
    // Compared exactly, without Near, since no row of kFigureProbes sets a tolerance.
    for (const TProbe& p : kFigureProbes)
        EXPECT_EQ(drawn.GetPixel(p.X, p.Y), p.Colour) << p.What << " at " << p.X << "," << p.Y;

    // "Ab" in purple at its baseline; anti-aliasing makes the exact pixels the font's.
    int purple = 0;
    // The area is 45 by 35 pixels, 1575 in all, of which more than 60 must be purple. That leaves
    // room for different fonts but not for absent text.
    for (int y = 195; y < 230; ++y)
        for (int x = 140; x < 185; ++x) {
            const TColor c = drawn.GetPixel(x, y);
            // Each pixel adds 0 or 1. RGB(128, 0, 128) counts; white fails on green, black on red
            // and blue, and the green of the thick line on red. Purple blended halfway into white
            // has green near 127 and is left out, so only solid strokes count.
            purple += GetGValue(c) < 100 && GetRValue(c) > 60 && GetBValue(c) > 60 &&
                      std::abs(int(GetRValue(c)) - int(GetBValue(c))) < 40;
        }
    EXPECT_GT(purple, 60) << "text missing";

    TBitmap bitmap;
    // Like an icon, a metafile can be drawn but not assigned to a bitmap.
    EXPECT_THROW(bitmap.Assign(*metafile), EConvertError);
}

INSTANTIATE_TEST_SUITE_P(Metafile, MetafileFigures,
                         ::testing::Values(TFigures{"figures.emf", 372, 272, true},
                                           TFigures{"figures.wmf", 373, 273, false}),
                         [](const auto& info) { return std::string(info.param.Enhanced ? "Emf" : "Wmf"); });

// Scenes written record by record (make-records.py), 200 x 100 pixels each; the colours
// follow from the geometry written there.
struct TScene {
    // Also the source of the test's name, once its punctuation is removed.
    const char* File;
    std::vector<TProbe> Probes;
};

// The two shapes files put one figure in each 50 x 50 cell, four across and two down, so (125, 25)
// is the middle of the third cell in the upper row. The star's centre tells the fill modes apart:
// its outline winds around the centre twice, so alternate filling leaves it white and winding
// fills it. Half-transparent blue over white keeps 255 in blue and about 127 in red and green,
// hence the tolerance there.
const TScene kScenes[] = {
    {"emf-shapes.emf",
     {{"rectangle", 25, 25, clRed}, {"its 3-pixel outline", 5, 25, clBlack}, {"ellipse", 75, 25, clLime},
      {"outside the ellipse", 57, 7, clWhite}, {"round rectangle", 125, 25, clBlue},
      {"its rounded corner", 106, 6, clWhite}, {"pie, its quarter", 182, 18, clYellow},
      {"pie, outside it", 168, 32, clWhite}, {"chord, upper half", 25, 65, clAqua},
      {"chord, lower half", 25, 85, clWhite}, {"arc, 4-pixel line", 75, 55, clRed}, {"inside the arc", 75, 75, clWhite},
      {"Bezier, 6-pixel line", 125, 67, clFuchsia}, {"below the Bezier", 125, 80, clWhite},
      {"star tip", 175, 60, clMaroon}, {"star centre, alternate fill", 175, 75, clWhite}}},
    {"emf-mapping.emf",
     {{"ring of two squares", 14, 25, clGray}, {"its hole", 30, 25, clWhite},
      {"anisotropic, y up", 50, 75, clRed}, {"above it", 50, 25, clWhite},
      {"hundredths of a millimetre", 118, 56, clBlue}, {"above that", 118, 20, clWhite},
      {"brush and mapping restored", 166, 47, clBlue}}},
    {"emf-transform.emf",
     {{"scaled and moved", 45, 45, clRed}, {"beyond the scaled square", 55, 25, clWhite},
      {"rotated, then moved", 140, 60, clBlue}, {"where it would be unrotated", 180, 20, clWhite},
      {"star centre, winding fill", 175, 75, clBlue}, {"inside the clip region", 30, 90, clLime},
      {"above the clip region", 30, 70, clWhite}, {"right of the clip region", 80, 90, clWhite},
      {"after the clip region is removed", 5, 57, clLime}}},
    {"emf-path-text.emf",
     {{"filled path", 50, 25, clRed}, {"its outline", 50, 10, clBlack}, {"outside the path", 10, 40, clWhite},
      {"above the clip", 50, 65, clWhite}, {"inside the clip", 20, 85, clLime},
      {"excluded from the clip", 50, 85, clWhite}, {"drawn figure, its base", 150, 95, clRed},
      {"its closing side", 135, 82, clRed}, {"inside it", 150, 88, clWhite}}},
    {"emf-bitmaps.emf",
     {{"picture, top left", 40, 40, clRed}, {"top right", 80, 40, clLime}, {"bottom left", 40, 80, clBlue},
      {"bottom right", 80, 80, clBlack}, {"1-bit picture mirrored, left", 130, 30, clYellow},
      {"mirrored, right", 170, 30, clBlack}, {"block of the brush", 150, 75, clFuchsia},
      {"unscaled picture, top", 5, 41, clRed}, {"unscaled picture, bottom", 5, 43, clBlue},
      {"alpha-blended, transparent", 130, 4, clWhite},
      {"alpha-blended, half blue", 170, 4, RGB(127, 127, 255), 2}}},
    {"wmf-shapes.wmf",
     {{"rectangle", 25, 25, clRed}, {"its 3-pixel outline", 5, 25, clBlack}, {"ellipse", 75, 25, clLime},
      {"outside the ellipse", 57, 7, clWhite}, {"round rectangle", 125, 25, clBlue},
      {"its rounded corner", 106, 6, clWhite}, {"pie, its quarter", 182, 18, clYellow},
      {"pie, outside it", 168, 32, clWhite}, {"chord, upper half", 25, 65, clAqua},
      {"chord, lower half", 25, 85, clWhite}, {"arc, 4-pixel line", 75, 55, clRed}, {"inside the arc", 75, 75, clWhite},
      {"polyline apex, 6 pixels", 125, 62, clFuchsia}, {"under the polyline", 125, 80, clWhite},
      {"star tip", 175, 60, clMaroon}, {"star centre, winding fill", 175, 75, clMaroon}}},
    {"wmf-mapping-text.wmf",
     {{"window with y up", 50, 75, clRed}, {"above it", 50, 25, clWhite}, {"opaque text box", 180, 80, clYellow},
      {"outside the box", 100, 80, clWhite}}},
    {"wmf-bitmaps.wmf",
     {{"picture, top left", 40, 40, clRed}, {"top right", 80, 40, clLime}, {"bottom left", 40, 80, clBlue},
      {"bottom right", 80, 80, clBlack}, {"top-down 8-bit picture, left", 130, 30, clFuchsia},
      {"its right", 170, 30, clWhite}, {"block of the brush", 150, 75, clLime},
      {"run-length picture, top row", 12, 5, clRed}, {"top row, second", 37, 5, clBlue},
      {"top row, third", 62, 5, clRed}, {"bottom row, a run", 12, 15, clBlue}}},
};

class MetafileScene : public ::testing::TestWithParam<TScene> {};

TEST_P(MetafileScene, DrawsTheRecords)
{
    const TScene& scene = GetParam();
    TMetafile metafile;
    TMemoryStream s = StreamOf(FixtureBytes(QStringLiteral("metafile/%1").arg(scene.File)));
    metafile.LoadFromStream(s);
    // The probes are positions in a picture of this size, so with another size they would report
    // nothing useful and the test stops.
    ASSERT_EQ(metafile.Width(), 200);
    ASSERT_EQ(metafile.Height(), 100);
    const TBitmap drawn = DrawnOnWhite(metafile);
    // A point that fails does not stop the loop, so one run lists all the wrong points of a scene.
    for (const TProbe& p : scene.Probes)
        EXPECT_TRUE(Near(drawn.GetPixel(p.X, p.Y), p.Colour, p.Tolerance))
            << p.What << " at " << p.X << "," << p.Y << ": " << std::hex << drawn.GetPixel(p.X, p.Y);
}

INSTANTIATE_TEST_SUITE_P(Metafile, MetafileScene, ::testing::ValuesIn(kScenes), [](const auto& info) {
    std::string name = info.param.File;
    // Test names may hold only letters, digits and underscores, so "emf-shapes.emf" becomes
    // "emfshapesemf". File names must still differ after this. The cast is needed because isalnum
    // is undefined for negative char values.
    std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
    return name;
});

// Pixels of mostly blue in the area: the text written there in blue.
int BlueInk(const TBitmap& b, const QRect& area)
{
    // QRect's bottom() and right() are the last row and column inside it, hence the <= in both
    // loops: QRect(105, 30, 90, 31) covers columns 105 to 194 and rows 30 to 60.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const TColor c = b.GetPixel(x, y);
            // Strong blue only: an edge pixel halfway to white has red and green near 127 and is
            // not counted.
            n += GetBValue(c) > 150 && GetRValue(c) < 100 && GetGValue(c) < 100;
        }
    return n;
}

// "Hi" in blue, 30 pixels high and bold, with its baseline at (110, 60).
TEST(Metafile, WritesTextAtItsBaseline)
{
    // Both files write the same text at the same place, so one set of areas serves the two kinds
    // of metafile.
    for (const char* file : {"emf-path-text.emf", "wmf-mapping-text.wmf"}) {
        TMetafile metafile;
        TMemoryStream s = StreamOf(FixtureBytes(QStringLiteral("metafile/%1").arg(file)));
        metafile.LoadFromStream(s);
        const TBitmap drawn = DrawnOnWhite(metafile);
        // The three areas cover rows 30 to 60, 0 to 24 and 62 to 67. Rows 25 to 29 and row 61 are
        // in none of them, so a stroke that strays slightly over the edge does not fail the test.
        EXPECT_GT(BlueInk(drawn, QRect(105, 30, 90, 31)), 100) << file;  // the letters' height
        EXPECT_EQ(BlueInk(drawn, QRect(105, 0, 90, 25)), 0) << file;    // nothing far above
        EXPECT_EQ(BlueInk(drawn, QRect(105, 62, 90, 6)), 0) << file;    // nor below the baseline
    }
}

// A hatched brush draws its lines in its colour and, in the opaque background mode,
// the gaps in the background colour: nothing of the white page shows through.
TEST(Metafile, HatchesOverTheBackgroundColour)
{
    TMetafile metafile;
    // No error text means that the load succeeded. The test must stop otherwise, as an unloaded
    // metafile has no hatching to count.
    ASSERT_EQ(LoadError(metafile, FixtureBytes(QStringLiteral("metafile/emf-mapping.emf"))), std::nullopt);
    const TBitmap drawn = DrawnOnWhite(metafile);
    int lines = 0, gaps = 0, other = 0;
    // These are 35 rows of 30 pixels, 1050 in all, and each falls into exactly one of the three
    // counts. With other at zero, lines and gaps must add up to 1050, so even a blend of blue and
    // yellow is refused.
    for (int y = 8; y < 43; ++y)
        for (int x = 63; x < 93; ++x) {
            // The conditional below yields one of the counters itself, not a copy of its value, so
            // the increment changes the chosen counter.
            const TColor c = drawn.GetPixel(x, y);
            (c == clBlue ? lines : c == clYellow ? gaps : other)++;
        }
    EXPECT_GT(lines, 100);
    EXPECT_GT(gaps, 400);
    EXPECT_EQ(other, 0);
}

// Glyph indices of the writer's font would come out as unrelated characters in ours.
TEST(Metafile, LeavesOutTextGivenAsGlyphIndices)
{
    std::vector<std::uint8_t> bytes = FixtureBytes(QStringLiteral("metafile/emf-path-text.emf"));
    // The whole options word is replaced, not just one bit added. The same file and area give more
    // than 100 blue pixels in WritesTextAtItsBaseline, so the zero expected below comes from this
    // change alone.
    Put32(bytes, FirstRecord(EmfRecords(bytes), 84) + 52, 0x10); // fOptions: ETO_GLYPH_INDEX
    TMetafile metafile;
    // The file as a whole must still be accepted; only the text is left out.
    ASSERT_EQ(LoadError(metafile, bytes), std::nullopt);
    EXPECT_EQ(BlueInk(DrawnOnWhite(metafile), QRect(105, 30, 90, 31)), 0);
}

// Drawn at an offset the picture lands there and stays inside its own rectangle.
TEST(Metafile, DrawsAtAnOffsetInsideItsRectangle)
{
    TMetafile metafile;
    TMemoryStream s = StreamOf(FixtureBytes(QStringLiteral("metafile/figures.emf")));
    metafile.LoadFromStream(s);
    TBitmap canvas;
    canvas.SetSize(400, 300);
    canvas.Canvas()->Brush.Color = clBlack;
    canvas.Canvas()->FillRect(Rect(0, 0, 400, 300));
    // The picture of 372 x 272 covers columns 20 to 391 and rows 10 to 281, which leaves some
    // black canvas on every side.
    canvas.Canvas()->Draw(20, 10, metafile);
    EXPECT_EQ(canvas.GetPixel(20 + 65, 10 + 45), clRed);
    // The canvas was filled with black, so white between the figures has to come from drawing the
    // metafile.
    EXPECT_EQ(canvas.GetPixel(20 + 180, 10 + 110), clWhite);
    EXPECT_EQ(canvas.GetPixel(10, 5), clBlack);
    // Column 394, just beyond the picture's last column, 391.
    EXPECT_EQ(canvas.GetPixel(20 + 372 + 2, 150), clBlack);
}

using TMutation = std::function<void(std::vector<std::uint8_t>&)>;

// Mutate works on a private copy of the fixture and finds its records before it writes, while
// their sizes can still be followed. Where Message is empty Reason is null and must not be read.
struct TDamage {
    const char* Name;
    const char* Fixture;
    TMutation Mutate;
    std::optional<const char*> Message; // none: the file still loads and draws
    const char* Reason;                 // the check that refuses it
};

// EMF records: 37 select object, 3 polygon, 84 text, 81 stretched DIB, 70 comment.
// Old-style: 0x012D select object, 0x0324 polygon, 0x0F43 stretched DIB, 0x0626 escape.
const TDamage kDamages[] = {
    {"EmfEmpty", "figures.emf", [](auto& b) { b.clear(); }, "Metafile is not valid", "neither kind of metafile"},
    {"EmfHeaderCut", "figures.emf", [](auto& b) { b.resize(60); }, "Metafile is not valid", "data cut short"},
    {"EmfHeaderTooSmall", "figures.emf", [](auto& b) { Put32(b, 4, 80); }, "Metafile is not valid", "EMF header"},
    {"EmfEmptyFrame", "figures.emf", [](auto& b) { Put32(b, 32, 0); }, "Metafile is not valid", "empty frame"},
    {"EmfHugeFrame", "figures.emf", [](auto& b) { Put32(b, 32, 2000000000); },
     "Metafile is too large (75590551x272)", "over the size limit"},
    {"EmfRecordSizeZero", "figures.emf", [](auto& b) { Put32(b, EmfRecords(b).at(1).Offset + 4, 0); },
     "Metafile is not valid", "record size"},
    {"EmfRecordBeyondFile", "figures.emf", [](auto& b) { Put32(b, EmfRecords(b).at(3).Offset + 4, 0x10000000); },
     "Metafile is not valid", "record beyond the file"},
    {"EmfObjectIndexOutOfRange", "figures.emf", [](auto& b) { Put32(b, FirstRecord(EmfRecords(b), 37) + 8, 200); },
     "Metafile is not valid", "object index"},
    {"EmfPolygonPointsBeyondRecord", "figures.emf",
     [](auto& b) { Put32(b, FirstRecord(EmfRecords(b), 3) + 24, 1000000); },
      "Metafile is not valid", "points beyond the record"},
    {"EmfTextBeyondRecord", "figures.emf", [](auto& b) { Put32(b, FirstRecord(EmfRecords(b), 84) + 44, 5000); },
     "Metafile is not valid", "text beyond the record"},
    {"EmfPictureBitsBeyondRecord", "figures.emf",
     [](auto& b) { Put32(b, FirstRecord(EmfRecords(b), 81) + 60, 0x7FFFFFFF); },
      "Metafile is not valid", "picture beyond the record"},
    {"EmfUnknownRecordSkipped", "figures.emf", [](auto& b) { Put32(b, FirstRecord(EmfRecords(b), 70), 0x7777); },
     std::nullopt, nullptr},
    {"EmfFontEscapementMostNegative", "figures.emf",
     [](auto& b) { Put32(b, FirstRecord(EmfRecords(b), 82) + 20, 0x80000000u); }, std::nullopt, nullptr},
    {"EmfEndsWithoutEof", "figures.emf", [](auto& b) { b.resize(EmfRecords(b).back().Offset); }, std::nullopt, nullptr},

    {"WmfHeaderCut", "figures.wmf", [](auto& b) { b.resize(10); }, "Metafile is not valid", "data cut short"},
    {"WmfNoUnitsPerInch", "figures.wmf", [](auto& b) { Put16(b, 14, 0); }, "Metafile is not valid", "placeable header"},
    {"WmfEmptyBox", "figures.wmf", [](auto& b) { Put16(b, 10, 0); }, "Metafile is not valid", "empty frame"},
    {"WmfHugeBox", "figures.wmf", [](auto& b) { Put16(b, 14, 1); },
     "Metafile is too large (946176x692160)", "over the size limit"},
    {"WmfBadMetaHeader", "figures.wmf", [](auto& b) { Put16(b, 22, 7); }, "Metafile is not valid", "metafile header"},
    {"WmfRecordSizeZero", "figures.wmf", [](auto& b) { Put32(b, 40, 0); }, "Metafile is not valid", "record size"},
    {"WmfRecordBeyondFile", "figures.wmf", [](auto& b) { Put32(b, WmfRecords(b).at(2).Offset, 0x01000000); },
     "Metafile is not valid", "record beyond the file"},
    {"WmfObjectIndexOutOfRange", "figures.wmf",
     [](auto& b) { Put16(b, FirstRecord(WmfRecords(b), 0x012D) + 6, 40000); }, "Metafile is not valid", "object index"},
    {"WmfPolygonPointsBeyondRecord", "figures.wmf",
     [](auto& b) { Put16(b, FirstRecord(WmfRecords(b), 0x0324) + 6, 30000); },
      "Metafile is not valid", "points beyond the record"},
    {"WmfPictureHeaderDamaged", "figures.wmf",
     [](auto& b) { Put32(b, FirstRecord(WmfRecords(b), 0x0F43) + 28, 7); },
      "Metafile is not valid", "info header size"},
    {"WmfRunLengthPictureBeyondItsData", "wmf-bitmaps.wmf",
     [](auto& b) {
         // The run-length picture is the second stretched DIB in the file, so the first match is
         // not enough. If there were fewer than two, at(1) would throw and nothing would be
         // changed.
         std::vector<std::size_t> pictures;
         for (const TRecordAt& r : WmfRecords(b))
             if (r.Type == 0x0F43)
                 pictures.push_back(r.Offset);
         // The picture's info header starts 28 bytes into the record, and its width is 4 bytes
         // further on.
         Put32(b, pictures.at(1) + 28 + 4, 1000000); // 1000000 x 2 pixels from 12 bytes
     },
     "Metafile is not valid", "run lengths too short for the image"},
    {"WmfUnknownRecordSkipped", "figures.wmf",
     [](auto& b) { Put16(b, FirstRecord(WmfRecords(b), 0x0626) + 4, 0x0F99); }, std::nullopt, nullptr},
    {"NeitherKind", "figures.wmf", [](auto& b) { Put32(b, 0, 0x12345678); },
     "Metafile is not valid", "neither kind of metafile"},
};

// The sizes in the "too large" messages follow from the damaged fields at 96 pixels an inch. A
// right frame edge of 2000000000 hundredths of a millimetre gives 2000000000 / 2540 * 96, or
// 75590551 pixels. With one unit to the inch, each unit of the old-style box becomes 96 pixels, so
// 946176 stands for 9856 units.
class MetafileDamage : public ::testing::TestWithParam<TDamage> {};

// Damaged structure is refused with its message and reason and the metafile keeps what it held;
// damage that leaves the structure readable still loads and draws.
TEST_P(MetafileDamage, RefusesOrStillDraws)
{
    const TDamage& d = GetParam();
    TMetafile metafile;
    // Always the enhanced file, whichever fixture is damaged afterwards. An old-style file that
    // replaced it would show below, since figures.wmf is not enhanced and is 373 wide, not 372.
    TMemoryStream good = StreamOf(FixtureBytes(QStringLiteral("metafile/figures.emf")));
    metafile.LoadFromStream(good);

    std::vector<std::uint8_t> bytes = FixtureBytes(QStringLiteral("metafile/%1").arg(d.Fixture));
    d.Mutate(bytes);
    const std::optional<TRefused> error = LoadRefusal(metafile, bytes);
    // Compares both outcomes at once: a refusal must match in message and reason, and a tolerated
    // file must give none. The reason is read only in rows that have a message.
    EXPECT_EQ(error, d.Message ? std::optional<TRefused>(TRefused{*d.Message, d.Reason}) : std::nullopt);
    if (error) {
        EXPECT_TRUE(metafile.Enhanced());
        EXPECT_EQ(metafile.Width(), 372);
    }
    // Holds on both paths: a refusal leaves figures.emf in place, and the rows that still load are
    // made from figures.emf or figures.wmf, where (65, 45) lies in the red rectangle. A new row
    // that loads must use one of these two as well.
    EXPECT_EQ(DrawnOnWhite(metafile).GetPixel(65, 45), clRed);
}

INSTANTIATE_TEST_SUITE_P(Metafile, MetafileDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
