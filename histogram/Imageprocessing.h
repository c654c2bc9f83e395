// The histogram of one channel of an image, with the statistics of its counts, and the
// rule that turns a pixel's colour into a channel value.
#pragma once

#include "Graphics.h"
#include "Types.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The channels, in the order the tool windows list them.
enum class TChannel : std::uint8_t { chLuminosity = 0, chRed = 1, chGreen = 2, chBlue = 3 };

inline bool IsChannel(TChannel channel) { return std::uint8_t(channel) <= std::uint8_t(TChannel::chBlue); }

// The channel value of a colour, 0..255: its red, green or blue byte, or for luminosity
// (red + green + blue) div 3, rounded down. Anything that is not a channel gives 0.
inline unsigned ChannelValue(TColor c, TChannel channel)
{
    switch (channel) {
    case TChannel::chLuminosity: return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
    case TChannel::chRed: return GetRValue(c);
    case TChannel::chGreen: return GetGValue(c);
    case TChannel::chBlue: return GetBValue(c);
    }
    return 0;
}

// The same rule for a channel known when compiling, from the pixel's bytes.
template <TChannel C> unsigned ChannelValueOf(unsigned b, unsigned g, unsigned r)
{
    if constexpr (C == TChannel::chLuminosity)
        return (r + g + b) / 3;
    else if constexpr (C == TChannel::chRed)
        return r;
    else if constexpr (C == TChannel::chGreen)
        return g;
    else
        return b;
}

// Calls f(std::integral_constant<TChannel, C>) for the channel C, so that a scan can be built
// for each channel; false, and no call, for a value that is not a channel.
template <class F> bool ForChannel(TChannel channel, F&& f)
{
    switch (channel) {
    case TChannel::chLuminosity: f(std::integral_constant<TChannel, TChannel::chLuminosity>{}); return true;
    case TChannel::chRed: f(std::integral_constant<TChannel, TChannel::chRed>{}); return true;
    case TChannel::chGreen: f(std::integral_constant<TChannel, TChannel::chGreen>{}); return true;
    case TChannel::chBlue: f(std::integral_constant<TChannel, TChannel::chBlue>{}); return true;
    }
    return false;
}

// Rows of 24-bit pixels, bytes B, G, R as in a bitmap, that need not be a bitmap's own:
// Height rows of Width pixels, the first at Bits, each Stride bytes after the one before.
struct TPixelRows24 {
    const std::uint8_t* Bits = nullptr;
    std::ptrdiff_t Stride = 0;
    int Width = 0;
    int Height = 0;
};

// The 256 counts of one channel of an image, counted once at construction.
class THistogram {
public:
    // Counts every pixel of the image; for a value that is not a channel all counts stay 0.
    THistogram(TBitmap* Image, TChannel Channel);
    // The same for rows of 24-bit pixels.
    THistogram(const TPixelRows24& Rows, TChannel Channel);

    std::uint32_t MaxCount() const;
    // The mean of the counts: their sum in single precision, times 1/256. Exact below
    // 2^24 pixels, like the program has always shown it.
    long double Mean() const;
    // The sample standard deviation of the counts (n - 1 in the denominator).
    long double StdDev() const;

    std::uint32_t Counts[256];
};

// A statistic as the tool window shows it: rounded half away from zero to 4 significant
// digits, trailing zeros dropped; fixed notation for 0 and for 0.0001 <= |value| < 10000
// (1200, 39.06, 0.007813), else scientific with a bare exponent (1.92E4, 1.229E4, 1E5).
QString FormatStatistic(long double Value, const QString& DecimalSeparator);
