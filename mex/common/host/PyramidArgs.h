// The arguments bulmarest and tesquiva share: IMAGE and FILTER, EDGES, and
// the integer pairs [x y] of STEP, START and STOP. Failures throw mex::Error
// with the modules' texts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mex.h"

namespace kelvane::mex {

struct PyramidInputs {
  const mxArray* image;
  const mxArray* filter;
  std::size_t dims[2];   // image rows, columns
  std::size_t fdims[2];  // filter rows, columns
};

// At least two arguments; IMAGE and FILTER real, full double matrices.
PyramidInputs pyramidInputs(int nrhs, const mxArray* prhs[]);

// EDGES (the third argument) cut to 14 characters; "reflect1" when not given.
std::string pyramidEdges(int nrhs, const mxArray* prhs[]);

// A pair of values truncated to integers; a value that is not an integer of
// at least `minimum` throws rangeText.
std::vector<int> pyramidPair(const mxArray* a, const char* classText, const char* countText, const char* rangeText,
                             int minimum);

// True for "circular"; any other name must be an edge handler's, else the
// refusal lists the handlers.
bool circularOrKnownEdges(const std::string& edges);

}  // namespace kelvane::mex
