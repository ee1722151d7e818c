/*
 * Counts each value by scaling its distance from the minimum to a bin index; equalWidthHistogram
 * itself checks neither the range nor the number of bins, so binRange and binCount have to refuse
 * bad ones beforehand.
 */
#include "EqualWidthHistogram.h"

#include "Conversions.h"
#include "MexError.h"

#include <cmath>

namespace kelvane::mex {

bool hasBinWidth(const Extremes& e) {
  // Extremes of -1e308 and 1e308 overflow to an infinite range and are refused.
  const double range = e.max - e.min;
  return std::isfinite(range) && range > 0.0;
}

Extremes binRange(const double* values, std::size_t n) {
  const Extremes e = extremes(values, n);
  if (!hasBinWidth(e)) throw Error("A must span a range: max(A) - min(A) must be finite and positive.");
  return e;
}

std::size_t binCount(double given) {
  const double t = std::trunc(given);
  // Truncation comes first, so 1.9 gives one bin, while 0.9 gives 0 and is refused; NaN fails too.
  if (!(t >= 1.0)) throw Error("Nbins must be at least 1.");
  return toInteger<std::size_t>(t, Rounding::TowardZero, kTooManyBinsText);
}

void equalWidthHistogram(const double* values, std::size_t n, const Extremes& e, std::size_t nbins, double* h,
                         double* centres) {
  const double bins = static_cast<double>(nbins);
  const double scale = bins / (e.max - e.min);
  double atMaximum = 0.0;  // the extra slot of the maximum, added to the last bin
  for (std::size_t i = 0; i < n; ++i) {
    const double q = (values[i] - e.min) * scale;
    if (!(q >= 0.0)) continue;  // NaN
    // For 5 bins over 0 to 10 the scale is 0.5: the value 9 gives 4.5 and bin 4, while 10 gives 5,
    // an index past the end of h.
    if (q >= bins)
      atMaximum += 1.0;
    else
      h[static_cast<std::size_t>(q)] += 1.0;
  }
  h[nbins - 1] += atMaximum;
  if (centres)
    for (std::size_t j = 0; j < nbins; ++j) centres[j] = e.min + (static_cast<double>(j) + 0.5) / scale;
}

}  // namespace kelvane::mex
