// The sampler's closed-form densities: segment lengths, absorption, tangent
// draws against their probabilities, and the Ola files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "ByteOrder.h"
#include "SamplerFixtures.h"
#include "TempDir.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIPathway.h"
#include "legacy/pathlib/DTIScalarVolume.h"
#include "legacy/pathlib/DTITensorVolume.h"
#include "legacy/pathlib/DTIVectorVolume.h"
#include "legacy/sampler/DTIProbTractUtils.h"

using kelvane::test::readFileBytes;
using kelvane::test::TempDir;
using kelvane::test::writeFileBytes;
using legacy::DTIProbTractUtils;
using legacy::DTIVector;
using legacy::makeVector;

namespace {

// Serves as the support bound of the lognormal prior that the lookup table test evaluates by hand.
constexpr double kPi = 3.14159265358979323846;

// Binomial check of an observed count against a probability (5 sigma).
void expectFrequency(long count, long n, double p, const std::string& what) {
  const double sigma = std::sqrt(n * p * (1 - p));
  EXPECT_NEAR(static_cast<double>(count), n * p, 5 * sigma + 1) << what;
}

// A 3 x 3 x 3 grid whose tensors have their major axis along dir (FA high).
struct TensorGrid {
  legacy::DTITensorVolume tensors{3, 3, 3};
  legacy::DTIScalarVolume fa{3, 3, 3, 1, 1, 1};
  explicit TensorGrid(Vector3<float> dir, double faValue = 0.8) {
    // The tensor below is built from products of the components, so its eigenvalues are a and r
    // only if dir has length 1. dir is a copy: a caller that needs the unit axis has to normalize
    // its own.
    dir.normalize();
    tensors.setVoxelSize(2.0, 2.0, 2.0);
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
          const double a = 1.7e-3, r = 0.3e-3;
          const double d[3] = {dir.x, dir.y, dir.z};
          // This is r I + (a - r) d d^T in the order xx, yy, zz, xy, xz, yz. Its eigenvalue is a
          // along dir and r across it: for dir (0, 0, 1) the result is (0.3e-3, 0.3e-3, 1.7e-3, 0,
          // 0, 0).
          const double six[6] = {r + (a - r) * d[0] * d[0], r + (a - r) * d[1] * d[1], r + (a - r) * d[2] * d[2],
                                 (a - r) * d[0] * d[1],     (a - r) * d[0] * d[2],     (a - r) * d[1] * d[2]};
          tensors.setTensor(x, y, z, six);
          fa.setScalar(x, y, z, faValue);
        }
  }
};

legacy::DTIVectorVolume pdfVolume(float q, float w1, float w2) {
  auto vol = samplertest::uniformPDF(2, 2, 2, Vector3<float>(0.48f, -0.6f, 0.64f), Vector3<float>(0.8f, 0.6f, 0.0f), q,
                                     w1, w2);
  vol->setVoxelSize(2.0, 2.0, 2.0);
  // The fixture hands out a pointer and this function returns by value, so the volume is moved out
  // of the pointee before the pointer is destroyed at the end of the function.
  return std::move(*vol);
}

}  // namespace

// Rows with the center at one end of the range expect 0.25 for no change plus the 0.375 of the
// side that does not exist, 0.625, for a value inside the range (7) and outside it (3, 50) alike.
// A range of one value, or one with lo above hi, expects 1. With center 10 in 7 to 12, the two
// steps up share 0.375 and so do the three steps down, while 13 lies outside and expects 0.
TEST(LegacyLengths, ProbabilityTable) {
  struct Case {
    unsigned value, center, lo, hi;
    double p;
  };
  const Case cases[] = {
      {3, 5, 5, 9, 0.625}, {50, 5, 5, 9, 0.625}, {5, 5, 5, 5, 1.0},  {7, 5, 5, 3, 1.0},   {7, 9, 5, 9, 0.625},
      {13, 10, 0, 20, 1.0 / 15}, {17, 10, 0, 20, 0.175 / 6}, {10, 10, 0, 20, 0.25}, {7, 10, 0, 20, 1.0 / 15},
      {3, 10, 0, 20, 0.175 / 6}, {11, 10, 7, 12, 0.375 / 2}, {8, 10, 7, 12, 0.375 / 3}, {13, 10, 7, 12, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(DTIProbTractUtils::getProbDrawClosedFormLength(c.value, c.center, c.lo, c.hi), c.p)
        << c.value << " " << c.center << " " << c.lo << " " << c.hi;
}

TEST(LegacyLengths, DrawsFollowTheMechanism) {
  // A fixed seed makes the rand() sequence the same on each run with one C library, so the 5 sigma
  // checks cannot fail now and then by chance.
  std::srand(1234);
  for (int i = 0; i < 2000; ++i) {
    // The center 8 lies above the range 5 to 7, and the draw must still land inside the range.
    const unsigned v = DTIProbTractUtils::drawClosedFormLength(8, 5, 7);
    ASSERT_GE(v, 5u);
    ASSERT_LE(v, 7u);
    ASSERT_EQ(DTIProbTractUtils::drawClosedFormLength(9, 6, 2), 6u) << "lo > hi takes hi = lo";
  }
  const long n = 200000;
  std::map<int, long> counts;
  // The map is keyed by the step from the center. The cast to int comes before the subtraction
  // because an unsigned 18 - 20 would wrap round instead of giving -2.
  for (long i = 0; i < n; ++i) ++counts[static_cast<int>(DTIProbTractUtils::drawClosedFormLength(20, 10, 30)) - 20];
  expectFrequency(counts[0], n, 0.25, "no change");
  // Away from the bounds each side holds 0.375: four steps of 0.05 and six of 0.175 / 6. With the
  // 0.25 for no change this gives 0.25 + 2 * (0.2 + 0.175) = 1. A step of 1 to 4 is expected 10000
  // times, a longer one about 5833 times.
  for (int d : {1, 2, 3, 4, -1, -4}) expectFrequency(counts[d], n, 0.05, "step " + std::to_string(d));
  for (int d : {5, 8, 10, -5, -10}) expectFrequency(counts[d], n, 0.175 / 6, "step " + std::to_string(d));
  // Steps of 11 would leave the range 10 to 30. count() looks up a key without inserting it,
  // unlike the operator[] used above.
  EXPECT_EQ(counts.count(11) + counts.count(-11), 0u);
  std::map<int, long> near;
  // From center 12 only two steps lead down to the bound 10, so they share the 0.375 of their side
  // equally: 0.1875 each, or about 37500 draws.
  for (long i = 0; i < n; ++i) ++near[static_cast<int>(DTIProbTractUtils::drawClosedFormLength(12, 10, 30)) - 12];
  for (int d : {-1, -2}) expectFrequency(near[d], n, 0.375 / 2, "short side " + std::to_string(d));
}

TEST(LegacyAbsorption, RateTable) {
  // Only three voxels are given an FA. The row at (0, 3, 3) relies on the others reading as 0,
  // which lies below the threshold 0.2 and so absorbs.
  legacy::DTIScalarVolume fa(4, 4, 4, 1, 1, 1);
  fa.setScalar(1, 1, 1, 0.5);
  fa.setScalar(2, 2, 2, -0.5);
  fa.setScalar(3, 3, 3, 0.1);
  const DTIVector pos = makeVector(1.5f, 1.5f, 1.5f), size = makeVector(1, 1, 1);
  struct Case {
    DTIVector p;
    double t, rate;
  };
  // The two rows at (3, 3, 3) straddle the threshold: FA 0.1 absorbs at 0.2 and passes at 0.05.
  // The two rows at (1, 1, 1) show that a negative threshold is not just a lower bar, since FA 0.5
  // passes at 0.2 but absorbs at -0.2.
  const Case cases[] = {
      {makeVector(1, 1, 1), 0.2, 0.0},  {makeVector(1, 1, 1), -0.2, 1.0}, {makeVector(2, 2, 2), 0.2, 1.0},
      {makeVector(3, 3, 3), 0.2, 1.0},  {makeVector(3, 3, 3), 0.05, 0.0}, {makeVector(0, 3, 3), 0.2, 1.0},
      {makeVector(9, 9, 9), 0.2, 1.0},  // outside the grid: FA 0, absorbs
  };
  for (const Case& c : cases)
    EXPECT_EQ(DTIProbTractUtils::computeCCBAbsorptionRate(&fa, c.p, pos, size, 0, c.t), c.rate) << c.p[0] << " " << c.t;
}

TEST(LegacyTangents, CCBDrawAgreesWithItsProbability) {
  TensorGrid g(Vector3<float>(-0.3f, 0.5f, 0.81f));
  const DTIVector pos = makeVector(1, 1, 1);
  const DTIVector prev = legacy::norm(makeVector(-0.2f, 0.6f, 0.7f));
  std::srand(99);
  int compared = 0;
  for (int i = 0; i < 400; ++i) {
    // With noAxis set, the distribution is centred on the previous tangent instead of the tensor's
    // principal axis. The expected axis below is chosen to match.
    for (bool noAxis : {false, true}) {
      DTIVector t;
      double drawn = 0, prob = 0;
      ASSERT_TRUE(DTIProbTractUtils::drawTangentFromClosedCCB(&g.tensors, &g.fa, pos, prev, t, drawn, POST, noAxis, 0.4));
      EXPECT_NEAR(legacy::abs(t), 1.0f, 1e-5);
      ASSERT_TRUE(DTIProbTractUtils::calcProbFromClosedCCB(&g.tensors, &g.fa, pos, prev, t, prob, POST, noAxis, 0.4));
      // The draw's polar angle reaches pi, the probability's axial angle pi/2:
      // they agree where the drawn angle is below 90 degrees.
      const Vector3<float> axis = noAxis ? legacy::toVector3(prev) : Vector3<float>(-0.3f, 0.5f, 0.81f).normalized();
      // An axis has no sign, so it is turned to the side of the previous tangent before the angle
      // of the draw is measured against it.
      const Vector3<float> d = legacy::dproduct(legacy::toDTIVector(axis), prev) >= 0 ? axis : -axis;
      // The margin of 0.02 instead of 0 keeps out draws close to 90 degrees, where rounding could
      // put the two angles on different sides of the limit.
      if (d.dot(legacy::toVector3(t)) > 0.02) {
        EXPECT_NEAR(prob, drawn, 2e-3);
        ++compared;
      }
    }
  }
  // At most 800 pairs can be compared. Asking for more than 600 keeps the test from passing
  // because the condition above skipped nearly all draws.
  EXPECT_GT(compared, 600);
}

TEST(LegacyTangents, FirstStepIsAnyTangentSummingToZero) {
  TensorGrid g(Vector3<float>(0.36f, 0.48f, 0.8f));
  // (1, -1, 0) is a real direction whose components sum to 0. The sampler recognises a first step
  // by that sum, so this tangent must behave just like the zero vector.
  const DTIVector pos = makeVector(1, 1, 1), zero = makeVector(0, 0, 0), odd = makeVector(1, -1, 0);
  const DTIVector t = legacy::norm(makeVector(0.3f, 0.5f, -0.7f));
  double a = 0, b = 0;
  ASSERT_TRUE(DTIProbTractUtils::calcProbFromClosedCCB(&g.tensors, &g.fa, pos, zero, t, a, POST, false, 0.4));
  ASSERT_TRUE(DTIProbTractUtils::calcProbFromClosedCCB(&g.tensors, &g.fa, pos, odd, t, b, POST, false, 0.4));
  EXPECT_EQ(a, b);
  DTIVector ta, tb;
  std::srand(5);
  ASSERT_TRUE(DTIProbTractUtils::drawTangentFromClosedCCB(&g.tensors, &g.fa, pos, zero, ta, a, POST, false, 0.4));
  // Seeding again with the same value replays the same random numbers. Both draws must then agree
  // exactly in tangent and in log probability, which shows that the previous tangent had no
  // influence.
  std::srand(5);
  ASSERT_TRUE(DTIProbTractUtils::drawTangentFromClosedCCB(&g.tensors, &g.fa, pos, odd, tb, b, POST, false, 0.4));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ta[i], tb[i]);
  EXPECT_EQ(a, b);
  // Outside the grid there is no draw and no density.
  DTIVector none;
  EXPECT_FALSE(DTIProbTractUtils::drawTangentFromClosedCCB(&g.tensors, &g.fa, makeVector(7, 1, 1), zero, none, a, POST, false, 0.4));
  EXPECT_EQ(a, -std::numeric_limits<double>::infinity());
  // A NaN tensor fails the draw rather than spinning.
  const double nan6[6] = {NAN, NAN, NAN, NAN, NAN, NAN};
  // The NaN tensor goes into the voxel that pos reads. This comes last because it changes the grid
  // that the checks above depend on.
  g.tensors.setTensor(1, 1, 1, nan6);
  EXPECT_FALSE(DTIProbTractUtils::drawTangentFromClosedCCB(&g.tensors, &g.fa, pos, zero, none, a, POST, false, 0.4));
}

TEST(LegacyTangents, SphDrawAgreesWithItsProbability) {
  for (float q : {-50.0f, -10.0f}) {  // the FB5 branch and the Watson branch
    SCOPED_TRACE(q);
    const legacy::DTIVectorVolume pdf = pdfVolume(q, 1.0f, 2.0f);
    const DTIVector pos = makeVector(0.2f, 0.9f, 1.1f);
    std::srand(321);
    // The zero vector makes the draw a first step, the second value a step with a previous
    // direction.
    for (const DTIVector& prev : {makeVector(0, 0, 0), legacy::norm(makeVector(0.5f, -0.3f, 0.8f))}) {
      for (int i = 0; i < 50; ++i) {
        DTIVector t;
        double drawn = 0, prob = 0;
        ASSERT_TRUE(DTIProbTractUtils::drawTangentFromClosedCCBSph(&pdf, pos, prev, t, drawn, POST, 0, 0.175, 0.15, 80));
        ASSERT_TRUE(DTIProbTractUtils::calcProbFromClosedCCBSph(&pdf, pos, prev, t, prob, POST, 0, 0.175, 0.15, 80));
        EXPECT_NEAR(prob, drawn, 1e-4);
        // A first step has no side to keep. Of the two previous tangents only the second has a
        // nonzero x component, so this test picks it out.
        if (prev[0] != 0) {
          // The constant is the cross product of the two axes given to pdfVolume. Its dot product
          // with this previous tangent is about 0.27, so the tangents drawn here must have a dot
          // product of at least 0 with it.
          const float cp = legacy::dproduct(legacy::toDTIVector(Vector3<float>(-0.384f, 0.512f, 0.768f)), prev);
          const float cn = legacy::dproduct(legacy::toDTIVector(Vector3<float>(-0.384f, 0.512f, 0.768f)), t);
          EXPECT_FALSE((cp >= 0 && cn < 0) || (cp < 0 && cn > 0)) << "the draw keeps the previous side of axis C";
        }
      }
    }
  }
  // A zero axis A has no density.
  legacy::DTIVectorVolume zero = pdfVolume(-50, 1, 1);
  // Eight voxels of 14 values each, all 0, replace the axes that pdfVolume filled in.
  std::vector<float> v(8 * 14, 0.0f);
  zero.setFloatGrid(2, 2, 2, 14, v);
  double lp = 0;
  EXPECT_FALSE(DTIProbTractUtils::calcProbFromClosedCCBSph(&zero, makeVector(0, 0, 0), makeVector(0, 0, 1), makeVector(0, 0, 1), lp, POST, 0, 0.175, 0.15, 80));
  EXPECT_EQ(lp, -std::numeric_limits<double>::infinity());
}

TEST(LegacyTangents, FirstDirectionAndCrankShaft) {
  legacy::DTIPathway p(legacy::PATHWAY_ALGORITHM_METROPOLIS);
  p.append(makeVector(0, 0, 0));
  p.append(makeVector(2, 0, 0));
  p.append(makeVector(4, 0, 0));
  // The pathway's points are in mm, while the position is in voxels and is scaled by the voxel
  // size first. The direction is then taken from the neighbouring pathway point to the position.
  const DTIVector voxel = makeVector(2, 2, 2), pos = makeVector(1, 1, 0);  // (2, 2, 0) mm
  // With true, the neighbour is the point after the second index: 0 gives point 1, and 2 asks for
  // a point 3 that does not exist. With false, it is the point before the first index: 3 gives
  // point 2, and 9 finds none.
  DTIVector d = DTIProbTractUtils::initFirstDir(true, &p, 0, 0, pos, voxel);
  EXPECT_FLOAT_EQ(d[1], 1.0f);  // from point 1 (2, 0, 0)
  d = DTIProbTractUtils::initFirstDir(false, &p, 3, 0, pos, voxel);
  // From (4, 0, 0) to (2, 2, 0) the difference is (-2, 2, 0), which normalizes to about (-0.707,
  // 0.707, 0).
  EXPECT_FLOAT_EQ(d[0], -std::sqrt(0.5f));  // from point 2 (4, 0, 0)
  d = DTIProbTractUtils::initFirstDir(true, &p, 0, 2, pos, voxel);
  EXPECT_EQ(d[0] + d[1] + d[2], 0.0f) << "no neighbour: a first step";
  d = DTIProbTractUtils::initFirstDir(false, &p, 9, 0, pos, voxel);
  EXPECT_EQ(d[0] + d[1] + d[2], 0.0f);

  std::srand(3);
  const DTIVector a = makeVector(0, 0, 0), b = makeVector(1.5f, 0, 0);  // 3 mm apart
  for (int i = 0; i < 20; ++i) {
    DTIVector t;
    double lp = 0;
    // The volumes may be null here because the draw needs only the two end points, the step length
    // and the voxel size.
    ASSERT_TRUE(DTIProbTractUtils::drawTangentFromClosedCrankShaft(nullptr, nullptr, a, b, a, 2.0, t, lp, POST, voxel));
    EXPECT_EQ(lp, -1.8);
    // Two segments of 2 mm close the 3 mm gap: the first leans 41.4 degrees off the axis.
    EXPECT_NEAR(t[0], 0.75f, 1e-5);
  }
  DTIVector t;
  double lp = 0;
  // The end point is 5 voxels of 2 mm away, which is 10 mm. Two segments of 2 mm span at most 4
  // mm, so no triangle closes and the call throws.
  EXPECT_THROW(DTIProbTractUtils::drawTangentFromClosedCrankShaft(nullptr, nullptr, a, makeVector(5, 0, 0), a, 2.0, t, lp, POST, voxel),
               legacy::DTIFatalError);
  // Even with all points equal and a step of 0 the log probability is the constant that the draw
  // reported, so it does not depend on the geometry.
  DTIProbTractUtils::calcProbFromClosedCrankShaft(nullptr, nullptr, a, a, a, a, 0, lp, POST, a);
  EXPECT_EQ(lp, -1.8);
}

TEST(LegacyTangents, ScaledPosteriorDraw) {
  TensorGrid g(Vector3<float>(0, 0, 1), 0.9);
  std::srand(8);
  double pn = 1, pm = 1;
  long along = 0;
  const int n = 300;
  for (int i = 0; i < n; ++i) {
    DTIVector t;
    ASSERT_TRUE(DTIProbTractUtils::drawTangentFromScaledPost(&g.tensors, &g.fa, makeVector(1, 1, 1), makeVector(0, 0, 0), t, pn, pm, LIKE));
    // The principal axis is z and has no sign, hence the absolute value. Uniform directions would
    // pass 0.9 in about one case in ten, some 30 of 300, so the 240 required below can only come
    // from the likelihood.
    if (std::fabs(t[2]) > 0.9f) ++along;
  }
  EXPECT_GT(along, n * 8 / 10) << "the likelihood concentrates draws along the principal axis";
  DTIVector t;
  ASSERT_TRUE(DTIProbTractUtils::drawTangentFromScaledPost(&g.tensors, &g.fa, makeVector(1, 1, 1), makeVector(0, 0, 1), t, pn, pm, POST));
  EXPECT_LE(pn, pm);
  // The uniform weighting succeeds with null volumes and a position outside the grid, while the
  // likelihood call after it must fail at that position.
  ASSERT_TRUE(DTIProbTractUtils::drawTangentFromScaledPost(nullptr, nullptr, makeVector(9, 9, 9), makeVector(0, 0, 1), t, pn, pm, UNIF));
  EXPECT_EQ(pn, 0.0);
  EXPECT_FALSE(DTIProbTractUtils::drawTangentFromScaledPost(&g.tensors, &g.fa, makeVector(9, 9, 9), makeVector(0, 0, 1), t, pn, pm, LIKE));
}

TEST(LegacyOla, TablesRoundTripAndMismatchesAreRefused) {
  TempDir dir;
  TensorGrid g(Vector3<float>(1, 0, 0));
  // Writes the direction file layout that the loader reads: a count, then three little-endian
  // floats per direction. Direction 0 is x, direction 1 is y and the rest are z, so a file of four
  // holds z twice.
  auto writeDirs = [&](const std::string& name, int n) {
    std::ofstream out(name, std::ios::binary);
    legacy::writeInt(n, out);
    for (int i = 0; i < n; ++i) {
      unsigned char b[12];
      const float v[3] = {i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i >= 2 ? 1.0f : 0.0f};
      for (int c = 0; c < 3; ++c) kelvane::storeLE<float>(b + 4 * c, v[c]);
      out.write(reinterpret_cast<char*>(b), 12);
    }
  };
  const std::string dirs = dir.file("dirs.bin"), lut = dir.file("lut.bin");
  writeDirs(dirs, 3);
  // No table exists at lut yet, so this call computes it from the tensors and writes it. The later
  // call with the same paths finds the file and reads it.
  legacy::DTIOlaTables made = DTIProbTractUtils::initOlaLookupTables(&g.tensors, &g.fa, dirs.c_str(), lut.c_str());
  ASSERT_EQ(made.directions.size(), 3u);
  const auto bytes = readFileBytes(lut);
  // Four 32-bit integers come first, then one float per direction and voxel: 16 + 4 * 3 * 27 = 340
  // bytes.
  ASSERT_EQ(bytes.size(), 16u + 4 * 3 * 27);
  EXPECT_EQ(kelvane::loadLE<std::int32_t>(bytes.data()), 3);
  EXPECT_EQ(kelvane::loadLE<std::int32_t>(bytes.data() + 12), 3);
  // Direction fastest: entry (x=1, y=0, z=0), direction 2 is the 6th value.
  EXPECT_EQ(kelvane::loadLE<float>(bytes.data() + 16 + 4 * (3 * 1 + 2)), made.likelihoodTable()[2][0][0][1]);
  EXPECT_GT(made.likelihoodTable()[0][1][1][1], made.likelihoodTable()[1][1][1][1]) << "along the principal axis";
  EXPECT_EQ(made.priorTable()[0][1], made.priorTable()[1][0]);
  double angle;
  // A direction makes an angle of 0 with itself. The function returns a logarithm and the table
  // holds plain densities, hence the exp.
  EXPECT_FLOAT_EQ(made.priorTable()[0][0], float(std::exp(::DTIMath::lognormPDF(0, 0, 0.628, kPi))));
  (void)angle;

  legacy::DTIOlaTables read = DTIProbTractUtils::initOlaLookupTables(&g.tensors, &g.fa, dirs.c_str(), lut.c_str());
  // i runs over the voxels with x fastest: i = 14 gives z = 1, y = 1, x = 2. Floats written and
  // read back must match to the bit, so equality is exact.
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < 27; ++i)
      EXPECT_EQ(read.likelihoodTable()[d][i / 9][(i / 3) % 3][i % 3], made.likelihoodTable()[d][i / 9][(i / 3) % 3][i % 3]);

  // Returns the status of the fatal error, or 0 when the tables load, so that each refusal below
  // fits on one line.
  auto statusOf = [&](const std::string& d, const std::string& l, const legacy::DTITensorVolume* t) {
    try {
      DTIProbTractUtils::initOlaLookupTables(t, &g.fa, d.c_str(), l.c_str());
    } catch (const legacy::DTIFatalError& e) {
      return e.status();
    }
    return 0;
  };
  writeDirs(dir.file("four.bin"), 4);
  EXPECT_EQ(statusOf(dir.file("four.bin"), lut, &g.tensors), -1);  // "Dirs don't match Like LUT."
  legacy::DTITensorVolume other(3, 3, 2);
  EXPECT_EQ(statusOf(dirs, lut, &other), -1);  // another grid
  auto cut = bytes;
  // One float less makes the file shorter than its own header says.
  cut.resize(cut.size() - 4);
  writeFileBytes(dir.file("short.bin"), cut);
  EXPECT_EQ(statusOf(dirs, dir.file("short.bin"), &g.tensors), -1);
  EXPECT_EQ(statusOf(dir.file("missing.bin"), lut, &g.tensors), -1);
  EXPECT_EQ(statusOf(dirs, lut, nullptr), -1);
  // The table does not exist, so it is computed, but its folder is missing and it cannot be
  // written. This failure reports status 1, unlike the refused inputs above with -1.
  EXPECT_EQ(statusOf(dirs, dir.file("no/such/dir/lut.bin"), &g.tensors), 1);
  EXPECT_FALSE(kelvane::test::fileExists(dir.file("no/such/dir/lut.bin")));
}

TEST(LegacyOla, ATableThatIsThereButCannotBeOpenedIsRefusedNotComputedOver) {
  TempDir dir;
  TensorGrid g(Vector3<float>(1, 0, 0));
  const std::string dirs = dir.file("dirs.bin"), lut = dir.file("lut.bin");
  {
    std::ofstream out(dirs, std::ios::binary);
    legacy::writeInt(1, out);
    // The zeroed buffer needs only its first float set to hold the direction (1, 0, 0).
    unsigned char b[12] = {};
    kelvane::storeLE<float>(b, 1.0f);
    out.write(reinterpret_cast<char*>(b), 12);
  }
  const std::vector<unsigned char> old = {'o', 'l', 'd'};
  writeFileBytes(lut, old);
  // Another user than the file's, who may write the folder but not read the
  // table (root reads every file).
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  // The direction file stays readable for other users, so the failure can only come from the
  // table.
  ASSERT_EQ(::chmod(dirs.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(lut.c_str(), 0), 0);
  // The block runs in a child process, so giving up root there leaves this process unchanged. Exit
  // code 3 means that the user could not be changed, 4 a wrong status and 5 that nothing was
  // thrown.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(3);
        try {
          DTIProbTractUtils::initOlaLookupTables(&g.tensors, &g.fa, dirs.c_str(), lut.c_str());
        } catch (const legacy::DTIFatalError& e) {
          // The pattern of the exit check is matched against the child's stderr, so the message
          // has to be printed there.
          std::fprintf(stderr, "%s\n", e.what());
          std::_Exit(e.status() == -1 ? 0 : 4);
        }
        std::_Exit(5);
      },
      ::testing::ExitedWithCode(0), "Like LUT .*lut.bin cannot be opened for reading: Permission denied");
  // Without read permission this process could not check the content either, unless it runs as
  // root.
  ASSERT_EQ(::chmod(lut.c_str(), 0644), 0);
  EXPECT_EQ(readFileBytes(lut), old);
}

// A 2 x 2 x 2 PDF-parameter volume of orthonormal axes, value c of voxel
// (x, y, z) set to v.
legacy::DTIVectorVolume pdfWith(int x, int y, int z, int c, float v) {
  auto vol = samplertest::uniformPDF(2, 2, 2, Vector3<float>(0, 0.6f, 0.8f), Vector3<float>(1, 0, 0), -50, 1, 2);
  // Copies all 8 records of 14 floats, starting from the pointer to voxel (0, 0, 0), because the
  // grid is set again as a whole.
  std::vector<float> values(vol->getVectorElements(0, 0, 0), vol->getVectorElements(0, 0, 0) + 8 * 14);
  // A negative c leaves the volume as it was built. Voxel (1, 0, 1) is record 1 + 2 * (0 + 2 * 1)
  // = 5, so its values start at index 70.
  if (c >= 0) values[14 * (x + 2 * (y + 2 * z)) + c] = v;
  vol->setFloatGrid(2, 2, 2, 14, values);
  vol->setVoxelSize(2.0, 2.0, 2.0);
  return std::move(*vol);
}

TEST(LegacyTangents, ADrawNoRecordCanGiveEndsAtItsCapNamingTheVoxel) {
  // Values the volume check refuses at load, here fed to the draw directly:
  // every envelope draw is rejected, and the draw gives up at its cap.
  for (float huge : {3e38f, -3e38f}) {
    SCOPED_TRACE(huge);
    const legacy::DTIVectorVolume pdf = pdfWith(1, 0, 1, 0, huge);
    std::srand(11);
    DTIVector t;
    double lp = 0;
    std::string message;
    int status = 0;
    testing::internal::CaptureStderr();
    try {
      DTIProbTractUtils::drawTangentFromClosedCCBSph(&pdf, makeVector(1, 0, 1), makeVector(0, 0, 0), t, lp, POST, 0,
                                                     0.175, 0.15, 80);
    } catch (const legacy::DTIFatalError& e) {
      message = e.what();
      status = e.status();
    }
    // The capture must be ended whether or not the draw threw, so this stands after the catch. If
    // nothing was thrown, status is still 0 and the next check fails.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(message.find("voxel (1, 0, 1) of the PDF parameters volume: 1000000 direction draws"), std::string::npos)
        << message;
    EXPECT_NE(message.find("Likely causes"), std::string::npos) << message;
    EXPECT_NE(err.find("Still rejecting samples after 1000000 attempts"), std::string::npos);
  }
}

TEST(LegacyTangents, PDFRecordsNoDirectionCanBeDrawnFromAreRefusedByVoxel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    int component;
    float value;
    const char* why;
  } cases[] = {
      {0, 3e38f, "not finite or of magnitude above 1e30"}, {4, -3e38f, "not finite or of magnitude above 1e30"},
      {10, nan, "not finite"},                              {13, inf, "not finite"},
      {11, 2e30f, "magnitude above 1e30"},                  {0, 0.9f, "not unit vectors orthogonal"},
      {7, 0.3f, "not unit vectors orthogonal"},             {2, 1e-30f, "not unit vectors orthogonal"},
  };
  // Component -1 changes nothing, so this shows that the unmodified volume passes and that the
  // refusals below come from the one value each case sets.
  EXPECT_NO_THROW(DTIProbTractUtils::requireUsablePDFRecords(pdfWith(0, 0, 0, -1, 0), "pdf.nii.gz"));
  // A voxel without data (all values 0, or axes all 0) is no fault.
  for (int c = 0; c < 9; ++c) {
    legacy::DTIVectorVolume empty = pdfWith(0, 1, 0, c, 0);
    std::vector<float> values(empty.getVectorElements(0, 0, 0), empty.getVectorElements(0, 0, 0) + 8 * 14);
    // Record 2, voxel (0, 1, 0), loses its nine axis values but keeps the other five. Record 3,
    // voxel (1, 1, 0), loses all 14. These are the two forms of a voxel without data.
    std::fill(values.begin() + 14 * 2, values.begin() + 14 * 2 + 9, 0.0f);
    std::fill(values.begin() + 14 * 3, values.begin() + 14 * 4, 0.0f);
    empty.setFloatGrid(2, 2, 2, 14, values);
    EXPECT_NO_THROW(DTIProbTractUtils::requireUsablePDFRecords(empty, "pdf.nii.gz"));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.component) + " = " + std::to_string(c.value));
    std::string message;
    int status = 0;
    try {
      // The voxel (0, 1, 1) has a different index on x than on y and z, so a message that named
      // the axes in reverse order would not match.
      DTIProbTractUtils::requireUsablePDFRecords(pdfWith(0, 1, 1, c.component, c.value), "pdf.nii.gz");
    } catch (const legacy::DTIFatalError& e) {
      message = e.what();
      status = e.status();
    }
    EXPECT_EQ(status, 1);
    EXPECT_NE(message.find("The PDF parameters volume pdf.nii.gz holds at voxel (0, 1, 1) "), std::string::npos)
        << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
  }
}
