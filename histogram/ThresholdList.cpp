/*
 * Turns typed threshold text into band limits, and those into a colour for each of the 256 channel
 * values. Parsing keeps the text's order and duplicates, so NormaliseThresholdList should run
 * before BandColorTable, which takes neighbouring entries as half-open bands. ThresholdTextNotes
 * splits the text the same way as the parser and reports tokens dropped or read as 0.
 */
#include "ThresholdList.h"

#include <QStringList>

#include <algorithm>

std::vector<unsigned int> ParseThresholdText(const QString& text)
{
    std::vector<unsigned int> thresholds;
    for (QStringView token : QStringView(text).split(u',', Qt::SkipEmptyParts)) {
        // A number beyond 32 bits saturates, so it is out of range and dropped too.
        const std::int32_t value = AtolSaturating(token);
        // 256 is accepted although values end at 255, as it can be the exclusive end of the last
        // band.
        if (value >= 0 && value <= 256)
            thresholds.push_back(unsigned(value));
    }
    return thresholds;
}

QStringList ThresholdTextNotes(const QString& text)
{
    QStringList notes;
    for (QStringView token : QStringView(text).split(u',', Qt::SkipEmptyParts)) {
        const QStringView t = token.trimmed();
        if (t.isEmpty())
            continue; // a blank between commas, as harmless as an empty one
        const qsizetype digits = t.startsWith(u'+') || t.startsWith(u'-') ? 1 : 0;
        const QString quoted = u'\'' + token.toString() + u'\'';
        // The size test comes first: a lone "-" has size 1 and digits 1, so t[1] must not be read.
        if (t.size() <= digits || !t[digits].isDigit())
            notes << QStringLiteral("threshold %1 is no number; read as 0").arg(quoted);
        else if (const std::int32_t v = AtolSaturating(token); v < 0 || v > 256)
            notes << QStringLiteral("threshold %1 lies outside 0 to 256; left out").arg(quoted);
    }
    return notes;
}

QString ThresholdListText(const std::vector<unsigned int>& thresholds)
{
    QStringList values;
    for (unsigned t : thresholds)
        values << QString::number(t);
    return values.join(u',');
}

void NormaliseThresholdList(std::vector<unsigned int>& thresholds)
{
    thresholds.push_back(0);
    thresholds.push_back(256);
    std::sort(thresholds.begin(), thresholds.end());
    // std::unique drops only neighbouring duplicates, hence the sort before it: {100, 0, 50} ends
    // as {0, 50, 100, 256}.
    thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
}

TColor BandColor(unsigned level, TChannel channel)
{
    switch (channel) {
    case TChannel::chLuminosity: return RGB(level, level, level);
    case TChannel::chRed: return RGB(level, 0, 0);
    case TChannel::chGreen: return RGB(0, level, 0);
    case TChannel::chBlue: return RGB(0, 0, level);
    }
    return clBlack;
}

std::array<TColor, 256> BandColorTable(const std::vector<unsigned int>& thresholds, TChannel channel)
{
    std::array<TColor, 256> table;
    for (unsigned v = 0; v < 256; ++v) {
        // Stays for values outside every band, and for all values when fewer than two thresholds
        // are given.
        table[v] = kNoBand;
        for (std::size_t i = 0; i + 1 < thresholds.size(); ++i)
            if (thresholds[i] <= v && v < thresholds[i + 1]) {
                table[v] = BandColor(BandLevel(thresholds[i], thresholds[i + 1]), channel);
                break;
            }
    }
    return table;
}
