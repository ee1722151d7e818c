// The older library's pathway statistics: the measures it shares with the
// current library (length, curvature, end points, sample order), its own
// median FA, and the sampler's model: a smoothness prior over the turns, a
// data likelihood of each step's direction and an absorption weight.
//
// Pathway points are millimetres; each measure converts them to voxel units
// with the voxel size of the volume it reads, and looks voxels up through
// DTIVoxelLookup (a point outside a grid reads as no data). A negative
// statistic index stores nothing. Log values are natural logarithms; minus
// infinity is a regular result and propagates through the sums.
#pragma once

#include <vector>

#include "legacy/pathlib/DTIPathwayInterface.h"
#include "legacy/pathlib/DTIVector.h"
#include "legacy/pathlib/DTIVolumeInterface.h"

namespace legacy {

class DTIStats {
 public:
  // ----- shared with the current library
  static double computeLength(DTIPathwayInterface* path, int index, double step);
  static double computeCurvature(DTIPathwayInterface* path, int index);
  static int computeSampleOrder(DTIPathwayInterface* path, int index, int order);
  static double computeEPDistance(DTIPathwayInterface* path, int index, int xIndex, int yIndex, int zIndex);
  static double computeLocalLogLikelihoodFB5(const DTIVector& x, const DTIVector& e1, const DTIVector& e2, double k1,
                                             double k2, double& angle, double& k1Out);
  // The FA at each point's nearest voxel per point; as path statistic their
  // median (the middle of the sorted values), a median above 1 stored as 0.
  static double computeFA(DTIPathwayInterface* path, int index, const DTIScalarVolumeInterface* fa);

  // ----- local measures
  static double computeLocalLogPrior(const DTIVector& a, const DTIVector& b, double& angle, double sd);
  static double computeLocalLogPriorWatson(const DTIVector& a, const DTIVector& b, double& angle, double k);
  static double computeLocalLogLikelihood(const DTIVector& pdd, const DTIVector& t, double cl, double& angle,
                                          double& sd);
  // 1 when p (voxel units) lies in the box pos +- size/2 (bounds included)
  // and either threshold < 0 or p's voxel is a mask voxel (negative FA); else 0.
  static double computeLocalAbsorptionRate(const DTIScalarVolumeInterface* fa, const DTIVector& p,
                                           const DTIVector& pos, const DTIVector& size, int unused,
                                           double threshold);
  static void computePathTangent(DTIVector& out, const DTIVector& a, const DTIVector& b);
  static void computePathTangent(DTIVector& out, const DTIVector& prev, const DTIVector& cur, const DTIVector& next);

  // The same on the current library's vectors (the hot paths read points in
  // place and allocate nothing); identical arithmetic.
  static double localLogPrior(const Vector3<float>& a, const Vector3<float>& b, double& angle, double sd);
  static double localLogPriorWatson(const Vector3<float>& a, const Vector3<float>& b, double& angle, double k);
  static double localLogLikelihood(const Vector3<float>& pdd, const Vector3<float>& t, double cl, double& angle,
                                   double& sd);
  static double localAbsorptionRate(const DTIScalarVolumeInterface* fa, const Vector3<float>& p,
                                    const Vector3<float>& pos, const Vector3<float>& size, double threshold);
  static Vector3<float> pathTangent(const Vector3<float>& a, const Vector3<float>& b);
  static Vector3<float> pathTangent(const Vector3<float>& prev, const Vector3<float>& cur, const Vector3<float>& next);

  // The likelihood's concentrations of one voxel's 14 PDF parameters; false
  // when they are not finite (the voxel gives no density).
  static bool likelihoodConcentrations(const float* v, double linMidCl, double linWidthCl, double uniformS, double& k1,
                                       double& k2);
  // Raises DTIFatalError("FATAL: PDF parameters image does not have the right
  // dimensions.", 1) unless the volume holds 14 floats a voxel.
  static void requirePDFVolume(const DTIVectorVolumeInterface* pdf);

  // ----- whole-pathway measures
  // Turns at points startI+1 .. endI-1, each weight times the Watson term.
  static double computeLogPrior(DTIPathwayInterface* path, int priorIndex, int angleIndex, double weight, bool verbose,
                                double k, int startI, int endI, double, double);
  // Steps of points startI .. endI; with a PDF-parameter volume the FB5 term
  // of its parameters, else the term of the tensor's principal direction.
  static double computeLogLikelihood(DTIPathwayInterface* path, int likeIndex, int sdIndex, int angleIndex,
                                     const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa,
                                     const DTIVector& endPos, const DTIVector& endSize, bool useAbsorption,
                                     unsigned minNodes, double weight, bool verbose, int startI, int endI,
                                     const DTIVectorVolumeInterface* pdf, double linMidCl, double linWidthCl,
                                     double uniformS);
  static double computeLogAbsorptionWeight(DTIPathwayInterface* path, int index, const DTIScalarVolumeInterface* fa,
                                           const DTIVector& endPos, const DTIVector& endSize, bool endValid,
                                           const DTIVector& startPos, const DTIVector& startSize, bool startValid,
                                           unsigned, int, int, double threshold, double rateNormal, double penalty);
  // ----- per-point terms of the whole-pathway measures
  // Each whole-pathway measure (over the whole pathway, weight as its scale)
  // is the ordered sum of one value per point, 0 at points that add nothing.
  // These fill terms with the values and return the sum, equal to the
  // measure's to the bit. Where known[j] is set, terms[j] is kept as given:
  // a caller scoring pathways that share most of their points (the sampler's
  // proposals) computes only the values of points whose neighbours changed.
  static double logPriorTerms(const std::vector<Vector3<float>>& pts, double weight, double k,
                              std::vector<double>& terms, const std::vector<char>* known = nullptr);
  static double logLikelihoodTerms(const std::vector<Vector3<float>>& pts, const DTITensorVolumeInterface* tensors,
                                   const DTIScalarVolumeInterface* fa, double weight,
                                   const DTIVectorVolumeInterface* pdf, double linMidCl, double linWidthCl,
                                   double uniformS, std::vector<double>& terms,
                                   const std::vector<char>* known = nullptr);
  static double logAbsorptionTerms(const std::vector<Vector3<float>>& pts, const DTIScalarVolumeInterface* fa,
                                   const DTIVector& endPos, const DTIVector& endSize, bool endValid,
                                   const DTIVector& startPos, const DTIVector& startSize, bool startValid,
                                   double threshold, double rateNormal, double penalty, std::vector<double>& terms,
                                   const std::vector<char>* known = nullptr);

  // Sum of path statistics a, b and c (a negative index adds nothing), and
  // per point the same sum of per-point values.
  static double computeLogPosterior(DTIPathwayInterface* path, int outIndex, int a, int b, int c);

  // Millimetres to voxel units of a volume (each quotient in double, rounded to float).
  static Vector3<float> toVoxelUnits(const Vector3<float>& mm, const DTIVolumeInterface& volume);
};

}  // namespace legacy
