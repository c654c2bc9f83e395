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
    // Reads through at(), so an offset past the end throws instead of reading stray memory.
    auto u16 = [&](std::size_t at) { return unsigned(b.at(at)) | unsigned(b.at(at + 1)) << 8; };
    // Bytes 4 to 7 of the header hold the directory's offset. The directory is a 2-byte count
    // followed by 12-byte entries, so entry 1 starts at ifd + 14; an entry's value lies 8 bytes
    // into it.
    const std::size_t ifd = u16(4) | std::size_t(u16(6)) << 16;
    for (unsigned i = 0, n = u16(ifd); i < n; ++i)
        if (u16(ifd + 2 + 12 * i) == tag)
            return ifd + 2 + 12 * i;
    // 0 cannot be mistaken for an entry, since the file header lies there.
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
    // The sample's name picks the fixture and its reference; its number is the difference allowed,
    // in colour levels.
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
    // Goes through all 16-bit values; sample 300, for example, is at x = 44, y = 1.
    for (unsigned v = 0; v < 65536; ++v) {
        // Adding half the divisor rounds to the nearest level: 128 gives 65407 / 65535 = 0 and 129
        // gives 65662 / 65535 = 1. The largest sum, 16744192, fits easily in 32 bits.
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

// The numbers in the messages follow from the damage. 'X' before the remaining 'I' reads as 0x4958
// in little-endian order. A strip of 37 x 23 RGB pixels needs 2553 bytes, and cutting the file to
// 200 leaves 60 of them. NoWidth overwrites the tag number itself, so the width entry is no longer
// found, while UnknownCompression keeps the entry and changes its value.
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
                    // 65000 still fits in 16 bits, so this value reads the same whether the entry
                    // is declared as a 16-bit or a 32-bit number.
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
    // 37 x 23 is the size of the fixture, 851 pixels.
    ExpectRefusedJustOverTheBudget(tiff, QStringLiteral("tiff/rgb8.tif"), 37 * 23);
}

// What we write reads back exactly, and Pillow (another reader, over libtiff) sees a
// deflate-compressed palette of the fewest bits when there are at most 256 colours, else RGB.
TEST(TiffWrite, RoundTripsExactlyAtTheSmallestDepth)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Filled in step, one entry each per sample: the script prints its lines in the order of the
    // files, and the lists are compared as joined text.
    QStringList files, expected;
    for (const TLosslessSample& r : LosslessSamples()) {
        SCOPED_TRACE(r.Name);
        const std::vector<std::uint8_t> bytes = Encode(r.Source);
        EXPECT_TRUE(SamePixels(Decode(bytes), r.Source));
        files.append(dir.filePath(QString::number(files.size()) + QStringLiteral(".tif")));
        // Closed at the end of each turn, so the bytes are on disk before Pillow opens the file.
        QFile f(files.last());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        // The fields are mode, bits, colours used and compression, as the script prints them. A
        // palette picture of depth 4 with 10 colours gives "P 4 10 8"; for RGB the script does not
        // count colours and prints 0.
        expected.append(r.PaletteEntries ? QStringLiteral("P %1 %2 8").arg(r.Depth).arg(DistinctColours(r.Source))
                                         : QStringLiteral("RGB 8,8,8 0 8"));
    }
    // getcolors returns None above its limit, so the limit is 1 << 24, the number of all 8-bit RGB
    // colours.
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
    // Only the comparison with Pillow is skipped; the round trips above have been checked by then.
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

namespace {

// What a written test file holds: its samples are functions of the column and row in the file.
enum class TSamples { Rgb8, Grey8, Rgba8Premultiplied, Grey16, Palette4 };

struct TTiffLayout {
    const char* Name;
    TSamples Samples;
    std::uint16_t Compression;
    std::uint16_t Predictor = PREDICTOR_NONE;
    std::uint32_t RowsPerStrip = 7; // 0: tiles of 64 x 48
    std::uint16_t Orientation = ORIENTATION_TOPLEFT;
    std::uint16_t Planes = PLANARCONFIG_CONTIG;
    const char* Mode = "w"; // "wb": big-endian
};

// The sample of channel s at column c of file row r: smooth enough for the predictor and the
// compressors to matter, different in every strip. Colour stays within alpha, which is
// premultiplied.
unsigned Sample8(std::uint32_t c, std::uint32_t r, unsigned s)
{
    const unsigned alpha = 128 + ((c + r) & 127);
    if (s == 3)
        return alpha;
    return std::min(alpha, (c * 3 + r * 5 + s * 71 + ((c * r) >> 3)) & 255);
}
unsigned Sample16(std::uint32_t c, std::uint32_t r) { return (c * 257 + r * 911 + c * r) & 0xFFFF; }
unsigned PaletteIndex(std::uint32_t c, std::uint32_t r) { return (c + r / 3) & 15; }
TColor PaletteColour(unsigned i) { return RGB(i * 17, 255 - i * 13, i * 5); }

unsigned SamplesPerPixel(TSamples s)
{
    return s == TSamples::Rgb8 ? 3 : s == TSamples::Rgba8Premultiplied ? 4 : 1;
}

// The file's pixel at column c of row r, as the reader must give it: premultiplied alpha over
// white, 16 bits rounded to 8.
TColor Expected(TSamples kind, std::uint32_t c, std::uint32_t r)
{
    switch (kind) {
    case TSamples::Rgb8: return RGB(Sample8(c, r, 0), Sample8(c, r, 1), Sample8(c, r, 2));
    case TSamples::Grey8: return RGB(Sample8(c, r, 0), Sample8(c, r, 0), Sample8(c, r, 0));
    case TSamples::Rgba8Premultiplied: {
        const unsigned white = 255 - Sample8(c, r, 3);
        return RGB(Sample8(c, r, 0) + white, Sample8(c, r, 1) + white, Sample8(c, r, 2) + white);
    }
    case TSamples::Grey16: {
        const unsigned g = (Sample16(c, r) * 255 + 32767) / 65535;
        return RGB(g, g, g);
    }
    case TSamples::Palette4: return PaletteColour(PaletteIndex(c, r));
    }
    return clBlack;
}

// One file row of samples, separate planes one after the other.
std::vector<std::uint8_t> FileRow(TSamples kind, std::uint32_t w, std::uint32_t r)
{
    std::vector<std::uint8_t> row;
    const unsigned spp = SamplesPerPixel(kind);
    if (kind == TSamples::Palette4) {
        row.assign((w + 1) / 2, 0);
        for (std::uint32_t c = 0; c < w; ++c)
            row[c / 2] |= std::uint8_t(PaletteIndex(c, r) << (c % 2 ? 0 : 4));
        return row;
    }
    for (std::uint32_t c = 0; c < w; ++c)
        for (unsigned s = 0; s < spp; ++s) {
            if (kind == TSamples::Grey16) {
                const std::uint16_t v = std::uint16_t(Sample16(c, r));
                row.resize(row.size() + 2);
                std::memcpy(row.data() + row.size() - 2, &v, 2);
            } else {
                row.push_back(std::uint8_t(Sample8(c, r, s)));
            }
        }
    return row;
}

// libtiff warns on stderr of the old deflate code, which one layout writes on purpose.
struct TQuietLibtiff {
    TIFFErrorHandler Before = TIFFSetWarningHandler(nullptr);
    ~TQuietLibtiff() { TIFFSetWarningHandler(Before); }
};

std::vector<std::uint8_t> WriteTiff(const QString& file, const TTiffLayout& l, std::uint32_t w, std::uint32_t h)
{
    const TQuietLibtiff quiet;
    TIFF* t = TIFFOpen(QFile::encodeName(file).constData(), l.Mode);
    if (!t)
        return {};
    const unsigned spp = SamplesPerPixel(l.Samples);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE,
                 l.Samples == TSamples::Grey16 ? 16 : l.Samples == TSamples::Palette4 ? 4 : 8);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.Planes);
    TIFFSetField(t, TIFFTAG_ORIENTATION, l.Orientation);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.Compression);
    if (l.Predictor != PREDICTOR_NONE)
        TIFFSetField(t, TIFFTAG_PREDICTOR, l.Predictor);
    std::vector<std::uint16_t> map[3];
    switch (l.Samples) {
    case TSamples::Rgb8: TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB); break;
    case TSamples::Rgba8Premultiplied: {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        const std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        break;
    }
    case TSamples::Grey8:
    case TSamples::Grey16: TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK); break;
    case TSamples::Palette4:
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        for (unsigned i = 0; i < 16; ++i) {
            map[0].push_back(std::uint16_t(GetRValue(PaletteColour(i)) * 257));
            map[1].push_back(std::uint16_t(GetGValue(PaletteColour(i)) * 257));
            map[2].push_back(std::uint16_t(GetBValue(PaletteColour(i)) * 257));
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
        break;
    }
    bool ok = true;
    const bool separate = l.Planes == PLANARCONFIG_SEPARATE;
    const std::size_t sampleBytes = l.Samples == TSamples::Grey16 ? 2 : 1;
    // A plane's row, taken out of the interleaved one.
    auto planeRow = [&](const std::vector<std::uint8_t>& row, unsigned s) {
        std::vector<std::uint8_t> plane;
        for (std::uint32_t c = 0; c < w; ++c)
            plane.push_back(row[c * spp + s]);
        return plane;
    };
    if (l.RowsPerStrip) {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.RowsPerStrip);
        for (unsigned s = 0; s < (separate ? spp : 1); ++s)
            for (std::uint32_t r = 0; ok && r < h; ++r) {
                std::vector<std::uint8_t> row = FileRow(l.Samples, w, r);
                if (separate)
                    row = planeRow(row, s);
                ok = TIFFWriteScanline(t, row.data(), r, std::uint16_t(s)) >= 0;
            }
    } else {
        const std::uint32_t tw = 64, th = 48;
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
        TIFFSetField(t, TIFFTAG_TILELENGTH, th);
        const std::size_t pixelBytes = sampleBytes * spp;
        std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(t)));
        for (std::uint32_t y0 = 0; ok && y0 < h; y0 += th)
            for (std::uint32_t x0 = 0; ok && x0 < w; x0 += tw) {
                std::fill(tile.begin(), tile.end(), 0);
                for (std::uint32_t r = y0; r < std::min(h, y0 + th); ++r) {
                    const std::vector<std::uint8_t> row = FileRow(l.Samples, w, r);
                    const std::size_t n = std::min(tw, w - x0) * pixelBytes;
                    std::memcpy(tile.data() + (r - y0) * tw * pixelBytes, row.data() + x0 * pixelBytes, n);
                }
                ok = TIFFWriteTile(t, tile.data(), x0, y0, 0, 0) >= 0;
            }
    }
    TIFFClose(t);
    return ok ? ReadWholeFile(file) : std::vector<std::uint8_t>{};
}

TBitmap ExpectedPicture(const TTiffLayout& l, std::uint32_t w, std::uint32_t h)
{
    // libtiff flips the rows and columns of orientations 5 to 8 as of 1 to 4, without
    // transposing them.
    const std::uint16_t o = l.Orientation > 4 ? l.Orientation - 4 : l.Orientation;
    const bool mirrored = o == ORIENTATION_TOPRIGHT || o == ORIENTATION_BOTRIGHT;
    const bool upsideDown = o == ORIENTATION_BOTRIGHT || o == ORIENTATION_BOTLEFT;
    TBitmap b(static_cast<int>(w), static_cast<int>(h));
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t c = 0; c < w; ++c)
            b.SetPixel(int(mirrored ? w - 1 - c : c), int(upsideDown ? h - 1 - r : r), Expected(l.Samples, c, r));
    return b;
}

// The first pixel where the two differ, for the failure's message.
std::string FirstDifference(const TBitmap& got, const TBitmap& want)
{
    if (got.Width() != want.Width() || got.Height() != want.Height())
        return "size " + std::to_string(got.Width()) + "x" + std::to_string(got.Height());
    for (int y = 0; y < want.Height(); ++y)
        for (int x = 0; x < want.Width(); ++x)
            if (got.GetPixel(x, y) != want.GetPixel(x, y))
                return "first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return "none";
}

} // namespace

// Pictures of several bands of strips or of rows of tiles, decoded on 1, 2 and 7 threads: each
// compression that the threads decode apart, with and without the predictor, odd sizes (the
// last strip and the tiles at the right and bottom edges are short), each kind of sample,
// separate planes, rows that run bottom up or right to left, and compressions left to one
// thread; every pixel in its place.
TEST(TiffRead, StripsAndTilesDecodedOnEveryCoreGiveEveryPixelInItsPlace)
{
    const std::uint32_t w = 613, h = 997;
    const TTiffLayout layouts[] = {
        {"RGB, uncompressed", TSamples::Rgb8, COMPRESSION_NONE},
        {"RGB, one uncompressed strip (chopped by libtiff)", TSamples::Rgb8, COMPRESSION_NONE, PREDICTOR_NONE, h},
        {"RGB, LZW", TSamples::Rgb8, COMPRESSION_LZW},
        {"RGB, LZW, predictor", TSamples::Rgb8, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
        {"RGB, deflate, predictor", TSamples::Rgb8, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 11},
        {"RGB, old deflate code", TSamples::Rgb8, COMPRESSION_DEFLATE},
        {"RGB, PackBits", TSamples::Rgb8, COMPRESSION_PACKBITS, PREDICTOR_NONE, 1},
        {"RGB, tiles, uncompressed", TSamples::Rgb8, COMPRESSION_NONE, PREDICTOR_NONE, 0},
        {"RGB, tiles, LZW, predictor", TSamples::Rgb8, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 0},
        {"RGB, separate planes, LZW", TSamples::Rgb8, COMPRESSION_LZW, PREDICTOR_NONE, 7, ORIENTATION_TOPLEFT,
         PLANARCONFIG_SEPARATE},
        {"RGB, bottom up", TSamples::Rgb8, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 7, ORIENTATION_BOTLEFT},
        {"RGB, bottom up, right to left, tiles", TSamples::Rgb8, COMPRESSION_LZW, PREDICTOR_NONE, 0,
         ORIENTATION_BOTRIGHT},
        {"RGB, right to left", TSamples::Rgb8, COMPRESSION_NONE, PREDICTOR_NONE, 7, ORIENTATION_TOPRIGHT},
        {"RGB, left-bottom (flipped as bottom up)", TSamples::Rgb8, COMPRESSION_LZW, PREDICTOR_NONE, 7,
         ORIENTATION_LEFTBOT},
        {"RGB, right-bottom, tiles (flipped as bottom up, right to left)", TSamples::Rgb8, COMPRESSION_NONE,
         PREDICTOR_NONE, 0, ORIENTATION_RIGHTBOT},
        {"RGB, left-top (as top down)", TSamples::Rgb8, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 7,
         ORIENTATION_LEFTTOP},
        {"RGB, bottom up, Zstandard (left to one thread)", TSamples::Rgb8, COMPRESSION_ZSTD, PREDICTOR_NONE, 7,
         ORIENTATION_BOTLEFT},
        {"grey, 8 bits, deflate, predictor", TSamples::Grey8, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 5},
        {"grey, 8 bits, tiles, deflate", TSamples::Grey8, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 0},
        {"grey, 16 bits, LZW, predictor", TSamples::Grey16, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
        {"grey, 16 bits, big-endian, deflate, predictor", TSamples::Grey16, COMPRESSION_ADOBE_DEFLATE,
         PREDICTOR_HORIZONTAL, 7, ORIENTATION_TOPLEFT, PLANARCONFIG_CONTIG, "wb"},
        {"RGBA, premultiplied, deflate", TSamples::Rgba8Premultiplied, COMPRESSION_ADOBE_DEFLATE},
        {"palette, 4 bits, PackBits", TSamples::Palette4, COMPRESSION_PACKBITS, PREDICTOR_NONE, 3},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TTiffLayout& l : layouts) {
        SCOPED_TRACE(l.Name);
        if (!TIFFIsCODECConfigured(l.Compression)) {
            ADD_FAILURE() << "libtiff lacks the compression " << l.Compression;
            continue;
        }
        const std::vector<std::uint8_t> bytes = WriteTiff(dir.filePath(QStringLiteral("t.tif")), l, w, h);
        ASSERT_FALSE(bytes.empty());
        const TBitmap want = ExpectedPicture(l, w, h);
        for (const unsigned threads : kScanThreadCounts) {
            const TScanThreadsGuard guard(threads);
            const TBitmap got = Decode(bytes);
            EXPECT_TRUE(SamePixels(got, want)) << threads << " threads; " << FirstDifference(got, want);
        }
    }
}

// A deflate-compressed file as we write it, of 8 strips in 3 bands, with strips damaged in
// the second band and the last: on any number of threads the message is the one a single
// pass from the top meets first, for the first damaged strip.
TEST(TiffRead, DamagedStripsInSeveralBandsAreToldAsTheFirstOne)
{
    // Rows of 1839 bytes: 142 rows to a strip.
    const std::vector<std::uint8_t> good = Encode(ScatteredImage(613, 997));
    ASSERT_EQ(CountOf(good, 273), 8u);
    ASSERT_EQ(CountOf(good, 279), 8u);
    auto at = [&](unsigned tag, unsigned strip) {
        const std::size_t list = std::size_t(good.at(FindTag(good, tag) + 8)) | std::size_t(good.at(FindTag(good, tag) + 9)) << 8 |
                                 std::size_t(good.at(FindTag(good, tag) + 10)) << 16;
        return list + 4 * strip;
    };
    auto value = [&](std::size_t where) {
        return std::uint32_t(good.at(where)) | std::uint32_t(good.at(where + 1)) << 8 |
               std::uint32_t(good.at(where + 2)) << 16 | std::uint32_t(good.at(where + 3)) << 24;
    };
    auto notZlib = [&](unsigned strip) {
        return [=](std::vector<std::uint8_t>& b) { b[value(at(273, strip))] = 0x13; };
    };
    auto beyondTheEnd = [&](unsigned strip) {
        return [=](std::vector<std::uint8_t>& b) { Put32(b, at(273, strip), std::uint32_t(b.size() + 1000)); };
    };
    const std::string prefix = "TIFF image is not valid: ";
    const std::string readError4 =
        prefix + "Read error on strip 4; got 0 bytes, expected " + std::to_string(value(at(279, 4)));
    const struct {
        const char* Name;
        std::vector<std::function<void(std::vector<std::uint8_t>&)>> Damage;
        std::string Message;
    } cases[] = {
        {"strip 4 not a zlib stream", {notZlib(4)}, prefix + "Decoding error at scanline 568"},
        {"strip 7 not a zlib stream", {notZlib(7)}, prefix + "Decoding error at scanline 994"},
        {"strips 4 and 7 not zlib streams", {notZlib(7), notZlib(4)}, prefix + "Decoding error at scanline 568"},
        {"strip 4 beyond the end, strip 7 not a zlib stream", {notZlib(7), beyondTheEnd(4)}, readError4},
        {"strip 4 beyond the end, strip 5 not a zlib stream", {beyondTheEnd(4), notZlib(5)}, readError4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> bytes = good;
        for (const auto& damage : c.Damage)
            damage(bytes);
        for (const unsigned threads : kScanThreadCounts) {
            const TScanThreadsGuard guard(threads);
            TTIFFImage reader;
            EXPECT_EQ(LoadRefusal(reader, bytes), (TRefused{c.Message, "refused by libtiff"})) << threads << " threads";
        }
    }
}

// Every TIFF of the fixtures and of the fuzzer's corpus, damaged ones among them, gives the
// same pixels or the same message on any number of threads.
TEST(TiffRead, EveryKnownFileReadsAlikeOnAnyNumberOfThreads)
{
    QStringList files;
    const std::pair<QString, QString> folders[] = {{FixturePath(QStringLiteral("tiff")), QStringLiteral("*.tif")},
                                                   {FixturePath(QStringLiteral("../../fuzz/corpus/tiff")), QStringLiteral("*")}};
    for (const auto& [folder, names] : folders)
        for (const QString& name : QDir(folder).entryList({names}, QDir::Files))
            files.append(folder + u'/' + name);
    ASSERT_GT(files.size(), 50);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const std::vector<std::uint8_t> bytes = ReadWholeFile(file);
        std::string first;
        for (const unsigned threads : kScanThreadCounts) {
            const TScanThreadsGuard guard(threads);
            TTIFFImage reader;
            std::string outcome;
            TMemoryStream s = StreamOf(bytes);
            try {
                reader.LoadFromStream(s);
                TBitmap b;
                b.Assign(reader);
                QByteArray pixels;
                for (int y = 0; y < b.Height(); ++y)
                    pixels.append(reinterpret_cast<const char*>(b.ScanLine(y)), qsizetype(b.Width()) * 3);
                outcome = std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + " " + Md5(pixels);
            } catch (const EInvalidGraphic& e) {
                outcome = e.Message.toStdString();
            }
            if (threads == kScanThreadCounts[0])
                first = outcome;
            else
                EXPECT_EQ(outcome, first) << threads << " threads";
        }
    }
}
