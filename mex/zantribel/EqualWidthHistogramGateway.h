// The gateway of zantribel and histogram, which differ only in their help
// text: [h, x] = module(A [, Nbins]).
#pragma once

#include "EqualWidthHistogram.h"
#include "HostReporter.h"
#include "MexArgs.h"

namespace kelvane::mex {

inline void equalWidthHistogramGateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                                       const char* help) {
  if (nrhs == 0) {
    HostReporter().write(help);
    return;
  }
  const double* values = doubleData(prhs[0], 0, "A must be a real double array.");
  const std::size_t n = numElements(prhs[0]);
  if (n == 0) throw Error("A must not be empty.");
  std::size_t nbins = 256;
  if (nrhs == 2)  // read only with exactly two inputs
    nbins = binCount(firstElement(prhs[1], "Nbins must be a real scalar."));
  const Extremes e = binRange(values, n);
  plhs[0] = newDoubleMatrix(1, nbins, kTooManyBinsText);
  double* centres = nullptr;
  if (nlhs == 2) {
    plhs[1] = newDoubleMatrix(1, nbins, kTooManyBinsText);
    centres = doubleData(plhs[1]);
  }
  equalWidthHistogram(values, n, e, nbins, doubleData(plhs[0]), centres);
}

}  // namespace kelvane::mex
