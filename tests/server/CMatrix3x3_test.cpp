/*
 * Checks the 3x3 matrix against known results: storage order first, then rotations and inversion,
 * and last the helpers that write 4x4 arrays. Numbered fills the nine stored elements with
 * consecutive values, so a swapped row and column shows up as a wrong number. Both storage and the
 * 4x4 output place one column after another.
 */
#include "CMatrix3x3.h"

#include <gtest/gtest.h>

namespace {

CMatrix3x3 Numbered(double first) {
  CMatrix3x3 m;
  for (int i = 0; i < 9; ++i) m.m[i] = first + i;
  return m;
}

TEST(Matrix3x3, StoredColumnByColumn) {
  const CMatrix3x3 m = Numbered(0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m(i, j), 3 * j + i);
}

TEST(Matrix3x3, RotationAboutZTurnsXTowardY) {
  const CVector v = CMatrix3x3::RotationZ(90) * CVector(1, 0, 0);
  EXPECT_EQ(v, CVector(0, 1, 0));
  const CVector w = CMatrix3x3::RotationX(90) * CVector(0, 1, 0);
  EXPECT_EQ(w, CVector(0, 0, 1));
  const CVector u = CMatrix3x3::RotationY(90) * CVector(0, 0, 1);
  EXPECT_EQ(u, CVector(1, 0, 0));
}

TEST(Matrix3x3, InverseUndoesTheMatrixAndRefusesSingularOnes) {
  CMatrix3x3 a = CMatrix3x3::RotationZ(30) * CMatrix3x3::RotationX(70);
  a(0, 0) *= 2;  // not orthonormal: the inverse is not the transpose
  CMatrix3x3 inv;
  ASSERT_TRUE(a.Inverse(&inv));
  const CMatrix3x3 id = a * inv;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(id(i, j), i == j ? 1 : 0, 1e-12);
  // The columns are (1, 2, 3), (4, 5, 6) and (7, 8, 9); the first plus the third is twice the
  // second, so the determinant is zero.
  CMatrix3x3 singular = Numbered(1);  // rows in arithmetic progression
  EXPECT_FALSE(singular.Inverse(&inv));
}

TEST(MatrixHelpers, MatrixAndVectorTo4x4Layout) {
  double out[16];
  MatrixAndVectorTo4x4(out, Numbered(1), CVector(10, 11, 12));
  const double expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(MatrixHelpers, TransformByThirdMatrixMultipliesRotationAndTranslation) {
  const CMatrix3x3 a = CMatrix3x3::RotationX(90);
  const CMatrix3x3 b = CMatrix3x3::RotationZ(90);
  const CVector v(1, 2, 3);
  double out[16];
  Transfom3x3AndVectorBy3x3(out, a, v, b);
  const CMatrix3x3 ba = b * a;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[4 * j + i], ba(i, j));
    EXPECT_EQ(out[4 * j + 3], 0);
  }
  // B v = Rz90 (1, 2, 3) = (-2, 1, 3).
  EXPECT_EQ(out[12], -2);
  // The comparison is exact: a cosine of 6e-17 instead of zero would turn this 1 into 1 + 2.2e-16.
  EXPECT_EQ(out[13], 1);
  EXPECT_EQ(out[14], 3);
  EXPECT_EQ(out[15], 1);
}

}  // namespace
