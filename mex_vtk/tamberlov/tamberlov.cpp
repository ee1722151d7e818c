// surf = tamberlov(volume, dims, isoValue [, showWindow]): the isosurface of a
// scalar volume through VTK, decimated, smoothed and cut down to its largest
// connected region.
//
// volume: at least X*Y*Z real doubles, x fastest (an X x Y x Z array), each
// finite and within single precision's range (they are taken in single
// precision). dims: int32 [X Y Z], three positive values. isoValue: a real
// numeric scalar, finite and within single precision's range (taken in
// single precision too). showWindow
// (optional, a real numeric or logical scalar): when it truncates to other than 0 the
// surface is shown in a 500 x 500 window and the call returns once that
// window is closed; it needs an X display. Without it no window is opened.
// Returns a structure with "vertices" (N x 3, one point a row, in the
// volume's 0-based index coordinates) and "faces" (M x 3, 1-based rows of
// vertices); both 0 x 3 when the volume never crosses isoValue.
//
// The pipeline, stage by stage:
//   vtkMarchingCubes               contour at isoValue; normals and scalars on
//   decimation vertex by vertex    as the older vtkDecimate: feature angle 60,
//                                  topology kept, target reduction 0.8, in
//                                  ten rounds whose error (a fraction of the
//                                  mesh's bounding diagonal) starts at 0.0002
//                                  and rises by 0.0002; in each, a vertex
//                                  goes when the surface then stays within
//                                  that error of every vertex removed so far
//                                  (BoundedDecimation)
//   vtkSmoothPolyDataFilter        10 iterations, relaxation 0.1, feature
//                                  angle 60, feature-edge smoothing off,
//                                  boundary smoothing on, convergence 0
//   vtkPolyDataConnectivityFilter  the largest region; only the points its
//                                  faces use are returned
// The window's mapper shows the surface in one colour (scalar visibility off).
#include "HostReporter.h"
#include "Isosurface.h"
#include "MeshWindow.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "XDisplay.h"

#include <vtkPolyData.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace mex = kelvane::mex;
namespace vtkx = kelvane::mexvtk;

namespace {

// The value of a real numeric (or, when allowed, logical) scalar.
double Scalar(const mxArray* a, bool logicalToo, const char* refusal) {
  const bool accepted = mex::isRealNumeric(a) || (logicalToo && mxIsLogical(a));
  if (!accepted || mex::numElements(a) != 1) throw mex::Error::verbatim(refusal);
  return mex::firstElement(a, refusal);
}

mxArray* ColumnMajor(std::size_t rows, const std::vector<double>& values) {
  mxArray* a = mex::newDoubleMatrix(rows, 3);
  if (!values.empty()) std::memcpy(mex::doubleData(a), values.data(), values.size() * sizeof(double));
  return a;
}

void gateway(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 3 && nrhs != 4)
    throw mex::Error("Three or four inputs required: surf = tamberlov(volume, dims, isoValue [, showWindow])");
  const mxArray* dimsArg = prhs[1];
  const char* dimsRefusal = "dims must be an int32 array of three positive values";
  if (!mxIsClass(dimsArg, "int32") || mxIsComplex(dimsArg) || mex::numElements(dimsArg) != 3)
    throw mex::Error::verbatim(dimsRefusal);
  int dims[3];
  std::memcpy(dims, mxGetData(dimsArg), sizeof dims);
  if (dims[0] < 1 || dims[1] < 1 || dims[2] < 1) throw mex::Error::verbatim(dimsRefusal);
  const std::size_t voxels = mex::checkedProduct({std::size_t(dims[0]), std::size_t(dims[1]), std::size_t(dims[2])},
                                                 "dims describe more voxels than can be addressed");
  if (voxels > static_cast<std::size_t>(INT64_MAX / 8))
    throw mex::Error("dims describe more voxels than can be addressed");
  const double* volume = mex::doubleData(prhs[0], voxels, "volume must be a real double array of at least X*Y*Z values");
  const double isoValue = Scalar(prhs[2], false, "isoValue must be a real numeric scalar");
  bool showWindow = false;
  if (nrhs == 4) {
    const double v = Scalar(prhs[3], true, "showWindow must be a finite real numeric scalar");
    if (!std::isfinite(v)) throw mex::Error("showWindow must be a finite real numeric scalar");
    showWindow = std::trunc(v) != 0;
  }
  if (showWindow && !vtkx::DisplayAvailable()) throw mex::Error::verbatim(vtkx::kNoDisplayText);

  const vtkSmartPointer<vtkPolyData> surface = vtkx::ExtractIsosurface(volume, dims, isoValue);
  if (showWindow) {
    vtkx::MeshWindowStyle style;
    style.title = "tamberlov";
    style.scalarVisibility = false;
    vtkx::MeshWindow window(surface, style);
    window.Run();
  }
  mex::HostReporter reporter;
  const vtkx::SurfaceArrays arrays = vtkx::SurfaceToArrays(surface, reporter);
  plhs[0] = mex::newStructMatrix(1, 1, {"vertices", "faces"});
  mxSetFieldByNumber(plhs[0], 0, 0, ColumnMajor(arrays.n, arrays.vertices));
  mxSetFieldByNumber(plhs[0], 0, 1, ColumnMajor(arrays.m, arrays.faces));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
