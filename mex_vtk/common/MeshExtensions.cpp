#include "MeshExtensions.h"

#include "CDoubleArray.h"
#include "MeshCurvature.h"

#include <algorithm>
#include <cmath>

namespace kelvane::mexvtk {

namespace {

// The filters keep every point in its place (normals without splitting,
// smoothing), so vertex i of the output is vertex i of the input. Alpha, which
// VTK does not carry, is kept aside while VTK works on the mesh, and put back.
std::vector<unsigned char> Alphas(const CMeshData& mesh) {
  std::vector<unsigned char> alpha(static_cast<std::size_t>(mesh.GetVertexCount()));
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = mesh.GetVertices()[i].color.a;
  return alpha;
}

void PutBackAlpha(CMeshData& out, const std::vector<unsigned char>& alpha) {
  const std::size_t n = std::min(static_cast<std::size_t>(out.GetVertexCount()), alpha.size());
  MeshVertex* v = out.GetVertices();
  for (std::size_t i = 0; i < n; ++i) v[i].color.a = alpha[i];
}

// The poly data of the input mesh, whose records are released at once: the
// output's take their place.
vtkSmartPointer<vtkPolyData> HandOver(CMeshData& input, std::vector<unsigned char>* alpha) {
  vtkSmartPointer<vtkPolyData> data = BuildVtkPolyDataTriangles(input);
  *alpha = Alphas(input);
  input.Release();
  return data;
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

CurvatureMesh ShadeByCurvature(CMeshData input, const CVTKFilter& filter, const ColorModulation& modulation) {
  std::vector<unsigned char> alpha;
  vtkSmartPointer<vtkPolyData> data = HandOver(input, &alpha);
  if (!filter.BuildNormals(data)) throw mex::Error("Error when building the normals");
  // The extensions take the normal's length in double precision and the
  // curvature's denominator in single.
  const std::unique_ptr<CDoubleArray> curvature =
      GetOstrelCurvature(data, CurvatureOptions{LengthPrecision::Double, LengthPrecision::Single});
  CurvatureMesh out{VtkToArrays(data), {}};
  if (!curvature || curvature->nTotalItems != out.mesh.GetVertexCount())
    throw mex::Error("Error when building the curvature");
  out.curvature.assign(curvature->fValues, curvature->fValues + curvature->nTotalItems);
  PutBackAlpha(out.mesh, alpha);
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

CMeshData SmoothMesh(CMeshData input, const CVTKFilter& filter) {
  std::vector<unsigned char> alpha;
  vtkSmartPointer<vtkPolyData> data = HandOver(input, &alpha);
  if (!filter.Smooth(data)) throw mex::Error("Error when smoothing the mesh");
  if (!filter.BuildNormals(data)) throw mex::Error("Error when building the normals");
  CMeshData out = VtkToArrays(data);
  PutBackAlpha(out, alpha);
  return out;
}

void CheckVoxelSize(const double voxelSize[3]) {
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(voxelSize[a]) || voxelSize[a] == 0)
      throw mex::Error("voxelSize must hold three finite, non-zero values");
}

}  // namespace kelvane::mexvtk
