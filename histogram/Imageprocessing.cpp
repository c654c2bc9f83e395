#include "Imageprocessing.h"

#include "FourPixels.h"
#include "Parallel.h"
#include "PixelScan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// Rows counted by one part of the scan: about a quarter of a million pixels.
constexpr long kPixelsPerPart = 1 << 18;

// Counts 24-bit rows [y0, y1) into counts. Neighbouring columns count into tables of their
// own: neighbours in a photograph often share a value, and one table would make each count
// wait for the one before. The rows are read four pixels at a time and counted by table index
// (for luminosity the sum R + G + B, whose counts are gathered by value at the end).
template <TChannel C> void CountRows24(const TPixelRows24& rows, int y0, int y1, std::uint32_t* counts)
{
    const int w = rows.Width;
    std::uint32_t local[4][kIndexCount<C>] = {};
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = rows.Bits + std::ptrdiff_t(y) * rows.Stride;
        int x = 0;
        for (; x + 4 <= w; x += 4, p += 12) {
            const TFourPixels four(p);
            ++local[0][four.Index<C>(0)];
            ++local[1][four.Index<C>(1)];
            ++local[2][four.Index<C>(2)];
            ++local[3][four.Index<C>(3)];
        }
        for (; x < w; ++x, p += 3)
            ++local[0][PixelIndex<C>(p[0], p[1], p[2])];
    }
    for (unsigned i = 0; i < kIndexCount<C>; ++i)
        counts[C == TChannel::chLuminosity ? i / 3 : i] += local[0][i] + local[1][i] + local[2][i] + local[3][i];
}

// The same for the other formats, through the pixel reader.
template <TChannel C> void CountRowsOther(TBitmap& image, int y0, int y1, std::uint32_t* counts)
{
    const TPixelScan canvas(image);
    const int w = canvas.Width();
    std::uint32_t local[2][256] = {};
    for (int y = y0; y < y1; ++y) {
        int x = 0;
        for (; x + 1 < w; x += 2) {
            ++local[0][ChannelValue(canvas.Pixels(x, y), C)];
            ++local[1][ChannelValue(canvas.Pixels(x + 1, y), C)];
        }
        if (x < w)
            ++local[0][ChannelValue(canvas.Pixels(x, y), C)];
    }
    for (int v = 0; v < 256; ++v)
        counts[v] += local[0][v] + local[1][v];
}

// Counts the rows of an image w x h by countRows(y0, y1, counts), which adds the counts of
// rows [y0, y1) to counts.
template <class F> void CountInParts(int w, int h, std::uint32_t* counts, const F& countRows)
{
    // Counts do not depend on the order of the visits, so the pixels are read row by row,
    // as they lie in memory; on several threads in bands of rows that count on their own
    // and are added up afterwards.
    if (w <= 0 || h <= 0)
        return;
    if (ScanThreads() <= 1) {
        countRows(0, h, counts);
        return;
    }
    const int rowsPerPart = int(std::clamp<long>(kPixelsPerPart / w, 1, h));
    const std::size_t parts = std::size_t((h + rowsPerPart - 1) / rowsPerPart);
    std::vector<std::array<std::uint32_t, 256>> tables(parts);
    ParallelFor(parts, [&](std::size_t part) {
        const int y0 = int(part) * rowsPerPart;
        tables[part].fill(0);
        countRows(y0, std::min(h, y0 + rowsPerPart), tables[part].data());
    });
    for (const auto& table : tables)
        for (int v = 0; v < 256; ++v)
            counts[v] += table[std::size_t(v)];
}
} // namespace

THistogram::THistogram(TBitmap* Image, TChannel Channel)
{
    std::fill(std::begin(Counts), std::end(Counts), 0u);
    TBitmap& image = *Image;
    const int w = image.Width(), h = image.Height();
    ForChannel(Channel, [&](auto c) {
        constexpr TChannel C = decltype(c)::value;
        if (image.PixelFormat() != TPixelFormat::pf24bit) {
            CountInParts(w, h, Counts, [&](int y0, int y1, std::uint32_t* counts) { CountRowsOther<C>(image, y0, y1, counts); });
            return;
        }
        const TPixelRows24 rows{w > 0 && h > 0 ? image.ScanLine(0) : nullptr, image.Stride(), w, h};
        CountInParts(w, h, Counts, [&](int y0, int y1, std::uint32_t* counts) { CountRows24<C>(rows, y0, y1, counts); });
    });
}

THistogram::THistogram(const TPixelRows24& Rows, TChannel Channel)
{
    std::fill(std::begin(Counts), std::end(Counts), 0u);
    ForChannel(Channel, [&](auto c) {
        CountInParts(Rows.Width, Rows.Height, Counts, [&](int y0, int y1, std::uint32_t* counts) {
            CountRows24<decltype(c)::value>(Rows, y0, y1, counts);
        });
    });
}

std::uint32_t THistogram::MaxCount() const
{
    std::uint32_t m = 0;
    for (std::uint32_t c : Counts)
        m = std::max(m, c);
    return m;
}

long double THistogram::Mean() const
{
    float sum = 0;
    for (std::uint32_t c : Counts)
        sum += float(c);
    return (long double)(sum * 0.00390625);
}

long double THistogram::StdDev() const
{
    // Exact integers: a count is below 2^31, so S2 stays below 2^70 and needs 128 bits.
    __extension__ using u128 = unsigned __int128;
    u128 s1 = 0, s2 = 0;
    for (std::uint32_t c : Counts) {
        s1 += c;
        s2 += u128(c) * c;
    }
    const u128 numerator = 256 * s2 - s1 * s1;
    return (long double)std::sqrt(double(numerator) / 65280.0);
}

QString FormatStatistic(long double Value, const QString& DecimalSeparator)
{
    if (!std::isfinite(Value))
        return std::isnan(Value) ? QStringLiteral("NAN") : Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    constexpr int kPrecision = 4;
    // Plenty of digits, then our own rounding: printf would round a tie to even
    // (0.0078125 to 0.007812) where the format rounds it up.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.24Le", Value);
    const char* p = buffer;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    QByteArray digits;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    int exponent = std::atoi(p + 1);
    const bool roundUp = digits[kPrecision] >= '5';
    digits.truncate(kPrecision);
    if (roundUp) {
        int i = kPrecision - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            digits.prepend('1');
            digits.truncate(kPrecision);
            ++exponent;
        }
    }
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    if (digits == "0")
        return QStringLiteral("0");

    QString text = negative ? QStringLiteral("-") : QString();
    const QString d = QString::fromLatin1(digits);
    if (exponent >= -4 && exponent < kPrecision) {
        if (exponent < 0) {
            text += u'0' + DecimalSeparator + QString(-exponent - 1, u'0') + d;
        } else if (d.size() <= exponent + 1) {
            text += d + QString(exponent + 1 - d.size(), u'0');
        } else {
            text += d.left(exponent + 1) + DecimalSeparator + d.mid(exponent + 1);
        }
    } else {
        text += d.left(1);
        if (d.size() > 1)
            text += DecimalSeparator + d.mid(1);
        text += u'E' + QString::number(exponent);
    }
    return text;
}
