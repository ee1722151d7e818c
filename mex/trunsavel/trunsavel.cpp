// crossFlag = trunsavel(edge1, edge2, nodes): 1 when the two edges (two
// 1-based node indices each) cross in the x-y plane of the node array, else 0.
#include "EdgeCrossing.h"
#include "GraphArgs.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "TextFormat.h"

#include <string>

namespace mex = kelvane::mex;

namespace {

mex::GrayEdge edgeArg(const mxArray* a, const char* name, std::size_t numNodes) {
  const std::string refusal = mex::formatString("%s must be a real double array of 2 node indices.", name);
  return mex::grayEdge(mex::doubleData(a, 2, refusal.c_str()), numNodes, name);
}

void gateway(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 3) throw mex::Error("Incorrect number of input arguments: crossFlag = trunsavel(edge1,edge2,nodes)");
  const mex::GrayNodeArray nodes = mex::nodeArrayArg(prhs[2], "nodes", 2);
  const mex::GrayEdge edge1 = edgeArg(prhs[0], "edge1", nodes.numNodes());
  const mex::GrayEdge edge2 = edgeArg(prhs[1], "edge2", nodes.numNodes());
  plhs[0] = mex::newDoubleScalar(mex::trunsavel(edge1, edge2, nodes) ? 1 : 0);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
