/*
 * Keeps a polyline of points in one list, with path statistics and per-point statistics in
 * separate lists. Indexed reads and writes check their range and mostly fall back to zero or do
 * nothing, while the direction functions throw DTIPathwayIndexError. Both statistics initializers
 * go through startStatistics, which sizes the per-point lists by the points present at that
 * moment; later setters store into those lists but do not grow them. The deepCopy and resample
 * functions obtain their result from a factory, so the concrete type of the new pathway is the
 * factory's choice.
 */
#include "DTIPathwayInterface.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iostream>
#include <sstream>

#include "DTIPathwayFactoryInterface.h"
#include "DTIPathwayStatisticHeader.h"

DTIPathwayInterface::DTIPathwayInterface(int algoId) : _algo_id(algoId) {}

DTIPathwayInterface::~DTIPathwayInterface() = default;

void DTIPathwayInterface::append(const Vector3<float>& p) { _point_vector.push_back(p); }

void DTIPathwayInterface::insertBefore(const Vector3<float>& p, int index) {
  // An index equal to the point count is refused too, so a point goes at the end through append,
  // and an empty pathway accepts no index here.
  if (index < 0 || index >= getNumPoints()) return;
  _point_vector.insert(_point_vector.begin() + index, p);
}

void DTIPathwayInterface::prepend(const Vector3<float>& p) { _point_vector.insert(_point_vector.begin(), p); }

void DTIPathwayInterface::remove(int index) {
  // The count is taken before the erase because the per-point lists are compared with the old
  // length below.
  const int n = getNumPoints();
  if (index < 0 || index >= n) return;
  _point_vector.erase(_point_vector.begin() + index);
  // Per-point lists that matched the points stay matched.
  for (auto& list : _point_stat_array)
    if (static_cast<int>(list.size()) == n) list.erase(list.begin() + index);
}

void DTIPathwayInterface::remove(int pStart, int pEnd) {
  assert(pStart<pEnd);
  assert(pEnd<=(int)_point_vector.size());
  const int n = getNumPoints();
  // The range is half open: with 5 points, remove(1, 3) drops points 1 and 2 and leaves 3.
  if (pStart < 0 || pStart >= pEnd || pEnd > n) return;  // refused also without assertions
  _point_vector.erase(_point_vector.begin() + pStart, _point_vector.begin() + pEnd);
  for (auto& list : _point_stat_array)
    if (static_cast<int>(list.size()) == n) list.erase(list.begin() + pStart, list.begin() + pEnd);
}

static void reportBadPointIndex(int index) { std::cerr << index << "\n"; }

// A bad index is reported on standard error and yields the origin, so a caller cannot tell it from
// a real point at zero by the result alone.
void DTIPathwayInterface::getPoint(int index, double* out) const {
  if (index < 0 || index >= getNumPoints()) {
    reportBadPointIndex(index);
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  const Vector3<float>& p = _point_vector[index];
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
}

void DTIPathwayInterface::getPoint(int index, float* out) const {
  if (index < 0 || index >= getNumPoints()) {
    reportBadPointIndex(index);
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  _point_vector[index].copyTo(out);
}

Vector3<float> DTIPathwayInterface::getPointV(int index) const {
  if (index < 0 || index >= getNumPoints()) {
    reportBadPointIndex(index);
    return Vector3<float>();
  }
  return _point_vector[index];
}

// Shared by the direction and tangent functions, where a bad index ends in an exception instead of
// a zero vector.
static void throwBadDirectionIndex() {
  throw DTIPathwayIndexError("Accessing bad index of pathway. Exiting.");
}

// The other direction functions end up here: getDirectionV calls the float overload, which calls
// this one. An override of this overload therefore changes the results of all three, and the index
// check is needed only here.
void DTIPathwayInterface::getDirection(int index, double* out) const {
  if (index < 0 || index + 1 >= getNumPoints()) throwBadDirectionIndex();
  const Vector3<float> d = _point_vector[index + 1] - _point_vector[index];
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  out[0] = static_cast<double>(d.x) / static_cast<double>(len);
  out[1] = static_cast<double>(d.y) / static_cast<double>(len);
  out[2] = static_cast<double>(d.z) / static_cast<double>(len);
}

void DTIPathwayInterface::getDirection(int index, float* out) const {
  double d[3];
  getDirection(index, d);
  out[0] = static_cast<float>(d[0]);
  out[1] = static_cast<float>(d[1]);
  out[2] = static_cast<float>(d[2]);
}

Vector3<float> DTIPathwayInterface::getDirectionV(int index) const {
  float d[3];
  getDirection(index, d);
  return Vector3<float>(d);
}

Vector3<float> DTIPathwayInterface::getTangentV(int index) const {
  const int n = getNumPoints();
  if (index == 0) return getDirectionV(0);
  // The last point has no segment after it, so the last segment's direction is negated to point
  // back into the pathway. With a single point, index 0 was already taken by the line above, and
  // getDirection throws because there is no segment.
  if (index == n - 1) return -getDirectionV(n - 2);
  if (index < 0 || index >= n) throwBadDirectionIndex();
  const Vector3<float>& prev = _point_vector[index - 1];
  const Vector3<float>& cur = _point_vector[index];
  const Vector3<float>& next = _point_vector[index + 1];
  // The sum of the two neighbouring segments is weighted by their lengths, so the longer one pulls
  // the tangent towards itself. Steps (1,0,0) and (0,3,0) sum to (1,3,0) before scaling to unit
  // length.
  Vector3<float> s = (cur - prev) + (next - cur);
  return s / s.length();
}

void DTIPathwayInterface::setPoint(int index, const double* v) {
  if (index < 0 || index >= getNumPoints()) return;
  _point_vector[index].set(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

void DTIPathwayInterface::setPoint(int index, const Vector3<float>& v) {
  if (index < 0 || index >= getNumPoints()) return;
  _point_vector[index] = v;
}

double DTIPathwayInterface::getStepSize() const {
  if (getNumPoints() < 2) return 0.0;
  return static_cast<double>((_point_vector[1] - _point_vector[0]).length());
}

// The arguments come as point, then stat, but the storage is indexed by stat first.
double DTIPathwayInterface::getPointStatistic(int point, int stat) const {
  if (stat < 0 || stat >= static_cast<int>(_point_stat_array.size()) || point < 0) return 0.0;  // none made: empty
  const ValueList& list = _point_stat_array[stat];
  if (point >= static_cast<int>(list.size())) return 0.0;
  return list[point];
}

double DTIPathwayInterface::getPathStatistic(int stat) const {
  if (stat < 0 || stat >= static_cast<int>(_path_stats.size())) return 0.0;
  return _path_stats[stat];
}

int DTIPathwayInterface::getNumPathStatistics() const { return static_cast<int>(_path_stats.size()); }

void DTIPathwayInterface::initializePathStatistics(int numStats,
                                                   const std::vector<DTIPathwayStatisticHeader*>* headers,
                                                   bool perPoint) {
  startStatistics(numStats, headers, perPoint, nullptr);
}

void DTIPathwayInterface::initializePathStatisticsFrom(DTIBlockCarver<double>& carver, int numStats,
                                                       const std::vector<DTIPathwayStatisticHeader*>* headers) {
  startStatistics(numStats, headers, true, &carver);
}

// Discards all earlier statistics and starts again from zeros. A null carver gives the path
// statistics a buffer of their own.
void DTIPathwayInterface::startStatistics(int numStats, const std::vector<DTIPathwayStatisticHeader*>* headers,
                                          bool perPoint, DTIBlockCarver<double>* carver) {
  if (numStats < 0) numStats = 0;
  const std::size_t count = static_cast<std::size_t>(numStats);
  _path_stats.clear();
  std::fill_n(_path_stats.appendForWriting(carver, count), count, 0.0);
  _point_stat_array.clear();
  _num_point_lists = 0;
  if (!perPoint) return;
  const std::size_t n = _point_vector.size();
  // Remembered even when no header asks for per-point values, so that pointStatisticList can make
  // the right number of lists later.
  _num_point_lists = numStats;
  for (int s = 0; s < numStats; ++s) {
    const DTIPathwayStatisticHeader* h =
        (headers && s < static_cast<int>(headers->size())) ? (*headers)[s] : nullptr;
    // A missing or null header counts as not per point. With three statistics of which only the
    // second is per point, three lists are made, the first and third of them empty.
    if (!h || !h->_per_point_flag) continue;
    if (_point_stat_array.empty()) _point_stat_array.resize(count);  // all lists at once
    _point_stat_array[static_cast<std::size_t>(s)].assign(n, 0.0);
  }
}

void DTIPathwayInterface::setPathStatistic(int stat, double value) {
  if (stat < 0 || stat >= static_cast<int>(_path_stats.size())) return;
  _path_stats[stat] = value;
}

void DTIPathwayInterface::setPointStatistic(int point, int stat, double value) {
  if (stat < 0 || stat >= static_cast<int>(_point_stat_array.size()) || point < 0) return;
  ValueList& list = _point_stat_array[stat];
  // A value past the end of its list is dropped; the list keeps the length it had.
  if (point >= static_cast<int>(list.size())) return;
  list[point] = value;
}

void DTIPathwayInterface::xformPathway(TNT::Array2D<float> m) {
  // The fourth row of a 4x4 matrix is not read, so the map is affine and no division by a
  // homogeneous coordinate takes place.
  if (_point_vector.empty() || m.dim1() < 3 || m.dim2() < 3) return;
  const bool translate = m.dim2() >= 4;
  for (Vector3<float>& p : _point_vector) {
    // The old coordinates are copied first because each output row needs all three of them. Sums
    // run in double and are rounded to float once, when stored.
    const double in[3] = {p.x, p.y, p.z};
    double out[3];
    for (int r = 0; r < 3; ++r) {
      double v = translate ? static_cast<double>(m[r][3]) : 0.0;
      for (int c = 0; c < 3; ++c) v += static_cast<double>(m[r][c]) * in[c];
      out[r] = v;
    }
    p.set(static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2]));
  }
}

int DTIPathwayInterface::getNumPoints() const { return static_cast<int>(_point_vector.size()); }

void DTIPathwayInterface::setSeedPointIndex(int index) { _seed_index = index; }

void DTIPathwayInterface::reservePoints(int n) {
  if (n > 0) _point_vector.reserve(static_cast<std::size_t>(n));
}

DTIPathwayInterface::ValueList& DTIPathwayInterface::pointStatisticList(int stat) {
  // Makes the lists that startStatistics left out. The index is not checked here, so it must be
  // below getNumPointStatisticLists().
  if (_point_stat_array.empty()) _point_stat_array.resize(static_cast<std::size_t>(_num_point_lists));
  return _point_stat_array[stat];
}

const DTIPathwayInterface::ValueList& DTIPathwayInterface::pointStatisticList(int stat) const {
  // A const pathway cannot make its lists, so one shared empty list stands for them.
  static const ValueList none;
  return _point_stat_array.empty() ? none : _point_stat_array[stat];
}

int DTIPathwayInterface::getNumPointStatisticValues(int stat) const {
  if (stat < 0 || stat >= static_cast<int>(_point_stat_array.size())) return 0;
  return static_cast<int>(_point_stat_array[stat].size());
}

DTIPathwayInterface* DTIPathwayInterface::deepCopy(DTIPathwayFactoryInterface* factory) const {
  if (!factory) return nullptr;
  DTIPathwayInterface* copy = factory->createPathway(_algo_id);
  if (!copy) return nullptr;
  // Points are assigned directly to the member, so an append overridden by the factory's type is
  // not called.
  copy->_point_vector = _point_vector;
  copy->_seed_index = _seed_index;
  return copy;
}

// Used both for the total length and for the walk in resample, so that the arc lengths compared
// there come from the same arithmetic.
static double segmentLength(const Vector3<float>& a, const Vector3<float>& b) {
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  const double dz = static_cast<double>(b.z) - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double DTIPathwayInterface::totalLength() const {
  double total = 0.0;
  for (std::size_t j = 1; j < _point_vector.size(); ++j) total += segmentLength(_point_vector[j - 1], _point_vector[j]);
  return total;
}

// Divides the length into ceil(L / step) equal parts, so the real spacing is at most step. With L
// = 10 and step = 3 there are 4 parts, targets at 0, 2.5, 5 and 7.5, and then the last point: 5
// points in all.
DTIPathwayInterface* DTIPathwayInterface::resample(DTIPathwayFactoryInterface* factory, double step) const {
  if (!factory) return nullptr;
  DTIPathwayInterface* out = factory->createPathway(_algo_id);
  if (!out) return nullptr;
  const int n = getNumPoints();
  if (n == 0) return out;
  const double L = totalLength();
  const double mD = std::ceil(L / step);
  // A step of zero, a negative or non-finite step, or one needing absurdly
  // many points gives the empty pathway rather than an undefined count.
  if (!(step > 0.0) || !std::isfinite(mD) || mD < 0.0 || mD > maxResamplePoints) return out;
  const int m = static_cast<int>(mD);
  // One more than the number of parts, for the end point appended after the loop.
  out->reservePoints(m + 1);

  // Segment index and the arc length at its start, kept between targets.
  int k = 0;
  double A = 0.0;
  for (int j = 0; j < m; ++j) {
    // Computed afresh from j instead of by adding up a spacing, so rounding errors do not
    // accumulate along the path.
    const double target = j * L / m;
    double r = target - A;
    // Targets only grow, so the walk resumes at the segment of the previous target and passes each
    // segment once. A target exactly on a vertex stays in the segment before it, with t = 1.
    while (k < n - 1 && r > segmentLength(_point_vector[k], _point_vector[k + 1])) {
      A += segmentLength(_point_vector[k], _point_vector[k + 1]);
      ++k;
      r = target - A;
    }
    // The walk ran past the last segment, so there is no point k + 1 to interpolate with. The new
    // pathway is deleted first because the exception leaves the caller no pointer to it.
    if (k >= n - 1) {
      delete out;
      std::ostringstream msg;
      msg << "arcLength: " << target << "\n"
          << "path length: " << L << "\n"
          << "minArcLength: " << A << "\n"
          << "minIndex: " << k << "\n"
          << "numPoints: " << n << "\n";
      throw DTIPathwayIndexError(msg.str());
    }
    const double seg = segmentLength(_point_vector[k], _point_vector[k + 1]);
    // Coincident points make a zero-length segment: take its start point.
    const float t = seg > 0.0 ? static_cast<float>(r / seg) : 0.0f;
    out->append(_point_vector[k] * (1.0f - t) + _point_vector[k + 1] * t);
  }
  // The original end point is copied exactly instead of being interpolated. It is also the sole
  // result when the total length is zero, for then the loop does not run.
  out->append(_point_vector[n - 1]);
  return out;
}
