#include "DTIMath.h"

#include <gtest/gtest.h>

#include <boost/math/quadrature/gauss_kronrod.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <ostream>
#include <random>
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

// ---- references by quadrature over the sphere ------------------------------------

double integral(const std::function<double(double)>& f, double a, double b) {
  return boost::math::quadrature::gauss_kronrod<double, 61>::integrate(f, a, b, 20, 1e-12);
}

// The Watson density proportional to exp(k t^2), t the cosine to the axis
// (even in t): E[t^2], E[|t|] and the log of its normaliser
// 1F1(1/2; 3/2; k) = integral of exp(k t^2) over [0, 1].
struct WatsonReference {
  double t2, absT, logF;
};
WatsonReference watsonReference(double k) {
  const double top = std::max(k, 0.0);  // keeps exp finite for large k
  const auto w = [=](double t) { return std::exp(k * t * t - top); };
  const double z = integral(w, 0, 1);
  return {integral([&](double t) { return t * t * w(t); }, 0, 1) / z,
          integral([&](double t) { return t * w(t); }, 0, 1) / z, std::log(z) + top};
}

// E[x1^2], E[x2^2], E[x3^2] under the FB5 density proportional to
// exp(k1 x1^2 + k2 x2^2), in its own frame. Polar coordinates about e1:
// Gauss-Kronrod in t = x1; in the azimuth (x2 = sqrt(1 - t^2) cos phi) the
// trapezoidal rule over a period, which converges geometrically for a smooth
// periodic integrand.
std::array<double, 3> fb5Reference(double k1, double k2) {
  constexpr int kPhi = 512;  // over [0, pi), one period of cos^2
  std::vector<double> cos2(kPhi);
  for (int j = 0; j < kPhi; ++j) cos2[j] = std::pow(std::cos(M_PI * j / kPhi), 2);
  // Azimuthal mean of exp(a cos^2 phi), or of cos^2 phi exp(a cos^2 phi).
  const auto azimuth = [&](double t, bool weighted) {
    const double a = k2 * (1 - t * t);
    double s = 0;
    for (double c : cos2) s += (weighted ? c : 1.0) * std::exp(a * c);
    return s / kPhi;
  };
  const auto polar = [=](double t) { return std::exp(k1 * t * t); };
  const double z = integral([&](double t) { return polar(t) * azimuth(t, false); }, 0, 1);
  const double m1 = integral([&](double t) { return t * t * polar(t) * azimuth(t, false); }, 0, 1) / z;
  const double m2 = integral([&](double t) { return (1 - t * t) * polar(t) * azimuth(t, true); }, 0, 1) / z;
  return {m1, m2, 1 - m1 - m2};
}

// ---- frames and sample moments -------------------------------------------------------

struct Frame {
  std::string name;
  Vector3<float> e1, e2, e3;
};

// e1 along a, e2 along the part of b normal to a, e3 = +-(e1 x e2): the
// samplers must not care about the handedness of the eigenvectors.
Frame makeFrame(std::string name, Vector3<double> a, Vector3<double> b, bool rightHanded) {
  a.normalize();
  b -= a * b.dot(a);
  b.normalize();
  const Vector3<double> c = rightHanded ? a.cross(b) : -a.cross(b);
  return {std::move(name), Vector3<float>(a), Vector3<float>(b), Vector3<float>(c)};
}

// A rotation drawn at random under a fixed seed (a uniform unit quaternion).
Frame randomFrame() {
  std::mt19937 gen(20160611);
  std::normal_distribution<double> normal;
  double q[4], norm = 0;
  for (double& x : q) {
    x = normal(gen);
    norm += x * x;
  }
  for (double& x : q) x /= std::sqrt(norm);
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  return makeFrame("random rotation", {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                   {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)}, true);
}

// Frames in several octants, most with axes of negative z (where the Camino
// angles of an axis pass pi), the poles included.
const std::vector<Frame>& frames() {
  static const std::vector<Frame> f = {
      makeFrame("e1 and e3 below the x-y plane", {0.5, 0.5, -0.7071}, {1, -1, 0}, true),
      makeFrame("octant (-, +, -), left-handed", {-0.3, 0.4, -0.866}, {0, 0, -1}, false),
      makeFrame("e1 near -z", {0.05, -0.03, -1}, {1, 1, 0}, true),
      makeFrame("e1 at -z", {0, 0, -1}, {0, -1, 0}, true),
      makeFrame("e3 at -z", {0.6, -0.8, 0}, {0.8, 0.6, 0}, false),
      makeFrame("octant (+, +, +)", {0.48, 0.6, 0.64}, {0, 0, 1}, true),
      randomFrame(),
  };
  return f;
}

// Sample means of x.a and (x.a)^2 along fixed directions a.
class Projections {
 public:
  explicit Projections(std::vector<Vector3<double>> dirs)
      : m_dirs(std::move(dirs)), m_s1(m_dirs.size()), m_q1(m_dirs.size()), m_s2(m_dirs.size()),
        m_q2(m_dirs.size()) {}
  void add(const Vector3<float>& v) {
    const Vector3<double> x(v);
    const double off = std::fabs(x.length() - 1);
    m_worstLength = std::isnan(off) ? 1.0 : std::max(m_worstLength, off);
    for (std::size_t i = 0; i < m_dirs.size(); ++i) {
      const double p = x.dot(m_dirs[i]);
      m_s1[i] += p;
      m_q1[i] += p * p;
      m_s2[i] += p * p;
      m_q2[i] += p * p * p * p;
    }
    ++m_n;
  }
  std::size_t size() const { return m_dirs.size(); }
  const Vector3<double>& direction(std::size_t i) const { return m_dirs[i]; }
  Moment first(std::size_t i) const { return meanOf(m_s1[i], m_q1[i]); }
  Moment second(std::size_t i) const { return meanOf(m_s2[i], m_q2[i]); }
  // Largest departure of a sample's length from 1 (NaN samples count as 1).
  double worstLength() const { return m_worstLength; }

 private:
  Moment meanOf(double s, double q) const {
    const double mean = s / m_n;
    return {mean, std::sqrt(std::max(0.0, q / m_n - mean * mean) / m_n)};
  }
  std::vector<Vector3<double>> m_dirs;
  std::vector<double> m_s1, m_q1, m_s2, m_q2;
  long m_n = 0;
  double m_worstLength = 0;
};

// Draws per moment estimate.
constexpr int kDraws = 100000;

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

// A sampler prepared once draws what fresh calls with the same values draw,
// draw after draw, for every kind of concentration (the refusals included,
// which must take their two draws).
TEST_F(DTIMathRandom, PreparedSamplersDrawAsFreshCalls) {
  const Vector3<float> tilted(0.3f, -0.5f, 0.81f);
  const double nan = std::nan("");
  for (const double k : {0.0, 3.0, 33.16, 700.0, 900.0, -0.5, -5.0, -80.0, nan, HUGE_VAL}) {
    const DTIMath::WatsonSampler prepared(tilted, k);
    std::srand(4242);
    std::vector<Vector3<float>> a, b;
    long draws = drawsOf([&] {
      for (int i = 0; i < 40; ++i) a.push_back(prepared.draw());
    });
    std::srand(4242);
    EXPECT_EQ(drawsOf([&] {
                for (int i = 0; i < 40; ++i) b.push_back(DTIMath::randWatsonVector(tilted, k));
              }),
              draws)
        << k;
    for (int i = 0; i < 40; ++i)
      EXPECT_TRUE(std::memcmp(&a[i], &b[i], sizeof a[i]) == 0) << "k " << k << " draw " << i;
  }
  const Vector3<float> e1(0, 0.6f, 0.8f), e2(1, 0, 0), e3(0, 0.8f, -0.6f);
  const struct {
    double k1, k2;
  } fb5[] = {{0, 0}, {-40, -12}, {-205.01, -205}, {-30, -29.99}, {-3, -1}, {nan, -1}};
  for (const auto& c : fb5) {
    const double logA = std::log(DTIMath::normFB5(c.k1, c.k2));
    const DTIMath::FB5Sampler prepared(e1, e2, e3, c.k1, c.k2, logA);
    std::srand(77);
    std::vector<Vector3<float>> a, b;
    const long draws = drawsOf([&] {
      for (int i = 0; i < 40; ++i) a.push_back(prepared.draw());
    });
    std::srand(77);
    EXPECT_EQ(drawsOf([&] {
                for (int i = 0; i < 40; ++i) b.push_back(DTIMath::randFB5Vector(e1, e2, e3, c.k1, c.k2));
              }),
              draws)
        << c.k1 << " " << c.k2;
    for (int i = 0; i < 40; ++i)
      EXPECT_TRUE(std::memcmp(&a[i], &b[i], sizeof a[i]) == 0) << c.k1 << " " << c.k2 << " draw " << i;
  }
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

// The second-moment tensor of a density symmetric about the axes of its frame
// is diagonal there: E[(x.a)^2] = sum over i of m[i] (a.e_i)^2.
double alongDirection(const std::array<double, 3>& m, const Frame& f, const Vector3<double>& a) {
  const double p[3] = {a.dot(Vector3<double>(f.e1)), a.dot(Vector3<double>(f.e2)), a.dot(Vector3<double>(f.e3))};
  return m[0] * p[0] * p[0] + m[1] * p[1] * p[1] + m[2] * p[2] * p[2];
}

// Along the frame's axes and the coordinate axes.
std::vector<Vector3<double>> directionsOf(const Frame& f) {
  return {Vector3<double>(f.e1), Vector3<double>(f.e2), Vector3<double>(f.e3), {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}
const char* const kDirectionNames[] = {"e1", "e2", "e3", "x", "y", "z"};

// kDraws draws in one frame, projected on directionsOf(f); each must be a unit vector.
Projections drawnIn(const Frame& f, const std::function<Vector3<float>()>& draw) {
  Projections p(directionsOf(f));
  for (int i = 0; i < kDraws; ++i) p.add(draw());
  EXPECT_LT(p.worstLength(), 1e-5);
  return p;
}

// Second moments along every direction against a density with the diagonal m.
void expectSecondMoments(const Projections& p, const Frame& f, const std::array<double, 3>& m) {
  for (std::size_t d = 0; d < p.size(); ++d) {
    const Moment s = p.second(d);
    EXPECT_NEAR(s.mean, alongDirection(m, f, p.direction(d)), 5 * s.se + 1e-6) << "along " << kDirectionNames[d];
  }
}

class WatsonDraws : public DTIMathRandom, public testing::WithParamInterface<double> {};

TEST_P(WatsonDraws, SecondMomentsMatchQuadratureForEveryAxis) {
  const double k = GetParam();
  const double mu = watsonReference(k).t2;
  const std::array<double, 3> expected = {mu, (1 - mu) / 2, (1 - mu) / 2};
  for (const Frame& f : frames()) {
    SCOPED_TRACE("k " + std::to_string(k) + ", axis " + f.name);
    expectSecondMoments(drawnIn(f, [&] { return DTIMath::randWatsonVector(f.e1, k); }), f, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(GirdleAndBipolar, WatsonDraws, testing::Values(-20.0, -2.0, 2.0, 20.0, 800.0));

// The mixture: with probability p = 1/(2 1F1(1/2; 3/2; k)) uniform on the
// half facing away from the axis, else Watson folded onto the near half.
class MixtureDraws : public DTIMathRandom, public testing::WithParamInterface<double> {};

TEST_P(MixtureDraws, MomentsMatchQuadratureForEveryAxis) {
  const double k = GetParam();
  const WatsonReference w = watsonReference(k);
  const double p = 0.5 * std::exp(-w.logF);
  // Second moments: a hemisphere's uniform draws have I/3, like the sphere's.
  const std::array<double, 3> second = {p / 3 + (1 - p) * w.t2, p / 3 + (1 - p) * (1 - w.t2) / 2,
                                        p / 3 + (1 - p) * (1 - w.t2) / 2};
  // First moment along the axis; normal to it the mean is 0.
  const double alongAxis = -p / 2 + (1 - p) * w.absT;
  for (const Frame& f : frames()) {
    SCOPED_TRACE("k " + std::to_string(k) + ", axis " + f.name);
    const Projections s = drawnIn(f, [&] { return DTIMath::randUPSphereVector(f.e1, k); });
    expectSecondMoments(s, f, second);
    for (std::size_t d = 0; d < s.size(); ++d) {
      const Moment m = s.first(d);
      EXPECT_NEAR(m.mean, alongAxis * s.direction(d).dot(Vector3<double>(f.e1)), 5 * m.se + 1e-6)
          << "along " << kDirectionNames[d];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Concentrations, MixtureDraws, testing::Values(-2.0, 2.0, 20.0, 33.163437477526365, 800.0));

struct FB5Case {
  double k1, k2;
};
void PrintTo(const FB5Case& c, std::ostream* os) { *os << "k1 " << c.k1 << ", k2 " << c.k2; }

class FB5Draws : public DTIMathRandom, public testing::WithParamInterface<FB5Case> {};

TEST_P(FB5Draws, SecondMomentsMatchQuadratureInEveryFrame) {
  const FB5Case c = GetParam();
  const std::array<double, 3> expected =
      c.k1 == 0 ? std::array<double, 3>{1.0 / 3, 1.0 / 3, 1.0 / 3} : fb5Reference(c.k1, c.k2);
  for (const Frame& f : frames()) {
    SCOPED_TRACE("k1 " + std::to_string(c.k1) + ", k2 " + std::to_string(c.k2) + ", frame " + f.name);
    expectSecondMoments(drawnIn(f, [&] { return DTIMath::randFB5Vector(f.e1, f.e2, f.e3, c.k1, c.k2); }), f,
                        expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachEnvelope, FB5Draws,
    testing::Values(FB5Case{0, 0},  // uniform
                    // girdle about e1: |k2| <= 0.02 |k1| + 5
                    FB5Case{-205.01, -9}, FB5Case{-205.01, -1}, FB5Case{-20, 0}, FB5Case{-20, -3},
                    FB5Case{-8, -2},
                    // bipolar Watson about e3
                    FB5Case{-6, -5.2}, FB5Case{-30, -10}, FB5Case{-100, -40}, FB5Case{-205.01, -205}));

bool allNaN(const Vector3<float>& v) { return std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z); }

TEST_F(DTIMathRandom, DrawsWithoutADensityAreRefusedAfterTwoDraws) {
  const Frame& f = frames()[0];
  const double nan = std::nan("");
  struct Case {
    const char* name;
    std::function<Vector3<float>()> draw;
    long draws;
  };
  const std::vector<Case> cases = {
      {"fb5 k1 NaN", [&] { return DTIMath::randFB5Vector(f.e1, f.e2, f.e3, nan, -3); }, 2},
      {"fb5 k2 NaN", [&] { return DTIMath::randFB5Vector(f.e1, f.e2, f.e3, -5, nan); }, 2},
      // k2 = 0 keeps the power series, which cannot converge for k1 = -300.
      {"fb5 normaliser infinite", [&] { return DTIMath::randFB5Vector(f.e1, f.e2, f.e3, -300, 0); }, 2},
      {"fb5 log normaliser +inf", [&] { return DTIMath::randFB5Vector(f.e1, f.e2, f.e3, -5, -3, HUGE_VAL); }, 2},
      {"fb5 log normaliser NaN", [&] { return DTIMath::randFB5Vector(f.e1, f.e2, f.e3, -5, -3, nan); }, 2},
      {"watson k NaN", [&] { return DTIMath::randWatsonVector(f.e1, nan); }, 2},
      {"watson k +inf", [&] { return DTIMath::randWatsonVector(f.e1, HUGE_VAL); }, 2},
      {"watson k -inf", [&] { return DTIMath::randWatsonVector(f.e1, -HUGE_VAL); }, 2},
      {"mixture k NaN", [&] { return DTIMath::randUPSphereVector(f.e1, nan); }, 3},  // branch draw first
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    Vector3<float> v;
    EXPECT_EQ(drawsOf([&] { v = c.draw(); }), c.draws) << c.name;
    EXPECT_TRUE(allNaN(v)) << c.name << ": " << v.x << " " << v.y << " " << v.z;
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(DTIMathRandom, WatsonEdgeDrawsGiveUnitVectors) {
  const Vector3<float> axis = frames()[0].e1;
  // rand() = RAND_MAX in a girdle try: tan(atan d)/d rounds a hair above 1 for
  // k = -5; the draw is the axis itself.
  g_script = {kMax, 0, kMax / 3, kMax / 5};
  Vector3<float> v;
  EXPECT_EQ(drawsOf([&] { v = DTIMath::randWatsonVector(axis, -5); }), 4);
  EXPECT_NEAR(std::fabs(dot(v, axis)), 1.0, 1e-6) << v.x << " " << v.y << " " << v.z;
  // Above 700 a first draw of 0 puts the envelope at c = -infinity, outside
  // the density: that try is rejected and the next one taken.
  g_script = {0, kMax / 2, kMax / 2, kMax / 2, kMax / 3, kMax / 5};
  EXPECT_EQ(drawsOf([&] { v = DTIMath::randWatsonVector(axis, 800); }), 6);
  EXPECT_NEAR(len(v), 1.0, 1e-6);
  EXPECT_NEAR(std::fabs(dot(v, axis)), (std::log(double(kMax / 2) / kMax) + 800) / 800, 1e-6);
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
