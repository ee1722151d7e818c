// VTK's smoothing, decimation and normal filters run on a vtkPolyData, with
// their settings read from a command's parameter map (so clients pass them
// with the command). Each function replaces `data` by a new poly data holding
// the filter's output and releases the old one; when the filter cannot be set
// up it returns false and leaves `data` as it was.
//
// Free of wxWidgets and OpenGL: the VTK extensions for MATLAB compile it in.
#pragma once

#include <functional>

class CParametersMap;
class vtkPolyData;

class CVTKFilter {
 public:
  // The smoothing filters' settings; each reader of settings (the server's
  // parameter map, the MATLAB extensions' structure) fills one with its own
  // defaults.
  struct SmoothSettings {
    bool sinc = false;          // windowed sinc, else Laplacian
    int iterations = 20;
    double relaxation = 0.1;    // the sinc filter's pass band, the Laplacian's relaxation factor
    double featureAngle = 45;
    double edgeAngle = 15;
    bool boundary = true;
    bool featureEdgeSmoothing = false;
    // Asked at the filter's progress reports (when set): true ends the run,
    // and Smooth then fails, leaving `data` as it was.
    std::function<bool()> stopRequested;
  };

  // Windowed-sinc ("smooth_sinc_method" nonzero) or Laplacian smoothing, with
  // "smooth_iterations", "smooth_relaxation", "smooth_feature_angle",
  // "smooth_edge_angle", "smooth_boundary", "smooth_feature_angle_smoothing".
  static bool Smooth(vtkPolyData*& data, CParametersMap& in);
  static bool Smooth(vtkPolyData*& data, const SmoothSettings& settings);
  // vtkDecimatePro with "decimate_boudary_vertex_deletion", "decimate_degree",
  // "decimate_preserve_topology", "decimate_reduction"; error accumulated.
  static bool DecimatePolyData(vtkPolyData*& data, CParametersMap& in);
  // Point normals without splitting, so points are neither duplicated nor
  // reordered; reads no key.
  static bool BuildNormals(vtkPolyData*& data, CParametersMap& in);
  static bool BuildNormals(vtkPolyData*& data);
  // Merges coincident points (vtkCleanPolyData), keeping polygons and strips
  // as they are.
  static bool CleanPolyData(vtkPolyData*& data);

  // Defaults of the settings above.
  static constexpr int kSmoothIterations = 20;
  static constexpr double kSincPassBand = 0.05;
  static constexpr double kLaplacianRelaxation = 0.1;
  static constexpr double kFeatureAngle = 45;
  static constexpr double kEdgeAngle = 15;
  static constexpr int kDecimateDegree = 25;
  static constexpr double kDecimateReduction = 0.9;
};
