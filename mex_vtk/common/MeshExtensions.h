// What lumtravic, sendorval and grevalost compute, free of the host: each
// takes the input arrays' mesh or volume, runs its VTK filters and returns the
// output mesh. Failures throw mex::Error with the module's text.
#pragma once

#include "CDoubleArray.h"
#include "CGrayVolume.h"
#include "CMeshData.h"
#include "CVTKFilter.h"
#include "DoubleRange.h"
#include "MeshArrays.h"
#include "MexError.h"

#include <vtkPolyData.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvane::mexvtk {

// lumtravic's colour shading: on unless "modulate_color" truncates to 0;
// "mod_depth" 0.25 unless given.
struct ColorModulation {
  bool on = true;
  double depth = 0.25;
};
// From the structure's values (null: field absent). Not finite: refused.
ColorModulation ReadColorModulation(const double* modulateColor, const double* modDepth);

struct CurvatureMesh {
  CMeshData mesh;
  std::unique_ptr<CDoubleArray> curvature;  // one value a vertex of `mesh`, in [-1, 1]
};

// lumtravic: point normals, the curvature of every vertex and (when on) the
// vertex colours shaded by it; alpha as it came in. A mesh whose largest
// coordinate lies outside mex::kGuardedWindow goes to VTK scaled by a power
// of two (the results do not depend on scale); its positions come back as
// they came in.
CurvatureMesh ShadeByCurvature(CMeshData input, const CVTKFilter& filter, const ColorModulation& modulation);

// sendorval: smoothed, then point normals; colours as they came in. Scaled
// as lumtravic's mesh while VTK works on it; finite positions whose smoothed
// result is not finite throw "The smoothed vertex positions are not
// representable as finite doubles.".
CMeshData SmoothMesh(CMeshData input, const CVTKFilter& filter);

// grevalost's voxel size: three finite, non-zero values.
void CheckVoxelSize(const double voxelSize[3]);

// The scale of a volume's extent (largest |voxel size| x dimension) in
// kGuardedWindow, and the mesh positions divided by it again (refused when
// they leave the double range).
mex::PowerOfTwoScale VoxelScale(const std::int64_t dims[3], const double voxelSize[3]);
void UnscalePositions(CMeshData& mesh, const mex::PowerOfTwoScale& scale);

// grevalost: the surface around the voxels whose label is > 0 (x fastest in
// `labels`, dims[0] x dims[1] x dims[2]), voxel (x, y, z) at (x sx, y sy, z sz),
// with point normals and the default colour.
// Marching cubes makes single-precision points: a volume whose extent
// (voxel size times dimension) lies outside mex::kGuardedWindow is meshed
// with its voxel size scaled by a power of two, and the positions are scaled
// back in double precision. Positions beyond the double range are refused:
// "The mesh's vertex positions are not representable as finite doubles.".
template <class T>
CMeshData MeshFromLabels(const T* labels, const std::int64_t dims[3], const double voxelSize[3]) {
  CheckVoxelSize(voxelSize);
  const mex::PowerOfTwoScale scale = VoxelScale(dims, voxelSize);
  const double scaledSize[3] = {scale.apply(voxelSize[0]), scale.apply(voxelSize[1]), scale.apply(voxelSize[2])};
  CGrayVolume volume;
  std::string reason;
  if (!volume.CreateFromArray(labels, dims, scaledSize, &reason)) throw mex::Error("Out of Memory (1)");
  vtkSmartPointer<vtkPolyData> mesh = vtk::TakeSmartPointer(volume.BuildMesh());
  if (!mesh) throw mex::Error("Out of Memory (2)");
  CVTKFilter().BuildNormals(mesh);  // a failure shows as "No normals" below
  CMeshData out = VtkToArrays(mesh);
  UnscalePositions(out, scale);
  return out;
}

}  // namespace kelvane::mexvtk
