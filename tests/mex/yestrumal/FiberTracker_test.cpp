#include "FiberTracker.h"
#include "TensorSampler.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace kelvane::mex;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A volume whose tensor at voxel (x, y, z) is diag(1 + x + 10y + 100z, 0.5, 0.5)
// with the off-diagonals 0, in an exactly sized heap block so that the
// sanitizer tree catches any read outside it.
struct Volume {
  Volume(std::size_t x, std::size_t y, std::size_t z) : X(x), Y(y), Z(z), data(new double[x * y * z * 6]) {
    const std::size_t n = X * Y * Z;
    for (std::size_t k = 0; k < Z; ++k)
      for (std::size_t j = 0; j < Y; ++j)
        for (std::size_t i = 0; i < X; ++i) {
          const std::size_t v = i + X * (j + Y * k);
          const double c[6] = {1.0 + i + 10.0 * j + 100.0 * k, 0.5, 0.5, 0, 0, 0};
          for (int q = 0; q < 6; ++q) data[v + n * q] = c[q];
        }
  }
  TensorSampler sampler() const { return TensorSampler(data.get(), X, Y, Z); }
  std::size_t X, Y, Z;
  std::unique_ptr<double[]> data;
};

double dxxAt(const TensorSampler& s, double x, double y, double z, DTIInterpAlgorithm interp) {
  const double pos[3] = {x, y, z};
  double T[3][3];
  s.tensorAt(pos, interp, T);
  return T[0][0];
}

// A uniform field along axis `axis` (major eigenvalue 1, others 0.2).
std::vector<double> uniformField(std::size_t X, std::size_t Y, std::size_t Z, int axis) {
  const std::size_t n = X * Y * Z;
  std::vector<double> d(n * 6, 0.0);
  for (std::size_t v = 0; v < n; ++v)
    for (int a = 0; a < 3; ++a) d[v + n * a] = a == axis ? 1.0 : 0.2;
  return d;
}

}  // namespace

TEST(TensorSampler, NearestNeighbourAtAndBeyondTheEdges) {
  const Volume vol(4, 3, 2);
  const TensorSampler s = vol.sampler();
  struct Case {
    double x;
    double expected;
  };
  // Rounded half away from zero: -0.5 -> -1 and 3.5 -> 4 lie outside: zero tensor.
  const Case cases[] = {{-1, 0}, {-0.5, 0}, {-0.49, 1}, {0, 1}, {2.5, 4}, {3, 4}, {3.49, 4}, {3.5, 0}, {4, 0},
                        {kNaN, 0}, {1e300, 0}, {-1e300, 0}};
  for (const Case& c : cases) EXPECT_EQ(dxxAt(s, c.x, 0, 0, NEAREST_NEIGHBOUR), c.expected) << "x = " << c.x;
  // Along y (dimension 3) the same rules.
  const Case alongY[] = {{-0.5, 0}, {-0.49, 1}, {1.5, 21}, {2.49, 21}, {2.5, 0}, {3, 0}, {kNaN, 0}};
  for (const Case& c : alongY) EXPECT_EQ(dxxAt(s, 0, c.x, 0, NEAREST_NEIGHBOUR), c.expected) << "y = " << c.x;
  EXPECT_EQ(dxxAt(s, 0, 0, kNaN, NEAREST_NEIGHBOUR), 0);
  EXPECT_EQ(dxxAt(s, 3, 2, 1, NEAREST_NEIGHBOUR), 1 + 3 + 20 + 100);
}

TEST(TensorSampler, TrilinearAtAndBeyondTheEdges) {
  const Volume vol(4, 3, 2);
  const TensorSampler s = vol.sampler();
  struct Case {
    double x;
    double expected;
  };
  // floor -1 takes voxel 0 on both sides; floor 3 takes voxel 3 twice; beyond: zero.
  const Case cases[] = {{-1.5, 0}, {-1, 1}, {-0.5, 1}, {0, 1}, {0.25, 1.25}, {2.5, 3.5}, {3, 4},
                        {3.5, 4},  {3.999, 4}, {4, 0}, {kNaN, 0}, {-1e300, 0}, {1e300, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(dxxAt(s, c.x, 0, 0, TRILINEAR), c.expected) << "x = " << c.x;
  // Along y and z the same rules, with their own dimensions.
  EXPECT_DOUBLE_EQ(dxxAt(s, 0, 2.5, 0, TRILINEAR), 21);
  EXPECT_EQ(dxxAt(s, 0, 3, 0, TRILINEAR), 0);
  EXPECT_DOUBLE_EQ(dxxAt(s, 0, 0, -0.5, TRILINEAR), 1);
  EXPECT_DOUBLE_EQ(dxxAt(s, 0, 0, 1.5, TRILINEAR), 101);
  EXPECT_EQ(dxxAt(s, 0, 0, 2, TRILINEAR), 0);
  EXPECT_DOUBLE_EQ(dxxAt(s, 1.5, 0.5, 0.5, TRILINEAR), 1 + 1.5 + 5 + 50);
}

TEST(TensorSampler, EmptyVolumeIsOutsideEverywhere) {
  const TensorSampler s(nullptr, 0, 3, 3);
  const double pos[3] = {0, 0, 0};
  EXPECT_FALSE(s.inBounds(pos));
  EXPECT_EQ(dxxAt(s, 0, 0, 0, TRILINEAR), 0);
  EXPECT_EQ(dxxAt(s, -1, 0, 0, TRILINEAR), 0);
  EXPECT_EQ(dxxAt(s, 0, 0, 0, NEAREST_NEIGHBOUR), 0);
}

TEST(FiberTracker, FaUsesTheWrittenConstant) {
  const double T[3][3] = {{1, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}};
  // FA is that constant / 3 here; a full-precision sqrt(1.5) would give a hair less.
  const double written = 1.224744871392 / 3, exact = std::sqrt(1.5) / 3;
  ASSERT_GT(written, exact);
  const double between = (written + exact) / 2;
  EXPECT_GT(getFa(T), between);
  EXPECT_NEAR(getFa(T), written, 1e-15);
  const double tiny[3][3] = {{5e-7, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  EXPECT_EQ(getFa(tiny), 0);
}

TEST(FiberTracker, MajorEigenvectorAndAngles) {
  double v[3];
  const double ties[3][3] = {{-2, 0, 0}, {0, 1, 0}, {0, 0, 2}};  // |-2| = |2|: -2 comes first
  getMajorEigenvector(ties, v);
  EXPECT_EQ(std::fabs(v[0]), 1);
  const double negative[3][3] = {{-3, 0, 0}, {0, 1, 0}, {0, 0, 2}};
  getMajorEigenvector(negative, v);
  EXPECT_EQ(std::fabs(v[0]), 1);
  int sign = 0;
  double angle = 0;
  const double a[3] = {1, 0, 0}, b[3] = {std::cos(100 * M_PI / 180), std::sin(100 * M_PI / 180), 0};
  EXPECT_FALSE(checkAngle(a, b, 45, &sign, &angle));
  EXPECT_EQ(sign, -1);
  EXPECT_NEAR(angle, 80, 1e-9);
  EXPECT_TRUE(checkAngle(a, b, 80.0000001, &sign, &angle));
  const double longer[3] = {2, 0, 0};  // not normalised: the product is clamped to 1
  EXPECT_TRUE(checkAngle(longer, a, 0, &sign, &angle));
  EXPECT_EQ(angle, 0);
  EXPECT_EQ(sign, 1);
}

TEST(FiberTracker, DerivedCountsSaturate) {
  EXPECT_EQ(minimumPointCount(20, 1), 20u);
  EXPECT_EQ(minimumPointCount(0.5, 1), 3u);
  EXPECT_EQ(minimumPointCount(1.5, 1), 2u);  // only 1 or less is raised to 3
  EXPECT_EQ(minimumPointCount(-5, 1), 3u);
  EXPECT_EQ(minimumPointCount(std::numeric_limits<double>::infinity(), 1), SIZE_MAX);
  EXPECT_EQ(minimumPointCount(1e300, 1e-300), SIZE_MAX);
  EXPECT_EQ(stepLimit(100, 1), 50);
  EXPECT_EQ(stepLimit(0, 1), 0);
  EXPECT_EQ(stepLimit(std::numeric_limits<double>::infinity(), 1), INT_MAX);
  EXPECT_EQ(stepLimit(-1e300, 1), 0);
  EXPECT_EQ(seedsPerTick(0), 0u);
  EXPECT_EQ(seedsPerTick(80), 1u);
  EXPECT_EQ(seedsPerTick(81), 2u);
}

TEST(FiberTracker, StraightFibresInAUniformFieldEndAtTheBoundaries) {
  const std::size_t X = 20, Y = 6, Z = 5;
  for (int axis = 0; axis < 3; ++axis) {
    const std::vector<double> field = uniformField(X, Y, Z, axis);
    const TensorSampler s(field.data(), X, Y, Z);
    for (int algorithm = 0; algorithm < 4; ++algorithm)
      for (int interp = 0; interp < 2; ++interp) {
        TrackingSettings settings;
        settings.voxelSize[0] = 2;  // the step vector is step / voxel size per axis
        settings.stepSize = 0.8;
        settings.algorithm = static_cast<DTITractAlgorithm>(algorithm);
        settings.interp = static_cast<DTIInterpAlgorithm>(interp);
        const double seed[3] = {3.3, 2.2, 1.9};
        DTIFiberTract tract;
        trackFiber(s, seed, settings, 0, tract);
        const std::size_t s0 = static_cast<std::size_t>(tract.backwardCount);
        ASSERT_LT(s0, tract.points.size());
        for (std::size_t p = 0; p < tract.points.size(); ++p)
          for (int a = 0; a < 3; ++a)
            if (a != axis) {
              EXPECT_NEAR(tract.points[p][a], seed[a], 1e-12);
            }
        if (algorithm >= TL_EULER) continue;  // TensorLines' steps need not keep their length
        const double dims[3] = {double(X), double(Y), double(Z)};
        const double h = settings.stepSize / settings.voxelSize[axis];
        const std::size_t expected = static_cast<std::size_t>(std::floor((dims[axis] - 1 - seed[axis]) / h + 1e-9)) +
                                     static_cast<std::size_t>(std::floor(seed[axis] / h + 1e-9)) + 1;
        ASSERT_EQ(tract.points.size(), expected) << "axis " << axis << " algorithm " << algorithm;
        for (std::size_t p = 0; p < tract.points.size(); ++p)
          EXPECT_NEAR(std::fabs(tract.points[p][axis] - seed[axis]), h * std::fabs(double(p) - double(s0)), 1e-9);
      }
  }
}

TEST(FiberTracker, NoSampleOutsideTheVolume) {
  // Every seed on and around the faces, every rule, in an exactly sized field:
  // the sanitizer tree fails on any read outside.
  const Volume vol(3, 4, 2);
  const TensorSampler s = vol.sampler();
  const double positions[] = {-1.2, -0.5, 0, 0.4, 1, 2, 2.5, 3, 3.5, 4, kNaN};
  std::size_t tracked = 0;
  for (int algorithm = 0; algorithm < 4; ++algorithm)
    for (int interp = 0; interp < 2; ++interp)
      for (double x : positions)
        for (double y : positions)
          for (double z : positions) {
            TrackingSettings settings;
            settings.algorithm = static_cast<DTITractAlgorithm>(algorithm);
            settings.interp = static_cast<DTIInterpAlgorithm>(interp);
            settings.faThreshold = 0.01;
            settings.angleThreshold = 90;
            settings.stepSize = 0.7;
            const double seed[3] = {x, y, z};
            DTIFiberTract tract;
            trackFiber(s, seed, settings, 0, tract);
            ASSERT_GE(tract.points.size(), 1u);
            tracked += tract.points.size() > 1;
          }
  EXPECT_GT(tracked, 0u);
}

TEST(FiberTracker, TicksForEightyAndEightyOneSeeds) {
  const std::vector<double> field = uniformField(8, 8, 8, 0);
  const TensorSampler s(field.data(), 8, 8, 8);
  TrackingSettings settings;
  settings.minLength = 0.5;
  for (std::size_t n : {std::size_t(80), std::size_t(81), std::size_t(1)}) {
    std::vector<double> seeds(3 * n, 3.0);
    RecordingReporter r;
    std::size_t accepted = 0;
    const std::size_t stored = trackSeeds(s, seeds.data(), n, settings, r, [&](std::size_t, const std::vector<double>& p) {
      ++accepted;
      EXPECT_EQ(p.size(), 3u * 8u);
    });
    EXPECT_EQ(r.ticks, n == 81 ? 41u : n);
    EXPECT_EQ(stored, n);
    EXPECT_EQ(accepted, n);
    EXPECT_NE(r.text.find("Tracking " + std::to_string(n) + " fibers ("), std::string::npos);
  }
  RecordingReporter none;
  EXPECT_EQ(trackSeeds(s, nullptr, 0, settings, none, [](std::size_t, const std::vector<double>&) { FAIL(); }), 0u);
  EXPECT_EQ(none.ticks, 0u);
  EXPECT_EQ(none.text.find("Tracking"), std::string::npos);
}

TEST(FiberTracker, StepsThatCannotMoveAPointAreRefused) {
  // Along 25 voxels one unit in the last place of 25 is 2^-48; the step per
  // axis is the step size over the voxel size.
  const std::size_t dims[3] = {7, 25, 4};
  const double ulp25 = std::ldexp(1.0, -48);
  TrackingSettings s;
  for (double step : {1.0, 0.01, ulp25, 1e300}) {
    s.stepSize = step;
    EXPECT_TRUE(movesWithinVolume(s, dims)) << step;
  }
  for (double step : {ulp25 / 2, 1e-300, 0.0, -1.0, kNaN, std::numeric_limits<double>::infinity()}) {
    s.stepSize = step;
    EXPECT_FALSE(movesWithinVolume(s, dims)) << step;
  }
  s.stepSize = ulp25;
  s.voxelSize[1] = 2;  // half the step along y
  EXPECT_FALSE(movesWithinVolume(s, dims));
  s.stepSize = 1;
  s.voxelSize[2] = 1e-310;  // an infinite step along z
  EXPECT_FALSE(movesWithinVolume(s, dims));
  const std::size_t empty[3] = {0, 0, 0};  // coordinates up to 1 at most
  s.voxelSize[1] = s.voxelSize[2] = 1;
  s.stepSize = std::ldexp(1.0, -52);
  EXPECT_TRUE(movesWithinVolume(s, empty));
}

TEST(FiberTracker, AFibreHoldsAtMostTheSeedAndItsStepLimitEachWay) {
  EXPECT_EQ(fibrePointBound(50), 101u);
  EXPECT_EQ(fibrePointBound(0), 2001u);  // no maximum: 1000 steps each way
  EXPECT_EQ(fibrePointBound(-3), 2001u);
  EXPECT_EQ(fibrePointBound(INT_MAX), 2 * std::size_t(INT_MAX) + 1);
  // Fibres that never leave: a field whose major direction turns round the
  // volume's centre. Each direction runs to its step limit, no further.
  const std::size_t X = 21, Y = 21, Z = 3, n = X * Y * Z;
  std::vector<double> field(6 * n, 0.0);
  for (std::size_t z = 0; z < Z; ++z)
    for (std::size_t y = 0; y < Y; ++y)
      for (std::size_t x = 0; x < X; ++x) {
        const double ex = -(double(y) - 10), ey = double(x) - 10, r = std::hypot(ex, ey) + 1e-9;
        const double e[3] = {ex / r, ey / r, 0};
        const std::size_t v = x + X * (y + Y * z);
        const double T[6] = {0.2 + e[0] * e[0], 0.2 + e[1] * e[1], 0.2, e[0] * e[1], 0, 0};
        for (int k = 0; k < 6; ++k) field[v + n * k] = T[k];
      }
  const TensorSampler s(field.data(), X, Y, Z);
  TrackingSettings settings;
  settings.algorithm = STT_RK4;  // follows the circles (an Euler step spirals out)
  settings.stepSize = 0.3;
  settings.angleThreshold = 60;
  settings.faThreshold = 0.1;
  const double seed[3] = {16, 10, 1};  // on the circle of radius 6
  for (int maxSteps : {7, 300}) {
    DTIFiberTract tract;
    trackFiber(s, seed, settings, maxSteps, tract);
    EXPECT_EQ(tract.points.size(), fibrePointBound(maxSteps)) << maxSteps;
    EXPECT_EQ(tract.backwardCount, maxSteps);
    // Seed in the middle, both ways on the circle.
    EXPECT_EQ(tract.points[static_cast<std::size_t>(maxSteps)][0], 16);
    for (const auto& p : tract.points) ASSERT_NEAR(std::hypot(p[0] - 10, p[1] - 10), 6, 0.5);
  }
}
