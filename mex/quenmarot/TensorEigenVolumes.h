// Eigen-decomposition of every tensor of one or more tensor volumes, largest
// eigenvalue first (the modules' own 3x3 solver, descending selection sort).
#pragma once

#include <cstddef>

namespace kelvane::mex {

// tensors: nVox x 6 x nVolumes column-major (component k of voxel i in volume
// n at i + nVox*k + 6*nVox*n; Dxx, Dyy, Dzz, Dxy, Dxz, Dyz). vectors:
// nVox x 3 x 3 x nVolumes, component c of eigenvector j at
// i + nVox*(c + 3*(j + 3*n)); values: nVox x 3 x nVolumes, value j at
// i + nVox*(j + 3*n). A tensor of finite components with an eigenvalue
// beyond the double range throws Error "The eigenvalues of tensor <i> of
// volume <n> are not representable as finite doubles." (1-based).
void decomposeTensorVolumes(const double* tensors, std::size_t nVox, std::size_t nVolumes, double* vectors,
                            double* values);

}  // namespace kelvane::mex
