// P = dravoline(n): n unit vectors (3 x n) spread over the sphere by
// Coulomb-energy descent of the n points with their antipodes. The descent's
// step size is kept from call to call while the module stays loaded.
#include "CoulombDescent.h"
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace mex = kelvane::mex;

namespace {

double g_step = 0.01;  // from load to unload

void gateway(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 1) throw mex::Error("One input required.");
  mex::HostReporter reporter;
  if (!mex::isRealDouble(prhs[0]) || mex::numDims(prhs[0]) != 2) {
    reporter.print("%d\n", static_cast<int>(mex::numDims(prhs[0])));
    throw mex::Error("Input must be a real scalar array.");
  }
  // 2n points are made and counted in an int.
  const double value =
      mex::isEmpty(prhs[0]) ? NAN : mex::doubleData(prhs[0], 1, "Input must be a real scalar array.")[0];
  const double n = std::trunc(value);
  if (!(n >= 1 && n <= INT_MAX / 2))
    throw mex::Error("The number of points must be from 1 to %d.", INT_MAX / 2);

  std::srand(static_cast<unsigned>(std::time(nullptr)));
  const std::vector<double> start = mex::randomUnitVectors(static_cast<std::size_t>(n));
  const std::vector<double> points = mex::spreadOnSphere(start, g_step, reporter);
  plhs[0] = mex::newDoubleMatrix(3, start.size() / 3);
  std::copy(points.begin(), points.end(), mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
