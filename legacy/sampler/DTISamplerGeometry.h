// The small geometry every proposal of the sampler shares: voxel units and
// millimetres, one step along a direction, and the closed region boxes.
// Positions are voxel units (voxel centres at whole numbers); pathway points
// are millimetres, position times voxel size per axis. All arithmetic is in
// single precision, per component, as the positions are stored.
#pragma once

#include "legacy/pathlib/DTIVector.h"
#include "legacy/pathlib/DTIVolumeInterface.h"

namespace legacy {

class DTISamplerGeometry {
 public:
  // The volume's voxel size in single precision.
  static DTIVector voxelSize(const DTIVolumeInterface* volume) {
    float x = 1, y = 1, z = 1;
    if (volume) volume->getVoxelSize(x, y, z);
    return makeVector(x, y, z);
  }
  // stepSize / voxel size per axis, the quotient formed in double.
  static DTIVector stepPerVoxel(const DTIVolumeInterface* volume, double stepSize) {
    const DTIVector v = voxelSize(volume);
    return makeVector(static_cast<float>(stepSize / v[0]), static_cast<float>(stepSize / v[1]),
                      static_cast<float>(stepSize / v[2]));
  }
  static DTIVector toMillimetres(const DTIVector& pos, const DTIVector& voxel) {
    return makeVector(pos[0] * voxel[0], pos[1] * voxel[1], pos[2] * voxel[2]);
  }
  static DTIVector toVoxels(const DTIVector& mm, const DTIVector& voxel) {
    return makeVector(mm[0] / voxel[0], mm[1] / voxel[1], mm[2] / voxel[2]);
  }
  // pos + stepPerVoxel * dir, per component.
  static DTIVector advance(const DTIVector& pos, const DTIVector& stepPerVoxel, const DTIVector& dir) {
    return makeVector(pos[0] + stepPerVoxel[0] * dir[0], pos[1] + stepPerVoxel[1] * dir[1],
                      pos[2] + stepPerVoxel[2] * dir[2]);
  }
  // Unit vector from a to b (both millimetres); not a number when they coincide.
  static DTIVector direction(const DTIVector& a, const DTIVector& b) {
    return norm(makeVector(b[0] - a[0], b[1] - a[1], b[2] - a[2]));
  }
  // pos - size/2 <= p <= pos + size/2 on every axis, compared in double; a
  // coordinate that is not a number is outside.
  static bool inBox(const DTIVector& p, const DTIVector& pos, const DTIVector& size) {
    for (int a = 0; a < 3; ++a) {
      const double lo = static_cast<double>(pos[a]) - 0.5 * size[a];
      const double hi = static_cast<double>(pos[a]) + 0.5 * size[a];
      if (!(p[a] >= lo && p[a] <= hi)) return false;
    }
    return true;
  }
};

}  // namespace legacy
