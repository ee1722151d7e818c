/*
 * Reduces a volume to its voxel counts, voxel sizes and transform, and decides whether two such
 * grids match. The checks run from counts to voxel sizes to transforms and stop at the first
 * difference, so the error sentence gives a single reason. The error string is written only on a
 * mismatch.
 */
#include "DTIVolumeGrid.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// The margin is relative above 1 and absolute below it: two offsets near 90 may differ by 0.0009,
// two entries near 0.01 by 0.00001. A NaN on either side makes the test false, so it counts as a
// difference.
bool close(double a, double b) {
  return std::fabs(a - b) <= DTIVolumeGrid::kTolerance * std::max({1.0, std::fabs(a), std::fabs(b)});
}

std::string describe(const DTIVolumeGrid& g, const std::string& what, const std::string& file) {
  std::ostringstream os;
  os << "the " << what;
  if (!file.empty()) os << " " << file;
  os << " (" << g.dims[0] << " x " << g.dims[1] << " x " << g.dims[2] << " voxels of " << g.voxel[0] << " x "
     << g.voxel[1] << " x " << g.voxel[2] << " mm";
  if (g.hasTransform) {
    os << ", first voxel at (" << g.transform[0][3] << ", " << g.transform[1][3] << ", " << g.transform[2][3]
       << ")";
  }
  os << ")";
  return os.str();
}

}  // namespace

DTIVolumeGrid DTIVolumeGrid::of(const DTIVolume<float>& v) {
  DTIVolumeGrid g;
  g.dims[0] = v.iDim;
  g.dims[1] = v.jDim;
  g.dims[2] = v.kDim;
  for (int i = 0; i < 3; ++i) g.voxel[i] = v.voxSize[i];
  // The qform is the fallback whatever its own code says, so hasTransform is true for each grid
  // built here.
  const auto& m = v.sform_code > 0 ? v.sto_xyz : v.qto_xyz;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) g.transform[r][c] = m[r][c];
  g.hasTransform = true;
  return g;
}

bool DTIVolumeGrid::same(const DTIVolumeGrid& a, const std::string& whatA, const std::string& fileA,
                         const DTIVolumeGrid& b, const std::string& whatB, const std::string& fileB,
                         std::string& error) {
  const char* differs = nullptr;
  if (a.dims[0] != b.dims[0] || a.dims[1] != b.dims[1] || a.dims[2] != b.dims[2]) differs = "their sizes differ";
  for (int i = 0; !differs && i < 3; ++i)
    if (!close(a.voxel[i], b.voxel[i])) differs = "their voxel sizes differ";
  if (!differs && a.hasTransform && b.hasTransform)
    for (int r = 0; !differs && r < 3; ++r)
      for (int c = 0; !differs && c < 4; ++c)
        if (!close(a.transform[r][c], b.transform[r][c])) differs = "their voxel-to-world transforms differ";
  if (!differs) return true;
  std::string first = describe(a, whatA, fileA);
  // describe() begins with a small "the" to fit mid-sentence; here it opens the sentence.
  first[0] = 'T';
  error = first + " and " + describe(b, whatB, fileB) + " do not share one grid (" + differs + ").";
  return false;
}
