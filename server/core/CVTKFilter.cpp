/*
 * Configures VTK filters and runs them on a poly data that the caller owns through a raw pointer.
 * Each public function ends in RunAndReplace, which runs the filter and exchanges the pointer only
 * after the output is complete. Smoothing first gathers its settings into a SmoothSettings, and it
 * alone attaches a StopWatch that can end the run early. A null pointer or a failed allocation
 * gives false with the pointer unchanged.
 */
#include "CVTKFilter.h"

#include "CParametersMap.h"

#include <vtkAlgorithm.h>
#include <vtkAlgorithmOutput.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkCleanPolyData.h>
#include <vtkDecimatePro.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkSmartPointer.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkWindowedSincPolyDataFilter.h>

#include <cmath>
#include <new>

namespace {

// A real setting; a non-finite value (the wire accepts "nan" and "inf") would
// reach the filters' integer conversions, so it falls back to the default.
double GetFiniteFloat(const CParametersMap& in, const char* name, double defaultValue) {
  const double v = in.GetFloat(name, defaultValue);
  return std::isfinite(v) ? v : defaultValue;
}

// Ends a filter's run once `stop` says so, asked at its progress reports.
class StopWatch {
 public:
  // The filter keeps a callback holding the address of this object, and m_stop refers to the
  // caller's function, so both must outlive the filter's run. An empty function registers no
  // observer, and the run then cannot be stopped.
  StopWatch(vtkAlgorithm* filter, const std::function<bool()>& stop) : m_stop(stop) {
    if (!m_stop) return;
    m_command = vtkSmartPointer<vtkCallbackCommand>::New();
    m_command->SetClientData(this);
    m_command->SetCallback(&StopWatch::OnProgress);
    filter->AddObserver(vtkCommand::ProgressEvent, m_command);
  }
  bool stopped() const { return m_stopped; }

 private:
  static void OnProgress(vtkObject* caller, unsigned long, void* self, void*) {
    auto* watch = static_cast<StopWatch*>(self);
    // Once it has answered true, the function is not asked again, even if further progress reports
    // arrive before the filter ends.
    if (watch->m_stopped || !watch->m_stop()) return;
    watch->m_stopped = true;
    // The observer is only added to a vtkAlgorithm, which makes this downcast valid. The abort
    // flag merely asks the filter to finish early and Update still returns normally, so m_stopped
    // is what tells the caller.
    static_cast<vtkAlgorithm*>(caller)->SetAbortExecute(1);
  }
  const std::function<bool()>& m_stop;
  vtkSmartPointer<vtkCallbackCommand> m_command;
  bool m_stopped = false;
};

// Runs a configured filter on `data` and, on success, swaps in a shallow copy
// of its output; the filter and the old poly data are released. A run the
// watch stopped fails and leaves `data` as it was.
template <typename Filter>
bool RunAndReplace(Filter* filter, vtkPolyData*& data, const StopWatch* watch = nullptr) {
  vtkSmartPointer<vtkPolyData> result = vtkSmartPointer<vtkPolyData>::New();
  filter->SetInputData(data);
  filter->Update();
  // This test must come before the copy, since an aborted filter may leave an incomplete output.
  if (watch && watch->stopped()) {
    filter->SetInputData(nullptr);
    return false;
  }
  // The copy shares the output's arrays instead of duplicating them, and it stays valid after the
  // filter is destroyed.
  result->ShallowCopy(filter->GetOutput());
  // Detaching the input drops the filter's reference, so the Delete below releases the caller's
  // reference while no pipeline still uses the object.
  filter->SetInputData(nullptr);
  data->Delete();
  // The smart pointer gives up its reference on return. Register raises the count from 1 to 2, so
  // one reference remains for the caller to release with Delete.
  result->Register(nullptr);  // now owned through `data`
  data = result.GetPointer();
  return true;
}

}  // namespace

bool CVTKFilter::Smooth(vtkPolyData*& data, CParametersMap& in) {
  SmoothSettings settings;
  // The method has to be known before the relaxation is read, because the default depends on it:
  // 0.05 for the sinc filter and 0.1 for the Laplacian. A non-finite relaxation falls back to the
  // same value.
  settings.sinc = in.GetInt("smooth_sinc_method", 0) != 0;
  settings.iterations = in.GetInt("smooth_iterations", kSmoothIterations);
  settings.relaxation =
      GetFiniteFloat(in, "smooth_relaxation", settings.sinc ? kSincPassBand : kLaplacianRelaxation);
  settings.featureAngle = GetFiniteFloat(in, "smooth_feature_angle", kFeatureAngle);
  settings.edgeAngle = GetFiniteFloat(in, "smooth_edge_angle", kEdgeAngle);
  settings.boundary = in.GetInt("smooth_boundary", 1) != 0;
  settings.featureEdgeSmoothing = in.GetInt("smooth_feature_angle_smoothing", 0) != 0;
  // No stopRequested is set on this path, so smoothing driven by a parameter map runs to its end.
  return Smooth(data, settings);
}

bool CVTKFilter::Smooth(vtkPolyData*& data, const SmoothSettings& settings) {
  if (!data) return false;
  try {
    if (settings.sinc) {
      auto filter = vtkSmartPointer<vtkWindowedSincPolyDataFilter>::New();
      filter->SetNumberOfIterations(settings.iterations);
      // The same setting acts in opposite directions in the two filters: a smaller pass band
      // smooths more, while a smaller relaxation factor below moves the points less. A value tuned
      // for one method does not carry over to the other.
      filter->SetPassBand(settings.relaxation);
      filter->SetFeatureAngle(settings.featureAngle);
      filter->SetEdgeAngle(settings.edgeAngle);
      filter->SetBoundarySmoothing(settings.boundary);
      filter->SetFeatureEdgeSmoothing(settings.featureEdgeSmoothing);
      const StopWatch watch(filter, settings.stopRequested);
      return RunAndReplace(filter.GetPointer(), data, &watch);
    }
    auto filter = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
    filter->SetNumberOfIterations(settings.iterations);
    filter->SetRelaxationFactor(settings.relaxation);
    filter->SetFeatureAngle(settings.featureAngle);
    filter->SetEdgeAngle(settings.edgeAngle);
    filter->SetBoundarySmoothing(settings.boundary);
    filter->SetFeatureEdgeSmoothing(settings.featureEdgeSmoothing);
    const StopWatch watch(filter, settings.stopRequested);
    return RunAndReplace(filter.GetPointer(), data, &watch);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CVTKFilter::DecimatePolyData(vtkPolyData*& data, CParametersMap& in) {
  if (!data) return false;
  try {
    auto filter = vtkSmartPointer<vtkDecimatePro>::New();
    filter->SetBoundaryVertexDeletion(in.GetInt("decimate_boudary_vertex_deletion", 1) != 0);
    filter->SetDegree(in.GetInt("decimate_degree", kDecimateDegree));
    filter->SetPreserveTopology(in.GetInt("decimate_preserve_topology", 1) != 0);
    // The value is the fraction of triangles to remove: 0.9 aims to leave 1000 of 10000.
    // Preserving topology can stop the filter before it gets there.
    filter->SetTargetReduction(GetFiniteFloat(in, "decimate_reduction", kDecimateReduction));
    filter->AccumulateErrorOn();
    return RunAndReplace(filter.GetPointer(), data);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CVTKFilter::BuildNormals(vtkPolyData*& data, CParametersMap& /*in*/) { return BuildNormals(data); }

bool CVTKFilter::BuildNormals(vtkPolyData*& data) {
  if (!data) return false;
  try {
    auto filter = vtkSmartPointer<vtkPolyDataNormals>::New();
    filter->ComputePointNormalsOn();
    // With splitting on, points along sharp edges would be duplicated and point indices held
    // elsewhere would no longer match. The price is that normals are averaged across creases.
    filter->SplittingOff();
    return RunAndReplace(filter.GetPointer(), data);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CVTKFilter::CleanPolyData(vtkPolyData*& data) {
  if (!data) return false;
  try {
    auto filter = vtkSmartPointer<vtkCleanPolyData>::New();
    filter->PointMergingOn();
    // With these conversions on, a triangle whose corners merge could turn into a line. With them
    // off, it stays among the polygons, so later code can meet polygons with fewer than three
    // points.
    filter->ConvertPolysToLinesOff();
    filter->ConvertStripsToPolysOff();
    filter->ConvertLinesToPointsOff();
    return RunAndReplace(filter.GetPointer(), data);
  } catch (const std::bad_alloc&) {
    return false;
  }
}
