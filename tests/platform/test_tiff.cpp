#include "ImageFixtures.h"
#include "ScanThreads.h"
#include "Tiff.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>
#include <set>

namespace {

TBitmap Decode(const std::vector<std::uint8_t>& bytes) { return DecodeAs<TTIFFImage>(bytes); }
std::vector<std::uint8_t> Encode(const TBitmap& b) { return EncodeAs<TTIFFImage>(b); }

// Offset of the first directory entry with that tag in a little-endian file, or 0.
std::size_t FindTag(const std::vector<std::uint8_t>& b, unsigned tag)
{
    auto u16 = [&](std::size_t at) { return unsigned(b.at(at)) | unsigned(b.at(at + 1)) << 8; };
    const std::size_t ifd = u16(4) | std::size_t(u16(6)) << 16;
    for (unsigned i = 0, n = u16(ifd); i < n; ++i)
        if (u16(ifd + 2 + 12 * i) == tag)
            return ifd + 2 + 12 * i;
    return 0;
}

// The number of values of a tag that holds one per strip, from its directory entry.
std::uint32_t CountOf(const std::vector<std::uint8_t>& b, unsigned tag)
{
    const std::size_t entry = FindTag(b, tag) + 4;
    return std::uint32_t(b.at(entry)) | std::uint32_t(b.at(entry + 1)) << 8 | std::uint32_t(b.at(entry + 2)) << 16 |
           std::uint32_t(b.at(entry + 3)) << 24;
}

// The file's rows as libtiff itself decodes them, samples in the machine's order.
QByteArray LibtiffRows(const QString& file)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
    if (!tif)
        return {};
    std::uint32_t h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    QByteArray rows;
    std::vector<char> row(std::size_t(TIFFScanlineSize(tif)));
    for (std::uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
            rows.clear();
            break;
        }
        rows.append(row.data(), qsizetype(row.size()));
    }
    TIFFClose(tif);
    return rows;
}

std::string Md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

std::size_t DistinctColours(const TBitmap& b)
{
    std::set<TColor> colours;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            colours.insert(b.GetPixel(x, y));
    return colours.size();
}

} // namespace

// Each fixture against Pillow's decoding of the same file (tests/data/tiff/make_fixtures.py).
// Tolerances: Pillow's alpha compositing and libtiff's premultiplying round differently (one
// level); Pillow takes the high byte of 16-bit samples where we round (one level, two with a
// 16-bit alpha); Pillow converts CMYK without libtiff's rounding, and decodes JPEG with its
// own colour conversion.
class TiffReadsLikePillow : public ::testing::TestWithParam<TReferenceSample> {};

TEST_P(TiffReadsLikePillow, PixelsMatchTheReference)
{
    ExpectDecodesLikeReference<TTIFFImage>("tiff", "tif", "ppm", GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TiffReadsLikePillow,
    ::testing::Values(TReferenceSample{"bilevel", 0}, TReferenceSample{"bilevel_packbits", 0}, TReferenceSample{"grey2", 0},
                      TReferenceSample{"grey4", 0}, TReferenceSample{"grey8", 0}, TReferenceSample{"grey8_lzw", 0},
                      TReferenceSample{"grey16", 0}, TReferenceSample{"palette4", 0}, TReferenceSample{"palette8", 0},
                      TReferenceSample{"rgb8", 0}, TReferenceSample{"rgb8_lzw", 0}, TReferenceSample{"rgb8_deflate", 0},
                      TReferenceSample{"rgb8_packbits", 0}, TReferenceSample{"rgb8_jpeg", 1}, TReferenceSample{"rgb8_tiled", 0},
                      TReferenceSample{"rgb8_planes", 0}, TReferenceSample{"rgb8_bigendian", 0}, TReferenceSample{"rgb16", 1},
                      TReferenceSample{"rgba8", 1}, TReferenceSample{"rgba16_bigendian", 2}, TReferenceSample{"cmyk8", 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TiffRead, SixteenBitSamplesRoundToEightBits)
{
    // Pixel (x, y) holds the sample y * 256 + x.
    const TBitmap b = Decode(FixtureBytes(QStringLiteral("tiff/grey16_every_value.tif")));
    ASSERT_EQ(b.Width(), 256);
    ASSERT_EQ(b.Height(), 256);
    for (unsigned v = 0; v < 65536; ++v) {
        const unsigned want = (v * 255 + 32767) / 65535;
        ASSERT_EQ(b.GetPixel(int(v % 256), int(v / 256)), RGB(want, want, want)) << "sample " << v;
    }
}

// Damaged files, each made from a good one, with the message each must raise.
class TiffRefuses : public ::testing::TestWithParam<TDamage> {};

TEST_P(TiffRefuses, WithLibtiffsReasonAndKeepsThePicture)
{
    TTIFFImage reader;
    ExpectRefusal(reader, QStringLiteral("tiff/rgb8.tif"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TiffRefuses,
    ::testing::Values(
        TDamage{"Empty", [](auto& b) { b.clear(); },
                QStringLiteral("TIFF image is not valid: Cannot read TIFF header"), "refused by libtiff"},
        TDamage{"NotATiff", [](auto& b) { b[0] = 'X'; },
                QStringLiteral("TIFF image is not valid: Not a TIFF or MDI file, bad magic number 18776 (0x4958)"),
                "refused by libtiff"},
        TDamage{"WrongVersion", [](auto& b) { b[2] = 43; },
                QStringLiteral("TIFF image is not valid: Can not read TIFF directory count"), "refused by libtiff"},
        TDamage{"DirectoryBeyondTheEnd", [](auto& b) { Put32(b, 4, 0x7FFFFFF0); },
                QStringLiteral("TIFF image is not valid: Can not read TIFF directory count"), "refused by libtiff"},
        TDamage{"PixelsCutShort", [](auto& b) { b.resize(200); },
                QStringLiteral("TIFF image is not valid: Read error on strip 0; got 60 bytes, expected 2553"),
                "refused by libtiff"},
        TDamage{"NoWidth", [](auto& b) { Put16(b, FindTag(b, 256), 999); },
                QStringLiteral("TIFF image is not valid: Computed scanline size is zero"), "refused by libtiff"},
        TDamage{"UnknownCompression", [](auto& b) { Put16(b, FindTag(b, 259) + 8, 12345); },
                QStringLiteral("TIFF image is not valid: Compression scheme 12345 strip decoding is not implemented"),
                "refused by libtiff"},
        TDamage{"HugeDimensions",
                [](auto& b) {
                    Put32(b, FindTag(b, 256) + 8, 65000);
                    Put32(b, FindTag(b, 257) + 8, 65000);
                },
                QStringLiteral("TIFF image is too large (65000x65000)"), EInvalidGraphic::kOverLimit}),
    [](const auto& info) { return std::string(info.param.Name); });

// Damaged forms of a deflate-compressed RGB file as we write it (one strip), each alone and
// with a tag that libtiff reports as an error while it reads the directory, then goes on
// without: the message quotes the error that made the read fail, whether in the directory or
// in the pixels, and no size wrapped around below zero.
TEST(TiffRead, MessageQuotesTheErrorThatFailedTheRead)
{
    TBitmap picture(37, 23);
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            picture.SetPixel(x, y, RGB(x * 7, y * 11, (x * y) % 256));
    const std::vector<std::uint8_t> good = Encode(picture);
    auto stripAt = [](const std::vector<std::uint8_t>& b) {
        return std::size_t(b.at(FindTag(b, 273) + 8)) | std::size_t(b.at(FindTag(b, 273) + 9)) << 8;
    };
    ASSERT_EQ(good.at(FindTag(good, 259) + 8), 8) << "deflate";
    ASSERT_EQ(good.at(stripAt(good)), 0x78) << "a zlib stream";
    // The strip's size as its StripByteCounts entry gives it, in the read libtiff expected.
    const std::string stripBytes =
        std::to_string(unsigned(good.at(FindTag(good, 279) + 8)) | unsigned(good.at(FindTag(good, 279) + 9)) << 8);
    const struct {
        const char* Name;
        std::function<void(std::vector<std::uint8_t>&)> Damage;
        std::string Message;
    } cases[] = {
        {"strip not a zlib stream", [&](auto& b) { b[stripAt(b)] = 0x13; },
         "TIFF image is not valid: Decoding error at scanline 0"},
        {"strip beyond the end of the file", [](auto& b) { Put32(b, FindTag(b, 273) + 8, std::uint32_t(b.size() + 1000)); },
         "TIFF image is not valid: Read error on strip 0; got 0 bytes, expected " + stripBytes},
        {"unknown compression", [](auto& b) { Put16(b, FindTag(b, 259) + 8, 12345); },
         "TIFF image is not valid: Compression scheme 12345 strip decoding is not implemented"},
        {"no width", [](auto& b) { Put16(b, FindTag(b, 256), 999); },
         "TIFF image is not valid: Computed scanline size is zero"},
    };
    const struct {
        const char* Name;
        std::function<void(std::vector<std::uint8_t>&)> Add;
    } tagErrors[] = {
        {"alone", [](auto&) {}},
        {"after an Orientation of 9", [](auto& b) { Put16(b, FindTag(b, 274) + 8, 9); }},
        {"after an unknown tag of no type",
         [](auto& b) {
             const std::size_t entry = FindTag(b, 274);
             Put16(b, entry, 50000);
             Put16(b, entry + 2, 0);
         }},
    };
    for (const auto& c : cases)
        for (const auto& t : tagErrors) {
            SCOPED_TRACE(std::string(c.Name) + ", " + t.Name);
            std::vector<std::uint8_t> bytes = good;
            c.Damage(bytes);
            t.Add(bytes);
            TTIFFImage reader;
            EXPECT_EQ(LoadRefusal(reader, bytes), (TRefused{c.Message, "refused by libtiff"}));
        }
    // Either tag alone is no failure.
    for (const auto& t : tagErrors) {
        SCOPED_TRACE(t.Name);
        std::vector<std::uint8_t> bytes = good;
        t.Add(bytes);
        EXPECT_TRUE(SamePixels(Decode(bytes), picture));
    }
}

TEST(TiffRead, LoweredPixelLimitRefusesBeforeDecoding)
{
    TTIFFImage tiff;
    ExpectRefusedJustOverTheBudget(tiff, QStringLiteral("tiff/rgb8.tif"), 37 * 23);
}

// What we write reads back exactly, and Pillow (another reader, over libtiff) sees a
// deflate-compressed palette of the fewest bits when there are at most 256 colours, else RGB.
TEST(TiffWrite, RoundTripsExactlyAtTheSmallestDepth)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files, expected;
    for (const TLosslessSample& r : LosslessSamples()) {
        SCOPED_TRACE(r.Name);
        const std::vector<std::uint8_t> bytes = Encode(r.Source);
        EXPECT_TRUE(SamePixels(Decode(bytes), r.Source));
        files.append(dir.filePath(QString::number(files.size()) + QStringLiteral(".tif")));
        QFile f(files.last());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        expected.append(r.PaletteEntries ? QStringLiteral("P %1 %2 8").arg(r.Depth).arg(DistinctColours(r.Source))
                                         : QStringLiteral("RGB 8,8,8 0 8"));
    }
    const char* script = R"(
import sys
from PIL import Image
for name in sys.argv[1:]:
    im = Image.open(name)
    im.load()
    bits = ','.join('%d' % v for v in im.tag_v2[258])
    colours = len(im.convert('RGB').getcolors(1 << 24)) if im.mode == 'P' else 0
    print(im.mode, bits, colours, im.tag_v2[259])
)";
    QString skip;
    const QString verdict = RunPillow(script, files, &skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    EXPECT_EQ(verdict.toStdString(), expected.join(u'\n').toStdString());
}


// Pictures of several strips, each compressed on its own on any free core: the same bytes on
// 1, 2 and 7 threads, every strip in its place and predicted as the tags say, so that libtiff
// and Pillow read back the very samples written.
TEST(TiffWrite, StripsCompressedInParallelGiveTheSameFileOnAnyNumberOfThreads)
{
    // Rows of 750 bytes (RGB) or 499 (4-bit indices): 349 or 525 rows to a strip, so that the
    // last strip is a short one.
    TBitmap photo = ScatteredImage(250, 1000);
    TBitmap palette = Colours(13, 997, 1200);
    std::vector<std::uint16_t> grey16(size_t(331) * 900);
    std::vector<std::uint32_t> grey32(size_t(93) * 1800);
    std::vector<std::uint8_t> grey8(size_t(1501) * 700);
    for (std::size_t i = 0; i < grey16.size(); ++i)
        grey16[i] = std::uint16_t(i * 2654435761u >> 7);
    for (std::size_t i = 0; i < grey32.size(); ++i)
        grey32[i] = std::uint32_t(i * 2654435761u);
    for (std::size_t i = 0; i < grey8.size(); ++i)
        grey8[i] = std::uint8_t(i % 1501 + i / 1501 * 3);
    auto raw = [](const auto& samples) {
        return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof samples[0]));
    };
    auto rgbRows = [](const TBitmap& b) {
        QByteArray rows;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                const TColor c = b.GetPixel(x, y);
                rows.append(char(GetRValue(c))).append(char(GetGValue(c))).append(char(GetBValue(c)));
            }
        return rows;
    };
    const struct {
        const char* Name;
        std::function<std::vector<std::uint8_t>()> Write;
        QByteArray Samples; // as libtiff decodes the rows; for the palette, as Pillow shows them in RGB
        const char* Pillow; // how Pillow converts the picture before its bytes are taken
        std::uint32_t Strips;
    } cases[] = {
        {"RGB", [&] { return Encode(photo); }, rgbRows(photo), "RGB", 3},
        {"palette", [&] { return Encode(palette); }, rgbRows(palette), "RGB", 3},
        {"grey, 8 bits", [&] { return EncodeGreyTiff(grey8.data(), 1501, 700, 8); }, raw(grey8), "L", 5},
        {"grey, 16 bits", [&] { return EncodeGreyTiff(grey16.data(), 331, 900, 16); }, raw(grey16), "I;16", 3},
        {"grey, 32 bits", [&] { return EncodeGreyTiff(grey32.data(), 93, 1800, 32); }, raw(grey32), "", 3},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files, modes, expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> first;
        for (const unsigned threads : kScanThreadCounts) {
            const TScanThreadsGuard guard(threads);
            const std::vector<std::uint8_t> bytes = c.Write();
            if (first.empty())
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << threads << " threads";
        }
        ASSERT_EQ(CountOf(first, 273), c.Strips) << "strips";
        ASSERT_EQ(first.at(FindTag(first, 259) + 8), 8) << "deflate";
        const QString file = dir.filePath(QString::number(files.size()) + QStringLiteral(".tif"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(first.data()), qint64(first.size()));
        f.close();
        if (std::strcmp(c.Name, "palette") != 0)
            EXPECT_EQ(Md5(LibtiffRows(file)), Md5(c.Samples)) << "read by libtiff";
        else
            EXPECT_TRUE(SamePixels(Decode(first), palette));
        if (c.Pillow[0]) {
            files.append(file);
            modes.append(QString::fromLatin1(c.Pillow));
            expected.append(QString::fromStdString(Md5(c.Samples)));
        }
    }
    EXPECT_TRUE(SamePixels(Decode(Encode(photo)), photo));

    const char* script = R"(
import hashlib, sys
from PIL import Image
names = sys.argv[1:]
for name, mode in zip(names[0::2], names[1::2]):
    im = Image.open(name)
    im.load()
    if im.mode != mode:
        im = im.convert(mode)
    print(hashlib.md5(im.tobytes()).hexdigest())
)";
    QStringList args;
    for (qsizetype i = 0; i < files.size(); ++i)
        args << files[i] << modes[i];
    QString skip;
    const QString verdict = RunPillow(script, args, &skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    EXPECT_EQ(verdict.toStdString(), expected.join(u'\n').toStdString());
}

// Progress is told after every strip, in order, up to the whole.
TEST(TiffWrite, TellsItsProgressStripByStrip)
{
    TTIFFImage tiff;
    tiff.Assign(ScatteredImage(250, 1000));
    std::vector<int> told;
    tiff.OnProgress = [&](int percent) { told.push_back(percent); };
    TMemoryStream stream;
    tiff.SaveToStream(stream);
    EXPECT_EQ(told, (std::vector<int>{33, 66, 100}));
}
