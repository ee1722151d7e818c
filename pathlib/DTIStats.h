// Measures of one pathway and its log score under the tractography model.
// A statistic index below 0 computes without storing; the score operations
// pass -1, so scoring never changes a pathway's statistics. Log scores are
// natural logarithms; minus infinity marks a pathway the model forbids.
#pragma once

#include "DTIPathwayInterface.h"
#include "DTITrackingData.h"
#include "DTIVolume.h"
#include "Vector3.h"

#include <vector>

class DTIStats {
 public:
  // Absorption, length, smoothness prior and likelihood; stops at the first
  // term that is minus infinity.
  static float scorePathway(DTIPathwayInterface* pathway, float lengthParam, float smoothParam,
                            float shapeParam, DTITrackingData* data, bool freeEnds, bool verbose);
  // All terms always, each term's per-point values appended to its list.
  static float scorePathway(DTIPathwayInterface* pathway, float lengthParam, float smoothParam,
                            float shapeParam, std::vector<double>& likelihoodTerms,
                            std::vector<double>& priorTerms, std::vector<double>& absorptionTerms,
                            DTITrackingData* data, bool freeEnds, bool verbose);

  static double computeLogScoreAbsorption(DTIPathwayInterface* pathway, int statIndex,
                                          std::vector<double>& terms, DTIVolume<float>* wm,
                                          DTIVolume<float>* roi, double wmThreshold, int label1,
                                          int label2, bool verbose);
  static double computeLogScorePrior(DTIPathwayInterface* pathway, int statIndex,
                                     std::vector<double>& terms, double concentration,
                                     double cutoffRadians, bool verbose);
  // The likelihood and the linearity need a PDF volume of 13 or 14 values a
  // voxel: another layout throws std::invalid_argument ("FATAL: PDF
  // parameters image does not have the right dimensions.").
  static double computeLogScoreLikelihood(DTIPathwayInterface* pathway, int statIndex,
                                          std::vector<double>& terms, DTIVolume<float>* pdf,
                                          double linMid, double linWidth, double uniformS,
                                          bool verbose);
  // 1 when a point (in voxel units) is absorbed: in the region of the label,
  // in a negatively labelled voxel, at or below the white-matter threshold,
  // or outside the white-matter volume's grid; 0 without a white-matter volume.
  static double computeLocalScoreAbsorptionRate(DTIVolume<float>* wm, DTIVolume<float>* roi,
                                                const Vector3<float>& voxelPosition,
                                                double wmThreshold, int label);
  static double computeLocalLogPriorWatson(const Vector3<float>& v1, const Vector3<float>& v2,
                                           double& angleOut, double concentration,
                                           double cutoffRadians);
  static double computeLocalLogLikelihoodFB5(const Vector3<float>& x, const Vector3<float>& e1,
                                             const Vector3<float>& e2, double k1, double k2,
                                             double& angleOut, double& k1Out);
  // The concentrations the likelihood uses for one voxel's parameters; false
  // when the voxel cannot give a density (negative or invalid k, spreads that
  // are not numbers).
  static bool likelihoodConcentrations(const float* voxelValues, unsigned count, double linMid,
                                       double linWidth, double uniformS, double& k1, double& k2);

  static double computeLength(DTIPathwayInterface* pathway, int statIndex, double stepSize);
  static double computeEPDistance(DTIPathwayInterface* pathway, int distIndex, int xIndex,
                                  int yIndex, int zIndex);
  static double computeCurvature(DTIPathwayInterface* pathway, int statIndex);
  static double computeLocalCurvature(const Vector3<float>& a, const Vector3<float>& b,
                                      const Vector3<float>& c);
  static double computeDistance(const Vector3<float>& a, const Vector3<float>& b);
  static void computePathTangent(Vector3<float>& out, const Vector3<float>& a,
                                 const Vector3<float>& b);
  static void computePathTangent(Vector3<float>& out, const Vector3<float>& a,
                                 const Vector3<float>& b, const Vector3<float>& c);
  static bool computeAllPathPointsInBounds(const DTIPathwayInterface* pathway,
                                           const DTIVolume<float>* volume);
  // Smallest absolute value over the interior points (over all points for
  // pathways of fewer than three; 0 for an empty one). Points outside the
  // volume read 0.
  static double computeFA(DTIPathwayInterface* pathway, int statIndex,
                          DTIVolume<float>* scalarVolume);
  // Smallest linearity over all points (0 for an empty pathway).
  static double computeLinearity(DTIPathwayInterface* pathway, int statIndex,
                                 DTIVolume<float>* pdf);
  static int computeSampleOrder(DTIPathwayInterface* pathway, int statIndex, int order);
};
