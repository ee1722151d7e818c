/*
 * Scores pathways for the older interface. Some measures go straight to the current library
 * through path->store(); the prior, likelihood and absorption weight are computed here as sums of
 * one log value per point. Each of these three has a form that writes its values into the
 * pathway's statistics and a Terms form that works on bare points and can reuse values marked
 * known; both call the same helpers. Points arrive in millimetres and are divided by the voxel
 * size before a volume is read. Impossible configurations score minus infinity, and
 * computeLogPosterior adds up statistics that the other measures have already stored.
 */
#include "legacy/pathlib/DTIStats.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIMath.h"
#include "legacy/pathlib/DTIVoxelLookup.h"
#include "pathlib/DTIStats.h"

namespace legacy {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxConcentration = 205;
constexpr int kPDFLength = 14;

// DTIVector arithmetic on Vector3: the same float operations in the same order.
float dotf(const Vector3<float>& a, const Vector3<float>& b) {
  float s = 0;
  s += a.x * b.x;
  s += a.y * b.y;
  s += a.z * b.z;
  return s;
}
float absf(const Vector3<float>& a) { return std::sqrt(dotf(a, a)); }
Vector3<float> normf(const Vector3<float>& a) {
  const double len = absf(a);
  return Vector3<float>(static_cast<float>(a.x / len), static_cast<float>(a.y / len), static_cast<float>(a.z / len));
}
Vector3<float> half(const Vector3<float>& a) {
  return Vector3<float>(static_cast<float>(a.x * 0.5), static_cast<float>(a.y * 0.5), static_cast<float>(a.z * 0.5));
}

// A zero weight (or inverse temperature) adds nothing, even to a term of minus infinity.
double weighted(double weight, double term) { return weight == 0.0 ? 0.0 : weight * term; }

// The box is closed and centred on pos: centre 10 and size 3 accept 8.5 to 11.5. The negated test
// also turns away a NaN coordinate, which would slip past a test written as p < lo || p > hi.
bool inBox(const Vector3<float>& p, const Vector3<float>& pos, const Vector3<float>& size) {
  for (int a = 0; a < 3; ++a) {
    const double lo = static_cast<double>(pos[a]) - static_cast<double>(size[a]) / 2;
    const double hi = static_cast<double>(pos[a]) + static_cast<double>(size[a]) / 2;
    if (!(static_cast<double>(p[a]) >= lo && static_cast<double>(p[a]) <= hi)) return false;
  }
  return true;
}


}  // namespace

Vector3<float> DTIStats::toVoxelUnits(const Vector3<float>& mm, const DTIVolumeInterface& volume) {
  double vx = 1, vy = 1, vz = 1;
  volume.getVoxelSize(vx, vy, vz);
  return Vector3<float>(static_cast<float>(mm.x / vx), static_cast<float>(mm.y / vy), static_cast<float>(mm.z / vz));
}

// ----- shared measures ---------------------------------------------------------

double DTIStats::computeLength(DTIPathwayInterface* path, int index, double step) {
  // The leading :: selects the current library's class; a plain DTIStats in this scope means the
  // legacy class itself.
  return ::DTIStats::computeLength(&path->store(), index, step);
}

double DTIStats::computeCurvature(DTIPathwayInterface* path, int index) {
  return ::DTIStats::computeCurvature(&path->store(), index);
}

int DTIStats::computeSampleOrder(DTIPathwayInterface* path, int index, int order) {
  return ::DTIStats::computeSampleOrder(&path->store(), index, order);
}

double DTIStats::computeEPDistance(DTIPathwayInterface* path, int index, int xIndex, int yIndex, int zIndex) {
  return ::DTIStats::computeEPDistance(&path->store(), index, xIndex, yIndex, zIndex);
}

double DTIStats::computeLocalLogLikelihoodFB5(const DTIVector& x, const DTIVector& e1, const DTIVector& e2, double k1,
                                              double k2, double& angle, double& k1Out) {
  return ::DTIStats::computeLocalLogLikelihoodFB5(toVector3(x), toVector3(e1), toVector3(e2), k1, k2, angle, k1Out);
}

double DTIStats::computeFA(DTIPathwayInterface* path, int index, const DTIScalarVolumeInterface* fa) {
  const auto& pts = path->points();
  std::vector<double> values(pts.size(), 0.0);
  for (std::size_t j = 0; j < pts.size(); ++j) {
    if (fa) values[j] = DTIVoxelLookup::scalarAt(fa, toVoxelUnits(pts[j], *fa));
    // Stored before nth_element below, which reorders values and would break the match between
    // value and point.
    path->setPointStatistic(static_cast<int>(j), index, values[j]);
  }
  double median = 0;
  if (!values.empty()) {
    // Partial sorting is enough to place the middle element. For an even count this is the upper
    // of the two middle values: 0.2, 0.4, 0.6, 0.8 gives index 2, so 0.6.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    median = values[values.size() / 2];
  }
  if (median > 1) median = 0;
  path->setPathStatistic(index, median);
  return median;
}

// ----- local measures ------------------------------------------------------------

double DTIStats::localLogPriorWatson(const Vector3<float>& a, const Vector3<float>& b, double& angle, double k) {
  const float c = dotf(a, b) / (absf(b) * absf(a));
  angle = std::acos(static_cast<double>(c));
  if (c < 0) return -kInf;  // a turn of more than 90 degrees
  return ::DTIMath::logWatsonPDF(c, k) - 1.84;
}

double DTIStats::localLogPrior(const Vector3<float>& a, const Vector3<float>& b, double& angle, double sd) {
  float c = dotf(a, b) / (absf(b) * absf(a));
  // Rounding can push the cosine of nearly parallel vectors just past 1, where acos returns NaN,
  // so it is clamped at both ends.
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  angle = std::acos(static_cast<double>(c));
  return ::DTIMath::lognormPDF(angle, 0, sd, kPi);
}

double DTIStats::localLogLikelihood(const Vector3<float>& pdd, const Vector3<float>& t, double cl, double& angle,
                                    double& sd) {
  sd = ::DTIMath::getStdParker(std::min(cl, 0.88));
  // The absolute value makes pdd an axis without a sign: pdd and -pdd score alike, and the angle
  // stays within 0 to pi/2, the upper bound passed to lognormPDF.
  const float d = std::fabs(dotf(pdd, t));
  const double c = static_cast<double>(d) / (static_cast<double>(absf(pdd)) * static_cast<double>(absf(t)));
  angle = c > 1 ? 0.0 : std::acos(c);
  return ::DTIMath::lognormPDF(angle, 0, sd, kPi / 2);
}

double DTIStats::localAbsorptionRate(const DTIScalarVolumeInterface* fa, const Vector3<float>& p,
                                     const Vector3<float>& pos, const Vector3<float>& size, double threshold) {
  // The box test comes first, so a point outside scores 0 whatever the threshold. Inside, a
  // negative threshold accepts any position without reading fa; otherwise the voxel's scalar must
  // be negative, as the volume marks absorbing voxels by sign.
  if (!inBox(p, pos, size)) return 0.0;
  if (threshold < 0) return 1.0;
  return DTIVoxelLookup::scalarAt(fa, p) < 0 ? 1.0 : 0.0;
}

Vector3<float> DTIStats::pathTangent(const Vector3<float>& a, const Vector3<float>& b) { return normf(b - a); }

Vector3<float> DTIStats::pathTangent(const Vector3<float>& prev, const Vector3<float>& cur, const Vector3<float>& next) {
  // Each segment is normalised before averaging, so a long one does not outweigh a short one:
  // steps (10,0,0) and (0,1,0) average to (0.5,0.5,0), which gives about (0.707,0.707,0).
  return normf(half(normf(next - cur)) + half(normf(cur - prev)));
}

double DTIStats::computeLocalLogPrior(const DTIVector& a, const DTIVector& b, double& angle, double sd) {
  return localLogPrior(toVector3(a), toVector3(b), angle, sd);
}

double DTIStats::computeLocalLogPriorWatson(const DTIVector& a, const DTIVector& b, double& angle, double k) {
  return localLogPriorWatson(toVector3(a), toVector3(b), angle, k);
}

double DTIStats::computeLocalLogLikelihood(const DTIVector& pdd, const DTIVector& t, double cl, double& angle,
                                           double& sd) {
  return localLogLikelihood(toVector3(pdd), toVector3(t), cl, angle, sd);
}

double DTIStats::computeLocalAbsorptionRate(const DTIScalarVolumeInterface* fa, const DTIVector& p,
                                            const DTIVector& pos, const DTIVector& size, int, double threshold) {
  return localAbsorptionRate(fa, toVector3(p), toVector3(pos), toVector3(size), threshold);
}

void DTIStats::computePathTangent(DTIVector& out, const DTIVector& a, const DTIVector& b) {
  out = toDTIVector(pathTangent(toVector3(a), toVector3(b)));
}

void DTIStats::computePathTangent(DTIVector& out, const DTIVector& prev, const DTIVector& cur, const DTIVector& next) {
  out = toDTIVector(pathTangent(toVector3(prev), toVector3(cur), toVector3(next)));
}

bool DTIStats::likelihoodConcentrations(const float* v, double linMidCl, double linWidthCl, double uniformS,
                                        double& k1, double& k2) {
  const double q = v[10];
  // v[10] holds a negated concentration: -80 gives k0 = 80, while 0 and anything below -205 give
  // the cap of 205.
  const double k0 = (q == 0 || q < -kMaxConcentration) ? kMaxConcentration : -q;
  const double s = uniformS / (1 + std::exp(10 * (v[11] - linMidCl) / linWidthCl));
  // z splits the angle s, in degrees, between the two axes. With uniformS 40 and v[11] equal to
  // linMidCl, s is 20; equal v[12] and v[13] give z = 0.5, so 10 degrees each and A = B of about
  // 32.8. With k0 = 205, kA and kB are then both about -16.7.
  const double z = static_cast<double>(v[13]) / (static_cast<double>(v[12]) + v[13]);
  const double A = 1 / std::pow(s * z * kPi / 180, 2);
  const double B = 1 / std::pow(s * (1 - z) * kPi / 180, 2);
  const double kA = -(k0 * A) / (k0 + A + 2 * std::sqrt(k0 * A));
  const double kB = -(k0 * B) / (k0 + B + 2 * std::sqrt(k0 * B));
  k1 = std::min(-1.0, kA);
  k2 = kB;
  if (k2 > -1) {
    k2 = -1;
  } else if (k2 < -kMaxConcentration) {
    k1 = k2 = -kMaxConcentration;
    return true;
  }
  if (k1 < -kMaxConcentration) {
    k1 = k2 = -kMaxConcentration;
    return true;
  }
  // Keeps k1 at or below k2, so that k1 is the stronger concentration: k1 = -1 with k2 = -3
  // becomes -3.01.
  if (k1 > k2) k1 = k2 - 0.01;
  // A NaN in k2 fails every comparison above and is caught here. When v[12] and v[13] are both 0,
  // z is 0/0 and the voxel is reported unusable this way.
  return std::isfinite(k1) && std::isfinite(k2);
}

void DTIStats::requirePDFVolume(const DTIVectorVolumeInterface* pdf) {
  // A null volume passes, since the PDF is optional; the length must be 14 because
  // likelihoodConcentrations reads up to v[13].
  if (pdf && (pdf->getVectorLength() != kPDFLength || pdf->getVectorElements(0, 0, 0) == nullptr))
    throw DTIFatalError("FATAL: PDF parameters image does not have the right dimensions.", 1);
}

// ----- whole-pathway measures ------------------------------------------------------
//
// Each is the ordered sum of one value per point. The values come from the
// per-point kernels below, which both the measures (with their statistics)
// and the per-point term functions (the sampler's, which keep the values of
// points a proposal shares with its current pathway) use, so that both give
// the same sums to the bit.

namespace {

// The prior's value at interior point i: weight times the Watson term of the
// turn between the segments into and out of it.
template <typename Points>
double priorTurn(const Points& pts, int i, double weight, double k, double logNorm,
                 double* angleOut) {
  // Reads both neighbours, so i must lie in 1..n-2.
  const Vector3<float> a = pts[i] - pts[i - 1], b = pts[i + 1] - pts[i];
  const float c = dotf(a, b) / (absf(b) * absf(a));
  if (angleOut) *angleOut = std::acos(static_cast<double>(c));
  // A straight continuation (c = 1) scores k - logNorm - 1.84 and a right angle (c = 0) scores
  // -logNorm - 1.84; sharper turns are impossible. The constant must stay equal to the one in
  // localLogPriorWatson.
  const double local = c < 0 ? -kInf : static_cast<double>(k) * c * c - logNorm - 1.84;
  return weighted(weight, local);
}

// Log of the Kummer function M(1/2, 3/2, k), which normalises exp(k c^2) over the sphere; k = 0
// gives M = 1 and so 0.
double watsonLogNorm(double k) { return std::log(::DTIMath::hyper1F1(0.5, 1.5, k, 1e-9)); }

// The likelihood of single steps: a step's tangent at a position (voxel
// units), from the PDF parameters when given, else from the tensors. The
// density of the last voxel read is kept: successive points often share one.
class StepLikelihood {
 public:
  StepLikelihood(const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa,
                 const DTIVectorVolumeInterface* pdf, double linMidCl, double linWidthCl, double uniformS)
      : _tensors(tensors), _fa(fa), _pdf(pdf), _mid(linMidCl), _width(linWidthCl), _uniformS(uniformS) {
    if (pdf) DTIStats::requirePDFVolume(pdf);
  }
  // The volume whose voxel size converts the points; null when there is no data.
  const DTIVolumeInterface* grid() const {
    // The tensors' voxel size wins even when the PDF supplies the density, so the two volumes must
    // share one voxel size for the PDF lookup to hit the right voxel.
    return _tensors ? static_cast<const DTIVolumeInterface*>(_tensors) : _pdf;
  }
  double local(const Vector3<float>& cur, const Vector3<float>& t, double& angle, double& sd) {
    DTIVoxel v;
    if (_pdf) {
      const float* e = DTIVoxelLookup::nearest(*_pdf, cur, v) ? _pdf->getVectorElements(v.x, v.y, v.z) : nullptr;
      // The voxel is identified by the address of its elements. A point outside the grid yields
      // null, which equals the initial _cachedVoxel, and _cachedUsable starts out false for that
      // case.
      if (e != _cachedVoxel) {
        _cachedVoxel = e;
        _cachedUsable = e && !(e[0] == 0 && e[1] == 0 && e[2] == 0) &&
                        DTIStats::likelihoodConcentrations(e, _mid, _width, _uniformS, _k1, _k2);
        if (_cachedUsable) {
          _e1 = Vector3<float>(e[0], e[1], e[2]);
          _e2 = Vector3<float>(e[3], e[4], e[5]);
          _norm = ::DTIMath::normFB5(_k1, _k2);
          _logNorm = std::log(_norm);
        }
      }
      // Leaves angle and sd as the caller set them, which is 0 in both callers here.
      if (!_cachedUsable) return -kInf;
      // The FB5 term of the current library's local measure, with the
      // voxel's normaliser kept (its concentrations are never positive).
      const double c = t.dot(_e1);
      angle = c > 1 ? 0.0 : (c < -1 ? kPi : std::acos(c));
      sd = _k1;
      return (_norm > 0 ? ::DTIMath::logFB5PDF(t, _e1, _e2, _k1, _k2, _logNorm) : -kInf) - 2.53;
    }
    // _tensors cannot be null here: without a PDF, grid() is then null and both callers return
    // before taking a step.
    if (!DTIVoxelLookup::nearest(*_tensors, cur, v)) return -kInf;
    const Vector3<float> pdd = _tensors->getPrincipalDirection(v.x, v.y, v.z);
    return DTIStats::localLogLikelihood(pdd, t, DTIVoxelLookup::scalarAt(_fa, cur), angle, sd);
  }

 private:
  const DTITensorVolumeInterface* _tensors;
  const DTIScalarVolumeInterface* _fa;
  const DTIVectorVolumeInterface* _pdf;
  double _mid, _width, _uniformS;
  const float* _cachedVoxel = nullptr;
  bool _cachedUsable = false;
  double _k1 = 0, _k2 = 0, _norm = 0, _logNorm = 0;
  Vector3<float> _e1, _e2;
};

// The tangent of step j of the range first..last, from the points before,
// at and after it (voxel units); false for a one-point range at the end.
bool stepTangent(int j, int first, int last, int n, const Vector3<float>& prev, const Vector3<float>& cur,
                 const Vector3<float>& next, Vector3<float>& t) {
  // The first step is tested before the last, so a one-point range inside the pathway looks
  // forward: range 2..2 of 5 points uses points 2 and 3. prev is not read on the first step and
  // may be unset.
  if (j == first) {
    if (j + 1 >= n) return false;
    t = DTIStats::pathTangent(cur, next);
  } else if (j == last) {
    t = DTIStats::pathTangent(prev, cur);
  } else {
    t = DTIStats::pathTangent(prev, cur, next);
  }
  return true;
}

// The absorption weight's value at point j of n (voxel units p).
struct AbsorptionSite {
  const DTIScalarVolumeInterface* fa;
  Vector3<float> sp, ss, ep, es;
  double startThreshold, endThreshold, wm, rateNormal, logPenalty;
  double at(const Vector3<float>& p, int j, int n) const {
    // The rate is 0 or 1, so an end adds either minus infinity or 0, and one end outside its box
    // rules out the whole pathway. A single point counts as the start only.
    if (j == 0) return std::log(DTIStats::localAbsorptionRate(fa, p, sp, ss, startThreshold));
    if (j == n - 1) return std::log(DTIStats::localAbsorptionRate(fa, p, ep, es, endThreshold));
    // rateNormal is added as given, already a log value, whereas the penalty has had its log
    // taken. The magnitude is compared because the sign marks absorbing voxels: with wm 0.15, a
    // scalar of -0.4 earns rateNormal; exactly 0.15 earns the penalty.
    return std::fabs(DTIVoxelLookup::scalarAt(fa, p)) > wm ? rateNormal : logPenalty;
  }
};

// Validity is carried in the sign of the threshold: with 0.15 and endValid false, endThreshold is
// -0.15 and localAbsorptionRate accepts the whole end box. The parameters list the end before the
// start but the struct's fields are the other way round, so the initialiser's order matters.
AbsorptionSite absorptionSite(const DTIScalarVolumeInterface* fa, const DTIVector& endPos, const DTIVector& endSize,
                              bool endValid, const DTIVector& startPos, const DTIVector& startSize, bool startValid,
                              double threshold, double rateNormal, double penalty) {
  return {fa,
          toVector3(startPos),
          toVector3(startSize),
          toVector3(endPos),
          toVector3(endSize),
          startValid ? threshold : -threshold,
          endValid ? threshold : -threshold,
          std::fabs(threshold),
          rateNormal,
          std::log(penalty)};
}

bool isKnown(const std::vector<char>* known, int j) {
  return known && static_cast<std::size_t>(j) < known->size() && (*known)[static_cast<std::size_t>(j)];
}

}  // namespace

double DTIStats::computeLogPrior(DTIPathwayInterface* path, int priorIndex, int angleIndex, double weight,
                                 bool verbose, double k, int startI, int endI, double, double) {
  const auto& pts = path->points();
  const int n = static_cast<int>(pts.size());
  path->setPointStatistic(0, priorIndex, 0);
  path->setPointStatistic(0, angleIndex, 0);
  if (verbose) std::cerr << "startI: " << startI << " endI: " << endI << "\n";
  if (startI < 0) startI = 0;
  if (endI < 0 || endI >= n) endI = n - 1;
  // The Watson normaliser depends on k alone: taken once per pathway (the
  // same value and arithmetic as the local measure's).
  const double logNorm = watsonLogNorm(k);
  // acos is skipped when nobody will see the angle; a negative angleIndex stores nothing.
  const bool wantAngle = angleIndex >= 0 || verbose;
  double sum = 0;
  // A turn needs a segment on each side, so both limits are left out: 0..4 scores points 1, 2 and
  // 3. Interior points outside a partial range keep their earlier statistics.
  for (int i = startI + 1; i <= endI - 1; ++i) {
    double angle = 0;
    const double w = priorTurn(pts, i, weight, k, logNorm, wantAngle ? &angle : nullptr);
    sum += w;
    path->setPointStatistic(i, priorIndex, w);
    path->setPointStatistic(i, angleIndex, angle);
    if (verbose) std::cerr << "i: " << i << " prior: " << w << "\n";
  }
  path->setPointStatistic(n - 1, priorIndex, 0);
  path->setPointStatistic(n - 1, angleIndex, 0);
  path->setPathStatistic(priorIndex, sum);
  path->setPathStatistic(angleIndex, 0);
  return sum;
}

double DTIStats::logPriorTerms(const std::vector<Vector3<float>>& pts, double weight, double k,
                               std::vector<double>& terms, const std::vector<char>* known) {
  const int n = static_cast<int>(pts.size());
  terms.resize(pts.size(), 0.0);
  const double logNorm = watsonLogNorm(k);
  double sum = 0;
  for (int i = 1; i <= n - 2; ++i) {
    // A known term must already sit at its index in terms and have been made with the same weight
    // and k. It depends on points i-1, i and i+1, so moving point 5 makes terms 4, 5 and 6 stale.
    // Known terms still join the sum, in order.
    if (!isKnown(known, i)) terms[i] = priorTurn(pts, i, weight, k, logNorm, nullptr);
    sum += terms[i];
  }
  if (n > 0) terms[0] = terms[n - 1] = 0;
  return sum;
}

double DTIStats::computeLogLikelihood(DTIPathwayInterface* path, int likeIndex, int sdIndex, int angleIndex,
                                      const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa,
                                      const DTIVector&, const DTIVector&, bool, unsigned, double weight, bool verbose,
                                      int startI, int endI, const DTIVectorVolumeInterface* pdf, double linMidCl,
                                      double linWidthCl, double uniformS) {
  const auto& pts = path->points();
  const int n = static_cast<int>(pts.size());
  if (verbose) std::cerr << "startI: " << startI << " endI: " << endI << "\n";
  const int I = (endI >= 0 && endI < n) ? endI : n - 1;
  if (startI < 0) startI = 0;
  StepLikelihood step(tensors, fa, pdf, linMidCl, linWidthCl, uniformS);
  const DTIVolumeInterface* grid = step.grid();
  double cum = 0;
  if (startI > I || !grid) {
    path->setPathStatistic(sdIndex, 0);
    path->setPathStatistic(angleIndex, 0);
    path->setPathStatistic(likeIndex, cum);
    return cum;
  }
  auto voxelPoint = [&](int j) { return toVoxelUnits(pts[j], *grid); };
  Vector3<float> cur = voxelPoint(startI), prev, next;
  for (int j = startI; j <= I; ++j) {
    // The last step looks backward and needs no next point, unless it is also the first. Each
    // point is converted once and then handed down from next to cur to prev.
    if (j + 1 < n && (j < I || j == startI)) next = voxelPoint(j + 1);
    Vector3<float> t;
    double local = 0, angle = 0, sd = 0;
    if (stepTangent(j, startI, I, n, prev, cur, next, t)) local = step.local(cur, t, angle, sd);
    if (verbose) std::cerr << "locallike: " << local << " cumlike: " << (local + cum) << "\n";
    const double term = weighted(weight, local);
    cum += term;
    path->setPointStatistic(j, angleIndex, angle);
    path->setPointStatistic(j, sdIndex, sd);
    path->setPointStatistic(j, likeIndex, term);
    prev = cur;
    cur = next;
  }
  path->setPathStatistic(sdIndex, 0);
  path->setPathStatistic(angleIndex, 0);
  path->setPathStatistic(likeIndex, cum);
  return cum;
}

double DTIStats::logLikelihoodTerms(const std::vector<Vector3<float>>& pts, const DTITensorVolumeInterface* tensors,
                                    const DTIScalarVolumeInterface* fa, double weight,
                                    const DTIVectorVolumeInterface* pdf, double linMidCl, double linWidthCl,
                                    double uniformS, std::vector<double>& terms, const std::vector<char>* known) {
  const int n = static_cast<int>(pts.size());
  terms.resize(pts.size(), 0.0);
  StepLikelihood step(tensors, fa, pdf, linMidCl, linWidthCl, uniformS);
  const DTIVolumeInterface* grid = step.grid();
  if (!grid) {
    // Without a volume, known terms are cleared too, so that terms agrees with the returned 0.
    std::fill(terms.begin(), terms.end(), 0.0);
    return 0;
  }
  double vx = 1, vy = 1, vz = 1;
  grid->getVoxelSize(vx, vy, vz);
  // Points in voxel units (as toVoxelUnits), each converted once: the
  // points around a computed value are those of its neighbours.
  int last = -2;
  Vector3<float> window[3];  // points last - 1, last, last + 1
  auto voxelPoint = [&](int j) {
    return Vector3<float>(static_cast<float>(pts[j].x / vx), static_cast<float>(pts[j].y / vy),
                          static_cast<float>(pts[j].z / vz));
  };
  double cum = 0;
  for (int j = 0; j < n; ++j) {
    if (!isKnown(known, j)) {
      // After a computed neighbour the window slides by one; after a skipped point it is reloaded.
      // With points 0 and 3 of 5 known, j = 1 loads points 0 to 2, j = 2 slides and adds point 3,
      // and j = 4 reloads 3 and 4. Starting last at -2 forces a load at j = 0.
      if (last == j - 1) {
        window[0] = window[1];
        window[1] = window[2];
      } else {
        if (j > 0) window[0] = voxelPoint(j - 1);
        window[1] = voxelPoint(j);
      }
      if (j + 1 < n) window[2] = voxelPoint(j + 1);
      last = j;
      Vector3<float> t;
      double local = 0, angle = 0, sd = 0;
      if (stepTangent(j, 0, n - 1, n, window[0], window[1], window[2], t)) local = step.local(window[1], t, angle, sd);
      // The tangent uses both neighbours and differs at the ends, so a term can be reused only
      // while its neighbours stay put and the point remains an end or an interior point.
      terms[j] = weighted(weight, local);
    }
    cum += terms[j];
  }
  return cum;
}

double DTIStats::computeLogAbsorptionWeight(DTIPathwayInterface* path, int index, const DTIScalarVolumeInterface* fa,
                                            const DTIVector& endPos, const DTIVector& endSize, bool endValid,
                                            const DTIVector& startPos, const DTIVector& startSize, bool startValid,
                                            unsigned, int, int, double threshold, double rateNormal, double penalty) {
  const auto& pts = path->points();
  const int n = static_cast<int>(pts.size());
  const AbsorptionSite site =
      absorptionSite(fa, endPos, endSize, endValid, startPos, startSize, startValid, threshold, rateNormal, penalty);
  double sum = 0;
  for (int j = 0; j < n; ++j) {
    const double term = site.at(fa ? toVoxelUnits(pts[j], *fa) : pts[j], j, n);
    path->setPointStatistic(j, index, term);
    sum += term;
  }
  path->setPathStatistic(index, sum);
  return sum;
}

double DTIStats::logAbsorptionTerms(const std::vector<Vector3<float>>& pts, const DTIScalarVolumeInterface* fa,
                                    const DTIVector& endPos, const DTIVector& endSize, bool endValid,
                                    const DTIVector& startPos, const DTIVector& startSize, bool startValid,
                                    double threshold, double rateNormal, double penalty, std::vector<double>& terms,
                                    const std::vector<char>* known) {
  const int n = static_cast<int>(pts.size());
  terms.resize(pts.size(), 0.0);
  const AbsorptionSite site =
      absorptionSite(fa, endPos, endSize, endValid, startPos, startSize, startValid, threshold, rateNormal, penalty);
  double sum = 0;
  for (int j = 0; j < n; ++j) {
    // Neighbours play no part in this term, so it survives their moves; it goes stale when its own
    // point moves or becomes or stops being the first or last.
    if (!isKnown(known, j)) terms[j] = site.at(fa ? toVoxelUnits(pts[j], *fa) : pts[j], j, n);
    sum += terms[j];
  }
  return sum;
}

double DTIStats::computeLogPosterior(DTIPathwayInterface* path, int outIndex, int a, int b, int c) {
  const int idx[3] = {a, b, c};
  auto sumOf = [&](auto value) {
    double s = 0;
    for (int i : idx)
      if (i >= 0) s += value(i);
    return s;
  };
  // Taken from the stored path statistics, not from the per-point sums, so the component measures
  // must have run first. Reading the total before anything is written lets outIndex coincide with
  // a, b or c; a negative index among them is left out.
  const double total = sumOf([&](int i) { return path->getPathStatistic(i); });
  for (int j = 0; j < path->getNumPoints(); ++j)
    path->setPointStatistic(j, outIndex, sumOf([&](int i) { return path->getPointStatistic(j, i); }));
  path->setPathStatistic(outIndex, total);
  return total;
}

}  // namespace legacy
