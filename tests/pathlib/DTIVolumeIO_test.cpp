/*
 * Exercises the reading and writing of NIfTI volumes with small images made in a temporary folder.
 * Most loading tests write a fixture, load it and compare voxels with values worked out
 * beforehand; several also run the older loader and demand identical data from both. Saving tests
 * go the other way, writing a DTIVolume, then reading the header through DTINiftiIO or the voxels
 * through the loader. The last tests call the buffer conversions and block matrix allocators
 * directly. Failures show as null, -1 or false, often with a message on stderr or in a string.
 */
#include "DTINiftiIO.h"
#include "DTIVolumeIO.h"

#include "NiftiFixture.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <sys/stat.h>

using kelvane::test::NiftiFixture;
using kelvane::test::TempDir;
using kelvane::test::writeNifti;

namespace {

using VolumePtr = std::unique_ptr<DTIVolume<float>>;

// box is null for the whole image, or six inclusive bounds, minimum then maximum for x, y and z.
// The loader clamps them in place, so the caller's array may differ afterwards. The result is null
// on failure.
VolumePtr load(const std::string& path, int* box = nullptr) {
  return VolumePtr(DTIVolumeIO::loadVectorVolumeNifti(path.c_str(), box));
}

// The older loader fills a volume that the caller supplies and returns 0 on success; this wrapper
// turns that into the null or volume result of load, so tests can treat both alike.
VolumePtr loadOld(const std::string& path, int* box = nullptr) {
  auto v = std::make_unique<DTIVolume<float>>();
  if (DTIVolumeIO::loadVolumeNifti(path.c_str(), v.get(), box) != 0) return nullptr;
  return v;
}

// A fixture whose value at (x, y, z, t, u) tells where it came from.
NiftiFixture coded(std::vector<int> dims, int datatype = 16) {
  NiftiFixture f;
  f.dims = std::move(dims);
  f.datatype = datatype;
  // For example (2, 1, 1) holds 2 + 10 + 100 = 112 in the first volume, 5112 with t = 5 and 133
  // with u = 3.
  f.fill([](int x, int y, int z, int t, int u) { return x + 10 * y + 100 * z + 1000 * t + 7 * u; });
  return f;
}

// An empty string from writeNifti means success. A failed write is recorded without ending the
// test, and the path is returned either way so that the call can be nested in a load.
std::string write(const TempDir& dir, const std::string& name, const NiftiFixture& f) {
  const std::string path = dir.file(name);
  const std::string err = writeNifti(path, f);
  EXPECT_EQ(err, "") << path;
  return path;
}

// --- data types and scaling ---------------------------------------------

struct TypeCase {
  int datatype;
  std::vector<double> raw;
};

class AllTypes : public ::testing::TestWithParam<TypeCase> {};

// Each case scales by slope 2 and intercept 1: a stored 3 becomes 7, and the int16 value -32768
// becomes -65535. The volume's minimum and maximum must be those of the scaled values.
TEST_P(AllTypes, LoadsScaledValuesAndRange) {
  TempDir dir;
  const TypeCase& c = GetParam();
  NiftiFixture f;
  f.dims = {static_cast<int>(c.raw.size()), 1, 1};
  f.datatype = c.datatype;
  f.values = c.raw;
  f.slope = 2.0f;
  f.intercept = 1.0f;
  VolumePtr v = load(write(dir, "t.nii", f));
  ASSERT_TRUE(v);
  ASSERT_EQ(v->iDim, c.raw.size());
  float lo = 1e30f, hi = -1e30f;
  for (std::size_t i = 0; i < c.raw.size(); ++i) {
    const float expected = static_cast<float>(c.raw[i]) * 2.0f + 1.0f;
    EXPECT_EQ(v->getScalar(static_cast<unsigned>(i), 0, 0, 0), expected) << i;
    lo = std::min(lo, expected);
    hi = std::max(hi, expected);
  }
  EXPECT_EQ(v->minValue, lo);
  EXPECT_EQ(v->maxValue, hi);
  // The older path through doubles gives the same values.
  VolumePtr old = loadOld(dir.file("t.nii"));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->data, v->data);
}

// Several integer rows hold values that expose a wrong type: 255 read as signed 8-bit would be -1,
// 65535 as signed 16-bit would be -1, and 4000000000 does not fit a signed 32-bit number. The last
// argument names each case after its code, as in type16.
INSTANTIATE_TEST_SUITE_P(
    DTIVolumeIO, AllTypes,
    ::testing::Values(TypeCase{2, {0, 3, 255, 17}},           // uint8
                      TypeCase{4, {-32768, 3, 32767, -5}},     // int16
                      TypeCase{8, {-100000, 3, 2000000, 0}},   // int32
                      TypeCase{16, {-1.5, 3, 2.25, 1e6}},      // float32
                      TypeCase{64, {-1.5, 3, 0.1, 1e-3}},      // float64
                      TypeCase{256, {-128, 3, 127, -1}},       // int8
                      TypeCase{512, {0, 3, 65535, 9}},         // uint16
                      TypeCase{768, {0, 3, 4000000000.0, 1}},  // uint32
                      TypeCase{1024, {-4000000, 3, 5, 123456}},  // int64
                      TypeCase{1280, {0, 3, 5, 123456}}),      // uint64
    [](const auto& info) { return "type" + std::to_string(info.param.datatype); });

TEST(DTIVolumeIO, ZeroSlopeMeansUnscaledAndSlopeTwoInterceptOneMakesThreeSeven) {
  TempDir dir;
  NiftiFixture f;
  f.dims = {1, 1, 1};
  f.datatype = 4;
  f.values = {3};
  f.slope = 0.0f;
  f.intercept = 5.0f;  // ignored without a slope
  VolumePtr raw = load(write(dir, "a.nii", f));
  ASSERT_TRUE(raw);
  // A slope of 0 switches scaling off altogether; applying it would have given 3 * 0 + 5 = 5.
  EXPECT_EQ(raw->getScalar(0, 0, 0, 0), 3.0f);
  f.slope = 2.0f;
  f.intercept = 1.0f;
  VolumePtr scaled = load(write(dir, "b.nii", f));
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->getScalar(0, 0, 0, 0), 7.0f);
}

TEST(DTIVolumeIO, Float64IsScaledInDoubleThenRounded) {
  TempDir dir;
  NiftiFixture f;
  f.dims = {1, 1, 1};
  f.datatype = 64;
  f.values = {0.1};
  f.slope = 3.0f;
  f.intercept = 0.2f;
  VolumePtr v = load(write(dir, "d.nii", f));
  ASSERT_TRUE(v);
  // 0.1 is a double, so product and sum are formed in double and rounded to float once at the end.
  // The intercept is written as double(0.2f) because the header stores it as a float, which is not
  // exactly 0.2.
  EXPECT_EQ(v->getScalar(0, 0, 0, 0), static_cast<float>(0.1 * 3.0f + double(0.2f)));
}

TEST(DTIVolumeIO, UnsupportedTypeIsRefusedByName) {
  TempDir dir;
  NiftiFixture f;
  f.dims = {2, 2, 1};
  f.datatype = 32;  // complex64
  const std::string path = write(dir, "c.nii", f);
  testing::internal::CaptureStderr();
  VolumePtr v = load(path);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(v);
  EXPECT_NE(err.find("NIfTI file " + path + " cannot be used: its datatype 32 (COMPLEX64) is not one a volume can hold"),
            std::string::npos)
      << err;
  // The conversion itself still warns in its own words.
  const float in[8] = {};
  float out[4], lo = 0, hi = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(convertBufferToScaledFloatWithOffset(out, in, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 2, 2, 1, 1, 1, 32, &lo, &hi),
            -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning, cannot support COMPLEX64 yet."), std::string::npos);
  auto existing = std::make_unique<DTIVolume<float>>();
  EXPECT_EQ(DTIVolumeIO::loadVolumeNiftiNew(path.c_str(), existing.get(), nullptr), -1);
  EXPECT_EQ(existing->iDim, 0u);  // unchanged
}

// --- layouts ---------------------------------------------------------------

TEST(DTIVolumeIO, ComponentCountFollowsTheFilesDimensionality) {
  TempDir dir;
  struct Case {
    std::vector<int> dims;
    unsigned lDim;
  };
  // A 3D image has one component per voxel, a 4D image as many as it has volumes, and a 5D image
  // with a single volume takes them from the fifth size.
  for (const Case& c : {Case{{3, 2, 2}, 1}, Case{{3, 2, 2, 6}, 6}, Case{{3, 2, 2, 1, 14}, 14}}) {
    const NiftiFixture f = coded(c.dims);
    VolumePtr v = load(write(dir, "l.nii.gz", f));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->lDim, c.lDim);
    // Each voxel's values are adjacent and hold the file's components in order.
    for (unsigned l = 0; l < v->lDim; ++l) {
      const int t = c.dims.size() == 4 ? static_cast<int>(l) : 0;
      const int u = c.dims.size() == 5 ? static_cast<int>(l) : 0;
      EXPECT_EQ(v->getScalar(2, 1, 1, l), static_cast<float>(f.values[f.index(2, 1, 1, t, u)]));
    }
  }
}

TEST(DTIVolumeIO, FiveDimensionalVectorFileEqualsFourDimensionalOne) {
  TempDir dir;
  NiftiFixture four = coded({4, 3, 2, 14});
  // The copy keeps the voxel values; only the sizes in the header change, so both files hold the
  // same 336 numbers in the same order.
  NiftiFixture five = four;
  five.dims = {4, 3, 2, 1, 14};
  VolumePtr a = load(write(dir, "four.nii", four));
  VolumePtr b = load(write(dir, "five.nii", five));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->lDim, 14u);
  EXPECT_EQ(a->data, b->data);
  VolumePtr old5 = loadOld(dir.file("five.nii"));
  VolumePtr old4 = loadOld(dir.file("four.nii"));
  ASSERT_TRUE(old5 && old4);
  EXPECT_EQ(old5->data, a->data);
  EXPECT_EQ(old4->data, a->data);
}

TEST(DTIVolumeIO, ReadsPairsAndCompressedFiles) {
  TempDir dir;
  const NiftiFixture f = coded({5, 4, 3});
  VolumePtr single = load(write(dir, "s.nii", f));
  VolumePtr gz = load(write(dir, "g.nii.gz", f));
  write(dir, "p.hdr", f);
  ASSERT_TRUE(kelvane::test::fileExists(dir.file("p.img")));
  VolumePtr pair = load(dir.file("p.hdr"));
  ASSERT_TRUE(single && gz && pair);
  EXPECT_EQ(single->data, gz->data);
  EXPECT_EQ(single->data, pair->data);
}

TEST(DTIVolumeIO, KeepsVoxelSizesCodesAndTransforms) {
  TempDir dir;
  NiftiFixture f = coded({4, 4, 4});
  f.voxel[0] = 2.0f;
  f.voxel[1] = 2.5f;
  f.voxel[2] = 3.0f;
  f.qformCode = 1;
  f.sformCode = 3;
  f.qoffset[0] = -10.0f;
  f.srow[0][3] = 5.0f;
  // A scale of -2 along y makes the matching entry of the inverse 1 / -2 = -0.5, which shows that
  // sto_ijk inverts this matrix.
  f.srow[1][1] = -2.0f;
  VolumePtr v = load(write(dir, "m.nii", f));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->voxSize[0], 2.0);
  EXPECT_EQ(v->voxSize[1], 2.5);
  EXPECT_EQ(v->voxSize[2], 3.0);
  EXPECT_EQ(v->qform_code, 1);
  EXPECT_EQ(v->sform_code, 3);
  EXPECT_EQ(v->qto_xyz[0][3], -10.0);
  EXPECT_EQ(v->qto_xyz[0][0], 2.0);
  EXPECT_EQ(v->sto_xyz[0][3], 5.0);
  EXPECT_EQ(v->sto_xyz[1][1], -2.0);
  EXPECT_DOUBLE_EQ(v->sto_ijk[1][1], -0.5);
}

// --- sub-boxes ------------------------------------------------------------

TEST(DTIVolumeIO, BoxIsClampedInPlaceAndKeepsTheFullGridsMatrices) {
  TempDir dir;
  NiftiFixture f = coded({64, 64, 40});
  f.qoffset[0] = -31.0f;
  const std::string path = write(dir, "big.nii.gz", f);
  VolumePtr whole = load(path);
  // Clamping to 64 x 64 x 40 turns -5 into 0 and 1000 into 63. Bounds are inclusive, so y from 2
  // to 3 gives two rows and z from 0 to 0 one slice.
  int box[6] = {-5, 1000, 2, 3, 0, 0};
  VolumePtr part = load(path, box);
  ASSERT_TRUE(whole && part);
  const int clamped[6] = {0, 63, 2, 3, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], clamped[i]) << i;
  EXPECT_EQ(part->iDim, 64u);
  EXPECT_EQ(part->jDim, 2u);
  EXPECT_EQ(part->kDim, 1u);
  for (unsigned j = 0; j < 2; ++j)
    for (unsigned i = 0; i < 64; ++i)
      EXPECT_EQ(part->getScalar(i, j, 0, 0), whole->getScalar(i, j + 2, 0, 0));
  // The part keeps the matrices of the full grid. A voxel index in the part therefore needs the
  // box minimum added, here 2 in y, before such a matrix gives its world position.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(part->qto_xyz[r][c], whole->qto_xyz[r][c]);
  EXPECT_EQ(part->minValue, 20.0f);  // x + 10*y over y = 2..3
  EXPECT_EQ(part->maxValue, 63.0f + 30.0f);
  int boxOld[6] = {-5, 1000, 2, 3, 0, 0};
  VolumePtr old = loadOld(path, boxOld);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->data, part->data);
}

TEST(DTIVolumeIO, BoxThatIsEmptyAfterClampingIsRefused) {
  TempDir dir;
  const std::string path = write(dir, "e.nii", coded({8, 8, 4}));
  struct Case {
    int box[6];
  };
  // Clamping cannot repair these: with 8 voxels x reaches 7 at most while the second box starts at
  // 9, and z cannot begin below 0 while the third ends at -1.
  for (const Case& c : {Case{{5, 2, 0, 7, 0, 3}},      // min above max
                        Case{{9, 20, 0, 7, 0, 3}},     // starts beyond the grid
                        Case{{0, 7, 0, 7, -4, -1}}}) {  // ends before it
    int box[6];
    std::copy(std::begin(c.box), std::end(c.box), box);
    testing::internal::CaptureStderr();
    VolumePtr v = load(path, box);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(v);
    EXPECT_NE(err.find("empty"), std::string::npos) << err;
    std::copy(std::begin(c.box), std::end(c.box), box);
    EXPECT_FALSE(loadOld(path, box));
  }
}

TEST(DTIVolumeIO, SetDimsWithCoords) {
  // The sizes go in as the full grid and come out as those of the box; off receives its first
  // corner. The nines show that a null box really sets the offsets to 0.
  int nx = 64, ny = 64, nz = 40, off[3] = {9, 9, 9};
  EXPECT_TRUE(DTIVolumeIO::setDimsWithCoords(nullptr, nx, ny, nz, off));
  EXPECT_EQ(nx, 64);
  EXPECT_EQ(off[0] + off[1] + off[2], 0);
  int box[6] = {-5, 1000, 2, 3, 7, 7};
  EXPECT_TRUE(DTIVolumeIO::setDimsWithCoords(box, nx, ny, nz, off));
  EXPECT_EQ(nx, 64);
  EXPECT_EQ(ny, 2);
  EXPECT_EQ(nz, 1);
  EXPECT_EQ(off[0], 0);
  EXPECT_EQ(off[1], 2);
  EXPECT_EQ(off[2], 7);
  int bad[6] = {3, 1, 0, 0, 0, 0};
  nx = ny = nz = 8;
  EXPECT_FALSE(DTIVolumeIO::setDimsWithCoords(bad, nx, ny, nz, off));
  EXPECT_EQ(nx, 0);
}

// --- failures ---------------------------------------------------------------

TEST(DTIVolumeIO, MissingFileGivesNullAndMinusOne) {
  TempDir dir;
  const std::string path = dir.file("absent.nii.gz");
  EXPECT_EQ(DTIVolumeIO::loadScalarVolumeNifti(path.c_str()), nullptr);
  EXPECT_EQ(DTIVolumeIO::loadTensorVolumeNifti(path.c_str()), nullptr);
  DTIVolume<float> v;
  EXPECT_EQ(DTIVolumeIO::loadVolumeNiftiNew(path.c_str(), &v), -1);
  EXPECT_EQ(DTIVolumeIO::loadVolumeNifti(path.c_str(), &v), -1);
}

TEST(DTIVolumeIO, NamesLongerThan1023CharactersAreRefused) {
  // One character past the limit. The name has to be refused in full, since a shortened one would
  // point to another file.
  const std::string longName(1024, 'a');
  testing::internal::CaptureStderr();
  EXPECT_EQ(DTIVolumeIO::loadScalarVolumeNifti(longName.c_str()), nullptr);
  DTIVolume<float> v(1, 1, 1, 1, 1, 1, 1, 0.0f);
  EXPECT_FALSE(DTIVolumeIO::saveVolumeNifti(&v, longName.c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("longer than 1023"), std::string::npos) << err;
}

// Both loads use the same six-component file. The 3 x 3 shape comes from choosing the tensor
// loader; the scalar loader leaves the rows at -1.
TEST(DTIVolumeIO, TensorLoaderRecordsTheMatrixShape) {
  TempDir dir;
  VolumePtr t(DTIVolumeIO::loadTensorVolumeNifti(write(dir, "t.nii", coded({2, 2, 2, 6})).c_str()));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->_nR, 3);
  EXPECT_EQ(t->_nC, 3);
  VolumePtr s(DTIVolumeIO::loadScalarVolumeNifti(dir.file("t.nii").c_str()));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->_nR, -1);
}

// --- saving -----------------------------------------------------------------

TEST(DTIVolumeIO, OutputNameIsTheGzipSingleFileName) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A known NIfTI ending is replaced, with or without .gz, while an unknown one such as .v1 counts
  // as part of the name.
  for (const Case& c : {Case{"out", "out.nii.gz"}, Case{"out.nii", "out.nii.gz"},
                        Case{"out.nii.gz", "out.nii.gz"}, Case{"a/out.hdr", "a/out.nii.gz"},
                        Case{"out.img.gz", "out.nii.gz"}, Case{"out.v1", "out.v1.nii.gz"}})
    EXPECT_EQ(DTINiftiIO::gzipOutputName(c.in), c.out) << c.in;
}

DTIVolume<float> makeVolume(unsigned l) {
  DTIVolume<float> v(5, 4, 3, l, 1.5, 2.0, 2.5, 0.0f);
  // Steps of a quarter are exact in float, so values can be compared with == after a trip through
  // a file. With one component the 60 values run from -3 to 11.75.
  for (std::size_t n = 0; n < v.data.size(); ++n) v.data[n] = static_cast<float>(n) * 0.25f - 3.0f;
  v.qform_code = 1;
  // Code 0 marks the sform as not set: the identity put in sto_xyz below should not reach the
  // file, and the save test looks for the qform matrix there instead.
  v.sform_code = 0;
  for (int i = 0; i < 4; ++i) {
    v.qto_xyz[i][i] = i < 3 ? v.voxSize[i] : 1.0;
    v.sto_xyz[i][i] = 1.0;
  }
  v.qto_xyz[0][3] = -4.0;
  return v;
}

TEST(DTIVolumeIO, SaveWritesCompressedFloatWithCodesTwoAndTheDataRange) {
  TempDir dir;
  for (unsigned l : {1u, 3u}) {
    DTIVolume<float> v = makeVolume(l);
    const std::string base = dir.file("saved" + std::to_string(l));
    ASSERT_TRUE(DTIVolumeIO::saveVolumeNifti(&v, (base + ".nii").c_str()));
    const std::string name = base + ".nii.gz";
    ASSERT_TRUE(kelvane::test::fileExists(name));
    EXPECT_FALSE(kelvane::test::fileExists(base + ".nii"));
    std::string error;
    DTINiftiIO::ImagePtr nim = DTINiftiIO::readImage(name.c_str(), error);
    ASSERT_TRUE(nim) << error;
    EXPECT_EQ(nim->ndim, l == 1 ? 3 : 4);
    EXPECT_EQ(std::max(nim->nt, 1), static_cast<int>(l));  // nifticlib reads unused sizes as 0
    EXPECT_EQ(nim->datatype, NIFTI_TYPE_FLOAT32);
    // The volume has codes 1 and 0; this writer puts 2 in both.
    EXPECT_EQ(nim->qform_code, 2);
    EXPECT_EQ(nim->sform_code, 2);
    EXPECT_EQ(nim->cal_min, -3.0f);
    EXPECT_EQ(nim->cal_max, static_cast<float>(v.data.size() - 1) * 0.25f - 3.0f);
    EXPECT_FLOAT_EQ(nim->qto_xyz.m[0][3], -4.0f);
    // A volume without an sform of its own is written with its qform matrix as sform.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(nim->sto_xyz.m[r][c], static_cast<float>(v.qto_xyz[r][c]));
    // NIfTI order: x fastest, the component slowest.
    const float* raw = static_cast<const float*>(nim->data);
    // In memory a voxel's components lie side by side, so saving has to reorder them. For voxel
    // (1, 2, 1) the file index is 1 + 5 * (2 + 4 * 1) = 31 with one component and 151 for the last
    // of three.
    EXPECT_EQ(raw[1 + 5 * (2 + 4 * (1 + 3 * (l - 1)))], v.getScalar(1, 2, 1, l - 1));

    VolumePtr back = load(name);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data, v.data);
    EXPECT_EQ(back->iDim, v.iDim);
    EXPECT_EQ(back->jDim, v.jDim);
    EXPECT_EQ(back->kDim, v.kDim);
    EXPECT_EQ(back->lDim, v.lDim);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(back->voxSize[a], v.voxSize[a]);
  }
}

TEST(DTIVolumeIO, ATransformThatIsNotFiniteIsNeverWritten) {
  TempDir dir;
  for (bool threeD : {false, true}) {
    DTIVolume<float> v = makeVolume(1);
    // With code 0 the qform matrix would be written as sform and the NaN left out, so the code is
    // set to make the broken matrix count.
    v.sform_code = 1;
    v.sto_xyz[1][3] = std::nan("");
    const std::string name = dir.file(threeD ? "v3.nii.gz" : "v.nii.gz");
    kelvane::test::writeFileText(name, "the file that was there");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(threeD ? DTIVolumeIO::saveVolumeNifti3D(&v, name.c_str())
                        : DTIVolumeIO::saveVolumeNifti(&v, name.c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot save volume to " + name +
                                                          ": its voxel-to-world transform is not finite."),
              std::string::npos);
    EXPECT_EQ(kelvane::test::readFileText(name), "the file that was there");
  }
}

TEST(DTIVolumeIO, Save3DWritesComponentZeroWithTheVolumesOwnTransform) {
  TempDir dir;
  DTIVolume<float> v = makeVolume(3);
  v.sform_code = 1;
  v.sto_xyz[2][3] = 9.0;
  const std::string name = dir.file("three.nii.gz");
  ASSERT_TRUE(DTIVolumeIO::saveVolumeNifti3D(&v, name.c_str()));
  VolumePtr back = load(name);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->lDim, 1u);
  EXPECT_EQ(back->getScalar(4, 3, 2, 0), v.getScalar(4, 3, 2, 0));
  // Unlike saveVolumeNifti, which writes 2, this writer keeps the volume's code and its sform
  // matrix.
  EXPECT_EQ(back->sform_code, 1);
  EXPECT_EQ(back->sto_xyz[2][3], 9.0);
  std::string error;
  DTINiftiIO::ImagePtr nim = DTINiftiIO::readImage(name.c_str(), error);
  ASSERT_TRUE(nim);
  // Stored range 0..0 means "not set": the data's range of component 0 is used.
  EXPECT_EQ(nim->cal_min, v.getScalar(0, 0, 0, 0));
  // An explicit range is written as given, although the data reaches from -3 to well past 1.
  v.minValue = -1.0f;
  v.maxValue = 1.0f;
  ASSERT_TRUE(DTIVolumeIO::saveVolumeNifti3D(&v, name.c_str()));
  nim = DTINiftiIO::readImage(name.c_str(), error);
  ASSERT_TRUE(nim);
  EXPECT_EQ(nim->cal_min, -1.0f);
  EXPECT_EQ(nim->cal_max, 1.0f);
}

TEST(DTIVolumeIO, FailedSaveIsReportedAndLeavesNoTemporaryFile) {
  TempDir dir;
  DTIVolume<float> v = makeVolume(1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(DTIVolumeIO::saveVolumeNifti(&v, dir.file("no/such/dir/x.nii.gz").c_str()));
  // A directory in the way: the rename fails and the directory stays.
  ASSERT_EQ(::mkdir(dir.file("taken.nii.gz").c_str(), 0755), 0);
  kelvane::test::writeFileText(dir.file("taken.nii.gz/keep"), "x");
  EXPECT_FALSE(DTIVolumeIO::saveVolumeNifti(&v, dir.file("taken").c_str()));
  DTIVolume<float> empty;
  EXPECT_FALSE(DTIVolumeIO::saveVolumeNifti(&empty, dir.file("empty").c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cannot save volume"), std::string::npos) << err;
  EXPECT_TRUE(kelvane::test::fileExists(dir.file("taken.nii.gz/keep")));
  EXPECT_FALSE(kelvane::test::fileExists(dir.file("empty.nii.gz")));
  // Only the directory we made is left.
  std::string listing = kelvane::test::runProcess({"/bin/ls", "-A", dir.path()}).out;
  // ls -A also shows names that start with a dot, so a leftover temporary file would appear
  // whatever it is called.
  EXPECT_EQ(listing, "taken.nii.gz\n");
}

TEST(DTIVolumeIO, SaveReplacesAnExistingFileWhole) {
  TempDir dir;
  DTIVolume<float> a = makeVolume(1);
  DTIVolume<float> b = makeVolume(3);
  const std::string name = dir.file("r.nii.gz");
  ASSERT_TRUE(DTIVolumeIO::saveVolumeNifti(&b, name.c_str()));
  // The shorter volume goes over the longer one, so any remainder of the first file would show in
  // the component count or the data.
  ASSERT_TRUE(DTIVolumeIO::saveVolumeNifti(&a, name.c_str()));
  VolumePtr back = load(name);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->lDim, 1u);
  EXPECT_EQ(back->data, a.data);
}

// --- conversion routines -----------------------------------------------------

TEST(DTIVolumeIO, ConversionRefusesRegionsOutsideTheBuffer) {
  // After the two buffers the arguments are five image sizes, slope and intercept, five offsets,
  // five region sizes, the datatype code and the range to update.
  const float in[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  float out[8];
  float lo = 0, hi = 0;
  testing::internal::CaptureStderr();
  // 2x2x2 image; a 2-wide region at x offset 1 runs off the axis.
  EXPECT_EQ(convertBufferToScaledFloatWithOffset(out, in, 2, 2, 2, 1, 1, 1, 0, 1, 0, 0, 0, 0, 2, 1,
                                                 1, 1, 1, 16, &lo, &hi),
            -1);
  // Two components along the 4th stride of a one-volume image: past the end.
  EXPECT_EQ(convertBufferToScaledFloatWithOffset(out, in, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 2, 2,
                                                 2, 2, 1, 16, &lo, &hi),
            -1);
  testing::internal::GetCapturedStderr();
  // Sizes of 0 convert nothing and leave the range alone.
  lo = -9;
  hi = 9;
  EXPECT_EQ(convertBufferToScaledFloatWithOffset(out, in, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2,
                                                 2, 1, 1, 16, &lo, &hi),
            0);
  EXPECT_EQ(lo, -9.0f);
  EXPECT_EQ(hi, 9.0f);
  EXPECT_EQ(reverseBufferToScaledFloatWithOffset(in, out, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 2, 2,
                                                 2, 1, 1, 4, &lo, &hi),
            -1);  // float32 only
}

TEST(DTIVolumeIO, ScaledShortTruncatesTowardZero) {
  TempDir dir;
  NiftiFixture f;
  f.dims = {4, 1, 1};
  f.datatype = 16;
  f.values = {1.9, -1.9, 2.5, -0.5};
  f.slope = 1.0f;
  std::string error;
  DTINiftiIO::ImagePtr nim = DTINiftiIO::readImage(write(dir, "s.nii", f).c_str(), error);
  ASSERT_TRUE(nim);
  FSLIO io;
  // io only borrows the image: nim keeps ownership and must outlive every use of io.
  io.niftiptr = nim.get();
  std::int16_t**** s = FslGetBufferAsScaledShort(&io);
  ASSERT_NE(s, nullptr);
  // Rounding to the nearest would give 2 and -2 for the first two values; the fraction is simply
  // dropped.
  EXPECT_EQ(s[0][0][0][0], 1);
  EXPECT_EQ(s[0][0][0][1], -1);
  EXPECT_EQ(s[0][0][0][2], 2);
  EXPECT_EQ(s[0][0][0][3], 0);
  free_s4matrix(s);
}

}  // namespace

TEST(DTIVolumeIO, ConversionFailuresAreReportedToTheCaller) {
  // What ended the process before: no image, the wrong dimensionality, and
  // block matrices no memory could hold. Each is a null result with the
  // reason, and the caller goes on.
  TempDir dir;
  NiftiFixture f;
  f.dims = {2, 2, 1, 1, 1};
  const std::string five = write(dir, "five.nii", f);
  std::string error;
  DTINiftiIO::ImagePtr nim = DTINiftiIO::readImage(five.c_str(), error);
  ASSERT_TRUE(nim) << error;
  // NIfTI images keep their dimensionality twice, in ndim and in dim[0], so both are set.
  nim->ndim = nim->dim[0] = 6;  // as a six-dimensional image would come
  FSLIO io;
  io.niftiptr = nim.get();
  std::string why;
  EXPECT_EQ(FslGetBufferAsScaledDouble_5D(&io, &why), nullptr);
  EXPECT_EQ(why, "FslGetBufferAsScaledDouble: Incorrect dataset dimension, 1-5D needed");
  EXPECT_EQ(FslGetBufferAsScaledShort(&io, &why), nullptr);
  EXPECT_EQ(why, "FslGetBufferAsScaledShort: Incorrect dataset dimension, 1-4D needed");
  FSLIO none;
  EXPECT_EQ(FslGetBufferAsScaledDouble_5D(&none, &why), nullptr);
  EXPECT_EQ(why, "FslGetBufferAsScaledDouble: Null pointer passed for FSLIO");
  EXPECT_EQ(FslGetBufferAsScaledShort(nullptr, &why), nullptr);
  EXPECT_EQ(why, "FslGetBufferAsScaledShort: Null pointer passed for FSLIO");
  // The arguments are the highest indexes, so each 65535 asks for 65536 entries. Five of them
  // multiply to 2^80, and the four for s4matrix to 2^64, which wraps to 0 in 64 bits; an unchecked
  // product would allocate a far too small block. A highest index of -1 is refused too.
  EXPECT_EQ(d5matrix(65535, 65535, 65535, 65535, 65535), nullptr);
  EXPECT_EQ(d5matrix(-1, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(s4matrix(65535, 65535, 65535, 65535), nullptr);
  // Every level indexes the one block, the last index fastest.
  double***** d = d5matrix(1, 2, 1, 1, 2);
  ASSERT_NE(d, nullptr);
  d[1][2][0][1][2] = 7;
  // The sizes are 2, 3, 2, 2 and 3, 72 entries in all. Indexes 1, 2, 0, 1, 2 work out as 5, 10, 21
  // and then 65, the place of the 7 in the block.
  EXPECT_EQ(d[0][0][0][0][(((1 * 3 + 2) * 2 + 0) * 2 + 1) * 3 + 2], 7.0);
  free_d5matrix(d);
  // The caller is still here, and the conversion of a sound image works.
  nim->ndim = nim->dim[0] = 5;
  double***** m = FslGetBufferAsScaledDouble_5D(&io, &why);
  ASSERT_NE(m, nullptr) << why;
  free_d5matrix(m);
}
