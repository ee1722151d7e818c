// Importance weights of a pathway: how much more (or less) likely the
// posterior makes it than a generator would. "CCBWeight" divides the
// posterior by the probability that end-segment regrowth grows the whole
// pathway from its first point; "Importance Weight" is the product, over the
// steps, of the Ola direction set's local factors.
//
// Points are millimetres; positions are voxel units of the tensor volume. A
// position outside the tensor grid has no data: its local factor is 0 (the
// weight 0), and a pathway leaving the grid has a regrowth log probability
// of minus infinity.
#pragma once

#include <vector>

#include "legacy/pathlib/DTIPathwayInterface.h"
#include "legacy/pathlib/DTIVector.h"
#include "legacy/pathlib/DTIVolumeInterface.h"
#include "pathlib/DTITractParamsFile.h"  // DTIPathWeight

namespace legacy {

class DTIImportanceWeights {
 public:
  // Path statistic posteriorIndex less the log probability that end-segment
  // regrowth grows the pathway from its first point to its last towards the
  // box (no start-point term); stored as path statistic outIndex.
  static double computeCCBImportanceWeight(DTIPathwayInterface* path, int posteriorIndex, int outIndex,
                                           const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa,
                                           const DTIVectorVolumeInterface* pdf, unsigned minNodes, unsigned,
                                           const DTIVector& boxPos, const DTIVector& boxSize, bool boxValid,
                                           DTIPathWeight weightType, double faThreshold, double linMidCl,
                                           double linWidthCl, double uniformS);

  // The product of the local factors of steps 1..n-1, each at the previous
  // point with the previous step's tangent; stored as path statistic index
  // and at every point as per-point statistic index. 1 for a one-point
  // pathway. A step's two absorption terms (the rate at its point with and
  // without the valid-cortex test) are the same rate and cancel, so they
  // are left out (at a mask voxel of the box they were 1 and gave inf - inf).
  static double computeImportanceWeight(DTIPathwayInterface* path, int index, const DTITensorVolumeInterface* tensors,
                                        const DTIScalarVolumeInterface* fa, unsigned minNodes, unsigned,
                                        double stepSize, const DTIVector& boxPos, const DTIVector& boxSize, bool,
                                        const std::vector<DTIVector>& directions, const float* const* priorTable,
                                        const float* const* const* const* likelihoodTable, DTIPathWeight weightType);

  // The local factor at pos (voxel units) after a step along prevTangent:
  // with UNIF, dOmega n / (4 pi); else dOmega times the sum over directions
  // k of likelihood[k] at pos's voxel, each times prior[g][k] where g is the
  // direction closest to prevTangent (largest positive dot product; without
  // one, or for a tangent whose components sum to 0, the plain sum). dOmega
  // is 4 pi / n in single precision. 0 outside the tensor grid.
  static double computeLocalImportanceWeightOla(const DTITensorVolumeInterface* tensors, const DTIVector& pos,
                                                const DTIVector& prevTangent, const std::vector<DTIVector>& directions,
                                                const float* const* priorTable,
                                                const float* const* const* const* likelihoodTable,
                                                DTIPathWeight weightType);
};

}  // namespace legacy
