#include "MeshExtensions.h"

#include "CDoubleArray.h"
#include "DoubleRange.h"
#include "MeshCurvature.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvane::mexvtk {

namespace {

// The filters keep every point in its place (normals without splitting,
// smoothing), so vertex i of the output is vertex i of the input. Alpha, which
// VTK does not carry, is kept aside while VTK works on the mesh, and put back.
// Empty when every alpha is 255, as VTK's data give it back.
std::vector<unsigned char> Alphas(const CMeshData& mesh) {
  const std::size_t n = static_cast<std::size_t>(mesh.GetVertexCount());
  const MeshVertex* v = mesh.GetVertices();
  std::size_t first = 0;
  while (first < n && v[first].color.a == 255) ++first;
  if (first == n) return {};
  std::vector<unsigned char> alpha(n, 255);
  for (std::size_t i = first; i < n; ++i) alpha[i] = v[i].color.a;
  return alpha;
}

// `mesh` replaced by the filtered poly data (in the memory of its records),
// its alpha put back.
void TakeBack(vtkPolyData* data, CMeshData& mesh) {
  const std::vector<unsigned char> alpha = Alphas(mesh);
  VtkToArrays(data, mesh);
  const std::size_t n = std::min(static_cast<std::size_t>(mesh.GetVertexCount()), alpha.size());
  MeshVertex* v = mesh.GetVertices();
  for (std::size_t i = 0; i < n; ++i) v[i].color.a = alpha[i];
}

// VTK's normals square a cross product (a length to the fourth power) and
// the curvature takes lengths in single precision, so a mesh far from 1
// (1e78, 1e-78) gets zero or NaN normals there. Normals, curvature and the
// smoothing filters do not depend on the mesh's scale: such a mesh is handed
// to VTK scaled by a power of two.
mex::PowerOfTwoScale PositionScale(const CMeshData& mesh) {
  const std::size_t n = static_cast<std::size_t>(mesh.GetVertexCount());
  const MeshVertex* v = mesh.GetVertices();
  double largest = 0;
  for (std::size_t i = 0; i < n; ++i) largest = mex::largestMagnitude(v[i].position, 3, largest);
  return mex::PowerOfTwoScale::forLargest(largest, mex::kGuardedWindow);
}

bool FinitePositions(const CMeshData& mesh) {
  const std::size_t n = static_cast<std::size_t>(mesh.GetVertexCount());
  const MeshVertex* v = mesh.GetVertices();
  for (std::size_t i = 0; i < n; ++i)
    if (!mex::allFinite(v[i].position, 3)) return false;
  return true;
}

// Positions multiplied by the scale (undo: divided by it).
void ScalePositions(CMeshData& mesh, const mex::PowerOfTwoScale& scale, bool undo) {
  const std::size_t n = static_cast<std::size_t>(mesh.GetVertexCount());
  MeshVertex* v = mesh.GetVertices();
  for (std::size_t i = 0; i < n; ++i) undo ? scale.undoOn(v[i].position, 3) : scale.applyTo(v[i].position, 3);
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
  const mex::PowerOfTwoScale scale = PositionScale(input);
  // The points stay in place: the scaled ones are replaced by the originals.
  std::vector<MeshVertex> original;
  if (!scale.isIdentity()) {
    original.assign(input.GetVertices(), input.GetVertices() + input.GetVertexCount());
    ScalePositions(input, scale, false);
  }
  vtkSmartPointer<vtkPolyData> data = BuildVtkPolyDataTriangles(input);
  if (!filter.BuildNormals(data)) throw mex::Error("Error when building the normals");
  // The extensions take the normal's length in double precision and the
  // curvature's denominator in single.
  CurvatureMesh out{std::move(input),
                    GetOstrelCurvature(data, CurvatureOptions{LengthPrecision::Double, LengthPrecision::Single})};
  TakeBack(data, out.mesh);
  if (!original.empty() && original.size() == static_cast<std::size_t>(out.mesh.GetVertexCount())) {
    MeshVertex* v = out.mesh.GetVertices();
    for (std::size_t i = 0; i < original.size(); ++i) std::copy(original[i].position, original[i].position + 3, v[i].position);
  }
  if (!out.curvature || out.curvature->nTotalItems != out.mesh.GetVertexCount())
    throw mex::Error("Error when building the curvature");
  if (modulation.on) {
    MeshVertex* v = out.mesh.GetVertices();
    for (int i = 0; i < out.mesh.GetVertexCount(); ++i) {
      unsigned char rgb[3] = {v[i].color.r, v[i].color.g, v[i].color.b};
      ModulateColorByCurvature(rgb, out.curvature->fValues[i], modulation.depth);
      v[i].color.r = rgb[0];
      v[i].color.g = rgb[1];
      v[i].color.b = rgb[2];
    }
  }
  return out;
}

CMeshData SmoothMesh(CMeshData input, const CVTKFilter& filter) {
  const mex::PowerOfTwoScale scale = PositionScale(input);
  const bool finiteInput = FinitePositions(input);
  ScalePositions(input, scale, false);
  vtkSmartPointer<vtkPolyData> data = BuildVtkPolyDataTriangles(input);
  if (!filter.Smooth(data)) throw mex::Error("Error when smoothing the mesh");
  if (!filter.BuildNormals(data)) throw mex::Error("Error when building the normals");
  TakeBack(data, input);
  ScalePositions(input, scale, true);
  if (finiteInput && !FinitePositions(input))
    throw mex::Error("The smoothed vertex positions are not representable as finite doubles.");
  return input;
}

mex::PowerOfTwoScale VoxelScale(const std::int64_t dims[3], const double voxelSize[3]) {
  double largest = 0;
  for (int a = 0; a < 3; ++a)
    largest = std::max(largest, std::fabs(voxelSize[a]) * static_cast<double>(std::max<std::int64_t>(dims[a], 1)));
  // An extent beyond the double range: scaled as far down as it goes.
  if (!std::isfinite(largest)) largest = std::numeric_limits<double>::max();
  return mex::PowerOfTwoScale::forLargest(largest, mex::kGuardedWindow);
}

void UnscalePositions(CMeshData& mesh, const mex::PowerOfTwoScale& scale) {
  if (scale.isIdentity()) return;
  ScalePositions(mesh, scale, true);
  if (!FinitePositions(mesh))
    throw mex::Error("The mesh's vertex positions are not representable as finite doubles.");
}

void CheckVoxelSize(const double voxelSize[3]) {
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(voxelSize[a]) || voxelSize[a] == 0)
      throw mex::Error("voxelSize must hold three finite, non-zero values");
}

}  // namespace kelvane::mexvtk
