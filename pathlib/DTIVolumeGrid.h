// The grid of a volume as the programs that read several volumes of one run
// compare them: sizes in voxels, voxel sizes and the voxel-to-world transform
// (the sform when the file has one, else the qform). Voxel indices of one
// volume are used in the others, so volumes of one run must share it.
#pragma once

#include "DTIVolume.h"

#include <string>

struct DTIVolumeGrid {
  unsigned dims[3] = {0, 0, 0};
  double voxel[3] = {0, 0, 0};
  double transform[3][4] = {};
  bool hasTransform = false;  // volumes of the older family carry voxel sizes and origins only

  static DTIVolumeGrid of(const DTIVolume<float>& volume);

  // Relative tolerance of voxel sizes and transform entries (at least 1e-5
  // of a millimetre).
  static constexpr double kTolerance = 1e-5;

  // True when both grids agree. Else false, with a sentence naming both
  // volumes (what, e.g. "PDF volume", and file name), their grids and what
  // differs, ending "do not share one grid.". Transforms are compared only
  // when both carry one.
  static bool same(const DTIVolumeGrid& a, const std::string& whatA, const std::string& fileA,
                   const DTIVolumeGrid& b, const std::string& whatB, const std::string& fileB, std::string& error);
};
