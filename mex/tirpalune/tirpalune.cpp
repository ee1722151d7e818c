// mask = tirpalune(X, m, n [, TOL [, neighbourhood]]): the connected region
// of the image X (M x N grey or M x N x 3 colour, double or uint8 taken as
// value / 255) that holds the seed pixel (m, n), 1-based, and whose pixels
// lie within TOL (default 0.01) of the seed's value; "eigh..." grows with
// eight neighbours, anything else with four.
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "RegionGrowing.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace mex = kelvane::mex;

namespace {

// The 0-based position trunc(value - 1) when it lies below `size`.
bool seedPosition(double value, std::size_t size, std::size_t* out) {
  const double p = std::trunc(value - 1);
  if (!(p >= 0 && p < static_cast<double>(size))) return false;
  *out = static_cast<std::size_t>(p);
  return true;
}

template <class Pixel>
void grow(const mxArray* x, double scale, std::size_t channels, std::size_t row, std::size_t column, double tol,
          mex::Neighbourhood neighbourhood, mxArray* mask) {
  const mex::Image<Pixel> image{static_cast<const Pixel*>(mxGetData(x)), mex::dimension(x, 0), mex::dimension(x, 1),
                                channels, scale};
  mex::HostReporter reporter;
  mex::growRegion(image, row, column, tol, neighbourhood, reinterpret_cast<std::uint8_t*>(mxGetLogicals(mask)),
                  reporter);
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 3 || nrhs > 5) throw mex::Error("TIRPALUNE requires three to five input arguments!");
  if (nlhs >= 2) throw mex::Error("TIRPALUNE returns exactly one output argument!");
  const mxArray* x = prhs[0];
  if (!mex::isRealNumeric(x)) throw mex::Error("Input X must be a real matrix!");
  const double m = mex::doubleData(prhs[1], 1, "Input m must be a real scalar of type double!")[0];
  const double n = mex::doubleData(prhs[2], 1, "Input n must be a real scalar of type double!")[0];
  double tol = 0.01;
  if (nrhs >= 4 && !mex::isEmpty(prhs[3])) tol = mex::doubleData(prhs[3], 1, "Input TOL must be a real scalar!")[0];
  auto neighbourhood = mex::Neighbourhood::Four;
  if (nrhs == 5) {
    const std::string text = mex::stringValue(prhs[4], "Input Neighborhood must be the string 'four' or 'eigh'!");
    // Read as at most four characters: "eight" is "eigh" too.
    if (text.compare(0, 4, "eigh") == 0) neighbourhood = mex::Neighbourhood::Eight;
  }
  const std::size_t depth = mex::dimension(x, 2);
  if (mex::numDims(x) > 2 && depth != 1 && depth != 3) throw mex::Error("Input X must be MxNx1 or MxNx3.");
  if (!mxIsDouble(x) && !mxIsUint8(x)) throw mex::Error("Input X must be of type double or uint8!");
  const std::size_t M = mex::dimension(x, 0), N = mex::dimension(x, 1);
  std::size_t row = 0, column = 0;
  if (!seedPosition(m, M, &row) || !seedPosition(n, N, &column)) throw mex::Error("Invalid cooridinates m and n!");

  plhs[0] = mex::newLogicalMatrix(M, N);
  const std::size_t channels = depth == 3 ? 3 : 1;
  if (mxIsDouble(x))
    grow<double>(x, 1, channels, row, column, tol, neighbourhood, plhs[0]);
  else
    grow<std::uint8_t>(x, 255, channels, row, column, tol, neighbourhood, plhs[0]);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
