// The older in-memory database: pathways, 520-byte statistic headers, voxel
// size and scene dimension. Pathways are held by shared ownership: the
// sampler stores one pathway several times and the resampling tool lists
// another database's pathways, and each is freed when its last holder lets go.
#pragma once

#include <memory>
#include <vector>

#include "legacy/pathlib/DTIPathway.h"
#include "legacy/pathlib/DTIPathwayStatisticHeader.h"
#include "pathlib/DTIPathwayDatabase.h"  // StatConstraint

namespace legacy {

class DTIPathwayDatabase {
 public:
  DTIPathwayDatabase() = default;
  DTIPathwayDatabase(const DTIPathwayDatabase&) = delete;
  DTIPathwayDatabase& operator=(const DTIPathwayDatabase&) = delete;

  void addPathway(std::shared_ptr<DTIPathway> p) { _pathways.push_back(std::move(p)); }
  int getNumFibers() const { return static_cast<int>(_pathways.size()); }
  // The caller keeps i in range.
  DTIPathway* getPathway(int i) const { return _pathways[static_cast<std::size_t>(i)].get(); }
  const std::shared_ptr<DTIPathway>& getPathwayShared(int i) const { return _pathways[static_cast<std::size_t>(i)]; }
  void reservePathways(std::size_t n) { _pathways.reserve(n); }
  // Lets go of every pathway; headers and geometry stay.
  void removeAllPathways() { _pathways.clear(); }

  // The database owns its headers; clearing frees them.
  void addStatisticHeader(std::unique_ptr<DTIPathwayStatisticHeader> h) { _headers.push_back(std::move(h)); }
  void clearStatisticHeaders() { _headers.clear(); }
  DTIPathwayStatisticHeader* getPathStatisticHeader(int i) const { return _headers[static_cast<std::size_t>(i)].get(); }
  const DTIStatisticHeaderList* getStatisticHeaders() const { return &_headers; }
  // All headers for STAT_ANY, those with the luminance flag for 1, those
  // with the viewable flag for 2; other values select none.
  int getNumPathStatistics(StatConstraint c = STAT_ANY) const;

  void setVoxelSize(const double* v);
  void setVoxelSize(const float* v);
  void getVoxelSize(double* out) const;
  void setSceneDimension(const unsigned int* d);
  void getSceneDimension(unsigned int* out) const;

 private:
  std::vector<std::shared_ptr<DTIPathway>> _pathways;
  DTIStatisticHeaderList _headers;
  double _voxel_size[3] = {1, 1, 1};
  unsigned int _scene_dim[3] = {0, 0, 0};
};

}  // namespace legacy
