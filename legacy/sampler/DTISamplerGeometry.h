// The small geometry every proposal of the sampler shares: voxel units and
// millimetres, one step along a direction, and the closed region boxes.
// Positions are voxel units (voxel centres at whole numbers); pathway points
// are millimetres, position times voxel size per axis. All arithmetic is in
// single precision, per component, as the positions are stored.
#pragma once

#include <cmath>

#include "legacy/pathlib/DTIVector.h"
#include "legacy/pathlib/DTIVolumeInterface.h"
#include "legacy/pathlib/DTIVoxelLookup.h"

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
    return legacy::norm(makeVector(b[0] - a[0], b[1] - a[1], b[2] - a[2]));
  }
  // pos - size/2 <= p <= pos + size/2 on every axis, compared in double; a
  // coordinate that is not a number is outside.
  template <class V>
  static bool inBox(const V& p, const V& pos, const V& size) {
    for (int a = 0; a < 3; ++a) {
      const double lo = static_cast<double>(pos[a]) - 0.5 * size[a];
      const double hi = static_cast<double>(pos[a]) + 0.5 * size[a];
      if (!(p[a] >= lo && p[a] <= hi)) return false;
    }
    return true;
  }

  // ----- the same on the current library's vectors, allocating nothing
  using V3 = Vector3<float>;
  static V3 toMillimetres(const V3& pos, const V3& voxel) {
    return V3(pos.x * voxel.x, pos.y * voxel.y, pos.z * voxel.z);
  }
  static V3 toVoxels(const V3& mm, const V3& voxel) { return V3(mm.x / voxel.x, mm.y / voxel.y, mm.z / voxel.z); }
  static V3 advance(const V3& pos, const V3& stepPerVoxel, const V3& dir) {
    return V3(pos.x + stepPerVoxel.x * dir.x, pos.y + stepPerVoxel.y * dir.y, pos.z + stepPerVoxel.z * dir.z);
  }
  // DTIVector's norm: the length in single precision, each quotient in double.
  static V3 norm(const V3& d) {
    float s = 0;
    s += d.x * d.x;
    s += d.y * d.y;
    s += d.z * d.z;
    const double len = std::sqrt(s);
    return V3(static_cast<float>(d.x / len), static_cast<float>(d.y / len), static_cast<float>(d.z / len));
  }
  // The norm of b - a.
  static V3 direction(const V3& a, const V3& b) { return norm(b - a); }
  // The volume's closed-interval bounds test.
  static bool inGrid(const DTIVolumeInterface* volume, const V3& p) {
    if (!volume) return false;
    unsigned nx = 0, ny = 0, nz = 0;
    volume->getDimension(nx, ny, nz);
    return DTIVoxelLookup::inGrid(nx, ny, nz, p.x, p.y, p.z);
  }
};

}  // namespace legacy
