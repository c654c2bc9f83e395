// Suggested thresholds: the bands of a channel's histogram that separate its values best,
// by the largest between-class variance (multi-level Otsu).
#pragma once

#include <cstdint>
#include <vector>

// The numbers of bands the tool window and parvalo-batch offer.
constexpr unsigned kMinSuggestedBands = 2;
constexpr unsigned kMaxSuggestedBands = 8;

// The Bands - 1 thresholds t1 < ... < t(Bands-1), each in 1..255, whose bands [0, t1), ...,
// [t(Bands-1), 256) give the 256 counts the largest between-class variance. A band without
// pixels adds nothing; among equal maxima the smallest thresholds win, t1 compared first.
// The comparison is exact: sums are integers, near ties are settled in rational arithmetic.
//
// With more bands than distinct values the largest variance puts every value in a band of
// its own; the bands left over stay empty, and the thresholds are still the smallest that
// do so (an empty histogram, or one of a single value, gives 1, 2, ..., Bands - 1).
// Bands is 1..256; 1 gives no threshold.
std::vector<unsigned int> SuggestThresholds(const std::uint32_t (&Counts)[256], unsigned Bands);
