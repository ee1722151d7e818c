#include "legacy/pathlib/DTIMath.h"

#include <cmath>
#include <limits>

namespace legacy {

double DTIMath::randzeroone() {
  // The shared draw is rand() / 2147483647: 0 and 1 come from exactly the two
  // rand() values that are drawn again.
  for (;;) {
    const double u = ::DTIMath::randzeroone();
    if (u > 0.0 && u < 1.0) return u;
  }
}

DTIVector DTIMath::rand_point_sphere() { return toDTIVector(::DTIMath::rand_point_sphere()); }

DTIVector DTIMath::randWatsonVector(const DTIVector& mean, double kappa) {
  return toDTIVector(::DTIMath::randWatsonVector(toVector3(mean), kappa));
}

DTIVector DTIMath::randFB5Vector(const DTIVector& a, const DTIVector& b, const DTIVector& c, double k1, double k2) {
  return toDTIVector(::DTIMath::randFB5Vector(toVector3(a), toVector3(b), toVector3(c), k1, k2));
}

double DTIMath::logFB5PDF(const DTIVector& x, const DTIVector& a, const DTIVector& b, double k1, double k2) {
  return ::DTIMath::logFB5PDF(toVector3(x), toVector3(a), toVector3(b), k1, k2);
}

double DTIMath::angle(const DTIVector& a, const DTIVector& b) { return ::DTIMath::angle(toVector3(a), toVector3(b)); }

DTIVector DTIMath::perturbVector(const DTIVector& v, double theta, double phi) {
  return toDTIVector(::DTIMath::perturbVector(toVector3(v), theta, phi));
}

namespace {
// The decomposition's iterations never converge on elements that are not
// finite: such a tensor has no principal direction (NaN components).
const Vector3<float> kNoDirection(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::quiet_NaN());
}  // namespace

DTIVector DTIMath::getMajorEigenvector(const TNT::Array2D<double>& m) {
  if (m.dim1() != 3 || m.dim2() != 3) return toDTIVector(kNoDirection);
  double nine[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) nine[3 * r + c] = m[r][c];
  return toDTIVector(majorEigenvector(nine));
}

Vector3<float> DTIMath::majorEigenvector(const double* nine) {
  TNT::Array2D<double> m(3, 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = nine[3 * r + c];
  return ::DTIMath::getMajorEigenvector(m);  // NaN for a non-finite tensor
}

}  // namespace legacy
