// A pathway: a polyline of 3-D points with per-pathway statistics, optional
// per-point statistics, the index of the algorithm header that made it and
// the index of the point it was grown from.
#pragma once

#include <stdexcept>
#include <vector>

#include <tnt_array2d.h>

#include "DTIBlockVector.h"
#include "Vector3.h"

class DTIPathwayStatisticHeader;
class DTIPathwayFactoryInterface;

// Raised by the operations whose index argument is a caller's error that no
// result can express (a direction past the last segment, a resampling target
// past the end). Programs turn it into a message and exit status 1.
class DTIPathwayIndexError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

class DTIPathwayInterface {
 public:
  // The points, and each per-point statistic's values: lists with the
  // interface of std::vector whose values a whole-file reader may place in
  // one block shared by the pathways it loads (DTIBlockVector).
  using PointList = DTIBlockVector<Vector3<float>>;
  using ValueList = DTIBlockVector<double>;

  explicit DTIPathwayInterface(int algoId);
  DTIPathwayInterface(const DTIPathwayInterface&) = delete;
  DTIPathwayInterface& operator=(const DTIPathwayInterface&) = delete;

  // Points (n = getNumPoints()).
  virtual void append(const Vector3<float>& p);
  // Inserts before the point at index; an index outside 0..n-1 inserts nothing.
  virtual void insertBefore(const Vector3<float>& p, int index);
  virtual void prepend(const Vector3<float>& p);
  // Removes the point at index; other indices remove nothing.
  virtual void remove(int index);
  // Removes points pStart..pEnd-1; asserts pStart<pEnd and pEnd<=n.
  virtual void remove(int pStart, int pEnd);
  virtual void getPoint(int index, double* out) const;
  virtual void getPoint(int index, float* out) const;
  virtual Vector3<float> getPointV(int index) const;
  // Unit vector from point i to point i+1, for i in 0..n-2.
  virtual void getDirection(int index, double* out) const;
  virtual void getDirection(int index, float* out) const;
  // Throws DTIPathwayIndexError for an index outside 0..n-2.
  virtual Vector3<float> getDirectionV(int index) const;
  // Tangent at point i; both end tangents point into the pathway.
  virtual Vector3<float> getTangentV(int index) const;
  virtual void setPoint(int index, const double* v);
  virtual void setPoint(int index, const Vector3<float>& v);
  // Distance between the first two points; 0 with fewer than two points.
  virtual double getStepSize() const;

  // Statistics.
  // Element [stat][point] of the per-point lists, 0 when the list is shorter.
  virtual double getPointStatistic(int point, int stat) const;
  virtual double getPathStatistic(int stat) const;
  virtual int getNumPathStatistics() const;
  // numStats zero path statistics; with perPoint, per header (the first
  // numStats) a list of n zeros when it is per point, else an empty list.
  virtual void initializePathStatistics(int numStats,
                                        const std::vector<DTIPathwayStatisticHeader*>* headers,
                                        bool perPoint);
  // As initializePathStatistics(numStats, headers, true), for a reader that
  // fills a new pathway at once: the path statistics' zeros go to a slice of
  // the carver's block (when it has one) instead of a buffer of their own.
  void initializePathStatisticsFrom(DTIBlockCarver<double>& carver, int numStats,
                                    const std::vector<DTIPathwayStatisticHeader*>* headers);
  // A negative stat index stores nothing (measures computed without storing).
  virtual void setPathStatistic(int stat, double value);
  virtual void setPointStatistic(int point, int stat, double value);

  // Applies the affine map of a 3x3 (linear) or 3x4 / 4x4 (with translation)
  // matrix to every point; other shapes leave the pathway unchanged.
  virtual void xformPathway(TNT::Array2D<float> m);
  virtual int getNumPoints() const;
  virtual void setSeedPointIndex(int index);
  virtual ~DTIPathwayInterface();

  int getSeedPointIndex() const { return _seed_index; }
  int getAlgorithmID() const { return _algo_id; }
  void setAlgorithmID(int id) { _algo_id = id; }
  // Reserves room for n points (readers know the count before appending).
  void reservePoints(int n);
  // Number of per-point lists (one per statistic after initializePathStatistics
  // with perPoint set, else none).
  int getNumPointStatisticLists() const { return _num_point_lists; }
  // Length of per-point list stat; 0 for an index without a list.
  int getNumPointStatisticValues(int stat) const;
  // Contiguous view of the points, for bulk readers and writers.
  const PointList& points() const { return _point_vector; }
  PointList& points() { return _point_vector; }
  // The path statistics (getNumPathStatistics() of them), for bulk readers.
  const ValueList& pathStatistics() const { return _path_stats; }
  // Direct access to the per-point list stat (must exist), for bulk readers.
  ValueList& pointStatisticList(int stat);
  const ValueList& pointStatisticList(int stat) const;

  // A new pathway from the factory, same algorithm index, points and seed
  // index; statistics are not copied.
  DTIPathwayInterface* deepCopy(DTIPathwayFactoryInterface* factory) const;
  // A new pathway from the factory with points evenly spaced along this one
  // by about step. A step that is not a positive finite number, or one that
  // would need more than maxResamplePoints points, gives an empty pathway.
  DTIPathwayInterface* resample(DTIPathwayFactoryInterface* factory, double step) const;
  static constexpr int maxResamplePoints = 100000000;

  // Total polyline length, summed in double over single-precision segment lengths.
  double totalLength() const;

 protected:
  int _seed_index = 0;
  int _algo_id;
  PointList _point_vector;
  // [stat][point]. Lists that are all empty are not made until one is asked
  // for by reference: a loaded database of pathways without per-point
  // statistics holds no list at all.
  std::vector<ValueList> _point_stat_array;
  int _num_point_lists = 0;
  ValueList _path_stats;

 private:
  void startStatistics(int numStats, const std::vector<DTIPathwayStatisticHeader*>* headers, bool perPoint,
                       DTIBlockCarver<double>* carver);
};
