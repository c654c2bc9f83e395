/*
 * Checks WebP reading and writing through TWebPImage. Fixtures are decoded and compared with
 * reference pictures, damaged copies of one lossy file must be refused with libwebp's reason, and
 * a lowered pixel limit must stop both a still and an animated picture. Written pictures are
 * decoded again and must match exactly, which only the lossless form allows, so the file's header
 * is checked too.
 */
#include "ImageFixtures.h"
#include "Webp.h"

#include <gtest/gtest.h>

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
