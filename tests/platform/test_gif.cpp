/*
 * Checks the GIF reader and writer on fixtures, on damaged copies of them and on bitmaps made in
 * code. Decode and Encode pass bytes through TGIFImage, so most write tests encode a bitmap,
 * decode it and compare pixels. LayoutOf walks a stream's blocks without the reader under test,
 * which lets tests cut, insert or spoil bytes at a known place. Since a mistake shared by writer
 * and reader would cancel out in a round trip, the last test has Pillow read the written files.
 */
#include "Gif.h"
#include "ImageFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

TBitmap Decode(const std::vector<std::uint8_t>& bytes) { return DecodeAs<TGIFImage>(bytes); }

std::vector<std::uint8_t> Encode(const TBitmap& b) { return EncodeAs<TGIFImage>(b); }

// Offsets in a GIF stream, found by walking its blocks.
struct TGifLayout {
    std::size_t FirstDescriptor = 0; // the first frame's image descriptor (0x2C)
    std::size_t FirstDataStart = 0;  // its LZW minimum code size byte
    std::size_t FirstFrameEnd = 0;   // just past its block terminator
};

std::size_t SkipSubBlocks(const std::vector<std::uint8_t>& b, std::size_t pos)
{
    // A sub-block is a length byte and that many data bytes; length 0 ends the chain. From {2,
    // 'h', 'i', 0} the position moves by 3 to the zero, and the result is one past it. On a chain
    // without an end, at() throws instead of reading on.
    while (b.at(pos))
        pos += b[pos] + 1u;
    return pos + 1;
}

TGifLayout LayoutOf(const std::vector<std::uint8_t>& b)
{
    TGifLayout l;
    // Six bytes of signature and version plus seven of screen descriptor.
    std::size_t pos = 13;
    // The high bit of the packed byte says a global table follows, and its low three bits n give 2
    // << n entries of three bytes. With n = 3 that is 16 entries, 48 bytes, so the blocks start at
    // 61.
    if (b.at(10) & 0x80)
        pos += 3u * (2u << (b[10] & 7));
    // An extension is 0x21, a label byte and a chain of sub-blocks, so the chain starts two bytes
    // in.
    while (b.at(pos) == 0x21)
        pos = SkipSubBlocks(b, pos + 2);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return
    // a layout.
    EXPECT_EQ(b.at(pos), 0x2C);
    l.FirstDescriptor = pos;
    // The image descriptor is ten bytes: 0x2C, four 16-bit numbers for position and size, and this
    // packed byte, coded like the one of the screen for a local table.
    const std::uint8_t packed = b.at(pos + 9);
    pos += 10;
    if (packed & 0x80)
        pos += 3u * (2u << (packed & 7));
    l.FirstDataStart = pos;
    // The code size byte stands alone before the sub-blocks, hence pos + 1.
    l.FirstFrameEnd = SkipSubBlocks(b, pos + 1);
    return l;
}

// Ten colours in bands, as a segmentation leaves a picture.
TBitmap Segments(int w, int h, TPixelFormat format = TPixelFormat::pf24bit)
{
    const TColor colours[] = {clRed, clGreen, clBlue, RGB(250, 240, 20), clBlack,
                              clWhite, clPurple, RGB(30, 160, 200), RGB(200, 100, 50), RGB(91, 90, 90)};
    TBitmap b(w, h, format);
    // Blocks 4 wide and 3 high, shifted by one colour per block row. A width of 37 or more shows
    // all ten colours in the first row already.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, colours[(x / 4 + y / 3) % 10]);
    return b;
}

std::set<TColor> ColoursIn(const TBitmap& b)
{
    std::set<TColor> s;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            s.insert(b.GetPixel(x, y));
    return s;
}

} // namespace

// Each fixture against its reference (see tests/data/gif/make_fixtures.py): exact.
class GifReads : public ::testing::TestWithParam<const char*> {};

TEST_P(GifReads, FirstFrameAsTheReferenceShowsIt)
{
    const QString name = QString::fromLatin1(GetParam());
    const QImage reference(FixturePath(QStringLiteral("gif/%1.png").arg(name)));
    const TBitmap b = Decode(FixtureBytes(QStringLiteral("gif/%1.gif").arg(name)));
    // The reader keeps indices and a palette, even though the comparison below is by colour and
    // with tolerance 0.
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(CompareWithImage(b, reference, 0), QString());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GifReads,
                         ::testing::Values("gif87a", "gif89a", "interlaced", "animated", "transparent",
                                           "offset_frame", "local_table"),
                         [](const auto& info) { return std::string(info.param); });

TEST(GifRead, StopsAfterTheFirstFrame)
{
    // Everything after the first frame is cut off or destroyed: the first frame still reads.
    std::vector<std::uint8_t> bytes = FixtureBytes(QStringLiteral("gif/animated.gif"));
    const TGifLayout layout = LayoutOf(bytes);
    const TBitmap whole = Decode(bytes);
    // Five bytes beyond the frame are kept, so the stream breaks off inside whatever follows and
    // not neatly at a block boundary.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(layout.FirstFrameEnd) + 5);
    EXPECT_TRUE(SamePixels(Decode(cut), whole));
    // 0xA5 starts no GIF block (those are 0x21, 0x2C and 0x3B), so a reader that went on would
    // meet an unknown block.
    for (std::size_t i = layout.FirstFrameEnd; i < bytes.size(); ++i)
        bytes[i] = 0xA5;
    EXPECT_TRUE(SamePixels(Decode(bytes), whole));
}

TEST(GifRead, ACommentAfterTheControlBlockKeepsTheTransparency)
{
    std::vector<std::uint8_t> bytes = FixtureBytes(QStringLiteral("gif/transparent.gif"));
    const TBitmap plain = Decode(bytes);
    // Comment extension: introducer, label, one sub-block of 2 bytes, terminator.
    const std::uint8_t comment[] = {0x21, 0xFE, 2, 'h', 'i', 0};
    // Right before the image descriptor, hence after the control block that carries the
    // transparent index. A reader that forgets the control block at the next extension would lose
    // the transparency.
    const std::size_t at = LayoutOf(bytes).FirstDescriptor;
    bytes.insert(bytes.begin() + std::ptrdiff_t(at), std::begin(comment), std::end(comment));
    EXPECT_TRUE(SamePixels(Decode(bytes), plain));
}

TEST(GifRead, TheFramesColoursBecomeThePalette)
{
    const std::vector<std::uint8_t> bytes = FixtureBytes(QStringLiteral("gif/gif87a.gif"));
    const TBitmap b = Decode(bytes);
    const int entries = 2 << (bytes[10] & 7);
    ASSERT_EQ(b.PaletteCount(), entries);
    for (int i = 0; i < entries; ++i) {
        // The global table starts at byte 13, three bytes to a colour in the order red, green,
        // blue.
        const std::uint8_t* rgb = bytes.data() + 13 + 3 * i;
        EXPECT_EQ(b.Palette()[std::size_t(i)], RGB(rgb[0], rgb[1], rgb[2])) << i;
    }
}

// Damaged files, each made from a good one, with the message each must raise.
class GifRefuses : public ::testing::TestWithParam<TDamage> {};

TEST_P(GifRefuses, WithItsMessageAndKeepsThePicture)
{
    TGIFImage reader;
    ExpectRefusal(reader, QStringLiteral("gif/gif87a.gif"), GetParam());
}

// A 1x1 GIF87a with a global table of two colours and no frame yet: header, screen
// descriptor (1x1, global table of 2 entries, background 0), the table.
const std::vector<std::uint8_t> kHeaderOnly = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0x80, 0, 0,
                                                0, 0, 0, 255, 255, 255};

// Each case gives a name, an edit of the good file's bytes, the message for the user and the
// internal reason. Cases that need a stream without a frame replace the bytes by kHeaderOnly
// instead of editing them.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifRefuses,
    ::testing::Values(
        TDamage{"Empty", [](auto& b) { b.clear(); }, "GIF image is truncated", "D_GIF_ERR_READ_FAILED"},
        TDamage{"ShortSignature", [](auto& b) { b.resize(4); }, "GIF image is truncated", "D_GIF_ERR_READ_FAILED"},
        TDamage{"Version88a", [](auto& b) { b[4] = '8'; }, "Unknown GIF version", "D_GIF_ERR_NOT_GIF_FILE"},
        TDamage{"NotAGif", [](auto& b) { b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0, 0}; },
                   "Unknown GIF version", "D_GIF_ERR_NOT_GIF_FILE"},
        TDamage{"EndsInTheScreenDescriptor", [](auto& b) { b.resize(9); },
                "GIF image is truncated", "D_GIF_ERR_NO_SCRN_DSCR"},
        TDamage{"EndsBeforeAnyFrame", [](auto& b) { b = kHeaderOnly; },
                "GIF image is truncated", "D_GIF_ERR_READ_FAILED"},
        TDamage{"TrailerBeforeAnyFrame",
                   [](auto& b) {
                       b = kHeaderOnly;
                       b.push_back(0x3B);
                   },
                   "GIF image has no frames", "no frames"},
        TDamage{"UnknownBlock",
                   [](auto& b) {
                       b = kHeaderOnly;
                       b.push_back(0x99);
                   },
                   "GIF image contains an unknown block", "D_GIF_ERR_WRONG_RECORD"},
        TDamage{"NoColourTable",
                   [](auto& b) {
                       // Screen and frame 1x1, neither with a table; LZW: clear, 0, end.
                       b = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,
                            2, 2, 0x44, 0x01, 0, 0x3B};
                   },
                   "GIF image has no color table", "D_GIF_ERR_NO_COLOR_MAP"},
        TDamage{"EndsInTheImageData",
                   [](auto& b) { b.resize(LayoutOf(b).FirstDataStart + 40); },
                   "GIF image is truncated", "D_GIF_ERR_READ_FAILED"},
        TDamage{"CorruptImageData",
                   [](auto& b) {
                       // This is the code size byte, and the next is the length of the first
                       // sub-block. Overwriting starts at data + 2 to leave both intact, so the
                       // failure comes from the codes and not from a broken block structure.
                       const std::size_t data = LayoutOf(b).FirstDataStart;
                       for (std::size_t i = data + 2; i < data + 60; ++i)
                           b[i] = 0xFF; // codes far beyond the table built so far
                   },
                   "GIF encoded data is corrupt", "D_GIF_ERR_IMAGE_DEFECT"},
        TDamage{"HugeScreen",
                   [](auto& b) { b[6] = b[7] = b[8] = b[9] = 0xFF; },
                   "GIF image is too large (65535x65535)", "over the size limit"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(GifWrite, TenColoursSurviveExactly)
{
    for (TPixelFormat f : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        SCOPED_TRACE(BitsPerPixel(f));
        const TBitmap source = Segments(47, 29, f);
        const std::vector<std::uint8_t> bytes = Encode(source);
        // Table sizes are powers of two: 2 << 2 = 8 is too small for ten colours, 2 << 3 = 16 is
        // the next.
        EXPECT_EQ(bytes[10] & 7, 3) << "a global table of 16 entries, enough for 10 colours";
        const TBitmap back = Decode(bytes);
        EXPECT_TRUE(SamePixels(back, source));
        EXPECT_EQ(ColoursIn(back), ColoursIn(source));
    }
}

// The compressor's paths: codes widening up to 12 bits, a full table cleared and refilled,
// long runs of one index, the narrowest code size, a single pixel.
TEST(GifWrite, EveryCompressorPathDecodesExactly)
{
    const struct {
        const char* Name;
        int W, H, Colours;
        bool Noise;
    } cases[] = {
        {"noise of 256 colours", 301, 211, 256, true},
        {"noise of 2 colours", 257, 129, 2, true},
        {"noise of 5 colours", 199, 101, 5, true},
        {"one colour", 1000, 700, 1, false},
        {"stripes of 16 colours", 333, 97, 16, false},
        {"one pixel", 1, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap b(c.W, c.H, TPixelFormat::pf8bit);
        std::vector<TColor> palette;
        // Red equals i, so the entries differ from each other for up to 256 colours, and a wrong
        // index shows up as a wrong pixel.
        for (int i = 0; i < c.Colours; ++i)
            palette.push_back(RGB(unsigned(i), unsigned(255 - i), unsigned(i * 7)));
        b.SetPalette(palette);
        // A fixed seed gives the same noise in every run, so a failure can be repeated.
        std::uint32_t seed = 12345;
        for (int y = 0; y < c.H; ++y) {
            std::uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < c.W; ++x) {
                seed = seed * 1103515245u + 12345u;
                // The row holds palette indices, written directly. Noise takes the upper bits
                // because the lowest bit of this generator merely alternates, which would turn
                // two-colour noise into stripes. Without noise, runs of seven pixels shift by one
                // index per row.
                row[x] = std::uint8_t((c.Noise ? seed >> 16 : unsigned(x / 7 + y)) % unsigned(c.Colours));
            }
        }
        EXPECT_TRUE(SamePixels(Decode(Encode(b)), b));
    }
}

TEST(GifWrite, ExactlyTwoHundredFiftySixColoursStayExact)
{
    TBitmap b(64, 8);
    // 32 reds times 8 greens make 256 colours; the right half repeats the left. One colour more
    // would call for reduction.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            b.SetPixel(x, y, RGB(unsigned(x % 32 * 8), unsigned(y * 32), unsigned(x % 32 * 3 + y)));
    ASSERT_EQ(ColoursIn(b).size(), 256u);
    EXPECT_TRUE(SamePixels(Decode(Encode(b)), b));
}

TEST(GifWrite, PalettedBitmapsKeepTheirPalette)
{
    for (TPixelFormat f : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit}) {
        SCOPED_TRACE(BitsPerPixel(f));
        TBitmap source(29, 7, f);
        // 2 colours for 1 bit, 16 for 4 and 8 bits. The cap at 16 keeps the formulas below within
        // a byte: i = 15 gives red 255, while 16 would give 272.
        const int n = 1 << std::min(BitsPerPixel(f), 4);
        std::vector<TColor> palette;
        for (int i = 0; i < n; ++i)
            palette.push_back(RGB(unsigned(i * 17), unsigned(255 - i * 13), unsigned(i * 7 + 3)));
        source.SetPalette(palette);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 29; ++x)
                source.SetPixel(x, y, palette[std::size_t((x + 3 * y) % n)]);
        const TBitmap back = Decode(Encode(source));
        EXPECT_TRUE(SamePixels(back, source));
        // The table read back may be longer than the one set, so just the first n entries are held
        // to their places.
        ASSERT_GE(back.PaletteCount(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(back.Palette()[std::size_t(i)], palette[std::size_t(i)]) << i;
    }
}

TEST(GifWrite, ManyColoursAreReducedTo256Closely)
{
    // A smooth picture of several thousand colours.
    TBitmap b(97, 61);
    // The divisors are the largest x, y and x + y, so each channel runs from 0 to 255. Red and
    // green alone tell all 97 * 61 = 5917 pixels apart.
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x)
            b.SetPixel(x, y, RGB(unsigned(x * 255 / 96), unsigned(y * 255 / 60), unsigned((x + y) * 255 / 156)));
    ASSERT_GT(ColoursIn(b).size(), 256u);
    const TBitmap back = Decode(Encode(b));
    EXPECT_LE(ColoursIn(back).size(), 256u);
    EXPECT_LE(MaxDifference(back, b.ToQImage()), 24);
}

TEST(GifWrite, LoadedGifWritesItsFirstFrameAgain)
{
    const TBitmap first = Decode(FixtureBytes(QStringLiteral("gif/animated.gif")));
    TGIFImage gif;
    TMemoryStream in = StreamOf(FixtureBytes(QStringLiteral("gif/animated.gif")));
    gif.LoadFromStream(in);
    TMemoryStream out;
    gif.SaveToStream(out);
    const std::vector<std::uint8_t> bytes = BytesOf(out);
    EXPECT_EQ(bytes.back(), 0x3B);
    // One byte is left after the frame's terminator, and the line above has shown it to be the
    // trailer 0x3B.
    EXPECT_EQ(LayoutOf(bytes).FirstFrameEnd + 1, bytes.size()) << "one frame, then the trailer";
    EXPECT_TRUE(SamePixels(Decode(bytes), first));
}

TEST(GifWrite, TooWideForGifIsRefused)
{
    TGIFImage gif;
    // GIF stores width and height in 16 bits, so 65535 is the largest side and this bitmap is one
    // pixel beyond it.
    gif.Assign(TBitmap(65536, 1));
    TMemoryStream s;
    try {
        gif.SaveToStream(s);
        FAIL() << "no exception";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, QStringLiteral("GIF image is too large (65536x1)"));
    }
}

// Pillow, another decoder, reads our files with the same pixels: ten colours, and noise of
// 256 colours that fills the compressor's table again and again.
TEST(GifWrite, PillowReadsTheSamePixels)
{
    QTemporaryDir dir;
    TBitmap noise(301, 211);
    std::uint32_t seed = 99;
    std::vector<TColor> colours;
    // Red is i, so the 256 colours are distinct and the noise can be written without any
    // reduction.
    for (unsigned i = 0; i < 256; ++i)
        colours.push_back(RGB(i, (i * 37) & 255, (i * 101) & 255));
    for (int y = 0; y < 211; ++y)
        for (int x = 0; x < 301; ++x) {
            seed = seed * 1103515245u + 12345u;
            noise.SetPixel(x, y, colours[(seed >> 16) & 255]);
        }
    const struct {
        const char* Name;
        TBitmap Picture;
    } cases[] = {{"segments", Segments(47, 29)}, {"noise", noise}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString gifFile = dir.filePath(QStringLiteral("%1.gif").arg(c.Name));
        const QString pngFile = dir.filePath(QStringLiteral("%1.png").arg(c.Name));
        TGIFImage gif;
        gif.Assign(c.Picture);
        gif.SaveToFile(gifFile);
        // PNG is lossless and is written by Qt from the source bitmap, so the reference never
        // passes through the GIF code.
        ASSERT_TRUE(c.Picture.ToQImage().save(pngFile));
        // Sizes are compared first because the difference of two images covers just their common
        // area. getbbox gives None when that difference is zero everywhere.
        const char* script = R"(
import sys
from PIL import Image, ImageChops
got = Image.open(sys.argv[1]).convert('RGB')
want = Image.open(sys.argv[2]).convert('RGB')
print('ok' if got.size == want.size and ImageChops.difference(got, want).getbbox() is None else 'differs')
)";
        QString skip;
        const QString verdict = RunPillow(script, {gifFile, pngFile}, &skip);
        // A skip reason ends the whole test, not just this case, and keeps a machine that cannot
        // run the script from reporting a failure.
        if (!skip.isEmpty())
            GTEST_SKIP() << skip.toStdString();
        EXPECT_EQ(verdict, QStringLiteral("ok"));
    }
}
