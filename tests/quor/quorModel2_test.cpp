// The forward model and the network score in process: the signal of one
// fascicle and of the isotropic compartments against closed forms (tangents
// and b-vectors in several octants), the per-voxel update, the prediction,
// the voxel score and the fraction fit with their tie rules, the allocating
// and the buffer forms giving identical bits, and seeded add/remove sequences
// on the fixture keeping the cache, the sum, the maps and the network list
// consistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>

#include <boost/make_shared.hpp>

#include "DTIMath.h"
#include "QuorFixture.h"
#include "QuorTestUtil.h"
#include "quorDistinctVoxels.h"
#include "quorModel2.h"
#include "quorPDBManager.h"

using kelvane::test::TempDir;
using V3 = Vector3<float>;

namespace {

constexpr float kS0 = 1000.0f;
constexpr double kDl = 2.0, kDr = 0.275, kDcsf = 3.1, kDgm = 0.85;

V3 unit(float x, float y, float z) { return V3(x, y, z).normalized(); }

std::vector<float> toVec(const TNT::Array1D<float>& a) {
  std::vector<float> v;
  for (int i = 0; i < a.dim(); ++i) v.push_back(a[i]);
  return v;
}

TNT::Array1D<float> toTNT(const std::vector<float>& v) {
  TNT::Array1D<float> a(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a[static_cast<int>(i)] = v[i];
  return a;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// gᵀDg for a unit tangent t: dl·(g·t)² + dr·(|g|² - (g·t)²), in double.
double quadForm(const V3& g, const V3& t) {
  const double gt = double(g.x) * t.x + double(g.y) * t.y + double(g.z) * t.z;
  const double gg = double(g.x) * g.x + double(g.y) * g.y + double(g.z) * g.z;
  return kDl * gt * gt + kDr * (gg - gt * gt);
}

// A 4 x 3 x 2 observation with K b-vectors and the model made from it.
struct Small {
  quorData I;
  quorModel2 S;
  explicit Small(const std::vector<V3>& q, float w = 0.5f) {
    quortest::setObservation(I, {0, 3, 0, 2, 0, 1}, 2.0, q, kS0);
    S.CreateFromI(I, 200.0f, w, 1.0f);
  }
  std::vector<float> signal(const quorVoxel& v) const {
    const float* F = S.volFascSignal->getVectorPtr(v[0], v[1], v[2]);
    return std::vector<float>(F, F + S.numMeasurements());
  }
  float volumeAt(const quorVoxel& v) const { return S.volFascVolume->getScalar(v[0], v[1], v[2]); }
  unsigned countAt(const quorVoxel& v) const { return S.volFascCount->getScalar(v[0], v[1], v[2]); }
};

const std::vector<V3> kQ = {V3(0, 0, 0), unit(1, 1, 0), unit(-1, 0.3f, 0.8f), unit(0.2f, -0.9f, -0.4f),
                            unit(0.7f, 0.1f, -0.7f)};

}  // namespace

// ----- the signal of one fascicle and of the isotropic compartments -----------------

TEST(quorModel2Signal, ClosedFormsTable) {
  const V3 t = unit(-0.3f, 0.5f, -0.81f);          // every sign, first component non-zero
  const V3 tz(0.0f, -0.6f, 0.8f);                  // first component zero: another perpendicular
  const V3 perp = unit(0.5f, 0.3f, 0.0f).cross(t).normalized();
  const V3 u = unit(0.4f, -0.2f, 0.89f);
  struct Row {
    const char* what;
    V3 t, g;
    double fascicle, water, gray;  // expected signal over S0
  } rows[] = {
      {"unweighted", t, V3(0, 0, 0), 1.0, 1.0, 1.0},
      {"g along t", t, t, std::exp(-kDl), std::exp(-kDcsf), std::exp(-kDgm)},
      {"g against t", t, -t, std::exp(-kDl), std::exp(-kDcsf), std::exp(-kDgm)},
      {"g across t", t, perp, std::exp(-kDr), std::exp(-kDcsf), std::exp(-kDgm)},
      {"first component zero, along", tz, tz, std::exp(-kDl), std::exp(-kDcsf), std::exp(-kDgm)},
      {"first component zero, across", tz, V3(1, 0, 0), std::exp(-kDr), std::exp(-kDcsf), std::exp(-kDgm)},
      // |g| = 2: the isotropic compartments weight by |g|, the fascicle by |g|².
      {"|g| = 2", t, u * 2.0f, std::exp(-4.0 * quadForm(u, t)), std::exp(-2.0 * kDcsf), std::exp(-2.0 * kDgm)},
      {"|g| = 2 along t", tz, tz * 2.0f, std::exp(-4.0 * kDl), std::exp(-2.0 * kDcsf), std::exp(-2.0 * kDgm)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Small s({r.g});
    const double b = s.S.bValue();
    EXPECT_NEAR(b, 1.0, 1e-15);
    const TNT::Array1D<float> F = quorModel2::calcSingleWMForwardModel({r.g}, kS0, b, kDl, kDr, r.t);
    ASSERT_EQ(F.dim(), 1);
    EXPECT_NEAR(F[0], kS0 * r.fascicle, 1e-5 * kS0);
    EXPECT_NEAR(s.S.vCSFSignal[0], r.water, 1e-6);
    EXPECT_NEAR(s.S.vGMSignal[0], r.gray, 1e-6);
    if (r.g.lengthSquared() == 0.0f) {
      // Exactly S0 in every compartment.
      EXPECT_EQ(F[0], kS0);
      EXPECT_EQ(s.S.vCSFSignal[0], 1.0f);
      EXPECT_EQ(s.S.vGMSignal[0], 1.0f);
    }
  }
}

TEST(quorModel2Signal, AShortTangentIsUsedUnchanged) {
  const V3 t(0.5f, 0.5f, 0.0f);  // a merged orientation, |t|² = 0.5
  V3 p1, p2;
  DTIMath::getPerpVectors(t, p1, p2);
  EXPECT_NEAR(p1.length(), 1.0f, 1e-6f);
  EXPECT_NEAR(p2.length(), t.length(), 1e-6f);
  const TNT::Array2D<float> D = quorModel2::getFascMatrix(t, kDl, kDr);
  const TNT::Array2D<float> Dn = quorModel2::getFascMatrix(t.normalized(), kDl, kDr);
  double trace = 0;
  for (int r = 0; r < 3; ++r) {
    trace += D[r][r];
    for (int c = 0; c < 3; ++c) {
      const double want = kDl * t[r] * t[c] + kDr * (double(p1[r]) * p1[c] + double(p2[r]) * p2[c]);
      EXPECT_NEAR(D[r][c], want, 1e-6) << r << "," << c;
    }
  }
  EXPECT_NEAR(trace, kDl * 0.5 + kDr * 1.5, 1e-6);
  EXPECT_GT(std::fabs(D[0][0] - Dn[0][0]), 0.1f);  // not normalised first
  // The zero tangent gives the zero tensor (no perpendicular vectors).
  const TNT::Array2D<float> Z = quorModel2::getFascMatrix(V3(0, 0, 0), kDl, kDr);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Z[r][c], 0.0f);
}

// The buffer forms of the hot path give the TNT forms' bits, over tangents
// and b-vectors of every octant and length.
TEST(quorModel2Signal, BufferFormsMatchTheAllocatingFormsBitForBit) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> c(-1.5f, 1.5f);
  std::vector<V3> q;
  for (int m = 0; m < 40; ++m) q.emplace_back(c(rng), c(rng), c(rng));
  q[3] = V3(0, 0, 0);
  q[5] = V3(0, c(rng), 0);
  for (int trial = 0; trial < 200; ++trial) {
    V3 t(c(rng), c(rng), c(rng));
    if (trial % 7 == 0) t.x = 0.0f;
    if (trial % 11 == 0) t.y = 0.0f;
    const TNT::Array2D<float> D = quorModel2::getFascMatrix(t, kDl, kDr);
    float Dr[3][3];
    quorModel2::getFascMatrix(t, kDl, kDr, Dr);
    for (int r = 0; r < 3; ++r)
      for (int cc = 0; cc < 3; ++cc) ASSERT_TRUE(sameBits(D[r][cc], Dr[r][cc])) << trial;
    const double S0 = 500.0 + trial;
    const std::vector<float> a = toVec(quorModel2::calcSingleWMForwardModel(q, S0, 1.0, kDl, kDr, t));
    std::vector<float> b(q.size());
    quorModel2::calcSingleWMForwardModel(q.data(), q.size(), S0, 1.0, kDl, kDr, t, b.data());
    for (std::size_t m = 0; m < q.size(); ++m) ASSERT_TRUE(sameBits(a[m], b[m])) << trial << " " << m;
    const std::vector<float> tens = toVec(quorModel2::calcTensorModel(q, S0, 1.0, D));
    for (std::size_t m = 0; m < q.size(); ++m) ASSERT_TRUE(sameBits(a[m], tens[m]));

    // Prediction and score from the same parts.
    std::vector<float> GM(q.size()), CSF(q.size()), obs(q.size());
    for (std::size_t m = 0; m < q.size(); ++m) {
      GM[m] = std::fabs(c(rng));
      CSF[m] = std::fabs(c(rng));
      obs[m] = a[m] + 50.0f * c(rng);
    }
    const float rw = std::fabs(c(rng)) / 1.5f, cg = std::fabs(c(rng)) / 1.5f, vWM = 8.0f * std::fabs(c(rng));
    const std::vector<float> p1 = toVec(
        quorModel2::getCachedForwardModel(rw, cg, float(S0), toTNT(a), toTNT(GM), toTNT(CSF), vWM, 8.0f));
    std::vector<float> p2(q.size());
    quorModel2::getCachedForwardModel(rw, cg, float(S0), a.data(), GM.data(), CSF.data(), q.size(), vWM, 8.0f,
                                      p2.data());
    for (std::size_t m = 0; m < q.size(); ++m) ASSERT_TRUE(sameBits(p1[m], p2[m]));
    const double s1 = quorModel2::calcScore(toTNT(obs), toTNT(p1), vWM, 8.0f, 0.3f, 48.0 * 48.0);
    const double s2 = quorModel2::calcScore(obs.data(), obs.size(), p2.data(), p2.size(), vWM, 8.0f, 0.3f, 48.0 * 48.0);
    ASSERT_TRUE(sameBits(s1, s2));
    double rwA = 0, cA = 0, rwB = 0, cB = 0;
    const double f1 = quorModel2::optimizeRatios(false, S0, toTNT(obs), rwA, cA, 0.1, 2u, 8.0f, 0.0f, toTNT(a),
                                                 toTNT(GM), toTNT(CSF), 48.0 * 48.0);
    const double f2 = quorModel2::optimizeRatios(false, S0, obs.data(), obs.size(), rwB, cB, 0.1, 2u, 8.0f, 0.0f,
                                                 a.data(), GM.data(), CSF.data(), q.size(), 48.0 * 48.0, p2.data());
    ASSERT_TRUE(sameBits(f1, f2));
    ASSERT_TRUE(sameBits(rwA, rwB));
    ASSERT_TRUE(sameBits(cA, cB));
  }
}

// The rounding the search's acceptance relies on: single-precision misfit
// summed in ascending order, widened before the division; the prediction
// blended in single precision in its written order.
TEST(quorModel2Signal, ScoreAndPredictionKeepTheirPrecisionSteps) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> v(0.0f, 1200.0f);
  int differsFromDoubleSum = 0;
  for (int trial = 0; trial < 100; ++trial) {
    const std::size_t K = 64;
    std::vector<float> obs(K), pred(K);
    for (std::size_t m = 0; m < K; ++m) {
      obs[m] = v(rng);
      pred[m] = v(rng);
    }
    const float w = 0.25f, vWM = 9.5f, vVox = 8.0f;
    float SS = 0.0f;
    double SSd = 0.0;
    for (std::size_t m = 0; m < K; ++m) {
      const float d = pred[m] - obs[m];
      SS += d * d;
      SSd += double(d) * d;
    }
    const float weighted = SS * -(1.0f - w);
    const float p = ((w * -100.0f) * (vWM - vVox)) / vVox;
    const double want = double(weighted) / (double(K) * 4.0) + double(p) * 0.08;
    const double got = quorModel2::calcScore(obs.data(), K, pred.data(), K, vWM, vVox, w, 4.0);
    ASSERT_TRUE(sameBits(got, want)) << trial;
    const double viaDouble = SSd * -(1.0 - w) / (double(K) * 4.0) + double(p) * 0.08;
    differsFromDoubleSum += sameBits(got, viaDouble) ? 0 : 1;

    const float rw = 0.375f, c = 0.3f, S0 = 987.0f;
    std::vector<float> F(K), GM(K), CSF(K), out(K);
    for (std::size_t m = 0; m < K; ++m) {
      F[m] = v(rng);
      GM[m] = v(rng) / 1200.0f;
      CSF[m] = v(rng) / 1200.0f;
    }
    // vVox <= 0: the fraction is dRw; h = 1 - rw in double, cs rounded to float.
    quorModel2::getCachedForwardModel(rw, c, S0, F.data(), GM.data(), CSF.data(), K, 0.0f, 0.0f, out.data());
    const float cs = static_cast<float>(c * (1.0 - double(rw)));
    for (std::size_t m = 0; m < K; ++m) {
      const float expect = (rw * F[m] + (cs * S0) * GM[m]) + ((1.0f - (cs + rw)) * S0) * CSF[m];
      ASSERT_TRUE(sameBits(out[m], expect)) << trial << " " << m;
    }
  }
  EXPECT_GT(differsFromDoubleSum, 10);  // the table tells the two summations apart
}

// ----- the per-voxel update and the prediction ---------------------------------------

TEST(quorModel2Voxel, PassagesInAndOutKeepTheVolumeWeightedMean) {
  Small s(kQ);
  const quorVoxel v{1, 2, 0};
  const V3 t1 = unit(0.3f, -0.8f, 0.5f), t3 = unit(-0.9f, 0.1f, -0.4f);
  const std::vector<float> s1 = toVec(quorModel2::calcSingleWMForwardModel(kQ, kS0, s.S.bValue(), kDl, kDr, t1));
  const std::vector<float> s3 = toVec(quorModel2::calcSingleWMForwardModel(kQ, kS0, s.S.bValue(), kDl, kDr, t3));

  EXPECT_TRUE(s.S.deltaFascicleVoxel(v, t1, 1.0f, s.I, 1));
  EXPECT_TRUE(s.S.deltaFascicleVoxel(v, t3, 3.0f, s.I, 1));
  EXPECT_EQ(s.countAt(v), 2u);
  EXPECT_EQ(s.volumeAt(v), 4.0f);
  std::vector<float> F = s.signal(v);
  for (std::size_t m = 0; m < kQ.size(); ++m) EXPECT_NEAR(F[m], (1.0 * s1[m] + 3.0 * s3[m]) / 4.0, 1e-3) << m;

  s.S.deltaFascicleVoxel(v, t3, 3.0f, s.I, -1);
  EXPECT_EQ(s.countAt(v), 1u);
  EXPECT_EQ(s.volumeAt(v), 1.0f);
  F = s.signal(v);
  for (std::size_t m = 0; m < kQ.size(); ++m) EXPECT_NEAR(F[m], s1[m], 1e-3) << m;

  // The last passage out empties the voxel exactly; a removal from an empty
  // voxel leaves it empty.
  for (int pass = 0; pass < 2; ++pass) {
    s.S.deltaFascicleVoxel(v, t1, 1.0f, s.I, -1);
    EXPECT_EQ(s.countAt(v), 0u);
    EXPECT_EQ(s.volumeAt(v), 0.0f);
    for (float f : s.signal(v)) EXPECT_EQ(f, 0.0f);
  }
}

TEST(quorModel2Voxel, MaskedVoxelsAndZeroVolumesChangeNothing) {
  Small s(kQ);
  s.I.volMask = quortest::volume(s.I, 1, 1.0f);
  s.I.volMask->setScalar(0.0f, 2, 1, 1);
  const V3 t = unit(1, 2, 3);
  struct Case {
    const char* what;
    quorVoxel v;
    float vf;
    int dir;
  } cases[] = {{"masked in", {2, 1, 1}, 2.0f, 1}, {"masked out", {2, 1, 1}, 2.0f, -1}, {"vf 0 in", {0, 0, 0}, 0.0f, 1},
               {"vf 0 out", {0, 0, 0}, 0.0f, -1}, {"-0 in", {1, 1, 1}, -0.0f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(s.S.deltaFascicleVoxel(c.v, t, c.vf, s.I, c.dir));
    EXPECT_EQ(s.countAt(c.v), 0u);
    EXPECT_EQ(s.volumeAt(c.v), 0.0f);
    for (float f : s.signal(c.v)) EXPECT_EQ(f, 0.0f);
  }
}

TEST(quorModel2Voxel, SeventyThousandPassagesAndOneRemovalLeaveTheVoxelFilled) {
  Small s(kQ);
  const quorVoxel v{3, 0, 1};
  const V3 t = unit(0.2f, 0.9f, -0.1f);
  for (int i = 0; i < 70000; ++i) s.S.deltaFascicleVoxel(v, t, 0.5f, s.I, 1);
  EXPECT_EQ(s.countAt(v), 70000u);
  s.S.deltaFascicleVoxel(v, t, 0.5f, s.I, -1);
  EXPECT_EQ(s.countAt(v), 69999u);  // a 16-bit count would have wrapped and emptied it
  EXPECT_GT(s.volumeAt(v), 30000.0f);
  const std::vector<float> one = toVec(quorModel2::calcSingleWMForwardModel(kQ, kS0, s.S.bValue(), kDl, kDr, t));
  const std::vector<float> F = s.signal(v);
  for (std::size_t m = 0; m < kQ.size(); ++m) EXPECT_NEAR(F[m], one[m], 1e-2 * kS0) << m;
}

TEST(quorModel2Voxel, PredictionOfFilledAndEmptyVoxels) {
  Small s(kQ);
  const V3 t = unit(-0.5f, -0.5f, 0.7f);
  const float vVox = s.S.fVoxVol;
  ASSERT_EQ(vVox, 8.0f);
  // Filled to the voxel volume, and beyond it: exactly the mean fascicle signal.
  for (float fill : {8.0f, 11.5f}) {
    const quorVoxel v{fill == 8.0f ? 0u : 1u, 0, 0};
    s.S.volRatioGM->setScalar(0.6f, v[0], v[1], v[2]);
    s.S.deltaFascicleVoxel(v, t, fill, s.I, 1);
    const std::vector<float> pred = toVec(s.S.getCachedForwardModel(v[0], v[1], v[2], kS0));
    const std::vector<float> F = s.signal(v);
    for (std::size_t m = 0; m < kQ.size(); ++m) EXPECT_TRUE(sameBits(pred[m], F[m])) << fill << " " << m;
  }
  // Empty: S0·(c·GM + (1 - c)·CSF).
  const float c = 0.3f;
  s.S.volRatioGM->setScalar(c, 2, 2, 1);
  s.S.volRatioWM->setScalar(0.9f, 2, 2, 1);  // plays no part without fascicles
  const std::vector<float> pred = toVec(s.S.getCachedForwardModel(2, 2, 1, kS0));
  for (std::size_t m = 0; m < kQ.size(); ++m)
    EXPECT_NEAR(pred[m], kS0 * (c * s.S.vGMSignal[int(m)] + (1 - c) * s.S.vCSFSignal[int(m)]), 1e-3) << m;
  // Half filled: half fascicle, half isotropic.
  const quorVoxel h{3, 2, 1};
  s.S.deltaFascicleVoxel(h, t, 4.0f, s.I, 1);
  const std::vector<float> ph = toVec(s.S.getCachedForwardModel(3, 2, 1, kS0));
  const std::vector<float> F = s.signal(h);
  for (std::size_t m = 0; m < kQ.size(); ++m)
    EXPECT_NEAR(ph[m], 0.5 * F[m] + 0.5 * kS0 * s.S.vCSFSignal[int(m)], 1e-3) << m;
  // Parts of different lengths predict nothing.
  EXPECT_EQ(quorModel2::getCachedForwardModel(0, 0, kS0, TNT::Array1D<float>(3, 1.0f), TNT::Array1D<float>(2, 1.0f),
                                              TNT::Array1D<float>(3, 1.0f), 0, 8)
                .dim(),
            0);
}

TEST(quorModel2VoxelDeath, AZeroOrUndefinedTangentStopsTheRun) {
  Small s(kQ);
  EXPECT_EXIT(s.S.deltaFascicleVoxel(quorVoxel{0, 0, 0}, V3(0, 0, 0), 1.0f, s.I, 1), testing::ExitedWithCode(1),
              "vTangent: 0,0,0");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EXIT(s.S.deltaFascicleVoxel(quorVoxel{0, 0, 0}, V3(nan, 0, 1), 1.0f, s.I, -1), testing::ExitedWithCode(1),
              "vTangent: ");
  // A fraction above 1 without a voxel volume is a broken invariant.
  EXPECT_EXIT(quorModel2::getCachedForwardModel(1.5f, 0, kS0, TNT::Array1D<float>(2, 1.0f),
                                                TNT::Array1D<float>(2, 1.0f), TNT::Array1D<float>(2, 1.0f), 0, 0),
              testing::ExitedWithCode(1), "dRw<=1");
}

// ----- voxel score and fraction fit ----------------------------------------------

TEST(quorModel2Score, CalcScoreTable) {
  // K = 4, SS = 8 (differences 2, 2, 0, 0), sigma = 2.
  const TNT::Array1D<float> pred = toTNT({3, 5, 7, 9}), obs = toTNT({1, 3, 7, 9}), shortObs = toTNT({1, 3, 7});
  struct Row {
    const char* what;
    const TNT::Array1D<float>& obs;
    float vWM, vVox, w;
    double want;
  } rows[] = {
      {"misfit, w 0.5", obs, 0.5f, 1.0f, 0.5f, -0.25},
      {"overfilled by half", obs, 1.5f, 1.0f, 0.5f, -2.25},
      {"filled exactly: no penalty", obs, 1.0f, 1.0f, 0.5f, -0.25},
      {"length mismatch: penalty only", shortObs, 1.5f, 1.0f, 0.5f, -2.0},
      {"length mismatch, not overfilled", shortObs, 0.5f, 1.0f, 0.5f, 0.0},
      {"w 1: misfit weight 0", obs, 0.5f, 1.0f, 1.0f, 0.0},
      {"w 1 overfilled: penalty only", obs, 2.0f, 1.0f, 1.0f, -8.0},
      {"w 0: misfit only", obs, 3.0f, 1.0f, 0.0f, -0.5},
      {"no voxel volume: no penalty", obs, 3.0f, 0.0f, 0.5f, -0.25},
  };
  for (const Row& r : rows) {
    const double got = quorModel2::calcScore(r.obs, pred, r.vWM, r.vVox, r.w, 4.0);
    EXPECT_NEAR(got, r.want, 1e-12) << r.what;
    EXPECT_LE(got, 0.0) << r.what;
  }
}

TEST(quorModel2Score, FractionFitCandidatesAndTies) {
  const std::size_t K = 4;
  const double S0 = 1000.0, s2 = 48.0 * 48.0;
  const std::vector<float> GM = {1.0f, 0.6f, 0.5f, 0.4f}, CSF = {1.0f, 0.1f, 0.05f, 0.2f};
  const std::vector<float> F = {900.0f, 300.0f, 200.0f, 250.0f};
  // The measurement of a given gray-matter share (no fascicles).
  const auto iso = [&](double c) {
    std::vector<float> o(K);
    for (std::size_t m = 0; m < K; ++m) o[m] = float(S0 * (c * GM[m] + (1 - c) * CSF[m]));
    return o;
  };
  double tenth = 0.0;
  std::vector<double> candidates;
  for (; tenth <= 1.0; tenth += 0.1) candidates.push_back(tenth);
  ASSERT_EQ(candidates.size(), 11u);  // the last is 0.9999999999999999
  EXPECT_LT(candidates.back(), 1.0);

  struct Row {
    const char* what;
    std::vector<float> obs, gm, f;
    unsigned n;
    double c, rw;
  } rows[] = {
      {"pure gray matter: the eleventh candidate", iso(1.0), GM, F, 0, candidates[10], 0.0},
      {"share 0.3 found by repeated addition", iso(0.3), GM, F, 0, candidates[3], 0.0},
      {"all shares equal: c 0", iso(0.0), CSF, F, 0, 0.0, 0.0},
      {"no fascicles: rw stays 0 however F fits", F, GM, F, 0, -1.0, 0.0},
      {"fascicles: rw the largest candidate", F, GM, F, 3, -1.0, candidates[10]},
      {"fascicle equal to water: no strict gain, rw 0", iso(0.0), GM, iso(0.0), 2, 0.0, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    double rw = 0.77, c = 0.77;
    std::vector<float> pred(K);
    const double best = quorModel2::optimizeRatios(false, S0, r.obs.data(), K, rw, c, 0.1, r.n, 8.0f, 0.0f,
                                                   r.f.data(), r.gm.data(), CSF.data(), K, s2, pred.data());
    if (r.c >= 0) {
      EXPECT_TRUE(sameBits(c, r.c)) << c;
    }
    EXPECT_TRUE(sameBits(rw, r.rw)) << rw;
    EXPECT_LE(best, 0.0);
  }
  // Masked: 0, fractions untouched.
  double rw = 0.4, c = 0.6;
  std::vector<float> pred(K);
  EXPECT_EQ(quorModel2::optimizeRatios(true, S0, F.data(), K, rw, c, 0.1, 1, 8.0f, 0.0f, F.data(), GM.data(),
                                       CSF.data(), K, s2, pred.data()),
            0.0);
  EXPECT_EQ(rw, 0.4);
  EXPECT_EQ(c, 0.6);
}

// Scores of masked voxels in every whole-volume pass, and the tensor score.
TEST(quorModel2Score, MaskedVoxelsScoreZeroInEveryPass) {
  Small s(kQ, 0.0f);
  s.I.volRaw = quortest::volume(s.I, static_cast<unsigned>(kQ.size()), 300.0f);
  s.I.volMask = quortest::volume(s.I, 1, 1.0f);
  s.I.volMask->setScalar(0.0f, 1, 1, 0);
  s.I.volTensor = quortest::volume(s.I, 6, 0.0f);
  for (unsigned z = 0; z < 2; ++z)
    for (unsigned y = 0; y < 3; ++y)
      for (unsigned x = 0; x < 4; ++x) {
        // xx, xy, yy, xz, yz, zz of an oblate tensor, turned per voxel.
        const float d[6] = {1.5f + 0.1f * x, 0.2f * y, 0.9f, -0.1f * z, 0.05f, 0.7f};
        for (unsigned c = 0; c < 6; ++c) s.I.volTensor->setScalar(d[c], x, y, z, c);
      }
  DTIVolume<float> score(4, 3, 2, 1, 2, 2, 2, -7.0f);
  double sum = 0;
  s.S.init(s.I, &score, sum, false);
  EXPECT_EQ(score.getScalar(1, 1, 0), 0.0f);
  EXPECT_EQ(s.S.getScore(1, 1, 0, s.I), 0.0);
  double total = 0;
  for (float v : score.data) total += v;
  EXPECT_NEAR(sum, total, 1e-6 * std::fabs(total));
  EXPECT_LT(score.getScalar(0, 0, 0), 0.0f);
  // init fitted every unmasked voxel's fractions and left no passage behind.
  for (unsigned k = 0; k < s.S.volFascCount->numValues(); ++k) EXPECT_EQ(s.S.volFascCount->data[k], 0u);
  EXPECT_GT(s.S.volRatioGM->getScalar(0, 0, 0) + s.S.volRatioWM->getScalar(0, 0, 0), 0.0f);

  s.S.calcTensorScore(s.I, &score, sum, false);
  EXPECT_EQ(score.getScalar(1, 1, 0), 0.0f);
  EXPECT_EQ(s.S.volFascCount->getScalar(1, 1, 0), 0u);  // masked: untouched
  EXPECT_EQ(s.S.volFascCount->getScalar(2, 1, 0), 1u);
  EXPECT_EQ(s.S.volFascVolume->getScalar(2, 1, 0), s.S.fVoxVol);
  // The tensor's signal, predicted exactly.
  const TNT::Array1D<float> T =
      quorModel2::calcTensorModel(kQ, kS0, s.S.bValue(), s.I.getTensor(2, 1, 0));
  const TNT::Array1D<float> P = s.S.getCachedForwardModel(2, 1, 0, kS0);
  for (int m = 0; m < T.dim(); ++m) EXPECT_TRUE(sameBits(T[m], P[m]));
  total = 0;
  for (float v : score.data) total += v;
  EXPECT_NEAR(sum, total, 1e-6 * std::fabs(total));

  // Without tensors: a message, sum 0, nothing else changed.
  s.I.volTensor.reset();
  const std::vector<float> before(score.data.begin(), score.data.end());
  testing::internal::CaptureStderr();
  s.S.calcTensorScore(s.I, &score, sum, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Need tensor data to calculate tensor score!\n");
  EXPECT_EQ(sum, 0.0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), score.data.begin()));
}

// ----- fascicle changes on the fixture -------------------------------------------

namespace {

struct FixtureModel {
  TempDir dir;
  kelvane::test::QuorFixtureFiles files;
  quorData I;
  quorModel2 S;
  std::unique_ptr<DTIVolume<float>> score;
  double sum = 0;
  std::vector<spVFasc> vfs;
  std::vector<spPID> ids;

  FixtureModel() {
    kelvane::test::QuorFixtureOptions o;
    o.noise = 20.0;
    o.distractors = 24;
    EXPECT_EQ(kelvane::test::writeQuorFixture(dir.path(), o, &files), "");
    testing::internal::CaptureStderr();
    I.loadQVecs(files.bvals, files.bvecs);
    I.loadVol(files.raw, files.tensor, files.i0, files.mask, files.gm, {2, 13, 2, 13, 2, 13});
    testing::internal::GetCapturedStderr();
    S.CreateFromI(I, 200.0f, 0.5f, 1.0f);
    score = quortest::volume(I, 1, 0.0f);
    S.init(I, score.get(), sum, false);
    quorPDBManager m(files.root);
    quorPID cursor;
    m.initIncPDBAccess(0, cursor);
    for (;;) {
      const quorPID id = cursor;
      std::unique_ptr<DTIPathway> p = m.getNextIncPDBPathway(cursor);
      if (!p) break;
      if (p->getNumPoints() < 2) continue;
      auto vf = boost::make_shared<quorVoxFasc>();
      quorVoxFasc::voxelizeThickFascicle(p.get(), I, *vf, 1.0f);
      vfs.push_back(vf);
      ids.push_back(spPID(new quorPID(id)));
    }
  }
  double cacheSum() const {
    double t = 0;
    for (float v : score->data) t += v;
    return t;
  }
};

}  // namespace

TEST(quorModel2Network, SeededAddRemoveKeepsCacheSumMapsAndList) {
  FixtureModel f;
  ASSERT_GE(f.vfs.size(), 40u);
  std::mt19937 rng(20240601);
  std::vector<bool> in(f.vfs.size(), false);
  for (int step = 0; step < 300; ++step) {
    const std::size_t i = rng() % f.vfs.size();
    const double before = f.sum;
    ASSERT_TRUE(in[i] ? f.S.removeFascicle(f.vfs[i], f.ids[i], f.I, f.score.get(), f.sum)
                      : f.S.addFascicle(f.vfs[i], f.ids[i], f.I, f.score.get(), f.sum));
    in[i] = !in[i];
    EXPECT_NE(f.sum, before);
    // The network score follows the cache within rounding.
    ASSERT_NEAR(f.sum, f.cacheSum(), 1e-6 * (1.0 + std::fabs(f.sum))) << step;
    if (step % 50 == 49) {
      // The cache holds exactly what a fresh score of every voxel gives.
      double fresh = 0;
      for (unsigned z = 0; z < f.I.nDim[2]; ++z)
        for (unsigned y = 0; y < f.I.nDim[1]; ++y)
          for (unsigned x = 0; x < f.I.nDim[0]; ++x) {
            const double s = f.S.getScore(x, y, z, f.I);
            fresh += s;
            ASSERT_TRUE(sameBits(f.score->getScalar(x, y, z), static_cast<float>(s))) << x << " " << y << " " << z;
          }
      ASSERT_NEAR(f.sum, fresh, 1e-6 * (1.0 + std::fabs(fresh)));
    }
  }
  // The network list holds the fascicles in, each once.
  std::multiset<const quorPID*> listed;
  for (const spPID& p : f.S._vvf.vPID) listed.insert(p.get());
  for (std::size_t i = 0; i < f.vfs.size(); ++i) EXPECT_EQ(listed.count(f.ids[i].get()), in[i] ? 1u : 0u);
  EXPECT_TRUE(f.S._vvf.vF.empty());  // ids only
}

TEST(quorModel2Network, AddThenRemoveRestoresEverything) {
  FixtureModel f;
  // A network to change: every third fascicle.
  for (std::size_t i = 0; i < f.vfs.size(); i += 3) f.S.addFascicle(f.vfs[i], f.ids[i], f.I, f.score.get(), f.sum);
  for (std::size_t i = 1; i < f.vfs.size(); i += 5) {
    if (i % 3 == 0) continue;  // in the network already (see the end)
    const std::vector<float> score0(f.score->data.begin(), f.score->data.end());
    const std::vector<float> signal0(f.S.volFascSignal->data.begin(), f.S.volFascSignal->data.end());
    const std::vector<float> volume0(f.S.volFascVolume->data.begin(), f.S.volFascVolume->data.end());
    const std::vector<unsigned> count0(f.S.volFascCount->data.begin(), f.S.volFascCount->data.end());
    const std::vector<spPID> list0 = f.S._vvf.vPID;
    const double sum0 = f.sum;
    f.S.addFascicle(f.vfs[i], f.ids[i], f.I, f.score.get(), f.sum);
    f.S.removeFascicle(f.vfs[i], f.ids[i], f.I, f.score.get(), f.sum);
    EXPECT_NEAR(f.sum, sum0, 1e-6 * (1.0 + std::fabs(sum0))) << i;
    EXPECT_EQ(f.S._vvf.vPID, list0) << i;
    EXPECT_TRUE(std::equal(count0.begin(), count0.end(), f.S.volFascCount->data.begin())) << i;
    for (std::size_t k = 0; k < volume0.size(); ++k) ASSERT_NEAR(f.S.volFascVolume->data[k], volume0[k], 1e-4f);
    for (std::size_t k = 0; k < signal0.size(); ++k)
      ASSERT_NEAR(f.S.volFascSignal->data[k], signal0[k], 1e-3f * (1.0f + std::fabs(signal0[k])));
    for (std::size_t k = 0; k < score0.size(); ++k)
      ASSERT_NEAR(f.score->data[k], score0[k], 1e-4f * (1.0f + std::fabs(score0[k])));
  }
  // Removal takes the first equal entry out and keeps the order of the rest.
  const spPID twin(new quorPID(*f.ids[0]));
  f.S.addFascicle(f.vfs[0], twin, f.I, f.score.get(), f.sum);
  const std::size_t n = f.S._vvf.vPID.size();
  f.S.removeFascicle(f.vfs[0], twin, f.I, f.score.get(), f.sum);
  ASSERT_EQ(f.S._vvf.vPID.size(), n - 1);
  EXPECT_EQ(f.S._vvf.vPID.back().get(), twin.get());  // the older equal entry went
  EXPECT_EQ(f.S._vvf.vPID.front().get(), f.ids[3].get());
}

TEST(quorModel2Network, AVoxelListedTwiceIsRescoredOnce) {
  FixtureModel f;
  auto twice = boost::make_shared<quorVoxFasc>(*f.vfs[0]);
  const std::size_t n = twice->size();
  for (std::size_t k = 0; k < n; ++k) {
    twice->vV.push_back(twice->vV[k]);
    twice->vT.push_back(twice->vT[k]);
    twice->vF.push_back(0);
    twice->vP.push_back(twice->vP[k]);
  }
  f.S.addFascicle(twice, f.ids[0], f.I, f.score.get(), f.sum);
  EXPECT_EQ(f.S.volFascCount->getScalar(twice->vV[0][0], twice->vV[0][1], twice->vV[0][2]), 2u);
  EXPECT_NEAR(f.sum, f.cacheSum(), 1e-6 * (1.0 + std::fabs(f.sum)));
}

TEST(quorModel2Network, RefusalsAndStops) {
  FixtureModel f;
  auto empty = boost::make_shared<quorVoxFasc>();
  const std::vector<spPID> list0 = f.S._vvf.vPID;
  const double sum0 = f.sum;
  EXPECT_FALSE(f.S.deltaFascicle(empty, f.ids[0], f.I, f.score.get(), f.sum, 1, false));
  EXPECT_FALSE(f.S.deltaFascicle(empty, f.ids[0], f.I, f.score.get(), f.sum, -1, false));
  EXPECT_EQ(f.S._vvf.vPID, list0);
  EXPECT_EQ(f.sum, sum0);
  EXPECT_EXIT(f.S.addFascicle(empty, f.ids[0], f.I, f.score.get(), f.sum), testing::ExitedWithCode(1),
              "addFascicle: the fascicle FileNum: 0 Offset: .* has no voxels");
  EXPECT_EXIT(f.S.removeFascicle(empty, f.ids[0], f.I, f.score.get(), f.sum), testing::ExitedWithCode(1),
              "removeFascicle: the fascicle .* has no voxels");
  EXPECT_EXIT(f.S.removeFascicle(f.vfs[0], f.ids[0], f.I, f.score.get(), f.sum), testing::ExitedWithCode(1),
              "i!=_vvf.vPID.end\\(\\)");
  // With voxelised fascicles kept, both lists stay parallel.
  f.S.bPIDOnly = false;
  for (std::size_t i = 0; i < 4; ++i) f.S.addFascicle(f.vfs[i], f.ids[i], f.I, f.score.get(), f.sum);
  f.S.removeFascicle(f.vfs[1], f.ids[1], f.I, f.score.get(), f.sum);
  ASSERT_EQ(f.S._vvf.vF.size(), 3u);
  EXPECT_EQ(f.S._vvf.vF[1].get(), f.vfs[2].get());
  EXPECT_EQ(f.S._vvf.vPID[1].get(), f.ids[2].get());
  // Emptying the network leaves the maps as after creation.
  f.S.clearNetwork();
  EXPECT_TRUE(f.S._vvf.vPID.empty() && f.S._vvf.vF.empty());
  for (unsigned c : f.S.volFascCount->data) ASSERT_EQ(c, 0u);
  for (float v : f.S.volFascVolume->data) ASSERT_EQ(v, 0.0f);
  for (float v : f.S.volFascSignal->data) ASSERT_EQ(v, 0.0f);
}

TEST(quorDistinctVoxels, FirstAppearanceOrderAcrossReuse) {
  quorDistinctVoxels set;
  std::mt19937 rng(5);
  for (int round = 0; round < 60; ++round) {
    set.clear();
    // Lists from a few entries to thousands, over small and large ranges, so
    // that clearing covers both the partial and the full pass.
    const int n = round % 3 == 0 ? 3000 : 1 + static_cast<int>(rng() % 200);
    const unsigned range = round % 2 ? 6u : 5000u;
    std::vector<quorVoxel> expect;
    for (int i = 0; i < n; ++i) {
      const quorVoxel v{static_cast<unsigned>(rng() % range), static_cast<unsigned>(rng() % range),
                         static_cast<unsigned>(rng() % 4)};
      const bool fresh = std::none_of(expect.begin(), expect.end(), [&](const quorVoxel& e) { return sameVoxel(e, v); });
      if (fresh) expect.push_back(v);
      ASSERT_EQ(set.insert(v), fresh);
    }
    ASSERT_EQ(set.list(), expect) << round;
  }
}
