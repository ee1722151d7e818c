/*
 * Scores a pathway and measures its geometry and the image values along it. A score adds a length
 * term to three log sums: absorption by the white matter and region volumes, a prior on the turn
 * at each interior point, and the likelihood of the path's direction under the distribution stored
 * in each voxel. The sums grow point by point through one helper, and minus infinity marks a
 * forbidden pathway and carries through to the total. Points are divided by the voxel size before
 * a voxel is looked up, while lengths, turns and curvature use them as stored.
 */
#include "DTIStats.h"

#include "DTIMath.h"
#include "DTIVelquistPDF.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Offset of every smoothness and likelihood term.
constexpr double kTermOffset = 2.53;
// Cap on the concentration read from a voxel; likelihoodConcentrations also uses it in place of a
// stored 0.
constexpr double kMaxConcentration = 205;

// Voxel (i, j, k) of a point already in voxel units; false for positions that
// are not numbers or lie outside the volume's grid.
bool voxelOf(const DTIVolume<float>* vol, const Vector3<float>& p, unsigned ijk[3]) {
  for (int a = 0; a < 3; ++a) {
    const double f = std::floor(static_cast<double>(p[a]));
    // The negated range test rejects NaN as well. The upper bound is 2^32, which keeps the cast to
    // unsigned defined: 2.7 gives index 2, while -0.1 floors to -1 and is refused.
    if (!(f >= 0.0 && f < 4294967296.0)) return false;
    ijk[a] = static_cast<unsigned>(f);
  }
  // The pointer is tested before any dimension is read, so a null volume counts as outside.
  return vol && ijk[0] < vol->iDim && ijk[1] < vol->jDim && ijk[2] < vol->kDim;
}

// No origin is subtracted: with a voxel size of 2, coordinate 5 becomes 2.5 and falls in voxel 2.
// vol must not be null, so callers test it first.
Vector3<float> inVoxelUnits(const Vector3<float>& p, const DTIVolume<float>* vol) {
  return Vector3<float>(static_cast<float>(p.x / vol->voxSize[0]),
                        static_cast<float>(p.y / vol->voxSize[1]),
                        static_cast<float>(p.z / vol->voxSize[2]));
}

// Label at a voxel-unit position; 0 outside the region volume.
int labelAt(const DTIVolume<float>* roi, const Vector3<float>& p) {
  unsigned v[3];
  if (!voxelOf(roi, p, v)) return 0;
  return DTITrackingData::labelOf(roi->getScalar(v[0], v[1], v[2], 0));
}

// Keeps the pathway's point statistic, the caller's list and the running sum in step. Terms are
// appended, not stored by index, so list positions match point numbers only if the list starts
// empty and points are visited in order.
void record(DTIPathwayInterface* pathway, int statIndex, std::vector<double>& terms, int point,
            double term, double& sum) {
  pathway->setPointStatistic(point, statIndex, term);
  terms.push_back(term);
  sum += term;
}

// v must not be zero: 0 / 0 would give NaN in each component.
Vector3<float> unit(const Vector3<float>& v) {
  const float len = v.length();
  return Vector3<float>(v.x / len, v.y / len, v.z / len);
}

// The PDF volume must hold 13 or 14 values a voxel; anything else is a wrong
// input file, and no score or linearity can be computed from it. The caller
// decides what follows (the programs check the layout when they load).
void requirePDFLayout(const DTIVolume<float>* pdf) {
  if (pdf->iDim == 0 || pdf->jDim == 0 || pdf->kDim == 0 || !DTIVelquistPDF::validLength(pdf->lDim))
    throw std::invalid_argument("FATAL: PDF parameters image does not have the right dimensions.");
}

}  // namespace

// ----- score terms ----------------------------------------------------------------

double DTIStats::computeLocalScoreAbsorptionRate(DTIVolume<float>* wm, DTIVolume<float>* roi,
                                                 const Vector3<float>& voxelPosition,
                                                 double wmThreshold, int label) {
  // The rate is either 0 (passes) or 1 (absorbed). Without a white matter volume nothing absorbs,
  // and roi is not consulted.
  if (!wm) return 0;
  unsigned v[3];
  if (!voxelOf(wm, voxelPosition, v)) return 1;  // outside the image: absorbed
  const double w = wm->getScalar(v[0], v[1], v[2], 0);
  // The region decides before the white matter value does. Its label is looked up at a position
  // scaled by wm's voxel size, so both volumes must share one grid.
  if (roi) {
    const int l = labelAt(roi, voxelPosition);
    if (l == label || l < 0) return 1;
  }
  // The comparison is strict: a value equal to the threshold absorbs, and so does NaN.
  return w > wmThreshold ? 0 : 1;
}

// End points must be absorbed and the points between them must not be, so each term is 0 or minus
// infinity and an allowed pathway sums to 0. Without roi both end points are accepted wherever
// they lie.
double DTIStats::computeLogScoreAbsorption(DTIPathwayInterface* pathway, int statIndex,
                                           std::vector<double>& terms, DTIVolume<float>* wm,
                                           DTIVolume<float>* roi, double wmThreshold, int label1,
                                           int label2, bool verbose) {
  const auto& pts = pathway->points();
  const int n = static_cast<int>(pts.size());
  auto scaled = [&](int j) { return wm ? inVoxelUnits(pts[j], wm) : pts[j]; };
  int startLabel = label1, endLabel = label2;
  // A pathway may run in either direction. With labels 3 and 7 and a first point in region 7, the
  // start is tested against 7 and the rest against 3.
  if (roi && n > 0 && labelAt(roi, scaled(0)) == label2) {
    startLabel = label2;
    endLabel = label1;
  }
  std::string reason;
  double sum = 0;
  for (int j = 0; j < n; ++j) {
    const Vector3<float> p = scaled(j);
    double r;
    // Interior points are tested against endLabel only: the pathway may linger in its start region
    // but may not pass through its end region. An end point below the white matter threshold also
    // counts as absorbed, even outside its region.
    if (j == 0)
      r = roi ? computeLocalScoreAbsorptionRate(wm, roi, p, wmThreshold, startLabel) : 1;
    else if (j < n - 1)
      r = 1 - computeLocalScoreAbsorptionRate(wm, roi, p, wmThreshold, endLabel);
    else
      r = roi ? computeLocalScoreAbsorptionRate(wm, roi, p, wmThreshold, endLabel) : 1;
    const double term = r == 0 ? -kInf : (r == 1 ? 0.0 : std::log(r));
    // Only the first forbidden point supplies the reason; later ones still enter the sum.
    if (term == -kInf && reason.empty()) {
      unsigned v[3];
      const bool inside = wm && voxelOf(wm, p, v);
      if (j == 0)
        reason = "Min score given due to starting point.";
      else if (inside && wm->getScalar(v[0], v[1], v[2], 0) <= wmThreshold)
        reason = "Min score given due to white matter threshold.";
      else if (j == n - 1)
        reason = "Min score given due to ending point.";
      else
        reason = "Min score given due to unknown.";
    }
    record(pathway, statIndex, terms, j, term, sum);
  }
  pathway->setPathStatistic(statIndex, sum);
  if (verbose && !reason.empty()) std::cerr << "Warning: " << reason << std::endl;
  return sum;
}

// Scores the turn between two consecutive segments by its cosine, from which their lengths cancel:
// straight on gives c = 1 and angle 0, a right angle c = 0 and pi / 2. A turn of exactly
// cutoffRadians is still allowed.
double DTIStats::computeLocalLogPriorWatson(const Vector3<float>& v1, const Vector3<float>& v2,
                                            double& angleOut, double concentration,
                                            double cutoffRadians) {
  const float c = v1.dot(v2) / (v1.length() * v2.length());
  angleOut = std::acos(static_cast<double>(c));
  // A zero-length segment has no direction: no turn can be judged, so it is forbidden.
  if (!std::isfinite(c) || angleOut > cutoffRadians) return -kInf;
  return DTIMath::logUPSpherePDF(c, concentration) - kTermOffset;
}

// A turn needs a segment on each side, so the two end points get term 0, which keeps one term for
// each point. With n = 5 the turns lie at points 1 to 3.
double DTIStats::computeLogScorePrior(DTIPathwayInterface* pathway, int statIndex,
                                      std::vector<double>& terms, double concentration,
                                      double cutoffRadians, bool verbose) {
  const auto& pts = pathway->points();
  const int n = static_cast<int>(pts.size());
  double sum = 0;
  std::string reason;
  if (n > 0) record(pathway, statIndex, terms, 0, 0.0, sum);
  for (int j = 1; j <= n - 2; ++j) {
    const Vector3<float> v1 = pts[j] - pts[j - 1];
    const Vector3<float> v2 = pts[j + 1] - pts[j];
    double angle;
    const double term = computeLocalLogPriorWatson(v1, v2, angle, concentration, cutoffRadians);
    // Only minus infinity is below -DBL_MAX. The reason is overwritten each time, so the last
    // forbidden turn is the one reported.
    if (term < -DBL_MAX) {
      char buf[256];
      std::snprintf(buf, sizeof(buf), "Pathway at position %d has v1 = [%g,%g,%g] and v2 = [%g,%g,%g].",
                    j, v1.x, v1.y, v1.z, v2.x, v2.y, v2.z);
      reason = buf;
    }
    record(pathway, statIndex, terms, j, term, sum);
  }
  if (n > 1) record(pathway, statIndex, terms, n - 1, 0.0, sum);
  pathway->setPathStatistic(statIndex, sum);
  if (verbose && !reason.empty()) std::cerr << "Warning: " << reason << std::endl;
  return sum;
}

// Derives the two negative concentrations that logFB5PDF takes. An angle that depends on the
// voxel's linearity is shared between two axes, and each share is combined with the stored
// concentration. On false, k1 and k2 must not be used.
bool DTIStats::likelihoodConcentrations(const float* values, unsigned count, double linMid,
                                        double linWidth, double uniformS, double& k1, double& k2) {
  const PDFParams p = DTIVelquistPDF::getPDFParams(values, count);
  double k = p.k;
  if (k > kMaxConcentration || k == 0) k = kMaxConcentration;
  // A negative concentration (or one that is not a number) describes no distribution.
  if (!(k > 0)) return false;
  // A logistic curve in degrees: at cl = linMid the angle is uniformS / 2. For a positive linWidth
  // it shrinks as linearity rises; one linWidth above linMid the divisor is already 1 + e^10,
  // about 22027.
  const double ang = uniformS / (1 + std::exp(-10 * (linMid - p.cl) / linWidth));
  // The angle is split in proportion to the spreads: spreadE1 = 1 and spreadE2 = 3 give t = 0.25,
  // so an angle of 40 becomes 10 degrees for sa and 30 for sb.
  const double t = p.spreadE1 / (p.spreadE2 + p.spreadE1);
  const double sa = std::sin(t * ang * M_PI / 180), sb = std::sin((1 - t) * ang * M_PI / 180);
  const double A = 1 / (sa * sa);
  const double B = 1 / (sb * sb);
  // The divisor equals (sqrt(k) + sqrt(A))^2, so the result is weaker than either k or A alone.
  // For 30 degrees B is 4, and k = 100 then gives k2 = -400 / 144, about -2.78.
  k1 = -k * A / (k + A + 2 * std::sqrt(k * A));
  k2 = -k * B / (k + B + 2 * std::sqrt(k * B));
  // If one spread is 0, its sine is 0, its A or B infinite and the quotient infinity over
  // infinity, which is NaN. Two zero spreads give NaN already in t.
  if (std::isnan(k1) || std::isnan(k2)) return false;
  k1 = std::min(k1, -1.0);
  k2 = std::min(k2, -1.0);
  if (k1 < -kMaxConcentration || k2 < -kMaxConcentration) {
    k1 = k2 = -kMaxConcentration;
  } else if (k1 > k2) {
    // k1 must not be the weaker of the two: -3 and -5 become -5.01 and -5.
    k1 = k2 - 0.01;
  }
  return true;
}

// Scores the path's direction at points 0 to n - 2 and gives the last point term 0. A point
// outside the volume, or in a voxel without a usable distribution, makes the whole sum minus
// infinity.
double DTIStats::computeLogScoreLikelihood(DTIPathwayInterface* pathway, int statIndex,
                                           std::vector<double>& terms, DTIVolume<float>* pdf,
                                           double linMid, double linWidth, double uniformS,
                                           bool verbose) {
  // Nothing is recorded in this case: terms and the pathway's statistics stay as they were.
  if (!pdf) {
    std::cerr << "Must specify a pdf image for score calculation." << std::endl;
    return 0;
  }
  requirePDFLayout(pdf);
  const auto& pts = pathway->points();
  const int n = static_cast<int>(pts.size());
  double sum = 0;
  for (int j = 0; j <= n - 2; ++j) {
    const Vector3<float> p = inVoxelUnits(pts[j], pdf);
    Vector3<float> tangent;
    // Point 0 looks ahead, point n - 2 looks only back, and those between average both segments.
    // The order matters for n = 2, where j = 0 is also n - 2: testing it first avoids reading
    // pts[-1].
    if (j == 0)
      computePathTangent(tangent, p, inVoxelUnits(pts[1], pdf));
    else if (j == n - 2)
      computePathTangent(tangent, inVoxelUnits(pts[j - 1], pdf), p);
    else
      computePathTangent(tangent, inVoxelUnits(pts[j - 1], pdf), p, inVoxelUnits(pts[j + 1], pdf));
    double term = -kInf;
    unsigned v[3];
    // Unset until likelihoodConcentrations succeeds, so they may be read only inside the condition
    // below.
    double k1, k2;
    if (voxelOf(pdf, p, v)) {
      const float* values = pdf->getVectorPtr(v[0], v[1], v[2]);
      if (DTIVelquistPDF::hasDistribution(values) &&
          likelihoodConcentrations(values, pdf->lDim, linMid, linWidth, uniformS, k1, k2)) {
        const PDFParams params = DTIVelquistPDF::getPDFParams(values, pdf->lDim);
        term = DTIMath::logFB5PDF(tangent, params.e1, params.e2, k1, k2) - kTermOffset;
      }
    }
    record(pathway, statIndex, terms, j, term, sum);
  }
  if (n > 0) record(pathway, statIndex, terms, n - 1, 0.0, sum);
  pathway->setPathStatistic(statIndex, sum);
  if (sum < -DBL_MAX && verbose)
    std::cerr << "Warning: Pathway received very low likelihood score." << std::endl;
  return sum;
}

double DTIStats::computeLocalLogLikelihoodFB5(const Vector3<float>& x, const Vector3<float>& e1,
                                              const Vector3<float>& e2, double k1, double k2,
                                              double& angleOut, double& k1Out) {
  k1Out = k1;
  const double c = x.dot(e1);
  // Rounding can push the cosine of parallel unit vectors past 1, where acos gives NaN, so the
  // angle is clamped to 0 or pi.
  angleOut = c > 1 ? 0.0 : (c < -1 ? M_PI : std::acos(c));
  return DTIMath::logFB5PDF(x, e1, e2, k1, k2) - kTermOffset;
}

// ----- scores -----------------------------------------------------------------------

namespace {
struct ScoreInputs {
  DTIVolume<float>* roi;
  const DTITractParamsFile* params;
};
// A null roi is how free ends are requested: the absorption score then tests interior points on
// white matter alone.
ScoreInputs inputsOf(DTITrackingData* data, bool freeEnds) {
  return {freeEnds ? nullptr : data->_voiMaskVol, data->_params};
}
}  // namespace

// Stops as soon as the sum is minus infinity, so a pathway forbidden by absorption or a turn never
// reaches the likelihood.
float DTIStats::scorePathway(DTIPathwayInterface* pathway, float lengthParam, float smoothParam,
                             float shapeParam, DTITrackingData* data, bool freeEnds, bool verbose) {
  const ScoreInputs in = inputsOf(data, freeEnds);
  std::vector<double> scratch;
  const float a = static_cast<float>(computeLogScoreAbsorption(
      pathway, -1, scratch, data->_wmVol, in.roi, in.params->_wm_threshold, data->_start_voi,
      data->_stop_voi, verbose));
  const int n = pathway->getNumPoints();
  // Each interior point contributes lengthParam once: 12 points add 10 times its value.
  float s = static_cast<float>(n - 2) * lengthParam + a;
  if (s < -FLT_MAX) return s;
  // The score functions append, so the shared list is emptied between them.
  scratch.clear();
  s = static_cast<float>(s + computeLogScorePrior(pathway, -1, scratch, smoothParam,
                                                  in.params->_angle_cutoff, verbose));
  if (s < -FLT_MAX) return s;
  scratch.clear();
  s = static_cast<float>(s + computeLogScoreLikelihood(pathway, -1, scratch, data->_pdfVol,
                                                       in.params->_lin_mid_cl, shapeParam,
                                                       in.params->_uniform_s, verbose));
  return s;
}

// Runs all three scores even after minus infinity, because the caller wants each list filled. The
// lists are not cleared first.
float DTIStats::scorePathway(DTIPathwayInterface* pathway, float lengthParam, float smoothParam,
                             float shapeParam, std::vector<double>& likelihoodTerms,
                             std::vector<double>& priorTerms, std::vector<double>& absorptionTerms,
                             DTITrackingData* data, bool freeEnds, bool /*verbose*/) {
  const ScoreInputs in = inputsOf(data, freeEnds);
  const float a = static_cast<float>(computeLogScoreAbsorption(
      pathway, -1, absorptionTerms, data->_wmVol, in.roi, in.params->_wm_threshold,
      data->_start_voi, data->_stop_voi, false));
  const int n = pathway->getNumPoints();
  float s = static_cast<float>(n - 2) * lengthParam + a;
  s = static_cast<float>(s + computeLogScorePrior(pathway, -1, priorTerms, smoothParam,
                                                  in.params->_angle_cutoff, false));
  s = static_cast<float>(s + computeLogScoreLikelihood(pathway, -1, likelihoodTerms, data->_pdfVol,
                                                       in.params->_lin_mid_cl, shapeParam,
                                                       in.params->_uniform_s, false));
  return s;
}

// ----- measures ---------------------------------------------------------------------

double DTIStats::computeDistance(const Vector3<float>& a, const Vector3<float>& b) {
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void DTIStats::computePathTangent(Vector3<float>& out, const Vector3<float>& a,
                                  const Vector3<float>& b) {
  out = unit(b - a);
}

void DTIStats::computePathTangent(Vector3<float>& out, const Vector3<float>& a,
                                  const Vector3<float>& b, const Vector3<float>& c) {
  // Normalising each segment first keeps a long one from outweighing a short one: (2, 0, 0) and
  // (0, 1, 0) give about (0.71, 0.71, 0).
  out = unit(unit(b - a) * 0.5f + unit(c - b) * 0.5f);
}

// Each point's statistic is the length from the start up to it. A nonzero stepSize replaces the
// measured distances: five points at 0.5 give 2.
double DTIStats::computeLength(DTIPathwayInterface* pathway, int statIndex, double stepSize) {
  const auto& pts = pathway->points();
  double total = 0;
  if (!pts.empty()) pathway->setPointStatistic(0, statIndex, 0.0);
  for (std::size_t j = 1; j < pts.size(); ++j) {
    total += stepSize != 0 ? stepSize : computeDistance(pts[j - 1], pts[j]);
    pathway->setPointStatistic(static_cast<int>(j), statIndex, total);
  }
  pathway->setPathStatistic(statIndex, total);
  return total;
}

double DTIStats::computeEPDistance(DTIPathwayInterface* pathway, int distIndex, int xIndex,
                                   int yIndex, int zIndex) {
  const auto& pts = pathway->points();
  // Without end points the four statistics are left untouched.
  if (pts.empty()) return 0;
  const double d = computeDistance(pts.front(), pts.back());
  pathway->setPathStatistic(distIndex, d);
  pathway->setPathStatistic(xIndex, pts.back().x);
  pathway->setPathStatistic(yIndex, pts.back().y);
  pathway->setPathStatistic(zIndex, pts.back().z);
  return d;
}

// The inverse radius of the circle through the three points: four times the triangle's area, by
// Heron's formula, over the product of its sides. Sides 3, 4, 5 give s = 6, product 36 and 24 / 60
// = 0.4.
double DTIStats::computeLocalCurvature(const Vector3<float>& p1, const Vector3<float>& p2,
                                       const Vector3<float>& p3) {
  const double a = computeDistance(p1, p2), b = computeDistance(p2, p3), c = computeDistance(p1, p3);
  const double s = (a + b + c) / 2;
  const double product = s * (s - a) * (s - b) * (s - c);
  // Collinear points can round to a slightly negative product: no curvature.
  if (!(product > 0)) return 0;
  const double area4 = 4 * std::sqrt(product);
  // Coincident points have a zero product and returned above, so they cause no division by 0 here.
  return area4 / (a * b * c);
}

// The end points get 0 and stay out of the mean: with n = 5 the sum is divided by 3. Fewer than
// three points give 0.
double DTIStats::computeCurvature(DTIPathwayInterface* pathway, int statIndex) {
  const auto& pts = pathway->points();
  const int n = static_cast<int>(pts.size());
  double sum = 0;
  if (n > 0) pathway->setPointStatistic(0, statIndex, 0.0);
  for (int j = 1; j <= n - 2; ++j) {
    const double c = computeLocalCurvature(pts[j - 1], pts[j], pts[j + 1]);
    pathway->setPointStatistic(j, statIndex, c);
    sum += c;
  }
  if (n > 1) pathway->setPointStatistic(n - 1, statIndex, 0.0);
  const double mean = n > 2 ? sum / (n - 2) : 0.0;
  pathway->setPathStatistic(statIndex, mean);
  return mean;
}

bool DTIStats::computeAllPathPointsInBounds(const DTIPathwayInterface* pathway,
                                            const DTIVolume<float>* volume) {
  // A null volume fails even an empty pathway, which passes for any other volume.
  if (!volume) return false;
  for (const Vector3<float>& p : pathway->points()) {
    unsigned v[3];
    if (!voxelOf(volume, inVoxelUnits(p, volume), v)) return false;
  }
  return true;
}

// The result is the smallest absolute value over the interior points: 0.1, 0.6, 0.4, 0.2 give 0.4.
// One or two points have no interior, so they count themselves. A point outside the volume has
// value 0.
double DTIStats::computeFA(DTIPathwayInterface* pathway, int statIndex,
                           DTIVolume<float>* scalarVolume) {
  const auto& pts = pathway->points();
  const int n = static_cast<int>(pts.size());
  double smallest = n == 0 ? 0.0 : kInf;
  for (int j = 0; j < n; ++j) {
    unsigned v[3];
    double value = 0;
    if (scalarVolume && voxelOf(scalarVolume, inVoxelUnits(pts[j], scalarVolume), v))
      value = std::fabs(scalarVolume->getScalar(v[0], v[1], v[2], 0));
    pathway->setPointStatistic(j, statIndex, value);
    const bool interior = j > 0 && j < n - 1;
    if (interior || n < 3) smallest = std::min(smallest, value);
  }
  pathway->setPathStatistic(statIndex, smallest);
  return smallest;
}

// Unlike in computeFA, the end points count towards the minimum. A point outside the volume
// contributes 0, and a null pdf returns 0 without recording anything.
double DTIStats::computeLinearity(DTIPathwayInterface* pathway, int statIndex,
                                  DTIVolume<float>* pdf) {
  if (!pdf) return 0;
  requirePDFLayout(pdf);
  const auto& pts = pathway->points();
  double smallest = pts.empty() ? 0.0 : kInf;
  for (std::size_t j = 0; j < pts.size(); ++j) {
    unsigned v[3];
    double cl = 0;
    if (voxelOf(pdf, inVoxelUnits(pts[j], pdf), v))
      cl = DTIVelquistPDF::getPDFParams(pdf->getVectorPtr(v[0], v[1], v[2]), pdf->lDim).cl;
    pathway->setPointStatistic(static_cast<int>(j), statIndex, cl);
    smallest = std::min(smallest, cl);
  }
  pathway->setPathStatistic(statIndex, smallest);
  return smallest;
}

int DTIStats::computeSampleOrder(DTIPathwayInterface* pathway, int statIndex, int order) {
  pathway->setPathStatistic(statIndex, order);
  return order;
}
