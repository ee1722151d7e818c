/*
 * Each point's three coordinates become one sample per axis, which are blended trilinearly from
 * the stack; a refusal on any axis stores badval instead.
 */
#include "SliceStackSampling.h"

#include "ResamplingRules.h"

namespace kelvane::mex {

void sampleSliceStack(const double* volume, const std::size_t dims[3], const double* samp, std::size_t count,
                      double badval, double* out) {
  for (std::size_t p = 0; p < count; ++p) {
    AxisSample row, column, slice;
    // With count 5, point 0 takes its row from samp[5] and its column from samp[0]. A refusal
    // skips the later axes, so trilinear must not run then.
    const bool inside = strictAxis(samp[count + p], dims[0], &row) && strictAxis(samp[p], dims[1], &column) &&
                        strictAxis(samp[2 * count + p], dims[2], &slice);
    out[p] = inside ? trilinear(volume, dims[0], dims[1], row, column, slice) : badval;
  }
}

}  // namespace kelvane::mex
