#include "ImageFixtures.h"
#include "ScanThreads.h"
#include "WebpAnimation.h"
#include "Webp.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TBitmap Decode(const std::vector<std::uint8_t>& bytes) { return DecodeAs<TWebPImage>(bytes); }
std::vector<std::uint8_t> Encode(const TBitmap& b) { return EncodeAs<TWebPImage>(b); }

} // namespace

// Each fixture against Pillow's decoding of the same file (tests/data/webp/make_fixtures.py),
// which runs libwebp as we do; Pillow's alpha compositing may round one level apart.
class WebpReadsLikePillow : public ::testing::TestWithParam<TReferenceSample> {};

TEST_P(WebpReadsLikePillow, PixelsMatchTheReference)
{
    ExpectDecodesLikeReference<TWebPImage>("webp", "webp", "ppm", GetParam());
}

// The number is the difference allowed, in colour levels: none for the two plain pictures, one for
// those with alpha and for the animation.
INSTANTIATE_TEST_SUITE_P(Fixtures, WebpReadsLikePillow,
                         ::testing::Values(TReferenceSample{"lossy", 0}, TReferenceSample{"lossless", 0},
                                           TReferenceSample{"lossy_alpha", 1}, TReferenceSample{"lossless_alpha", 1},
                                           TReferenceSample{"animated", 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

class WebpRefuses : public ::testing::TestWithParam<TDamage> {};

TEST_P(WebpRefuses, WithLibwebpsReasonAndKeepsThePicture)
{
    TWebPImage reader;
    ExpectRefusal(reader, QStringLiteral("webp/lossy.webp"), GetParam());
}

// NotAWebp spoils the form type at byte 8, where a RIFF file says what it holds, so the RIFF mark
// itself stays intact.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebpRefuses,
    ::testing::Values(
        TDamage{"Empty", [](auto& b) { b.clear(); },
                QStringLiteral("WebP image is not valid: invalid parameter"), "invalid parameter"},
        TDamage{"NotAWebp", [](auto& b) { b[8] = 'X'; },
                QStringLiteral("WebP image is not valid: bitstream error"), "bitstream error"},
        TDamage{"CutShort", [](auto& b) { b.resize(b.size() / 2); },
                QStringLiteral("WebP image is not valid: not enough data"), "not enough data"},
        TDamage{"DamagedBitstream",
                [](auto& b) {
                    // Starts past the headers, so the file is still recognised and the coded
                    // picture is what fails. XOR with a non-zero value is certain to change each
                    // byte.
                    for (std::size_t i = 40; i < b.size(); ++i)
                        b[i] ^= 0x5A;
                },
                QStringLiteral("WebP image is not valid: bitstream error"), "bitstream error"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(WebpRead, LoweredPixelLimitRefusesBeforeDecoding)
{
    for (const char* name : {"webp/lossy.webp", "webp/animated.webp"}) {
        SCOPED_TRACE(name);
        TWebPImage webp;
        // 37 x 23 is 851 pixels, the size that the message names for both files.
        ExpectRefusedJustOverTheBudget(webp, QString::fromLatin1(name), 37 * 23, "WebP image is too large (37x23)");
    }
}

// An animation shows its first frame on the canvas, which starts transparent: white outside
// the frame, the frame's own pixels where it lies, at the canvas's corner, in its middle or at
// its far corner.
TEST(WebpRead, FirstFrameSitsOnAWhiteCanvasAtItsOffset)
{
    TBitmap frame(7, 5);
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x)
            frame.SetPixel(x, y, RGB(30 * x, 40 * y, 200 - 20 * x));
    for (const TPoint at : {TPoint{0, 0}, TPoint{10, 8}, TPoint{32, 24}}) {
        SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
        const TBitmap b = Decode(OneFrameAnimation(40, 30, frame, at.x, at.y));
        ASSERT_EQ(b.Width(), 40);
        ASSERT_EQ(b.Height(), 30);
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                const bool inside = x >= at.x && x < at.x + frame.Width() && y >= at.y && y < at.y + frame.Height();
                ASSERT_EQ(b.GetPixel(x, y), inside ? frame.GetPixel(x - at.x, y - at.y) : clWhite) << x << "," << y;
            }
    }
}

// A 94-byte file of a 16383 x 16383 canvas with a one-pixel frame: the canvas, not the frame,
// is what the pixel budget weighs.
TEST(WebpRead, TheCanvasCountsAgainstThePixelBudget)
{
    const std::vector<std::uint8_t> bomb = OneFrameAnimation(16383, 16383, TBitmap(1, 1), 0, 0);
    EXPECT_EQ(bomb.size(), 94u);
    const TPixelBudget under(std::int64_t(16383) * 16383 - 1);
    TWebPImage webp;
    EXPECT_EQ(LoadRefusal(webp, bomb), (TRefused{"WebP image is too large (16383x16383)", EInvalidGraphic::kOverLimit}));
}

// A name ending in .webp is written as lossless WebP: every picture reads back exactly.
TEST(WebpWrite, RoundTripsExactly)
{
    for (const TLosslessSample& r : LosslessSamples()) {
        SCOPED_TRACE(r.Name);
        const std::vector<std::uint8_t> bytes = Encode(r.Source);
        // Fatal, because the next line reads bytes 8 to 15 and a shorter result would be overrun.
        ASSERT_GT(bytes.size(), 16u);
        // The form type is followed directly by the first chunk's name, "VP8L" for lossless data;
        // a lossy file would have "VP8 " there.
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WEBPVP8L"); // lossless
        EXPECT_TRUE(SamePixels(Decode(bytes), r.Source));
    }
}

// A photograph's worth of scattered colours, through the encoder's progress reports: they
// rise to the whole, and the picture still reads back exactly.
TEST(WebpWrite, TellsItsProgressUpToTheWhole)
{
    const TBitmap picture = ScatteredImage(640, 480);
    TWebPImage webp;
    webp.Assign(picture);
    std::vector<int> told;
    webp.OnProgress = [&](int percent) { told.push_back(percent); };
    TMemoryStream stream;
    webp.SaveToStream(stream);
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), 100);
    EXPECT_TRUE(SamePixels(Decode(BytesOf(stream)), picture));
}

TEST(WebpWrite, RefusesWhatWebpCannotHold)
{
    // An empty picture, and one that is a single pixel wider than the 16383 WebP allows.
    for (const TBitmap& b : {TBitmap(), TBitmap(16384, 1)}) {
        TWebPImage webp;
        webp.Assign(b);
        TMemoryStream s;
        // The refusal must come from the save, not from Assign; the width printed on failure, 0 or
        // 16384, tells which picture it was.
        EXPECT_THROW(webp.SaveToStream(s), EInvalidGraphic) << b.Width();
    }
}
