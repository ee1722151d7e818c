// sebrando's kernel: a volume warped by a displacement field.
#pragma once

#include <cstddef>

namespace kelvane::mex {

// For every voxel (k, j, i) (0-based) of the dims[0] x dims[1] x dims[2]
// volume, the value at (k - d1, j - d2, i - d3), the displacements read at
// the voxel's own index; closed rule (0 <= u <= size - 1 inside), trilinear,
// and the volume's first element outside. out has the volume's size.
void warpByDisplacement(const double* vol, const std::size_t dims[3], const double* d1, const double* d2,
                        const double* d3, double* out);

}  // namespace kelvane::mex
