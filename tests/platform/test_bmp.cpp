// The BMP reader and writer of TBitmap: fixture files of every header kind made by
// ImageMagick (tests/data/bmp/make-fixtures.sh), files built byte by byte for the
// variants ImageMagick does not write, round trips of every pixel format, what other
// programs read from our files, and the refusals of damaged input.
#include "BmpBuilder.h"
#include "ClosedFolder.h"
#include "FileTesting.h"
#include "PixelBudget.h"
#include "Unprivileged.h"
#include "Graphics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <functional>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Ends in a slash, so a test appends a bare file name to it. PARVALO_TEST_DATA has to be a string
// literal, because it is joined to "/bmp/" at compile time.
const QString kFixtures = QStringLiteral(PARVALO_TEST_DATA "/bmp/");

// Reads a bitmap from memory alone. An EInvalidGraphic thrown by the reader passes through, so a
// test that expects a refusal has to catch it itself.
TBitmap Load(const Bytes& bytes)
{
    TMemoryStream s;
    s.Write(bytes.data(), bytes.size());
    // Writing left the position at the end of the data, and LoadFromStream reads from the current
    // position, so without this it would find nothing.
    s.SetPosition(0);
    TBitmap b;
    b.LoadFromStream(s);
    return b;
}

Bytes Save(const TBitmap& b)
{
    TMemoryStream s;
    b.SaveToStream(s);
    // The bytes are copied out because the stream and its memory end with this function.
    return Bytes(s.Memory(), s.Memory() + s.Size());
}

// Reads four bytes, lowest first, as BMP headers store their numbers: 36 00 00 00 gives 54. The
// caller has to make sure that at + 3 is inside the data.
std::uint32_t U32(const Bytes& b, std::size_t at)
{
    // The top byte is widened before the shift: as a plain int, a byte of 0x80 or more shifted by
    // 24 would reach the sign bit. The other three bytes stay below 2^24 and need no cast.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// Reads a binary PPM (P6, maxval 255) as rows of TColor.
std::vector<std::vector<TColor>> ReadPpm(const QString& path)
{
    QFile f(path);
    // An unreadable file gives no rows. The caller compares the row count with the bitmap's height
    // before it touches the first row, so this ends as a failed assertion and not as an access out
    // of range.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    QList<QByteArray> fields;
    qsizetype pos = 0;
    // Collects the four header fields: the magic, width, height and maximum value, with any white
    // space between them. At the end of the data it appends empty fields, so the loop ends on a
    // short file too. Comment lines starting with # are not recognised.
    while (fields.size() < 4) {
        while (pos < all.size() && std::isspace(static_cast<unsigned char>(all[pos])))
            ++pos;
        const qsizetype start = pos;
        while (pos < all.size() && !std::isspace(static_cast<unsigned char>(all[pos])))
            ++pos;
        fields.append(all.mid(start, pos - start));
    }
    // Exactly one white space byte stands between the maximum value and the samples. Skipping
    // white space in a loop here would also swallow leading samples that happen to be 10 or 32.
    ++pos;
    const int w = fields[1].toInt(), h = fields[2].toInt();
    std::vector<std::vector<TColor>> rows(std::size_t(h), std::vector<TColor>(std::size_t(w), 0));
    // The position runs on from row to row, three bytes a pixel in the order red, green, blue.
    // Unlike in a BMP, the first row is the top one and no padding follows a row.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, pos += 3)
            rows[y][x] = RGB(std::uint8_t(all[pos]), std::uint8_t(all[pos + 1]), std::uint8_t(all[pos + 2]));
    return rows;
}

// The largest difference among the three channels, not their sum: RGB(10, 20, 30) against RGB(11,
// 20, 27) gives 3. A tolerance of 1 therefore lets each channel be off by one.
unsigned ChannelDistance(TColor a, TColor b)
{
    // The smaller value is taken from the larger, as an unsigned 3 - 5 would wrap to a huge
    // number.
    auto d = [](unsigned x, unsigned y) { return x > y ? x - y : y - x; };
    return std::max({d(GetRValue(a), GetRValue(b)), d(GetGValue(a), GetGValue(b)), d(GetBValue(a), GetBValue(b))});
}

// Turns a format into text so that a failed comparison prints "pf8bit" and not a bare number. The
// table is indexed by the enumerator's value: it has to keep the order of TPixelFormat, and a new
// format needs its name here before it is passed in.
std::string Name(TPixelFormat f)
{
    static const char* const names[] = {"pf1bit", "pf4bit", "pf8bit", "pf15bit", "pf16bit", "pf24bit", "pf32bit"};
    return names[int(f)];
}

// A bitmap of the format whose pixels show position and channel mix-ups: every pixel
// differs from its neighbours, and the palette of paletted ones is not a default one.
TBitmap Pattern(TPixelFormat f, int w, int h)
{
    TBitmap b(w, h, f);
    if (IsPaletted(f)) {
        std::vector<TColor> pal;
        // 11 and 200 are fewer than the 16 and 256 entries the depths allow, so a reader or writer
        // that assumes a full table is found out by the palette count.
        const int n = f == TPixelFormat::pf1bit ? 2 : f == TPixelFormat::pf4bit ? 11 : 200;
        for (int i = 0; i < n; ++i)
            pal.push_back(RGB(unsigned(i * 37 + 5), unsigned(255 - i * 11), unsigned(i * 101 + 50)));
        // The palette goes in before the pixels, because SetPixel is given colours and those have
        // to be in the table already. No two entries are alike: the red value grows by 37, an odd
        // number, so its low eight bits do not repeat within 256 entries.
        b.SetPalette(pal);
        // One step right moves the index by 3 and one step down by 5. Neither is a multiple of 2,
        // 11 or 200, so an index never equals that of the pixel beside, above or below it.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b.SetPixel(x, y, pal[std::size_t((x * 3 + y * 5) % n)]);
    } else {
        // Red moves by 40 from column to column and green by 50 from row to row. Both are well
        // above 8, the step of a 5-bit channel, so neighbours still differ after the colour is
        // reduced to 15 or 16 bits.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b.SetPixel(x, y, RGB(unsigned(x * 40 + 3), unsigned(y * 50 + 255 * (x & 1)), unsigned(255 - x * 7 - y)));
    }
    return b;
}

// Compares colours as the canvas reports them, not formats or palettes, which the callers check on
// their own where they matter. A failed ASSERT leaves only this function: the calling test goes on
// with its next line.
void ExpectSamePixels(const TBitmap& a, const TBitmap& b)
{
    // The sizes come first because the loop reads b at the coordinates of a.
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            ASSERT_EQ(a.Canvas()->Pixels(x, y), b.Canvas()->Pixels(x, y)) << "at " << x << "," << y;
}

// The formats that the round trip and the ImageMagick writing test go through. A format added to
// TPixelFormat is not covered by them until it is listed here.
const TPixelFormat kAllFormats[] = {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                    TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                    TPixelFormat::pf32bit};

} // namespace

// ---- Files made by ImageMagick ---------------------------------------------------

TEST(BmpRead, FixturesGiveThePixelsImageMagickReads)
{
    // tolerance: ImageMagick rounds 5- and 6-bit channels where we replicate their high
    // bits; both put 0 at 0 and full at 255, and differ by at most 1. Its 4-bit channels
    // are shifted without filling the low bits (15 gives 240), so ours are its value
    // with the high nibble repeated.
    struct Case {
        const char* name;
        TPixelFormat format;
        unsigned tolerance;
        // Applied to ImageMagick's colour before the comparison, and by default it changes
        // nothing. The 4-4-4-4 case copies each high nibble into the low one: 0x80 becomes 0x88
        // and 0xF0 becomes 0xFF. Its mask 0x0F0F0F drops the bits that the shift carries over from
        // the neighbouring channel.
        TColor (*fromImageMagick)(TColor) = [](TColor c) { return c; };
    } cases[] = {
        {"core-1", TPixelFormat::pf1bit, 0},   {"core-4", TPixelFormat::pf4bit, 0},
        {"core-8", TPixelFormat::pf8bit, 0},   {"core-24", TPixelFormat::pf24bit, 0},
        {"info-1", TPixelFormat::pf1bit, 0},   {"info-4", TPixelFormat::pf4bit, 0},
        {"info-8", TPixelFormat::pf8bit, 0},   {"info-24", TPixelFormat::pf24bit, 0},
        {"info-rle8", TPixelFormat::pf8bit, 0}, {"v5-24", TPixelFormat::pf24bit, 0},
        {"v5-rle8", TPixelFormat::pf8bit, 0},  {"v5-565", TPixelFormat::pf16bit, 1},
        {"v5-555", TPixelFormat::pf15bit, 1},  {"v5-1555", TPixelFormat::pf15bit, 1},
        {"v5-4444", TPixelFormat::pf24bit, 0, [](TColor c) { return c | ((c >> 4) & 0x0F0F0F); }}, {"v5-32", TPixelFormat::pf32bit, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        b.LoadFromFile(kFixtures + c.name + ".bmp");
        EXPECT_EQ(Name(b.PixelFormat()), Name(c.format));
        const auto expected = ReadPpm(kFixtures + c.name + ".ppm");
        // Has to stand before the width check: with no rows read, expected[0] would be out of
        // range. As these are assertions in the test itself, a failure also ends the cases that
        // follow.
        ASSERT_EQ(int(expected.size()), b.Height());
        ASSERT_EQ(int(expected[0].size()), b.Width());
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                ASSERT_LE(ChannelDistance(b.Canvas()->Pixels(x, y), c.fromImageMagick(expected[y][x])), c.tolerance)
                    << "at " << x << "," << y << std::hex << ": ours " << b.Canvas()->Pixels(x, y)
                    << ", ImageMagick's " << expected[y][x];
    }
}

// ---- Variants built byte by byte --------------------------------------------------

TEST(BmpRead, HeaderKindsAndRowOrder)
{
    // A 2 x 2 24-bit picture, bottom row first: red, green / blue, white on top.
    const Bytes rows = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    struct Case {
        const char* what;
        std::uint32_t headerSize;
        bool topDown;
    } cases[] = {
        {"OS/2 1.x core header", 12, false}, {"OS/2 2.x, 16 bytes", 16, false},
        {"OS/2 2.x, 64 bytes", 64, false},   {"OS/2 2.x, odd size 24", 24, false},
        {"Windows 40", 40, false},           {"Windows 52", 52, false},
        {"Windows 56", 56, false},           {"Windows 108", 108, false},
        {"Windows 124", 124, false},         {"Windows 40, top-down", 40, true},
        {"OS/2 2.x, top-down", 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBmpBuilder f;
        f.HeaderSize = c.headerSize;
        // A negative height says that the first row in the file is the top one. The row bytes stay
        // the same, so only the place where they land changes.
        f.Height = c.topDown ? -2 : 2;
        // Two rows of 8 bytes: two pixels of three bytes, stored blue, green, red, then two
        // padding bytes that bring the row to a multiple of four.
        f.Pixels = rows;
        const TBitmap b = Load(f.Bytes());
        ASSERT_EQ(b.Width(), 2);
        ASSERT_EQ(b.Height(), 2);
        // The picture row that the file's first row has to land in: y = 1 when the rows run
        // bottom-up, y = 0 when they run top-down. The expected colours can then be written once
        // for both orders.
        const int bottom = c.topDown ? 0 : 1, top = 1 - bottom;
        EXPECT_EQ(b.Canvas()->Pixels(0, bottom), clRed);
        EXPECT_EQ(b.Canvas()->Pixels(1, bottom), clLime);
        EXPECT_EQ(b.Canvas()->Pixels(0, top), clBlue);
        EXPECT_EQ(b.Canvas()->Pixels(1, top), clWhite);
    }
}

// Palettes smaller than the bit depth allows have to come back with their own count, not filled up
// to 2^bits. The source of the count differs from case to case: the header field, a zero in it, or
// the distance to the pixel data.
TEST(BmpRead, ShortPalettesAreKeptAsTheFileHasThem)
{
    struct Case {
        const char* what;
        std::uint32_t headerSize;
        std::uint16_t bits;
        // Goes into the header's colour count. Zero stands for the full table of 2^bits entries,
        // which is why the 1-bit case can leave it at 0 and still have two colours.
        std::uint32_t used;
        std::vector<TColor> palette;
        std::optional<std::uint32_t> offset;
        Bytes pixels; // one row of three pixels: indices 0, 1, 2 (or 0, 1, 0 for 1 bit)
        TPixelFormat format;
    };
    const std::vector<TColor> three = {clTeal, clMaroon, RGB(1, 2, 3)};
    // Pixels are packed from the high bits down and a row is filled up to four bytes. At 4 bits,
    // 0x01 0x20 holds the indices 0, 1, 2 and an unused nibble; at 1 bit, 0x40 is binary 01000000
    // and begins 0, 1, 0.
    const std::vector<Case> cases = {
        {"8 bits, 3 colours used", 40, 8, 3, three, {}, {0, 1, 2, 0}, TPixelFormat::pf8bit},
        {"4 bits, 3 colours used", 40, 4, 3, three, {}, {0x01, 0x20, 0, 0}, TPixelFormat::pf4bit},
        {"1 bit, 2 colours", 40, 1, 0, {clNavy, clOlive}, {}, {0x40, 0, 0, 0}, TPixelFormat::pf1bit},
        // The core header has no count: the table ends where the pixel data begins.
        {"core header, 3 of 256 colours", 12, 8, 0, three, {}, {0, 1, 2, 0}, TPixelFormat::pf8bit},
        // A count larger than the depth allows: only 2^bits are read.
        {"4 bits, 300 colours said", 40, 4, 300, std::vector<TColor>(16, clTeal), {}, {0x01, 0x20, 0, 0},
         TPixelFormat::pf4bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBmpBuilder f;
        f.HeaderSize = c.headerSize;
        f.Width = 3;
        f.Height = 1;
        f.BitCount = c.bits;
        f.ColoursUsed = c.used;
        f.Palette = c.palette;
        f.Offset = c.offset;
        f.Pixels = c.pixels;
        const TBitmap b = Load(f.Bytes());
        EXPECT_EQ(Name(b.PixelFormat()), Name(c.format));
        // The smaller of the table given and what the depth can address: min(3, 256) = 3 for the
        // core header, min(16, 16) = 16 for the case whose header says 300.
        const int expectedCount = int(std::min<std::size_t>(c.palette.size(), std::size_t(1) << c.bits));
        EXPECT_EQ(b.PaletteCount(), expectedCount);
        for (int i = 0; i < expectedCount; ++i)
            EXPECT_EQ(b.Palette()[std::size_t(i)], c.palette[std::size_t(i)]);
        // With 1 bit there is no index 2, so the third pixel of that case uses entry 0 again.
        const int last = c.bits == 1 ? 0 : 2;
        EXPECT_EQ(b.Canvas()->Pixels(0, 0), c.palette[0]);
        EXPECT_EQ(b.Canvas()->Pixels(1, 0), c.palette[1]);
        EXPECT_EQ(b.Canvas()->Pixels(2, 0), c.palette[std::size_t(last)]);
    }
}

TEST(BmpRead, BitFieldsMapToTheNearestFormat)
{
    // One pixel of each file, written little-endian; the expected colour and format.
    struct Case {
        const char* what;
        std::uint32_t headerSize;
        std::uint16_t bits;
        std::uint32_t compression;
        // In the order red, green, blue and, where there is a fourth, alpha. Left empty, the
        // layout follows from the bit count alone.
        std::vector<std::uint32_t> masks;
        std::uint32_t pixel;
        TPixelFormat format;
        TColor colour;
    };
    // Channels of up to 8 bits are widened so that full gives 255. In the mid-value case red 16
    // becomes 16 << 3 | 16 >> 2 = 132, green 32 becomes 32 << 2 | 32 >> 4 = 130 and blue 1 becomes
    // 8. A 4-bit 8 becomes 0x88 = 136, and a 1-bit 1 becomes 255. Wider channels lose their low
    // bits instead: the 10-bit 0x0FF gives 0x0FF >> 2 = 63.
    const std::vector<Case> cases = {
        {"16 bits, no masks: 5-5-5", 40, 16, 0, {}, 0x7C00 | 0x001F, TPixelFormat::pf15bit, RGB(255, 0, 255)},
        {"5-6-5 after a 40-byte header", 40, 16, 3, {0xF800, 0x07E0, 0x001F}, 0xFFFF, TPixelFormat::pf16bit,
         clWhite},
        {"5-6-5, mid values", 40, 16, 3, {0xF800, 0x07E0, 0x001F}, (16u << 11) | (32u << 5) | 1u,
         TPixelFormat::pf16bit, RGB(132, 130, 8)},
        {"5-5-5 in a 56-byte header", 56, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0x8000 | (31u << 5),
         TPixelFormat::pf15bit, clLime},
        {"4-4-4-4 scales 15 to 255", 124, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0xF0F8, TPixelFormat::pf24bit,
         RGB(0, 255, 136)},
        {"B-G-R 5-6-5 is not ours: decoded", 52, 16, 3, {0x001F, 0x07E0, 0xF800}, 0x001F, TPixelFormat::pf24bit,
         clRed},
        {"1-bit red channel", 40, 16, 3, {0x8000, 0x0001, 0x0000}, 0x8001, TPixelFormat::pf24bit, RGB(255, 255, 0)},
        {"32 bits, no masks", 40, 32, 0, {}, 0xAA102030, TPixelFormat::pf32bit, RGB(0x10, 0x20, 0x30)},
        {"32 bits, standard masks with alpha", 108, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0x80FF8001,
         TPixelFormat::pf32bit, RGB(0xFF, 0x80, 0x01)},
        {"32 bits, R-G-B-A byte order", 124, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0x00302010,
         TPixelFormat::pf32bit, RGB(0x10, 0x20, 0x30)},
        {"32 bits, 10-10-10 keeps the top 8 bits", 40, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF},
         (0x3FFu << 20) | (0x200u << 10) | 0x0FFu, TPixelFormat::pf32bit, RGB(255, 128, 63)},
        {"alpha bit fields after a 40-byte header", 40, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0x01020304,
         TPixelFormat::pf32bit, RGB(2, 3, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBmpBuilder f;
        f.HeaderSize = c.headerSize;
        f.Width = 1;
        f.Height = 1;
        f.BitCount = c.bits;
        f.Compression = c.compression;
        f.Masks = c.masks;
        // Writes the pixel lowest byte first and always four bytes, the length a row of one pixel
        // has with its padding. The 16-bit value 0xF0F8 becomes F8 F0 00 00, while a 32-bit value
        // fills all four.
        for (int i = 0; i < 4; ++i)
            f.Pixels.push_back(i < c.bits / 8 ? std::uint8_t(c.pixel >> (8 * i)) : 0);
        const TBitmap b = Load(f.Bytes());
        EXPECT_EQ(Name(b.PixelFormat()), Name(c.format));
        EXPECT_EQ(b.Canvas()->Pixels(0, 0), c.colour) << std::hex << b.Canvas()->Pixels(0, 0);
        // Several 32-bit cases put a non-zero value such as 0xAA or 0x80 into the top byte. The
        // colour check cannot see it, so the fourth byte of the pixel is read from the row
        // directly.
        if (c.format == TPixelFormat::pf32bit) {
            EXPECT_EQ(b.ScanLine(0)[3], 0) << "the unused byte is cleared";
        }
    }
}

TEST(BmpRead, RleExpansion)
{
    // 4 x 3 images; the palette has 4 entries so every index 0..3 is a colour.
    const std::vector<TColor> pal = {clBlack, clRed, clLime, clBlue};
    struct Case {
        const char* what;
        // 1 is RLE8, one index a byte; 2 is RLE4, two indices a byte with the high nibble first.
        // The bit count below is derived from it, as 8 or 4.
        std::uint32_t compression;
        std::int32_t width;
        // A pair of count and value is a run. After a zero count, 0 ends the line, 1 ends the
        // bitmap, 2 moves right and up by the next two bytes, and 3 or more is that many literal
        // indices, padded to an even number of bytes.
        Bytes data;
        const char* rows; // top row first; digits are palette indices
    };
    // The data starts at the bottom row, while the expected text starts at the top. In the RLE8
    // delta case, 1 1 sets the pixel at x = 0; the delta 2 1 then moves from x = 1 to x = 3, one
    // row up; 1 3 writes index 3 there. That gives 1000 at the bottom and 0003 above it. Pixels
    // that no command reaches are expected as index 0.
    const std::vector<Case> cases = {
        {"RLE8 runs and end of line", 1, 4, {4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 4, 0, 0, 1}, "0000 2233 1111"},
        {"RLE8 absolute run with padding", 1, 4, {0, 3, 1, 2, 3, 0, 1, 1, 0, 0, 0, 1}, "0000 0000 1231"},
        {"RLE8 delta skips pixels", 1, 4, {1, 1, 0, 2, 2, 1, 1, 3, 0, 1}, "0000 0003 1000"},
        {"RLE8 early end of bitmap", 1, 4, {2, 2, 0, 1}, "0000 0000 2200"},
        {"RLE8 without the end mark after the last row", 1, 4, {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0},
         "3333 2222 1111"},
        {"RLE8 run past the row end is cut", 1, 3, {5, 1, 0, 0, 0, 1}, "000 000 111"},
        {"RLE4 alternating run", 2, 4, {4, 0x12, 0, 0, 0, 1}, "0000 0000 1212"},
        {"RLE4 absolute run of 3 nibbles", 2, 4, {0, 3, 0x32, 0x10, 1, 0x30, 0, 1}, "0000 0000 3213"},
        {"RLE4 absolute run of 5 nibbles, padded", 2, 5, {0, 5, 0x12, 0x31, 0x20, 0, 0, 1}, "00000 00000 12312"},
        {"RLE4 delta then run", 2, 4, {0, 2, 1, 2, 2, 0x22, 0, 1}, "0220 0000 0000"},
        {"RLE4 odd width", 2, 3, {3, 0x31, 0, 0, 0, 1}, "000 000 313"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBmpBuilder f;
        f.Width = c.width;
        f.Height = 3;
        f.BitCount = c.compression == 1 ? 8 : 4;
        f.Compression = c.compression;
        f.Palette = pal;
        f.ColoursUsed = 4;
        f.Pixels = c.data;
        const TBitmap b = Load(f.Bytes());
        std::string got;
        for (int y = 0; y < 3; ++y) {
            if (y)
                got += ' ';
            for (int x = 0; x < c.width; ++x) {
                // Turns each colour back into its palette index as a digit, which works because
                // the four entries differ. A colour outside the palette comes out as 4 and so
                // fails the comparison.
                const TColor p = b.Canvas()->Pixels(x, y);
                got += char('0' + (std::find(pal.begin(), pal.end(), p) - pal.begin()));
            }
        }
        EXPECT_EQ(got, c.rows);
    }
}

// A BMP may sit in the middle of a stream: the offsets inside it count from where it begins, not
// from the start of the stream. Afterwards the position has to be right behind the pixel data, so
// that the caller can read what follows.
TEST(BmpRead, ReadsFromTheStreamPositionAndStopsAfterThePixels)
{
    TBmpBuilder f;
    f.Width = 1;
    f.Height = 1;
    f.Pixels = {1, 2, 3, 0};
    const Bytes file = f.Bytes();
    TMemoryStream s;
    s.Write("junk", 4);
    s.Write(file.data(), file.size());
    s.Write("tail", 4);
    s.SetPosition(4);
    TBitmap b;
    b.LoadFromStream(s);
    EXPECT_EQ(b.Canvas()->Pixels(0, 0), RGB(3, 2, 1));
    EXPECT_EQ(s.Position(), 4 + std::int64_t(file.size()));
}

// ---- Refusals ----------------------------------------------------------------------

namespace {

// A valid 3 x 2 8-bit file with a 4-colour table, for the refusals to damage.
TBmpBuilder Valid8Bit()
{
    // The refusal cases count on this layout: 14 bytes of file header, 40 of info header, 16 of
    // colour table, then pixels from byte 70. Each row is three indices and a padding byte, bottom
    // row first, so the top left pixel is index 3, blue.
    TBmpBuilder f;
    f.Width = 3;
    f.Height = 2;
    f.BitCount = 8;
    f.Palette = {clBlack, clRed, clLime, clBlue};
    f.ColoursUsed = 4;
    f.Pixels = {0, 1, 2, 0, 3, 2, 1, 0};
    return f;
}

// The headers and the 4-colour table are in order for a 3 x 2 image. Whether the file is valid
// depends on the run lengths passed in, and most callers pass broken ones.
TBmpBuilder ValidRle(std::uint32_t compression, Bytes data)
{
    TBmpBuilder f = Valid8Bit();
    f.Compression = compression;
    f.BitCount = compression == 1 ? 8 : 4;
    f.Pixels = std::move(data);
    return f;
}

// Keeps the first bytes of a file. It never makes the file longer, and since it works on a copy,
// the cases can share one valid original.
Bytes Cut(Bytes b, std::size_t keep)
{
    b.resize(std::min(keep, b.size()));
    return b;
}

// Overwrites four bytes, lowest first. The refusal test uses it at byte 14, the info header's size
// field, to state a wrong size while the rest of the header stays as it was. The caller keeps at +
// 3 inside the data.
Bytes Patch32(Bytes b, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    return b;
}

} // namespace

TEST(BmpRead, DamagedFilesAreRefusedAndChangeNothing)
{
    using Make = std::function<Bytes()>;
    // Wraps a change to the valid file into a function that builds the damaged one when it is
    // called. The inner lambda holds its own copy of the change, because the parameter is gone by
    // the time the case runs.
    auto with = [](std::function<void(TBmpBuilder&)> change) {
        return [change] {
            TBmpBuilder f = Valid8Bit();
            change(f);
            return f.Bytes();
        };
    };
    const Bytes valid = Valid8Bit().Bytes();
    struct Case {
        const char* what;
        // Compared as text with the exception's Reason. The user-visible message is the same for
        // each refusal, so this alone shows that the intended check refused the file and not
        // another one that happened to come first.
        const char* reason; // the check that refuses it
        Make make;
    };
    // Several cases sit right at a limit. Cutting the file to 60 bytes leaves the pixel offset of
    // 70 outside it. 2^16 times (2^14 + 1) is 2^30 + 2^16 pixels. INT32_MIN has no positive
    // counterpart in 32 bits. With 4 bits, 0x10 0x20 reads as 1, 0, 2, and 2 is one beyond a
    // two-colour table; with 1 bit, 0x20 sets only the third pixel.
    const std::vector<Case> cases = {
        {"empty", "data cut short", [] { return Bytes{}; }},
        {"not BM", "signature", with([](TBmpBuilder& f) { f.Signature = 0x4142; })},
        {"file header cut short", "data cut short", [&] { return Cut(valid, 10); }},
        {"info header cut short", "data cut short", [&] { return Cut(valid, 30); }},
        {"colour table cut short", "pixel offset", [&] { return Cut(valid, 14 + 40 + 6); }},
        {"pixel data one byte short", "pixel data cut short", [&] { return Cut(valid, valid.size() - 1); }},
        {"header size 0", "info header size", [&] { return Patch32(valid, 14, 0); }},
        {"header size 8", "info header size", [&] { return Patch32(valid, 14, 8); }},
        {"header size 65", "info header size", [&] { return Patch32(valid, 14, 65); }},
        {"header size 200", "info header size", [&] { return Patch32(valid, 14, 200); }},
        {"zero planes", "planes", with([](TBmpBuilder& f) { f.Planes = 0; })},
        {"two planes", "planes", with([](TBmpBuilder& f) { f.Planes = 2; })},
        {"width 0", "dimensions", with([](TBmpBuilder& f) { f.Width = 0; })},
        {"height 0", "dimensions", with([](TBmpBuilder& f) { f.Height = 0; })},
        {"negative width", "dimensions", with([](TBmpBuilder& f) { f.Width = -3; })},
        {"lowest height", "over the size limit", with([](TBmpBuilder& f) { f.Height = INT32_MIN; })},
        {"width beyond the limit", "over the size limit",
         with([](TBmpBuilder& f) { f.Width = kMaxBitmapDimension + 1; })},
        {"2^30+ pixels", "over the size limit",
         with([](TBmpBuilder& f) { f.Width = 1 << 16, f.Height = (1 << 14) + 1; })},
        {"huge image, little data", "pixel data cut short",
         with([](TBmpBuilder& f) { f.Width = 30000, f.Height = 30000; })},
        {"bit count 0", "bit count", with([](TBmpBuilder& f) { f.BitCount = 0; })},
        {"bit count 2", "bit count", with([](TBmpBuilder& f) { f.BitCount = 2; })},
        {"bit count 64", "bit count", with([](TBmpBuilder& f) { f.BitCount = 64; })},
        {"JPEG inside", "compression", with([](TBmpBuilder& f) { f.Compression = 4; })},
        {"PNG inside", "compression", with([](TBmpBuilder& f) { f.Compression = 5; })},
        {"unknown compression", "compression", with([](TBmpBuilder& f) { f.Compression = 9; })},
        {"RLE8 on 4 bits", "bit count", with([](TBmpBuilder& f) { f.Compression = 1, f.BitCount = 4; })},
        {"RLE4 on 8 bits", "bit count", with([](TBmpBuilder& f) { f.Compression = 2; })},
        {"bit fields on 8 bits", "bit count", with([](TBmpBuilder& f) { f.Compression = 3; })},
        {"OS/2 2.x Huffman", "OS/2 compression",
         with([](TBmpBuilder& f) { f.HeaderSize = 64, f.Compression = 3, f.BitCount = 1; })},
        {"OS/2 2.x RLE24", "OS/2 compression",
         with([](TBmpBuilder& f) { f.HeaderSize = 64, f.Compression = 4, f.BitCount = 24; })},
        {"16 bits in a core header", "bit count", with([](TBmpBuilder& f) { f.HeaderSize = 12, f.BitCount = 16; })},
        {"offset beyond the file", "pixel offset", with([](TBmpBuilder& f) { f.Offset = 5000; })},
        {"offset inside the headers", "pixel offset", with([](TBmpBuilder& f) { f.Offset = 20; })},
        {"no colour table before the pixels", "no colours", with([](TBmpBuilder& f) { f.Offset = 54; })},
        {"index beyond the palette, 8 bits", "palette index", with([](TBmpBuilder& f) { f.Pixels[5] = 4; })},
        {"index beyond the palette, 4 bits", "palette index",
         with([](TBmpBuilder& f) { f.BitCount = 4, f.ColoursUsed = 2, f.Palette.resize(2), f.Pixels = {0x10, 0x20, 0, 0, 0, 0, 0, 0}; })},
        {"index beyond a one-colour palette, 1 bit", "palette index",
         with([](TBmpBuilder& f) { f.BitCount = 1, f.ColoursUsed = 1, f.Palette.resize(1), f.Pixels = {0x20, 0, 0, 0, 0, 0, 0, 0}; })},
        {"bit fields without masks", "masks cut short", [] {
             // The pixel offset of 54 is 14 + 40, directly behind the info header, so there is no
             // room between the two for the twelve bytes of masks that compression 3 calls for.
             TBmpBuilder f;
             f.BitCount = 16;
             f.Compression = 3;
             f.Offset = 54; // where the masks would be
             f.Pixels = {0, 0, 0, 0, 0, 0, 0, 0};
             return f.Bytes();
         }},
        {"overlapping masks", "overlapping masks", [] {
             TBmpBuilder f;
             // Red takes bits 11 to 15 and green bits 5 to 11, so both claim bit 11, 0x0800.
             f.BitCount = 16, f.Compression = 3, f.Masks = {0xF800, 0x0FE0, 0x001F};
             f.Pixels = Bytes(8, 0);
             return f.Bytes();
         }},
        {"mask with a gap", "bit mask", [] {
             TBmpBuilder f;
             // The red mask covers bits 24 to 31 and 16 to 19 but leaves out 20 to 23. A channel
             // has to be one unbroken group of bits.
             f.BitCount = 32, f.Compression = 3, f.Masks = {0xFF0F0000, 0xFF00, 0xFF};
             f.Pixels = Bytes(16, 0);
             return f.Bytes();
         }},
        {"16-bit mask beyond 16 bits", "bit mask", [] {
             TBmpBuilder f;
             // The red mask is unbroken but lies in bits 16 to 20, which a 16-bit pixel does not
             // have.
             f.BitCount = 16, f.Compression = 3, f.Masks = {0x1F0000, 0x07E0, 0x001F};
             f.Pixels = Bytes(8, 0);
             return f.Bytes();
         }},
        {"RLE8 run below the last row", "run below the last row",
         [] { return ValidRle(1, {0, 0, 0, 0, 1, 1}).Bytes(); }},
        {"RLE8 delta below the image", "delta out of the image",
         [] { return ValidRle(1, {0, 2, 0, 2, 0, 1}).Bytes(); }},
        {"RLE8 delta beyond the row", "delta out of the image", [] { return ValidRle(1, {0, 2, 4, 0, 0, 1}).Bytes(); }},
        {"RLE8 data ends before the image", "run lengths without an end",
         [] { return ValidRle(1, {3, 1, 0, 0}).Bytes(); }},
        {"RLE8 absolute run cut short", "run lengths cut short", [] { return ValidRle(1, {0, 5, 1, 2}).Bytes(); }},
        {"RLE8 absolute run without its padding", "run lengths cut short",
         [] { return ValidRle(1, {0, 3, 1, 2, 3}).Bytes(); }},
        {"RLE8 command cut in half", "run lengths cut short", [] { return ValidRle(1, {2}).Bytes(); }},
        {"RLE8 run index beyond the palette", "palette index", [] { return ValidRle(1, {2, 4, 0, 1}).Bytes(); }},
        {"RLE8 absolute index beyond the palette", "palette index",
         [] { return ValidRle(1, {0, 3, 1, 9, 1, 0, 0, 1}).Bytes(); }},
        {"RLE4 index beyond the palette", "palette index", [] { return ValidRle(2, {2, 0x15, 0, 1}).Bytes(); }},
        {"RLE4 run below the last row", "run below the last row",
         [] { return ValidRle(2, {0, 0, 0, 0, 2, 0x11, 0, 1}).Bytes(); }},
        {"RLE claiming a gigapixel in 2 bytes", "run lengths too short for the image", [] {
             TBmpBuilder f = ValidRle(1, {0, 1});
             // 2^15 by 2^15 is 2^30 pixels, which still passes the size limit. What refuses the
             // file is that two bytes of run lengths are too few for such an image.
             f.Width = 1 << 15, f.Height = 1 << 15;
             return f.Bytes();
         }},
    };
    // Differs from the damaged files in format and height, so a load that got part of the way
    // before it failed would show in the checks after it.
    const TBitmap before = Pattern(TPixelFormat::pf24bit, 3, 3);
    // The largest budget, so that huge images with little data reach the data checks.
    const TPixelBudget budget(kMaxBitmapPixels);
    for (const auto& [what, reason, make] : cases) {
        SCOPED_TRACE(what);
        // Built outside the try block, so that only an exception from LoadFromStream counts as the
        // refusal.
        const Bytes bytes = make();
        TMemoryStream s;
        s.Write(bytes.data(), bytes.size());
        s.SetPosition(0);
        TBitmap b = before;
        try {
            b.LoadFromStream(s);
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message, "Bitmap image is not valid");
            EXPECT_STREQ(e.Reason, reason);
        }
        // Checked on its own because ExpectSamePixels compares colours only and would not notice a
        // changed format.
        EXPECT_EQ(Name(b.PixelFormat()), "pf24bit");
        ExpectSamePixels(b, before);
    }
    // The file the cases start from is itself accepted.
    EXPECT_EQ(Load(valid).Canvas()->Pixels(0, 0), clBlue);
}

// ---- Writing -------------------------------------------------------------------

TEST(BmpWrite, EveryFormatRoundTripsWithItsPaletteAndPixels)
{
    for (TPixelFormat f : kAllFormats) {
        // The widths leave rows that end inside a byte or need padding. At 1 bit, 9 pixels take
        // two bytes and 33 take five, filled up to four and eight. At 24 bits the rows need 1, 3,
        // 1 and 1 bytes of padding.
        for (int w : {1, 3, 9, 33}) {
            SCOPED_TRACE(Name(f) + " width " + std::to_string(w));
            const TBitmap original = Pattern(f, w, 4);
            const TBitmap back = Load(Save(original));
            EXPECT_EQ(Name(back.PixelFormat()), Name(f));
            EXPECT_EQ(back.PaletteCount(), original.PaletteCount());
            EXPECT_EQ(back.Palette(), original.Palette());
            ExpectSamePixels(back, original);
        }
    }
}

TEST(BmpWrite, HeadersAreTheCommonWindowsForm)
{
    // Pins the exact bytes of the headers, which a round trip through our own reader would not do.
    // The bitmap is 5 x 3 in each case.
    struct Case {
        TPixelFormat format;
        std::uint16_t bits;
        std::uint32_t compression;
        std::uint32_t colours;
        // 54 is the 14-byte file header plus the 40-byte info header. Palette entries add four
        // bytes each: 2, 11 and 200 colours give 8, 44 and 800. Only 5-6-5 adds three masks, 12
        // bytes, because 16 bits without masks means 5-5-5.
        std::uint32_t offset;
    } cases[] = {
        {TPixelFormat::pf1bit, 1, 0, 2, 54 + 8},     {TPixelFormat::pf4bit, 4, 0, 11, 54 + 44},
        {TPixelFormat::pf8bit, 8, 0, 200, 54 + 800}, {TPixelFormat::pf15bit, 16, 0, 0, 54},
        {TPixelFormat::pf16bit, 16, 3, 0, 54 + 12},  {TPixelFormat::pf24bit, 24, 0, 0, 54},
        {TPixelFormat::pf32bit, 32, 0, 0, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.format));
        const TBitmap b = Pattern(c.format, 5, 3);
        const Bytes file = Save(b);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(U32(file, 2), file.size());
        EXPECT_EQ(U32(file, 10), c.offset);
        EXPECT_EQ(U32(file, 14), 40u);
        EXPECT_EQ(std::int32_t(U32(file, 18)), 5);
        EXPECT_EQ(std::int32_t(U32(file, 22)), 3) << "bottom-up";
        // The plane count and the bit count are 16-bit fields next to each other. U32 at 26 would
        // read both as one number, so they are put together by hand.
        EXPECT_EQ(file[26] | (file[27] << 8), 1);
        EXPECT_EQ(file[28] | (file[29] << 8), c.bits);
        EXPECT_EQ(U32(file, 30), c.compression);
        EXPECT_EQ(U32(file, 46), c.colours);
        // The pixel data is three rows of Stride bytes with nothing behind them, so the bitmap's
        // stride has to equal the padded row length of the file: at 24 bits, 15 bytes filled up to
        // 16.
        EXPECT_EQ(file.size(), c.offset + std::size_t(b.Stride()) * 3);
        if (c.compression == 3) {
            // The masks stand between the info header and the pixels, red, green, blue, in the 12
            // bytes that the offset of 66 leaves for them.
            EXPECT_EQ(U32(file, 54), 0xF800u);
            EXPECT_EQ(U32(file, 58), 0x07E0u);
            EXPECT_EQ(U32(file, 62), 0x001Fu);
        }
    }
}

TEST(BmpWrite, TableCoversEveryIndexInUse)
{
    // A palette made shorter after pixels used a later entry: the file still names it.
    TBitmap b(4, 1, TPixelFormat::pf4bit);
    b.SetPalette({clRed, clLime, clBlue, clWhite});
    b.Fill(clRed);
    // White is entry 3, so this pixel holds index 3 and still does after the palette is cut to two
    // entries.
    b.SetPixel(2, 0, clWhite);
    b.SetPalette({clRed, clLime});
    const TBitmap back = Load(Save(b));
    // Highest index in use plus one: 3 + 1 = 4. With only the two current entries in the file, our
    // own reader would refuse it for a palette index beyond the table.
    EXPECT_EQ(back.PaletteCount(), 4);
    ExpectSamePixels(back, b);
}

TEST(BmpWrite, ImageMagickReadsBackOurPixels)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    // The program is looked up in the search path. Where it is missing the test is reported as
    // skipped, not as passed.
    if (convert.isEmpty())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (TPixelFormat f : kAllFormats) {
        SCOPED_TRACE(Name(f));
        const TBitmap b = Pattern(f, 7, 3);
        const QString path = dir.filePath(QString::fromStdString(Name(f)) + ".bmp");
        b.SaveToFile(path);
        QProcess p;
        // Asks for bare samples on standard output: no header, no alpha channel and 8 bits each,
        // so the output is three bytes a pixel, top row first. The arguments go to the program as
        // a list, without a shell to split the path.
        p.start(convert, {path, QStringLiteral("-alpha"), QStringLiteral("off"), QStringLiteral("-depth"),
                          QStringLiteral("8"), QStringLiteral("rgb:-")});
        // Waits up to a minute. A program that did not start also gives false here, so the exit
        // code below is read only after a finished run.
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QByteArray rgb = p.readAllStandardOutput();
        // 7 pixels by 3 rows by 3 channels, 63 bytes. The loop below reads through a raw pointer
        // and depends on this length.
        ASSERT_EQ(rgb.size(), 7 * 3 * 3);
        // ImageMagick rounds 5- and 6-bit channels where we replicate bits: at most 1 apart.
        const unsigned tolerance = (f == TPixelFormat::pf15bit || f == TPixelFormat::pf16bit) ? 1 : 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                // The bytes are read as unsigned because a plain char may be signed, which would
                // turn a sample of 200 into -56. The rows have no padding, so pixel (x, y) starts
                // at 3 * (7y + x).
                const auto* q = reinterpret_cast<const std::uint8_t*>(rgb.constData()) + 3 * (y * 7 + x);
                EXPECT_LE(ChannelDistance(RGB(q[0], q[1], q[2]), b.Canvas()->Pixels(x, y)), tolerance)
                    << "at " << x << "," << y;
            }
    }
}

// ---- Files ---------------------------------------------------------------------

namespace {

void WriteBytes(const QString& path, const Bytes& bytes) { WriteFile(path, bytes.data(), bytes.size()); }

// Hidden files are included, so a leftover temporary file shows up even if its name starts with a
// dot. Subfolders are not listed.
QStringList FilesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TEST(BmpFile, FileAndStreamReadersAgreeOnEveryFixture)
{
    // The file reader takes the rows straight from the file for the plain formats.
    for (const QString& name : QDir(kFixtures).entryList({QStringLiteral("*.bmp")})) {
        SCOPED_TRACE(name.toStdString());
        TBitmap fromFile;
        fromFile.LoadFromFile(kFixtures + name);
        // The same bytes go through the stream reader, which gives a second result to hold the
        // file reader's against. Format, palette and palette count are compared separately, since
        // equal colours could hide a difference in them.
        const QByteArray bytes = Contents(kFixtures + name);
        const TBitmap fromStream = Load(Bytes(bytes.begin(), bytes.end()));
        EXPECT_EQ(Name(fromFile.PixelFormat()), Name(fromStream.PixelFormat()));
        EXPECT_EQ(fromFile.Palette(), fromStream.Palette());
        EXPECT_EQ(fromFile.PaletteCount(), fromStream.PaletteCount());
        ExpectSamePixels(fromFile, fromStream);
    }
}

// The damage and the row orders are tried again through LoadFromFile, as it has its own way of
// fetching the rows. A refusal must carry the same message and reason as from a stream and leave
// the bitmap as it was.
TEST(BmpFile, FileReaderRefusesWhatTheStreamReaderRefuses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        Bytes bytes;
        bool valid;
        TColor topLeft;
        const char* reason = nullptr; // of a refusal
    };
    TBmpBuilder far = Valid8Bit();
    // The builder writes the stated offset into the header but the pixels directly behind the
    // table at byte 70. The 6000 bytes inserted there move them to 6070, where the offset says
    // they are. The filler 0xEE would be index 238, beyond the four colours, if it were read as
    // pixels.
    far.Offset = 14 + 40 + 16 + 6000; // pixels far behind a gap after the colour table
    Bytes farBytes = far.Bytes();
    farBytes.insert(farBytes.begin() + 14 + 40 + 16, 6000, 0xEE);
    TBmpBuilder topDown = Valid8Bit();
    // The same pixel bytes now start with the top row, so the top left pixel is index 0, black,
    // where the bottom-up file has blue.
    topDown.Height = -2;
    TBmpBuilder wrongIndex = Valid8Bit();
    wrongIndex.Pixels[1] = 7;
    TBmpBuilder x32;
    // One pixel stored blue, green, red and an unused byte, so it reads as RGB(3, 2, 1). The 0xFF
    // in the fourth byte shows whether the file reader clears it as the stream reader does.
    x32.Width = 1, x32.Height = 1, x32.BitCount = 32, x32.Pixels = {1, 2, 3, 0xFF};
    const Bytes valid = Valid8Bit().Bytes();
    const std::vector<Case> cases = {
        {"valid", valid, true, clBlue},
        {"pixels after a gap", farBytes, true, clBlue},
        {"top-down", topDown.Bytes(), true, clBlack},
        {"32 bits", x32.Bytes(), true, RGB(3, 2, 1)},
        {"pixel data one byte short", Cut(valid, valid.size() - 1), false, 0, "pixel data cut short"},
        {"index beyond the palette", wrongIndex.Bytes(), false, 0, "palette index"},
        {"headers only", Cut(valid, 20), false, 0, "data cut short"},
        {"empty file", {}, false, 0, "data cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("case.bmp"));
        WriteBytes(path, c.bytes);
        TBitmap b = Pattern(TPixelFormat::pf24bit, 2, 2);
        const TBitmap before = b;
        if (c.valid) {
            b.LoadFromFile(path);
            EXPECT_EQ(b.Canvas()->Pixels(0, 0), c.topLeft);
            if (b.PixelFormat() == TPixelFormat::pf32bit) {
                EXPECT_EQ(b.ScanLine(0)[3], 0);
            }
        } else {
            try {
                b.LoadFromFile(path);
                ADD_FAILURE() << "accepted";
            } catch (const EInvalidGraphic& e) {
                EXPECT_EQ(e.Message, "Bitmap image is not valid");
                EXPECT_STREQ(e.Reason, c.reason);
            }
            ExpectSamePixels(b, before);
        }
    }
}

TEST(BmpFile, MissingOrUnreadableFileCannotBeOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString locked = dir.filePath(QStringLiteral("locked.bmp"));
    Pattern(TPixelFormat::pf24bit, 3, 3).SaveToFile(locked);
    // Mode 0200 leaves no one the right to read the file. The folder is set to 0755 so that
    // another user can still enter it, and the failure then comes from the file and not from the
    // path. Both are set before the change of user, while the process still owns them.
    TUnprivileged::OpenUp(locked, 0200);
    TUnprivileged::OpenUp(dir.path(), 0755);
    const struct {
        const char* Name;
        QString Path;
        int Error;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("missing.bmp")), ENOENT},
        {"missing folder", dir.filePath(QStringLiteral("no/such/folder/x.bmp")), ENOENT},
        {"folder", dir.path(), EISDIR},
        {"no read permission", locked, EACCES},
    };
    const TUnprivileged user; // root reads any file
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Error == EACCES && ::geteuid() == 0)
            continue; // root, and it could not drop that
        TBitmap b = Pattern(TPixelFormat::pf24bit, 2, 2);
        try {
            b.LoadFromFile(c.Path);
            ADD_FAILURE() << "no exception";
        } catch (const EFOpenError& e) {
            // The message has to name the path and end with the system's text for the expected
            // error, so a missing file, a folder and a forbidden file can be told apart.
            EXPECT_EQ(e.Message, QStringLiteral("Cannot open file %1: %2").arg(c.Path, SystemText(c.Error)));
        }
        // The pattern was 2 pixels wide: a file that could not be opened leaves the bitmap alone.
        EXPECT_EQ(b.Width(), 2);
    }
}

TEST(BmpFile, FailedSaveLeavesTheOldFileAndSaysCannotCreate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("keep.bmp"));
    WriteBytes(target, {'o', 'l', 'd'});
    // Rows of 300 bytes by 100 plus 54 bytes of headers make 30054 bytes, far more than the 4096
    // allowed below, so the save fails after it has begun to write.
    const TBitmap big = Pattern(TPixelFormat::pf24bit, 100, 100);
    // Runs a save that has to fail with EFCreateError. The second argument is everything behind
    // the fixed words, the path and the system's reason, because the reason differs from call to
    // call.
    auto expectCannotCreate = [](const std::function<void()>& save, const QString& name) {
        try {
            save();
            ADD_FAILURE() << "no exception";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message, QStringLiteral("Cannot create file ") + name);
        }
    };
    {
        // The disk fills up halfway: writes past 4 KiB fail.
        const TFileSizeLimit limit(4096);
        expectCannotCreate([&] { big.SaveToFile(target); }, target + QStringLiteral(": ") + SystemText(EFBIG));
    }
    // Read after the limit's scope has ended. The old three bytes are still there, so the failed
    // save did not write into the target itself.
    EXPECT_EQ(Contents(target), QByteArray("old"));
    EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("keep.bmp")}) << "the temporary file is gone";

    // Two failures that need no limit: the folder of the target does not exist, and the target is
    // itself a folder.
    const QString nowhere = dir.filePath(QStringLiteral("no/such/dir/x.bmp"));
    expectCannotCreate([&] { big.SaveToFile(nowhere); }, nowhere + QStringLiteral(": ") + SystemText(ENOENT));
    expectCannotCreate([&] { big.SaveToFile(dir.path()); }, dir.path() + QStringLiteral(": ") + SystemText(EISDIR));

    // A successful save replaces the file whole.
    big.SaveToFile(target);
    TBitmap back;
    back.LoadFromFile(target);
    ExpectSamePixels(back, big);
    EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("keep.bmp")});
}

// Where no temporary file can be made beside it, a writable file is written in place: the
// whole new content, or (when it does not fit) none of it.
TEST(BmpFile, AFileInAFolderClosedToNewFilesIsSavedInPlace)
{
    // More than a megabyte, in rows whose padding shows.
    const TBitmap image = Pattern(TPixelFormat::pf24bit, 1031, 347);
    // The old file is much smaller than the new one: 9 rows of 48 bytes, 800 bytes of palette and
    // 54 of headers make 1286 bytes. The new image needs 347 rows of 3096 bytes, three of them
    // padding, and so 1074366 bytes.
    const TBitmap old = Pattern(TPixelFormat::pf8bit, 47, 9);
    for (const TFolderClosing how : {TFolderClosing::NoWritePermission, TFolderClosing::Immutable}) {
        SCOPED_TRACE(NameOf(how));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("photo.bmp"));
        old.SaveToFile(target);
        // Makes the file itself writable for everyone. Closing the folder then stops only the
        // making of a file beside it, not writing to this one.
        TUnprivileged::OpenUp(target, 0666);
        const QByteArray before = Contents(target);
        // The inode number identifies the file on disk. A save through a temporary file and a
        // rename would give the name a new one, so an unchanged number shows that the save was
        // made in place.
        const ino_t inode = StatOf(target).st_ino;
        {
            const TClosedFolder closed(dir.path(), how);
            // Gives the reason why the folder cannot be closed this way on this system, or null
            // when it is closed. In the first case only this way is left out and the loop goes on
            // to the next.
            if (closed.Unavailable()) {
                std::cout << "not run here: " << NameOf(how) << ": " << closed.Unavailable() << "\n";
                continue;
            }
            {
                // The limit lies 4096 bytes above the old size, so the old length could be
                // rewritten but the new content does not fit. It ends with its block, before the
                // save that has to succeed.
                const TFileSizeLimit limit(std::size_t(before.size()) + 4096);
                try {
                    image.SaveToFile(target);
                    ADD_FAILURE() << "no exception";
                } catch (const EFCreateError& e) {
                    EXPECT_EQ(e.Message, QStringLiteral("Cannot create file %1: %2").arg(target, SystemText(EFBIG)));
                }
            }
            // With no temporary file, the target is the only copy of the old picture. After a save
            // that did not fit it has to be byte for byte what it was.
            EXPECT_EQ(Contents(target), before);
            // Still inside the closed folder, so this save too has to write into the existing
            // file.
            image.SaveToFile(target);
        }
        TBitmap back;
        back.LoadFromFile(target);
        ExpectSamePixels(back, image);
        EXPECT_EQ(StatOf(target).st_ino, inode);
        EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("photo.bmp")});
    }
}

TEST(BmpFile, SavingThroughALinkReplacesTheFileItPointsTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString real = dir.filePath(QStringLiteral("real/photo.bmp"));
    const QString link = dir.filePath(QStringLiteral("photo.bmp"));
    WriteBytes(real, {'o', 'l', 'd'});
    // The first argument is the existing file and the second the name of the new link. The two
    // have the same file name in different folders.
    ASSERT_TRUE(QFile::link(real, link));

    const TBitmap image = Pattern(TPixelFormat::pf24bit, 7, 5);
    image.SaveToFile(link);
    // Had the save put its new file over the name it was given, the link would now be a plain file
    // and the picture in the other folder would still be the old one.
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link is kept";
    TBitmap back;
    back.LoadFromFile(real);
    ExpectSamePixels(back, image);
    // The folder of the real file holds nothing but the picture: no temporary file stays behind
    // there.
    EXPECT_EQ(FilesIn(dir.filePath(QStringLiteral("real"))), QStringList{QStringLiteral("photo.bmp")});
}
