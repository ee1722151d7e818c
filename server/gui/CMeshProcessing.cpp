// The commands that build, load or filter a mesh's geometry.
// Temporary bodies: each reports that it is not there yet.
#include "CMesh.h"

#include "CParametersMap.h"

namespace {
bool NotImplemented(CParametersMap& out) {
  out.AppendString("error", "Not implemented");
  return false;
}
}  // namespace

bool CMesh::CommandBuildMesh(CParametersMap&, CParametersMap& out) { return NotImplemented(out); }
bool CMesh::CommandOpenClass(CParametersMap&, CParametersMap& out) { return NotImplemented(out); }
bool CMesh::CommandOpenGray(CParametersMap&, CParametersMap& out) { return NotImplemented(out); }
bool CMesh::CommandSmooth(CParametersMap&, CParametersMap& out) { return NotImplemented(out); }
bool CMesh::CommandDecimate(CParametersMap&, CParametersMap& out) { return NotImplemented(out); }
bool CMesh::CommandTube(CParametersMap&, CParametersMap& out) { return NotImplemented(out); }
bool CMesh::CommandCurvatures(CParametersMap&, CParametersMap& out) { return NotImplemented(out); }
bool CMesh::CommandGrid(CParametersMap&, CParametersMap& out) { return NotImplemented(out); }
bool CMesh::CommandCube(CParametersMap&, CParametersMap& out) { return NotImplemented(out); }

bool CMesh::BuildNormalsViaVTK(CParametersMap& out) {
  out.SetString("warning", "Not implemented");
  return false;
}
