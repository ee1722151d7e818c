// The process-wide random stream and the direction samplers that draw from it.
// The order of the draws is part of the behaviour: one seed and one sequence
// of calls must give one set of directions.
#include "DTIMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <limits>

namespace {

int defaultRand() { return std::rand(); }

DTIMath::RandSource g_randSource = &defaultRand;

constexpr double kRandMax = 2147483647.0;
static_assert(RAND_MAX == 2147483647, "the random stream assumes the C library's 31-bit rand()");

inline double draw() { return g_randSource() / kRandMax; }

constexpr double kTwoPi = 2.0 * M_PI;

// The shuffled generator's state.
long g_pfSeed = 0;
int g_pfFilled = 0;
long g_pfTable[97];
long g_pfLast = 0;

Vector3<float> toFloat(double x, double y, double z) {
  return Vector3<float>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// Unit vector from Camino angles, normalised in double precision.
Vector3<float> unitCamino(double theta, double phi) {
  Vector3<float> v;
  DTIMath::convertSphToEucCamino(v, theta, phi, 1.0);
  const double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
  return toFloat(v.x / len, v.y / len, v.z / len);
}

// Uniform direction from two draws: phi first, then theta.
Vector3<float> uniformByAngles() {
  const double phi = kTwoPi * draw();
  const double theta = std::acos(2.0 * draw() - 1.0);
  return unitCamino(theta, phi);
}

// A draw that has no density to follow: all components not-a-number, after
// the two draws a uniform direction takes.
Vector3<float> refusedAfterTwoDraws() {
  draw();
  draw();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  return Vector3<float>(nan, nan, nan);
}

}  // namespace

// ----- random numbers ---------------------------------------------------------

DTIMath::RandSource DTIMath::setRandSource(RandSource source) {
  RandSource old = g_randSource;
  g_randSource = source ? source : &defaultRand;
  return old;
}

void DTIMath::initRNG(int id, unsigned int seed) { std::srand(static_cast<unsigned>(id) + seed); }

void DTIMath::initRNG(int id) {
  std::srand(static_cast<unsigned>(id) + static_cast<unsigned>(std::time(nullptr)));
}

double DTIMath::randzeroone() { return draw(); }

double randn_generator::get(double mean, double sd) {
  double a, b, s;
  do {
    a = 2.0 * draw() - 1.0;
    b = 2.0 * draw() - 1.0;
    s = a * a + b * b;
  } while (s >= 1.0 || s == 0.0);
  return mean + sd * a * std::sqrt(-2.0 * std::log(s) / s);
}

double randn_generator::get(double mean, double sd, int seed) {
  std::srand(static_cast<unsigned>(seed));
  return get(mean, sd);
}

double randn_generator::pf_get(double mean, double sd) {
  double a, b, s;
  do {
    a = 2.0 * DTIMath::pf_rand() / kRandMax - 1.0;
    b = 2.0 * DTIMath::pf_rand() / kRandMax - 1.0;
    s = a * a + b * b;
  } while (s >= 1.0 || s == 0.0);
  return mean + sd * a * std::sqrt(-2.0 * std::log(s) / s);
}

double DTIMath::randn(double mean, double sd) { return randn_generator::get(mean, sd); }

double DTIMath::randn() { return randn_generator::get(0.0, 1.0); }

double DTIMath::randRice(double mean, double sd) {
  const double a = randn_generator::get(mean, sd);
  const double b = randn_generator::get(0.0, sd);
  return std::sqrt(a * a + b * b);
}

void DTIMath::randn3(double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = randn_generator::get(0.0, 1.0);
}

double DTIMath::pdf_randn3(const double x[3]) {
  return std::exp(-(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) / 2.0) * 0.06349363593424098;
}

void DTIMath::pf_srand(long seed) {
  g_pfSeed = seed;
  g_pfFilled = 0;
}

long DTIMath::pf_rand() {
  if (!g_pfFilled) {
    std::srand(static_cast<unsigned>(g_pfSeed));
    for (long& slot : g_pfTable) slot = g_randSource();
    g_pfLast = g_randSource();
    g_pfFilled = 1;
  }
  // A last output of RAND_MAX itself would index one past the table.
  int j = static_cast<int>(g_pfLast * 97.0 / kRandMax);
  if (j > 96) j = 96;
  if (j < 0) j = 0;
  const long result = g_pfTable[j];
  g_pfTable[j] = g_randSource();
  g_pfLast = result;
  return result;
}

// ----- directions ---------------------------------------------------------------

Vector3<float> DTIMath::rand_point_sphere() {
  double z;
  do {
    z = 2.0 * draw() - 1.0;
  } while (z >= 1.0 || z <= -1.0);
  double phi;
  do {
    phi = kTwoPi * draw();
  } while (phi >= kTwoPi);
  const double rho = std::cos(std::asin(z));
  return toFloat(std::cos(phi) * rho, std::sin(phi) * rho, z);
}

void DTIMath::rand_point_sphere_strat(std::vector<Vector3<float>>& out, unsigned n) {
  const unsigned m = static_cast<unsigned>(std::floor(std::sqrt(static_cast<double>(n))));
  if (m > 0) {
    const float f = static_cast<float>(1.0 / m);
    const double d = 2.0 * f;
    for (unsigned j = 0; j < m; ++j) {
      const double z = draw() * d - 1.0 + j * d;
      const double rho = std::cos(std::asin(z));
      const double h = M_PI * d;
      for (unsigned k = 0; k < m; ++k) {
        const double phi = draw() * h + k * h;
        out.push_back(toFloat(rho * std::cos(phi), rho * std::sin(phi), z));
      }
    }
  }
  for (unsigned r = m * m; r < n; ++r) {
    const double z = 2.0 * draw() - 1.0;
    const double phi = kTwoPi * draw();
    const double rho = std::cos(std::asin(z));
    out.push_back(toFloat(std::cos(phi) * rho, std::sin(phi) * rho, z));
  }
}

namespace {
bool wholeSphere(double minAngle, double maxAngle) {
  return minAngle < 1e-5 && maxAngle > 3.141582653589793;
}
double bandAngle(double g, double minAngle, double maxAngle) {
  return std::acos(g * std::cos(maxAngle) + (1.0 - g) * std::cos(minAngle));
}
}  // namespace

Vector3<float> DTIMath::rand_point_cone(const Vector3<float>& axis, double minAngle,
                                        double maxAngle) {
  if (wholeSphere(minAngle, maxAngle)) return rand_point_sphere();
  if (maxAngle < 1e-5) return axis;
  double a;
  do {
    a = draw();
  } while (a >= 1.0 || a <= 0.0);
  const double theta = bandAngle(a, minAngle, maxAngle);
  return perturbVector(axis, theta, kTwoPi * draw());
}

void DTIMath::rand_point_cone_strat(std::vector<Vector3<float>>& out, unsigned n,
                                    const Vector3<float>& axis, double minAngle, double maxAngle) {
  if (wholeSphere(minAngle, maxAngle)) {
    rand_point_sphere_strat(out, n);
    return;
  }
  if (maxAngle < 1e-5) {
    out.insert(out.end(), n, axis);
    return;
  }
  const unsigned m = static_cast<unsigned>(std::floor(std::sqrt(static_cast<double>(n))));
  if (m > 0) {
    const float f = static_cast<float>(1.0 / m);
    const double h = M_PI * static_cast<double>(2.0f * f);
    for (unsigned j = 0; j < m; ++j) {
      double g;
      do {
        g = draw() * f + j * static_cast<double>(f);
      } while (g >= 1.0 || g <= 0.0);
      const double theta = bandAngle(g, minAngle, maxAngle);
      for (unsigned k = 0; k < m; ++k) out.push_back(perturbVector(axis, theta, draw() * h + k * h));
    }
  }
  for (unsigned r = m * m; r < n; ++r) {
    double g;
    do {
      g = draw();
    } while (g >= 1.0 || g <= 0.0);
    const double theta = bandAngle(g, minAngle, maxAngle);
    out.push_back(perturbVector(axis, theta, kTwoPi * draw()));
  }
}

Vector3<float> DTIMath::perturbVector(const Vector3<float>& v, double theta, double phi) {
  if (theta == 0) return v;
  Vector3<float> p1(0, 0, 0), p2(0, 0, 0);  // stay zero for the zero vector
  getPerpVectors(v, p1, p2);
  const double ct = std::cos(theta), st = std::sin(theta);
  const double cp = std::cos(phi), sp = std::sin(phi);
  return toFloat(ct * v.x + st * (-cp * p1.x + sp * p2.x), ct * v.y + st * (-cp * p1.y + sp * p2.y),
                 ct * v.z + st * (-cp * p1.z + sp * p2.z));
}

Vector3<float> DTIMath::randWatsonVector(const Vector3<float>& m, double k) {
  return WatsonSampler(m, k).draw();
}

DTIMath::WatsonSampler::WatsonSampler(const Vector3<float>& axis, double k) : m_axis(axis), m_k(k) {
  double r;
  convertEucToSphCamino(axis, m_theta0, m_phi0, r);
  if (k < 0) {
    m_girdleD = std::sqrt(-k);
    m_girdleAtanD = std::atan(m_girdleD);
  } else if (k <= 700) {
    m_expK = std::exp(k);
  }
}

Vector3<float> DTIMath::WatsonSampler::draw() const {
  // ::draw: the stream's uniform draw, not this member.
  const double k = m_k;
  if (k == 0) return uniformByAngles();
  // A concentration that is not a finite number has no density to follow (and
  // neither envelope below could ever accept): refused, after the same two
  // draws as k = 0 so that the stream stays where it always was.
  if (!std::isfinite(k)) return refusedAfterTwoDraws();

  double c;
  if (k < 0) {
    // Girdle: envelope from the tangent transform.
    const double d = m_girdleD;
    while (true) {
      const double u1 = ::draw();
      const double u2 = ::draw();
      c = std::tan(u1 * m_girdleAtanD) / d;
      if ((1.0 - k * c * c) * std::exp(k * c * c) >= u2) break;
    }
  } else {
    // Bipolar: exponential envelope in c.
    const double ek = m_expK;
    while (true) {
      const double u1 = ::draw();
      const double u2 = ::draw();
      c = k <= 700 ? (1.0 / k) * std::log(u1 * (ek - 1.0) + 1.0) : (std::log(u1) + k) / k;
      // Above 700 the envelope reaches below c = 0 (u1 = 0 gives -infinity),
      // outside the density's support: such a try is rejected.
      if (c >= 0.0 && std::exp(k * c * (c - 1.0)) >= u2) break;
    }
  }
  // Rounding can put c a hair above 1 (u1 = 1), where acos has no value.
  // theta0 + acos(c) leaves [0, pi] for an axis with negative z; the Camino
  // vector of such a theta (sin theta < 0) is already the point at angle
  // acos(c) from the axis, so phi stays phi0.
  const double theta = std::acos(std::min(c, 1.0)) + m_theta0;
  Vector3<float> v = unitCamino(theta, m_phi0);
  if (::draw() > 0.5) v = -v;

  // Rotate by a uniform angle about the axis (used as given, unnormalised).
  const double psi = kTwoPi * ::draw();
  const double cs = std::cos(psi), sn = std::sin(psi);
  const double mx = m_axis.x, my = m_axis.y, mz = m_axis.z;
  const double vx = v.x, vy = v.y, vz = v.z;
  const double mv = mx * vx + my * vy + mz * vz;
  const double rx = cs * vx + (1.0 - cs) * mv * mx + sn * (my * vz - mz * vy);
  const double ry = cs * vy + (1.0 - cs) * mv * my + sn * (mz * vx - mx * vz);
  const double rz = cs * vz + (1.0 - cs) * mv * mz + sn * (mx * vy - my * vx);
  const double len = std::sqrt(rx * rx + ry * ry + rz * rz);
  return toFloat(rx / len, ry / len, rz / len);
}

Vector3<float> DTIMath::randFB5Vector(const Vector3<float>& e1, const Vector3<float>& e2,
                                      const Vector3<float>& e3, double k1, double k2,
                                      double logA) {
  return FB5Sampler(e1, e2, e3, k1, k2, logA).draw();
}

DTIMath::FB5Sampler::FB5Sampler(const Vector3<float>& e1, const Vector3<float>& e2,
                                const Vector3<float>& e3, double k1, double k2, double logA)
    : m_e1(e1), m_e2(e2), m_k1(k1), m_k2(k2), m_logA(logA) {
  if (k1 == 0) {
    m_kind = Kind::Uniform;
    return;
  }
  // Concentrations that are not numbers, or a normaliser that is not a number
  // or infinite (a series that did not converge), leave no density to draw
  // from, and every attempt would fail for ever: refused, after the two draws
  // of k1 = 0 so that the stream stays where it always was.
  if (std::isnan(k1) || std::isnan(k2) || !(logA < HUGE_VAL)) {
    m_kind = Kind::Refused;
    return;
  }
  m_kind = Kind::Rejection;

  // Watson envelope. With k2 small beside k1 the density lies along the great
  // circle normal to e1: a girdle about e1 (kW = k1) bounds it, the ratio to it
  // being exp(k2 (w.e2)^2) <= 1. Otherwise a bipolar Watson about e3 with
  // kW = -k2 bounds it, the ratio being exp((k1 - k2)(w.e1)^2) <= 1. (A girdle
  // about e3 would put the samples about e2, across the distribution's mode.)
  m_kW = k1;
  double logC = logA;
  m_axis = e1;
  if (std::fabs(k2) > 0.02 * std::fabs(k1) + 5) {
    m_kW = -k2;
    logC = logA - k2;
    m_axis = e3;
  }
  m_lnF = std::log(hyper1F1(0.5, 1.5, m_kW, 1e-9));
  m_M = std::exp(m_lnF - logC);
  m_lnM = std::log(m_M);
  m_envelope = WatsonSampler(m_axis, m_kW);
}

Vector3<float> DTIMath::FB5Sampler::draw() const {
  Vector3<float> w;
  draw(w, 0);
  return w;
}

bool DTIMath::FB5Sampler::draw(Vector3<float>& out, unsigned long maxAttempts) const {
  if (m_kind == Kind::Uniform) {
    out = uniformByAngles();
    return true;
  }
  if (m_kind == Kind::Refused) {
    out = refusedAfterTwoDraws();
    return true;
  }
  const double kW = m_kW, lnF = m_lnF, M = m_M, lnM = m_lnM;
  for (unsigned long g = 1; maxAttempts == 0 || g <= maxAttempts; ++g) {
    const Vector3<float> w = m_envelope.draw();
    const double u = ::draw();
    bool accepted = M > DBL_MAX;
    if (!accepted) {
      const float c = w.dot(m_axis);
      const double lw = kW * c * c - lnF;
      const double lf = logFB5PDF(w, m_e1, m_e2, m_k1, m_k2, m_logA);
      if (kW < 700)
        accepted = std::exp(lf) / std::exp(lnM + lw) >= u;
      else
        accepted = lf - (lnM + lw) >= std::log(u);
      if (!accepted && g % 10000 == 0) {
        if (kW < 700) {
          std::cerr << "fb5PDF: " << std::exp(lf) << "watsonPDF: " << std::exp(lnM + lw) << std::endl
                    << "k1: " << m_k1 << " k2: " << m_k2 << " log_A: " << m_logA << std::endl
                    << "e1: " << m_e1.x << " , " << m_e1.y << " , " << m_e1.z << std::endl
                    << "e2: " << m_e2.x << " , " << m_e2.y << " , " << m_e2.z << std::endl;
        }
        std::cerr << "Still rejecting samples after " << g << " attempts" << std::endl;
      }
    }
    if (accepted) {
      out = w;
      return true;
    }
  }
  return false;
}

Vector3<float> DTIMath::randFB5Vector(const Vector3<float>& e1, const Vector3<float>& e2,
                                      const Vector3<float>& e3, double k1, double k2) {
  return randFB5Vector(e1, e2, e3, k1, k2, std::log(normFB5(k1, k2)));
}

Vector3<float> DTIMath::randUPSphereVector(const Vector3<float>& m, double k) {
  const double lnF = std::log(hyper1F1(0.5, 1.5, k, 1e-9));
  const double u = draw();
  if (std::log(u) < -lnF - 0.6931471805599453) {
    const Vector3<float> w = rand_point_sphere();
    return w.dot(m) > 0 ? -w : w;
  }
  const Vector3<float> w = randWatsonVector(m, k);
  return w.dot(m) < 0 ? -w : w;
}
