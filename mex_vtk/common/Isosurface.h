// tamberlov's pipeline, free of the host and of any window: the isosurface of
// a scalar volume by marching cubes, decimated, smoothed, and cut down to its
// largest connected region.
#pragma once

#include "Reporter.h"

#include <vtkSmartPointer.h>

#include <cstddef>
#include <vector>

class vtkPolyData;

namespace kelvane::mexvtk {

// The settings of each stage, as tamberlov runs them.
struct IsosurfaceSettings {
  // vtkMarchingCubes: normals and scalars computed.
  // Decimation as the older vtkDecimate (gone from VTK) did it
  // (BoundedDecimation): vertices removed in rounds, each allowing an error
  // (a fraction of the mesh's bounding diagonal) that starts at the initial
  // error and rises by the increment each round, until the reduction is
  // reached; a vertex whose removal would move the surface further than the
  // round's error stays. Topology is always kept.
  double decimateFeatureAngle = 60;
  double decimateReduction = 0.8;
  bool decimatePreserveTopology = true;
  double decimateInitialError = 0.0002;
  double decimateErrorIncrement = 0.0002;
  int decimateIterations = 10;
  // The bound: initial error + (iterations - 1) x increment.
  double DecimateMaximumError() const {
    return decimateInitialError + (decimateIterations - 1) * decimateErrorIncrement;
  }
  // vtkSmoothPolyDataFilter: boundary smoothing on, feature-edge smoothing off.
  int smoothIterations = 10;
  double smoothRelaxation = 0.1;
  double smoothFeatureAngle = 60;
  double smoothConvergence = 0;
};

// The surface at isoValue (taken in single precision) of the dims[0] x
// dims[1] x dims[2] values of `volume` (x fastest, each taken in single
// precision), at the voxels' index coordinates. Only the points that the
// largest region's polygons use are kept, renumbered in their order.
// A value or isoValue that single precision cannot hold as a finite number
// (NaN, infinite, beyond its largest) is refused with kVolumeRangeText or
// kIsoValueRangeText (mex::Error).
vtkSmartPointer<vtkPolyData> ExtractIsosurface(const double* volume, const int dims[3], double isoValue,
                                               const IsosurfaceSettings& settings = {});

// `mesh` decimated vertex by vertex (BoundedDecimation, the settings'
// feature angle) towards the settings' reduction in the older filter's
// rounds of rising error: every vertex of either mesh stays within the
// decimation bound (DecimateMaximumError() times the mesh's bounding
// diagonal) of the other's surface. `mesh` itself when nothing is removed or
// it is not a mesh of triangles.
vtkSmartPointer<vtkPolyData> DecimateWithinBound(vtkPolyData* mesh, const IsosurfaceSettings& settings);

inline constexpr const char* kVolumeRangeText =
    "volume must hold finite values within single precision's range";
inline constexpr const char* kIsoValueRangeText =
    "isoValue must be finite and within single precision's range";

// The largest distance from a point of `from` to the surface of `to`
// (infinite when `to` has no cells or either has a point that is not
// finite, 0 when `from` has no points).
double FarthestDistance(vtkPolyData* from, vtkPolyData* to);

// A poly data's points and polygons as MATLAB wants them: `vertices` N x 3
// (one point a row) and `faces` M x 3 of 1-based point ids, both column-major.
// A polygon with more than 3 points keeps its first three; each further point
// is reported ("Warning: Face[%d] has more than 3 vertices[%d].", with the
// 1-based polygon number and the 0-based place of the point's entry in the
// polygon list of counts and ids).
struct SurfaceArrays {
  std::size_t n = 0, m = 0;
  std::vector<double> vertices;
  std::vector<double> faces;
};
SurfaceArrays SurfaceToArrays(vtkPolyData* surface, mex::Reporter& reporter);

// A poly data of the points that `data`'s polygons use (ascending old id) and
// those polygons renumbered; other cells are dropped, point data follow.
vtkSmartPointer<vtkPolyData> KeepUsedPoints(vtkPolyData* data);

}  // namespace kelvane::mexvtk
