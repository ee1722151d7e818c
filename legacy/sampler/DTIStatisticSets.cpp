/*
 * Gives each pathway of a database one of two fixed sets of statistics, replacing the database's
 * headers first. A statistic is known only by its number: its row in a header table is its id, and
 * the compute routines pass that same number as a bare literal. Tables and literals must therefore
 * change together. For each pathway the loop sizes the storage, fills the basic measures, and only
 * then runs the steps that combine earlier results.
 */
#include "legacy/sampler/DTIStatisticSets.h"

#include <iostream>
#include <memory>

#include "legacy/pathlib/DTIStats.h"
#include "legacy/sampler/DTIImportanceWeights.h"
#include "legacy/sampler/DTIProbTractUtils.h"

namespace legacy {

namespace {

// One statistic's names and two flags. The row holds no id, since its position in the table
// supplies it.
struct HeaderRow {
  const char* aggregate;
  const char* local;
  bool perPoint;
  bool viewable;
};

// The old list is emptied first, so the new headers' ids, which start at 0, match their positions.
// rows must hold at least count entries.
void setHeaders(DTIPathwayDatabase* db, const HeaderRow* rows, int count) {
  db->clearStatisticHeaders();
  for (int id = 0; id < count; ++id)
    db->addStatisticHeader(std::make_unique<DTIPathwayStatisticHeader>(rows[id].aggregate, rows[id].local, true,
                                                                       rows[id].perPoint, rows[id].viewable, id));
}

// Progress at every j that is a multiple of count / parts, once the database
// holds more than minCount pathways.
void reportProgress(ComputeListener* listener, int j, int count, int parts, int minCount) {
  // The size test has to come first: it keeps count / parts from being zero in the remainder. That
  // holds while minCount is at least parts - 1, as both callers arrange with 99 for 100 and 9 for
  // 10. The division rounds down, so there can be more reports than parts: 250 pathways in 100
  // parts report at every second j, 125 times.
  if (count <= minCount || j % (count / parts) != 0) return;
  const double fraction = static_cast<double>(j) / count;
  if (listener)
    listener->progress("Computing path stats...", fraction);
  else
    std::cerr << "Computing path stats... " << fraction << "\n";
}

// Every pathway's storage the size of the set, with the database's headers.
void initialize(DTIPathwayInterface* path, const DTIPathwayDatabase* db, int count) {
  path->initializePathStatistics(count, db->getStatisticHeaders(), true);
}

}  // namespace

void DTIStatisticSets::setupStandardStatisticHeaders(DTIPathwayDatabase* db) {
  // The row order is a contract with computeAllStats. Moving "Median FA" from row 4, for example,
  // would put its header over another measure's values, because computeFA is told to write to 4.
  static const HeaderRow rows[kStandardCount] = {
      {"Length", "Distance along path", true, true},
      {"Mean Curvature", "Local Curvature", true, true},
      {"Prior", "Local Prior", true, true},
      {"Likelihood", "Local Likelihood", true, true},
      {"Median FA", "Local FA", true, true},
      {"Posterior", "Local Posterior", true, true},
      {"N/A", "Std", true, false},
      {"N/A", "Angle(PDD,tan)", true, false},
      {"Sample Order", "N/A", false, false},
      {"N/A", "Angle(tanPrev,tanCur)", true, false},
      {"End-End Distance", "N/A", false, false},
      {"Importance Weight", "N/A", true, false},
      {"End X Pos", "N/A", false, true},
      {"End Y Pos", "N/A", false, true},
      {"End Z Pos", "N/A", false, true},
  };
  setHeaders(db, rows, kStandardCount);
}

void DTIStatisticSets::setupLiteStatisticHeaders(DTIPathwayDatabase* db) {
  // Posterior stands at row 3, ahead of the absorption at row 5 that goes into it, so the order of
  // the rows is not the order of computation.
  static const HeaderRow rows[kLiteCount] = {
      {"Length", "Distance along path", true, true},  {"Prior", "Local Prior", true, true},
      {"Likelihood", "Local Likelihood", true, true}, {"Posterior", "Local Posterior", true, true},
      {"CCBWeight", "Local CCBWeight", false, true},  {"Absorption", "Local Absorption", true, true},
  };
  setHeaders(db, rows, kLiteCount);
}

void DTIStatisticSets::computeAllStats(DTIPathwayDatabase* db, const DTITensorVolumeInterface* tensors,
                                       const DTIScalarVolumeInterface* fa, const DTIVectorVolumeInterface* pdf,
                                       ComputeListener* listener, unsigned minNodes, unsigned maxNodes,
                                       const DTIVector& boxPos, const DTIVector& boxSize, bool likelihoodFlag,
                                       bool importance, const char* olaDirectionFile, const char* olaTableFile,
                                       double stepSize, DTIPathWeight weightType, double likelihoodScale) {
  // Headers go in before the loop because initialize hands the database's header list to each
  // pathway.
  setupStandardStatisticHeaders(db);
  // Freed at the end of the computation, the tables with the directions.
  DTIOlaTables ola;
  // Loaded once ahead of the loop and shared by all pathways. Without importance the tables stay
  // as constructed and are not used.
  if (importance) ola = DTIProbTractUtils::initOlaLookupTables(tensors, fa, olaDirectionFile, olaTableFile);
  const int count = db->getNumFibers();
  for (int j = 0; j < count; ++j) {
    reportProgress(listener, j, count, 100, 99);
    DTIPathway* path = db->getPathway(j);
    initialize(path, db, kStandardCount);
    DTIStats::computeLength(path, 0, stepSize);
    DTIStats::computeCurvature(path, 1);
    // Fills two statistics in one pass: the prior in 2 and the angle between successive tangents
    // in 9.
    DTIStats::computeLogPrior(path, 2, 9, 1.0, false, 0.628, -1, -1, -1.0, 0);
    // Besides the likelihood in 3, this call is given 6 and 7, the rows headed "Std" and
    // "Angle(PDD,tan)".
    DTIStats::computeLogLikelihood(path, 3, 6, 7, tensors, fa, boxPos, boxSize, likelihoodFlag, minNodes,
                                   likelihoodScale, false, -1, -1, pdf, 0.175, 0.15, 80);
    DTIStats::computeFA(path, 4, fa);
    // Combines statistics 2 and 3, so it must follow the prior and the likelihood. The -1 stands
    // where the lite set names its absorption statistic.
    DTIStats::computeLogPosterior(path, 5, 2, 3, -1);
    // The order is counted from 1, so the pathway at index 0 gets 1.
    DTIStats::computeSampleOrder(path, 8, j + 1);
    // One call covers the end-to-end distance in 10 and the three end coordinates in 12, 13 and
    // 14.
    DTIStats::computeEPDistance(path, 10, 12, 13, 14);
    // With importance off, no call in this loop is given statistic 11, though its header is still
    // present.
    if (importance)
      DTIImportanceWeights::computeImportanceWeight(path, 11, tensors, fa, minNodes, maxNodes, stepSize, boxPos,
                                                    boxSize, false, ola.directions, ola.priorTable(),
                                                    ola.likelihoodTable(), weightType);
  }
}

void DTIStatisticSets::computeLiteStats(DTIPathwayDatabase* db, const DTITensorVolumeInterface* tensors,
                                        const DTIScalarVolumeInterface* fa, const DTIVectorVolumeInterface* pdf,
                                        ComputeListener* listener, unsigned minNodes, unsigned maxNodes,
                                        const DTIVector& endPos, const DTIVector& endSize, bool endValid,
                                        const DTIVector& startPos, const DTIVector& startSize, bool startValid,
                                        bool likelihoodFlag, double stepSize, DTIPathWeight weightType, double scale,
                                        double faThreshold, double normalRate, double penalty, double smoothnessStd,
                                        double linMidCl, double linWidthCl, double uniformS) {
  setupLiteStatisticHeaders(db);
  const int count = db->getNumFibers();
  for (int j = 0; j < count; ++j) {
    reportProgress(listener, j, count, 10, 9);
    DTIPathway* path = db->getPathway(j);
    initialize(path, db, kLiteCount);
    DTIStats::computeLength(path, 0, stepSize);
    // The -1 in third place is where the standard set passes 9: the lite set has no row for the
    // angle between tangents. The likelihood call below leaves out its two extra statistics in the
    // same way.
    DTIStats::computeLogPrior(path, 1, -1, scale, false, smoothnessStd, -1, -1, -1.0, 0);
    DTIStats::computeLogLikelihood(path, 2, -1, -1, tensors, fa, endPos, endSize, likelihoodFlag, minNodes, scale,
                                   false, -1, -1, pdf, linMidCl, linWidthCl, uniformS);
    // Computed before the posterior although its number is higher, because the posterior reads
    // statistic 5.
    DTIStats::computeLogAbsorptionWeight(path, 5, fa, endPos, endSize, endValid, startPos, startSize, startValid, 1, -1,
                                         -1, faThreshold, normalRate, penalty);
    DTIStats::computeLogPosterior(path, 3, 1, 2, 5);
    // Runs last because it is handed statistic 3, which the line above has just filled, along with
    // 4 for its own result.
    DTIImportanceWeights::computeCCBImportanceWeight(path, 3, 4, tensors, fa, pdf, minNodes, maxNodes, endPos, endSize,
                                                     endValid, weightType, faThreshold, linMidCl, linWidthCl, uniformS);
  }
}

}  // namespace legacy
