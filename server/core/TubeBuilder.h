// Tubes around polylines given as a 3 x K array of points, for the "tube"
// command. A column (999, 999, 999) separates polylines.
//
// Free of wxWidgets and OpenGL.
#pragma once

#include <string>
#include <vector>

class CDoubleArray;
class vtkPolyData;

namespace kelvane {

struct PolylineRun {
  int first;  // first column
  int count;  // columns in the run, at least 2
  bool operator==(const PolylineRun& o) const { return first == o.first && count == o.count; }
};

// The maximal runs of consecutive non-separator columns of a 3 x K array
// that hold at least 2 columns, in order; single columns are dropped.
std::vector<PolylineRun> SplitPolylines(const CDoubleArray& points);

// Largest number of sides a tube may have, and of points the tube filter may
// produce (polyline points x sides): beyond them a request is refused rather
// than left to exhaust memory.
constexpr int kMaxTubeSides = 1000;
constexpr long long kMaxTubePoints = 1LL << 26;

struct TubeSettings {
  double radius = 1.0;
  int sides = 6;  // below 3: 3
  bool cap = true;
};

// The triangulated tube surface (with the tube filter's normals) around the
// polylines of `points`; the caller deletes it. Null, with the reason in
// *error, when the array is not 3 x K, holds a non-finite coordinate, or the
// settings are refused.
vtkPolyData* BuildTubePolyData(const CDoubleArray& points, const TubeSettings& settings, std::string* error);

}  // namespace kelvane
