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
  const std::vector<Vector3<float>>& pts = path->points();
  std::vector<double> values(pts.size(), 0.0);
  for (std::size_t j = 0; j < pts.size(); ++j) {
    if (fa) values[j] = DTIVoxelLookup::scalarAt(fa, toVoxelUnits(pts[j], *fa));
    path->setPointStatistic(static_cast<int>(j), index, values[j]);
  }
  double median = 0;
  if (!values.empty()) {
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
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  angle = std::acos(static_cast<double>(c));
  return ::DTIMath::lognormPDF(angle, 0, sd, kPi);
}

double DTIStats::localLogLikelihood(const Vector3<float>& pdd, const Vector3<float>& t, double cl, double& angle,
                                    double& sd) {
  sd = ::DTIMath::getStdParker(std::min(cl, 0.88));
  const float d = std::fabs(dotf(pdd, t));
  const double c = static_cast<double>(d) / (static_cast<double>(absf(pdd)) * static_cast<double>(absf(t)));
  angle = c > 1 ? 0.0 : std::acos(c);
  return ::DTIMath::lognormPDF(angle, 0, sd, kPi / 2);
}

double DTIStats::localAbsorptionRate(const DTIScalarVolumeInterface* fa, const Vector3<float>& p,
                                     const Vector3<float>& pos, const Vector3<float>& size, double threshold) {
  if (!inBox(p, pos, size)) return 0.0;
  if (threshold < 0) return 1.0;
  return DTIVoxelLookup::scalarAt(fa, p) < 0 ? 1.0 : 0.0;
}

Vector3<float> DTIStats::pathTangent(const Vector3<float>& a, const Vector3<float>& b) { return normf(b - a); }

Vector3<float> DTIStats::pathTangent(const Vector3<float>& prev, const Vector3<float>& cur, const Vector3<float>& next) {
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
  const double k0 = (q == 0 || q < -kMaxConcentration) ? kMaxConcentration : -q;
  const double s = uniformS / (1 + std::exp(10 * (v[11] - linMidCl) / linWidthCl));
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
  if (k1 > k2) k1 = k2 - 0.01;
  return std::isfinite(k1) && std::isfinite(k2);
}

void DTIStats::requirePDFVolume(const DTIVectorVolumeInterface* pdf) {
  if (pdf && (pdf->getVectorLength() != kPDFLength || pdf->getVectorElements(0, 0, 0) == nullptr))
    throw DTIFatalError("FATAL: PDF parameters image does not have the right dimensions.", 1);
}

// ----- whole-pathway measures ------------------------------------------------------

double DTIStats::computeLogPrior(DTIPathwayInterface* path, int priorIndex, int angleIndex, double weight,
                                 bool verbose, double k, int startI, int endI, double, double) {
  const std::vector<Vector3<float>>& pts = path->points();
  const int n = static_cast<int>(pts.size());
  path->setPointStatistic(0, priorIndex, 0);
  path->setPointStatistic(0, angleIndex, 0);
  if (verbose) std::cerr << "startI: " << startI << " endI: " << endI << "\n";
  if (startI < 0) startI = 0;
  if (endI < 0 || endI >= n) endI = n - 1;
  // The Watson normaliser depends on k alone: taken once per pathway (the
  // same value and arithmetic as the local measure's).
  const double logNorm = std::log(::DTIMath::hyper1F1(0.5, 1.5, k, 1e-9));
  double sum = 0;
  for (int i = startI + 1; i <= endI - 1; ++i) {
    const Vector3<float> a = pts[i] - pts[i - 1], b = pts[i + 1] - pts[i];
    const float c = dotf(a, b) / (absf(b) * absf(a));
    const double angle = angleIndex >= 0 || verbose ? std::acos(static_cast<double>(c)) : 0.0;
    const double local = c < 0 ? -kInf : static_cast<double>(k) * c * c - logNorm - 1.84;
    const double w = weighted(weight, local);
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

double DTIStats::computeLogLikelihood(DTIPathwayInterface* path, int likeIndex, int sdIndex, int angleIndex,
                                      const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa,
                                      const DTIVector&, const DTIVector&, bool, unsigned, double weight, bool verbose,
                                      int startI, int endI, const DTIVectorVolumeInterface* pdf, double linMidCl,
                                      double linWidthCl, double uniformS) {
  const std::vector<Vector3<float>>& pts = path->points();
  const int n = static_cast<int>(pts.size());
  if (verbose) std::cerr << "startI: " << startI << " endI: " << endI << "\n";
  const int I = (endI >= 0 && endI < n) ? endI : n - 1;
  if (startI < 0) startI = 0;
  if (pdf) requirePDFVolume(pdf);
  const DTIVolumeInterface* grid = tensors ? static_cast<const DTIVolumeInterface*>(tensors) : pdf;
  double cum = 0;
  if (startI > I || !grid) {
    path->setPathStatistic(sdIndex, 0);
    path->setPathStatistic(angleIndex, 0);
    path->setPathStatistic(likeIndex, cum);
    return cum;
  }
  auto voxelPoint = [&](int j) { return toVoxelUnits(pts[j], *grid); };
  Vector3<float> cur = voxelPoint(startI), prev, next;
  const float* cachedVoxel = nullptr;
  bool cachedUsable = false;
  double k1 = 0, k2 = 0, norm = 0, logNorm = 0;
  Vector3<float> e1, e2;
  for (int j = startI; j <= I; ++j) {
    Vector3<float> t;
    double local = 0, angle = 0, sd = 0;
    bool stepped = true;
    if (j == startI) {
      if (j + 1 >= n) {
        stepped = false;  // one point at the end: no step, nothing added
      } else {
        next = voxelPoint(j + 1);
        t = pathTangent(cur, next);
      }
    } else if (j == I) {
      t = pathTangent(prev, cur);
    } else {
      next = voxelPoint(j + 1);
      t = pathTangent(prev, cur, next);
    }
    if (stepped) {
      DTIVoxel v;
      local = -kInf;
      if (pdf) {
        const float* e = DTIVoxelLookup::nearest(*pdf, cur, v) ? pdf->getVectorElements(v.x, v.y, v.z) : nullptr;
        if (e != cachedVoxel) {
          // Successive points often share a voxel: its density is set up once.
          cachedVoxel = e;
          cachedUsable = e && !(e[0] == 0 && e[1] == 0 && e[2] == 0) &&
                         likelihoodConcentrations(e, linMidCl, linWidthCl, uniformS, k1, k2);
          if (cachedUsable) {
            e1 = Vector3<float>(e[0], e[1], e[2]);
            e2 = Vector3<float>(e[3], e[4], e[5]);
            norm = ::DTIMath::normFB5(k1, k2);
            logNorm = std::log(norm);
          }
        }
        if (cachedUsable) {
          // The FB5 term of the current library's local measure, with the
          // voxel's normaliser kept (its concentrations are never positive).
          const double c = t.dot(e1);
          angle = c > 1 ? 0.0 : (c < -1 ? kPi : std::acos(c));
          sd = k1;
          local = (norm > 0 ? ::DTIMath::logFB5PDF(t, e1, e2, k1, k2, logNorm) : -kInf) - 2.53;
        }
      } else if (DTIVoxelLookup::nearest(*tensors, cur, v)) {
        const Vector3<float> pdd = tensors->getPrincipalDirection(v.x, v.y, v.z);
        local = localLogLikelihood(pdd, t, DTIVoxelLookup::scalarAt(fa, cur), angle, sd);
      }
    }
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

double DTIStats::computeLogAbsorptionWeight(DTIPathwayInterface* path, int index, const DTIScalarVolumeInterface* fa,
                                            const DTIVector& endPos, const DTIVector& endSize, bool endValid,
                                            const DTIVector& startPos, const DTIVector& startSize, bool startValid,
                                            unsigned, int, int, double threshold, double rateNormal, double penalty) {
  const std::vector<Vector3<float>>& pts = path->points();
  const int n = static_cast<int>(pts.size());
  const Vector3<float> sp = toVector3(startPos), ss = toVector3(startSize);
  const Vector3<float> ep = toVector3(endPos), es = toVector3(endSize);
  const double wm = std::fabs(threshold);
  double sum = 0;
  for (int j = 0; j < n; ++j) {
    const Vector3<float> p = fa ? toVoxelUnits(pts[j], *fa) : pts[j];
    double term;
    if (j == 0)
      term = std::log(localAbsorptionRate(fa, p, sp, ss, startValid ? threshold : -threshold));
    else if (j == n - 1)
      term = std::log(localAbsorptionRate(fa, p, ep, es, endValid ? threshold : -threshold));
    else
      term = std::fabs(DTIVoxelLookup::scalarAt(fa, p)) > wm ? rateNormal : std::log(penalty);
    path->setPointStatistic(j, index, term);
    sum += term;
  }
  path->setPathStatistic(index, sum);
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
  const double total = sumOf([&](int i) { return path->getPathStatistic(i); });
  for (int j = 0; j < path->getNumPoints(); ++j)
    path->setPointStatistic(j, outIndex, sumOf([&](int i) { return path->getPointStatistic(j, i); }));
  path->setPathStatistic(outIndex, total);
  return total;
}

}  // namespace legacy
