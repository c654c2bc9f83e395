/*
 * Checks TBitmap and its canvas on bitmaps small enough to compare whole, plus one tall image for
 * threaded conversion. A typical test takes a white bitmap from Primaries, changes it through the
 * canvas, and reads it back as text with Picture or as stored bytes with RawBytes. Many tests
 * repeat the same cases over several pixel formats, because packing and palettes differ while the
 * visible result should not. Each test builds its own bitmaps, so none depends on what another has
 * drawn.
 */
#include "Graphics.h"

#include "ScanThreads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(Bitmap, NewBitmapIs24BitAndWhite)
{
    TBitmap b;
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    b.SetSize(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(b.Canvas()->Pixels(x, y), clWhite);
    // Column 5 is the first one outside a width of 5; reading there gives a marker value instead
    // of failing.
    EXPECT_EQ(b.Canvas()->Pixels(5, 0), clInvalidPixel);
    EXPECT_EQ(b.Canvas()->Pixels(-1, 0), clInvalidPixel);
}

namespace {

// The palette formats come first, then the ones that store colour directly. Tests that loop over
// this list cover a new format once it is added here and to FormatName.
const TPixelFormat kFormats[] = {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                 TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                 TPixelFormat::pf32bit};

std::string FormatName(TPixelFormat f)
{
    // Indexed by the enum's number, so the order must follow TPixelFormat. Comparing these names
    // instead of the enum values makes a failed check readable.
    static const char* const names[] = {"pf1bit", "pf4bit", "pf8bit", "pf15bit", "pf16bit", "pf24bit", "pf32bit"};
    return names[int(f)];
}

// The bitmap as rows of characters: each pixel is the letter of its colour in `key`
// ("K" black, "W" white, "R" red, "G" lime, "B" blue), '?' for any other.
std::string Picture(const TBitmap& b)
{
    std::string out;
    for (int y = 0; y < b.Height(); ++y) {
        // The bar goes between rows, not after the last, so "WW|WW" is a 2 x 2 bitmap.
        if (y)
            out += '|';
        for (int x = 0; x < b.Width(); ++x) {
            // The match is exact: a colour that is off by one level shows as '?' and fails the
            // comparison.
            switch (b.Canvas()->Pixels(x, y)) {
            case clBlack: out += 'K'; break;
            case clWhite: out += 'W'; break;
            case clRed: out += 'R'; break;
            case clLime: out += 'G'; break;
            case clBlue: out += 'B'; break;
            default: out += '?';
            }
        }
    }
    return out;
}

// Takes Stride() bytes from each row, so a stray write into row padding, which Picture cannot see,
// shows up too.
std::vector<std::uint8_t> RawBytes(const TBitmap& b)
{
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b.Height(); ++y)
        out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.Stride());
    return out;
}

// A bitmap of the format holding black, white, red, lime and blue exactly.
TBitmap Primaries(TPixelFormat f, int w, int h)
{
    TBitmap b(w, h, f);
    // One bit can index only two entries, so in this format red, lime and blue end up as black,
    // the nearer of the two.
    if (f == TPixelFormat::pf1bit)
        b.SetPalette({clBlack, clWhite});
    else if (IsPaletted(f))
        b.SetPalette({clBlack, clWhite, clRed, clLime, clBlue});
    // Filling must follow SetPalette: paletted pixels are stored as indices, and an index that
    // meant white in the default palette need not mean white in the new one.
    b.Fill(clWhite);
    return b;
}

// A picture that is not a bitmap, with just enough code to be instantiated. Its ClassName() is the
// text expected in the conversion error below.
class TNoBitmap final : public TGraphic {
public:
    int Width() const override { return 1; }
    int Height() const override { return 1; }
    void Draw(TCanvas&, int, int) const override {}
    void LoadFromStream(TMemoryStream&) override {}
    const char* ClassName() const override { return "TNoBitmap"; }
};

} // namespace

TEST(Bitmap, PixelsReadAndWriteInEveryFormat)
{
    struct Case {
        const char* what;
        TPixelFormat format;
        std::vector<TColor> palette; // empty: the format's default
        TColor written;
        TColor read;
    };
    // Red sits among the greys so that a match has to weigh all three channels, not brightness
    // alone.
    const std::vector<TColor> grey = {clBlack, clRed, RGB(100, 100, 100), clWhite};
    // In 5 bits, 200 becomes level 24, which reads back as 24 * 8 + 24 / 4 = 198. Green 150
    // becomes level 37 of 6 bits and reads 37 * 4 + 37 / 16 = 150, but level 18 of 5 bits and
    // reads 148. For the last case the squared distance of (128, 128, 127) is 48897 to black and
    // 48642 to white, so white wins narrowly.
    const std::vector<Case> cases = {
        {"24 bits keep the colour", TPixelFormat::pf24bit, {}, RGB(1, 2, 3), RGB(1, 2, 3)},
        {"32 bits keep the colour", TPixelFormat::pf32bit, {}, RGB(250, 128, 7), RGB(250, 128, 7)},
        {"5-6-5: nearest 5 and 6-bit levels", TPixelFormat::pf16bit, {}, RGB(100, 150, 200), RGB(99, 150, 198)},
        {"5-6-5: full stays full", TPixelFormat::pf16bit, {}, clWhite, clWhite},
        {"5-6-5: 6-bit green is finer", TPixelFormat::pf16bit, {}, RGB(0, 4, 0), RGB(0, 4, 0)},
        {"5-5-5: nearest 5-bit levels", TPixelFormat::pf15bit, {}, RGB(100, 150, 200), RGB(99, 148, 198)},
        {"5-5-5: full stays full", TPixelFormat::pf15bit, {}, RGB(255, 0, 255), RGB(255, 0, 255)},
        {"8 bits: nearest palette entry", TPixelFormat::pf8bit, grey, RGB(90, 110, 100), RGB(100, 100, 100)},
        {"8 bits: another", TPixelFormat::pf8bit, grey, RGB(250, 20, 20), clRed},
        {"8 bits: tie goes to the lower index", TPixelFormat::pf8bit, {clBlack, RGB(2, 0, 0)}, RGB(1, 0, 0), clBlack},
        {"8 bits: default palette has white", TPixelFormat::pf8bit, {}, RGB(254, 254, 254), clWhite},
        {"4 bits: nearest palette entry", TPixelFormat::pf4bit, {clRed, clLime, clBlue}, RGB(10, 10, 200), clBlue},
        {"4 bits: default palette", TPixelFormat::pf4bit, {}, RGB(120, 0, 0), clMaroon},
        {"1 bit: nearest of two", TPixelFormat::pf1bit, {clNavy, clOlive}, RGB(100, 100, 20), clOlive},
        {"1 bit: default black and white", TPixelFormat::pf1bit, {}, RGB(128, 128, 127), clWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBitmap b(3, 2, c.format);
        if (!c.palette.empty())
            b.SetPalette(c.palette);
        // In the packed formats, pixel 1, 1 lies inside a byte of the second row, so both the row
        // offset and the shift within the byte matter.
        b.Canvas()->SetPixel(1, 1, c.written);
        EXPECT_EQ(b.Canvas()->Pixels(1, 1), c.read) << std::hex << b.Canvas()->Pixels(1, 1);
        EXPECT_EQ(FormatName(b.PixelFormat()), FormatName(c.format));
    }
}

// A conversion to a format without a palette runs in bands of rows on the scan threads: every
// pixel is the old one written into the new format, as one pixel at a time gives it.
TEST(Bitmap, ConvertingGivesEveryPixelAsWrittenOneAtATimeOnEveryThreadCount)
{
    // Tall enough for several bands of rows.
    constexpr int w = 7, h = 80001;
    for (TPixelFormat from : kFormats) {
        const TBitmap source = ScatteredImage(w, h, from);
        for (TPixelFormat to : {TPixelFormat::pf16bit, TPixelFormat::pf24bit}) {
            if (to == from)
                continue;
            // The reference is built with GetPixel and SetPixel alone, so it does not depend on
            // the conversion being tested.
            TBitmap expected(w, h, to);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    expected.SetPixel(x, y, source.GetPixel(x, y));
            for (unsigned threads : kScanThreadCounts) {
                SCOPED_TRACE(FormatName(from) + " to " + FormatName(to) + ", " + std::to_string(threads) + " threads");
                // Must be in place before SetPixelFormat and live until it returns, so that the
                // conversion runs with this thread count.
                const TScanThreadsGuard guard(threads);
                // SetPixelFormat converts in place, so each thread count starts from a fresh copy
                // of the source.
                TBitmap b = source;
                b.SetPixelFormat(to);
                // These three stop the test on failure because the row comparison below reads
                // b.Stride() bytes from both bitmaps, which is valid only if they have the same
                // layout.
                ASSERT_EQ(b.PixelFormat(), to);
                ASSERT_EQ(b.Width(), w);
                ASSERT_EQ(b.Height(), h);
                // Wrong rows are counted and checked once; a check per row could print 80001
                // messages.
                std::size_t wrong = 0;
                for (int y = 0; y < h; ++y)
                    wrong += std::memcmp(b.ScanLine(y), expected.ScanLine(y), std::size_t(b.Stride())) != 0;
                EXPECT_EQ(wrong, 0u);
            }
        }
    }
}

TEST(Bitmap, WritesTouchOnlyTheirPixel)
{
    // Neighbours share bytes in the packed formats: write a pattern, then read it all.
    const TColor colours[] = {clBlack, clWhite, clRed, clLime, clBlue};
    for (TPixelFormat f : kFormats) {
        SCOPED_TRACE(FormatName(f));
        TBitmap b = Primaries(f, 11, 3);
        // A 1-bit bitmap uses only the first two colours, so black and white must stay at the
        // front of the array.
        const int n = f == TPixelFormat::pf1bit ? 2 : 5;
        const TColor* set = colours;
        // The sum x + y makes each pixel differ from its neighbours beside, above and below.
        // Eleven columns run past the first byte at 1 bit per pixel and end halfway through a byte
        // at 4 bits.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 11; ++x)
                b.Canvas()->SetPixel(x, y, set[(x + y) % n]);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 11; ++x)
                ASSERT_EQ(b.Canvas()->Pixels(x, y), set[(x + y) % n]) << x << "," << y;
    }
}

TEST(Bitmap, OutsideReadsInvalidAndWritesNothing)
{
    // For a 4 x 3 bitmap, x = 4 and y = 3 are the first positions outside. The INT32 extremes
    // would overflow an offset calculated before the bounds check.
    const TPoint outside[] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {4, 3}, {INT32_MIN, 0}, {0, INT32_MAX}};
    for (TPixelFormat f : kFormats) {
        SCOPED_TRACE(FormatName(f));
        TBitmap b = Primaries(f, 4, 3);
        // Raw bytes are compared because a write at x = 4 could land in the row's padding, where
        // no pixel would show it.
        const auto before = RawBytes(b);
        for (const TPoint& p : outside) {
            EXPECT_EQ(b.Canvas()->Pixels(p.x, p.y), clInvalidPixel);
            b.Canvas()->SetPixel(p.x, p.y, clRed);
        }
        EXPECT_EQ(RawBytes(b), before);
    }
    // A default-constructed bitmap has no size yet, so even 0, 0 lies outside.
    EXPECT_EQ(TBitmap().Canvas()->Pixels(0, 0), clInvalidPixel);
}

TEST(Bitmap, NewAndResizedBitmapsAreWhiteAndKeepFormatAndOverlap)
{
    for (TPixelFormat f : kFormats) {
        SCOPED_TRACE(FormatName(f));
        TBitmap b(3, 2, f);
        EXPECT_EQ(Picture(b), "WWW|WWW");
        // The black pixels sit in opposite corners, so rows copied with the wrong stride would
        // move at least the second one.
        b.Canvas()->SetPixel(0, 0, clBlack);
        b.Canvas()->SetPixel(2, 1, clBlack);
        b.SetWidth(5);
        EXPECT_EQ(FormatName(b.PixelFormat()), FormatName(f));
        EXPECT_EQ(Picture(b), "KWWWW|WWKWW");
        b.SetHeight(3);
        EXPECT_EQ(Picture(b), "KWWWW|WWKWW|WWWWW");
        // This drops the black pixel at 2, 1. When the bitmap grows again below, that place must
        // be white, not the old pixel.
        b.SetSize(2, 1);
        EXPECT_EQ(Picture(b), "KW");
        b.SetSize(9, 2); // past a byte of 1-bit pixels
        EXPECT_EQ(Picture(b), "KWWWWWWWW|WWWWWWWWW");
        EXPECT_EQ(FormatName(b.PixelFormat()), FormatName(f));
    }
}

TEST(Bitmap, ResizeKeepsACustomPalette)
{
    TBitmap b(2, 1, TPixelFormat::pf8bit);
    // White is entry 1 here, neither first nor last, so the area added by SetSize is white only if
    // its index suits this palette.
    b.SetPalette({clRed, clWhite, clBlue});
    b.Fill(clWhite);
    b.Canvas()->SetPixel(0, 0, clBlue);
    b.SetSize(3, 2);
    EXPECT_EQ(b.PaletteCount(), 3);
    EXPECT_EQ(Picture(b), "BWW|WWW");
}

TEST(Bitmap, AssignCopiesEverythingAndStaysIndependent)
{
    TBitmap source(4, 2, TPixelFormat::pf4bit);
    source.SetPalette({clRed, clLime, clBlue, clWhite});
    source.Fill(clWhite);
    source.Canvas()->SetPixel(1, 0, clBlue);
    TBitmap copy;
    copy.Assign(source);
    EXPECT_EQ(FormatName(copy.PixelFormat()), "pf4bit");
    EXPECT_EQ(copy.PaletteCount(), 4);
    EXPECT_EQ(copy.Palette(), source.Palette());
    EXPECT_EQ(Picture(copy), "WBWW|WWWW");
    // Writing to the copy must leave the source as it was, even if the two were to share storage
    // until the first write.
    copy.Canvas()->SetPixel(0, 0, clRed);
    EXPECT_EQ(Picture(source), "WBWW|WWWW");

    TBitmap viaGraphic;
    // The cast hides the static type, so the bitmap has to be recognised at run time.
    viaGraphic.Assign(static_cast<const TGraphic&>(source));
    EXPECT_EQ(Picture(viaGraphic), "WBWW|WWWW");
}

TEST(Bitmap, AssignFromAPictureItCannotTakeRaisesConvertError)
{
    TBitmap b(2, 2);
    try {
        b.Assign(TNoBitmap());
        // Reached only if Assign returns normally. It records a failure without throwing, so the
        // handler below does not run.
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, "Cannot assign a TNoBitmap to a TBitmap");
    }
    // The failed assignment must leave the target's size and pixels unchanged.
    EXPECT_EQ(Picture(b), "WW|WW");
}

TEST(Bitmap, FillRectIsClippedAndExclusive)
{
    // Rect(1, 1, 3, 2) paints columns 1 and 2 of row 1 and nothing else. An inverted rectangle
    // paints nothing; its corners are not swapped.
    struct Case {
        const char* what;
        TRect rect;
        const char* picture;
    } cases[] = {
        {"inside, right and bottom exclusive", Rect(1, 1, 3, 2), "WWWW|WRRW|WWWW"},
        {"over the top-left corner", Rect(-5, -5, 2, 1), "RRWW|WWWW|WWWW"},
        {"over the bottom-right corner", Rect(3, 2, 99, 99), "WWWW|WWWW|WWWR"},
        {"the whole bitmap and more", Rect(-1, -1, 5, 4), "RRRR|RRRR|RRRR"},
        {"empty", Rect(2, 1, 2, 3), "WWWW|WWWW|WWWW"},
        {"inverted", Rect(3, 2, 1, 0), "WWWW|WWWW|WWWW"},
        {"outside", Rect(4, 0, 9, 3), "WWWW|WWWW|WWWW"},
    };
    // These cover whole-byte pixels, two pixels to a byte and two bytes to a pixel. At 4 bits,
    // columns 1 and 2 start and end in the middle of a byte, so the neighbouring halves must
    // survive.
    for (TPixelFormat f : {TPixelFormat::pf24bit, TPixelFormat::pf4bit, TPixelFormat::pf16bit}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(FormatName(f) + ": " + c.what);
            TBitmap b = Primaries(f, 4, 3);
            b.Canvas()->Brush.Color = clRed;
            b.Canvas()->FillRect(c.rect);
            EXPECT_EQ(Picture(b), c.picture);
        }
    }
}

TEST(Bitmap, LineToLeavesOutTheEndPoint)
{
    // The minor coordinate is rounded to the nearest pixel. From 0, 0 to 1, 3 the exact x on rows
    // 0, 1 and 2 is 0, 1/3 and 2/3, which gives columns 0, 0 and 1; row 3 is the end point and
    // stays white.
    struct Case {
        const char* what;
        TPoint from, to;
        const char* picture;
    } cases[] = {
        {"horizontal", {0, 1}, {4, 1}, "WWWWW|RRRRW|WWWWW|WWWWW"},
        {"leftwards", {4, 2}, {1, 2}, "WWWWW|WWWWW|WWRRR|WWWWW"},
        {"vertical", {2, 0}, {2, 3}, "WWRWW|WWRWW|WWRWW|WWWWW"},
        {"diagonal", {0, 0}, {3, 3}, "RWWWW|WRWWW|WWRWW|WWWWW"},
        {"steep", {0, 0}, {1, 3}, "RWWWW|RWWWW|WRWWW|WWWWW"},
        {"shallow upwards", {0, 3}, {3, 2}, "WWWWW|WWWWW|WWRWW|RRWWW"},
        {"no length", {2, 2}, {2, 2}, "WWWWW|WWWWW|WWWWW|WWWWW"},
        {"from outside", {-2, 0}, {2, 0}, "RRWWW|WWWWW|WWWWW|WWWWW"},
        {"to outside", {3, 3}, {8, 3}, "WWWWW|WWWWW|WWWWW|WWWRR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBitmap b(5, 4);
        TBitmapCanvas& canvas = *b.Canvas();
        canvas.Pen.Color = clRed;
        canvas.MoveTo(c.from.x, c.from.y);
        canvas.LineTo(c.to.x, c.to.y);
        EXPECT_EQ(Picture(b), c.picture);
        // The pen moves to the requested end even if that pixel is not painted, lies outside the
        // bitmap or equals the start.
        EXPECT_EQ(canvas.PenPos, c.to);
    }
}

TEST(Bitmap, LinesJoinWithoutGaps)
{
    // Each LineTo starts where the last one ended, which it left out.
    TBitmap b(4, 3);
    TBitmapCanvas& canvas = *b.Canvas();
    canvas.Pen.Color = clBlue;
    canvas.MoveTo(0, 0);
    canvas.LineTo(3, 0);
    canvas.LineTo(3, 2);
    canvas.LineTo(0, 2);
    // The lines paint 3 + 2 + 3 = 8 pixels. Each corner is painted by the line that leaves it, and
    // only the last end point, 0, 2, stays white.
    EXPECT_EQ(Picture(b), "BBBB|WWWB|WBBB");
}

TEST(Bitmap, DrawIsClippedToTheTarget)
{
    // A 3 x 2 source: R G B over K W R.
    auto source = [](TPixelFormat f) {
        TBitmap s = Primaries(f, 3, 2);
        const TColor c[] = {clRed, clLime, clBlue, clBlack, clWhite, clRed};
        for (int i = 0; i < 6; ++i)
            s.Canvas()->SetPixel(i % 3, i / 3, c[i]);
        return s;
    };
    // At -1, -1 only the source's lower row from column 1 on is visible, so W R lands at the top
    // left. The far positions check that clipping copes with offsets near the integer limits.
    struct Case {
        const char* what;
        int x, y;
        const char* picture;
    } cases[] = {
        {"inside", 1, 1, "WWWW|WRGB|WKWR"},
        {"over the top-left corner", -1, -1, "WRWW|WWWW|WWWW"},
        {"over the bottom-right corner", 2, 2, "WWWW|WWWW|WWRG"},
        {"left of it", -3, 0, "WWWW|WWWW|WWWW"},
        {"far below", 0, 1000000, "WWWW|WWWW|WWWW"},
        {"far to the left", INT32_MIN + 1, 0, "WWWW|WWWW|WWWW"},
    };
    // Four pairs keep the format and two change it, so both plain copies and copies that convert
    // colours are covered.
    const std::pair<TPixelFormat, TPixelFormat> pairs[] = {
        {TPixelFormat::pf24bit, TPixelFormat::pf24bit}, {TPixelFormat::pf16bit, TPixelFormat::pf16bit},
        {TPixelFormat::pf32bit, TPixelFormat::pf32bit}, {TPixelFormat::pf8bit, TPixelFormat::pf8bit},
        {TPixelFormat::pf24bit, TPixelFormat::pf4bit},  {TPixelFormat::pf1bit, TPixelFormat::pf15bit},
    };
    for (const auto& [from, to] : pairs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(FormatName(from) + " onto " + FormatName(to) + ": " + c.what);
            const TBitmap s = source(from);
            TBitmap target = Primaries(to, 4, 3);
            // For the 1-bit source, "WRGB" becomes "WKKK". White needs no change, whether it comes
            // from the source or from the target's background.
            std::string expected = c.picture;
            if (from == TPixelFormat::pf1bit) // black and white only: the primaries are nearer black
                for (char& ch : expected)
                    if (ch == 'R' || ch == 'G' || ch == 'B')
                        ch = 'K';
            target.Canvas()->Draw(c.x, c.y, s);
            EXPECT_EQ(Picture(target), expected);
        }
    }
}

TEST(Bitmap, DrawOntoItselfReadsThePixelsAsTheyWere)
{
    TBitmap b(4, 1);
    b.Canvas()->SetPixel(0, 0, clRed);
    b.Canvas()->SetPixel(1, 0, clBlue);
    // Source and target overlap by three pixels. Copying in place from left to right would read
    // back the red just written and give "RRRR"; the old R, B and W must move one place right, and
    // the fourth pixel is clipped.
    b.Canvas()->Draw(1, 0, b);
    EXPECT_EQ(Picture(b), "RRBW");
}
