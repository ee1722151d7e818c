#include "CoulombDescent.h"

#include "InterruptCheck.h"

#include <cmath>
#include <cstdlib>

namespace kelvane::mex {

namespace {

constexpr int kMaxSteps = 2000;
constexpr double kSmallestStep = 1e-10;

void normalise(double* p) {
  const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  for (int k = 0; k < 3; ++k) p[k] /= length;
}

// The energy of the points and, into forces, the Coulomb force on each:
// the sum over the others of (p_i - p_j) / |p_i - p_j|^3.
double energyAndForces(const std::vector<double>& p, std::vector<double>& forces, InterruptCheck& interrupt) {
  const std::size_t count = p.size() / 3;
  forces.assign(p.size(), 0.0);
  double energy = 0;
  for (std::size_t i = 0; i < count; ++i) {
    interrupt.add(count - i);
    const double* a = &p[3 * i];
    double* fa = &forces[3 * i];
    for (std::size_t j = i + 1; j < count; ++j) {
      const double* b = &p[3 * j];
      const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
      const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
      energy += 1 / r;
      const double s = 1 / (r * r * r);
      double* fb = &forces[3 * j];
      fa[0] += dx * s, fa[1] += dy * s, fa[2] += dz * s;
      fb[0] -= dx * s, fb[1] -= dy * s, fb[2] -= dz * s;
    }
  }
  return energy;
}

// Rotates every point so that the first lands on (1, 0, 0). With the first
// at a pole (h = 0) the rotation is the one about y.
void rotateFirstOntoX(std::vector<double>& p) {
  const double x0 = p[0], y0 = p[1], z0 = p[2];
  const double h = std::sqrt(x0 * x0 + y0 * y0);
  for (std::size_t i = 0; i < p.size(); i += 3) {
    const double x = p[i], y = p[i + 1], z = p[i + 2];
    if (h > 0) {
      p[i] = x0 * x + y0 * y + z0 * z;
      p[i + 1] = (-y0 * x + x0 * y) / h;
      p[i + 2] = (-z0 * x0 * x - z0 * y0 * y) / h + h * z;
    } else {
      p[i] = z0 * z;
      p[i + 1] = y;
      p[i + 2] = -z0 * x;
    }
  }
}

double energyOf(const double* points, std::size_t count, InterruptCheck& interrupt) {
  double energy = 0;
  for (std::size_t i = 0; i < count; ++i) {
    interrupt.add(count - i);
    const double* a = points + 3 * i;
    for (std::size_t j = i + 1; j < count; ++j) {
      const double* b = points + 3 * j;
      const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
      energy += 1 / std::sqrt(dx * dx + dy * dy + dz * dz);
    }
  }
  return energy;
}

}  // namespace

double coulombEnergy(const double* points, std::size_t count) {
  InterruptCheck interrupt;
  return energyOf(points, count, interrupt);
}

std::vector<double> randomUnitVectors(std::size_t n) {
  std::vector<double> p(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    double* v = &p[3 * i];
    do {
      for (int k = 0; k < 3; ++k) v[k] = 2 * ((std::rand() - 1073741823) / 1073741823.5);
    } while (v[0] == 0 && v[1] == 0 && v[2] == 0);
    normalise(v);
  }
  return p;
}

std::vector<double> spreadOnSphere(const std::vector<double>& start, double& keptStep, Reporter& reporter) {
  // The kept step changes only with a finished run (not with an interrupted one).
  double step = keptStep;
  InterruptCheck interrupt;
  const std::size_t n = start.size() / 3, all = 2 * n;
  reporter.print("\nProcessing %d points...", static_cast<int>(all));
  std::vector<double> p(3 * all);
  for (std::size_t k = 0; k < 3 * n; ++k) p[k] = start[k], p[3 * n + k] = -start[k];

  std::vector<double> forces, candidate(p.size()), candidateForces;
  double energy = energyAndForces(p, forces, interrupt);
  for (int k = 0; k < kMaxSteps; ++k) {
    if (k % 100 == 0) reporter.tick();
    for (std::size_t i = 0; i < n; ++i) {
      const double* pi = &p[3 * i];
      const double* f = &forces[3 * i];
      const double radial = f[0] * pi[0] + f[1] * pi[1] + f[2] * pi[2];
      double* c = &candidate[3 * i];
      for (int d = 0; d < 3; ++d) c[d] = pi[d] + step * (f[d] - radial * pi[d]);
      normalise(c);
      // The antipodes follow the candidate, so the set stays antipodal.
      for (int d = 0; d < 3; ++d) candidate[3 * (n + i) + d] = -c[d];
    }
    const double candidateEnergy = energyAndForces(candidate, candidateForces, interrupt);
    // Written so that a candidate of NaN energy (coincident points) fails too.
    if (!(candidateEnergy < energy)) {
      step /= 2;
      if (step < kSmallestStep) break;
    } else {
      step *= 2;
      energy = candidateEnergy;
      p.swap(candidate);
      forces.swap(candidateForces);
    }
  }

  const double before = energy;
  rotateFirstOntoX(p);
  const double after = energyOf(p.data(), all, interrupt);
  reporter.print("\nFinal couloumb energy: %0.4f (%0.4f before rotation).\n\n", after, before);

  // Flip each of the n points where its antipode lowers the energy of the n.
  double best = energyOf(p.data(), all, interrupt);
  for (std::size_t i = 0; i < n; ++i) {
    for (int d = 0; d < 3; ++d) p[3 * i + d] = -p[3 * i + d];
    const double e = energyOf(p.data(), n, interrupt);
    if (e > best) {
      for (int d = 0; d < 3; ++d) p[3 * i + d] = -p[3 * i + d];
    } else {
      best = e;
    }
  }
  reporter.print("\nFinal couloumb energy after dipole elimination: %0.4f.\n\n", best);
  p.resize(3 * n);
  keptStep = step;
  return p;
}

}  // namespace kelvane::mex
