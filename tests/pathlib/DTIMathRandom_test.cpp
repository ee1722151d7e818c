#include "DTIMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

// Raw draws for the tests: scripted values first, then the C library's
// stream; every draw is counted.
std::deque<int> g_script;
long g_draws = 0;

int countingSource() {
  ++g_draws;
  if (!g_script.empty()) {
    const int v = g_script.front();
    g_script.pop_front();
    return v;
  }
  return std::rand();
}

class DTIMathRandom : public ::testing::Test {
 protected:
  void SetUp() override {
    m_old = DTIMath::setRandSource(&countingSource);
    g_script.clear();
    g_draws = 0;
    std::srand(12345);
  }
  void TearDown() override { DTIMath::setRandSource(m_old); }

  // Draws taken by f.
  static long drawsOf(const std::function<void()>& f) {
    const long before = g_draws;
    f();
    return g_draws - before;
  }

 private:
  DTIMath::RandSource m_old = nullptr;
};

const int kMax = 2147483647;
const Vector3<float> X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);

double dot(const Vector3<float>& a, const Vector3<float>& b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}
double len(const Vector3<float>& a) { return std::sqrt(dot(a, a)); }

// Mean of g over N samples of f, with its standard error.
struct Moment {
  double mean, se;
};
Moment moment(int n, const std::function<double()>& sample) {
  double s = 0, s2 = 0;
  for (int i = 0; i < n; ++i) {
    const double v = sample();
    s += v;
    s2 += v * v;
  }
  const double mean = s / n;
  return {mean, std::sqrt(std::max(0.0, s2 / n - mean * mean) / n)};
}

// E[g(c)] under the density proportional to w(c) on [-1, 1] (c = cosine to an axis).
double axialExpectation(const std::function<double(double)>& w, const std::function<double(double)>& g) {
  const int n = 200000;
  double num = 0, den = 0;
  for (int i = 0; i < n; ++i) {
    const double c = -1 + (i + 0.5) * 2.0 / n;
    num += w(c) * g(c);
    den += w(c);
  }
  return num / den;
}

// --- the uniform stream -------------------------------------------------------

TEST_F(DTIMathRandom, UniformDrawIncludesBothEnds) {
  g_script = {0, kMax, kMax / 2};
  EXPECT_EQ(DTIMath::randzeroone(), 0.0);
  EXPECT_EQ(DTIMath::randzeroone(), 1.0);
  EXPECT_EQ(DTIMath::randzeroone(), double(kMax / 2) / kMax);
  EXPECT_EQ(g_draws, 3);
}

TEST_F(DTIMathRandom, InitRNGSeedsTheCLibraryStreamWithIdPlusSeed) {
  DTIMath::setRandSource(nullptr);  // plain rand()
  DTIMath::initRNG(3, 4);
  const int first = std::rand();
  std::srand(7);
  EXPECT_EQ(std::rand(), first);
}

TEST_F(DTIMathRandom, SameSeedSameDirections) {
  auto run = [] {
    std::srand(99);
    std::vector<Vector3<float>> out;
    const Vector3<float> e1(1, 0, 0), e2(0, 1, 0), e3(0, 0, 1);
    for (int i = 0; i < 50; ++i) {
      out.push_back(DTIMath::randFB5Vector(e1, e2, e3, -40, -12));
      out.push_back(DTIMath::randUPSphereVector(e3, 33.16));
      out.push_back(DTIMath::randWatsonVector(e2, -5));
      out.push_back(DTIMath::rand_point_cone(e1, 0.1, 0.5));
    }
    DTIMath::rand_point_sphere_strat(out, 17);
    return out;
  };
  const auto a = run();
  const auto b = run();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << i;
}

// --- draw accounting -------------------------------------------------------------

TEST_F(DTIMathRandom, NormalDeviateTakesTwoDrawsATry) {
  // First pair: a = b = 1, s = 2, rejected; second pair accepted.
  g_script = {kMax, kMax, kMax / 4, kMax / 2};
  long n = drawsOf([] { randn_generator::get(0, 1); });
  EXPECT_EQ(n, 4);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(drawsOf([] { DTIMath::randn(); }) % 2, 0);
  EXPECT_EQ(drawsOf([] { DTIMath::randRice(1, 2); }) % 2, 0);
  double three[3];
  EXPECT_GE(drawsOf([&] { DTIMath::randn3(three); }), 6);
}

TEST_F(DTIMathRandom, DrawCountsOfTheSamplers) {
  const Vector3<float> e1 = X, e2 = Y, e3 = Z;
  struct Case {
    const char* name;
    std::function<void()> f;
    long draws;
  };
  std::vector<Vector3<float>> out;
  const std::vector<Case> cases = {
      {"watson k=0", [&] { DTIMath::randWatsonVector(Z, 0); }, 2},
      {"fb5 k1=0", [&] { DTIMath::randFB5Vector(e1, e2, e3, 0, -50); }, 2},
      {"fb5 k1=0 k2=0", [&] { DTIMath::randFB5Vector(e1, e2, e3, 0, 0); }, 2},
      {"cone narrow", [&] { DTIMath::rand_point_cone(Z, 0, 1e-6); }, 0},
      {"cone strat narrow", [&] { DTIMath::rand_point_cone_strat(out, 5, Z, 0, 1e-6); }, 0},
      {"sphere strat 10", [&] { DTIMath::rand_point_sphere_strat(out, 10); }, 3 * (1 + 3) + 2},
      {"sphere strat 0", [&] { DTIMath::rand_point_sphere_strat(out, 0); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(drawsOf(c.f), c.draws) << c.name;
  // Every sphere draw needs at least two numbers; a scripted end value is redrawn.
  g_script = {kMax, kMax / 3, 0, kMax / 5};  // z = 1 redrawn; phi fine
  EXPECT_EQ(drawsOf([] { DTIMath::rand_point_sphere(); }), 3);
  g_script = {kMax / 3, kMax};  // phi = 2 pi redrawn
  EXPECT_EQ(drawsOf([] { DTIMath::rand_point_sphere(); }), 3);
  // Watson with k != 0: pairs of tries, then the flip and the rotation.
  for (double k : {-20.0, 5.0, 800.0}) EXPECT_EQ(drawsOf([&] { DTIMath::randWatsonVector(Y, k); }) % 2, 0) << k;
}

TEST_F(DTIMathRandom, SphereStratifiedGivesBandsThenLooseVectors) {
  std::vector<Vector3<float>> out;
  DTIMath::rand_point_sphere_strat(out, 10);
  ASSERT_EQ(out.size(), 10u);
  // Bands of z: [-1, -1/3), [-1/3, 1/3), [1/3, 1]; three vectors each.
  for (int b = 0; b < 3; ++b)
    for (int k = 0; k < 3; ++k) {
      const float z = out[3 * b + k].z;
      EXPECT_GE(z, -1.0f + b * 2.0f / 3 - 1e-6f);
      EXPECT_LE(z, -1.0f + (b + 1) * 2.0f / 3 + 1e-6f);
      EXPECT_EQ(z, out[3 * b].z);  // one z per band
    }
  for (const auto& v : out) EXPECT_NEAR(len(v), 1.0, 1e-6);
}

// --- directions --------------------------------------------------------------------

TEST_F(DTIMathRandom, PerturbAndPerpendiculars) {
  const Vector3<float> v(0.3f, -0.5f, 0.2f);
  EXPECT_EQ(DTIMath::perturbVector(v, 0, 1.3), v);
  const Vector3<float> zero(0, 0, 0);
  const Vector3<float> p = DTIMath::perturbVector(zero, 0.7, 1.1);
  EXPECT_EQ(p, zero);  // defined: the zero vector stays zero

  Vector3<float> p1(7, 7, 7), p2(8, 8, 8);
  DTIMath::getPerpVectors(zero, p1, p2);
  EXPECT_EQ(p1, Vector3<float>(7, 7, 7));
  EXPECT_EQ(p2, Vector3<float>(8, 8, 8));
  DTIMath::getPerpVectors(Z, p1, p2);
  EXPECT_EQ(p1, X);
  EXPECT_EQ(p2, Y);
  for (const auto& w : {Vector3<float>(0.6f, 0.8f, 0), Vector3<float>(0, 0.28f, 0.96f), Vector3<float>(0.48f, 0.6f, 0.64f)}) {
    DTIMath::getPerpVectors(w, p1, p2);
    EXPECT_NEAR(dot(p1, w), 0, 1e-6);
    EXPECT_NEAR(dot(p2, w), 0, 1e-6);
    EXPECT_NEAR(dot(p1, p2), 0, 1e-6);
    EXPECT_NEAR(len(p1), 1, 1e-6);
    // Turning by theta gives the angle theta to the original.
    const Vector3<float> t = DTIMath::perturbVector(w, 0.4, 2.0);
    EXPECT_NEAR(std::acos(dot(t, w) / len(t)), 0.4, 1e-5);
  }
}

TEST_F(DTIMathRandom, ConeBandKeepsItsAnglesAndUniformCosine) {
  const Vector3<float> axis(0, 0.6f, 0.8f);
  const double lo = 0.2, hi = 0.9;
  const Moment m = moment(20000, [&] {
    const Vector3<float> v = DTIMath::rand_point_cone(axis, lo, hi);
    const double ang = std::acos(std::min(1.0, dot(v, axis)));
    EXPECT_GE(ang, lo - 1e-5);
    EXPECT_LE(ang, hi + 1e-5);
    return std::cos(ang);
  });
  EXPECT_NEAR(m.mean, (std::cos(lo) + std::cos(hi)) / 2, 5 * m.se);
  std::vector<Vector3<float>> out;
  DTIMath::rand_point_cone_strat(out, 11, axis, lo, hi);
  ASSERT_EQ(out.size(), 11u);
  for (const auto& v : out) {
    const double ang = std::acos(std::min(1.0, dot(v, axis)));
    EXPECT_GE(ang, lo - 1e-5);
    EXPECT_LE(ang, hi + 1e-5);
  }
  // Whole sphere: the cone is the sphere sampler, draw for draw.
  std::srand(5);
  const Vector3<float> a = DTIMath::rand_point_cone(axis, 0, M_PI);
  std::srand(5);
  EXPECT_EQ(a, DTIMath::rand_point_sphere());
}

TEST_F(DTIMathRandom, UniformSphereMoments) {
  const Moment z = moment(40000, [] { return DTIMath::rand_point_sphere().z; });
  EXPECT_NEAR(z.mean, 0, 5 * z.se);
  const Moment z2 = moment(40000, [] { const float v = DTIMath::rand_point_sphere().x; return double(v) * v; });
  EXPECT_NEAR(z2.mean, 1.0 / 3, 5 * z2.se);
}

TEST_F(DTIMathRandom, WatsonSamplesFollowTheirDensity) {
  const Vector3<float> axis(0.48f, 0.6f, 0.64f);
  for (double k : {-15.0, -1.0, 3.0, 30.0, 900.0}) {
    const Moment m = moment(30000, [&] {
      const Vector3<float> v = DTIMath::randWatsonVector(axis, k);
      EXPECT_NEAR(len(v), 1.0, 1e-5);
      const double c = dot(v, axis);
      return c * c;
    });
    const double expected = axialExpectation([&](double c) { return std::exp(k * c * c - std::max(k, 0.0)); },
                                             [](double c) { return c * c; });
    EXPECT_NEAR(m.mean, expected, 5 * m.se + 1e-4) << k;
  }
}

TEST_F(DTIMathRandom, FB5SamplesFollowTheirDensity) {
  const Vector3<float> e1(0, 0, 1), e2(0.6f, 0.8f, 0), e3(0.8f, -0.6f, 0);
  // Both envelopes: about e3 (k2 large) and the girdle about e1 (k2 small
  // beside k1); the axes are not the coordinate axes.
  for (auto k : {std::pair<double, double>{-30, -10}, {-100, -40}, {-205.01, -205},
                 {-50, -4}, {-20, -3}, {-205.01, -1}, {-8, -2}}) {
    std::vector<double> a2, b2;
    for (int i = 0; i < 20000; ++i) {
      const Vector3<float> v = DTIMath::randFB5Vector(e1, e2, e3, k.first, k.second);
      a2.push_back(dot(v, e1) * dot(v, e1));
      b2.push_back(dot(v, e2) * dot(v, e2));
    }
    auto meanSe = [](const std::vector<double>& s) {
      double m = 0, m2 = 0;
      for (double v : s) {
        m += v;
        m2 += v * v;
      }
      m /= s.size();
      return Moment{m, std::sqrt((m2 / s.size() - m * m) / s.size())};
    };
    // Expected second moments from quadrature of the density.
    double num1 = 0, num2 = 0, den = 0;
    const int nT = 3000, nP = 128;
    for (int i = 0; i < nT; ++i) {
      const double th = (i + 0.5) * M_PI / nT, st = std::sin(th);
      for (int j = 0; j < nP; ++j) {
        const double ph = 2 * M_PI * j / nP;
        const double x = st * std::cos(ph), y = st * std::sin(ph);
        const double w = std::exp(k.first * x * x + k.second * y * y) * st;
        num1 += w * x * x;
        num2 += w * y * y;
        den += w;
      }
    }
    const Moment ma = meanSe(a2), mb = meanSe(b2);
    EXPECT_NEAR(ma.mean, num1 / den, 5 * ma.se + 1e-5) << k.first;
    EXPECT_NEAR(mb.mean, num2 / den, 5 * mb.se + 1e-5) << k.first;
  }
}

TEST_F(DTIMathRandom, FB5WithoutUsableNormaliserDoesNotLoopForEver) {
  const Vector3<float> e1(1, 0, 0), e2(0, 1, 0), e3(0, 0, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(drawsOf([&] { DTIMath::randFB5Vector(e1, e2, e3, std::nan(""), -3); }), 2);
  EXPECT_EQ(drawsOf([&] { DTIMath::randFB5Vector(e1, e2, e3, -300, 0); }), 2);  // series did not converge
  EXPECT_EQ(drawsOf([&] { DTIMath::randWatsonVector(e3, std::nan("")); }), 2);
  testing::internal::GetCapturedStderr();
}

TEST_F(DTIMathRandom, MixtureKeepsItsTwoHalvesApart) {
  const Vector3<float> m(0, 0.6f, 0.8f);
  const double k = 20;
  const double F = DTIMath::hyper1F1(0.5, 1.5, k, 1e-9);
  int uniform = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    // Script the branch draw to see each branch's side.
    g_script = {i % 2 ? 0 : kMax};
    const Vector3<float> w = DTIMath::randUPSphereVector(m, k);
    if (i % 2) {
      EXPECT_LE(dot(w, m), 1e-7);  // uniform half faces away from m
    } else {
      EXPECT_GE(dot(w, m), -1e-7);
    }
  }
  // Unscripted: the uniform branch is taken with probability 1/(2F).
  for (int i = 0; i < n; ++i)
    if (dot(DTIMath::randUPSphereVector(m, k), m) < 0) ++uniform;
  const double p = 1.0 / (2 * F);
  EXPECT_NEAR(double(uniform) / n, p, 5 * std::sqrt(p * (1 - p) / n) + 1e-4);
}

TEST_F(DTIMathRandom, NormalDeviatesHaveTheirMoments) {
  const Moment m = moment(40000, [] { return DTIMath::randn(2.0, 3.0); });
  EXPECT_NEAR(m.mean, 2.0, 5 * m.se);
  const Moment v = moment(40000, [] { const double x = DTIMath::randn(); return x * x; });
  EXPECT_NEAR(v.mean, 1.0, 5 * v.se);
  const double x[3] = {0.1, -0.2, 0.3};
  EXPECT_DOUBLE_EQ(DTIMath::pdf_randn3(x), std::exp(-0.07) / std::pow(2 * M_PI, 1.5));
}

TEST_F(DTIMathRandom, ShuffledGeneratorStaysInsideItsTable) {
  // Every raw value RAND_MAX: the table index would be 97 without the bound.
  DTIMath::setRandSource([]() { return kMax; });
  DTIMath::pf_srand(3);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(DTIMath::pf_rand(), kMax);
  DTIMath::setRandSource(&countingSource);
  DTIMath::pf_srand(11);
  const long first = DTIMath::pf_rand();
  const long drawsAfterFill = g_draws;
  EXPECT_EQ(drawsAfterFill, 97 + 1 + 1);  // fill, last output, replacement
  DTIMath::pf_srand(11);
  EXPECT_EQ(DTIMath::pf_rand(), first);  // reseeding restarts the sequence
  const double d = randn_generator::pf_get(0, 1);
  EXPECT_TRUE(std::isfinite(d));
}

}  // namespace
