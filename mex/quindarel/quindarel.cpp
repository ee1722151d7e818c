// crossFlag = quindarel(curNode, nodes, edges): 1 when an edge around a
// neighbour of curNode crosses another in the x-y plane, else 0.
#include "GraphArgs.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "NodeIntersections.h"

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 3)
    throw mex::Error("Incorrect number of input arguments: crossFlag = ksCheckNodeIntersections(curNode,nodes,edges)");
  if (nlhs > 1)
    throw mex::Error("Incorrect number of output arguments: crossFlag = ksCheckNodeIntersections(curNode,nodes,edges)");
  const double curNode = mex::doubleData(prhs[0], 1, "curNode must be a real double node index.")[0];
  const mex::GrayMatterGraph graph = mex::graphArg(mex::nodeArrayArg(prhs[1], "nodes", 5), prhs[2], "edges", false);
  plhs[0] = mex::newDoubleScalar(mex::quindarel(curNode, graph) ? 1 : 0);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
