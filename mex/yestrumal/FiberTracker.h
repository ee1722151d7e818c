// Streamline tracking through a tensor volume: STT (along the major
// eigenvector) or TensorLines (the incoming direction deflected by the tensor),
// each with an Euler step or a fourth-order Runge-Kutta direction. Every fibre
// grows from its seed in both directions into one ordered point list.
// Positions are continuous 0-based voxel coordinates.
#pragma once

#include "Reporter.h"
#include "TensorSampler.h"

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace kelvane::mex {

enum DTITractAlgorithm { STT_EULER = 0, STT_RK4 = 1, TL_EULER = 2, TL_RK4 = 3 };

struct DTIFiberTract {
  int backwardCount = 0;  // points the backward pass put in front of the seed
  std::vector<std::array<double, 3>> points;
};

struct TrackingSettings {
  double voxelSize[3] = {1, 1, 1};  // mm
  DTITractAlgorithm algorithm = STT_EULER;
  DTIInterpAlgorithm interp = TRILINEAR;
  double stepSize = 1;  // mm
  double faThreshold = 0.15;
  double angleThreshold = 45;  // degrees
  double puncture = 0.2;       // TensorLines only
  double minLength = 20;       // mm
  double maxLength = 0;        // mm; 0: no maximum
  const double* xform = nullptr;  // 4 x 4 column-major affine applied to (p + 1), or none
};

// Fractional anisotropy with the constant 1.224744871392 as written (not a
// full-precision sqrt(1.5)); 0 when the eigenvalues' norm is below 1e-6.
double getFa(const double T[3][3]);
// The unit eigenvector of the eigenvalue of largest magnitude; among equal
// magnitudes the first in ascending order wins.
void getMajorEigenvector(const double T[3][3], double v[3]);
// threshold >= the angle between a and b folded into [0, 90] degrees; sign is
// -1 when the raw angle exceeded 90 degrees, else 1.
bool checkAngle(const double a[3], const double b[3], double threshold, int* sign, double* angle);
// Replaces dir by the Runge-Kutta direction at pos for the step vector h.
void getRK4(const TensorSampler& volume, DTIInterpAlgorithm interp, double dir[3], const double pos[3],
            const double h[3]);
// One fibre from seed, at most maxSteps per direction (<= 0: 1000), so at
// most fibrePointBound(maxSteps) points.
void trackFiber(const TensorSampler& volume, const double seed[3], const TrackingSettings& settings, int maxSteps,
                DTIFiberTract& tract);

// Derived counts, computed as doubles and saturated.
// ceil(minLength / stepSize), raised to 3 when 1 or less; an infinite result
// accepts no fibre.
std::size_t minimumPointCount(double minLength, double stepSize);
// ceil(maxLength / 2 / stepSize), at most INT_MAX; 0 (no limit given) when maxLength is 0.
int stepLimit(double maxLength, double stepSize);
// The most points a fibre can have at maxSteps per direction (<= 0: 1000):
// the seed and maxSteps each way.
std::size_t fibrePointBound(int maxSteps);
// Whether the step moves a point along every axis of a volume of dims voxels:
// stepSize / voxelSize is walkable along each (finite, positive, and at least
// one unit in the last place of the largest coordinate). A smaller step would
// leave every point where it is and pile up points to the step limit.
bool movesWithinVolume(const TrackingSettings& settings, const std::size_t dims[3]);
// ceil(nSeeds / 80).
std::size_t seedsPerTick(std::size_t nSeeds);

// The whole call: prints the parameter line, and when there are seeds tracks
// each (a tick every seedsPerTick seeds) and hands every fibre that reaches
// the minimum point count to accept as a 3 x K column-major point list (xform
// applied), then prints the summary. Returns the number of fibres accepted.
// Room for the longest fibre the step limit allows is taken before the first
// seed: a limit whose fibres could not be held fails at once (std::bad_alloc)
// rather than after the points have filled the memory.
std::size_t trackSeeds(const TensorSampler& volume, const double* seeds, std::size_t nSeeds,
                       const TrackingSettings& settings, Reporter& reporter,
                       const std::function<void(std::size_t seed, const std::vector<double>& points)>& accept);

}  // namespace kelvane::mex
