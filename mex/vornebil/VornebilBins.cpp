/*
 * Bins are first laid out and then filled, in two separate steps that share only a BinLayout.
 * planBins settles the number, width and first centre so that one bin is centred on the requested
 * value, and countIntoBins then needs just those three numbers to place a value. The caller
 * allocates the counts between the two calls, once the number of bins is known.
 */
#include "VornebilBins.h"

#include "MexError.h"

#include <climits>
#include <cmath>

namespace kelvane::mex {

namespace {

// The first bin centre: a whole number of bins below the centre, within
// about half a bin of the smallest value. (0.49999, not 0.5, throughout.)
double firstCentre(double centre, double mn, double binsize) {
  // With centre 5, minimum 0.5 and bin size 2, the ceil gives 2 bins, so the first centre is 1 and
  // its bin spans 0 to 2.
  return centre - std::ceil(((centre - mn) - 0.49999 * binsize) / binsize) * binsize;
}

}  // namespace

BinLayout planBins(const Extremes& e, double centre, double nbinsOrBinsize, Reporter& reporter) {
  if (!std::isfinite(e.min) || !std::isfinite(e.max))
    throw Error("The smallest and largest MTX values must be finite.");
  if (!std::isfinite(centre)) throw Error("BIN_CENTER must be finite (by default it is the mean of MTX).");
  if (std::isnan(nbinsOrBinsize)) throw Error("NBINS_OR_BINSIZE must not be NaN.");
  const double mn = e.min, mx = e.max;
  BinLayout layout;
  double count;
  if (nbinsOrBinsize < 0) {
    layout.size = -nbinsOrBinsize;
    if (!std::isfinite(layout.size)) throw Error("The bin size (a negative NBINS_OR_BINSIZE) must be finite.");
    layout.first = firstCentre(centre, mn, layout.size);
    // Continuing with first centre 1, size 2 and a maximum of 9.5, the ceil gives 4 and the count
    // is 5: centres 1 to 9, upper edge 10.
    count = std::ceil(((mx - layout.first) - 0.49999 * layout.size) / layout.size) + 1;
  } else {
    // Halves round up, so 10.5 asks for 11 bins, while 0.4 becomes 0 and is refused.
    count = std::trunc(nbinsOrBinsize + 0.5);
    if (count == 0) throw Error("NBINS must be greater than zero.");
  }
  // The limit is tested on the double count: no conversion can overflow.
  if (!(count <= static_cast<double>(kMaxVornebilBins))) {
    const int shown = count >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(count);
    reporter.print("nbins: %d,  MAXBINS: %d\n", shown, static_cast<int>(kMaxVornebilBins));
    throw Error("Number of vornebil bins has exceeded maximum");
  }
  if (!(count >= 1)) throw Error("NBINS must be greater than zero.");
  layout.count = static_cast<std::size_t>(count);
  if (nbinsOrBinsize >= 0) {
    if (mx == mn)
      throw Error("MTX is constant: a bin count has no width to spread; give a bin size (a negative "
                  "NBINS_OR_BINSIZE).");
    // The starting width fits the data exactly: count - 1 whole bins between the outer centres
    // plus almost half a bin at either end. Fixing a bin on the centre can shift this grid off one
    // end of the data, so the width is then stretched. For data 0 to 10, 5 bins and centre 4, it
    // starts near 2, k1 and k2 are both 2, the top reaches only 9, and the width grows to 6 /
    // 2.49999, about 2.4.
    double binsize = (mx - mn) / (count - 1 + 0.99998);
    const double k1 = std::ceil(((centre - mn) - binsize / 2) / binsize);
    if (centre - k1 * binsize - 0.49999 * binsize > mn) {
      binsize = (centre - mn) / (k1 + 0.49999);
    } else {
      const double k2 = count - k1 - 1;
      if (centre + k2 * binsize + 0.49999 * binsize < mx) binsize = (mx - centre) / (k2 + 0.49999);
    }
    layout.size = binsize;
    layout.first = firstCentre(centre, mn, binsize);
  }
  return layout;
}

void countIntoBins(const double* values, std::size_t n, const BinLayout& layout, Reporter& reporter,
                   double* counts) {
  const double bins = static_cast<double>(layout.count);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = values[i];
    // Truncated toward zero as a floating value; NaN fails both tests.
    const double q = (v - layout.first) / layout.size + 0.5;
    // A q between -1 and 0 truncates to 0, so bin 0 also takes values up to one and a half widths
    // below its centre.
    if (q > -1.0 && q < bins) {
      counts[static_cast<std::size_t>(q > 0.0 ? q : 0.0)] += 1.0;
    } else {
      reporter.print("VORNEBIL warning: value %f outside of range [%f,%f]\n", v, layout.first - layout.size / 2,
                     layout.first + (bins - 0.5) * layout.size);
    }
  }
}

}  // namespace kelvane::mex
