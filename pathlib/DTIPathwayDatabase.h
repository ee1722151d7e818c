// The in-memory form of a pathway file: pathways, the statistic and algorithm
// headers that describe them, a 4x4 transform, the voxel size and the scene
// dimensions. The database owns everything it holds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DTIPathway.h"
#include "DTIPathwayAlgorithmHeader.h"
#include "DTIPathwayStatisticHeader.h"
#include "DTIPathwayStatisticThreshold.h"

// A fixed underlying type: callers may pass other values, which select nothing.
enum StatConstraint : int { STAT_ANY = 0, STAT_FILTER_1 = 1, STAT_FILTER_2 = 2 };

class DTIPathwayIO;

class DTIPathwayDatabase {
 public:
  DTIPathwayDatabase();
  ~DTIPathwayDatabase();
  DTIPathwayDatabase(const DTIPathwayDatabase&) = delete;
  DTIPathwayDatabase& operator=(const DTIPathwayDatabase&) = delete;

  // Pathways.
  // Takes ownership of p.
  void addPathway(DTIPathway* p);
  int getNumFibers() const { return static_cast<int>(_pathways.size()); }
  DTIPathway* getPathway(int i) const { return _pathways[i]; }
  // Stores p in slot i; the pathway that was there is handed to the caller,
  // not deleted. A null p leaves an empty slot.
  void replacePathway(int i, DTIPathway* p);
  // Removes the first slot holding p without deleting p.
  void removePathway(DTIPathway* p);
  // Deletes every pathway; headers, thresholds and geometry stay.
  void removeAllPathways();
  // Empties the list without deleting (the caller keeps the pathways).
  void clearAllPathways();
  void reservePathways(std::size_t n) { _pathways.reserve(n); }
  // A database listing the same pathway objects, without headers, thresholds
  // or voxel size. The copy does not own those pathways: this database stays
  // their owner and must outlive the copy.
  DTIPathwayDatabase* copy() const;
  bool ownsPathways() const { return _owns_pathways; }
  // [min, max] of each coordinate over all points; [10000, -10000] when empty.
  void getBoundingBox(double* x, double* y, double* z) const;

  // Headers. The database takes ownership of added headers.
  void addStatisticHeader(DTIPathwayStatisticHeader* h);
  void addAlgorithmHeader(DTIPathwayAlgorithmHeader* h);
  DTIPathwayStatisticHeader* getPathStatisticHeader(int i) const { return _stat_headers[i]; }
  DTIPathwayAlgorithmHeader* getPathAlgorithmHeader(int i) const { return _algo_headers[i]; }
  const std::vector<DTIPathwayStatisticHeader*>* getStatisticHeaders() const { return &_stat_headers; }
  int getNumAlgorithms() const { return static_cast<int>(_algo_headers.size()); }
  // Deletes and forgets every statistic header (the database is their only
  // owner); used on a database whose header list is about to be filled.
  void clearStatisticHeaders();
  int getNumPathStatistics(StatConstraint c = STAT_ANY) const;
  int getNumPointStatistics(StatConstraint c = STAT_ANY) const;
  int computeStatIndex(StatConstraint c, bool perPointOnly, int n) const;
  // Index of the first statistic whose path name begins with name; -1 if none.
  int getStatisticIndex(const std::string& name) const;

  // Statistic ranges.
  DTIPathwayStatisticThreshold* getPathStatistic(int i) const { return _stat_thresholds[i]; }
  int getNumStatisticThresholds() const { return static_cast<int>(_stat_thresholds.size()); }
  // Takes ownership of t.
  void addStatisticThreshold(DTIPathwayStatisticThreshold* t);
  // Cached minimum / maximum of path statistic i over all pathways; 0 for an
  // index past the headers. Empty slots and pathways without statistic i are
  // passed over; with no value at all the range is 0.
  double getMinValue(int i);
  double getMaxValue(int i);
  double computeMinValue(int i) const;
  double computeMaxValue(int i) const;
  // Every statistic's minimum / maximum, in header order.
  std::vector<double> getMinValues();
  std::vector<double> getMaxValues();

  // Running minimum and maximum of each path statistic over pathways given
  // one by one, as the database's own pass over its pathways finds them.
  class StatisticRanges {
   public:
    explicit StatisticRanges(std::size_t numStats) : _seen(numStats, 0), _lo(numStats, 0.0), _hi(numStats, 0.0) {}
    void add(const DTIPathwayInterface& p);

   private:
    friend class DTIPathwayDatabase;
    std::vector<unsigned char> _seen;  // bytes, not bits: read for every pathway a reader adds
    std::vector<double> _lo, _hi;
  };

  // Geometry.
  void setTransformMatrix(const double* m);
  void getTransformMatrix(double* out) const;
  void setVoxelSize(const double* v);
  void setVoxelSize(const float* v);
  void getVoxelSize(double* out) const;
  void getVoxelSize(float* out) const;
  void setSceneDimension(const unsigned int* d);
  void getSceneDimension(unsigned int* out) const;

 private:
  friend class DTIPathwayIO;

  void refreshRanges();
  double computeExtreme(int i, bool wantMax) const;
  // Ranges a reader found while adding every pathway the database holds: the
  // next range pass takes them instead of visiting the pathways again, as
  // long as the list of pathways has not changed since.
  void primeRanges(StatisticRanges ranges);
  void rangesChanged() {
    _min_stale = _max_stale = true;
    _primed.reset();
  }

  bool _min_stale = true;
  bool _max_stale = true;
  // Owned unless _owns_pathways is false (a copy()); slots may be null after
  // replacePathway(i, nullptr).
  std::vector<DTIPathway*> _pathways;
  std::vector<DTIPathwayStatisticHeader*> _stat_headers;
  std::vector<DTIPathwayAlgorithmHeader*> _algo_headers;
  std::vector<DTIPathwayStatisticThreshold*> _stat_thresholds;
  // The cached ranges, one per statistic header; copied into the threshold
  // records when a reader has added them.
  std::vector<float> _range_min;
  std::vector<float> _range_max;
  std::unique_ptr<StatisticRanges> _primed;
  double _xform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double _voxel_size[3] = {-1, -1, -1};
  unsigned int _scene_dim[3] = {0, 0, 0};
  bool _owns_pathways = true;
};
