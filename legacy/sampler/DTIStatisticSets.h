// The two statistic sets of older databases: the standard set of fifteen
// statistics and the lite set of six that the statistics-update tool
// writes. Each set has a routine that replaces a database's statistic
// headers and one that computes every pathway's statistics (the storage of
// each pathway is first made the size of the set).
//
// The computations report progress to a listener when one is given, else on
// the error stream: the standard set with more than 99 pathways at every
// hundredth, the lite set with more than 9 at every tenth.
#pragma once

#include "legacy/pathlib/DTIPathwayDatabase.h"
#include "legacy/pathlib/DTIVector.h"
#include "legacy/pathlib/DTIVolumeInterface.h"
#include "legacy/sampler/ComputeListener.h"
#include "pathlib/DTITractParamsFile.h"  // DTIPathWeight

namespace legacy {

class DTIStatisticSets {
 public:
  static constexpr int kStandardCount = 15;
  static constexpr int kLiteCount = 6;

  // Empties the header list and adds the set's headers in id order.
  static void setupStandardStatisticHeaders(DTIPathwayDatabase* db);
  static void setupLiteStatisticHeaders(DTIPathwayDatabase* db);

  // The standard set. With importance, the Ola tables are read (or computed
  // and written) first and statistic 11 is the importance weight; the
  // loader's failures raise DTIFatalError.
  static void computeAllStats(DTIPathwayDatabase* db, const DTITensorVolumeInterface* tensors,
                              const DTIScalarVolumeInterface* fa, const DTIVectorVolumeInterface* pdf,
                              ComputeListener* listener, unsigned minNodes, unsigned, const DTIVector& boxPos,
                              const DTIVector& boxSize, bool likelihoodFlag, bool importance,
                              const char* olaDirectionFile, const char* olaTableFile, double stepSize,
                              DTIPathWeight weightType, double likelihoodScale);

  // The lite set: length, prior, likelihood, posterior (prior + likelihood +
  // absorption), the CCB weight and the absorption.
  static void computeLiteStats(DTIPathwayDatabase* db, const DTITensorVolumeInterface* tensors,
                               const DTIScalarVolumeInterface* fa, const DTIVectorVolumeInterface* pdf,
                               ComputeListener* listener, unsigned minNodes, unsigned, const DTIVector& endPos,
                               const DTIVector& endSize, bool endValid, const DTIVector& startPos,
                               const DTIVector& startSize, bool startValid, bool likelihoodFlag, double stepSize,
                               DTIPathWeight weightType, double scale, double faThreshold, double normalRate,
                               double penalty, double smoothnessStd, double linMidCl, double linWidthCl,
                               double uniformS);
};

}  // namespace legacy
