// VTK's smoothing, decimation and normal filters run on a vtkPolyData, with
// their settings read from a command's parameter map (so clients pass them
// with the command). Each function replaces `data` by a new poly data holding
// the filter's output and releases the old one; when the filter cannot be set
// up it returns false and leaves `data` as it was.
//
// Free of wxWidgets and OpenGL: the VTK extensions for MATLAB compile it in.
#pragma once

class CParametersMap;
class vtkPolyData;

class CVTKFilter {
 public:
  // Windowed-sinc ("smooth_sinc_method" nonzero) or Laplacian smoothing, with
  // "smooth_iterations", "smooth_relaxation", "smooth_feature_angle",
  // "smooth_edge_angle", "smooth_boundary", "smooth_feature_angle_smoothing".
  static bool Smooth(vtkPolyData*& data, CParametersMap& in);
  // vtkDecimatePro with "decimate_boudary_vertex_deletion", "decimate_degree",
  // "decimate_preserve_topology", "decimate_reduction"; error accumulated.
  static bool DecimatePolyData(vtkPolyData*& data, CParametersMap& in);
  // Point normals without splitting, so points are neither duplicated nor
  // reordered; reads no key.
  static bool BuildNormals(vtkPolyData*& data, CParametersMap& in);

  // Defaults of the settings above.
  static constexpr int kSmoothIterations = 20;
  static constexpr double kSincPassBand = 0.05;
  static constexpr double kLaplacianRelaxation = 0.1;
  static constexpr double kFeatureAngle = 45;
  static constexpr double kEdgeAngle = 15;
  static constexpr int kDecimateDegree = 25;
  static constexpr double kDecimateReduction = 0.9;
};
