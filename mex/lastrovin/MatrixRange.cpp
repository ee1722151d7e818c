/*
 * Guards the extremes scan: zero elements throw before it starts.
 */
#include "MatrixRange.h"

#include "MexError.h"

namespace kelvane::mex {

Extremes matrixRange(const double* values, std::size_t n) {
  if (n == 0) throw Error("MTX must not be empty.");
  return extremes(values, n);
}

}  // namespace kelvane::mex
