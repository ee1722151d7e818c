// The kernel of zantribel and histogram: counts in equal-width bins between
// the smallest and the largest value, the last bin closed on both sides.
#pragma once

#include "MinMax.h"

#include <cstddef>

namespace kelvane::mex {

// True when the extremes span bins: max - min finite and positive.
bool hasBinWidth(const Extremes& e);

// The extremes of n >= 1 values, refused when they span no bins.
Extremes binRange(const double* values, std::size_t n);

// Nbins as given (a number, truncated): refused below 1 and when it does not
// fit a count.
std::size_t binCount(double given);
// The module's size text, also for results too large to make.
inline constexpr const char* kTooManyBinsText = "Nbins is too large.";

// With scale = nbins / (max - min), value v counts in bin
// trunc((v - min) * scale); the maximum (bin nbins) counts in the last bin;
// NaN is not counted. h: nbins counts, zeroed by the caller. centres, when
// not null: min + (j + 0.5) / scale. e must have a bin width; nbins >= 1.
void equalWidthHistogram(const double* values, std::size_t n, const Extremes& e, std::size_t nbins, double* h,
                         double* centres);

}  // namespace kelvane::mex
