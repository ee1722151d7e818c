/*
 * Checks and converts the arguments of the pyramid functions. Each function takes raw mxArray
 * pointers or text and either returns a plain value or throws Error, so callers have no error
 * codes to test.
 */
#include "PyramidArgs.h"

#include "MexArgs.h"
#include "edges.h"

namespace kelvane::mex {

PyramidInputs pyramidInputs(int nrhs, const mxArray* prhs[]) {
  if (nrhs < 2) throw Error("requres at least 2 args.");
  PyramidInputs in{prhs[0], prhs[1], {rows(prhs[0]), columns(prhs[0])}, {rows(prhs[1]), columns(prhs[1])}};
  if (!isRealDouble(in.image)) throw Error("IMAGE arg must be a non-sparse double float matrix.");
  if (!isRealDouble(in.filter)) throw Error("FILTER arg must be non-sparse double float matrix.");
  return in;
}

std::string pyramidEdges(int nrhs, const mxArray* prhs[]) {
  if (nrhs <= 2) return "reflect1";
  return stringValue(prhs[2], "EDGES arg must be a string.").substr(0, 14);
}

std::vector<int> pyramidPair(const mxArray* a, const char* classText, const char* countText, const char* rangeText,
                             int minimum) {
  const std::vector<int> pair = integerElements<int>(a, 2, Rounding::TowardZero, classText, countText, rangeText);
  // The limit is tested after truncation, so with a minimum of 1 the value 1.9 passes as 1, while
  // 0.9 becomes 0 and is refused.
  for (int v : pair)
    if (v < minimum) throw Error::verbatim(rangeText);
  return pair;
}

bool circularOrKnownEdges(const std::string& edges) {
  if (edges == "circular") return true;
  if (!edge_function(edges)) throw Error::verbatim(unknownEdgeHandlerText(edges));
  return false;
}

}  // namespace kelvane::mex
