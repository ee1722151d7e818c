/*
 * Stores named numeric settings through one table of member pointers and runs the mesh filters on
 * a mesh held by a smart pointer. A name is looked up in the table, and the kind of member found
 * there decides how the number is converted. The smoothing, normal and cleaning runs share one
 * helper that settles the reference counts, so the caller's pointer changes only when a run
 * succeeds. Smoothing also copies the stored settings into the run and turns an interrupt into an
 * error.
 */
#include "CVTKFilter.h"

#include "CheckedConversion.h"
#include "InterruptCheck.h"
#include "MexError.h"
#include "core/CVTKFilter.h"

#include <vtkPolyData.h>

#include <cmath>
#include <variant>

namespace kelvane::mexvtk {

namespace {

using Member = std::variant<bool CVTKFilter::*, int CVTKFilter::*, double CVTKFilter::*>;

struct Setting {
  const char* name;  // the structure field, spelled as MATLAB code spells it
  Member member;
};

// Lookup compares these strings letter for letter, so changing a spelling turns that field into an
// unknown name. A bool, int or double member needs only a row here.
const Setting kSettings[] = {
    {"smooth_sinc_method", &CVTKFilter::smoothSincMethod},
    {"smooth_iterations", &CVTKFilter::smoothIterations},
    {"smooth_relaxation", &CVTKFilter::smoothRelaxation},
    {"smooth_feature_angle", &CVTKFilter::smoothFeatureAngle},
    {"smooth_edge_angle", &CVTKFilter::smoothEdgeAngle},
    {"smooth_boundary", &CVTKFilter::smoothBoundary},
    {"smooth_feature_angle_smoothing", &CVTKFilter::smoothFeatureAngleSmoothing},
    {"decimate_boudary_vertex_deletion", &CVTKFilter::decimateBoundaryVertexDeletion},
    {"decimate_degree", &CVTKFilter::decimateDegree},
    {"decimate_preserve_topology", &CVTKFilter::decimatePreserveTopology},
    {"decimate_reduction", &CVTKFilter::decimateReduction},
    {"decimate_preserve_edges", &CVTKFilter::decimatePreserveEdges},
    {"decimate_iterations", &CVTKFilter::decimateIterations},
    {"decimate_subiterations", &CVTKFilter::decimateSubiterations},
    {"decimate_aspect_ratio", &CVTKFilter::decimateAspectRatio},
    {"decimate_initial_error", &CVTKFilter::decimateInitialError},
    {"decimate_error_increment", &CVTKFilter::decimateErrorIncrement},
    {"decimate_maximum_error", &CVTKFilter::decimateMaximumError},
};

const Setting* Find(std::string_view name) {
  for (const Setting& s : kSettings)
    if (name == s.name) return &s;
  return nullptr;
}

// Runs one of the server's filter runs, which release the mesh they are given
// and hand back a new one, on a mesh held by a smart pointer.
template <class Run>
bool Replace(vtkSmartPointer<vtkPolyData>& mesh, Run run) {
  vtkPolyData* data = mesh.Get();
  if (!data) return false;
  data->Register(nullptr);  // the reference the run releases on success
  if (!run(data)) {
    // Gives back the extra reference; this relies on a failed run leaving data pointing at the
    // original mesh.
    data->UnRegister(nullptr);
    return false;
  }
  // Adopts the new mesh without adding a reference, while the assignment drops the caller's hold
  // on the old one.
  mesh = vtk::TakeSmartPointer(data);
  return true;
}

}  // namespace

bool CVTKFilter::IsSettingName(std::string_view name) { return Find(name) != nullptr; }

bool CVTKFilter::SetSetting(std::string_view name, double value) {
  const Setting* s = Find(name);
  if (!s) return false;
  // Checked after the lookup, so an unknown name with a NaN value returns false instead of
  // throwing.
  if (!std::isfinite(value)) throw mex::Error("The field %s must be a finite number", s->name);
  if (auto b = std::get_if<bool CVTKFilter::*>(&s->member)) {
    this->*(*b) = value != 0;
  } else if (auto i = std::get_if<int CVTKFilter::*>(&s->member)) {
    int v = 0;
    // 2.9 is stored as 2 and -2.9 as -2; going through v keeps the old setting when the conversion
    // fails.
    if (!convertToInteger(value, Rounding::TowardZero, &v)) throw mex::Error("The field %s is out of range", s->name);
    this->*(*i) = v;
  } else {
    this->*std::get<double CVTKFilter::*>(s->member) = value;
  }
  return true;
}

void CVTKFilter::UpdateParameters(const std::vector<std::pair<std::string, double>>& fields) {
  // Pairs apply in order: a repeated name keeps its last value, and a throw leaves the earlier
  // pairs stored.
  for (const auto& [name, value] : fields) SetSetting(name, value);
}

bool CVTKFilter::Smooth(vtkSmartPointer<vtkPolyData>& mesh) const {
  ::CVTKFilter::SmoothSettings s;
  s.sinc = smoothSincMethod;
  s.iterations = smoothIterations;
  s.relaxation = smoothRelaxation;
  s.featureAngle = smoothFeatureAngle;
  s.edgeAngle = smoothEdgeAngle;
  s.boundary = smoothBoundary;
  s.featureEdgeSmoothing = smoothFeatureAngleSmoothing;
  // The iteration count is the caller's: the run stops on Ctrl-C.
  mex::InterruptCheck interrupt;
  bool interrupted = false;
  // Once true, interrupted stays true and the check is not asked again, so the test after the run
  // still sees it.
  s.stopRequested = [&] { return interrupted = interrupted || interrupt.requested(); };
  const bool done = Replace(mesh, [&](vtkPolyData*& data) { return ::CVTKFilter::Smooth(data, s); });
  if (interrupted) throw mex::Error("interrupted.");
  return done;
}

bool CVTKFilter::BuildNormals(vtkSmartPointer<vtkPolyData>& mesh) const {
  return Replace(mesh, [](vtkPolyData*& data) { return ::CVTKFilter::BuildNormals(data); });
}

bool CVTKFilter::CleanPolyData(vtkSmartPointer<vtkPolyData>& mesh) const {
  return Replace(mesh, [](vtkPolyData*& data) { return ::CVTKFilter::CleanPolyData(data); });
}

}  // namespace kelvane::mexvtk
