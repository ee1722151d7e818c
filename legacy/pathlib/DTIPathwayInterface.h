// The older pathway: points as DTIVector values in millimetres, per-pathway
// and per-point statistics, a seed point index and an algorithm id. It keeps
// its points and statistics in the current library's pathway storage, so
// the current library's measures and collision model serve it unchanged;
// this class adds only the older members and behaviours.
#pragma once

#include <memory>
#include <vector>

#include "legacy/pathlib/DTIPathwayStatisticHeader.h"
#include "legacy/pathlib/DTIVector.h"
#include "pathlib/DTIPathway.h"

namespace legacy {

// The algorithm that made a pathway; the sampler's pathways carry 3.
enum DTIPathwayAlgorithm : int { PATHWAY_ALGORITHM_METROPOLIS = 3 };

class DTIPathway;
class DTIPathwayFactoryInterface;

using DTIStatisticHeaderList = std::vector<std::unique_ptr<DTIPathwayStatisticHeader>>;

class DTIPathwayInterface {
 public:
  explicit DTIPathwayInterface(DTIPathwayAlgorithm algorithm);
  virtual ~DTIPathwayInterface();
  DTIPathwayInterface(const DTIPathwayInterface&) = delete;
  DTIPathwayInterface& operator=(const DTIPathwayInterface&) = delete;

  int getNumPoints() const { return _store.getNumPoints(); }
  // A new vector holding point i; an index outside prints the index and gives zeros.
  DTIVector getPointV(int i) const;
  void getPoint(int i, float* out) const { _store.getPoint(i, out); }
  void getPoint(int i, double* out) const { _store.getPoint(i, out); }
  // Unit vector from point i to point i + 1. An index outside 0..n-2 raises
  // DTIFatalError("Accessing bad index of pathway. Exiting.", 1).
  DTIVector getDirectionV(int i) const;
  // First point: towards the second; last: back from the last towards the one
  // before; otherwise the unit vector from the previous to the next point.
  DTIVector getTangentV(int i) const;

  // Appends a copy of p (and a 0 to the trailing per-point list, when the
  // statistics were initialised with points).
  void append(const DTIVector& p);
  // Inserts before index; an index outside 0..n-1 inserts nothing.
  void insertBefore(const DTIVector& p, int index);
  void remove(int index) { _store.remove(index); }
  void setPoint(int index, const DTIVector& p);

  // A new pathway from the factory with the same points, seed index and
  // algorithm id, and no statistics.
  std::unique_ptr<DTIPathway> deepCopy(DTIPathwayFactoryInterface* factory) const;

  void setSeedPointIndex(int i) { _store.setSeedPointIndex(i); }
  int getSeedPointIndex() const { return _store.getSeedPointIndex(); }
  int getAlgorithmID() const { return _store.getAlgorithmID(); }

  // count path statistics of 0. With withPoints, one more path statistic of
  // 0, then per header (in order, the first count of them) a list of n zeros
  // when the header is per point and an empty list otherwise, then one more
  // list of n zeros.
  void initializePathStatistics(int count, const DTIStatisticHeaderList* headers, bool withPoints);
  // After a reader appended points to store() itself: the trailing per-point
  // list (when there is one) gets its 0 for each point, from zeros when given
  // (a block not yet written, so that the zeros cost no memory until set).
  void fitTrailingList(DTIBlockCarver<double>* zeros = nullptr);
  int getNumPathStatistics() const { return _store.getNumPathStatistics(); }
  // 0 for an index without a value.
  double getPathStatistic(int i) const { return _store.getPathStatistic(i); }
  // A negative or unknown index stores nothing.
  void setPathStatistic(int i, double v) { _store.setPathStatistic(i, v); }
  double getPointStatistic(int point, int stat) const { return _store.getPointStatistic(point, stat); }
  // Stores nothing for a negative stat or a point beyond that statistic's list.
  void setPointStatistic(int point, int stat, double v) { _store.setPointStatistic(point, stat, v); }

  // The shared storage: the current library's measures take it, and bulk
  // readers and writers use its contiguous points and per-point lists.
  ::DTIPathway& store() { return _store; }
  const ::DTIPathway& store() const { return _store; }
  const ::DTIPathway::PointList& points() const { return _store.points(); }

 protected:
  ::DTIPathway _store;
  bool _trailing_list = false;  // the statistics end in the extra per-point list
};

}  // namespace legacy
