#include "MeshExtensions.h"

#include "CDoubleArray.h"
#include "MeshCurvature.h"

#include <algorithm>
#include <cmath>

namespace kelvane::mexvtk {

namespace {

// The filters keep every point in its place (normals without splitting,
// smoothing), so vertex i of the output is vertex i of the input: its alpha,
// which VTK does not carry, is put back.
void KeepAlpha(CMeshData& out, const CMeshData& in) {
  const int n = std::min(out.GetVertexCount(), in.GetVertexCount());
  MeshVertex* v = out.GetVertices();
  const MeshVertex* w = in.GetVertices();
  for (int i = 0; i < n; ++i) v[i].color.a = w[i].color.a;
}

}  // namespace

ColorModulation ReadColorModulation(const double* modulateColor, const double* modDepth) {
  ColorModulation m;
  if (modulateColor) {
    if (!std::isfinite(*modulateColor)) throw mex::Error("The field modulate_color must be a finite number");
    m.on = std::trunc(*modulateColor) != 0;
  }
  if (modDepth) {
    if (!std::isfinite(*modDepth)) throw mex::Error("The field mod_depth must be a finite number");
    m.depth = *modDepth;
  }
  return m;
}

CurvatureMesh ShadeByCurvature(const CMeshData& input, const CVTKFilter& filter, const ColorModulation& modulation) {
  vtkSmartPointer<vtkPolyData> data = BuildVtkPolyDataTriangles(input);
  if (!filter.BuildNormals(data)) throw mex::Error("Error when building the normals");
  // The extensions take the normal's length in double precision and the
  // curvature's denominator in single.
  const std::unique_ptr<CDoubleArray> curvature =
      GetOstrelCurvature(data, CurvatureOptions{LengthPrecision::Double, LengthPrecision::Single});
  CurvatureMesh out{VtkToArrays(data), {}};
  if (!curvature || curvature->nTotalItems != out.mesh.GetVertexCount())
    throw mex::Error("Error when building the curvature");
  out.curvature.assign(curvature->fValues, curvature->fValues + curvature->nTotalItems);
  KeepAlpha(out.mesh, input);
  if (modulation.on) {
    MeshVertex* v = out.mesh.GetVertices();
    for (int i = 0; i < out.mesh.GetVertexCount(); ++i) {
      unsigned char rgb[3] = {v[i].color.r, v[i].color.g, v[i].color.b};
      ModulateColorByCurvature(rgb, out.curvature[static_cast<std::size_t>(i)], modulation.depth);
      v[i].color.r = rgb[0];
      v[i].color.g = rgb[1];
      v[i].color.b = rgb[2];
    }
  }
  return out;
}

CMeshData SmoothMesh(const CMeshData& input, const CVTKFilter& filter) {
  vtkSmartPointer<vtkPolyData> data = BuildVtkPolyDataTriangles(input);
  if (!filter.Smooth(data)) throw mex::Error("Error when smoothing the mesh");
  if (!filter.BuildNormals(data)) throw mex::Error("Error when building the normals");
  CMeshData out = VtkToArrays(data);
  KeepAlpha(out, input);
  return out;
}

void CheckVoxelSize(const double voxelSize[3]) {
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(voxelSize[a]) || voxelSize[a] == 0)
      throw mex::Error("voxelSize must hold three finite, non-zero values");
}

}  // namespace kelvane::mexvtk
