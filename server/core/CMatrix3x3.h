// A 3x3 matrix stored column by column (element (i, j) at index 3j + i), the
// order in which a client's 3x3 array arrives, and the helpers that turn a
// rotation and a translation into an OpenGL model-view matrix.
#pragma once

#include "CVector.h"

class CMatrix3x3 {
 public:
  CMatrix3x3() { SetIdentity(); }

  static CMatrix3x3 Identity() { return CMatrix3x3(); }
  // Rotation by `degrees` about the z axis (x turns toward y).
  static CMatrix3x3 RotationZ(double degrees);
  static CMatrix3x3 RotationX(double degrees);
  static CMatrix3x3 RotationY(double degrees);

  void SetIdentity();
  double& operator()(int row, int column) { return m[3 * column + row]; }
  double operator()(int row, int column) const { return m[3 * column + row]; }

  CMatrix3x3 operator*(const CMatrix3x3& o) const;
  CVector operator*(const CVector& v) const;
  CMatrix3x3 Transposed() const;
  // False, *out untouched, when the matrix is singular or not finite.
  bool Inverse(CMatrix3x3* out) const;

  bool operator==(const CMatrix3x3& o) const;
  bool operator!=(const CMatrix3x3& o) const { return !(*this == o); }

  double m[9];
};

// out (16 doubles, column by column) = [R t; 0 0 0 1].
void MatrixAndVectorTo4x4(double* out, const CMatrix3x3& R, const CVector& t);
// out (16 doubles, column by column) = [B*A, B*v; 0 0 0 1].
void Transfom3x3AndVectorBy3x3(double* out, const CMatrix3x3& A, const CVector& v, const CMatrix3x3& B);
