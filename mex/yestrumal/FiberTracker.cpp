/*
 * Fibres are traced from seeds by stepping along the tensor field's major direction, once each
 * way, and joined into one ordered list of points. trackSeeds turns lengths into step and point
 * limits, runs trackFiber per seed with one reused buffer, and hands long enough fibres to the
 * callback. Within a fibre, each new position is sampled once, and that tensor supplies both the
 * FA for the next stopping test and the next direction. Eigenvectors have no inherent sign, so
 * checkAngle aligns them with the current heading.
 */
#include "FiberTracker.h"

#include "DoubleRange.h"
#include "InterruptCheck.h"
#include "SymmetricEigen3.h"
#include "WalkableStep.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace kelvane::mex {

namespace {

constexpr int kDefaultStepLimit = 1000;

bool isRungeKutta(DTITractAlgorithm a) { return a == STT_RK4 || a == TL_RK4; }
bool isTensorLines(DTITractAlgorithm a) { return a == TL_EULER || a == TL_RK4; }

// FA and major eigenvector from one decomposition (either may be null).
void analyse(const double T[3][3], double* fa, double v[3]) {
  double l[3], V[3][3];
  decomposeSymmetric3(T, EigenOrder::Ascending, l, V);
  if (fa) {
    // Both lengths without squares that overflow (tensors beyond 1e154).
    const double norm = length3(l[0], l[1], l[2]);
    const double mean = (l[0] + l[1] + l[2]) / 3.0;
    // The factor is the square root of 3/2, which scales FA to 1 for a single non-zero eigenvalue:
    // (1, 0, 0) has spread 0.8165 and norm 1. A nearly zero tensor gets 0 instead of a division by
    // almost nothing.
    const double spread = length3(l[0] - mean, l[1] - mean, l[2] - mean);
    *fa = norm < 1e-6 ? 0.0 : 1.224744871392 * spread / norm;
  }
  if (v) {
    // Magnitude decides, so the last of the ascending eigenvalues is not enough: for (-5, 1, 2)
    // the first column is taken.
    int best = 0;
    for (int j = 1; j < 3; ++j)
      if (std::fabs(l[j]) > std::fabs(l[best])) best = j;
    for (int i = 0; i < 3; ++i) v[i] = V[i][best];
  }
}

void majorEigenvectorAt(const TensorSampler& volume, DTIInterpAlgorithm interp, const double pos[3], double v[3]) {
  double T[3][3];
  volume.tensorAt(pos, interp, T);
  analyse(T, nullptr, v);
}

}  // namespace

double getFa(const double T[3][3]) {
  double fa = 0;
  analyse(T, &fa, nullptr);
  return fa;
}

void getMajorEigenvector(const double T[3][3], double v[3]) { analyse(T, nullptr, v); }

// Compares two directions as undirected lines: 170 degrees is reported as 10 with sign -1, telling
// the caller to flip b. An angle equal to the threshold passes.
bool checkAngle(const double a[3], const double b[3], double threshold, int* sign, double* angle) {
  double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  // Rounding can push the dot product of unit vectors just past 1, where acos would return NaN.
  c = std::min(1.0, std::max(-1.0, c));
  double deg = std::acos(c) * 180.0 / 3.141592653589793;
  *sign = 1;
  if (deg > 90) {
    deg = 180 - deg;
    *sign = -1;
  }
  *angle = deg;
  return threshold >= deg;
}

// On entry dir is the direction at pos and serves as the first stage; on return it holds the
// weighted mean of four stages, which is not made unit length again.
void getRK4(const TensorSampler& volume, DTIInterpAlgorithm interp, double dir[3], const double pos[3],
            const double h[3]) {
  double k[4][3];
  for (int i = 0; i < 3; ++i) k[0][i] = dir[i];
  const double fraction[3] = {0.5, 0.5, 1.0};
  for (int s = 1; s < 4; ++s) {
    double p[3];
    for (int i = 0; i < 3; ++i) p[i] = pos[i] + fraction[s - 1] * (h[i] * k[s - 1][i]);
    majorEigenvectorAt(volume, interp, p, k[s]);
    int sign = 1;
    double angle = 0;
    // The folded angle cannot exceed 90, so this call is made only for the sign. Without the flip,
    // opposed stages would cancel in the mean.
    checkAngle(dir, k[s], 90.0, &sign, &angle);
    if (sign < 0)
      for (int i = 0; i < 3; ++i) k[s][i] = -k[s][i];
  }
  for (int i = 0; i < 3; ++i) dir[i] = (k[0][i] + 2 * k[1][i] + 2 * k[2][i] + k[3][i]) / 6.0;
}

void trackFiber(const TensorSampler& volume, const double seed[3], const TrackingSettings& settings, int maxSteps,
                DTIFiberTract& tract) {
  tract.points.clear();
  tract.backwardCount = 0;
  tract.points.push_back({seed[0], seed[1], seed[2]});
  if (maxSteps <= 0) maxSteps = kDefaultStepLimit;
  const DTIInterpAlgorithm interp = settings.interp;
  // The backward pass appends behind the forward points; they move to the
  // front at its end, so one buffer of fibrePointBound points serves both.
  std::size_t backwardFrom = 0;
  // Pass 0 goes forward and pass 1 backward from the same seed. If the seed is outside or its FA
  // is too low, the first pass breaks out and the tract holds the seed alone.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) backwardFrom = tract.points.size();
    if (!volume.inBounds(seed)) break;
    double h[3];
    // The step length becomes voxels per axis: a 1 mm step with 2 mm voxels moves 0.5 voxel.
    for (int i = 0; i < 3; ++i) h[i] = settings.stepSize / settings.voxelSize[i];
    // FA and direction of the tensor at the current position come from one
    // decomposition, made when the tensor is sampled.
    double T[3][3], faHere = 0, dir[3];
    volume.tensorAt(seed, interp, T);
    analyse(T, &faHere, dir);
    if (settings.faThreshold >= faHere) break;
    if (pass == 1)
      for (double& d : dir) d = -d;
    if (isRungeKutta(settings.algorithm)) getRK4(volume, interp, dir, seed, h);
    double pos[3] = {seed[0], seed[1], seed[2]};
    // On entry to each round, dir is the direction to leave pos by and faHere the FA at pos; both
    // must be renewed before the round ends.
    for (int step = 0; step < maxSteps; ++step) {
      double prev[3], last[3];
      for (int i = 0; i < 3; ++i) prev[i] = dir[i], last[i] = pos[i];
      if (!volume.inBounds(last)) break;
      // Kept aside because analyse overwrites faHere with the new position's FA, while the blend
      // below uses the old one.
      const double fa = faHere;
      if (settings.faThreshold >= fa) break;
      // A direction this short would leave the track almost standing still until the step limit.
      if (std::fabs(prev[0]) + std::fabs(prev[1]) + std::fabs(prev[2]) < 0.001) break;
      for (int i = 0; i < 3; ++i) pos[i] = last[i] + prev[i] * h[i];
      volume.tensorAt(pos, interp, T);
      double u[3];
      analyse(T, &faHere, u);
      int sign = 1;
      double angle = 0;
      const bool ok = checkAngle(prev, u, settings.angleThreshold, &sign, &angle);
      if (ok && sign < 0)
        for (double& x : u) x = -x;
      if (isRungeKutta(settings.algorithm)) getRK4(volume, interp, u, pos, h);
      bool lastStep = false;
      if (isTensorLines(settings.algorithm)) {
        double t[3];
        // The tensor applied to the incoming direction bends it toward the tensor's main axes.
        for (int i = 0; i < 3; ++i) t[i] = T[i][0] * prev[0] + T[i][1] * prev[1] + T[i][2] * prev[2];
        const double length = length3(t[0], t[1], t[2]);
        if (length > 0.001)
          for (double& x : t) x /= length;
        for (int i = 0; i < 3; ++i) t[i] *= h[i];
        const double p = settings.puncture;
        for (int i = 0; i < 3; ++i) {
          const double deflected = (1 - p) * prev[i] + p * t[i];
          // FA weighs the eigenvector against the deflected direction: 0.8 takes 80 percent of u.
          // When the turn is too sharp, u is dropped and the track goes on along the deflected
          // direction alone.
          dir[i] = ok ? fa * u[i] + (1 - fa) * deflected : deflected;
        }
      } else if (ok) {
        for (int i = 0; i < 3; ++i) dir[i] = u[i];
      } else {
        // Without tensor lines a turn that is too sharp ends the pass, but only after the point
        // just reached has been stored.
        lastStep = true;
      }
      // A position outside is not stored, and the bounds test at the top of the next round ends
      // the pass.
      if (volume.inBounds(pos)) tract.points.push_back({pos[0], pos[1], pos[2]});
      if (lastStep) break;
    }
    if (pass == 1) {
      // Backward points go in front, farthest first.
      const auto first = tract.points.begin() + static_cast<std::ptrdiff_t>(backwardFrom);
      // For seed S, forward points F1, F2 and backward points B1, B2, the buffer S F1 F2 B1 B2 is
      // reversed at its tail to S F1 F2 B2 B1 and rotated to B2 B1 S F1 F2. backwardCount is then
      // 2, the index of the seed.
      std::reverse(first, tract.points.end());
      std::rotate(tract.points.begin(), first, tract.points.end());
      tract.backwardCount = static_cast<int>(tract.points.size() - backwardFrom);
    }
  }
}

std::size_t fibrePointBound(int maxSteps) {
  const std::size_t steps = static_cast<std::size_t>(maxSteps <= 0 ? kDefaultStepLimit : maxSteps);
  return 1 + 2 * steps;  // at most 2^32 - 1
}

bool movesWithinVolume(const TrackingSettings& settings, const std::size_t dims[3]) {
  for (int i = 0; i < 3; ++i)
    if (!isWalkableSpacing(settings.stepSize / settings.voxelSize[i], dims[i])) return false;
  return true;
}

// A minimum of 10 mm at 1 mm steps asks for 10 points; a minimum of one step or less asks for 3.
std::size_t minimumPointCount(double minLength, double stepSize) {
  const double count = std::ceil(minLength / stepSize);
  if (count <= 1) return 3;
  if (!(count < 1e18)) return SIZE_MAX;  // infinite (or NaN): no fibre is long enough
  return static_cast<std::size_t>(count);
}

// The length is halved because each pass has its own limit: 200 mm at 1 mm steps allows 100 steps
// each way. A result of 0 or below makes trackFiber use its default.
int stepLimit(double maxLength, double stepSize) {
  const double steps = std::ceil(maxLength * 0.5 / stepSize);
  if (steps >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (!(steps > static_cast<double>(INT_MIN))) return 0;  // NaN or hugely negative: the default
  return static_cast<int>(steps);
}

// Rounds up so that there are at most 80 ticks: 80 seeds give 1 per tick, 81 give 2. No seeds give
// 0, so trackSeeds has to return before using it as a divisor.
std::size_t seedsPerTick(std::size_t nSeeds) { return (nSeeds + 79) / 80; }

std::size_t trackSeeds(const TensorSampler& volume, const double* seeds, std::size_t nSeeds,
                       const TrackingSettings& s, Reporter& reporter,
                       const std::function<void(std::size_t seed, const std::vector<double>& points)>& accept) {
  const std::size_t perTick = seedsPerTick(nSeeds);
  const std::size_t minPoints = minimumPointCount(s.minLength, s.stepSize);
  const int maxSteps = stepLimit(s.maxLength, s.stepSize);
  reporter.print(
      "\nscale=[%0.1f,%0.1f,%0.1f]mm, track=%d, interp=%d, step=%0.1fmm, fa=%0.2f, angle=%0.1fdeg, "
      "puncture=%0.2f, minLength=%0.1fmm, maxLength=%0.1fmm\n",
      s.voxelSize[0], s.voxelSize[1], s.voxelSize[2], static_cast<int>(s.algorithm), static_cast<int>(s.interp),
      s.stepSize, s.faThreshold, s.angleThreshold, s.puncture, s.minLength, s.maxLength);
  if (nSeeds == 0) return 0;
  reporter.print("Tracking %zu fibers (%zu fibers per tick):\n", nSeeds, perTick);
  std::size_t stored = 0;
  DTIFiberTract tract;
  // trackFiber clears the tract but keeps its capacity, so this one reservation serves all seeds.
  tract.points.reserve(fibrePointBound(maxSteps));
  std::vector<double> points;
  InterruptCheck interrupt;
  for (std::size_t i = 0; i < nSeeds; ++i) {
    if (i % perTick == 0) reporter.tick();
    trackFiber(volume, seeds + 3 * i, s, maxSteps, tract);
    interrupt.add(tract.points.size() + 1);
    if (tract.points.size() < minPoints) continue;
    points.resize(3 * tract.points.size());
    for (std::size_t p = 0; p < tract.points.size(); ++p) {
      const std::array<double, 3>& q = tract.points[p];
      for (int r = 0; r < 3; ++r) {
        if (s.xform) {
          const double* m = s.xform;  // column-major 4 x 4
          // The matrix is applied to 1-based voxel coordinates, hence the added 1; without a
          // matrix the points stay 0-based voxels.
          points[3 * p + r] = m[r] * (q[0] + 1) + m[r + 4] * (q[1] + 1) + m[r + 8] * (q[2] + 1) + m[r + 12];
        } else {
          points[3 * p + r] = q[r];
        }
      }
    }
    // The points buffer is overwritten by the next accepted fibre, so the callback must copy what
    // it wants to keep.
    accept(i, points);
    ++stored;
  }
  reporter.print("\n%zu fibers passed length threshold of %0.1f (out of %zu seeds).\n", stored, s.minLength, nSeeds);
  return stored;
}

}  // namespace kelvane::mex
