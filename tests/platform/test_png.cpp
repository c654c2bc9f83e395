#include "ImageFixtures.h"
#include "Png.h"
#include "PngChunks.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

TBitmap Decode(const std::vector<std::uint8_t>& bytes) { return DecodeAs<TPNGImage>(bytes); }

std::vector<std::uint8_t> Encode(const TBitmap& b) { return EncodeAs<TPNGImage>(b); }

// The colour at (x, y) of RgbRows.
TColor RowsColour(int x, int y) { return RGB(std::uint8_t(x * 13), std::uint8_t(y * 19), 90); }

} // namespace

// Each fixture against Pillow's decoding of the same file (tests/data/png/make_fixtures.py).
// Tolerances: Pillow's alpha compositing and our rounding may differ by one level, and Pillow
// takes the high byte of 16-bit colour samples where we round; with a 16-bit alpha as well,
// the two make up to two levels.
class PngReadsLikePillow : public ::testing::TestWithParam<TReferenceSample> {};

TEST_P(PngReadsLikePillow, PixelsMatchTheReference)
{
    ExpectDecodesLikeReference<TPNGImage>("png", "png", "ppm", GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PngReadsLikePillow,
    ::testing::Values(TReferenceSample{"grey1", 0}, TReferenceSample{"grey2", 0}, TReferenceSample{"grey4", 0}, TReferenceSample{"grey8", 0},
                      TReferenceSample{"grey16", 0}, TReferenceSample{"grey8_trns", 1}, TReferenceSample{"palette1", 0},
                      TReferenceSample{"palette2", 0}, TReferenceSample{"palette4", 0}, TReferenceSample{"palette8", 0},
                      TReferenceSample{"palette2_trns", 1}, TReferenceSample{"greyalpha8", 1}, TReferenceSample{"greyalpha16", 1},
                      TReferenceSample{"rgb8", 0}, TReferenceSample{"rgb16", 1}, TReferenceSample{"rgb8_trns", 1},
                      TReferenceSample{"rgba8", 1}, TReferenceSample{"rgba16", 2}, TReferenceSample{"rgba8_interlaced", 1},
                      TReferenceSample{"grey1_interlaced", 0}, TReferenceSample{"palette4_interlaced", 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PngRead, SixteenBitSamplesRoundToEightBits)
{
    // Pixel (x, y) holds the sample y * 256 + x.
    const TBitmap b = Decode(FixtureBytes(QStringLiteral("png/grey16_every_value.png")));
    ASSERT_EQ(b.Width(), 256);
    ASSERT_EQ(b.Height(), 256);
    for (unsigned v = 0; v < 65536; ++v) {
        const unsigned want = (v * 255 + 32767) / 65535;
        ASSERT_EQ(b.GetPixel(int(v % 256), int(v / 256)), RGB(want, want, want)) << "sample " << v;
    }
}

TEST(PngRead, AlphaIsDrawnOverWhite)
{
    // rgba8: (x * 13, y * 19, 90) at opacity (x + y) * 11, all mod 256.
    const TBitmap b = Decode(FixtureBytes(QStringLiteral("png/rgba8.png")));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const unsigned a = unsigned(x + y) * 11 % 256;
            auto over = [a](unsigned c) { return (c * a + 255 * (255 - a) + 127) / 255; };
            ASSERT_EQ(b.GetPixel(x, y), RGB(over(unsigned(x) * 13 % 256), over(unsigned(y) * 19 % 256), over(90)))
                << x << "," << y;
        }
}

// Damaged files, each made from a good one, with the message each must raise.
class PngRefuses : public ::testing::TestWithParam<TDamage> {};

TEST_P(PngRefuses, WithLibpngsReasonAndKeepsThePicture)
{
    TPNGImage reader;
    ExpectRefusal(reader, QStringLiteral("png/rgb8.png"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PngRefuses,
    ::testing::Values(
        TDamage{"Empty", [](auto& b) { b.clear(); },
                QStringLiteral("PNG image is not valid: unexpected end of file"), "refused by libpng"},
        TDamage{"NotAPng", [](auto& b) { b[1] = 'Q'; },
                QStringLiteral("PNG image is not valid: Not a PNG file"), "refused by libpng"},
        TDamage{"EndsInThePixels", [](auto& b) { b.resize(FindChunk(b, "IDAT") + 40); },
                QStringLiteral("PNG image is not valid: unexpected end of file"), "refused by libpng"},
        TDamage{"HeaderCrc", [](auto& b) { b[29] ^= 1; },
                QStringLiteral("PNG image is not valid: IHDR: CRC error"), "refused by libpng"},
        TDamage{"ZeroWidth",
                [](auto& b) {
                    Put32(b, 16, 0);
                    FixCrc(b, 8);
                },
                QStringLiteral("PNG image is not valid: Invalid IHDR data"), "refused by libpng"},
        TDamage{"BitDepthThree",
                [](auto& b) {
                    b[24] = 3;
                    FixCrc(b, 8);
                },
                QStringLiteral("PNG image is not valid: Invalid IHDR data"), "refused by libpng"},
        TDamage{"IdatCrc",
                [](auto& b) {
                    const std::size_t idat = FindChunk(b, "IDAT");
                    b[idat + 8 + Big32(b, idat)] ^= 1; // read after the last row
                },
                QStringLiteral("PNG image is not valid: IDAT: CRC error"), "refused by libpng"},
        TDamage{"BadCompressedData",
                [](auto& b) {
                    const std::size_t idat = FindChunk(b, "IDAT");
                    b[idat + 8] = 0xFF; // the zlib header
                    FixCrc(b, idat);
                },
                QStringLiteral("PNG image is not valid: IDAT: invalid window size (libpng)"), "refused by libpng"},
        TDamage{"HugeDimensions",
                [](auto& b) {
                    const std::uint8_t side[4] = {0, 0, 0xFD, 0xE8}; // 65000
                    std::memcpy(b.data() + 16, side, 4);
                    std::memcpy(b.data() + 20, side, 4);
                    FixCrc(b, 8);
                },
                QStringLiteral("PNG image is too large (65000x65000)"), EInvalidGraphic::kOverLimit}),
    [](const auto& info) { return std::string(info.param.Name); });

namespace {

// Loads the PNG bombs of scripts/make-bombs.py, whose headers declare rows of 2^31 - 1
// pixels, with half a gigabyte of address space more than the process holds, and exits 0 if
// each was refused as too large.
[[noreturn]] void LoadHugeRowsInHalfAGigabyteAndExit()
{
    const struct {
        const char* File;
        const char* Message;
    } cases[] = {
        {"bombs/png-width-rgba16.png", "PNG image is too large (2147483647x1)"},
        {"bombs/png-width-rgba8.png", "PNG image is too large (2147483647x1)"},
        {"bombs/png-square.png", "PNG image is too large (2147483647x2147483647)"},
    };
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
    const rlimit lowered{limit, limit};
    setrlimit(RLIMIT_AS, &lowered);
    bool all = true;
    for (const auto& c : cases) {
        TPNGImage png;
        const std::optional<TRefused> refused = LoadRefusal(png, FixtureBytes(QString::fromLatin1(c.File)));
        if (refused != TRefused{c.Message, EInvalidGraphic::kOverLimit}) {
            std::fprintf(stderr, "%s: %s\n", c.File, refused ? refused->Message.c_str() : "opened");
            all = false;
        }
    }
    std::_Exit(all ? 0 : 1);
}

} // namespace

// The size check comes before libpng allocates a row (and clears it), which for these took
// 8 to 17 GB. In a fresh copy of the test program, whose address space is then limited.
TEST(PngBombsDeathTest, HugeRowsAreRefusedBeforeAnyRowIsAllocated)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoadHugeRowsInHalfAGigabyteAndExit(), ::testing::ExitedWithCode(0), "");
}

// A compressed stream that goes on after the last row, inflating to gigabytes the picture
// does not need: the picture opens with every pixel, without inflating the rest (which
// took seconds a megabyte).
struct TTailCase {
    const char* Name;
    TPngInterlace Interlace;
    std::size_t IdatSize;
};

class PngLongTail : public ::testing::TestWithParam<TTailCase> {};

TEST_P(PngLongTail, OpensWithoutInflatingIt)
{
    const TTailCase& c = GetParam();
    const int width = 21, height = 14;
    const std::vector<std::uint8_t> bytes =
        RgbPng(width, height, c.Interlace, StreamWithTail(RgbRows(width, height, c.Interlace), 4400), c.IdatSize);
    ASSERT_GT(bytes.size(), std::size_t(4) << 20);
    const auto start = std::chrono::steady_clock::now();
    const TBitmap b = Decode(bytes);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(b.Width(), width);
    ASSERT_EQ(b.Height(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(b.GetPixel(x, y), RowsColour(x, y)) << x << "," << y;
    EXPECT_LT(elapsed, std::chrono::seconds(3)) << "a tail of 4.4 GB took about ten";
}

INSTANTIATE_TEST_SUITE_P(Cases, PngLongTail,
                         ::testing::Values(TTailCase{"OneIdat", TPngInterlace::None, kOneIdat},
                                           TTailCase{"IdatsOf8K", TPngInterlace::None, 8192},
                                           TTailCase{"Interlaced", TPngInterlace::Adam7, kOneIdat}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Hundreds of zTXt chunks, each inflating to 8 MB of text: the picture opens without
// inflating them all (which took seconds and a gigabyte a megabyte of them).
TEST(PngRead, ManyCompressedTextChunksAreNotAllInflated)
{
    const std::vector<std::uint8_t> text(8000000, 'a');
    std::vector<std::uint8_t> zTXt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0}; // keyword, compression method
    uLongf size = compressBound(uLong(text.size()));
    zTXt.resize(zTXt.size() + size);
    ASSERT_EQ(compress2(zTXt.data() + 9, &size, text.data(), uLong(text.size()), 9), Z_OK);
    zTXt.resize(9 + size);
    std::vector<std::uint8_t> chunks;
    for (int i = 0; i < 250; ++i)
        AppendChunk(chunks, "zTXt", zTXt.data(), zTXt.size());
    const int width = 21, height = 14;
    const std::vector<std::uint8_t> rows = RgbRows(width, height, TPngInterlace::None);
    const std::vector<std::uint8_t> bytes =
        RgbPng(width, height, TPngInterlace::None, StreamWithTail(rows, 0), kOneIdat, chunks);
    const auto start = std::chrono::steady_clock::now();
    const TBitmap b = Decode(bytes);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(b.Width(), width);
    ASSERT_EQ(b.Height(), height);
    EXPECT_EQ(b.GetPixel(20, 13), RowsColour(20, 13));
    EXPECT_LT(elapsed, std::chrono::seconds(3)) << "250 of them took about twelve";
}

TEST(PngRead, LoweredPixelLimitRefusesBeforeDecoding)
{
    TPNGImage png;
    ExpectRefusedJustOverTheBudget(png, QStringLiteral("png/rgb8.png"), 19 * 13);
}

// What we write reads back exactly, as a palette of the fewest bits that holds the colours
// when there are at most 256, else as 8-bit RGB.
TEST(PngWrite, RoundTripsExactlyAtTheSmallestDepth)
{
    for (const TLosslessSample& r : LosslessSamples()) {
        SCOPED_TRACE(r.Name);
        const std::vector<std::uint8_t> bytes = Encode(r.Source);
        EXPECT_EQ(bytes[24], r.Depth);
        EXPECT_EQ(bytes[25], r.PaletteEntries ? 3 : 2); // palette or RGB
        const std::size_t plte = FindChunk(bytes, "PLTE");
        EXPECT_EQ(plte ? Big32(bytes, plte) / 3 : 0, std::uint32_t(r.PaletteEntries));
        const TBitmap back = Decode(bytes);
        EXPECT_TRUE(SamePixels(back, r.Source));
    }
}

TEST(PngWrite, LargePicturesRoundTripAcrossCompressionBands)
{
    // Several megabytes of pixel data: compressed in bands on several threads.
    const TBitmap source = Colours(1 << 20, 1013, 1100);
    const TBitmap back = Decode(Encode(source));
    EXPECT_TRUE(SamePixels(back, source));
    const TBitmap few = Colours(4, 1013, 4100);
    EXPECT_TRUE(SamePixels(Decode(Encode(few)), few));
}

// Pillow, another decoder, reads a result of few colours as a palette of exactly them, and a
// deeper picture as RGB, with our pixels.
TEST(PngWrite, PillowReadsOurFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString few = dir.filePath(QStringLiteral("few.png")), many = dir.filePath(QStringLiteral("many.png"));
    const TBitmap fewColours = Colours(5), manyColours = Colours(1000);
    TPNGImage png;
    png.Assign(fewColours);
    png.SaveToFile(few);
    png.Assign(manyColours);
    png.SaveToFile(many);
    const char* script = R"(
import sys
from PIL import Image
for name in sys.argv[1:]:
    im = Image.open(name)
    im.load()
    colours = len(im.convert('RGB').getcolors(1 << 24))
    print(im.mode, colours, ','.join('%d' % v for v in im.convert('RGB').getpixel((3, 2))))
)";
    QString skip;
    const QString verdict = RunPillow(script, {few, many}, &skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    auto rgb = [](TColor c) {
        return QStringLiteral("%1,%2,%3").arg(GetRValue(c)).arg(GetGValue(c)).arg(GetBValue(c));
    };
    EXPECT_EQ(verdict, QStringLiteral("P 5 %1\nRGB 1000 %2")
                           .arg(rgb(fewColours.GetPixel(3, 2)), rgb(manyColours.GetPixel(3, 2))));
}
