// The readers' budgets: a picture whose header declares more pixels than the budget is
// refused before anything is allocated, and a file that would keep a reader busy far beyond
// its size (repeated JPEG scans, metafile records that fill the frame again and again) is
// refused too. The hostile files come from scripts/make-bombs.py.
#include "PictureTesting.h"
#include "PixelBudget.h"

#include "Metafile.h"
#include "Picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

TEST(Budgets, HostileFilesAreRefusedWithTheReadersMessage)
{
    const struct {
        const char* File;
        const char* Message;
    } cases[] = {
        {"bombs/gif-screen.gif", "GIF image is too large (32768x32767)"},
        {"bombs/jpeg-baseline.jpg", "JPEG image is too large (32768x32768)"},
        {"bombs/jpeg-progressive.jpg", "JPEG image is too large (32768x32768)"},
        {"bombs/emf-frame.emf", "Metafile is too large (32768x32768)"},
        {"bombs/wmf-box.wmf", "Metafile is too large (32767x32767)"},
        {"bombs/bmp-header.bmp", "Bitmap image is not valid"},
        {"bombs/png-width-rgba16.png", "PNG image is too large (2147483647x1)"},
        {"bombs/png-width-rgba8.png", "PNG image is too large (2147483647x1)"},
        {"bombs/png-square.png", "PNG image is too large (2147483647x2147483647)"},
        {"bombs/jpeg-scans-1000.jpg", "JPEG image has too many scans (more than 100)"},
        {"bombs/jpeg-scans-20000.jpg", "JPEG image has too many scans (more than 100)"},
        {"bombs/emf-fills.emf", "Metafile paints too much (more than 64 times its frame)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        TPicture picture;
        try {
            picture.LoadFromFile(FixturePath(QString::fromLatin1(c.File)));
            ADD_FAILURE() << "opened";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message, QString::fromLatin1(c.Message));
            EXPECT_STREQ(e.Reason, EInvalidGraphic::kOverLimit);
        }
        EXPECT_EQ(picture.Graphic(), nullptr);
    }
}

TEST(Budgets, APictureOfExactlyTheBudgetOpensAndOnePixelMoreDoesNot)
{
    EXPECT_EQ(MaxDecodedPixels(), std::int64_t(1) << 28) << "the default, with PARVALO_MAX_PIXELS unset";
    for (const char* file : {"gif/gif89a.gif", "jpeg/colour.jpg", "bmp/info-24.bmp", "metafile/figures.emf",
                             "metafile/figures.wmf"}) {
        SCOPED_TRACE(file);
        const QString path = FixturePath(QString::fromLatin1(file));
        TPicture picture;
        picture.LoadFromFile(path);
        const std::int64_t pixels = std::int64_t(picture.Width()) * picture.Height();
        {
            const TPixelBudget exact(pixels);
            TPicture again;
            EXPECT_NO_THROW(again.LoadFromFile(path));
        }
        const TPixelBudget under(pixels - 1);
        TPicture refused;
        EXPECT_THROW(refused.LoadFromFile(path), EInvalidGraphic);
    }
}

// The one check every reader makes from its header, in integers: sides of any 64-bit value,
// whose product would overflow, are refused rather than wrapped into the budget.
TEST(Budgets, TheSizeCheckIsExactForEverySide)
{
    const TPixelBudget budget(1000);
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        const char* Name;
        std::int64_t Width, Height;
        bool Within;
    } cases[] = {
        {"no pixels", 0, 0, true},
        {"exactly the budget", 1000, 1, true},
        {"exactly the budget, the other way", 8, 125, true},
        {"one pixel over", 1001, 1, false},
        {"no pixels but a side too long", kMaxBitmapDimension + std::int64_t(1), 0, false},
        {"a negative side", -1, 5, false},
        {"both sides negative", -1000, -1, false},
        {"a product that wraps to 0", std::int64_t(1) << 32, std::int64_t(1) << 32, false},
        {"the largest sides", kMax, kMax, false},
        {"the smallest sides", kMin, kMin, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(WithinPixelBudget(c.Width, c.Height), c.Within);
        if (c.Within) {
            EXPECT_NO_THROW(CheckPixelBudget(c.Width, c.Height, "GIF image is too large (%dx%d)"));
            continue;
        }
        try {
            CheckPixelBudget(c.Width, c.Height, "GIF image is too large (%dx%d)");
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& e) {
            const QString want = QStringLiteral("GIF image is too large (%1x%2)").arg(c.Width).arg(c.Height);
            EXPECT_EQ(e.Message.toStdString(), want.toStdString());
            EXPECT_STREQ(e.Reason, EInvalidGraphic::kOverLimit);
        }
    }
}

// PARVALO_MAX_PIXELS is read when the budget is first needed, so a value set by then counts.
// Each row runs in a fresh copy of the test program, whose budget nobody has asked for yet.
TEST(BudgetsDeathTest, TheEnvironmentIsReadWhenTheBudgetIsFirstNeeded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* Value;
        std::int64_t Budget;
    } cases[] = {
        {"12345", 12345},
        {" 77 ", 77},
        {"0", 0},
        {"99999999999", kMaxBitmapPixels},
        {"-5", kDefaultMaxDecodedPixels},
        {"many", kDefaultMaxDecodedPixels},
        {"", kDefaultMaxDecodedPixels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EXIT(
            {
                qputenv("PARVALO_MAX_PIXELS", c.Value);
                std::_Exit(MaxDecodedPixels() == c.Budget ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A 100 x 100 pixel enhanced metafile (96 dpi) whose records each fill the whole frame.
std::vector<std::uint8_t> FramesFilled(int count)
{
    std::vector<std::uint32_t> words = {1, 88, 0, 0, 99, 99, 0, 0, 2646, 2646, 0x464D4520, 0x10000, 0, 0, 1, 0, 0, 0,
                                        960, 480, 254, 127};
    for (int i = 0; i < count; ++i)
        words.insert(words.end(), {43, 24, 0, 0, 100, 100}); // EMR_RECTANGLE
    words.insert(words.end(), {14, 20, 0, 16, 20});          // EMR_EOF
    words[12] = std::uint32_t(words.size() * 4);              // nBytes
    words[13] = std::uint32_t(count + 2);                     // nRecords
    words[14] = 1;                                            // nHandles, with nReserved 0 in the high half
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

TEST(Budgets, AMetafileMayPaintItsFrameSixtyTimesOver)
{
    for (const auto& [count, opens] : {std::pair{1, true}, std::pair{60, true}, std::pair{70, false}}) {
        SCOPED_TRACE(count);
        TMemoryStream s = StreamOf(FramesFilled(count));
        TMetafile metafile;
        if (opens)
            EXPECT_NO_THROW(metafile.LoadFromStream(s));
        else
            EXPECT_THROW(metafile.LoadFromStream(s), EInvalidGraphic);
    }
}

} // namespace
