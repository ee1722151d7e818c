// mesh = grevalost(labels [, voxelSize]): the triangle mesh around the voxels
// of a label volume whose value is above 0, by marching cubes.
//
// labels: an X x Y x Z array of any real numeric class (values read as they
// are: a voxel > 0 is inside). voxelSize: three finite, non-zero spacings
// (default [1 1 1]); voxel (x, y, z), 0-based, sits at (x sx, y sy, z sz).
// Returns a structure with "triangles" (0-based), "normals", "vertices" and
// "colors" (all 192 192 192 255). A volume with nothing inside fails with
// "No triangle".
#include "MeshExtensions.h"
#include "MeshStruct.h"
#include "MexArgs.h"
#include "MexHost.h"

#include <cstdint>

namespace mex = kelvane::mex;
namespace vtkx = kelvane::mexvtk;

namespace {

template <class T>
CMeshData Mesh(const mxArray* labels, const std::int64_t dims[3], const double voxelSize[3]) {
  return vtkx::MeshFromLabels(static_cast<const T*>(mxGetData(labels)), dims, voxelSize);
}

void gateway(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1) throw mex::Error("This function should take at least one argument");
  const mxArray* labels = prhs[0];
  if (!mex::isRealNumeric(labels)) throw mex::Error("Wrong sort of data (1).");
  if (mex::numDims(labels) != 3) throw mex::Error("Wrong number of dims (1).");
  double voxelSize[3] = {1, 1, 1};
  if (nrhs >= 2) {
    const double* v = mex::doubleData(prhs[1], 3, "voxelSize must hold three finite, non-zero values");
    for (int a = 0; a < 3; ++a) voxelSize[a] = v[a];
  }
  const std::int64_t dims[3] = {static_cast<std::int64_t>(mex::dimension(labels, 0)),
                                static_cast<std::int64_t>(mex::dimension(labels, 1)),
                                static_cast<std::int64_t>(mex::dimension(labels, 2))};
  CMeshData mesh;
  switch (mxGetClassID(labels)) {
    case mxDOUBLE_CLASS: mesh = Mesh<double>(labels, dims, voxelSize); break;
    case mxSINGLE_CLASS: mesh = Mesh<float>(labels, dims, voxelSize); break;
    case mxINT8_CLASS: mesh = Mesh<std::int8_t>(labels, dims, voxelSize); break;
    case mxUINT8_CLASS: mesh = Mesh<std::uint8_t>(labels, dims, voxelSize); break;
    case mxINT16_CLASS: mesh = Mesh<std::int16_t>(labels, dims, voxelSize); break;
    case mxUINT16_CLASS: mesh = Mesh<std::uint16_t>(labels, dims, voxelSize); break;
    case mxINT32_CLASS: mesh = Mesh<std::int32_t>(labels, dims, voxelSize); break;
    case mxUINT32_CLASS: mesh = Mesh<std::uint32_t>(labels, dims, voxelSize); break;
    case mxINT64_CLASS: mesh = Mesh<std::int64_t>(labels, dims, voxelSize); break;
    case mxUINT64_CLASS: mesh = Mesh<std::uint64_t>(labels, dims, voxelSize); break;
    default: throw mex::Error("Wrong sort of data (1).");
  }
  plhs[0] = vtkx::NewMeshStruct(mesh);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
