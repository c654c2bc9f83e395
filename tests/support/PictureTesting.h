// Helpers for the picture readers' tests: fixture bytes, streams, drawing as the main
// window draws a picture that cannot be assigned, and comparison with an expected image.
#pragma once

#include "Classes.h"
#include "Graphics.h"
#include "Picture.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

inline QString FixturePath(const QString& relative)
{
    return QStringLiteral(PARVALO_TEST_DATA "/") + relative;
}

inline std::vector<std::uint8_t> FixtureBytes(const QString& relative)
{
    return ReadWholeFile(FixturePath(relative));
}

// A picture file of any kind as the program opens it: the kind its name says, as a bitmap.
inline TBitmap PictureFromFile(const QString& file)
{
    TPicture picture;
    picture.LoadFromFile(file);
    TBitmap b;
    PictureToBitmap(picture, b);
    return b;
}

inline TMemoryStream StreamOf(const std::vector<std::uint8_t>& bytes)
{
    TMemoryStream s;
    if (!bytes.empty())
        s.Write(bytes.data(), bytes.size());
    s.SetPosition(0);
    return s;
}

inline void Put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v)
{
    b.at(at) = std::uint8_t(v);
    b.at(at + 1) = std::uint8_t(v >> 8);
}
inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// Decodes the bytes as a picture of that kind and converts it to a bitmap by assignment.
template <class TPictureKind> TBitmap DecodeAs(const std::vector<std::uint8_t>& bytes)
{
    TPictureKind picture;
    TMemoryStream s = StreamOf(bytes);
    picture.LoadFromStream(s);
    TBitmap b;
    b.Assign(picture);
    return b;
}

// The bytes that a picture of that kind writes for the bitmap.
template <class TPictureKind> std::vector<std::uint8_t> EncodeAs(const TBitmap& bitmap)
{
    TPictureKind picture;
    picture.Assign(bitmap);
    TMemoryStream s;
    picture.SaveToStream(s);
    return {s.Memory(), s.Memory() + s.Size()};
}

// What an EInvalidGraphic said: the user's message and the check that refused.
struct TRefused {
    std::string Message;
    std::string Reason;
    friend bool operator==(const TRefused&, const TRefused&) = default;
    friend std::ostream& operator<<(std::ostream& os, const TRefused& r)
    {
        return os << '"' << r.Message << "\" (" << r.Reason << ')';
    }
};

// Loads the bytes into the graphic: what the EInvalidGraphic raised said, or none.
inline std::optional<TRefused> LoadRefusal(TGraphic& graphic, const std::vector<std::uint8_t>& bytes)
{
    TMemoryStream s = StreamOf(bytes);
    try {
        graphic.LoadFromStream(s);
    } catch (const EInvalidGraphic& e) {
        return TRefused{e.Message.toStdString(), e.Reason};
    }
    return std::nullopt;
}

// The message of the EInvalidGraphic raised, or none.
inline std::optional<std::string> LoadError(TGraphic& graphic, const std::vector<std::uint8_t>& bytes)
{
    const std::optional<TRefused> refused = LoadRefusal(graphic, bytes);
    return refused ? std::optional<std::string>(refused->Message) : std::nullopt;
}

// A fresh white bitmap of the graphic's size with the graphic drawn at (0, 0).
inline TBitmap DrawnOnWhite(const TGraphic& g)
{
    TBitmap b;
    b.SetSize(g.Width(), g.Height());
    b.Canvas()->Draw(0, 0, g);
    return b;
}

// Empty when every pixel is within tolerance of the expected image in every channel;
// otherwise where and how the first pixel beyond it differs.
inline QString CompareWithImage(const TBitmap& actual, const QImage& expected, int tolerance)
{
    if (expected.isNull())
        return QStringLiteral("expected image missing");
    if (actual.Width() != expected.width() || actual.Height() != expected.height())
        return QStringLiteral("size %1x%2, want %3x%4")
            .arg(actual.Width()).arg(actual.Height()).arg(expected.width()).arg(expected.height());
    for (int y = 0; y < actual.Height(); ++y)
        for (int x = 0; x < actual.Width(); ++x) {
            const TColor c = actual.GetPixel(x, y);
            const QRgb e = expected.pixel(x, y);
            if (std::abs(int(GetRValue(c)) - qRed(e)) > tolerance || std::abs(int(GetGValue(c)) - qGreen(e)) > tolerance ||
                std::abs(int(GetBValue(c)) - qBlue(e)) > tolerance)
                return QStringLiteral("pixel (%1,%2) is rgb(%3,%4,%5), want rgb(%6,%7,%8)")
                    .arg(x).arg(y)
                    .arg(GetRValue(c)).arg(GetGValue(c)).arg(GetBValue(c))
                    .arg(qRed(e)).arg(qGreen(e)).arg(qBlue(e));
        }
    return {};
}
