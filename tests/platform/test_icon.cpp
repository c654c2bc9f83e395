#include "Icon.h"
#include "Picture.h"
#include "Png.h"

#include "../support/PictureTesting.h"
#include "../support/PixelBudget.h"
#include "../support/PngChunks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

// Name selects both NAME.ico and NAME.expected.png and also becomes the test's suffix, so it must
// be unique and hold only letters, digits and underscores.
struct TIconCase {
    const char* Name;
    int Width, Height;
};

class IconFixture : public ::testing::TestWithParam<TIconCase> {};

// Each fixture drawn on white matches ImageMagick's rendering of the entry that should
// be chosen, flattened on white. Alpha blending may round one step differently.
TEST_P(IconFixture, DrawsChosenEntryOverWhite)
{
    const TIconCase& c = GetParam();
    TPicture picture;
    picture.LoadFromFile(FixturePath(QStringLiteral("icon/%1.ico").arg(c.Name)));
    // This has to stop the test, since the graphic is dereferenced below. A null graphic fails
    // here too, because dynamic_cast of null gives null.
    ASSERT_NE(dynamic_cast<TIcon*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), c.Width);
    EXPECT_EQ(picture.Height(), c.Height);
    const TBitmap drawn = DrawnOnWhite(*picture.Graphic());
    const QImage expected(FixturePath(QStringLiteral("icon/%1.expected.png").arg(c.Name)));
    // An empty text means the pictures agree; otherwise the text describes the difference and goes
    // into the failure output.
    const QString diff = CompareWithImage(drawn, expected, 2);
    EXPECT_TRUE(diff.isEmpty()) << diff.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Icon, IconFixture,
                         ::testing::Values(TIconCase{"sizes", 32, 32},     // 16 and 32 pixels: the larger
                                           TIconCase{"png256", 256, 256},  // PNG entry
                                           TIconCase{"depth1", 16, 16},
                                           TIconCase{"depth4", 16, 16},
                                           TIconCase{"depth8", 24, 24},
                                           TIconCase{"depth24", 16, 16},   // mask makes a corner transparent
                                           TIconCase{"colours", 32, 32}),  // same size: 32 bits beat 4
                         [](const auto& info) { return std::string(info.param.Name); });

// An icon can be drawn on a bitmap's canvas, as the next test does, but assigning one to a bitmap
// must throw instead of converting it.
TEST(Icon, RefusesAssignmentToBitmap)
{
    TPicture picture;
    picture.LoadFromFile(FixturePath(QStringLiteral("icon/sizes.ico")));
    TBitmap bitmap;
    EXPECT_THROW(bitmap.Assign(*picture.Graphic()), EConvertError);
}

TEST(Icon, DrawsOverWhatIsUnderneathAndClips)
{
    TIcon icon;
    TMemoryStream s = StreamOf(FixtureBytes(QStringLiteral("icon/sizes.ico")));
    icon.LoadFromStream(s);

    // Black makes blending visible in the blue channel, which white would leave at 255. The
    // 32-pixel icon at (4, 4) covers 4 to 35, so a border of 4 pixels stays untouched on each
    // side.
    TBitmap black;
    black.SetSize(40, 40);
    black.Canvas()->Brush.Color = clBlack;
    black.Canvas()->FillRect(Rect(0, 0, 40, 40));
    black.Canvas()->Draw(4, 4, icon);
    EXPECT_EQ(black.GetPixel(4 + 2, 4 + 2), clBlack);            // transparent
    EXPECT_EQ(black.GetPixel(4 + 15, 4 + 15), clRed);            // opaque
    const TColor band = black.GetPixel(4 + 5, 4 + 29);           // half-transparent blue
    EXPECT_EQ(GetRValue(band), 0u);
    // Half of 255 over black is about 128, and the tolerance accepts 126 to 130, so the rounding
    // of the blend does not matter.
    EXPECT_NEAR(int(GetBValue(band)), 128, 2);
    EXPECT_EQ(black.GetPixel(39, 39), clBlack);                  // outside the icon

    TBitmap corner;
    corner.SetSize(10, 10);
    // Canvas pixel (x, y) shows icon pixel (x + 16, y + 16), so the two checks below look at icon
    // pixels (16, 16) and (25, 25).
    corner.Canvas()->Draw(-16, -16, icon);                       // only its lower right shows
    EXPECT_EQ(corner.GetPixel(0, 0), clRed);
    EXPECT_EQ(corner.GetPixel(9, 9), clWhite);
}

using TMutation = std::function<void(std::vector<std::uint8_t>&)>;

// Many cases share one Message, so Reason is what proves that the intended check refused the file
// and not an earlier one. Mutate gets a fresh copy of the fixture's bytes and may change their
// number.
struct TRefusal {
    const char* Name;
    const char* Fixture;
    TMutation Mutate;
    const char* Message;
    const char* Reason; // the check that refuses it
};

// Offsets in a one-entry icon: directory entry at 6, its image at 22, the DIB's
// width at 26, height at 30, bit count at 36.
const TRefusal kRefusals[] = {
    {"EmptyFile", "depth4", [](auto& b) { b.clear(); }, "Icon image is not valid", "data cut short"},
    {"TruncatedDirectory", "depth4", [](auto& b) { b.resize(4); }, "Icon image is not valid", "data cut short"},
    {"NoEntries", "depth4", [](auto& b) { Put16(b, 4, 0); }, "Icon image is not valid", "icon directory"},
    {"NotAnIconType", "depth4", [](auto& b) { Put16(b, 2, 3); }, "Icon image is not valid", "icon directory"},
    {"EntriesBeyondFile", "depth4", [](auto& b) { Put16(b, 4, 40); }, "Icon image is not valid", "directory cut short"},
    {"EntryOffsetBeyondFile", "depth4", [](auto& b) { Put32(b, 6 + 12, 4000); },
     "Icon image is not valid", "entry beyond the file"},
    {"EntrySizeBeyondFile", "depth4", [](auto& b) { Put32(b, 6 + 8, 0xFFFFFFF0u); },
     "Icon image is not valid", "entry beyond the file"},
    {"UnknownDibHeader", "depth4", [](auto& b) { Put32(b, 22, 20); }, "Icon image is not valid", "OS/2 2.x header"},
    {"ZeroWidth", "depth4", [](auto& b) { Put32(b, 26, 0); }, "Icon image is not valid", "dimensions"},
    {"OddBitCount", "depth4", [](auto& b) { Put16(b, 36, 5); }, "Icon image is not valid", "bit count"},
    {"Compressed", "depth4", [](auto& b) { Put32(b, 38, 2); }, "Icon image is not valid", "compressed colour rows"},
    // 24-bit 16x16: 40 header bytes, 768 colour bytes, then 64 mask bytes.
    {"ColourRowsCut", "depth24", [](auto& b) { Put32(b, 6 + 8, 40 + 400); },
     "Icon image is not valid", "pixel data cut short"},
    {"MaskMissing", "depth24", [](auto& b) { Put32(b, 6 + 8, 40 + 768); }, "Icon image is not valid", "mask cut short"},
    {"HugeDib", "depth4", [](auto& b) { Put32(b, 26, 5000); },
     "Icon image is too large (5000x16)", "over the size limit"},
    {"HugeDibHeight", "depth4", [](auto& b) { Put32(b, 30, 0x7FFFFFFE); },
     "Icon image is not valid", "over the size limit"},
    // The PNG entry of png256.ico starts at 38; its IHDR width at 38 + 16.
    {"HugePng", "png256",
     [](auto& b) {
         for (int i = 0; i < 2; ++i) { // 100000 x 100000, big-endian
             b.at(38 + 16 + 4 * i) = 0x00, b.at(38 + 17 + 4 * i) = 0x01;
             b.at(38 + 18 + 4 * i) = 0x86, b.at(38 + 19 + 4 * i) = 0xA0;
         }
     },
     "Icon image is too large (100000x100000)", "over the size limit"},
    // A PNG entry is refused by the PNG reader, with its message.
    {"PngDataDamaged", "png256", [](auto& b) { std::fill(b.begin() + 38 + 60, b.begin() + 38 + 400, 0xFF); },
     "PNG image is not valid: IDAT: invalid bit length repeat", "refused by libpng"},
    {"PngHeaderDamaged", "png256", [](auto& b) { b.at(38 + 19) = 100; },
     "PNG image is not valid: IHDR: CRC error", "refused by libpng"},
};

class IconRefusal : public ::testing::TestWithParam<TRefusal> {};

// A refused file raises its message and reason and leaves the icon as it was.
TEST_P(IconRefusal, RaisesAndKeepsPreviousImage)
{
    const TRefusal& r = GetParam();
    TIcon icon;
    TMemoryStream good = StreamOf(FixtureBytes(QStringLiteral("icon/sizes.ico")));
    // The icon must hold something before the damaged load, or there would be nothing to show that
    // a refusal keeps it.
    icon.LoadFromStream(good);

    std::vector<std::uint8_t> bytes = FixtureBytes(QStringLiteral("icon/%1.ico").arg(r.Fixture));
    r.Mutate(bytes);
    // The parentheses around TRefused keep the macro from taking the comma inside the braces as
    // one between its arguments. A load that succeeds gives no refusal and so fails the
    // comparison.
    EXPECT_EQ(LoadRefusal(icon, bytes), (TRefused{r.Message, r.Reason}));
    // The damaged fixtures are 16 or 256 pixels wide, so a width of 32 shows that none of them
    // replaced the first icon. The red pixel shows that its contents survived as well.
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.Image().pixel(15, 15), qRgb(255, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Icon, IconRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.Name); });

// A one-entry icon whose image is the PNG stream. The directory's width and height are left
// 0 (256): the reader takes the size from the PNG header.
std::vector<std::uint8_t> IconHolding(const std::vector<std::uint8_t>& png)
{
    std::vector<std::uint8_t> icon(6 + 16);
    Put16(icon, 2, 1);                               // idType: icon
    Put16(icon, 4, 1);                               // idCount
    Put16(icon, 6 + 4, 1);                           // wPlanes
    Put16(icon, 6 + 6, 32);                          // wBitCount
    Put32(icon, 6 + 8, std::uint32_t(png.size()));   // dwBytesInRes
    Put32(icon, 6 + 12, std::uint32_t(icon.size())); // dwImageOffset
    icon.insert(icon.end(), png.begin(), png.end());
    return icon;
}

// Where two ARGB images first differ, or empty. The colour of a fully transparent pixel is
// never seen, and Qt makes it black for a grey picture's tRNS colour, so it is not compared.
std::string FirstDifference(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size() || actual.format() != expected.format())
        return "size or format differs";
    auto same = [](QRgb a, QRgb b) { return a == b || (qAlpha(a) == 0 && qAlpha(b) == 0); };
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (!same(actual.pixel(x, y), expected.pixel(x, y)))
                return QStringLiteral("pixel (%1,%2) is %3, want %4")
                    .arg(x).arg(y).arg(actual.pixel(x, y), 8, 16, QLatin1Char('0')).arg(expected.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .toStdString();
    return {};
}

// PNG entries used to be decoded by Qt; through our PNG reader every colour type, depth, tRNS
// chunk and interlacing gives Qt's ARGB pixels exactly, alpha and all.
TEST(Icon, PngEntriesDecodeToTheSamePixelsAsQtDecodedThem)
{
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> icons;
    for (const char* name :
         {"grey1", "grey2", "grey4", "grey8", "grey16", "grey8_trns", "grey1_interlaced", "greyalpha8", "greyalpha16",
          "palette1", "palette2", "palette4", "palette8", "palette2_trns", "palette4_interlaced", "rgb8", "rgb16",
          "rgb8_trns", "rgba8", "rgba16", "rgba8_interlaced", "grey16_every_value"})
        icons.emplace_back(name, IconHolding(FixtureBytes(QStringLiteral("png/%1.png").arg(QLatin1String(name)))));
    icons.emplace_back("png256.ico", FixtureBytes(QStringLiteral("icon/png256.ico")));

    for (const auto& [name, bytes] : icons) {
        SCOPED_TRACE(name);
        // The entry's bytes, from the one entry's dwBytesInRes and dwImageOffset.
        const std::uint32_t size = bytes[14] | bytes[15] << 8 | bytes[16] << 16 | std::uint32_t(bytes[17]) << 24;
        const std::uint32_t at = bytes[18] | bytes[19] << 8 | bytes[20] << 16 | std::uint32_t(bytes[21]) << 24;
        const QImage qt = QImage::fromData(bytes.data() + at, int(size), "PNG").convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(qt.isNull());
        TIcon icon;
        ASSERT_EQ(LoadRefusal(icon, bytes), std::nullopt);
        EXPECT_EQ(FirstDifference(icon.Image(), qt), "");
    }
}

struct TPngEntryRefusal {
    const char* Name;
    TMutation Damage;
    std::int64_t Budget; // the pixel budget, or 0 for the default
    const char* Message;
    const char* Reason;
};

// Damage to rgb8.png (19 x 13), the same in a .png file and in an icon's PNG entry.
const TPngEntryRefusal kPngEntryRefusals[] = {
    {"EndsInThePixels", [](auto& b) { b.resize(FindChunk(b, "IDAT") + 40); }, 0,
     "PNG image is not valid: unexpected end of file", "refused by libpng"},
    {"HeaderCrc", [](auto& b) { b[29] ^= 1; }, 0, "PNG image is not valid: IHDR: CRC error", "refused by libpng"},
    {"BitDepthThree",
     [](auto& b) {
         b[24] = 3;
         FixCrc(b, 8);
     },
     0, "PNG image is not valid: Invalid IHDR data", "refused by libpng"},
    {"BadCompressedData",
     [](auto& b) {
         const std::size_t idat = FindChunk(b, "IDAT");
         b[idat + 8] = 0xFF; // the zlib header
         FixCrc(b, idat);
     },
     0, "PNG image is not valid: IDAT: invalid window size (libpng)", "refused by libpng"},
    {"OverTheBudget", [](auto&) {}, 19 * 13 - 1, "PNG image is too large (19x13)", EInvalidGraphic::kOverLimit},
};

class IconPngEntryRefusal : public ::testing::TestWithParam<TPngEntryRefusal> {};

TEST_P(IconPngEntryRefusal, GivesThePngReadersMessage)
{
    const TPngEntryRefusal& r = GetParam();
    std::vector<std::uint8_t> png = FixtureBytes(QStringLiteral("png/rgb8.png"));
    r.Damage(png);
    const TPixelBudget budget(r.Budget ? r.Budget : MaxDecodedPixels());
    const TRefused want{r.Message, r.Reason};
    TPNGImage file;
    EXPECT_EQ(LoadRefusal(file, png), want) << "as a .png file";
    TIcon icon;
    EXPECT_EQ(LoadRefusal(icon, IconHolding(png)), want) << "as an icon's entry";
}

INSTANTIATE_TEST_SUITE_P(Icon, IconPngEntryRefusal, ::testing::ValuesIn(kPngEntryRefusals),
                         [](const auto& info) { return std::string(info.param.Name); });

// A PNG entry whose compressed stream goes on after the last row, inflating to gigabytes
// that the picture does not need, opens with every pixel as a .png file does, without
// inflating the rest (which took seconds a megabyte).
TEST(Icon, APngEntryWhoseStreamGoesOnOpensWithoutInflatingTheRest)
{
    const int width = 21, height = 14;
    const std::vector<std::uint8_t> rows = RgbRows(width, height, TPngInterlace::None);
    const std::vector<std::uint8_t> bytes =
        IconHolding(RgbPng(width, height, TPngInterlace::None, StreamWithTail(rows, 4400)));
    const auto start = std::chrono::steady_clock::now();
    TIcon icon;
    ASSERT_EQ(LoadRefusal(icon, bytes), std::nullopt);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const QImage& image = icon.Image();
    ASSERT_EQ(image.size(), QSize(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(std::uint8_t(x * 13), std::uint8_t(y * 19), 90)) << x << "," << y;
    EXPECT_LT(elapsed, std::chrono::seconds(3)) << "a tail of 4.4 GB took about ten";
}

} // namespace
