#include "ImageFixtures.h"
#include "Jpeg.h"

#include <QTemporaryDir>

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Offset of the first FF xx marker with that code, or -1.
std::ptrdiff_t FindMarker(const std::vector<std::uint8_t>& b, std::uint8_t code)
{
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == code)
            return std::ptrdiff_t(i);
    return -1;
}

QString DecoderError(int code) { return QStringLiteral("JPEG error #%1").arg(code); }

TBitmap Decode(const std::vector<std::uint8_t>& bytes) { return DecodeAs<TJPEGImage>(bytes); }

// A smooth picture (JPEG's favourite) with an odd width.
TBitmap Gradient(int w, int h, TPixelFormat format = TPixelFormat::pf24bit)
{
    TBitmap b(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, RGB(x * 255 / (w - 1), y * 255 / (h - 1), 128 + (x - y) / 2));
    return b;
}

} // namespace

// Each fixture against Pillow's decoding of the same file (see tests/data/jpeg/make_fixtures.py).
// Both run libjpeg-turbo with its defaults, so the YCbCr files agree exactly. The CMYK
// conversions round a * b / 255 in different orders: one level.
class JpegReadsLikePillow : public ::testing::TestWithParam<TReferenceSample> {};

TEST_P(JpegReadsLikePillow, PixelsMatchTheReference)
{
    ExpectDecodesLikeReference<TJPEGImage>("jpeg", "jpg", "png", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JpegReadsLikePillow,
                         ::testing::Values(TReferenceSample{"colour", 0}, TReferenceSample{"grey", 0},
                                           TReferenceSample{"progressive", 0}, TReferenceSample{"cmyk_adobe", 1},
                                           TReferenceSample{"ycck_adobe", 1}, TReferenceSample{"cmyk_plain", 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(JpegRead, GreyFileGivesGreyColourPixels)
{
    const TBitmap b = Decode(FixtureBytes(QStringLiteral("jpeg/grey.jpg")));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TColor c = b.GetPixel(x, y);
            ASSERT_TRUE(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c)) << x << "," << y;
        }
}

// Where the first scan's data begins: past the SOS marker and its header.
std::size_t FirstScanData(const std::vector<std::uint8_t>& b)
{
    const auto sos = std::size_t(FindMarker(b, 0xDA));
    return sos + 2 + (std::size_t(b.at(sos + 2)) << 8 | b.at(sos + 3));
}

// A file that ends anywhere past its header, in the scan data of a baseline file, between or
// within the scans of a progressive one, or just before the end marker, is refused as
// truncated, and the reader keeps the picture it had.
TEST(JpegRead, FileCutPastItsHeaderIsRefusedAsTruncated)
{
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Whole;
    } files[] = {
        {"baseline", EncodeAs<TJPEGImage>(Gradient(64, 48))},
        {"progressive", FixtureBytes(QStringLiteral("jpeg/progressive.jpg"))},
    };
    const TRefused truncated{"JPEG image is truncated", "Premature end of JPEG file"};
    for (const auto& f : files) {
        ASSERT_EQ(FindMarker(f.Whole, 0xD9), std::ptrdiff_t(f.Whole.size() - 2)) << f.Name;
        TJPEGImage reader;
        TMemoryStream whole = StreamOf(f.Whole);
        reader.LoadFromStream(whole);
        const int w = reader.Width(), h = reader.Height();
        for (std::size_t cut = FirstScanData(f.Whole); cut < f.Whole.size(); ++cut) {
            SCOPED_TRACE(std::string(f.Name) + " cut to " + std::to_string(cut) + " of " + std::to_string(f.Whole.size()));
            const std::vector<std::uint8_t> part(f.Whole.begin(), f.Whole.begin() + std::ptrdiff_t(cut));
            EXPECT_EQ(LoadRefusal(reader, part), truncated);
            ASSERT_EQ(reader.Width(), w);
            ASSERT_EQ(reader.Height(), h);
        }
    }
}

// Other warnings do not refuse a file: a stray marker in the middle of the scan data (the
// decoder gives up the rest of the scan) still opens at its full size as before.
TEST(JpegRead, StrayMarkerInTheScanDataStillOpens)
{
    std::vector<std::uint8_t> bytes = EncodeAs<TJPEGImage>(Gradient(64, 48));
    const std::size_t middle = (FirstScanData(bytes) + bytes.size()) / 2;
    bytes[middle] = 0xFF;
    bytes[middle + 1] = 0xD3; // RST3, in a file with no restart interval
    TBitmap b;
    ASSERT_NO_THROW(b = Decode(bytes));
    EXPECT_EQ(b.Width(), 64);
    EXPECT_EQ(b.Height(), 48);
}

// Damaged files, each made from a good one, with the message each must raise.
class JpegRefuses : public ::testing::TestWithParam<TDamage> {};

TEST_P(JpegRefuses, WithTheDecodersMessageAndKeepsThePicture)
{
    TJPEGImage reader;
    ExpectRefusal(reader, QStringLiteral("jpeg/colour.jpg"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JpegRefuses,
    ::testing::Values(
        TDamage{"Empty", [](auto& b) { b.clear(); }, DecoderError(JERR_INPUT_EMPTY), "Empty input file"},
        TDamage{"NotAJpeg",
                    [](auto& b) { b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; },
                    DecoderError(JERR_NO_SOI), "Not a JPEG file: starts with 0x%02x 0x%02x"},
        TDamage{"EndsBeforeTheScan", [](auto& b) { b.resize(std::size_t(FindMarker(b, 0xDA))); },
                    DecoderError(JERR_SOF_NO_SOS), "Invalid JPEG file structure: missing SOS marker"},
        TDamage{"ZeroWidth",
                    [](auto& b) {
                        const auto sof = std::size_t(FindMarker(b, 0xC0));
                        b[sof + 7] = b[sof + 8] = 0;
                    },
                    DecoderError(JERR_EMPTY_IMAGE), "Empty JPEG image (DNL not supported)"},
        TDamage{"TwelveBitSamples", [](auto& b) { b[std::size_t(FindMarker(b, 0xC0)) + 4] = 12; },
                    DecoderError(JERR_BAD_PRECISION), "Unsupported JPEG data precision %d"},
        TDamage{"HuffmanTableOfTooManyCodes",
                    [](auto& b) {
                        const auto dht = std::size_t(FindMarker(b, 0xC4));
                        for (std::size_t i = 0; i < 16; ++i)
                            b[dht + 5 + i] = 0xFF;
                    },
                    DecoderError(JERR_BAD_HUFF_TABLE), "Bogus Huffman table definition"},
        TDamage{"HugeDimensions",
                    [](auto& b) {
                        const auto sof = std::size_t(FindMarker(b, 0xC0));
                        b[sof + 5] = b[sof + 7] = 0xFD; // 65000 = 0xFDE8
                        b[sof + 6] = b[sof + 8] = 0xE8;
                    },
                    QStringLiteral("JPEG image is too large (65000x65000)"), "over the size limit"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(JpegRead, LoweredPixelLimitRefusesBeforeDecoding)
{
    TJPEGImage jpeg;
    ExpectRefusedJustOverTheBudget(jpeg, QStringLiteral("jpeg/colour.jpg"), 37 * 23);
}

// What we write is baseline colour JPEG, and reads back close to what was written.
TEST(JpegWrite, RoundTripOfEveryPixelFormat)
{
    for (TPixelFormat f : {TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pf16bit, TPixelFormat::pf8bit}) {
        SCOPED_TRACE(BitsPerPixel(f));
        const TBitmap source = Gradient(47, 31, f);
        TJPEGImage jpeg;
        jpeg.Assign(source);
        TMemoryStream s;
        jpeg.SaveToStream(s);
        const std::vector<std::uint8_t> bytes = BytesOf(s);
        EXPECT_GE(FindMarker(bytes, 0xC0), 0) << "baseline frame";
        EXPECT_LT(FindMarker(bytes, 0xC2), 0) << "no progressive frame";
        const TBitmap back = Decode(bytes);
        ASSERT_EQ(back.Width(), 47);
        ASSERT_EQ(back.Height(), 31);
        // Quality 90 on a smooth picture: a few levels; far less than the picture's range.
        TBitmap wide(source);
        wide.SetPixelFormat(TPixelFormat::pf24bit);
        EXPECT_LE(MaxDifference(back, wide.ToQImage()), f == TPixelFormat::pf8bit ? 40 : 12);
        // Other formats are written exactly as their 24-bit form would be.
        TJPEGImage viaWide;
        viaWide.Assign(wide);
        TMemoryStream w;
        viaWide.SaveToStream(w);
        EXPECT_EQ(BytesOf(w), bytes);
    }
}

// Pillow, another decoder, reads our file as baseline RGB with the quality-90 tables.
TEST(JpegWrite, PillowSeesQuality90Baseline)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("out.jpg"));
    TJPEGImage jpeg;
    jpeg.Assign(Gradient(47, 31));
    jpeg.SaveToFile(file);

    const char* script = R"(
import io, sys
from PIL import Image
im = Image.open(sys.argv[1])
ref = io.BytesIO()
Image.new('RGB', (8, 8)).save(ref, 'JPEG', quality=90)
q90 = Image.open(ref).quantization
problems = []
if im.format != 'JPEG' or im.mode != 'RGB' or im.size != (47, 31):
    problems.append('got %s %s %s, want JPEG RGB (47, 31)' % (im.format, im.mode, im.size))
if im.info.get('progressive') or im.info.get('progression'):
    problems.append('progressive')
if im.quantization != q90:
    problems.append('tables %r, want %r' % (im.quantization, q90))
im.load()
print('; '.join(problems) or 'ok')
)";
    QString skip;
    const QString verdict = RunPillow(script, {file}, &skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    EXPECT_EQ(verdict, QStringLiteral("ok"));
}
