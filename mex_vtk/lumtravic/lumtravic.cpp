// mesh = lumtravic(mesh): vertex normals and a curvature value per vertex of
// a triangle mesh structure, and its vertex colours shaded by the curvature.
//
// mesh: a structure with "vertices" (3 x n double), "triangles" (3 x m double,
// 0-based vertex indices) and optionally "colors" (4 x n, R G B A in 0..255;
// default 192 192 192 255) and "normals" (3 x n). It may carry the smoothing
// settings ("smooth_*", "decimate_*"; names matched exactly) and:
//   modulate_color  shading on unless this truncates to 0 (default on)
//   mod_depth       each of R, G, B is scaled by (c + 1) mod_depth / 2 +
//                   1 - mod_depth for curvature c (default 0.25)
// Returns a structure with "triangles", "normals", "vertices", "colors" and
// "curvature" (1 x n, in [-1, 1]; 0 for a vertex that no triangle uses).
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
  double modulate = 0, depth = 0;
  const vtkx::ColorModulation modulation = vtkx::ReadColorModulation(
      vtkx::NumberField(s, "modulate_color", &modulate), vtkx::NumberField(s, "mod_depth", &depth));
  const vtkx::CurvatureMesh out = vtkx::ShadeByCurvature(std::move(mesh), filter, modulation);
  plhs[0] = vtkx::NewMeshStruct(out.mesh, out.curvature.get());
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
