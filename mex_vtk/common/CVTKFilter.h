// The VTK extensions' filter object: the smoothing and decimation settings a
// MATLAB mesh structure may carry, under their structure field names, with
// the extensions' defaults, and the filter runs with those settings. The runs
// themselves are the server's (server/core's CVTKFilter); only the way the
// settings are read differs.
#pragma once

#include <vtkSmartPointer.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class vtkPolyData;

namespace kelvane::mexvtk {

class CVTKFilter {
 public:
  CVTKFilter() = default;
  virtual ~CVTKFilter() = default;

  // True when `name` is, letter for letter, the field name of a setting.
  static bool IsSettingName(std::string_view name);
  // Stores `value` in the setting named exactly `name`: bool settings become
  // value != 0, int settings the value truncated. False (nothing stored) for
  // any other name. A value that is not finite, or an int setting outside the
  // range of int, throws mex::Error naming the field.
  bool SetSetting(std::string_view name, double value);
  // SetSetting for every (field name, value) pair; unknown names are ignored.
  void UpdateParameters(const std::vector<std::pair<std::string, double>>& fields);

  // Windowed-sinc ("smooth_sinc_method") or Laplacian smoothing. On success
  // `mesh` names the filter's output; false leaves it as it was.
  bool Smooth(vtkSmartPointer<vtkPolyData>& mesh) const;
  // Point normals without splitting: points keep their number and order.
  bool BuildNormals(vtkSmartPointer<vtkPolyData>& mesh) const;
  // Merges coincident points, keeping polygons and strips as they are.
  bool CleanPolyData(vtkSmartPointer<vtkPolyData>& mesh) const;

  // "smooth_*"
  bool smoothSincMethod = false;
  int smoothIterations = 20;
  double smoothRelaxation = 0.1;  // the pass band of the sinc filter, the Laplacian's relaxation factor
  double smoothFeatureAngle = 45;
  double smoothEdgeAngle = 15;
  bool smoothBoundary = true;
  bool smoothFeatureAngleSmoothing = false;
  // "decimate_*": accepted and kept; nothing here decimates.
  bool decimateBoundaryVertexDeletion = true;
  int decimateDegree = 25;
  bool decimatePreserveTopology = true;
  double decimateReduction = 0.9;
  bool decimatePreserveEdges = false;
  int decimateIterations = 6;
  int decimateSubiterations = 2;
  double decimateAspectRatio = 25;
  double decimateInitialError = 0;
  double decimateErrorIncrement = 0.005;
  double decimateMaximumError = 0.1;
};

}  // namespace kelvane::mexvtk
