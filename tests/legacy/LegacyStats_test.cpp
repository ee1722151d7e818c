// The older statistics against closed forms, the older uniform draw, the
// double-precision eigenvector and the box seed source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIMath.h"
#include "legacy/pathlib/DTIPathway.h"
#include "legacy/pathlib/DTIRandomSeedGenerator.h"
#include "legacy/pathlib/DTIScalarVolume.h"
#include "legacy/pathlib/DTIStats.h"
#include "legacy/pathlib/DTITensorVolume.h"
#include "legacy/pathlib/DTIVectorVolume.h"

using LPath = legacy::DTIPathway;
using legacy::DTIStats;
using legacy::DTIVector;
using legacy::makeVector;

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kInf = std::numeric_limits<double>::infinity();

// A pathway in mm whose segments turn by the given angles in the x-y plane.
std::unique_ptr<LPath> turning(const std::vector<double>& turnsDeg, int statistics = 6) {
  auto owned = std::make_unique<LPath>(legacy::PATHWAY_ALGORITHM_METROPOLIS);
  LPath& p = *owned;
  // The path starts at (1, 1, 2) with a heading of 0.3 radians, so its segments are not aligned
  // with an axis.
  double x = 1, y = 1, heading = 0.3;
  p.append(makeVector(float(x), float(y), 2));
  std::vector<double> turns = turnsDeg;
  // The leading 0 produces the first segment, which has no turn. N angles therefore give N + 2
  // points, and angle i sits at point i + 1: {0, 90} gives four points with the right angle at
  // point 2.
  turns.insert(turns.begin(), 0.0);
  for (double t : turns) {
    // The heading accumulates, so an angle is relative to the segment before it. Steps are 1 mm
    // long, up to the rounding of the coordinates to float.
    heading += t * kPi / 180;
    x += std::cos(heading);
    y += std::sin(heading);
    p.append(makeVector(float(x), float(y), 2));
  }
  legacy::DTIStatisticHeaderList headers;
  for (int s = 0; s < statistics; ++s)
    headers.push_back(std::make_unique<legacy::DTIPathwayStatisticHeader>("s", "l", true, true, true, s));
  p.initializePathStatistics(statistics, &headers, true);
  return owned;
}

// Log of the Watson density for cosine c and concentration k, without the constant that the
// callers subtract. The cosine is squared, so this form cannot tell a turn of 120 degrees from one
// of 60; the refusal of sharp turns has to come from a separate rule.
double watson(double c, double k) { return k * c * c - std::log(::DTIMath::hyper1F1(0.5, 1.5, k, 1e-9)); }

// State of the scripted random source, kept here because a plain function cannot capture anything.
// Fill the values and set scriptedAt to 0 before use; the index is not checked against the eight
// slots.
int scripted[8];
int scriptedAt = 0;
int scriptedRand() { return scripted[scriptedAt++]; }

}  // namespace

TEST(LegacyStats, PriorOfTurns) {
  struct Case {
    double turn;
    bool forbidden;
  };
  // A right angle still has a finite prior, while 120 degrees gives minus infinity.
  for (const Case c : {Case{0, false}, Case{30, false}, Case{90, false}, Case{120, true}}) {
    SCOPED_TRACE(c.turn);
    auto owned = turning({0, c.turn});
    LPath& p = *owned;  // 4 points, one turn at point 2 (point 1 straight)
    const double k = 3.5;
    // The call both returns the total and fills the pathway: slot 1 receives the log prior per
    // point and in total, slot 2 the turning angle per point, with a path total of 0.
    const double sum = DTIStats::computeLogPrior(&p, 1, 2, 1.0, false, k, -1, -1, 0, 0);
    const double cosT = std::cos(c.turn * kPi / 180);
    const double expected2 = c.forbidden ? -kInf : watson(cosT, k) - 1.84;
    EXPECT_NEAR(p.getPointStatistic(1, 1), watson(1, k) - 1.84, 1e-5);
    double localAngle = 0;
    const legacy::DTIVector a = p.getPointV(2) - p.getPointV(1);
    const legacy::DTIVector b = p.getPointV(3) - p.getPointV(2);
    // Exact equality, because the local function gets the same float segments as the whole-path
    // call. The comparison with the closed form needs a tolerance.
    EXPECT_EQ(p.getPointStatistic(2, 1), DTIStats::computeLocalLogPriorWatson(a, b, localAngle, k));
    if (c.forbidden)
      EXPECT_EQ(p.getPointStatistic(2, 1), -kInf);
    else
      EXPECT_NEAR(p.getPointStatistic(2, 1), expected2, 1e-5);
    // The Watson form does not clamp the cosine: a straight turn may round above 1.
    if (c.turn > 0) {
      EXPECT_NEAR(p.getPointStatistic(2, 2), c.turn * kPi / 180, 1e-3);
    }
    // The first and last points have no turn, so they hold 0 and add nothing to the sum.
    EXPECT_EQ(p.getPointStatistic(0, 1), 0.0);
    EXPECT_EQ(p.getPointStatistic(3, 1), 0.0);
    EXPECT_EQ(p.getPathStatistic(1), sum);
    EXPECT_EQ(p.getPathStatistic(2), 0.0);
    // Weight 0: every term 0, even the forbidden turn's.
    const double zero = DTIStats::computeLogPrior(&p, 1, 2, 0.0, false, k, -1, -1, 0, 0);
    // Multiplying minus infinity by 0 would give NaN, which fails this comparison. A weight of 0
    // must therefore replace the term instead of scaling it.
    EXPECT_EQ(zero, 0.0);
    EXPECT_EQ(p.getPointStatistic(2, 1), 0.0);
  }
}

TEST(LegacyStats, LocalMeasures) {
  double angle = 0, sd = 0;
  // e and t are perpendicular unit vectors: 0.6 * 0.8 - 0.8 * 0.6 = 0.
  const DTIVector e = makeVector(0.6f, 0.8f, 0), t = makeVector(0.8f, -0.6f, 0.0f);
  const DTIVector tilted = legacy::norm(makeVector(1, 1, 0.5f));
  const double plus = DTIStats::computeLocalLogLikelihood(e, tilted, 0.5, angle, sd);
  const double angle1 = angle;
  // A fibre direction has no sign, so reversing the tangent must change neither the value nor the
  // angle.
  const double minus = DTIStats::computeLocalLogLikelihood(e, legacy::operator-(tilted), 0.5, angle, sd);
  EXPECT_EQ(plus, minus) << "t and -t";
  EXPECT_EQ(angle, angle1);
  EXPECT_EQ(sd, ::DTIMath::getStdParker(0.5));
  // The third argument 0.95 is expected to act like 0.88 when the width is looked up. The last
  // argument is pi/2 here but pi in the smoothness prior, since an angle between axes ends at 90
  // degrees and a turn at 180.
  EXPECT_NEAR(DTIStats::computeLocalLogLikelihood(e, t, 0.95, angle, sd), ::DTIMath::lognormPDF(kPi / 2, 0, ::DTIMath::getStdParker(0.88), kPi / 2), 1e-6);
  EXPECT_NEAR(angle, kPi / 2, 1e-6);
  // The smoothness prior on a right angle, clamped cosine.
  EXPECT_NEAR(DTIStats::computeLocalLogPrior(e, t, angle, 0.628), ::DTIMath::lognormPDF(kPi / 2, 0, 0.628, kPi), 1e-6);
  // The product of e with itself may round slightly above 1 in float. Clamping keeps the angle at
  // exactly 0, as this equality requires.
  EXPECT_EQ(DTIStats::computeLocalLogPrior(e, e, angle, 0.628), ::DTIMath::lognormPDF(0, 0, 0.628, kPi));
  DTIVector out;
  // The difference (0, 3, 4) has length 5, so the y component is 0.6.
  DTIStats::computePathTangent(out, makeVector(1, 1, 1), makeVector(1, 4, 5));
  EXPECT_FLOAT_EQ(out[1], 0.6f);
  // With three points the two steps count equally: one along x and one along y give equal
  // components.
  DTIStats::computePathTangent(out, makeVector(0, 0, 0), makeVector(1, 0, 0), makeVector(1, 1, 0));
  EXPECT_FLOAT_EQ(out[0], out[1]);
}

TEST(LegacyStats, AbsorptionWeight) {
  // Voxels are 2 mm wide in x and 1 mm in y and z, so a point at x = 8 mm lies in voxel 4.
  legacy::DTIScalarVolume fa(10, 4, 4, 2.0, 1.0, 1.0);
  for (int x = 0; x < 10; ++x) fa.setScalar(x, 1, 1, 0.5);
  // A negative value marks the voxel as part of the mask, which matters once the valid flags are
  // set.
  fa.setScalar(0, 1, 1, -0.3);  // a mask voxel
  LPath p(legacy::PATHWAY_ALGORITHM_METROPOLIS);
  p.append(makeVector(0, 1, 1));   // voxel (0, 1, 1)
  p.append(makeVector(8, 1, 1));   // (4, 1, 1): white matter
  p.append(makeVector(16, 1, 1));  // (8, 1, 1)
  legacy::DTIStatisticHeaderList h;
  h.push_back(std::make_unique<legacy::DTIPathwayStatisticHeader>("A", "a", true, true, true, 0));
  p.initializePathStatistics(1, &h, true);
  // Box positions are voxel indices while path points are in mm. The last point, at 16 mm, falls
  // in voxel 8 and so lies in the end box.
  const DTIVector startPos = makeVector(0, 1, 1), endPos = makeVector(8, 1, 1), size = makeVector(1, 1, 1);
  // Valid flags false: the boxes count whole.
  double w = DTIStats::computeLogAbsorptionWeight(&p, 0, &fa, endPos, size, false, startPos, size, false, 0, 0, 0,
                                                  0.15, 0.9, 1.38e-87);
  // Both end points lie in their boxes and add 0. The middle point's 0.5 exceeds the threshold
  // 0.15, so it adds 0.9 as given.
  EXPECT_NEAR(w, 0.9, 1e-12);
  EXPECT_EQ(p.getPointStatistic(1, 0), 0.9);
  // End valid: the end voxel is not in the mask.
  w = DTIStats::computeLogAbsorptionWeight(&p, 0, &fa, endPos, size, true, startPos, size, true, 0, 0, 0, 0.15, 0.9,
                                           1.38e-87);
  // A single failing end point makes the whole sum minus infinity.
  EXPECT_EQ(w, -kInf);
  EXPECT_EQ(p.getPointStatistic(0, 0), 0.0) << "the start voxel is a mask voxel";
  // A gray-matter middle point.
  fa.setScalar(4, 1, 1, 0.1);
  w = DTIStats::computeLogAbsorptionWeight(&p, 0, &fa, endPos, size, false, startPos, size, false, 0, 0, 0, 0.15, 0.9,
                                           1.38e-87);
  // 0.1 is below the threshold, so the penalty applies. It enters as its logarithm, about -200,
  // whereas the 0.9 above enters unchanged.
  EXPECT_NEAR(w, std::log(1.38e-87), 1e-9);
  // A point outside the grid reads no data: FA 0, no mask.
  EXPECT_EQ(DTIStats::computeLocalAbsorptionRate(&fa, makeVector(40, 1, 1), makeVector(40, 1, 1), size, 0, 0.15), 0.0);
  // The value read outside is 0, which is below 0.15 but above -1, so lowering the threshold turns
  // the rate from 0 to 1.
  EXPECT_EQ(DTIStats::computeLocalAbsorptionRate(&fa, makeVector(40, 1, 1), makeVector(40, 1, 1), size, 0, -1), 1.0);
}

TEST(LegacyStats, LikelihoodFromPDFParametersAndPosterior) {
  legacy::DTIVectorVolume pdf;
  // Three voxels with 14 floats per voxel, stored one voxel after the other. Slots 0 to 2, 3 to 5
  // and 6 to 8 hold the three direction vectors.
  std::vector<float> v(3 * 14, 0.0f);
  auto voxel = [&](int i) { return &v[14 * i]; };
  for (int i = 0; i < 3; ++i) {
    float* p = voxel(i);
    p[2] = 1;            // e1 = z
    p[3] = 1;            // e2 = x
    p[7] = 1;            // e3 = y: the fibre
    p[10] = i == 1 ? 0.0f : -50.0f;  // v[10] = 0 at voxel 1
    p[11] = 0.6f;
    p[12] = p[13] = 1;
  }
  pdf.setFloatGrid(3, 1, 1, 14, v);
  pdf.setVoxelSize(2.0, 2.0, 2.0);
  legacy::DTITensorVolume tensors(3, 1, 1);
  tensors.setVoxelSize(2.0, 2.0, 2.0);
  LPath p(legacy::PATHWAY_ALGORITHM_METROPOLIS);
  // Points at 0, 2 and 4 mm fall in voxels 0, 1 and 2, so the path reads each parameter set once.
  for (int j = 0; j < 3; ++j) p.append(makeVector(2.0f * j, 0, 0));  // steps along x, across the fibre
  legacy::DTIStatisticHeaderList h;
  for (int s = 0; s < 6; ++s) h.push_back(std::make_unique<legacy::DTIPathwayStatisticHeader>("s", "l", true, true, true, s));
  p.initializePathStatistics(6, &h, true);
  const double like = DTIStats::computeLogLikelihood(&p, 3, 4, 5, &tensors, nullptr, makeVector(0, 0, 0),
                                                     makeVector(0, 0, 0), false, 0, 1.0, false, -1, -1, &pdf, 0.175,
                                                     0.15, 80);
  double k1, k2, k1z, k2z;
  // Stops the test if no concentrations can be computed, since k1 and k2 would be meaningless
  // below.
  ASSERT_TRUE(DTIStats::likelihoodConcentrations(voxel(0), 0.175, 0.15, 80, k1, k2));
  ASSERT_TRUE(DTIStats::likelihoodConcentrations(voxel(1), 0.175, 0.15, 80, k1z, k2z));
  const Vector3<float> x(1, 0, 0), e1(0, 0, 1), e2(1, 0, 0);
  const double t0 = ::DTIMath::logFB5PDF(x, e1, e2, k1, k2) - 2.53;
  const double t1 = ::DTIMath::logFB5PDF(x, e1, e2, k1z, k2z) - 2.53;
  // Voxels 0 and 2 hold the same parameters and give t0 twice; voxel 1, with its zero in slot 10,
  // gives t1.
  EXPECT_NEAR(like, 2 * t0 + t1, 1e-9);
  EXPECT_EQ(p.getPointStatistic(1, 3), t1) << "the same arithmetic as the local measure";
  EXPECT_NEAR(p.getPointStatistic(0, 5), kPi / 2, 1e-7) << "the angle to e1 (the tangent lies along e2)";
  // v[10] = 0 is taken as the largest concentration 205.
  std::vector<float> q(voxel(1), voxel(1) + 14);
  // Concentrations are stored with a minus sign, so -205 stands for the limit. Exact equality
  // below shows that 0 follows the same path.
  q[10] = -205;
  double k1b, k2b;
  ASSERT_TRUE(DTIStats::likelihoodConcentrations(q.data(), 0.175, 0.15, 80, k1b, k2b));
  EXPECT_EQ(k1b, k1z);
  EXPECT_EQ(k2b, k2z);
  // Weight 0 adds 0; a one-point range at the end adds 0.
  EXPECT_EQ(DTIStats::computeLogLikelihood(&p, 3, 4, 5, &tensors, nullptr, makeVector(0, 0, 0), makeVector(0, 0, 0),
                                           false, 0, 0.0, false, -1, -1, &pdf, 0.175, 0.15, 80), 0.0);
  // The pair 2, 2 limits the sum to the last point; -1, -1 in the other calls takes the whole
  // path.
  EXPECT_EQ(DTIStats::computeLogLikelihood(&p, 3, 4, 5, &tensors, nullptr, makeVector(0, 0, 0), makeVector(0, 0, 0),
                                           false, 0, 1.0, false, 2, 2, &pdf, 0.175, 0.15, 80), 0.0);
  // A step outside the grid reads no data: minus infinity.
  p.setPoint(1, makeVector(40, 0, 0));
  EXPECT_EQ(DTIStats::computeLogLikelihood(&p, 3, 4, 5, &tensors, nullptr, makeVector(0, 0, 0), makeVector(0, 0, 0),
                                           false, 0, 1.0, false, -1, -1, &pdf, 0.175, 0.15, 80), -kInf);

  // posterior(5, 2, 3, -1): prior plus likelihood, per pathway and per point.
  p.setPathStatistic(2, -1.5);
  // The prior and likelihood slots are set by hand, so the posterior does not depend on the calls
  // above. The numbers are exact in binary, which allows exact sums: -1.5 - 2.25 = -3.75 for the
  // path and 0.5 + 0.25 = 0.75 for point 1.
  p.setPathStatistic(3, -2.25);
  p.setPointStatistic(1, 2, 0.5);
  p.setPointStatistic(1, 3, 0.25);
  EXPECT_EQ(DTIStats::computeLogPosterior(&p, 5, 2, 3, -1), -3.75);
  EXPECT_EQ(p.getPathStatistic(5), -3.75);
  EXPECT_EQ(p.getPointStatistic(1, 5), 0.75);

  // A PDF volume of another length is refused with status 1.
  legacy::DTIVectorVolume wrong;
  wrong.setFloatGrid(1, 1, 1, 13, std::vector<float>(13, 0.0f));
  try {
    DTIStats::requirePDFVolume(&wrong);
    // Reached only if the 13-value volume was accepted without an exception.
    ADD_FAILURE();
  } catch (const legacy::DTIFatalError& e) {
    EXPECT_EQ(e.status(), 1);
    EXPECT_STREQ(e.what(), "FATAL: PDF parameters image does not have the right dimensions.");
  }
}

TEST(LegacyStats, SharedMeasuresAndMedianFA) {
  auto owned = turning({0, 0, 0});
    LPath& p = *owned;  // 5 points 1 mm apart
  EXPECT_NEAR(DTIStats::computeLength(&p, 0, 0), 4.0, 1e-5);
  // A nonzero third argument is taken as the step length: 4 segments * 0.5 = 2, exactly. With 0
  // the length is measured from the points, hence the tolerance above.
  EXPECT_EQ(DTIStats::computeLength(&p, 0, 0.5), 2.0);
  EXPECT_NEAR(DTIStats::computeCurvature(&p, 1), 0.0, 1e-4);
  EXPECT_EQ(DTIStats::computeSampleOrder(&p, 2, 7), 7);
  // On a straight path the distance between the ends equals the length.
  EXPECT_NEAR(DTIStats::computeEPDistance(&p, 3, 4, 5, 0), 4.0, 1e-5);
  legacy::DTIScalarVolume fa(10, 10, 10, 1, 1, 1);
  // Sorted, these are 0.2, 0.3, 0.4, 0.8 and 0.9, so the median is 0.4, while the mean would be
  // 0.52. Finding the median must not reorder the stored point values: point 1 keeps 0.9.
  const float vals[5] = {0.2f, 0.9f, 0.4f, 0.3f, 0.8f};
  for (int j = 0; j < 5; ++j) {
    const DTIVector pt = p.getPointV(j);
    // Rounds to the nearest 1 mm voxel. The points at x of about 1, 1.96, 2.91, 3.87 and 4.82 go
    // to voxels 1 to 5, so no value overwrites another.
    fa.setScalar(int(std::floor(pt[0] + 0.5)), int(std::floor(pt[1] + 0.5)), int(std::floor(pt[2] + 0.5)), vals[j]);
  }
  EXPECT_FLOAT_EQ(float(DTIStats::computeFA(&p, 4, &fa)), 0.4f);
  EXPECT_FLOAT_EQ(float(p.getPointStatistic(1, 4)), 0.9f);
  legacy::DTIScalarVolume big(10, 10, 10, 1, 1, 1);
  for (int j = 0; j < 5; ++j) {
    const DTIVector pt = p.getPointV(j);
    big.setScalar(int(std::floor(pt[0] + 0.5)), int(std::floor(pt[1] + 0.5)), int(std::floor(pt[2] + 0.5)), 1.5);
  }
  EXPECT_EQ(DTIStats::computeFA(&p, 4, &big), 0.0) << "a median above 1 is stored as 0";
}

TEST(LegacyMath, UniformDrawSkipsBothEndsAndEigenvector) {
  // The draws are the lowest value, the highest value and one between them. The first two must be
  // rejected, so three calls are used and the third gives the result.
  scripted[0] = 0;
  scripted[1] = 2147483647;
  scripted[2] = 1073741824;
  scriptedAt = 0;
  // The source is shared by the whole program. The old one is put back right after the draw,
  // before later code could read past the scripted values.
  const auto old = ::DTIMath::setRandSource(&scriptedRand);
  const double u = legacy::DTIMath::randzeroone();
  ::DTIMath::setRandSource(old);
  EXPECT_EQ(scriptedAt, 3);
  EXPECT_EQ(u, 1073741824 / 2147483647.0);

  TNT::Array2D<double> m(3, 3, 0.0);
  m[0][0] = 1;
  m[1][1] = -3;
  m[2][2] = 2;
  const DTIVector e = legacy::DTIMath::getMajorEigenvector(m);
  // The eigenvalues are 1, -3 and 2. The one of largest magnitude belongs to the y axis, and since
  // an eigenvector may point either way, its absolute value is compared.
  EXPECT_EQ(std::fabs(e[1]), 1.0f) << "largest magnitude, whatever its sign";
  std::srand(5);
  const DTIVector w = legacy::DTIMath::randWatsonVector(makeVector(0, 0, 1), 30);
  // Checks just the unit length, because the sequence of rand() differs between platforms.
  EXPECT_NEAR(legacy::abs(w), 1.0f, 1e-5);
  // Opposite vectors have angle 0 here: they are compared as axes, not as directions.
  EXPECT_NEAR(legacy::DTIMath::angle(makeVector(1, 0, 0), makeVector(-1, 0, 0)), 0.0, 1e-7);
}

TEST(LegacySeeds, BoxSourceDrawsPerAxisInSinglePrecision) {
  legacy::DTIRandomSeedGenerator g(makeVector(10, 20, 30), makeVector(2, 0, 4));
  std::srand(77);
  DTIVector seed;
  g.getNextSeed(seed);
  std::srand(77);
  // Repeats the draws after reseeding. A braced list is evaluated from left to right, so r[0]
  // belongs to x. The generator must call rand() once per axis in this order for the values to
  // agree.
  const float r[3] = {float(std::rand()), float(std::rand()), float(std::rand())};
  const float c[3] = {10, 20, 30}, s[3] = {2, 0, 4};
  // The expression keeps float arithmetic and this order of operations, because exact equality
  // depends on the rounding. For position 10 and size 2, a scaled draw of 0.25 gives 10 + 0.5 - 1
  // = 9.5, so the position is the centre of the box.
  for (int a = 0; a < 3; ++a) EXPECT_EQ(seed[a], c[a] + s[a] * (r[a] * 4.656612873077392578125e-10f) - s[a] / 2.0f);
  EXPECT_EQ(seed[1], 20.0f) << "size 0 gives the position itself";
  for (int i = 0; i < 200; ++i) {
    g.getNextSeed(seed);
    // Half the size lies on either side of the position: 10 - 1 = 9 up to 10 + 1 = 11, with both
    // bounds allowed.
    EXPECT_GE(seed[0], 9.0f);
    EXPECT_LE(seed[0], 11.0f);
  }
  EXPECT_EQ(g.getSize()[2], 4.0f);
}
