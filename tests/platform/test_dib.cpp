// The DIB decoder as icons and metafiles reach it: a packed DIB (no file header) decodes to
// the pixels the same DIB gives in a BMP file, is refused for the same reason with the
// caller's message, and obeys the readers' pixel limit.
#include "BmpBuilder.h"
#include "Dib.h"
#include "Metafile.h"
#include "PixelBudget.h"

#include "../support/PictureTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

const char* const kCallerMessage = "Picture inside is not valid";

TBitmap LoadBmp(const Bytes& bytes)
{
    TMemoryStream s = StreamOf(bytes);
    TBitmap b;
    b.LoadFromStream(s);
    return b;
}

// The DIB of a BMP file: everything after its 14-byte file header.
Bytes Packed(const TBmpBuilder& f)
{
    const Bytes file = f.Bytes();
    // What stays is the info header, any masks and palette, then the pixels, which is the layout a
    // packed DIB has.
    return Bytes(file.begin() + 14, file.end());
}

QImage DecodePacked(const Bytes& dib, TDibAlpha alpha)
{
    // The reader carries the message for a refusal, so the decoder's errors come out in the
    // caller's words. PixelOffset is applied to this same reader, hence counts from the start of
    // the DIB and not from a file header.
    const TByteReader info(dib.data(), dib.size(), kCallerMessage);
    const TDibHeader h = ReadDibHeader(info);
    return DecodeDibImage(h, info.From(h.PixelOffset), h.Height, alpha);
}

TBmpBuilder Dib(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression, Bytes pixels)
{
    TBmpBuilder f;
    f.Width = width;
    f.Height = height;
    f.BitCount = bits;
    f.Compression = compression;
    // Pixels are raw file bytes: the caller pads rows to four bytes and puts the bottom row first
    // unless the height is negative.
    f.Pixels = std::move(pixels);
    return f;
}

std::string Reason(const std::function<void()>& load)
{
    try {
        load();
    } catch (const EInvalidGraphic& e) {
        return e.Reason;
    }
    // Reached when load throws nothing. The word differs from the reasons in the tables, so a
    // picture that wrongly opens fails the comparison with a readable text.
    return "accepted";
}

} // namespace

TEST(Dib, PackedDibGivesThePixelsOfTheBmpFile)
{
    struct Case {
        const char* what;
        TBmpBuilder dib;
    } cases[] = {
        // 5-bit 3 is 24 when the high bits are replicated and 25 when rounded.
        {"16 bits 5-5-5, low values", Dib(3, 1, 16, 0, {0x63, 0x0C, 0x21, 0x04, 0xFF, 0x7F, 0, 0})},
        {"16 bits 5-6-5 bit fields", [] {
             // Little-endian words 0x1923 and 0x0841. The first splits into red 3, green 9, blue
             // 3; the second into red 1, green 2, blue 1.
             TBmpBuilder f = Dib(2, 1, 16, 3, {0x23, 0x19, 0x41, 0x08});
             f.Masks = {0xF800, 0x07E0, 0x001F};
             return f;
         }()},
        {"16 bits 4-4-4-4 in a V5 header", [] {
             // The words are 0xF231 and 0x0FF8. By the masks below the first has alpha 15, red 2,
             // green 3, blue 1, and the second has alpha 0, which must not show because the test
             // decodes with Ignore.
             TBmpBuilder f = Dib(2, 1, 16, 3, {0x31, 0xF2, 0xF8, 0x0F});
             f.HeaderSize = 124;
             f.Masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
             return f;
         }()},
        {"32 bits 10-10-10", [] {
             // The word is 0x3FF80BFF: red 1023, green 514, blue 1023, so ten bits have to be
             // scaled down to eight.
             TBmpBuilder f = Dib(1, 1, 32, 3, {0xFF, 0x0B, 0xF8, 0x3F});
             f.Masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
             return f;
         }()},
        {"24 bits, top-down, odd width", Dib(3, -2, 24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,
                                                              9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0})},
        {"8 bits, three colours", [] {
             // Indices 2, 0, 1 and one byte that pads the row to four.
             TBmpBuilder f = Dib(3, 1, 8, 0, {2, 0, 1, 0});
             f.ColoursUsed = 3, f.Palette = {clTeal, clMaroon, RGB(1, 2, 3)};
             return f;
         }()},
        {"RLE8", [] {
             // A run of three pixels of index 1, end of line, three literal indices 2, 0, 1 with a
             // pad byte, end of bitmap. Both rows stop one pixel short of the width of 4, so the
             // two paths must also agree on pixels the data never sets.
             TBmpBuilder f = Dib(4, 2, 8, 1, {3, 1, 0, 0, 0, 3, 2, 0, 1, 0, 0, 1});
             f.ColoursUsed = 3, f.Palette = {clBlack, clRed, clLime};
             return f;
         }()},
        {"RLE4", [] {
             // A run of three pixels alternates between the two halves of 0x12, giving indices 1,
             // 2, 1; then comes the end of bitmap.
             TBmpBuilder f = Dib(3, 1, 4, 2, {3, 0x12, 0, 1});
             f.ColoursUsed = 3, f.Palette = {clBlack, clRed, clLime};
             return f;
         }()},
        {"core header, 1 bit", [] {
             // The top three bits of 0xA0 are 1, 0, 1: olive, navy, olive. The 12-byte header is
             // followed by palette entries of three bytes, not four.
             TBmpBuilder f = Dib(3, 1, 1, 0, {0xA0, 0, 0, 0});
             f.HeaderSize = 12, f.Palette = {clNavy, clOlive};
             return f;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TBitmap file = LoadBmp(c.dib.Bytes());
        const QImage packed = DecodePacked(Packed(c.dib), TDibAlpha::Ignore);
        ASSERT_EQ(packed.width(), file.Width());
        ASSERT_EQ(packed.height(), file.Height());
        for (int y = 0; y < file.Height(); ++y)
            for (int x = 0; x < file.Width(); ++x) {
                const TColor want = file.GetPixel(x, y);
                // qRgb gives an opaque value and the whole pixel is compared, so this also
                // requires alpha 255 from the packed path.
                EXPECT_EQ(packed.pixel(x, y), qRgb(GetRValue(want), GetGValue(want), GetBValue(want)))
                    << "at " << x << "," << y;
            }
    }
}

TEST(Dib, PackedDibIsRefusedForTheReasonOfTheBmpFileWithTheCallersMessage)
{
    struct Case {
        const char* what;
        TBmpBuilder dib;
        const char* reason;
    } cases[] = {
        {"two planes", [] { TBmpBuilder f = Dib(1, 1, 24, 0, Bytes(4, 0)); f.Planes = 2; return f; }(), "planes"},
        {"bit count 2", Dib(1, 1, 2, 0, Bytes(4, 0)), "bit count"},
        {"RLE8 on 24 bits", Dib(1, 1, 24, 1, Bytes(4, 0)), "bit count"},
        {"overlapping masks", [] {
             // The red and green masks share bit 11 (0x0800).
             TBmpBuilder f = Dib(1, 1, 16, 3, Bytes(4, 0));
             f.Masks = {0xF800, 0x0FE0, 0x001F};
             return f;
         }(), "overlapping masks"},
        {"index beyond the palette", [] {
             // Two colours allow indices 0 and 1; the second pixel asks for 2.
             TBmpBuilder f = Dib(2, 1, 8, 0, {0, 2, 0, 0});
             f.ColoursUsed = 2, f.Palette = {clBlack, clWhite};
             return f;
         }(), "palette index"},
        {"run lengths without an end", [] {
             // The single run fills the bottom row of two pixels, then the data stops with no
             // end-of-bitmap code.
             TBmpBuilder f = Dib(2, 2, 8, 1, {2, 0});
             f.ColoursUsed = 1, f.Palette = {clBlack};
             return f;
         }(), "run lengths without an end"},
        {"rows cut short", Dib(2, 2, 24, 0, Bytes(12, 0)), "pixel data cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file path must fail first for the expected reason, so the packed path below is held
        // to the same text and not merely to some failure.
        EXPECT_EQ(Reason([&] { LoadBmp(c.dib.Bytes()); }), c.reason);
        const Bytes dib = Packed(c.dib);
        try {
            DecodePacked(dib, TDibAlpha::Ignore);
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message, kCallerMessage);
            EXPECT_STREQ(e.Reason, c.reason);
        }
    }
}

TEST(Dib, AlphaIsKeptOnlyWhereAsked)
{
    // Bytes are stored blue, green, red, fourth byte. Red 0x10 and blue 0x30 differ so that
    // swapped channels are noticed below.
    TBmpBuilder plain = Dib(1, 1, 32, 0, {0x30, 0x20, 0x10, 0x80});
    TBmpBuilder fields = Dib(1, 1, 32, 6, {0x30, 0x20, 0x10, 0x80});
    fields.Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    TBmpBuilder fieldsWithoutAlpha = Dib(1, 1, 32, 3, {0x30, 0x20, 0x10, 0x80});
    fieldsWithoutAlpha.Masks = {0xFF0000, 0xFF00, 0xFF};
    struct Case {
        const char* what;
        const TBmpBuilder& dib;
        TDibAlpha alpha;
        int expected;
    } cases[] = {
        {"fourth byte, used", plain, TDibAlpha::Use, 0x80},
        {"fourth byte, ignored", plain, TDibAlpha::Ignore, 255},
        {"alpha bit field, used", fields, TDibAlpha::Use, 0x80},
        {"bit fields without alpha", fieldsWithoutAlpha, TDibAlpha::Use, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = DecodePacked(Packed(c.dib), c.alpha);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), c.expected);
        EXPECT_EQ(qRed(image.pixel(0, 0)), 0x10);
        EXPECT_EQ(qBlue(image.pixel(0, 0)), 0x30);
    }
}

// The fuzz targets lower the pixel limit; pictures inside metafiles obey it too.
TEST(Dib, LoweredPixelLimitReachesPicturesInsideMetafiles)
{
    const Bytes wmf = FixtureBytes(QStringLiteral("metafile/wmf-bitmaps.wmf"));
    TMetafile metafile;
    // The file has to load under the normal limit first; otherwise the refusal below would prove
    // nothing about the lowered one.
    ASSERT_EQ(LoadRefusal(metafile, wmf), std::nullopt);
    const std::optional<TRefused> refused = [&] {
        // The budget lives just as long as this lambda, and the result is built before it goes out
        // of scope. A limit of 4 pixels is small enough for the pictures inside the metafile to
        // exceed.
        const TPixelBudget budget(4);
        return LoadRefusal(metafile, wmf);
    }();
    EXPECT_EQ(refused, (TRefused{"Metafile is not valid", EInvalidGraphic::kOverLimit}));
}
