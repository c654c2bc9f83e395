// Basic value types shared by every layer: colours, points, rectangles and the
// exception family through which every failure reaches the user.
#pragma once

#include "FileNames.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <string>

// A colour as 0x00BBGGRR: red in the low byte, then green, then blue.
using TColor = std::uint32_t;

constexpr TColor RGB(unsigned r, unsigned g, unsigned b)
{
    return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr unsigned GetRValue(TColor c) { return c & 0xFF; }
constexpr unsigned GetGValue(TColor c) { return (c >> 8) & 0xFF; }
constexpr unsigned GetBValue(TColor c) { return (c >> 16) & 0xFF; }

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
// What a pixel read outside a bitmap yields.
constexpr TColor clInvalidPixel = 0xFFFFFFFF;

// A pixel position: x (the column), then y (the row). Sets of points order by x, then y.
struct tagPOINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend constexpr bool operator==(const tagPOINT&, const tagPOINT&) = default;
    friend constexpr bool operator<(const tagPOINT& a, const tagPOINT& b)
    {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    }
};
using TPoint = tagPOINT;

// A rectangle with exclusive right and bottom edges.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};
constexpr TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

// The exception family. Message is what the user sees: a byte of a file name that is not
// UTF-8 shows in it as \xHH.
class Exception : public std::exception {
public:
    explicit Exception(const QString& message) : Message(PrintableFileName(message)), Utf8(Message.toStdString()) {}
    const char* what() const noexcept override { return Utf8.c_str(); }
    QString Message;

private:
    std::string Utf8;
};

// Reads a number as the C library's atol does: leading white space, an optional sign, then
// decimal digits up to the first other character; no digits give 0. A value beyond 32 bits
// saturates at the largest or smallest 32-bit value instead of wrapping.
std::int32_t AtolSaturating(QStringView text);

// Formats a message with %s, %d and %% in the manner of the platform's Format.
// Arguments are taken in order; each %s or %d consumes one.
QString Format(const QString& pattern, const QStringList& args);

// The system's text for an error number ("No such file or directory"), or nothing for 0.
QString ErrorText(int error);
// A message with the reason it failed after it, as "MESSAGE: REASON"; the message alone
// when there is no reason.
QString WithReason(const QString& message, const QString& reason);

#define PARVALO_EXCEPTION(Name, Base)                       \
    class Name : public Base {                              \
    public:                                                 \
        using Base::Base;                                   \
    }

PARVALO_EXCEPTION(EConvertError, Exception);
PARVALO_EXCEPTION(EOutOfResources, Exception);
PARVALO_EXCEPTION(EOutOfMemory, Exception);
// A picture its reader refused. Message is the user's text; Reason names the check that
// refused the input, a fixed text for tests and diagnostics that the user never sees.
class EInvalidGraphic : public Exception {
public:
    explicit EInvalidGraphic(QString message, const char* reason = kUnspecifiedReason)
        : Exception(std::move(message)), Reason(reason)
    {
    }
    static constexpr const char* kUnspecifiedReason = "unspecified";
    // The input is sound but larger than a reader agrees to decode.
    static constexpr const char* kOverLimit = "over the size limit";
    const char* Reason;
};
PARVALO_EXCEPTION(EInvalidOperation, Exception);
PARVALO_EXCEPTION(EStreamError, Exception);
PARVALO_EXCEPTION(EReadError, EStreamError);
PARVALO_EXCEPTION(EWriteError, EStreamError);
PARVALO_EXCEPTION(EFOpenError, EStreamError);
PARVALO_EXCEPTION(EFCreateError, EStreamError);

// The texts of the common failures.
namespace Messages {
inline const char* const BitmapInvalid = "Bitmap image is not valid";
inline const char* const CannotOpenFile = "Cannot open file %s";
inline const char* const CannotCreateFile = "Cannot create file %s";
inline const char* const UnknownExtension = "Unknown picture file extension (.%s)";
inline const char* const CannotAssign = "Cannot assign a %s to a %s";
inline const char* const StreamRead = "Stream read error";
inline const char* const OutOfMemory = "Out of memory";
} // namespace Messages
