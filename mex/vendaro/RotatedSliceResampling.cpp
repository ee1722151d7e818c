/*
 * Each output element is averaged from a small grid of sub-positions, which are rotated and
 * shifted into the volume and interpolated there. The grid's density comes from
 * supersamplingFactors, so a caller can bound the work with that function before starting the
 * resampling. One sub-position outside the volume turns the whole element into badval.
 */
#include "RotatedSliceResampling.h"

#include "ResamplingRules.h"

#include <algorithm>
#include <cmath>

namespace kelvane::mex {

void supersamplingFactors(const RotatedSlices& s, double factors[3]) {
  // With volume rates of 2 on every axis and plane rates 1, 1 and 0.5, the factors are 2, 2 and 4.
  const double m = std::max({s.volumeRates[0], s.volumeRates[1], s.volumeRates[2], 0.0});
  for (int k = 0; k < 3; ++k) factors[k] = std::ceil(m / s.planeRates[k]);
}

void resampleRotatedSlices(const double* volume, const std::size_t dims[3], const RotatedSlices& s, double* out) {
  double factors[3];
  supersamplingFactors(s, factors);
  const std::size_t dx = static_cast<std::size_t>(factors[0]);
  const std::size_t dy = static_cast<std::size_t>(factors[1]);
  const std::size_t dz = static_cast<std::size_t>(factors[2]);
  const double count = factors[0] * factors[1] * factors[2];
  const double* R = s.rot;
  // The volume coordinate of the in-plane point (J, K, I).
  auto volumePoint = [&](double J, double K, double I, double v[3]) {
    // Dividing by the plane rates gives units shared with trans; the volume rates then turn the
    // result into volume samples.
    const double q[3] = {J / s.planeRates[0], K / s.planeRates[1], I / s.planeRates[2]};
    for (int r = 0; r < 3; ++r)
      v[r] = (R[r] * q[0] + R[3 + r] * q[1] + R[6 + r] * q[2] + s.trans[r]) * s.volumeRates[r];
  };
  double* o = out;
  for (std::size_t i = 1; i <= s.nz; ++i) {
    for (std::size_t j = 1; j <= s.nx; ++j) {
      for (std::size_t k = 1; k <= s.ny; ++k, ++o) {
        double sum = 0.0;
        bool inside = true;
        for (std::size_t a = 0; a < dz && inside; ++a) {
          // Sub-positions lie evenly around the element's centre: a factor of 2 gives i - 0.25 and
          // i + 0.25, a factor of 1 just i.
          const double I = i - (1.0 - 1.0 / factors[2]) / 2.0 + a / factors[2];
          for (std::size_t b = 0; b < dx && inside; ++b) {
            const double J = j - (1.0 - 1.0 / factors[0]) / 2.0 + b / factors[0];
            for (std::size_t c = 0; c < dy; ++c) {
              const double K = k - (1.0 - 1.0 / factors[1]) / 2.0 + c / factors[1];
              double v[3];
              volumePoint(J, K, I, v);
              // The first coordinate runs along the volume's columns, the second along its rows.
              AxisSample row, column, slice;
              if (!strictAxis(v[1], dims[0], &row) || !strictAxis(v[0], dims[1], &column) ||
                  !strictAxis(v[2], dims[2], &slice)) {
                // The break leaves only the innermost loop; the cleared flag ends the two around
                // it.
                inside = false;
                break;
              }
              sum += trilinear(volume, dims[0], dims[1], row, column, slice);
            }
          }
        }
        *o = inside ? sum / count : s.badval;
      }
    }
  }
}

}  // namespace kelvane::mex
