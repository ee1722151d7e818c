/*
 * Builds axis rotations and does the 3x3 algebra that places them in 4x4 column-major matrices.
 * The three rotation builders share CosSin and overwrite four entries of a matrix that starts as
 * identity. Products and inverses are built in a separate matrix, so a result may be assigned back
 * to an operand.
 */
#include "CMatrix3x3.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;

// Exact values for whole quarter turns, so that a 90 degree turn is exact.
void CosSin(double degrees, double* c, double* s) {
  const double quarters = degrees / 90.0;
  // The finiteness test is needed because infinity equals its own floor and would reach the table
  // index.
  if (quarters == std::floor(quarters) && std::isfinite(quarters)) {
    // Adding 4 between the two fmod calls brings negative turns into 0..3: -90 degrees gives -1,
    // then 3, the entry (0, -1).
    const long q = static_cast<long>(std::fmod(std::fmod(quarters, 4.0) + 4.0, 4.0));
    static const double cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    *c = cs[q][0];
    *s = cs[q][1];
    return;
  }
  const double r = degrees * kPi / 180.0;
  *c = std::cos(r);
  *s = std::sin(r);
}
}  // namespace

void CMatrix3x3::SetIdentity() {
  for (double& v : m) v = 0;
  m[0] = m[4] = m[8] = 1;
}

CMatrix3x3 CMatrix3x3::RotationZ(double degrees) {
  double c, s;
  CosSin(degrees, &c, &s);
  CMatrix3x3 r;
  r(0, 0) = c;
  r(0, 1) = -s;
  r(1, 0) = s;
  r(1, 1) = c;
  return r;
}

CMatrix3x3 CMatrix3x3::RotationX(double degrees) {
  double c, s;
  CosSin(degrees, &c, &s);
  CMatrix3x3 r;
  r(1, 1) = c;
  r(1, 2) = -s;
  r(2, 1) = s;
  r(2, 2) = c;
  return r;
}

// The minus sign sits below the diagonal here, unlike the other two axes, so that z turns toward
// x.
CMatrix3x3 CMatrix3x3::RotationY(double degrees) {
  double c, s;
  CosSin(degrees, &c, &s);
  CMatrix3x3 r;
  r(0, 0) = c;
  r(0, 2) = s;
  r(2, 0) = -s;
  r(2, 2) = c;
  return r;
}

CMatrix3x3 CMatrix3x3::operator*(const CMatrix3x3& o) const {
  CMatrix3x3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r(i, j) = (*this)(i, 0) * o(0, j) + (*this)(i, 1) * o(1, j) + (*this)(i, 2) * o(2, j);
  return r;
}

// Index 3j + i puts row 0 at m[0], m[3] and m[6].
CVector CMatrix3x3::operator*(const CVector& v) const {
  return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
          m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

CMatrix3x3 CMatrix3x3::Transposed() const {
  CMatrix3x3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r(i, j) = (*this)(j, i);
  return r;
}

bool CMatrix3x3::Inverse(CMatrix3x3* out) const {
  const CMatrix3x3& a = *this;
  CMatrix3x3 adj;
  adj(0, 0) = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
  adj(0, 1) = a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2);
  adj(0, 2) = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
  adj(1, 0) = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
  adj(1, 1) = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
  adj(1, 2) = a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2);
  adj(2, 0) = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
  adj(2, 1) = a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1);
  adj(2, 2) = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
  // Expands along the first row, reusing the cofactors already in the first column of adj.
  const double det = a(0, 0) * adj(0, 0) + a(0, 1) * adj(1, 0) + a(0, 2) * adj(2, 0);
  if (det == 0 || !std::isfinite(det)) return false;
  for (double& v : adj.m) v /= det;
  // A tiny determinant can pass the test above and still overflow the division.
  for (double v : adj.m)
    if (!std::isfinite(v)) return false;
  *out = adj;
  return true;
}

// Compares exactly, with no tolerance; a matrix holding NaN differs even from itself.
bool CMatrix3x3::operator==(const CMatrix3x3& o) const {
  for (int i = 0; i < 9; ++i)
    if (m[i] != o.m[i]) return false;
  return true;
}

void MatrixAndVectorTo4x4(double* out, const CMatrix3x3& R, const CVector& t) {
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) out[4 * j + i] = R(i, j);
    out[4 * j + 3] = 0;
  }
  out[12] = t.x;
  out[13] = t.y;
  out[14] = t.z;
  out[15] = 1;
}

// B acts after A and v: a point p goes to B * (A * p + v).
void Transfom3x3AndVectorBy3x3(double* out, const CMatrix3x3& A, const CVector& v, const CMatrix3x3& B) {
  MatrixAndVectorTo4x4(out, B * A, B * v);
}
