/*
 * Checks a spline fitted to a six-component voxel volume, against closed-form fields sampled at
 * voxel indices. Most tests run one path: a field becomes a float volume, build() fits it for a
 * given scale, voxel size and origin, and sample() returns six values at a world position for a
 * derivative order per axis. Later tests cover positions and orders that yield zeros, tiny
 * volumes, and arguments that build() refuses. One test drives the free functions instead, which
 * share a single approximation that must be initialised before it is read and lasts until it is
 * reset.
 */
#include "MexError.h"
#include "TensorApproximation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace kelvane::mex;

namespace {

// Size, spacing and origin differ from axis to axis, so a mix-up of axes changes the sampled
// values.
const int kDims[3] = {9, 7, 6};
const double kVox[3] = {1.5, 2.0, 0.8};
const double kOrigin[3] = {-3.0, 4.0, 1.0};

// Lays the volume out with the component running fastest, then x, y and z: component 3 of voxel
// (1, 2, 0) sits at 6 * (1 + 9 * 2) + 3 = 117. The field is evaluated at voxel indices, not at
// world positions.
std::vector<float> volumeOf(double (*f)(int component, double x, double y, double z)) {
  std::vector<float> v(6 * kDims[0] * kDims[1] * kDims[2]);
  for (int k = 0; k < kDims[2]; ++k)
    for (int j = 0; j < kDims[1]; ++j)
      for (int i = 0; i < kDims[0]; ++i)
        for (int c = 0; c < 6; ++c)
          v[6 * (i + kDims[0] * (j + kDims[1] * k)) + c] = static_cast<float>(f(c, i, j, k));
  return v;
}

// A ramp in voxel coordinates, another slope per component.
double ramp(int c, double x, double y, double z) { return 1.0 + c + (0.5 + c) * x - 0.25 * y + 0.125 * (c - 2) * z; }

// Curved along each axis, and its xy terms keep the mixed derivative from vanishing as it does for
// the ramp.
double noise(int c, double x, double y, double z) {
  return std::sin(1.7 * x + 0.3 * c) * std::cos(0.9 * y - c) + 0.2 * z * z - 0.1 * x * y;
}

// Index 0 falls on the origin itself, so the origin is the centre of the first voxel and the box
// reaches half a voxel beyond the outer centres. Voxel (4, 3, 2) lies at (3, 10, 2.6).
void voxelCentre(double i, double j, double k, double p[3]) {
  p[0] = kOrigin[0] + i * kVox[0];
  p[1] = kOrigin[1] + j * kVox[1];
  p[2] = kOrigin[2] + k * kVox[2];
}

}  // namespace

TEST(TensorApproximation, ScaleOneInterpolatesTheVoxelValues) {
  const std::vector<float> v = volumeOf(noise);
  TensorApproximation a;
  a.build(v.data(), kDims, 1.0, kVox, kOrigin);
  const int zero[3] = {0, 0, 0};
  for (int k = 0; k < kDims[2]; ++k)
    for (int j = 0; j < kDims[1]; ++j)
      for (int i = 0; i < kDims[0]; ++i) {
        double p[3], t[6];
        voxelCentre(i, j, k, p);
        a.sample(p, zero, t);
        // The reference is the stored float, not noise() itself: rounding to float alone can
        // exceed the 1e-9 allowed here.
        for (int c = 0; c < 6; ++c) ASSERT_NEAR(t[c], v[6 * (i + kDims[0] * (j + kDims[1] * k)) + c], 1e-9);
      }
}

// At whole indices the ramp gives small multiples of 1/8, which a float holds exactly, so the
// tight tolerance meets no rounding from the volume.
TEST(TensorApproximation, RampsAndTheirSlopesAreExactAtEveryScale) {
  const std::vector<float> v = volumeOf(ramp);
  std::mt19937 rng(5);
  // A draw u becomes (u + 0.5) / 1.5 in [0, 1), which on the x axis stretches to indices from -0.5
  // up to 8.5.
  std::uniform_real_distribution<double> u(-0.5, 1.0);
  for (double scale : {1.0, 0.7, 0.5, 0.3, 0.1}) {
    TensorApproximation a;
    a.build(v.data(), kDims, scale, kVox, kOrigin);
    for (int trial = 0; trial < 200; ++trial) {
      // Anywhere in the voxels' box, edges included.
      const double i = -0.5 + (kDims[0]) * (u(rng) + 0.5) / 1.5, j = -0.5 + kDims[1] * (u(rng) + 0.5) / 1.5,
                   k = -0.5 + kDims[2] * (u(rng) + 0.5) / 1.5;
      double p[3], t[6];
      voxelCentre(i, j, k, p);
      const int none[3] = {0, 0, 0}, dx[3] = {1, 0, 0}, dy[3] = {0, 1, 0}, dz[3] = {0, 0, 1}, dxx[3] = {2, 0, 0},
                dxy[3] = {1, 1, 0};
      a.sample(p, none, t);
      for (int c = 0; c < 6; ++c) ASSERT_NEAR(t[c], ramp(c, i, j, k), 1e-9) << "scale " << scale;
      // Derivatives are per world unit, hence the division by voxel size: component 1 climbs 1.5
      // per voxel in x, and 1.5 / 1.5 = 1 per unit.
      a.sample(p, dx, t);
      for (int c = 0; c < 6; ++c) ASSERT_NEAR(t[c], (0.5 + c) / kVox[0], 1e-9);
      a.sample(p, dy, t);
      for (int c = 0; c < 6; ++c) ASSERT_NEAR(t[c], -0.25 / kVox[1], 1e-9);
      a.sample(p, dz, t);
      for (int c = 0; c < 6; ++c) ASSERT_NEAR(t[c], 0.125 * (c - 2) / kVox[2], 1e-9);
      a.sample(p, dxx, t);
      for (int c = 0; c < 6; ++c) ASSERT_NEAR(t[c], 0, 1e-9);
      a.sample(p, dxy, t);
      for (int c = 0; c < 6; ++c) ASSERT_NEAR(t[c], 0, 1e-9);
    }
  }
}

TEST(TensorApproximation, DerivativesAreThoseOfTheSpline) {
  // Central differences of each order's sampled values against the next order.
  const std::vector<float> v = volumeOf(noise);
  for (double scale : {1.0, 0.6}) {
    TensorApproximation a;
    a.build(v.data(), kDims, scale, kVox, kOrigin);
    // The step is in world units, like the derivatives, so the quotients need no rescaling.
    const double e = 1e-5;
    const std::array<double, 3> places[] = {{3.3, 2.1, 2.7}, {0.2, 5.6, 0.4}};
    for (const std::array<double, 3>& at : places) {
      double p[3];
      voxelCentre(at[0], at[1], at[2], p);
      // Order 2 is differenced against order 3, the last one that sample() does not answer with
      // plain zeros.
      for (int axis = 0; axis < 3; ++axis)
        for (int order = 0; order < 3; ++order) {
          int d[3] = {0, 0, 0};
          d[axis] = order;
          double plus[3] = {p[0], p[1], p[2]}, minus[3] = {p[0], p[1], p[2]};
          plus[axis] += e;
          minus[axis] -= e;
          double tp[6], tm[6], td[6];
          a.sample(plus, d, tp);
          a.sample(minus, d, tm);
          // The same array serves both neighbours and the centre, so the order may rise only after
          // both neighbours are sampled.
          d[axis] = order + 1;
          a.sample(p, d, td);
          for (int c = 0; c < 6; ++c)
            EXPECT_NEAR((tp[c] - tm[c]) / (2 * e), td[c], 1e-4 * (1 + std::fabs(td[c])))
                << "scale " << scale << " axis " << axis << " order " << order + 1 << " component " << c;
        }
      // A mixed derivative against differences of the first.
      double plus[3] = {p[0], p[1] + e, p[2]}, minus[3] = {p[0], p[1] - e, p[2]};
      const int dx[3] = {1, 0, 0}, dxy[3] = {1, 1, 0};
      double tp[6], tm[6], td[6];
      a.sample(plus, dx, tp);
      a.sample(minus, dx, tm);
      a.sample(p, dxy, td);
      for (int c = 0; c < 6; ++c) EXPECT_NEAR((tp[c] - tm[c]) / (2 * e), td[c], 1e-4 * (1 + std::fabs(td[c])));
    }
  }
}

TEST(TensorApproximation, ZerosOutsideTheBoxAndBeyondThirdOrder) {
  const std::vector<float> v = volumeOf(ramp);
  TensorApproximation a;
  a.build(v.data(), kDims, 1.0, kVox, kOrigin);
  // NaN compares false with both edges of the box, and 1e300 is too large for an integer index, so
  // each needs a range test that rejects it before any conversion to an index.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int none[3] = {0, 0, 0};
  for (const auto& at : {std::array<double, 3>{-0.51, 3, 3}, std::array<double, 3>{8.51, 3, 3},
                         std::array<double, 3>{3, 6.51, 3}, std::array<double, 3>{3, 3, -0.6},
                         std::array<double, 3>{nan, 3, 3}, std::array<double, 3>{3, 3, 1e300}}) {
    double p[3], t[6];
    voxelCentre(at[0], at[1], at[2], p);
    a.sample(p, none, t);
    for (double x : t) EXPECT_EQ(x, 0);
  }
  double p[3], t[6];
  voxelCentre(-0.5, 6.5, 2, p);  // the box's edges belong to it
  a.sample(p, none, t);
  EXPECT_NEAR(t[0], ramp(0, -0.5, 6.5, 2), 1e-9);
  // The point is still the box corner edge sampled above, where component 0 is 1 - 0.25 - 1.625 -
  // 0.5 = -1.375. The zeros for order -1 therefore come from the order, not from the position.
  const int fourth[3] = {0, 4, 0}, negative[3] = {-1, 0, 0};
  a.sample(p, fourth, t);
  for (double x : t) EXPECT_EQ(x, 0);
  a.sample(p, negative, t);
  for (double x : t) EXPECT_EQ(x, 0);
}

TEST(TensorApproximation, SmallVolumesAndCoarseScales) {
  // One voxel (or one knot) per axis: a constant, derivatives zero.
  for (const auto& dims : {std::array<int, 3>{1, 1, 1}, std::array<int, 3>{3, 1, 2}, std::array<int, 3>{2, 2, 2}}) {
    std::vector<float> v(6 * dims[0] * dims[1] * dims[2], 2.5f);
    TensorApproximation a;
    // With at most 3 voxels per axis, a scale of 0.01 asks for far less than one knot, so the fit
    // has to keep at least one.
    a.build(v.data(), dims.data(), 0.01, kVox, kOrigin);
    const int none[3] = {0, 0, 0}, d[3] = {1, 2, 3};
    double p[3], t[6];
    // Less than half a voxel from the first centre on each axis, so the point is inside the box
    // even where an axis has one voxel.
    voxelCentre(0.2, 0.1, 0.3, p);
    a.sample(p, none, t);
    for (double x : t) EXPECT_NEAR(x, 2.5, 1e-12);
    a.sample(p, d, t);
    for (double x : t) EXPECT_NEAR(x, 0, 1e-12);
  }
}

TEST(TensorApproximation, TheLayerKeepsItsOwnCoefficients) {
  // The float buffer is freed before sampling: the sanitizer tree fails on any
  // read of it; the values show the coefficients are the layer's own.
  resetApproximation();
  // The approximation behind the free functions outlives a test, so the reset above makes the
  // starting state independent of what ran earlier. Reading without one throws, unlike a position
  // outside the box, which yields zeros.
  EXPECT_FALSE(isInitialised());
  const int none[3] = {0, 0, 0};
  const float at[3] = {0, 0, 0};
  float t[6];
  EXPECT_THROW(GetTensorAt(at, none, t), Error);
  {
    const std::vector<float> v = volumeOf(ramp);
    auto copy = std::make_unique<float[]>(v.size());
    std::copy(v.begin(), v.end(), copy.get());
    const float vox[3] = {1.5f, 2.0f, 0.8f}, origin[3] = {-3.0f, 4.0f, 1.0f};
    InitializeApproximation(copy.get(), kDims, 1.0f, vox, origin);
  }
  ASSERT_TRUE(isInitialised());
  double p[3];
  voxelCentre(4, 3, 2, p);
  const float point[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
  GetTensorAt(point, none, t);
  // Looser than the 1e-9 used elsewhere because position, voxel size and result pass through float
  // here; 2.6 and 0.8, for instance, have no exact float form.
  for (int c = 0; c < 6; ++c) EXPECT_NEAR(t[c], ramp(c, 4, 3, 2), 1e-5);
  resetApproximation();
  EXPECT_FALSE(isInitialised());
  EXPECT_THROW(GetTensorAt(point, none, t), Error);
}

// A scale must lie above 0 and not exceed 1. NaN needs its own case, since it would slip past a
// check written as "scale <= 0 or scale > 1".
TEST(TensorApproximation, RefusesWhatItCannotBuild) {
  const std::vector<float> v = volumeOf(ramp);
  TensorApproximation a;
  const int noVoxels[3] = {0, 7, 6};
  const double badVox[3] = {1, 0, 1};
  EXPECT_THROW(a.build(v.data(), kDims, 0.0, kVox, kOrigin), Error);
  EXPECT_THROW(a.build(v.data(), kDims, std::nan(""), kVox, kOrigin), Error);
  EXPECT_THROW(a.build(v.data(), kDims, 1.5, kVox, kOrigin), Error);
  EXPECT_THROW(a.build(v.data(), noVoxels, 1.0, kVox, kOrigin), Error);
  EXPECT_THROW(a.build(v.data(), kDims, 1.0, badVox, kOrigin), Error);
  // The same object took each refused call, so none of them may leave a partly built state behind.
  EXPECT_TRUE(a.empty());
}
