// The threshold list: its text form (comma-separated numbers), its normalised form (strictly
// ascending from 0 to 256, neighbouring entries bounding the bands) and the band levels.
#pragma once

#include "Imageprocessing.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

// The values of the text, in order: each comma-separated token read as a C library atol
// would (leading white space, optional sign, digits up to the first other character, none
// giving 0), kept only when it lies in 0..256. Empty tokens are skipped.
std::vector<unsigned int> ParseThresholdText(const QString& text);

// What ParseThresholdText reads otherwise than a script may expect, one note per token in the
// order of the text: "threshold 'x' is no number; read as 0" for a token without digits
// (blanks alone are no token), "threshold '300' lies outside 0 to 256; left out".
QStringList ThresholdTextNotes(const QString& text);

// The list as the threshold field takes it: the values in decimal, joined by "," without blanks.
QString ThresholdListText(const std::vector<unsigned int>& thresholds);

// Adds 0 and 256, sorts and drops duplicates.
void NormaliseThresholdList(std::vector<unsigned int>& thresholds);

// The level of the band [lo, hi): its middle, rounded down.
constexpr unsigned BandLevel(unsigned lo, unsigned hi) { return lo + (hi - lo) / 2; }

// What a pixel of a band becomes: a grey of the level for luminosity, else the level in the
// channel's own component with the other two cleared.
TColor BandColor(unsigned level, TChannel channel);

// For each channel value, the colour of the first band [lo, hi) of the list, walked from the
// front, with lo <= value < hi; a value that lies in no band maps to kNoBand.
constexpr TColor kNoBand = 0xFFFFFFFF;
std::array<TColor, 256> BandColorTable(const std::vector<unsigned int>& thresholds, TChannel channel);
