// Whole-pathway translation: refused and allowed moves, the shift's bounds
// and symmetry, the closed boxes, and the ratio's terms per weight type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "SamplerFixtures.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/sampler/DTIMutationTranslatePath.h"
#include "legacy/sampler/DTISamplerGeometry.h"

using namespace samplertest;
using legacy::DTIMutationTranslatePath;
using legacy::DTISamplerGeometry;

namespace {

// A grid with float-inexact anisotropic voxels, a straight pathway along x
// from the start box to the end box, both boxes four voxels wide.
struct Translating {
  Grid grid{20, 10, 10, Vector3<float>(1, 0.2f, 0), 0.6, 1.9f, 2.2f, 2.5f};
  legacy::DTIPathwayFactory factory;
  DTIMutationTranslatePath mutation{1.0, &factory, &grid.tensors, &grid.fa, nullptr, 1.0};
  PathPtr path;
  Translating() {
    mutation.terms().setStartBox(makeVector(4, 5, 5), makeVector(4, 4, 4));
    mutation.terms().setEndBox(makeVector(15, 5, 5), makeVector(4, 4, 4));
    // From x = 3 voxels to x = 15 voxels, at y = 5, z = 5.
    path = straightPath(Vector3<float>(3 * 1.9f, 5 * 2.2f, 5 * 2.5f), Vector3<float>(1, 0, 0), 24, 0.95f);
  }
};

}  // namespace

TEST(Translate, WithoutAPathwayNothingIsProposed) {
  Translating t;
  PathPtr proposed = t.path;
  EXPECT_EQ(t.mutation.proposeMutation(nullptr, proposed, 1.0), 0.0);
  EXPECT_EQ(proposed, nullptr);
}

TEST(Translate, RefusedAndAllowedMoves) {
  Translating t;
  // The first point on the start box's low x face (x = 2 voxels): any shift
  // with a negative x component moves it out.
  const PathPtr onFace =
      straightPath(Vector3<float>(2 * 1.9f, 5 * 2.2f, 5 * 2.5f), Vector3<float>(1, 0, 0), 24, 1.9f * 13 / 23);
  std::srand(29);
  int refused = 0, allowed = 0;
  for (int i = 0; i < 2000; ++i) {
    PathPtr proposed;
    const double r = t.mutation.proposeMutation(onFace, proposed, 1.0);
    const DTIVector s = t.mutation.lastShift();
    const DTIVector first = DTISamplerGeometry::toVoxels(
        makeVector(onFace->points()[0].x + s[0], onFace->points()[0].y + s[1], onFace->points()[0].z + s[2]), t.grid.voxel);
    const bool inStart = DTISamplerGeometry::inBox(first, makeVector(4, 5, 5), makeVector(4, 4, 4));
    if (s[0] < 0) {
      EXPECT_FALSE(inStart);
    }
    if (proposed == onFace) {
      ++refused;
      EXPECT_EQ(r, 0.0);
      continue;
    }
    ++allowed;
    EXPECT_TRUE(inStart);
    ASSERT_EQ(proposed->getNumPoints(), onFace->getNumPoints());
    EXPECT_EQ(proposed->getAlgorithmID(), 3);
    for (int k = 0; k < proposed->getNumPoints(); ++k) {
      const Vector3<float> d = proposed->points()[k] - onFace->points()[k];
      EXPECT_NEAR(d.x, s[0], 1e-5);
      EXPECT_NEAR(d.y, s[1], 1e-5);
      EXPECT_NEAR(d.z, s[2], 1e-5);
    }
    // At most one voxel per axis.
    EXPECT_LE(std::fabs(s[0]), 1.9f);
    EXPECT_LE(std::fabs(s[1]), 2.2f);
    EXPECT_LE(std::fabs(s[2]), 2.5f);
  }
  EXPECT_GT(refused, 800);
  EXPECT_GT(allowed, 800);
}

TEST(Translate, BoxesAreClosedAndAZeroSizeBoxHoldsItsPosition) {
  const DTIVector pos = makeVector(3.3f, -1.7f, 8.1f);
  const DTIVector zero = makeVector(0, 0, 0);
  EXPECT_TRUE(DTISamplerGeometry::inBox(pos, pos, zero));
  EXPECT_FALSE(DTISamplerGeometry::inBox(makeVector(std::nextafter(3.3f, 4.0f), -1.7f, 8.1f), pos, zero));
  // Faces exactly representable, so that the points on them are exact.
  const DTIVector centre = makeVector(3.25f, -1.75f, 8.125f), size = makeVector(2, 4, 0.5f);
  EXPECT_TRUE(DTISamplerGeometry::inBox(makeVector(2.25f, 0.25f, 8.375f), centre, size));  // on three faces
  EXPECT_TRUE(DTISamplerGeometry::inBox(makeVector(4.25f, -3.75f, 7.875f), centre, size));
  EXPECT_FALSE(DTISamplerGeometry::inBox(makeVector(std::nextafter(2.25f, 0.0f), 0, 8.1f), centre, size));
  EXPECT_FALSE(DTISamplerGeometry::inBox(makeVector(NAN, -1.75f, 8.125f), centre, size));
}

TEST(Translate, RatioTermsPerWeightType) {
  Translating t;
  t.mutation.terms().setAbsorptionRateNormal(0.7);
  t.mutation.terms().setSmoothnessStd(0.628);
  t.mutation.terms().setAbsorptionThreshold(0.15);
  // A pathway that bends, so that the prior and the likelihood change under a shift.
  std::vector<Vector3<float>> pts;
  for (int i = 0; i < 20; ++i)
    pts.push_back(Vector3<float>((3.5f + 0.6f * i) * 1.9f, (5 + 0.3f * std::sin(0.7f * i)) * 2.2f, 5.2f * 2.5f));
  const PathPtr bent = pathThrough(pts);
  for (DTIPathWeight w : {UNIF, PRIOR, LIKE, POST}) {
    t.mutation.setWeightType(w);
    std::srand(41);
    int compared = 0;
    for (int i = 0; i < 200 && compared < 20; ++i) {
      PathPtr proposed;
      const double b = 0.5;
      const double r = t.mutation.proposeMutation(bent, proposed, b);
      if (proposed == bent) continue;
      ++compared;
      const legacy::DTIPathwayTerms& terms = t.mutation.terms();
      double expected = terms.absorption(proposed.get()) - terms.absorption(bent.get());
      if (w == PRIOR || w == POST) expected += terms.prior(proposed.get(), b, 0.628) - terms.prior(bent.get(), b, 0.628);
      if (w == LIKE || w == POST)
        expected += terms.likelihood(proposed.get(), b, nullptr) - terms.likelihood(bent.get(), b, nullptr);
      EXPECT_NEAR(r, expected, 1e-9 * (1 + std::fabs(expected))) << "weight " << w;
      if (w == UNIF) {
        EXPECT_EQ(r, terms.absorption(proposed.get()) - terms.absorption(bent.get()));
      }
    }
    EXPECT_EQ(compared, 20) << "weight " << w;
  }
}

TEST(Translate, TheShiftIsAsLikelyAsItsReverse) {
  // The ratio has no proposal term: the density of a shift must equal that
  // of its negation. Odd moments vanish and each octant holds an eighth.
  Translating t;
  std::srand(97);
  const long n = 40000;
  long octant[8] = {0};
  double sum[3] = {0, 0, 0}, sumCube = 0, sumSq[3] = {0, 0, 0};
  for (long i = 0; i < n; ++i) {
    PathPtr proposed;
    t.mutation.proposeMutation(t.path, proposed, 1.0);
    const DTIVector s = t.mutation.lastShift();
    const double v[3] = {s[0] / 1.9, s[1] / 2.2, s[2] / 2.5};  // voxel units: within the unit ball
    EXPECT_LE(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0 + 1e-5);
    ++octant[(v[0] > 0) + 2 * (v[1] > 0) + 4 * (v[2] > 0)];
    for (int a = 0; a < 3; ++a) {
      sum[a] += v[a];
      sumSq[a] += v[a] * v[a];
    }
    sumCube += v[0] * v[1] * v[2];
  }
  for (int o = 0; o < 8; ++o) expectFrequency(octant[o], n, 0.125, "octant " + std::to_string(o));
  for (int a = 0; a < 3; ++a) {
    // u s has E[x^2] = E[u^2] / 3 = 1 / 9.
    EXPECT_NEAR(sum[a] / n, 0.0, 5 * std::sqrt(1.0 / 9 / n));
    EXPECT_NEAR(sumSq[a] / n, 1.0 / 9, 0.01);
  }
  EXPECT_NEAR(sumCube / n, 0.0, 5 * std::sqrt(1.0 / 9 / 9 / 9 / n) * 3);
}

TEST(Translate, WeightsMustBeFiniteAndNotNegative) {
  Grid grid(4, 4, 4, Vector3<float>(1, 0, 0), 0.5);
  legacy::DTIPathwayFactory factory;
  for (double w : {-1.0, double(NAN), double(INFINITY)})
    EXPECT_THROW(DTIMutationTranslatePath(w, &factory, &grid.tensors, &grid.fa, nullptr, 1.0), legacy::DTIFatalError);
  EXPECT_NO_THROW(DTIMutationTranslatePath(0.0, &factory, &grid.tensors, &grid.fa, nullptr, 1.0));
}
