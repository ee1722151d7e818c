/*
 * Counts statistic headers by filter and copies three-element geometry arrays into and out of the
 * database's own storage, so no caller's buffer is kept after a call.
 */
#include "legacy/pathlib/DTIPathwayDatabase.h"

#include <algorithm>

namespace legacy {

int DTIPathwayDatabase::getNumPathStatistics(StatConstraint c) const {
  int n = 0;
  for (const auto& h : _headers) {
    if (c == STAT_ANY || (c == STAT_FILTER_1 && h->luminanceFlag()) || (c == STAT_FILTER_2 && h->viewableFlag())) ++n;
  }
  return n;
}

void DTIPathwayDatabase::setVoxelSize(const double* v) { std::copy(v, v + 3, _voxel_size); }

void DTIPathwayDatabase::setVoxelSize(const float* v) {
  // Widening to double is exact: 2.5f is stored as 2.5, while 0.1f keeps its float rounding.
  for (int a = 0; a < 3; ++a) _voxel_size[a] = v[a];
}

void DTIPathwayDatabase::getVoxelSize(double* out) const { std::copy(_voxel_size, _voxel_size + 3, out); }

void DTIPathwayDatabase::setSceneDimension(const unsigned int* d) { std::copy(d, d + 3, _scene_dim); }

void DTIPathwayDatabase::getSceneDimension(unsigned int* out) const { std::copy(_scene_dim, _scene_dim + 3, out); }

}  // namespace legacy
