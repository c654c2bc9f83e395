#include "ImageFixtures.h"
#include "Jpeg.h"
#include "JpegLayout.h"
#include "ScanThreads.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// How libjpeg itself is to write a test file.
struct TCompression {
    J_COLOR_SPACE Space = JCS_YCbCr;
    int LumaH = 2, LumaV = 2; // sampling of the first component; the others are 1x1
    unsigned Interval = 0;    // restart interval in MCUs, or
    int IntervalRows = 0;     // in MCU rows
    bool Progressive = false;
    int Quality = 90;
};

// The bitmap compressed by libjpeg on one compressor. CMYK samples are the inverted colour
// with no black, written with the Adobe marker as Adobe's tools do.
std::vector<std::uint8_t> Compress(const TBitmap& source, const TCompression& how)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    const bool cmyk = how.Space == JCS_CMYK || how.Space == JCS_YCCK;
    cinfo.image_width = JDIMENSION(source.Width());
    cinfo.image_height = JDIMENSION(source.Height());
    cinfo.input_components = cmyk ? 4 : 3;
    cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, how.Space);
    jpeg_set_quality(&cinfo, how.Quality, TRUE);
    if (cinfo.num_components > 1) {
        cinfo.comp_info[0].h_samp_factor = how.LumaH;
        cinfo.comp_info[0].v_samp_factor = how.LumaV;
    }
    cinfo.restart_interval = how.Interval;
    cinfo.restart_in_rows = how.IntervalRows;
    if (how.Progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(std::size_t(source.Width()) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint8_t* bgr = source.ScanLine(int(cinfo.next_scanline));
        JSAMPROW rows[1] = {const_cast<JSAMPROW>(bgr)};
        if (cmyk) {
            for (int x = 0; x < source.Width(); ++x) {
                row[4 * std::size_t(x)] = std::uint8_t(bgr[3 * x + 2]);
                row[4 * std::size_t(x) + 1] = std::uint8_t(bgr[3 * x + 1]);
                row[4 * std::size_t(x) + 2] = std::uint8_t(bgr[3 * x]);
                row[4 * std::size_t(x) + 3] = std::uint8_t(255 - (bgr[3 * x] ^ bgr[3 * x + 1]));
            }
            rows[0] = row.data();
        }
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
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
// decoder gives up the rest of the scan) still opens at its full size as before, in a file
// with no restart interval and in ours, which restarts at every MCU row.
TEST(JpegRead, StrayMarkerInTheScanDataStillOpens)
{
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
    } files[] = {
        {"no restart interval", Compress(Gradient(64, 48), {})},
        {"ours", EncodeAs<TJPEGImage>(Gradient(64, 48))},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.Name);
        std::vector<std::uint8_t> bytes = f.Bytes;
        const std::size_t middle = (FirstScanData(bytes) + bytes.size()) / 2;
        bytes[middle] = 0xFF;
        bytes[middle + 1] = 0xD3; // RST3, where none or another is due
        TBitmap b;
        ASSERT_NO_THROW(b = Decode(bytes));
        EXPECT_EQ(b.Width(), 64);
        EXPECT_EQ(b.Height(), 48);
    }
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

// ---- Files with restart markers: read in pieces on several threads, written strip by strip.
// Whatever the number of threads, the reader must give the pixels (or the refusal) that one
// decoder over the whole file gives, and the writer the same bytes.

namespace {

// What loading the bytes gives on that many threads: the pixels, or the refusal.
struct TLoaded {
    std::optional<TRefused> Refused;
    TBitmap Pixels;
};

TLoaded LoadOn(unsigned threads, const std::vector<std::uint8_t>& bytes)
{
    const TScanThreadsGuard guard(threads);
    TLoaded loaded;
    TJPEGImage jpeg;
    loaded.Refused = LoadRefusal(jpeg, bytes);
    if (!loaded.Refused)
        loaded.Pixels.Assign(jpeg);
    return loaded;
}

// The file loads on every number of threads as on one.
void ExpectSameOnAnyThreads(const std::vector<std::uint8_t>& bytes)
{
    const TLoaded one = LoadOn(1, bytes);
    for (unsigned threads : {2u, 3u, 8u, 64u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const TLoaded many = LoadOn(threads, bytes);
        ASSERT_EQ(many.Refused, one.Refused);
        ASSERT_EQ(many.Pixels.Width(), one.Pixels.Width());
        ASSERT_EQ(many.Pixels.Height(), one.Pixels.Height());
        for (int y = 0; y < one.Pixels.Height(); ++y)
            ASSERT_EQ(std::memcmp(many.Pixels.ScanLine(y), one.Pixels.ScanLine(y), std::size_t(one.Pixels.Width()) * 3), 0)
                << "row " << y;
    }
}

// Whether the file is laid out for reading in pieces: one scan restarting where the header says.
bool ReadsInPieces(const std::vector<std::uint8_t>& bytes)
{
    TJpegFrame frame;
    if (!FindRestartFrame(bytes.data(), bytes.size(), frame))
        return false;
    const std::size_t mcus = std::size_t(frame.McusPerRow) * std::size_t(frame.McuRows);
    std::vector<TJpegInterval> intervals;
    return FindRestartIntervals(bytes.data(), bytes.size(), frame.ScanDataAt,
                                (mcus + frame.RestartInterval - 1) / frame.RestartInterval, intervals);
}

// Offsets of the restart markers' FF bytes, in order.
std::vector<std::size_t> RestartMarkers(const std::vector<std::uint8_t>& b)
{
    std::vector<std::size_t> at;
    for (std::size_t i = ScanDataOffset(b.data(), b.size()); i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7)
            at.push_back(i);
    return at;
}

// Odd sizes, so that the last MCU column and row are partly outside the picture.
constexpr int kW = 203, kH = 157;

} // namespace

// Files laid out every way the pieces must handle: every sampling (the upsampler of 4:2:0
// and 4:4:0 reads the rows around each MCU row), intervals of one row, of several rows, and
// of a count of MCUs that is no multiple of a row, grey and CMYK. Files that do not restart,
// or restart only in a progressive file, read as before.
TEST(JpegRestarts, PiecesDecodeAsOneDecoder)
{
    const TBitmap picture = ScatteredImage(kW, kH);
    const struct {
        const char* Name;
        TCompression How;
        bool InPieces;
    } cases[] = {
        {"4:2:0, a row an interval", {JCS_YCbCr, 2, 2, 0, 1}, true},
        {"4:2:0, three rows an interval", {JCS_YCbCr, 2, 2, 0, 3}, true},
        {"4:2:0, 5 MCUs an interval (13 a row)", {JCS_YCbCr, 2, 2, 5, 0}, true},
        {"4:2:0, 1 MCU an interval", {JCS_YCbCr, 2, 2, 1, 0}, true},
        {"4:2:0, a row an interval, quality 100", {JCS_YCbCr, 2, 2, 0, 1, false, 100}, true},
        {"4:2:2, 2 MCUs an interval", {JCS_YCbCr, 2, 1, 2, 0}, true},
        {"4:4:0, a row an interval", {JCS_YCbCr, 1, 2, 0, 1}, true},
        {"4:4:4, a row an interval", {JCS_YCbCr, 1, 1, 0, 1}, true},
        {"grey, 7 MCUs an interval", {JCS_GRAYSCALE, 1, 1, 7, 0}, true},
        {"CMYK, a row an interval", {JCS_CMYK, 1, 1, 0, 1}, true},
        {"YCCK 4:2:0, two rows an interval", {JCS_YCCK, 2, 2, 0, 2}, true},
        {"4:2:0, the whole picture one interval", {JCS_YCbCr, 2, 2, 65535, 0}, true},
        {"no restarts", {JCS_YCbCr, 2, 2, 0, 0}, false},
        {"progressive with restarts", {JCS_YCbCr, 2, 2, 0, 1, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> bytes = Compress(picture, c.How);
        EXPECT_EQ(ReadsInPieces(bytes), c.InPieces);
        ExpectSameOnAnyThreads(bytes);
    }
    // Pictures of one MCU row, of two, of one column.
    for (const auto& [w, h] : {std::pair{64, 16}, std::pair{64, 17}, std::pair{1, 100}, std::pair{100, 1}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ExpectSameOnAnyThreads(Compress(ScatteredImage(w, h), {JCS_YCbCr, 2, 2, 0, 1}));
    }
}

// Damaged files with restart markers load, or are refused, exactly as one decoder over the
// whole file loads or refuses them, whatever the damage does to the intervals.
TEST(JpegRestarts, DamagedFilesLoadAsOnOneDecoder)
{
    using TBytes = std::vector<std::uint8_t>;
    const TBytes good = Compress(ScatteredImage(kW, kH), {JCS_YCbCr, 2, 2, 0, 1});
    const std::vector<std::size_t> rst = RestartMarkers(good);
    ASSERT_EQ(rst.size(), std::size_t((kH + 15) / 16 - 1));
    const auto sof = std::size_t(FindMarker(good, 0xC0));
    const struct {
        const char* Name;
        std::function<void(TBytes&)> Damage;
    } cases[] = {
        {"a marker out of turn", [&](TBytes& b) { b[rst[3] + 1] = 0xD6; }},
        {"a marker missing", [&](TBytes& b) { b.erase(b.begin() + std::ptrdiff_t(rst[4]), b.begin() + std::ptrdiff_t(rst[4]) + 2); }},
        {"a marker made data", [&](TBytes& b) { b[rst[4] + 1] = 0x00; }},
        {"a marker too many", [&](TBytes& b) { b.insert(b.end() - 2, {0xFF, std::uint8_t(0xD0 + rst.size() % 8)}); }},
        {"garbage in an interval",
         [&](TBytes& b) { std::fill(b.begin() + std::ptrdiff_t(rst[5]) + 20, b.begin() + std::ptrdiff_t(rst[5]) + 200, 0x5A); }},
        {"an interval cut short",
         [&](TBytes& b) { b.erase(b.begin() + std::ptrdiff_t(rst[6]) - 300, b.begin() + std::ptrdiff_t(rst[6])); }},
        {"the first interval cut short",
         [&](TBytes& b) { b.erase(b.begin() + std::ptrdiff_t(rst[0]) - 300, b.begin() + std::ptrdiff_t(rst[0])); }},
        {"the last interval cut short", [&](TBytes& b) { b.erase(b.end() - 302, b.end() - 2); }},
        {"extra bytes before a marker", [&](TBytes& b) { b.insert(b.begin() + std::ptrdiff_t(rst[2]), 40, 0x33); }},
        {"fill bytes before a marker", [&](TBytes& b) { b.insert(b.begin() + std::ptrdiff_t(rst[2]), 3, 0xFF); }},
        {"another marker in an interval", [&](TBytes& b) { b.insert(b.begin() + std::ptrdiff_t(rst[7]) - 50, {0xFF, 0xFE}); }},
        {"no end marker", [&](TBytes& b) { b.resize(b.size() - 2); }},
        {"cut in the middle", [&](TBytes& b) { b.resize(rst[4] + 100); }},
        {"cut just past a marker", [&](TBytes& b) { b.resize(rst[4] + 2); }},
        {"a restart marker for the end marker", [&](TBytes& b) { b.back() = 0xD3; }},
        {"taller than its data", [&](TBytes& b) { b[sof + 5] += 1; }},
        {"shorter than its data", [&](TBytes& b) { b[sof + 6] = std::uint8_t(b[sof + 6] - 40); }},
        {"wider than its data", [&](TBytes& b) { b[sof + 8] = std::uint8_t(b[sof + 8] + 40); }},
        {"a luma sampled 1x1", [&](TBytes& b) { b[sof + 11] = 0x11; }},
        {"a chroma sampled 2x2", [&](TBytes& b) { b[sof + 14] = 0x22; }},
        {"an interval of two rows",
         [&](TBytes& b) {
             const auto dri = std::size_t(FindMarker(b, 0xDD));
             b[dri + 5] = std::uint8_t(b[dri + 5] * 2);
         }},
        {"twelve-bit samples", [&](TBytes& b) { b[sof + 4] = 12; }},
        {"no Huffman tables",
         [&](TBytes& b) {
             for (std::size_t i = 2; i + 1 < b.size(); ++i)
                 if (b[i] == 0xFF && b[i + 1] == 0xC4)
                     b[i + 1] = 0xEE; // an APP14 segment instead
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBytes bytes = good;
        c.Damage(bytes);
        ExpectSameOnAnyThreads(bytes);
    }
}

// The writer's file is the one libjpeg writes on one compressor with a restart marker at
// every MCU row; on any number of threads, the same bytes. It decodes to the pixels of the
// file without restart markers, which is what the writer wrote before.
TEST(JpegRestarts, WrittenStripByStripAsOneCompressorWould)
{
    for (const auto& [w, h] : {std::pair{kW, kH}, std::pair{16, 16}, std::pair{17, 1}, std::pair{1, 300}, std::pair{640, 33}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const TBitmap picture = ScatteredImage(w, h);
        const std::vector<std::uint8_t> oneCompressor = Compress(picture, {JCS_YCbCr, 2, 2, 0, 1});
        for (unsigned threads : {1u, 2u, 7u, 64u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const TScanThreadsGuard guard(threads);
            ASSERT_EQ(EncodeAs<TJPEGImage>(picture), oneCompressor);
        }
        EXPECT_EQ(RestartMarkers(oneCompressor).size(), std::size_t((h + 15) / 16 - 1));
        EXPECT_TRUE(SamePixels(Decode(oneCompressor), Decode(Compress(picture, {}))));
    }
}

// djpeg, libjpeg-turbo's own decoder, reads the file we write on all cores, without a warning,
// as the pixels of the file one compressor writes without restart markers.
TEST(JpegRestarts, DjpegReadsOurFileAsTheOneCompressorFile)
{
    const QString djpeg = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    if (djpeg.isEmpty())
        GTEST_SKIP() << "no djpeg (package libjpeg-turbo-progs)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("out.jpg"));
    const TBitmap picture = ScatteredImage(kW, kH);
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    jpeg.SaveToFile(file);
    QProcess run;
    run.start(djpeg, {QStringLiteral("-pnm"), file});
    ASSERT_TRUE(run.waitForFinished(30000));
    const std::string warnings = run.readAllStandardError().toStdString();
    ASSERT_EQ(run.exitCode(), 0) << warnings;
    EXPECT_EQ(warnings, "");
    const QByteArray ppm = run.readAllStandardOutput();
    const QByteArray head = "P6\n" + QByteArray::number(kW) + " " + QByteArray::number(kH) + "\n255\n";
    ASSERT_TRUE(ppm.startsWith(head));
    ASSERT_EQ(ppm.size(), head.size() + kW * kH * 3);
    const TBitmap oneCompressor = Decode(Compress(picture, {}));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const char* p = ppm.constData() + head.size() + (std::ptrdiff_t(y) * kW + x) * 3;
            ASSERT_EQ(oneCompressor.GetPixel(x, y), RGB(std::uint8_t(p[0]), std::uint8_t(p[1]), std::uint8_t(p[2])))
                << x << "," << y;
        }
}
