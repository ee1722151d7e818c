// [D, S] = kivelmarn(W, start_points, end_points, nb_iter_max [, H]): front
// propagation (Dijkstra, or A* with the heuristic H) from the 0-based start
// points over the sparse weight matrix W, column a holding the edges that
// leave point a. D: distances (1e9 unreached); S: 1 far, 0 open, -1 finished.
#include "FrontPropagation.h"
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"

#include <cmath>
#include <vector>

namespace mex = kelvane::mex;

namespace {

std::vector<std::size_t> startPoints(const mxArray* a, std::size_t n) {
  const double* d = mex::doubleData(a, 0, "start_points must be a real double array.");
  std::vector<std::size_t> points(mex::numElements(a));
  for (std::size_t k = 0; k < points.size(); ++k) {
    const double t = std::trunc(d[k]);
    if (!(t >= 0 && t < static_cast<double>(n))) {
      if (n == 0) throw mex::Error("start_points(%zu) = %g: W has no points.", k + 1, d[k]);
      throw mex::Error("start_points(%zu) = %g is not a point index in 0..%zu.", k + 1, d[k], n - 1);
    }
    points[k] = static_cast<std::size_t>(t);
  }
  return points;
}

std::vector<long long> endPoints(const mxArray* a) {
  const double* d = mex::doubleData(a, 0, "end_points must be a real double array.");
  std::vector<long long> points(mex::numElements(a));
  for (std::size_t k = 0; k < points.size(); ++k)
    if (!kelvane::convertToInteger(d[k], kelvane::Rounding::TowardZero, &points[k]))
      throw mex::Error("end_points(%zu) = %g is not a point index.", k + 1, d[k]);
  return points;
}

// nb_iter_max truncated; Inf (or anything from n on) extracts every point it
// reaches, zero or less none.
std::size_t maxExtracted(const mxArray* a, std::size_t n) {
  const double v = mex::firstElement(a, "nb_iter_max must be a number.");
  if (std::isnan(v)) throw mex::Error("nb_iter_max must not be NaN.");
  const double t = std::trunc(v);
  if (t >= static_cast<double>(n)) return n;
  return t <= 0 ? 0 : static_cast<std::size_t>(t);
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 4) throw mex::Error("4 or 5 input arguments are required.");
  if (nlhs < 1) throw mex::Error("1 or 2 output arguments are required.");
  const mxArray* w = prhs[0];
  if (!mxIsSparse(w) || !mxIsDouble(w) || mxIsComplex(w) || mex::rows(w) != mex::columns(w))
    throw mex::Error("W must be a real sparse double n x n matrix.");
  const std::size_t n = mex::rows(w);
  mex::FrontPropagationInput in;
  in.start = startPoints(prhs[1], n);
  in.end = endPoints(prhs[2]);
  in.maxExtracted = maxExtracted(prhs[3], n);
  if (nrhs == 5 && !mex::isEmpty(prhs[4])) {
    if (mex::rows(prhs[4]) != n || mex::columns(prhs[4]) != 1) throw mex::Error("H must be of size n x 1.");
    in.H = mex::doubleData(prhs[4], n, "H must be a real double array.");
  }

  plhs[0] = mex::newDoubleMatrix(n, 1);
  std::vector<double> states;
  double* S = nullptr;
  if (nlhs >= 2) {
    plhs[1] = mex::newDoubleMatrix(n, 1);
    S = mex::doubleData(plhs[1]);
  } else {
    states.resize(n);
    S = states.data();
  }
  const mex::SparseColumns<mwIndex> W{n, mxGetPr(w), mxGetIr(w), mxGetJc(w)};
  mex::HostReporter reporter;
  mex::propagateFront(W, in, mex::doubleData(plhs[0]), S, reporter);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
