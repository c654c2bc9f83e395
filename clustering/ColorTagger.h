// The label colours of a clustering run, and the clock from which its random choices are seeded.
#pragma once

#include "Types.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <set>

// The calendar clock, in whole seconds, from which seeding and the label colours seed the C
// library's random generator. It is ::time; tests and parvalo-batch fix it.
extern std::function<std::time_t()> ClusteringClock;

// Hands out the label colours of one run: fewer than 14 colours step through a fixed palette
// in its own order; from 14 on, the 14 built-in colours and random colours 0x02BBGGRR are
// handed out in ascending order of value.
class TColorTagger {
public:
    // The most colours a tagger can make distinct: the 14 built-in colours and every
    // 0x02BBGGRR whose red, green and blue differ from all of them.
    static constexpr std::uint32_t MaxCount = std::uint32_t(1) << 24;

    // Raises EInvalidOperation for a count above MaxCount.
    explicit TColorTagger(unsigned count);
    TColorTagger(const TColorTagger&) = delete;
    TColorTagger& operator=(const TColorTagger&) = delete;

    TColor CurrentColor() const;
    // Moves one colour on, wrapping after the last, and returns that colour.
    TColor NextColor();

    static const TColor FixedPalette[14];

private:
    std::unique_ptr<std::set<TColor>> Colors; // null in fixed-palette mode
    std::set<TColor>::const_iterator Position;
    unsigned PaletteIndex = 0;
};
