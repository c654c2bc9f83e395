// Fixture files and pixel comparisons shared by the picture reader tests.
#pragma once

#include "Graphics.h"

#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

inline QString FixturePath(const QString& relative)
{
    return QStringLiteral(PARVALO_TEST_DATA "/") + relative;
}

inline std::vector<std::uint8_t> FixtureBytes(const QString& relative)
{
    QFile f(FixturePath(relative));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative.toStdString();
    const QByteArray all = f.readAll();
    return {all.begin(), all.end()};
}

inline TMemoryStream StreamOf(const std::vector<std::uint8_t>& bytes)
{
    TMemoryStream s;
    s.Write(bytes.data(), bytes.size());
    s.SetPosition(0);
    return s;
}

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
