// End-segment regrowth, the chain's restart mutation ("ESR Mutation"). It
// cuts the current pathway at a point drawn a few nodes from one end and
// regrows that end step by step until the growing end is absorbed; with a
// small probability, or without a pathway, it grows a whole pathway from a
// seed of the start region. Its ratio holds the probability that the same
// mutation grows the current pathway back from the proposed one
// (getPrevPathLogProb, which the statistics and the resampling tool reuse).
#pragma once

#include <memory>

#include "legacy/pathlib/DTISeedGenerator.h"
#include "legacy/sampler/DTIMutation.h"

namespace legacy {

class DTIMutationClosedCCB : public DTIMutation {
 public:
  static constexpr double kRestartProbability = 0.002;
  static constexpr double kStd = 0.314;

  DTIMutationClosedCCB(double weight, DTIPathwayFactoryInterface* factory, const DTITensorVolumeInterface* tensors,
                       const DTIScalarVolumeInterface* fa, const DTIVectorVolumeInterface* pdf, double stepSize);

  double proposeMutation(const std::shared_ptr<DTIPathway>& current, std::shared_ptr<DTIPathway>& proposed,
                         double invTemp) override;
  std::string lastRefusal() const override { return _last_refusal; }

  // 0 when a start point was found, 1 without a start seed source, 2 when
  // the search for a usable start point gave up (see setMaxStartPointDraws).
  int setupGrow(const DTIPathwayInterface* current, DTIVector& startPoint, unsigned& startIndex, bool& fromFront);
  // One start point: a cut of the current pathway or, with probability
  // 0.002 (always without a pathway of at least 6 points, or with the
  // accept-all flag), a seed accepted by the start region's absorption test.
  // False when the seed search used up the draws left in budget.
  bool getStartpoint(const DTIPathwayInterface* current, DTIVector& startPoint, unsigned& startIndex, bool& fromFront,
                     unsigned long& budget);
  // True when the growth failed; proposed then holds the partial pathway.
  bool goGrow(const DTIPathwayInterface* current, std::shared_ptr<DTIPathway>& proposed, DTIVector& startPoint,
              double& logq, unsigned startIndex, bool fromFront);
  // log 0.5 for start index 0 (0 without a path), else the log probability
  // of the cut's length, the path's point count as its upper bound.
  static double getLogProbStartpoint(const DTIPathwayInterface* path, const DTIVector& point, unsigned startIndex,
                                     bool fromFront);
  int calcLogGrowTransRatio(const std::shared_ptr<DTIPathway>& current, const std::shared_ptr<DTIPathway>& proposed,
                            double& ratio, double logqForward, unsigned startIndex, double invTemp, bool fromFront);

  // Log probability that growing prev back from cur (the cut point being
  // prev's startIndex and cur's startIndexInCur) gives prev; 0 without prev.
  static double getPrevPathLogProb(const DTIPathwayInterface* prev, const DTIPathwayInterface* cur,
                                   const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa,
                                   const DTIVectorVolumeInterface* pdf, const DTIVector& boxPos,
                                   const DTIVector& boxSize, bool boxValid, const DTIVector& voxelSize,
                                   DTIPathWeight weightType, unsigned minNodes, double faThreshold,
                                   unsigned startIndex, unsigned startIndexInCur, bool fromFront, double linMidCl,
                                   double linWidthCl, double uniformS);

  void setMaxNodes(unsigned n) { _max_nodes = n; }
  void setMinNodes(unsigned n) { _min_nodes = n; }
  unsigned getMaxNodes() const { return _max_nodes; }
  unsigned getMinNodes() const { return _min_nodes; }
  void setStartSeedGenerator(std::shared_ptr<DTISeedGenerator> g) { _start_seeds = std::move(g); }
  void setAcceptAll(bool a) { _accept_all = a; }
  bool getAcceptAll() const { return _accept_all; }
  // Start points drawn by one proposal before it is refused (at least 1).
  void setMaxStartPointDraws(unsigned long n);
  unsigned long getMaxStartPointDraws() const { return _max_start_draws; }
  // Proposals refused because no usable start point was found.
  unsigned long long startPointSearchesExhausted() const { return _start_searches_exhausted; }

 private:
  unsigned _max_nodes = 0;
  unsigned _min_nodes = 0;
  std::shared_ptr<DTISeedGenerator> _start_seeds;
  bool _accept_all = false;
  bool _end_box_empty = false;
  unsigned long _max_start_draws = 10000;
  unsigned long long _start_searches_exhausted = 0;
  std::string _last_refusal;
};

}  // namespace legacy
