// The one checked way from a position to a voxel. Every nearest-voxel lookup
// of the statistics and the samplers goes through it: a position outside the
// grid, or one that is not a number, has no voxel, and the caller reads "no
// data" (FA 0 and no mask, likelihood and direction density minus infinity)
// instead of memory outside the volume.
#pragma once

#include "legacy/pathlib/DTIVector.h"
#include "legacy/pathlib/DTIVolumeInterface.h"

namespace legacy {

struct DTIVoxel {
  int x = 0, y = 0, z = 0;
};

class DTIVoxelLookup {
 public:
  // The closed-interval bounds test of the volumes (single precision).
  static bool inGrid(unsigned nx, unsigned ny, unsigned nz, float x, float y, float z);
  // Nearest voxel, each index floor(c + 0.5); false when outside the grid.
  static bool nearest(unsigned nx, unsigned ny, unsigned nz, float x, float y, float z, DTIVoxel& v);
  static bool nearest(const DTIVolumeInterface& vol, float x, float y, float z, DTIVoxel& v);
  static bool nearest(const DTIVolumeInterface& vol, const DTIVector& p, DTIVoxel& v);
  static bool nearest(const DTIVolumeInterface& vol, const Vector3<float>& p, DTIVoxel& v);
  // The scalar at p's nearest voxel; 0 outside the grid (or without a volume).
  static double scalarAt(const DTIScalarVolumeInterface* vol, const Vector3<float>& p);
  static double scalarAt(const DTIScalarVolumeInterface* vol, const DTIVector& p);
};

}  // namespace legacy
