// Small vector and matrix utilities.
#include "DTIMath.h"

#include "DTIBlockMatrix.h"

#include <jama_eig.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace {
Vector3<float> toFloat(double x, double y, double z) {
  return Vector3<float>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
}  // namespace

// The products are formed in double, so the near-cancelling differences keep more digits than
// float arithmetic would before the result is narrowed.
Vector3<float> DTIMath::cross(const Vector3<float>& a, const Vector3<float>& b) {
  return toFloat(double(a.y) * b.z - double(a.z) * b.y, double(a.z) * b.x - double(a.x) * b.z,
                 double(a.x) * b.y - double(a.y) * b.x);
}

// Angle between two lines rather than two directions: the absolute dot product folds the result
// into [0, pi/2], so (1,0,0) and (-1,0,0) give 0. Lengths are divided out, so inputs need not be
// normalised. A zero vector makes the quotient 0/0 and the result is not-a-number.
double DTIMath::angle(const Vector3<float>& a, const Vector3<float>& b) {
  const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
  const double la = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z);
  const double lb = std::sqrt(double(b.x) * b.x + double(b.y) * b.y + double(b.z) * b.z);
  const double q = std::fabs(dot) / (la * lb);
  // Rounding can lift the quotient of parallel vectors just above 1, where acos has no value.
  if (q > 1.0) return 0.0;
  return std::acos(q);
}

Vector3<float> DTIMath::tangent2axis(const Vector3<float>& v) {
  return Vector3<float>(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z));
}

// Picks the first non-zero component c of v and builds p1 in the plane of axes c and i, so
// dividing by v[c] is possible. p1 has unit length; p2 = v x p1 has the length of v, so it is a
// unit vector only if v is. For a zero v both outputs are left untouched, so callers must
// initialise them, as perturbVector does.
void DTIMath::getPerpVectors(const Vector3<float>& v, Vector3<float>& p1, Vector3<float>& p2) {
  int c = -1;
  for (int a = 0; a < 3; ++a)
    if (v[a] != 0.0f) {
      c = a;
      break;
    }
  if (c < 0) return;
  const int i = (c + 1) % 3;
  double p[3] = {0, 0, 0};
  const double vi = v[i], vc = v[c];
  // Solves p.v = 0 with |p| = 1. For v = (3, 4, 0), c = 0 and i = 1: p[1] = sqrt(1 / (16/9 + 1)) =
  // 0.6 and p[0] = -4 * 0.6 / 3 = -0.8.
  p[i] = std::sqrt(1.0 / (vi * vi / (vc * vc) + 1.0));
  p[c] = -vi * p[i] / vc;
  p1 = toFloat(p[0], p[1], p[2]);
  p2 = cross(v, p1);
}

// Applies the axis-angle rotation matrix, right-handed: (1,0,0) turned by pi/2 about (0,0,1)
// becomes (0,1,0). The axis must have unit length, since the matrix is a rotation only then.
Vector3<float> DTIMath::rotateVectorAboutAxis(const Vector3<float>& v, const Vector3<float>& axis,
                                              double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  const double x = axis.x, y = axis.y, z = axis.z;
  const double R[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                          {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                          {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
  double out[3];
  for (int r = 0; r < 3; ++r) out[r] = R[r][0] * v.x + R[r][1] * v.y + R[r][2] * v.z;
  return toFloat(out[0], out[1], out[2]);
}

// Here theta is the elevation from the xy plane, so theta = pi/2 is the +z pole; the Camino
// variant measures theta from +z instead. Angles from one convention must not be passed to the
// other.
void DTIMath::convertSphToEuc(Vector3<float>& out, double theta, double phi, double r) {
  out = toFloat(r * std::cos(theta) * std::cos(phi), r * std::cos(theta) * std::sin(phi),
                r * std::sin(theta));
}

void DTIMath::convertSphToEucCamino(Vector3<float>& out, double theta, double phi, double r) {
  out = toFloat(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                r * std::cos(theta));
}

void DTIMath::convertEucToSph(const Vector3<float>& v, double& theta, double& phi, double& r) {
  const float len = v.length();
  r = len;
  const double r2 = double(len) * len;
  // For a unit vector along +z, cos(theta) is close to 0 and the division for phi below would
  // break down, so the pole gets fixed angles.
  if (std::fabs(v.z - r2) < 1e-6) {
    theta = M_PI / 2;
    phi = 0;
  } else if (std::fabs(v.y - r2) < 1e-6) {
    theta = 0;
    phi = M_PI / 2;
  } else {
    theta = std::asin(v.z / r);
    phi = std::acos(v.x / (std::cos(theta) * r));
  }
}

void DTIMath::convertEucToSphCamino(const Vector3<float>& v, double& theta, double& phi,
                                    double& r) {
  const float len = v.length();
  r = len;
  theta = std::acos(v.z / r);
  if (v.x != 0 && v.y != 0) {
    // atan covers only (-pi/2, pi/2), so the signs of x and y restore the quadrant and bring phi
    // into [0, 2 pi). For x = -1, y = 1 it gives -pi/4 + pi = 3 pi/4; for x = 1, y = -1 it gives
    // -pi/4 + 2 pi = 7 pi/4.
    const float a = static_cast<float>(std::atan(v.y / v.x));
    if (v.x > 0 && v.y > 0)
      phi = a;
    else if (v.x < 0)
      phi = a + M_PI;
    else
      phi = a + 2 * M_PI;
  } else if (v.x != 0) {  // on the x axis side of the plane y = 0
    phi = v.x > 0 ? 0.0 : M_PI;
  } else if (v.y > 0) {
    phi = M_PI / 2;
  } else if (v.y < 0) {
    phi = 4.71238898038469;
  } else {
    phi = 0;
  }
}

// Meant for angles in [0, pi]: an argument below 1e-5, negative ones included, gives exactly 1,
// and one above pi gives -1, so this is not periodic like std::cos.
double DTIMath::COS(double x) {
  if (x < 1e-5) return 1.0;
  if (x > 3.141582653589793) return -1.0;
  return std::cos(x);
}

// Returns the parameter t of the point p0 + t (p1 - p0) on the plane through q with normal n; 0 to
// 1 lies between the two points. With p0 at z = 0, p1 at z = 2 and the plane z = 1, t = 1/2. The
// normal's length cancels out.
double DTIMath::computeLinePlaneIntersection(const double p0[3], const double p1[3],
                                             const double n[3], const double q[3]) {
  double num = 0, den = 0;
  for (int a = 0; a < 3; ++a) {
    num += n[a] * (q[a] - p0[a]);
    den += n[a] * (p1[a] - p0[a]);
  }
  // A line parallel to the plane, or lying in it, has no single t; 1000 falls outside the 0 to 1
  // range of the segment.
  if (den == 0) return 1000;
  return num / den;
}

// Tests the segments a-b and c-d, with ua and ub the fractions along each where their lines meet.
// Touching end points count as a hit; parallel segments return false even when they overlap.
bool DTIMath::linesIntersect(const double a[2], const double b[2], const double c[2],
                             const double d[2]) {
  const double den = (d[1] - c[1]) * (b[0] - a[0]) - (d[0] - c[0]) * (b[1] - a[1]);
  if (den == 0) return false;
  const double ua = ((d[0] - c[0]) * (a[1] - c[1]) - (d[1] - c[1]) * (a[0] - c[0])) / den;
  const double ub = ((b[0] - a[0]) * (a[1] - c[1]) - (b[1] - a[1]) * (a[0] - c[0])) / den;
  return ua >= 0 && ua <= 1 && ub >= 0 && ub <= 1;
}

namespace {
// One decomposition for both element types: only the precision differs.
// A tensor with a NaN or infinite element has no direction: JAMA's iteration
// never converges on one, so it is refused before the decomposition.
template <typename T>
Vector3<float> majorEigenvector(const TNT::Array2D<T>& m) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int r = 0; r < m.dim1(); ++r)
    for (int c = 0; c < m.dim2(); ++c)
      if (!std::isfinite(m[r][c])) return Vector3<float>(nan, nan, nan);
  JAMA::Eigenvalue<T> eig(m);
  TNT::Array1D<T> values;
  TNT::Array2D<T> vectors;
  eig.getRealEigenvalues(values);
  eig.getV(vectors);
  // Compares magnitudes, so an eigenvalue of -3 beats one of 2; on a tie the earlier index stays.
  // The eigenvectors are the columns of V, hence the fixed second index below.
  int best = 0;
  for (int i = 1; i < values.dim(); ++i)
    if (std::fabs(values[i]) > std::fabs(values[best])) best = i;
  return Vector3<float>(static_cast<float>(vectors[0][best]), static_cast<float>(vectors[1][best]),
                        static_cast<float>(vectors[2][best]));
}
}  // namespace

Vector3<float> DTIMath::getMajorEigenvector(const TNT::Array2D<float>& m) { return majorEigenvector(m); }

Vector3<float> DTIMath::getMajorEigenvector(const TNT::Array2D<double>& m) { return majorEigenvector(m); }

TNT::Array2D<double> DTIMath::eye(int n) {
  TNT::Array2D<double> I(n, n, 0.0);
  for (int i = 0; i < n; ++i) I[i][i] = 1.0;
  return I;
}

TNT::Array2D<double> DTIMath::make_matrix(double m00, double m01, double m02, double m10,
                                          double m11, double m12, double m20, double m21,
                                          double m22) {
  TNT::Array2D<double> m(3, 3);
  m[0][0] = m00; m[0][1] = m01; m[0][2] = m02;
  m[1][0] = m10; m[1][1] = m11; m[1][2] = m12;
  m[2][0] = m20; m[2][1] = m21; m[2][2] = m22;
  return m;
}

// Swaps the diagonal, negates the rest and divides by the determinant. There is no test for a
// singular matrix: a zero determinant yields infinities or not-a-number values.
TNT::Array2D<double> DTIMath::inv2(const TNT::Array2D<double>& m) {
  const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  TNT::Array2D<double> r(2, 2);
  r[0][0] = m[1][1] / det;
  r[0][1] = -m[0][1] / det;
  r[1][0] = -m[1][0] / det;
  r[1][1] = m[0][0] / det;
  return r;
}

// Computes V exp(D) V^-1 from the eigendecomposition. Only the real parts of the eigenvalues are
// read and V is inverted, so m needs real eigenvalues and independent eigenvectors, as a symmetric
// matrix has.
TNT::Array2D<double> DTIMath::expm(const TNT::Array2D<double>& m) {
  if (m.dim1() != 2 || m.dim2() != 2) throw std::invalid_argument("Expm can only handle 2x2 square matrices!");
  JAMA::Eigenvalue<double> eig(m);
  TNT::Array2D<double> V;
  TNT::Array1D<double> d;
  eig.getV(V);
  eig.getRealEigenvalues(d);
  const TNT::Array2D<double> Vinv = inv2(V);
  TNT::Array2D<double> r(2, 2, 0.0);
  const double e[2] = {std::exp(d[0]), std::exp(d[1])};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) r[i][j] = V[i][0] * e[0] * Vinv[0][j] + V[i][1] * e[1] * Vinv[1][j];
  return r;
}

// Null when sizesOfHighest rejects the arguments, so callers must check. The result goes back
// through free_f2matrix, whose depth of 2 matches this pointer type.
float** DTIMath::f2matrix(int a, int b) {
  std::size_t sizes[2];
  return DTIBlockMatrix::sizesOfHighest({a, b}, sizes) ? DTIBlockMatrix::make<float>(sizes) : nullptr;
}

void DTIMath::free_f2matrix(float** m) { DTIBlockMatrix::release<float, 2>(m); }

// Same contract as f2matrix with four dimensions; free_f4matrix is its counterpart.
float**** DTIMath::f4matrix(int a, int b, int c, int d) {
  std::size_t sizes[4];
  return DTIBlockMatrix::sizesOfHighest({a, b, c, d}, sizes) ? DTIBlockMatrix::make<float>(sizes) : nullptr;
}

void DTIMath::free_f4matrix(float**** m) { DTIBlockMatrix::release<float, 4>(m); }
