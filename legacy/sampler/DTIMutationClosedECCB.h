// Interior-segment regrowth ("ISR Mutation"): replaces a segment of the
// current pathway by a new one with the same two end points and a drawn
// node count, grown alternately from both ends and closed by a crank-shaft
// step. A pathway of 5 points or fewer (or none) is regrown whole between a
// seed of each region. Its ratio holds the probability of the reverse move;
// the likelihood reads the tensors, never the PDF parameters.
#pragma once

#include <memory>

#include "legacy/pathlib/DTISeedGenerator.h"
#include "legacy/sampler/DTIMutation.h"

namespace legacy {

class DTIMutationClosedECCB : public DTIMutation {
 public:
  DTIMutationClosedECCB(double weight, DTIPathwayFactoryInterface* factory, const DTITensorVolumeInterface* tensors,
                        const DTIScalarVolumeInterface* fa, double stepSize);

  double proposeMutation(const std::shared_ptr<DTIPathway>& current, std::shared_ptr<DTIPathway>& proposed,
                         double invTemp) override;

  // 1 when a seed source is missing, else 0. Raises DTIFatalError when the
  // maximum node count cannot hold the segment.
  int setupGrow(const DTIPathwayInterface* current, DTIVector& a, DTIVector& b, unsigned& startI, int& endI,
                unsigned& numGrow);
  void getEndPoints(const DTIPathwayInterface* current, DTIVector& a, DTIVector& b, unsigned& startI, int& endI);
  // The segment's new node count, near removeNumNodes. Raises DTIFatalError
  // ("Maximum number of nodes is not enough, increase.") when the end points
  // lie too far apart for the maximum. Bounds that cross take hi = lo.
  unsigned getNumNodesGrow(int prevNumNodes, int removeNumNodes, const DTIVector& a, const DTIVector& b) const;
  // 1 when the growth failed.
  int goGrow(const DTIPathwayInterface* current, std::shared_ptr<DTIPathway>& proposed, const DTIVector& a,
             const DTIVector& b, double& logq, unsigned startI, int endI, unsigned numGrow);
  static double getLogProbEndpoints(const DTIPathwayInterface* path, const DTIVector& a, const DTIVector& b,
                                    unsigned startI, int endI);
  static double getLogProbNumNodesGrow(int prevNumNodes, int removeNumNodes, const DTIVector& a, const DTIVector& b,
                                       unsigned numGrow, const DTIVector& voxelSize, unsigned minNodes,
                                       unsigned maxNodes, double stepSize);
  // Log probability that the mutation grows prev from cur; endI is the
  // segment's last index in cur (negative: the whole pathway). 0 without prev.
  static double getPrevPathLogProb(const DTIPathwayInterface* prev, const DTIPathwayInterface* cur, unsigned startI,
                                   int endI, const DTITensorVolumeInterface* tensors,
                                   const DTIScalarVolumeInterface* fa, const DTIVector&, const DTIVector&,
                                   const DTIVector& voxelSize, DTIPathWeight weightType, unsigned minNodes,
                                   unsigned maxNodes, double stepSize);
  int calcLogGrowTransRatio(const std::shared_ptr<DTIPathway>& current, const std::shared_ptr<DTIPathway>& proposed,
                            double& ratio, unsigned startI, int endI, double logqForward, double invTemp);

  void setMaxNodes(unsigned n) { _max_nodes = n; }
  void setMinNodes(unsigned n) { _min_nodes = n; }
  unsigned getMaxNodes() const { return _max_nodes; }
  unsigned getMinNodes() const { return _min_nodes; }
  void setStartSeedGenerator(std::shared_ptr<DTISeedGenerator> g) { _start_seeds = std::move(g); }
  void setEndSeedGenerator(std::shared_ptr<DTISeedGenerator> g) { _end_seeds = std::move(g); }

 private:
  unsigned _max_nodes = 0;
  unsigned _min_nodes = 0;
  std::shared_ptr<DTISeedGenerator> _start_seeds;
  std::shared_ptr<DTISeedGenerator> _end_seeds;
};

}  // namespace legacy
