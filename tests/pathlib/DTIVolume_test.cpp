/*
 * Exercises a four-dimensional volume container through its public fields and accessors:
 * construction, storage order, reading a voxel as a vector, a matrix or a symmetric tensor, and
 * the index check. Most cases write by one route and read back by another, so a layout mistake
 * shows up as a mismatch. The death tests run the failing call in a child process and match the
 * text it prints before it stops.
 */
#include "DTIVolume.h"

#include <gtest/gtest.h>

namespace {

TEST(DTIVolume, NewVolumeIsEmptyWithItsMakersShape) {
  DTIVolume<float> scalar;
  EXPECT_EQ(scalar.iDim, 0u);
  EXPECT_EQ(scalar.lDim, 0u);
  // Without a shape given, both matrix dimensions are -1, a count that no real matrix has.
  EXPECT_EQ(scalar._nR, -1);
  EXPECT_EQ(scalar._nC, -1);
  EXPECT_EQ(scalar.voxSize[0], 0.0);
  EXPECT_EQ(scalar.minValue, 0.0f);
  EXPECT_TRUE(scalar.data.empty());
  DTIVolume<float> tensor(3, 3);
  EXPECT_EQ(tensor._nR, 3);
  EXPECT_EQ(tensor._nC, 3);
}

TEST(DTIVolume, SizedConstructorFillsDefaultAndKeepsVoxelSize) {
  DTIVolume<int> v(4, 3, 2, 5, 1.5, 2.0, 2.5, -1);
  EXPECT_EQ(v.numValues(), 4u * 3 * 2 * 5);
  EXPECT_EQ(v.voxSize[1], 2.0);
  EXPECT_EQ(v.defaultValue, -1);
  for (int x : v.data) EXPECT_EQ(x, -1);
  // The constructor has already filled everything with -1, so one value is changed first;
  // otherwise the reset would have nothing to prove.
  v.setScalar(7, 1, 1, 1, 1);
  v.setAllValsDefault();
  EXPECT_EQ(v.getScalar(1, 1, 1, 1), -1);
}

TEST(DTIVolume, ComponentsOfAVoxelAreAdjacentThenIThenJThenK) {
  DTIVolume<unsigned short> v(3, 4, 5, 2, 1, 1, 1, 0);
  v.setScalar(11, 2, 1, 3, 1);
  // The component varies fastest and k slowest: ((3*4+1)*3+2)*2+1 = 83. The four extents all
  // differ, so swapping two axes in the formula would give another position.
  const std::size_t expected = ((3u * 4 + 1) * 3 + 2) * 2 + 1;
  EXPECT_EQ(v.data[expected], 11);
  EXPECT_EQ(v.index(2, 1, 3, 1), expected);
}

TEST(DTIVolume, VectorAccessorsReturnTheVoxelsValuesInOrder) {
  DTIVolume<float> v(2, 2, 2, 3, 1, 1, 1, 0.0f);
  for (unsigned l = 0; l < 3; ++l) v.setScalar(10.0f + l, 1, 0, 1, l);
  TNT::Array1D<float> a = v.getVector(1, 0, 1);
  ASSERT_EQ(a.dim(), 3);
  const float* p = v.getVectorPtr(1, 0, 1);
  for (int l = 0; l < 3; ++l) {
    EXPECT_EQ(a[l], 10.0f + l);
    EXPECT_EQ(p[l], 10.0f + l);
  }
  DTIVolume<float> none(2, 2, 2, 0, 1, 1, 1, 0.0f);
  EXPECT_EQ(none.getVector(5, 5, 5).dim(), 0);  // no components: no index check
}

TEST(DTIVolume, MatrixIsReadRowByRowAndTensorFromSixValues) {
  DTIVolume<float> v(1, 1, 1, 9, 1, 1, 1, 0.0f);
  // This constructor sets nine components but takes no matrix shape. The shape has to be set
  // before setMatrix, which compares the given matrix with it.
  v._nR = 3;
  v._nC = 3;
  TNT::Array2D<float> m(3, 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = static_cast<float>(10 * r + c);
  v.setMatrix(m, 0, 0, 0);
  EXPECT_EQ(v.getScalar(0, 0, 0, 5), 12.0f);  // entry (1, 2) is value 1*3+2
  TNT::Array2D<float> back = v.getMatrix(0, 0, 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(back[r][c], m[r][c]);

  DTIVolume<float> d(1, 1, 1, 6, 1, 1, 1, 0.0f);
  // The six values are the lower triangle row by row: xx, then xy yy, then xz yz zz. Value 3 (xz)
  // therefore lands at both (0, 2) and (2, 0) of the full matrix.
  const float xx = 1, xy = 2, yy = 3, xz = 4, yz = 5, zz = 6;
  const float six[6] = {xx, xy, yy, xz, yz, zz};
  for (unsigned l = 0; l < 6; ++l) d.setScalar(six[l], 0, 0, 0, l);
  TNT::Array2D<float> t = d.getTensor(0, 0, 0);
  const float expected[3][3] = {{xx, xy, xz}, {xy, yy, yz}, {xz, yz, zz}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t[r][c], expected[r][c]);
}

using DTIVolumeDeathTest = ::testing::Test;

TEST_F(DTIVolumeDeathTest, IndexOutsideTheGridStopsWithTheCheckText) {
  DTIVolume<float> v(2, 3, 4, 1, 1, 1, 1, 0.0f);
  // EXPECT_DEATH takes a regular expression. This text has no parentheses and can stand as it is,
  // while the matrix checks below must escape theirs.
  const char* text = "i < iDim && i >= 0 && j < jDim";
  EXPECT_DEATH(v.getScalar(2, 0, 0, 0), text);
  EXPECT_DEATH(v.getScalar(0, 3, 0, 0), text);
  EXPECT_DEATH(v.setScalar(1.0f, 0, 0, 4, 0), text);
  EXPECT_DEATH(v.getScalar(0, 0, 0, 1), text);
  // The cast turns -1 into the largest unsigned value, the index a caller gets by stepping below
  // zero.
  EXPECT_DEATH(v.getVector(static_cast<unsigned>(-1), 0, 0), text);
  DTIVolume<float> five(1, 1, 1, 5, 1, 1, 1, 0.0f);
  EXPECT_DEATH(five.getTensor(0, 0, 0), text);  // a tensor needs six values
}

TEST_F(DTIVolumeDeathTest, MatrixOfTheWrongShapeIsRefused) {
  DTIVolume<float> v(1, 1, 1, 9, 1, 1, 1, 0.0f);
  v._nR = 3;
  v._nC = 3;
  // Each matrix is wrong in one dimension only, so each of the two checks has to fire by itself
  // with its own text.
  EXPECT_DEATH(v.setMatrix(TNT::Array2D<float>(2, 3), 0, 0, 0), "value.dim1\\(\\)==_nR");
  EXPECT_DEATH(v.setMatrix(TNT::Array2D<float>(3, 2), 0, 0, 0), "value.dim2\\(\\)==_nC");
}

}  // namespace
