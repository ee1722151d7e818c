/*
 * Computes importance weights for whole paths and stores them as path statistics. One route
 * subtracts a generation term from a statistic already on the path; the other multiplies local
 * weights along the path, each a sum over a fixed set of directions. The local weight reads tables
 * the caller has filled, with rows and entries in the same order as the directions.
 */
#include "legacy/sampler/DTIImportanceWeights.h"

#include <cmath>

#include "legacy/pathlib/DTIStats.h"
#include "legacy/pathlib/DTIVoxelLookup.h"
#include "legacy/sampler/DTIMutationClosedCCB.h"
#include "legacy/sampler/DTISamplerGeometry.h"

namespace legacy {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

double DTIImportanceWeights::computeCCBImportanceWeight(DTIPathwayInterface* path, int posteriorIndex, int outIndex,
                                                        const DTITensorVolumeInterface* tensors,
                                                        const DTIScalarVolumeInterface* fa,
                                                        const DTIVectorVolumeInterface* pdf, unsigned minNodes,
                                                        unsigned, const DTIVector& boxPos, const DTIVector& boxSize,
                                                        bool boxValid, DTIPathWeight weightType, double faThreshold,
                                                        double linMidCl, double linWidthCl, double uniformS) {
  const double generation = DTIMutationClosedCCB::getPrevPathLogProb(
      path, nullptr, tensors, fa, pdf, boxPos, boxSize, boxValid, DTISamplerGeometry::voxelSize(tensors), weightType,
      minNodes, faThreshold, 0, 0, false, linMidCl, linWidthCl, uniformS);
  // The statistic at posteriorIndex must be set before this call. The weight stays a difference
  // and is not exponentiated, unlike the result of computeImportanceWeight.
  const double w = path->getPathStatistic(posteriorIndex) - generation;
  path->setPathStatistic(outIndex, w);
  return w;
}

double DTIImportanceWeights::computeLocalImportanceWeightOla(const DTITensorVolumeInterface* tensors,
                                                             const DTIVector& pos, const DTIVector& prevTangent,
                                                             const std::vector<DTIVector>& directions,
                                                             const float* const* priorTable,
                                                             const float* const* const* const* likelihoodTable,
                                                             DTIPathWeight weightType) {
  const int n = static_cast<int>(directions.size());
  if (n == 0) return 0;
  // Gives each direction an equal share of the sphere's 4 pi; with 100 directions that is about
  // 0.1257.
  const float dOmega = static_cast<float>(4 * kPi / n);
  // Comes to 1 up to rounding, so its logarithm adds practically nothing to the path's sum. It is
  // returned before the position is looked at.
  if (weightType == UNIF) return dOmega * n / (4 * kPi);
  DTIVoxel v;
  // A position without a voxel weighs 0. Its logarithm is minus infinity, which makes the weight
  // of the whole path 0.
  if (!tensors || !DTIVoxelLookup::nearest(*tensors, pos, v)) return 0;
  int g = -1;
  if (prevTangent[0] + prevTangent[1] + prevTangent[2] != 0) {
    float best = 0;
    for (int k = 0; k < n; ++k) {
      const float d = legacy::dproduct(directions[k], prevTangent);
      // Starting from 0 admits only directions less than 90 degrees from the tangent, and the
      // first of equals wins. If none qualifies, g stays -1 and the prior is left out.
      if (d > best) {
        best = d;
        g = k;
      }
    }
  }
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    // The table is indexed by direction, then z, y, x.
    const double like = likelihoodTable[k][v.z][v.y][v.x];
    sum += g >= 0 ? like * priorTable[g][k] : like;
  }
  return dOmega * sum;
}

double DTIImportanceWeights::computeImportanceWeight(
    DTIPathwayInterface* path, int index, const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface*,
    unsigned, unsigned, double, const DTIVector&, const DTIVector&, bool, const std::vector<DTIVector>& directions,
    const float* const* priorTable, const float* const* const* const* likelihoodTable, DTIPathWeight weightType) {
  const int n = path->getNumPoints();
  const DTIVector voxel = DTISamplerGeometry::voxelSize(tensors);
  // Logarithms are summed instead of multiplying the weights, so a long path does not underflow
  // midway. A path of one point has no steps and gets exp(0) = 1.
  double lw = 0;
  if (n > 0) {
    DTIVector prev = DTISamplerGeometry::toVoxels(path->getPointV(0), voxel);
    // The first step has no preceding segment; the zero tangent makes the local weight use the
    // likelihood alone.
    DTIVector prevTangent = makeVector(0, 0, 0);
    for (int j = 1; j < n; ++j) {
      const DTIVector cur = DTISamplerGeometry::toVoxels(path->getPointV(j), voxel);
      // Declared anew in each pass because assigning a DTIVector shares its elements: with one
      // reused array, the next computation could overwrite prevTangent before it is read.
      DTIVector tangent;
      DTIStats::computePathTangent(tangent, prev, cur);
      // Evaluated at the start of the segment with the tangent of the segment before it. Three
      // points give two terms, at points 0 and 1; the last point is not evaluated.
      lw += std::log(computeLocalImportanceWeightOla(tensors, prev, prevTangent, directions, priorTable,
                                                     likelihoodTable, weightType));
      prevTangent = tangent;
      prev = cur;
    }
  }
  const double w = std::exp(lw);
  path->setPathStatistic(index, w);
  // The path's weight is copied to its points, so a lookup by point finds the same value.
  for (int j = 0; j < n; ++j) path->setPointStatistic(j, index, w);
  return w;
}

}  // namespace legacy
