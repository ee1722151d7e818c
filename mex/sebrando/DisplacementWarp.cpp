/*
 * Pulls values backwards: each output voxel looks up where it came from and interpolates there,
 * with one running index n shared by the output and the three displacement arrays.
 */
#include "DisplacementWarp.h"

#include "ResamplingRules.h"

namespace kelvane::mex {

void warpByDisplacement(const double* vol, const std::size_t dims[3], const double* d1, const double* d2,
                        const double* d3, double* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < dims[2]; ++i) {
    for (std::size_t j = 0; j < dims[1]; ++j) {
      for (std::size_t k = 0; k < dims[0]; ++k, ++n) {
        AxisSample a0, a1, a2;
        // The chain stops at the first axis outside, leaving later samples unset, so they may be
        // used only when inside is true.
        const bool inside = closedAxis(static_cast<double>(k) - d1[n], dims[0], &a0) &&
                            closedAxis(static_cast<double>(j) - d2[n], dims[1], &a1) &&
                            closedAxis(static_cast<double>(i) - d3[n], dims[2], &a2);
        out[n] = inside ? trilinear(vol, dims[0], dims[1], a0, a1, a2) : vol[0];
      }
    }
  }
}

}  // namespace kelvane::mex
