// tivanorel's kernel: one face's normal at its three vertices, angle weights
// on two faces, a vertex in no face (0, 0, 0); faces it cannot use refused.
#include "VertexNormals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MexError.h"
#include "MexKernelTest.h"

namespace mex = kelvane::mex;
using kelvane::test::refusalOf;

TEST(VertexNormals, AngleWeightedUnitNormals) {
  // Face (1 2 3) in z = 0, u = (-1, 0, 0), v = (0, 1, 0): u x v = (0, 0, -1)
  // at all three. Face (1 3 4) folds up: vertex 1 and 3 mix both normals
  // by their angles; vertex 5 is in no face.
  const std::vector<double> x = {0, 1, 0, 0, 7}, y = {0, 0, 1, 0, 7}, z = {0, 0, 0, 1, 7};
  const mex::VertexPositions v{x.data(), y.data(), z.data(), 5};
  const double f1[] = {1, 1}, f2[] = {2, 3}, f3[] = {3, 4};
  std::vector<double> nx(5), ny(5), nz(5);
  mex::angleWeightedNormals(mex::readFaces(f1, f2, f3, 1, 5), v, nx.data(), ny.data(), nz.data());
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(nx[k], 0, 1e-12);
    EXPECT_NEAR(ny[k], 0, 1e-12);
    EXPECT_NEAR(nz[k], -1, 1e-12);
  }
  EXPECT_EQ(nx[4], 0);
  EXPECT_EQ(nz[4], 0);
  mex::angleWeightedNormals(mex::readFaces(f1, f2, f3, 2, 5), v, nx.data(), ny.data(), nz.data());
  // Face (1 3 4) lies in x = 0 with normal (-1, 0, 0) (u = (0,-1,0), v = (0,0,1));
  // both faces have a right angle at vertex 1: the mean of the two normals.
  const double h = 1 / std::sqrt(2.0);
  EXPECT_NEAR(nx[0], -h, 1e-12);
  EXPECT_NEAR(ny[0], 0, 1e-12);
  EXPECT_NEAR(nz[0], -h, 1e-12);
  EXPECT_NEAR(nx[1], 0, 1e-12);  // vertex 2: the first face only
  EXPECT_NEAR(nz[1], -1, 1e-12);
  EXPECT_NEAR(nx[3], -1, 1e-12);  // vertex 4: the second face only
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(nx[k] * nx[k] + ny[k] * ny[k] + nz[k] * nz[k], 1, 1e-12) << k;
}

TEST(VertexNormals, RefusesFacesItCannotUse) {
  const double f1[] = {1}, f2[] = {2}, bad[] = {6}, zero[] = {0.99};
  EXPECT_EQ(refusalOf([&] { mex::readFaces(f1, f2, bad, 1, 5); }), "F3(1) = 6 is not a vertex index in 1..5.");
  EXPECT_EQ(refusalOf([&] { mex::readFaces(zero, f2, f1, 1, 5); }), "F1(1) = 0.99 is not a vertex index in 1..5.");
}

TEST(VertexNormals, TheSameNormalsAtEveryScale) {
  // Far from 1 the edge lengths overflow or meet the 1e-14 guard: the
  // normals of the scaled mesh are those of the mesh.
  const std::vector<double> x = {0, 1, 0, 0.2}, y = {0, 0, 1.5, 0.1}, z = {0, 0.3, 0, 1};
  const double f1[] = {1, 1, 2}, f2[] = {2, 3, 3}, f3[] = {3, 4, 4};
  const std::vector<mex::TriangleFace> faces = mex::readFaces(f1, f2, f3, 3, 4);
  std::vector<double> nx(4), ny(4), nz(4);
  mex::angleWeightedNormals(faces, {x.data(), y.data(), z.data(), 4}, nx.data(), ny.data(), nz.data());
  for (double scale : {1e78, 1e-78, 1e160, 1e-160, 1e-300, 1e300}) {
    std::vector<double> sx(4), sy(4), sz(4), mx(4), my(4), mz(4);
    for (int i = 0; i < 4; ++i) sx[i] = x[i] * scale, sy[i] = y[i] * scale, sz[i] = z[i] * scale;
    mex::angleWeightedNormals(faces, {sx.data(), sy.data(), sz.data(), 4}, mx.data(), my.data(), mz.data());
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(mx[i], nx[i], 1e-12) << scale;
      EXPECT_NEAR(my[i], ny[i], 1e-12) << scale;
      EXPECT_NEAR(mz[i], nz[i], 1e-12) << scale;
    }
  }
}
