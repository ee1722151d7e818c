// sums = welkanzo(values, edges, firstEdge, numEdges): per node, the sum of
// values over its neighbours in the edge list (rows 5 and 4 of the node array
// give firstEdge and numEdges).
#include "GraphArgs.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "NeighbourSums.h"

#include <algorithm>

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 4) throw mex::Error("welkanzo requires four input arguments.");
  if (nlhs > 1) throw mex::Error("welkanzo requires one output argument.");
  mex::NeighbourSumInput in{};
  in.n = std::max(mex::rows(prhs[0]), mex::columns(prhs[0]));
  in.values = mex::doubleData(prhs[0], in.n, "values must be a real double array.");
  in.edges = mex::edgeVectorArg(prhs[1], "edges", &in.entries);
  in.firstEdge = mex::doubleData(prhs[2], in.n, "firstEdge must be a real double array of one entry per node.");
  in.numEdges = mex::doubleData(prhs[3], in.n, "numEdges must be a real double array of one entry per node.");
  plhs[0] = mex::newDoubleMatrix(in.n, 1);
  mex::sumOverNeighbours(in, mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
