// More helpers for the picture tests: stream bytes, pixel differences, Pillow as a second
// decoder.
#pragma once

#include "Graphics.h"
#include "PictureTesting.h"
#include "PixelBudget.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <vector>

inline std::vector<std::uint8_t> BytesOf(const TMemoryStream& s)
{
    return {s.Memory(), s.Memory() + s.Size()};
}

// The largest difference of any channel of any pixel between the bitmap and the image
// (which must have the same size), over rows [top, bottom).
inline int MaxDifference(const TBitmap& bitmap, const QImage& image, int top = 0, int bottom = -1)
{
    if (bottom < 0)
        bottom = image.height();
    int worst = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const TColor c = bitmap.GetPixel(x, y);
            const QRgb q = image.pixel(x, y);
            worst = std::max({worst, std::abs(int(GetRValue(c)) - qRed(q)), std::abs(int(GetGValue(c)) - qGreen(q)),
                              std::abs(int(GetBValue(c)) - qBlue(q))});
        }
    return worst;
}

// Every pixel of a, as TColor values, equals the pixel of b at the same place.
inline bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y))
                return false;
    return true;
}

// Readable test output for texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// Runs a Python script with Pillow on /usr/bin/python3 and gives its standard output, or
// sets skip to the reason it cannot run here.
inline QString RunPillow(const char* script, const QStringList& args, QString* skip)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python)) {
        *skip = QStringLiteral("no /usr/bin/python3 to run Pillow");
        return {};
    }
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import PIL")});
    if (!probe.waitForFinished() || probe.exitCode() != 0) {
        *skip = QStringLiteral("Pillow is not installed for /usr/bin/python3");
        return {};
    }
    QProcess run;
    run.start(python, QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args);
    EXPECT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
}

// A picture of `colours` distinct colours (at most 2^24 and the number of pixels), spread
// over an odd width.
inline TBitmap Colours(int colours, int w = 47, int h = 31)
{
    TBitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto i = unsigned((std::int64_t(y) * w + x) * 7919 % colours);
            b.SetPixel(x, y, RGB(i * 37, i >> 8, i >> 16));
        }
    return b;
}

// Pictures for the lossless writers, each with what it must be stored as: a palette of
// PaletteEntries colours at Depth bits per pixel, or (PaletteEntries 0) 8-bit RGB.
struct TLosslessSample {
    const char* Name;
    TBitmap Source;
    int Depth, PaletteEntries;
};

inline std::vector<TLosslessSample> LosslessSamples()
{
    auto as = [](TBitmap b, TPixelFormat f) {
        b.SetPixelFormat(f);
        return b;
    };
    TBitmap sixteenBit(47, 31, TPixelFormat::pf16bit);
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 47; ++x)
            sixteenBit.SetPixel(x, y, RGB(unsigned(x) * 5, unsigned(y) * 8, 128));
    return {
        {"two colours", Colours(2), 1, 2},
        {"three colours", Colours(3), 2, 3},
        {"four colours", Colours(4), 2, 4},
        {"sixteen colours", Colours(16), 4, 16},
        {"seventeen colours", Colours(17), 8, 17},
        {"256 colours", Colours(256), 8, 256},
        {"257 colours", Colours(257), 8, 0},
        {"a photo-like picture", Colours(47 * 31), 8, 0},
        {"one pixel", Colours(1, 1, 1), 1, 1},
        // Paletted bitmaps keep their own palette.
        {"a 1-bit bitmap", as(Colours(2), TPixelFormat::pf1bit), 1, 2},
        {"a 4-bit bitmap", as(Colours(5), TPixelFormat::pf4bit), 4, 16},
        {"a 16-bit bitmap", sixteenBit, 8, 0},
        {"a 32-bit bitmap", as(Colours(2000), TPixelFormat::pf32bit), 8, 0},
    };
}

// A damaged file made from a good one, and the message the reader must raise for it.
struct TDamage {
    const char* Name;
    std::function<void(std::vector<std::uint8_t>&)> Damage;
    QString Message;
    const char* Reason = nullptr; // the check that refuses it
    friend void PrintTo(const TDamage& d, std::ostream* os) { *os << d.Name; }
};

// Loads the good fixture, then its damaged form: the reader must raise EInvalidGraphic with
// the message and the reason and keep the picture it had.
inline void ExpectRefusal(TGraphic& reader, const QString& fixture, const TDamage& damage)
{
    std::vector<std::uint8_t> bytes = FixtureBytes(fixture);
    TMemoryStream good = StreamOf(bytes);
    reader.LoadFromStream(good);
    const int w = reader.Width(), h = reader.Height();
    damage.Damage(bytes);
    TMemoryStream bad = StreamOf(bytes);
    try {
        reader.LoadFromStream(bad);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, damage.Message);
        EXPECT_STREQ(e.Reason, damage.Reason);
    }
    EXPECT_EQ(reader.Width(), w);
    EXPECT_EQ(reader.Height(), h);
}

// A fixture and how many levels each channel of our decoding may lie from another reader's
// decoding of the same file, stored beside it.
struct TReferenceSample {
    const char* Name;
    int Tolerance;
    friend void PrintTo(const TReferenceSample& s, std::ostream* os) { *os << s.Name; }
};

// Decodes <folder>/<name>.<extension> as that kind of picture: a 24-bit bitmap within the
// sample's tolerance of the image <folder>/<name>.<referenceExtension>.
template <class TPictureKind>
void ExpectDecodesLikeReference(const char* folder, const char* extension, const char* referenceExtension,
                                const TReferenceSample& sample)
{
    const auto path = [&](const char* ext) {
        return QStringLiteral("%1/%2.%3").arg(QLatin1String(folder), QLatin1String(sample.Name), QLatin1String(ext));
    };
    const QImage reference(FixturePath(path(referenceExtension)));
    const TBitmap b = DecodeAs<TPictureKind>(FixtureBytes(path(extension)));
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(CompareWithImage(b, reference, sample.Tolerance).toStdString(), "");
}

// The reader refuses the fixture of that many pixels while the pixel budget is one short of
// it (with the message, when one is given), and reads it within a budget of exactly its size.
inline void ExpectRefusedJustOverTheBudget(TGraphic& reader, const QString& fixture, std::int64_t pixels,
                                           const char* message = nullptr)
{
    TMemoryStream s = StreamOf(FixtureBytes(fixture));
    {
        const TPixelBudget under(pixels - 1);
        try {
            reader.LoadFromStream(s);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& e) {
            if (message) {
                EXPECT_EQ(e.Message.toStdString(), message);
            }
        }
    }
    const TPixelBudget exact(pixels);
    s.SetPosition(0);
    EXPECT_NO_THROW(reader.LoadFromStream(s));
}
