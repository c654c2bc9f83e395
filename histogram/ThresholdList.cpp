#include "ThresholdList.h"

#include <algorithm>

namespace {
bool IsCSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Reads a token like atol. Every value beyond 0..256 is dropped by the caller, so digits
// past that range only need to keep it out of range: the magnitude saturates instead of
// overflowing, and a number beyond 32 bits reads as out of range.
bool ReadThreshold(QStringView token, unsigned& value)
{
    qsizetype i = 0;
    while (i < token.size() && IsCSpace(token[i]))
        ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == u'+' || token[i] == u'-'))
        negative = token[i++] == u'-';
    constexpr unsigned kBeyond = 257;
    unsigned magnitude = 0;
    for (; i < token.size() && token[i] >= u'0' && token[i] <= u'9'; ++i)
        magnitude = std::min(kBeyond, magnitude * 10 + unsigned(token[i].unicode() - u'0'));
    if (magnitude > 256 || (negative && magnitude != 0))
        return false;
    value = magnitude;
    return true;
}
} // namespace

std::vector<unsigned int> ParseThresholdText(const QString& text)
{
    std::vector<unsigned int> thresholds;
    for (QStringView token : QStringView(text).split(u',', Qt::SkipEmptyParts)) {
        unsigned value;
        if (ReadThreshold(token, value))
            thresholds.push_back(value);
    }
    return thresholds;
}

void NormaliseThresholdList(std::vector<unsigned int>& thresholds)
{
    thresholds.push_back(0);
    thresholds.push_back(256);
    std::sort(thresholds.begin(), thresholds.end());
    thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
}

TColor BandColour(unsigned level, TChannel channel)
{
    switch (channel) {
    case TChannel::chLuminosity: return RGB(level, level, level);
    case TChannel::chRed: return RGB(level, 0, 0);
    case TChannel::chGreen: return RGB(0, level, 0);
    case TChannel::chBlue: return RGB(0, 0, level);
    }
    return clBlack;
}

std::array<TColor, 256> BandColourTable(const std::vector<unsigned int>& thresholds, TChannel channel)
{
    std::array<TColor, 256> table;
    for (unsigned v = 0; v < 256; ++v) {
        table[v] = kNoBand;
        for (std::size_t i = 0; i + 1 < thresholds.size(); ++i)
            if (thresholds[i] <= v && v < thresholds[i + 1]) {
                table[v] = BandColour(BandLevel(thresholds[i], thresholds[i + 1]), channel);
                break;
            }
    }
    return table;
}
