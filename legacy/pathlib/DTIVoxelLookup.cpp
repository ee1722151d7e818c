/*
 * Answers two different questions about a position: whether it lies within the outermost voxel
 * centres (inGrid) and which voxel is nearest (nearest). The overloads of nearest unpack the
 * volume's size and the position, then end in the same per-axis test. The scalarAt functions read
 * an element only after that test succeeds, which getScalar relies on.
 */
#include "legacy/pathlib/DTIVoxelLookup.h"

#include <cmath>

namespace legacy {

bool DTIVolumeInterface::inBounds(const DTIVector& p) const {
  unsigned nx = 0, ny = 0, nz = 0;
  getDimension(nx, ny, nz);
  // A short vector is padded with zeros here, whereas nearest refuses it.
  const Vector3<float> q = toVector3(p);
  return DTIVoxelLookup::inGrid(nx, ny, nz, q.x, q.y, q.z);
}

namespace {
bool axisIn(unsigned n, float c) {
  // NaN fails both comparisons; an empty axis admits nothing.
  return n > 0 && c >= 0.0f && c <= static_cast<float>(n - 1);
}
bool nearestIndex(unsigned n, float c, int& out) {
  // Added in double because 0.49999997f + 0.5f rounds to 1 in float and would pick voxel 1. With n
  // = 10 the accepted range is -0.5 up to but not including 9.5, so 9.4 gives voxel 9 although
  // axisIn rejects it.
  const double f = std::floor(static_cast<double>(c) + 0.5);
  if (!(f >= 0.0 && f < static_cast<double>(n))) return false;
  out = static_cast<int>(f);
  return true;
}
}  // namespace

bool DTIVoxelLookup::inGrid(unsigned nx, unsigned ny, unsigned nz, float x, float y, float z) {
  return axisIn(nx, x) && axisIn(ny, y) && axisIn(nz, z);
}

bool DTIVoxelLookup::nearest(unsigned nx, unsigned ny, unsigned nz, float x, float y, float z, DTIVoxel& v) {
  // Stops at the first failing axis, so v may be partly written when the result is false.
  return nearestIndex(nx, x, v.x) && nearestIndex(ny, y, v.y) && nearestIndex(nz, z, v.z);
}

bool DTIVoxelLookup::nearest(const DTIVolumeInterface& vol, float x, float y, float z, DTIVoxel& v) {
  unsigned nx = 0, ny = 0, nz = 0;
  vol.getDimension(nx, ny, nz);
  return nearest(nx, ny, nz, x, y, z, v);
}

bool DTIVoxelLookup::nearest(const DTIVolumeInterface& vol, const DTIVector& p, DTIVoxel& v) {
  if (p.dim() < 3) return false;
  return nearest(vol, p[0], p[1], p[2], v);
}

bool DTIVoxelLookup::nearest(const DTIVolumeInterface& vol, const Vector3<float>& p, DTIVoxel& v) {
  return nearest(vol, p.x, p.y, p.z, v);
}

double DTIVoxelLookup::scalarAt(const DTIScalarVolumeInterface* vol, const Vector3<float>& p) {
  DTIVoxel v;
  if (!vol || !nearest(*vol, p, v)) return 0.0;
  return vol->getScalar(v.x, v.y, v.z);
}

double DTIVoxelLookup::scalarAt(const DTIScalarVolumeInterface* vol, const DTIVector& p) {
  DTIVoxel v;
  if (!vol || !nearest(*vol, p, v)) return 0.0;
  return vol->getScalar(v.x, v.y, v.z);
}

}  // namespace legacy
