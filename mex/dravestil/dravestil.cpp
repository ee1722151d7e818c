// [dist nPntsReached lastNodeList] = dravestil(grayNodes, grayEdges, startPt,
// dimDist, [noVal], [radius]): shortest-path distances from startPt over the
// gray-matter graph, the node from which each node was last improved, and
// how many nodes were reached.
#include "GraphArgs.h"
#include "GrayGraphDistances.h"
#include "MexArgs.h"
#include "MexHost.h"

#include <vector>

namespace mex = kelvane::mex;

namespace {

// An optional scalar: absent or empty gives the default.
double optionalScalar(int nrhs, const mxArray* prhs[], int k, double byDefault, const char* refusal) {
  if (nrhs <= k || mex::isEmpty(prhs[k])) return byDefault;
  return mex::doubleData(prhs[k], 1, refusal)[0];
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs == 0)
    throw mex::Error("[dist nPntsReached lastNodeList] = "
                     "dravestil(grayNodes,grayEdges,startPt,dimDist,[noVal],[radius])\n");
  if (nrhs < 4) throw mex::Error("dravestil: At least four arguments are needed.");
  const mex::GrayNodeArray nodes = mex::nodeArrayArg(prhs[0], "grayNodes", 5);
  const mex::GrayMatterGraph graph = mex::graphArg(nodes, prhs[1], "grayEdges", true);
  mex::GraphDistanceOptions options;
  options.start = mex::nodeIndicesArg(prhs[2], "startPt", 1, nodes.numNodes())[0];
  const double* dimDist = mex::doubleData(prhs[3], 3, "dimDist must be a real double array of 3 elements.");
  for (int k = 0; k < 3; ++k) options.dimDist[k] = dimDist[k];
  options.noVal = optionalScalar(nrhs, prhs, 4, -1, "noVal must be a real double scalar.");
  options.radius = optionalScalar(nrhs, prhs, 5, 0, "radius must be a real double scalar.");

  const std::size_t n = nodes.numNodes();
  plhs[0] = mex::newDoubleMatrix(1, n);
  std::vector<double> lastNodes;
  double* lastNodeList = nullptr;
  if (nlhs >= 3) {
    plhs[2] = mex::newDoubleMatrix(1, n);
    lastNodeList = mex::doubleData(plhs[2]);
  } else {
    lastNodes.resize(n);
    lastNodeList = lastNodes.data();
  }
  const std::size_t reached = mex::grayGraphDistances(graph, options, mex::doubleData(plhs[0]), lastNodeList);
  if (nlhs >= 2) plhs[1] = mex::newDoubleScalar(static_cast<double>(reached));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
