// mesh = sendorval(mesh): a triangle mesh structure smoothed by VTK, with its
// vertex normals computed again.
//
// mesh: a structure with "vertices" (3 x n double), "triangles" (3 x m double,
// 0-based vertex indices) and optionally "colors" (4 x n, R G B A in 0..255;
// default 192 192 192 255) and "normals" (3 x n). Settings it may carry
// (field names matched exactly; defaults in brackets):
//   smooth_sinc_method              windowed-sinc filter when not 0, else Laplacian [0]
//   smooth_iterations               [20]
//   smooth_relaxation               the sinc filter's pass band or the Laplacian's relaxation factor [0.1]
//   smooth_feature_angle            [45]
//   smooth_edge_angle               [15]
//   smooth_boundary                 [1]
//   smooth_feature_angle_smoothing  [0]
//   decimate_* settings are accepted and ignored.
// Returns a structure with "triangles", "normals", "vertices" and "colors"
// (as they came in).
#include "MeshExtensions.h"
#include "MeshStruct.h"
#include "MexHost.h"

#include <utility>

namespace mex = kelvane::mex;
namespace vtkx = kelvane::mexvtk;

namespace {

void gateway(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const mxArray* s = vtkx::MeshStructArgument(nrhs, prhs);
  CMeshData mesh = vtkx::MeshFromStruct(s);
  const vtkx::CVTKFilter filter = vtkx::FilterFromStruct(s);
  plhs[0] = vtkx::NewMeshStruct(vtkx::SmoothMesh(std::move(mesh), filter));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
