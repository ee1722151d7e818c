/*
 * Holds a set of pathways with the headers that describe their statistics, and answers questions
 * about both. A statistic is addressed by its position in the header list, and that same position
 * selects its value in each pathway, its threshold and its cached range. Ranges are computed
 * lazily: changes to the lists call rangesChanged, and the next getMinValue or getMaxValue runs
 * refreshRanges, which takes ranges primed by a reader or scans the pathways. Pathways are held by
 * pointer and deleted here just when the database owns them.
 */
#include "DTIPathwayDatabase.h"

#include <algorithm>
#include <cstring>

DTIPathwayDatabase::DTIPathwayDatabase() = default;

// Headers and thresholds are deleted unconditionally, so pointers handed to the add methods must
// come from new and must not be deleted elsewhere. Pathways depend on the ownership flag.
DTIPathwayDatabase::~DTIPathwayDatabase() {
  if (_owns_pathways)
    for (DTIPathway* p : _pathways) delete p;
  for (auto* h : _stat_headers) delete h;
  for (auto* h : _algo_headers) delete h;
  for (auto* t : _stat_thresholds) delete t;
}

void DTIPathwayDatabase::addPathway(DTIPathway* p) {
  _pathways.push_back(p);
  rangesChanged();
}

// The index is not checked and must be valid. The previous pathway is not deleted, so the caller
// has to keep track of it. Primed ranges were found with the old pathway and are dropped.
void DTIPathwayDatabase::replacePathway(int i, DTIPathway* p) {
  _pathways[i] = p;
  _primed.reset();
}

// Takes out the first match and keeps the order of the rest. The pathway is not deleted, even when
// the database owns its pathways.
void DTIPathwayDatabase::removePathway(DTIPathway* p) {
  auto it = std::find(_pathways.begin(), _pathways.end(), p);
  if (it == _pathways.end()) return;
  _pathways.erase(it);
  rangesChanged();
}

void DTIPathwayDatabase::removeAllPathways() {
  if (_owns_pathways)
    for (DTIPathway* p : _pathways) delete p;
  _pathways.clear();
  rangesChanged();
}

// Unlike removeAllPathways, this forgets the pointers without deleting them, so someone else must
// hold them.
void DTIPathwayDatabase::clearAllPathways() {
  _pathways.clear();
  rangesChanged();
}

DTIPathwayDatabase* DTIPathwayDatabase::copy() const {
  auto* db = new DTIPathwayDatabase();
  db->_pathways = _pathways;
  // Both databases now point at the same pathways; clearing the flag prevents a double delete. The
  // copy must not use them after their owner has deleted them.
  db->_owns_pathways = false;
  std::memcpy(db->_xform, _xform, sizeof _xform);
  std::memcpy(db->_scene_dim, _scene_dim, sizeof _scene_dim);
  return db;
}

void DTIPathwayDatabase::getBoundingBox(double* x, double* y, double* z) const {
  double* range[3] = {x, y, z};
  for (double* r : range) {
    // The range starts inverted so that points can pull both ends in. With no points it is
    // returned as 10000 to -10000, minimum above maximum.
    r[0] = 10000.0;
    r[1] = -10000.0;
  }
  for (const DTIPathway* p : _pathways) {
    if (!p) continue;
    for (const Vector3<float>& pt : p->points()) {
      for (int a = 0; a < 3; ++a) {
        const double v = pt[a];
        range[a][0] = std::min(range[a][0], v);
        range[a][1] = std::max(range[a][1], v);
      }
    }
  }
}

void DTIPathwayDatabase::addStatisticHeader(DTIPathwayStatisticHeader* h) {
  _stat_headers.push_back(h);
  rangesChanged();
}

void DTIPathwayDatabase::addAlgorithmHeader(DTIPathwayAlgorithmHeader* h) { _algo_headers.push_back(h); }

void DTIPathwayDatabase::clearStatisticHeaders() {
  for (auto* h : _stat_headers) delete h;
  _stat_headers.clear();
  rangesChanged();
}

static bool accepts(StatConstraint c, const DTIPathwayStatisticHeader* h) {
  switch (c) {
    case STAT_ANY: return true;
    case STAT_FILTER_1: return h->_filter_flag_1 != 0;
    case STAT_FILTER_2: return h->_filter_flag_2 != 0;
  }
  return false;
}

static bool isKnown(StatConstraint c) { return c == STAT_ANY || c == STAT_FILTER_1 || c == STAT_FILTER_2; }

int DTIPathwayDatabase::getNumPathStatistics(StatConstraint c) const {
  if (!isKnown(c)) return 0;
  return static_cast<int>(std::count_if(_stat_headers.begin(), _stat_headers.end(),
                                        [c](const DTIPathwayStatisticHeader* h) { return accepts(c, h); }));
}

int DTIPathwayDatabase::getNumPointStatistics(StatConstraint c) const {
  if (c == STAT_ANY)
    return static_cast<int>(std::count_if(_stat_headers.begin(), _stat_headers.end(),
                                          [](const DTIPathwayStatisticHeader* h) { return h->_per_point_flag != 0; }));
  return getNumPathStatistics(c);
}

// Turns the zero-based n among the accepted headers into a position in the whole list. If the
// first of three headers is rejected, n = 1 skips it, counts k = 1 and then k = 2 = n + 1, and
// returns 2. Too few matches give -1.
int DTIPathwayDatabase::computeStatIndex(StatConstraint c, bool perPointOnly, int n) const {
  if (!isKnown(c)) return n == -1 ? 0 : -1;
  int k = 0;
  for (std::size_t i = 0; i < _stat_headers.size(); ++i) {
    const DTIPathwayStatisticHeader* h = _stat_headers[i];
    if (!accepts(c, h) || (perPointOnly && !h->_per_point_flag)) continue;
    ++k;
    if (k == n + 1) return static_cast<int>(i);
  }
  return -1;
}

// Matches by prefix and returns the first hit in list order: "Len" finds "Length", so header order
// matters when names share a beginning.
int DTIPathwayDatabase::getStatisticIndex(const std::string& name) const {
  for (std::size_t i = 0; i < _stat_headers.size(); ++i) {
    const std::string pathName = _stat_headers[i]->getPathName();
    if (pathName.compare(0, name.size(), name) == 0 && pathName.size() >= name.size()) return static_cast<int>(i);
  }
  return -1;
}

void DTIPathwayDatabase::addStatisticThreshold(DTIPathwayStatisticThreshold* t) { _stat_thresholds.push_back(t); }

// Scans the pathways on each call and leaves the cached ranges alone. Pathways that are null or
// lack statistic i are skipped; if none has it, the result is 0.
double DTIPathwayDatabase::computeExtreme(int i, bool wantMax) const {
  bool any = false;
  double m = 0.0;
  for (const DTIPathway* p : _pathways) {
    if (!p || i < 0 || i >= p->getNumPathStatistics()) continue;
    const double v = p->getPathStatistic(i);
    if (!any || (wantMax ? v > m : v < m)) m = v;
    any = true;
  }
  return m;
}

double DTIPathwayDatabase::computeMinValue(int i) const { return computeExtreme(i, false); }
double DTIPathwayDatabase::computeMaxValue(int i) const { return computeExtreme(i, true); }

void DTIPathwayDatabase::StatisticRanges::add(const DTIPathwayInterface& p) {
  const DTIPathwayInterface::ValueList& values = p.pathStatistics();
  const std::size_t have = std::min(_lo.size(), values.size());
  for (std::size_t s = 0; s < have; ++s) {
    const double v = values[s];
    // The first value sets both ends, so the initial contents never leak into the range: 3, 7, 5
    // gives 3 to 7, not 0 to 7.
    if (!_seen[s]) {
      _lo[s] = _hi[s] = v;
      _seen[s] = 1;
    } else {
      if (v < _lo[s]) _lo[s] = v;
      if (v > _hi[s]) _hi[s] = v;
    }
  }
}

// Sets no stale flag: the ranges wait until a getter next triggers refreshRanges.
void DTIPathwayDatabase::primeRanges(StatisticRanges ranges) {
  _primed = std::make_unique<StatisticRanges>(std::move(ranges));
}

// Both ranges of every statistic in one pass over the pathways (or from the
// ranges a reader found while adding them).
void DTIPathwayDatabase::refreshRanges() {
  const std::size_t S = _stat_headers.size();
  StatisticRanges r(S);
  // Primed ranges count only if they cover exactly the current number of statistics; otherwise the
  // pathways are scanned.
  if (_primed && _primed->_lo.size() == S) {
    r = std::move(*_primed);
  } else {
    for (const DTIPathway* p : _pathways)
      if (p) r.add(*p);
  }
  // Primed ranges serve one refresh. They may have been moved from above, so a later refresh must
  // not find them.
  _primed.reset();
  _range_min.assign(S, 0.0f);
  _range_max.assign(S, 0.0f);
  for (std::size_t s = 0; s < S; ++s) {
    _range_min[s] = static_cast<float>(r._lo[s]);
    _range_max[s] = static_cast<float>(r._hi[s]);
    // Thresholds pair with statistics by position; there may be fewer of them, or null entries.
    if (s < _stat_thresholds.size() && _stat_thresholds[s]) {
      _stat_thresholds[s]->_data_min = _range_min[s];
      _stat_thresholds[s]->_data_max = _range_max[s];
    }
  }
  // One pass fills both ends, so both flags clear together and getMaxValue after getMinValue needs
  // no second scan.
  _min_stale = _max_stale = false;
}

double DTIPathwayDatabase::getMinValue(int i) {
  // The size comparison also forces a refresh when the header count differs from the cache. The
  // index is checked afterwards because the refresh resizes the cache.
  if (_min_stale || _range_min.size() != _stat_headers.size()) refreshRanges();
  if (i < 0 || i >= static_cast<int>(_range_min.size())) return 0.0;
  return _range_min[i];
}

double DTIPathwayDatabase::getMaxValue(int i) {
  if (_max_stale || _range_max.size() != _stat_headers.size()) refreshRanges();
  if (i < 0 || i >= static_cast<int>(_range_max.size())) return 0.0;
  return _range_max[i];
}

std::vector<double> DTIPathwayDatabase::getMinValues() {
  std::vector<double> out(_stat_headers.size());
  for (std::size_t s = 0; s < out.size(); ++s) out[s] = getMinValue(static_cast<int>(s));
  return out;
}

std::vector<double> DTIPathwayDatabase::getMaxValues() {
  std::vector<double> out(_stat_headers.size());
  for (std::size_t s = 0; s < out.size(); ++s) out[s] = getMaxValue(static_cast<int>(s));
  return out;
}

// Exactly 16 values are copied in the order given; no length is passed, so the caller's array must
// hold them all.
void DTIPathwayDatabase::setTransformMatrix(const double* m) { std::copy(m, m + 16, _xform); }
void DTIPathwayDatabase::getTransformMatrix(double* out) const { std::copy(_xform, _xform + 16, out); }

void DTIPathwayDatabase::setVoxelSize(const double* v) { std::copy(v, v + 3, _voxel_size); }

void DTIPathwayDatabase::setVoxelSize(const float* v) {
  for (int a = 0; a < 3; ++a) _voxel_size[a] = v[a];
}

void DTIPathwayDatabase::getVoxelSize(double* out) const { std::copy(_voxel_size, _voxel_size + 3, out); }

void DTIPathwayDatabase::getVoxelSize(float* out) const {
  for (int a = 0; a < 3; ++a) out[a] = static_cast<float>(_voxel_size[a]);
}

void DTIPathwayDatabase::setSceneDimension(const unsigned int* d) { std::copy(d, d + 3, _scene_dim); }
void DTIPathwayDatabase::getSceneDimension(unsigned int* out) const { std::copy(_scene_dim, _scene_dim + 3, out); }
