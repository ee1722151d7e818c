// What lumtravic, sendorval and grevalost compute, free of the host: each
// takes the input arrays' mesh or volume, runs its VTK filters and returns the
// output mesh. Failures throw mex::Error with the module's text.
#pragma once

#include "CDoubleArray.h"
#include "CGrayVolume.h"
#include "CMeshData.h"
#include "CVTKFilter.h"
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
// vertex colours shaded by it; alpha as it came in.
CurvatureMesh ShadeByCurvature(CMeshData input, const CVTKFilter& filter, const ColorModulation& modulation);

// sendorval: smoothed, then point normals; colours as they came in.
CMeshData SmoothMesh(CMeshData input, const CVTKFilter& filter);

// grevalost's voxel size: three finite, non-zero values.
void CheckVoxelSize(const double voxelSize[3]);

// grevalost: the surface around the voxels whose label is > 0 (x fastest in
// `labels`, dims[0] x dims[1] x dims[2]), voxel (x, y, z) at (x sx, y sy, z sz),
// with point normals and the default colour.
template <class T>
CMeshData MeshFromLabels(const T* labels, const std::int64_t dims[3], const double voxelSize[3]) {
  CheckVoxelSize(voxelSize);
  CGrayVolume volume;
  std::string reason;
  if (!volume.CreateFromArray(labels, dims, voxelSize, &reason)) throw mex::Error("Out of Memory (1)");
  vtkSmartPointer<vtkPolyData> mesh = vtk::TakeSmartPointer(volume.BuildMesh());
  if (!mesh) throw mex::Error("Out of Memory (2)");
  CVTKFilter().BuildNormals(mesh);  // a failure shows as "No normals" below
  return VtkToArrays(mesh);
}

}  // namespace kelvane::mexvtk
