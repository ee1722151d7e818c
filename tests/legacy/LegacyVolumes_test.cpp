// The older volumes, their NIfTI input and output, the DTIVector operations
// and the checked voxel lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

#include "NiftiFixture.h"
#include "TempDir.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIVolumeIO.h"
#include "legacy/pathlib/DTIVoxelLookup.h"

using kelvane::test::NiftiFixture;
using kelvane::test::TempDir;
using kelvane::test::writeNifti;
using legacy::DTIVector;
using legacy::makeVector;

namespace {

// Builds small volumes in memory or as NIfTI files in a temporary directory and compares what the
// legacy classes return with values worked out by hand. The in-memory tests pin vector arithmetic,
// bounds, setters, anisotropy and interpolation. The file tests write a fixture, load it through
// legacy::DTIVolumeIO and check voxels, voxel sizes and origin. Their fixtures come from
// anisotropic(), and expectedOrigin() gives the origin such a file must load with, to the last
// bit.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Anisotropic, float-inexact voxels and an sform with distinct offsets.
NiftiFixture anisotropic(std::vector<int> dims) {
  NiftiFixture f;
  f.dims = std::move(dims);
  // Three different sizes and offsets, so that a swapped axis shows up as a wrong number.
  const float voxel[3] = {1.9f, 2.2f, 2.5f}, offset[3] = {-21.85f, 13.2f, -3.75f};
  for (int a = 0; a < 3; ++a) {
    f.voxel[a] = voxel[a];
    // A diagonal matrix: each grid axis maps to one world axis, which lets the origin be checked
    // axis by axis.
    for (int c = 0; c < 3; ++c) f.srow[a][c] = a == c ? voxel[a] : 0.0f;
    f.srow[a][3] = offset[a];
    f.qoffset[a] = 100.0f;  // the qform differs: the sform must win
  }
  return f;
}

// The origin is counted in voxels: 13.2 / 2.2 gives about 6. The division is done in float and
// only then widened, because the callers compare with EXPECT_EQ and a division in double would
// differ in the last bits.
double expectedOrigin(float offset, float voxel) { return static_cast<double>(offset / voxel); }

}  // namespace

TEST(LegacyVector, OperationsAndSharing) {
  const DTIVector a = makeVector(3, 4, 0), b = makeVector(1, -2, 2);
  // 3 * 1 + 4 * -2 + 0 * 2 = -5.
  EXPECT_FLOAT_EQ(legacy::dproduct(a, b), -5.0f);
  EXPECT_FLOAT_EQ(legacy::abs(a), 5.0f);
  EXPECT_EQ(legacy::dproduct(DTIVector(), DTIVector()), 0.0f);
  // The length is 5, so the parts become 3/5 and 4/5. The argument must stay as it was: the copy
  // of a taken further down still expects 3.
  const DTIVector n = legacy::norm(a);
  EXPECT_FLOAT_EQ(n[0], 0.6f);
  EXPECT_FLOAT_EQ(n[1], 0.8f);
  // The qualified function form names the legacy operators directly instead of relying on
  // argument-dependent lookup.
  const DTIVector m = legacy::operator-(b);
  const DTIVector s = legacy::operator*(b, 2.5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m[i], -b[i]);
    EXPECT_EQ(s[i], b[i] * 2.5f);
  }
  // Two elements of double: 0.25 + 0.25 = 0.5, so this product is not tied to three floats.
  TNT::Array1D<double> d(2, 0.5);
  EXPECT_DOUBLE_EQ(legacy::dproduct(d, d), 0.5);
  // Copies share storage; copy() does not.
  DTIVector shared = a;
  // Must be taken before the write through shared, or it would copy the 9.
  DTIVector own = a.copy();
  shared[0] = 9;
  EXPECT_EQ(a[0], 9.0f);
  EXPECT_EQ(own[0], 3.0f);
}

TEST(LegacyVolume, InBoundsIsClosedAndRefusesNaN) {
  // The last indices are 3, 4 and 5. A point exactly on them is inside, and 3.001 is already
  // outside.
  legacy::DTIScalarVolume v(4, 5, 6, 1, 1, 1);
  struct Case {
    DTIVector p;
    bool in;
  };
  const Case cases[] = {
      {makeVector(0, 0, 0), true},       {makeVector(3, 4, 5), true},
      {makeVector(3.001f, 0, 0), false}, {makeVector(-0.0001f, 0, 0), false},
      {makeVector(0, 4.5f, 0), false},   {makeVector(kNaN, 1, 1), false},
      {makeVector(1, 1, kNaN), false},
  };
  for (const Case& c : cases) EXPECT_EQ(v.inBounds(c.p), c.in) << c.p[0] << " " << c.p[1] << " " << c.p[2];
  legacy::DTIVoxel vox;
  // The lookup rounds first and checks the index afterwards, so it reaches half a voxel beyond
  // inBounds: -0.4 becomes 0 and is accepted. A half goes up, 3.5 to 4.
  EXPECT_TRUE(legacy::DTIVoxelLookup::nearest(v, makeVector(2.49f, 3.5f, -0.4f), vox));
  EXPECT_EQ(vox.x, 2);
  EXPECT_EQ(vox.y, 4);
  EXPECT_EQ(vox.z, 0);
  // 3.5 rounds to 4, one past the last x index.
  EXPECT_FALSE(legacy::DTIVoxelLookup::nearest(v, makeVector(3.5f, 0, 0), vox));
  EXPECT_FALSE(legacy::DTIVoxelLookup::nearest(v, makeVector(kNaN, 0, 0), vox));
  // The value must come back as the same double, so storage may not narrow it to float. The point
  // read next, (3.2, 4.1, 4.9), rounds to this voxel although inBounds would refuse its x and y.
  v.setScalar(3, 4, 5, -0.4);
  EXPECT_EQ(legacy::DTIVoxelLookup::scalarAt(&v, makeVector(3.2f, 4.1f, 4.9f)), -0.4);
  EXPECT_EQ(legacy::DTIVoxelLookup::scalarAt(&v, makeVector(30, 4, 5)), 0.0);  // outside: no data
}

TEST(LegacyVolume, SettersCheckTheirIndexInEveryBuild) {
  legacy::DTIScalarVolume s(2, 2, 2, 1, 1, 1);
  legacy::DTITensorVolume t(2, 2, 2);
  legacy::DTIVectorVolume v;
  // Eight values are 2 * 2 * 2 voxels with one element each, which is why a single float serves as
  // the vector below.
  v.setFloatGrid(2, 2, 2, 1, std::vector<float>(8, 0.0f));
  const double six[6] = {1, 2, 3, 4, 5, 6};
  const float one = 1;
  EXPECT_THROW(s.setScalar(2, 0, 0, 1), legacy::DTIFatalError);
  EXPECT_THROW(s.setScalar(0, -1, 0, 1), legacy::DTIFatalError);
  EXPECT_THROW(t.setTensor(0, 0, 2, six), legacy::DTIFatalError);
  EXPECT_THROW(v.setVector(0, 5, 0, &one), legacy::DTIFatalError);
  try {
    s.setScalar(-1, 0, 0, 0);
  } catch (const legacy::DTIFatalError& e) {
    // The exception carries the status and the literal text of the failed condition, so rewording
    // the check in the setter breaks this comparison.
    EXPECT_EQ(e.status(), 1);
    EXPECT_STREQ(e.what(), "x < xDim && x >= 0 && y < yDim && y >= 0 && z < zDim && z >= 0");
  }
  // The highest valid index on each axis is accepted; the tensor stored here is read back at the
  // end of the test.
  EXPECT_NO_THROW(t.setTensor(1, 1, 1, six));
  // The kept principal direction follows a changed tensor.
  const double alongY[6] = {1, 5, 1, 0, 0, 0}, alongZ[6] = {1, 1, 5, 0, 0, 0};
  // The largest eigenvalue, 5, lies on y. An eigenvector's sign is arbitrary, hence the fabs.
  t.setTensor(0, 1, 0, alongY);
  EXPECT_EQ(std::fabs(t.getPrincipalDirection(0, 1, 0).y), 1.0f);
  t.setTensor(0, 1, 0, alongZ);
  EXPECT_EQ(std::fabs(t.getPrincipalDirection(0, 1, 0).z), 1.0f);
  const TNT::Array2D<double> m = t.getTensor(1, 1, 1);
  // The six values are xx, yy, zz, xy, xz, yz, and each of the last three fills two mirrored
  // cells: 4 stands at [0][1] and [1][0].
  const double expected[3][3] = {{1, 4, 5}, {4, 2, 6}, {5, 6, 3}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m[r][c], expected[r][c]);
}

TEST(LegacyVolume, FractionalAnisotropy) {
  legacy::DTITensorVolume t(3, 1, 1);
  t.setVoxelSize(1.9, 2.2, 2.5);
  // One nonzero eigenvalue gives anisotropy 1 and three equal ones give 0. The zero tensor would
  // be 0 / 0 in the formula and has to yield exactly 0.
  const double zero[6] = {0, 0, 0, 0, 0, 0}, stick[6] = {1, 0, 0, 0, 0, 0}, ball[6] = {1, 1, 1, 0, 0, 0};
  t.setTensor(0, 0, 0, zero);
  t.setTensor(1, 0, 0, stick);
  t.setTensor(2, 0, 0, ball);
  auto fa = legacy::DTIScalarVolume::compute(&t);
  EXPECT_EQ(fa->getScalar(0, 0, 0), 0.0);
  EXPECT_NEAR(fa->getScalar(1, 0, 0), 1.0, 1e-12);
  EXPECT_NEAR(fa->getScalar(2, 0, 0), 0.0, 1e-12);
  double vx, vy, vz;
  // The computed volume takes over the voxel size of the tensor volume.
  fa->getVoxelSize(vx, vy, vz);
  EXPECT_EQ(vz, 2.5);
}

TEST(LegacyVolume, TensorInterpolation) {
  legacy::DTITensorVolume t(3, 2, 1);
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) {
      // The diagonal holds x, y and 10x + y, so a result shows which voxels were blended and with
      // what weights.
      const double six[6] = {double(x), double(y), 10.0 * x + y, 0, 0, 0};
      t.setTensor(x, y, 0, six);
    }
  auto at = [&](float x, float y, float z) { return t.getTensorInterpolate(makeVector(x, y, z)); };
  // A voxel centre inside gives that voxel (z has one voxel: it is used).
  EXPECT_DOUBLE_EQ(at(1, 0, 0)[2][2], 10.0);
  // The base row is 0 and the fraction 1 - floor(1) = 0, so row 0 gets the full weight and Dyy
  // reads 0 where the voxel itself holds 1.
  EXPECT_DOUBLE_EQ(at(1, 1, 0)[1][1], 0.0) << "y = dim - 1: the neighbour's tensor";
  // At dim - 1 the base is dim - 2 with fraction 0: the neighbour's tensor.
  EXPECT_DOUBLE_EQ(at(2, 0, 0)[0][0], 1.0);
  EXPECT_DOUBLE_EQ(at(0, 1, 0)[1][1], 0.0);
  // Between centres, linear.
  EXPECT_DOUBLE_EQ(at(0.25f, 0.5f, 0)[2][2], 0.25 * 10 + 0.5);
  // Below 0: voxels 0 and 1 with the fraction of the point's own floor.
  EXPECT_DOUBLE_EQ(at(-0.25f, 0, 0)[0][0], 0.75);
}

TEST(LegacyVolumeIO, ScalarRoundTripKeepsValuesVoxelSizeAndOrigin) {
  TempDir dir;
  NiftiFixture f = anisotropic({4, 3, 2});
  f.fill([](int x, int y, int z, int, int) { return 0.1 * x - y + 7.25 * z; });
  ASSERT_EQ(writeNifti(dir.file("in.nii"), f), "");
  double origin[3] = {0, 0, 0};
  auto v = legacy::DTIVolumeIO::loadScalarVolumeNifti(dir.file("in.nii").c_str(), origin);
  ASSERT_TRUE(v);
  const float voxel[3] = {1.9f, 2.2f, 2.5f}, offset[3] = {-21.85f, 13.2f, -3.75f};
  for (int a = 0; a < 3; ++a) EXPECT_EQ(origin[a], expectedOrigin(offset[a], voxel[a]));
  unsigned nx, ny, nz;
  v->getDimension(nx, ny, nz);
  // Packs the three sizes into one number: 4, 3, 2 becomes 432.
  EXPECT_EQ(nx * 100 + ny * 10 + nz, 432u);
  EXPECT_FLOAT_EQ(static_cast<float>(v->getScalar(3, 2, 1)), 0.3f - 2 + 7.25f);

  ASSERT_TRUE(legacy::DTIVolumeIO::saveScalarVolumeNifti(v.get(), dir.file("out.nii").c_str(), origin));
  struct stat st;
  EXPECT_EQ(::stat(dir.file("out.nii.gz").c_str(), &st), 0) << "the saver writes the gzip name";
  double back[3] = {0, 0, 0};
  auto w = legacy::DTIVolumeIO::loadScalarVolumeNifti(dir.file("out.nii.gz").c_str(), back);
  ASSERT_TRUE(w);
  // The saver is given the origin in voxels while the file holds offsets in float, so the trip
  // back is compared at float precision only.
  for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(static_cast<float>(back[a]), static_cast<float>(origin[a]));
  double vx, vy, vz;
  w->getVoxelSize(vx, vy, vz);
  EXPECT_FLOAT_EQ(static_cast<float>(vy), 2.2f);
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_FLOAT_EQ(float(w->getScalar(x, y, z)), float(v->getScalar(x, y, z)));
  // A file that cannot be created is a failure, not silence.
  EXPECT_FALSE(legacy::DTIVolumeIO::saveScalarVolumeNifti(v.get(), dir.file("no/such/dir/x.nii").c_str(), origin));
}

TEST(LegacyVolumeIO, OriginWithoutSformAndWithZeroDiagonal) {
  TempDir dir;
  NiftiFixture f = anisotropic({2, 2, 2});
  // With the sform switched off the qoffset values count: 3.8 / 1.9 = 2 and -4.4 / 2.2 = -2. The
  // starting 9s show that each entry is written, the zero one too.
  f.sformCode = 0;
  f.qoffset[0] = 3.8f;
  f.qoffset[1] = -4.4f;
  f.qoffset[2] = 0.0f;
  ASSERT_EQ(writeNifti(dir.file("q.nii"), f), "");
  double origin[3] = {9, 9, 9};
  ASSERT_TRUE(legacy::DTIVolumeIO::loadScalarVolumeNifti(dir.file("q.nii").c_str(), origin));
  EXPECT_EQ(origin[0], expectedOrigin(3.8f, 1.9f));
  EXPECT_EQ(origin[1], expectedOrigin(-4.4f, 2.2f));
  EXPECT_EQ(origin[2], 0.0);

  NiftiFixture g = anisotropic({2, 2, 2});
  g.srow[1][1] = 0.0f;  // a degenerate sform: refused, never an origin of NaN
  ASSERT_EQ(writeNifti(dir.file("z.nii"), g), "");
  ::DTIVolumeIO::LoadReport report;
  const double before[3] = {origin[0], origin[1], origin[2]};
  EXPECT_FALSE(legacy::DTIVolumeIO::loadScalarVolumeNifti(dir.file("z.nii").c_str(), origin, &report));
  EXPECT_EQ(report.failure, ::DTIVolumeIO::LoadFailure::Unusable);
  EXPECT_EQ(report.message, "NIfTI file " + dir.file("z.nii") +
                                " cannot be used: its sform matrix (the 3 x 3 part of srow_x, srow_y, srow_z) is "
                                "singular.");
  // A refused load leaves the caller's origin as the previous load set it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(origin[i], before[i]);
}

TEST(LegacyVolumeIO, FourDimensionalImages) {
  TempDir dir;
  NiftiFixture f = anisotropic({3, 2, 2, 14});
  // Volume 0 encodes the position; later volumes hold 2.9 * t, positive for odd t and negative for
  // even t.
  f.fill([](int x, int y, int z, int t, int) { return t == 0 ? x + 10 * y + 100 * z : (t % 2 ? 2.9 : -2.9) * t; });
  ASSERT_EQ(writeNifti(dir.file("v.nii.gz"), f), "");
  double origin[3];
  auto scalar = legacy::DTIVolumeIO::loadScalarVolumeNifti(dir.file("v.nii.gz").c_str(), origin);
  ASSERT_TRUE(scalar);
  EXPECT_EQ(scalar->getScalar(2, 1, 1), 112.0);  // the first volume only

  auto vec = legacy::DTIVolumeIO::loadVectorVolumeNifti(dir.file("v.nii.gz").c_str(), origin);
  ASSERT_TRUE(vec);
  EXPECT_EQ(vec->getVectorLength(), 14);
  const TNT::Array1D<float> v = vec->getVector(1, 1, 0);
  ASSERT_EQ(v.dim(), 14);
  EXPECT_EQ(v[0], 11.0f);
  EXPECT_FLOAT_EQ(v[1], 2.9f);
  EXPECT_FLOAT_EQ(v[2], -5.8f);
  // Conversion to short cuts toward zero; rounding would give 3 and -6.
  const TNT::Array1D<short> s = vec->getShortVector(1, 1, 0);
  EXPECT_EQ(s[1], 2);   // 2.9 -> 2
  EXPECT_EQ(s[2], -5);  // -5.8 -> -5
  EXPECT_EQ(vec->getVectorElements(1, 1, 0)[3], v[3]);

  // Here the fraction is lost on loading, so even the float getter returns -5 instead of -5.8.
  auto shorts = legacy::DTIVolumeIO::loadShortVectorVolumeNifti(dir.file("v.nii.gz").c_str(), origin);
  ASSERT_TRUE(shorts);
  EXPECT_EQ(shorts->getShortVector(1, 1, 0)[1], 2);
  EXPECT_EQ(shorts->getVector(1, 1, 0)[2], -5.0f);
}

TEST(LegacyVolumeIO, TensorOrderAndTooFewVolumes) {
  TempDir dir;
  NiftiFixture f = anisotropic({2, 2, 1, 6});
  // The tens give the volume index and the rest the voxel: at (1, 1, 0) volume 3 holds 30 + 1 +
  // 0.5 = 31.5.
  f.fill([](int x, int y, int, int t, int) { return 10 * t + x + 0.5 * y; });
  ASSERT_EQ(writeNifti(dir.file("t.nii"), f), "");
  double origin[3];
  auto t = legacy::DTIVolumeIO::loadVolumeNifti(dir.file("t.nii").c_str(), origin);
  ASSERT_TRUE(t);
  const TNT::Array2D<double> m = t->getTensor(1, 1, 0);
  // Dxx, Dyy, Dzz, Dxy, Dxz, Dyz
  EXPECT_EQ(m[0][0], 1.5);
  EXPECT_EQ(m[1][1], 11.5);
  EXPECT_EQ(m[2][2], 21.5);
  EXPECT_EQ(m[0][1], 31.5);
  EXPECT_EQ(m[1][0], 31.5);
  EXPECT_EQ(m[0][2], 41.5);
  EXPECT_EQ(m[2][1], 51.5);
  double vx, vy, vz;
  t->getVoxelSize(vx, vy, vz);
  EXPECT_FLOAT_EQ(float(vx), 1.9f);

  // One volume short of the six a tensor needs.
  NiftiFixture five = anisotropic({2, 2, 1, 5});
  ASSERT_EQ(writeNifti(dir.file("five.nii"), five), "");
  origin[0] = 42;
  EXPECT_FALSE(legacy::DTIVolumeIO::loadVolumeNifti(dir.file("five.nii").c_str(), origin));
  EXPECT_EQ(origin[0], 42) << "a refused load leaves the origin";
  EXPECT_FALSE(legacy::DTIVolumeIO::loadScalarVolumeNifti(dir.file("missing.nii").c_str(), origin));
}
