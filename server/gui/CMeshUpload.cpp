// The commands that upload a client's mesh, change it in place, or colour
// the vertices inside a region of interest.
// Temporary bodies: each reports that it is not there yet.
#include "CMesh.h"

#include "CParametersMap.h"

namespace {
bool NotImplemented(CParametersMap& out) {
  out.AppendString("error", "Not implemented");
  return false;
}
}  // namespace

bool CMesh::CommandSetMesh(CParametersMap&, CParametersMap& out) { return NotImplemented(out); }
bool CMesh::CommandModifyMesh(CParametersMap&, CParametersMap& out) { return NotImplemented(out); }
bool CMesh::CommandApplyROI(CParametersMap&, CParametersMap& out) { return NotImplemented(out); }
