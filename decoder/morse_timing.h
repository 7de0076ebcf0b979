// Morse timing as the decoder hears it: the speeds it looks for, and the
// ratios it sorts lengths by, all derived from Morse's own facts.
#pragma once

#include <cmath>

#include "morse/morse_facts.h"

namespace keytalk::decoding {

// Dots from 64 down to 4 WPM are looked for, a little beyond the 60..5
// the program sends, so that a fit at the fastest is not pinned to an end.
inline constexpr double kShortestDotSeconds = dotSeconds(64);
inline constexpr double kLongestDotSeconds = dotSeconds(4);

// The lengths of standard timing, in dots or as one gap over another.
inline constexpr double kDashDots = static_cast<double>(kDashUnits) / kDotUnits;
inline constexpr double kElementGapDots = static_cast<double>(kElementGapUnits) / kDotUnits;
inline constexpr double kCharacterGapDots = static_cast<double>(kCharacterGapUnits) / kDotUnits;
inline constexpr double kWordGapRatio = static_cast<double>(kWordGapUnits) / kCharacterGapUnits;

// Where one kind of length ends and the next begins, midway between them:
// a mark of two dots or more is a dash; a gap of two dots or more ends a
// group; a gap over 5/3 character gaps breaks words.
inline constexpr double kDashFromDots = (kDotUnits + kDashUnits) / 2.0;
inline constexpr double kGroupGapFromDots = (kElementGapUnits + kCharacterGapUnits) / 2.0;
inline constexpr double kWordBreakRatio = (kCharacterGapUnits + kWordGapUnits) / 2.0 / kCharacterGapUnits;

// How far apart two lengths are, as the log of their ratio: alike for a
// length twice another and half of it.
inline double logApart(double length, double other) { return std::abs(std::log(length / other)); }

}  // namespace keytalk::decoding
