// vornebil's kernel: histogram bins placed around a bin centre, either a
// given number of them spread over the data or bins of a given size.
#pragma once

#include "MinMax.h"
#include "Reporter.h"

#include <cstddef>

namespace kelvane::mex {

struct BinLayout {
  std::size_t count = 0;
  double first = 0;  // centre of bin 0
  double size = 0;
};

inline constexpr std::size_t kMaxVornebilBins = 4000;

// nbinsOrBinsize: below 0 a bin size (its magnitude), else a bin count
// (rounded). Refused with mex::Error: non-finite extremes or centre, a NaN or
// infinite bin size, a count of 0, a count on constant data (no width to
// spread), more than 4000 bins (after printing the count, saturated).
BinLayout planBins(const Extremes& extremes, double centre, double nbinsOrBinsize, Reporter& reporter);

// counts (layout.count, zeroed by the caller) gets one per value, in bin
// trunc((v - first) / size + 0.5); a value outside the bins (NaN too) is not
// counted and prints its range line.
void countIntoBins(const double* values, std::size_t n, const BinLayout& layout, Reporter& reporter,
                   double* counts);

}  // namespace kelvane::mex
