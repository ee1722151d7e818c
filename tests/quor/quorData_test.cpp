// The observation: loading and its refusals, per-voxel reads, positions and
// voxel groups.
#include "quorData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "NiftiFixture.h"
#include "QuorTestUtil.h"
#include "TempDir.h"

using kelvane::test::NiftiFixture;
using kelvane::test::TempDir;
using kelvane::test::writeFileText;
using kelvane::test::writeNifti;

namespace {

// A scalar (or c-component) image of n voxels whose value encodes its place.
std::string image(const TempDir& dir, const std::string& name, std::vector<int> dims, float voxel = 2.0f) {
  NiftiFixture f;
  f.dims = dims;
  // All three voxel edges get the same length, so one argument is enough to put an image on a
  // different grid, as the 3 mm case of LoaderStops does.
  for (float& v : f.voxel) v = voxel;
  // With x and y below 100, a value can be read back into its position: voxel (3, 4, 5) of volume
  // 1 holds 3 + 400 + 50000 + 0.5 = 50403.5, which a float stores exactly.
  f.fill([](int x, int y, int z, int t, int) { return x + 100.0 * y + 10000.0 * z + 0.5 * t; });
  const std::string path = dir.file(name);
  // An empty string from writeNifti means success. EXPECT is used because the ASSERT macros return
  // without a value, which a function returning a string does not allow.
  EXPECT_EQ(writeNifti(path, f), "");
  return path;
}

// One consistent set of inputs: every volume has 12 x 10 x 8 voxels of 2 mm, and the raw volume's
// four components match the four b-values, so a test that swaps one file knows which disagreement
// causes the refusal.
struct Files {
  TempDir dir;
  std::string i0, raw, mask, gm, tensor, bvals, bvecs;
  Files() {
    i0 = image(dir, "i0.nii.gz", {12, 10, 8});
    raw = image(dir, "raw.nii.gz", {12, 10, 8, 4});
    tensor = image(dir, "tensor.nii.gz", {12, 10, 8, 6});
    NiftiFixture m;
    m.dims = {12, 10, 8};
    for (float& v : m.voxel) v = 2.0f;  // the grid of the other volumes
    // Three different values separate "zero" from "less than one": a single 0 at voxel (3, 3, 3),
    // 0.5 throughout the plane x = 4, and 1 elsewhere.
    m.fill([](int x, int y, int z, int, int) { return x == 3 && y == 3 && z == 3 ? 0.0 : (x == 4 ? 0.5 : 1.0); });
    mask = dir.file("mask.nii.gz");
    EXPECT_EQ(writeNifti(mask, m), "");
    // Copying the mask fixture carries over its dimensions and voxel size; the fill below then
    // replaces all its values.
    NiftiFixture g = m;
    g.fill([](int x, int, int, int, int) { return x < 2 ? 1.0 : 0.0; });
    gm = dir.file("gm.nii.gz");
    EXPECT_EQ(writeNifti(gm, g), "");
    bvals = dir.file("bvals");
    writeFileText(bvals, "0 1000 1000 1000\n");
    bvecs = dir.file("bvecs");
    writeFileText(bvecs, "0 1 0 0\n0 0 1 0\n0 0 0 1\n");
  }
};

// Bounds come as min and max per axis and both ends are included, so 0 to 11 covers the 12 voxels
// along x.
const std::vector<int> kWhole = {0, 11, 0, 9, 0, 7};

// The image of image() with one change to its fixture.
std::string changed(const TempDir& dir, const std::string& name, std::vector<int> dims,
                    void (*change)(NiftiFixture&)) {
  NiftiFixture f;
  f.dims = dims;
  for (float& v : f.voxel) v = 2.0f;
  f.fill([](int x, int y, int z, int t, int) { return x + 100.0 * y + 10000.0 * z + 0.5 * t; });
  // The change runs last, so it can overwrite a single value or the transform without being undone
  // by the fill. The parameter is a plain function pointer, so only lambdas without captures can
  // be passed.
  change(f);
  const std::string path = dir.file(name);
  EXPECT_EQ(writeNifti(path, f), "");
  return path;
}

}  // namespace

TEST(quorData, InitialValues) {
  const quorData I;
  EXPECT_EQ(I.dTau, 40.0);
  EXPECT_EQ(I.dQ, std::sqrt(0.02));
  EXPECT_EQ(I.dSigma, 48.0);
  EXPECT_EQ(I.dDcsf, 3.1);
  EXPECT_EQ(I.dDl, 2.0);
  EXPECT_EQ(I.dDr, 0.275);
  EXPECT_EQ(I.dDgm, 0.85);
  EXPECT_FALSE(I.volRaw || I.volTensor || I.volI0 || I.volMask || I.volGM);
}

// Only the upper bounds exceed the 100 x 100 x 60 image here: 120 becomes 99 and 70 becomes 59,
// while y keeps 0 to 10. Each dimension is then max - min + 1, giving 10, 11 and 10.
TEST(quorData, ASubBoxBeyondTheImageIsClamped) {
  TempDir dir;
  const std::string i0 = image(dir, "big.nii.gz", {100, 100, 60});
  quorData I;
  testing::internal::CaptureStderr();
  // Empty names stand for volumes that are not supplied. Loading goes on without them, yet the log
  // still prints their lines, with nothing after the dots.
  I.loadVol("", "", i0, "", "", {90, 120, 0, 10, 50, 70});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Loading raw volume ... \nLoading tensors volume ... \nLoading I0 volume ... " + i0 +
                     "\nLoading mask volume ... \nLoading GM volume ... \n"),
            std::string::npos)
      << err;
  EXPECT_EQ(I.vSubCoords, (std::vector<int>{90, 99, 0, 10, 50, 59}));
  EXPECT_EQ(I.getDimension(0), 10u);
  EXPECT_EQ(I.getDimension(1), 11u);
  EXPECT_EQ(I.getDimension(2), 10u);
  // Reads take subvolume indices, so the box minimum is added first: (0, 0, 0) is image voxel (90,
  // 0, 50), with value 500090, and (9, 10, 9) is (99, 10, 59), with value 591099.
  EXPECT_EQ(I.getI0(0, 0, 0), 90.0 + 10000.0 * 50);
  EXPECT_EQ(I.getI0(9, 10, 9), 99.0 + 100.0 * 10 + 10000.0 * 59);
  quorVoxel v;
  // 211 mm lies in image voxel 105, which the requested box included but the clamped one does not.
  // The next position, 199 mm, lies in voxel 99 and becomes index 99 - 90 = 9.
  EXPECT_FALSE(I.convertMM2SubVolInd(Vector3<float>(105 * 2.0f + 1.0f, 1.0f, 101.0f), v));
  EXPECT_TRUE(I.convertMM2SubVolInd(Vector3<float>(99 * 2.0f + 1.0f, 1.0f, 101.0f), v));
  EXPECT_EQ(v, (quorVoxel{9, 0, 0}));
  EXPECT_TRUE(I.getRawVec(0, 0, 0).dim() == 0);  // no raw volume
  // An absent tensor volume yields an empty array rather than a zero matrix, so callers can tell
  // the two apart by the dimension.
  EXPECT_EQ(I.getTensor(0, 0, 0).dim1(), 0);
}

// Exit status 255 marks inputs that contradict each other or a missing I0, and 1 marks an optional
// volume that cannot be read or a non-finite measurement. Fixture values are stored volume by
// volume with x fastest, so index 12 * 10 * 8 * 2 is value 2 of voxel (0, 0, 0). In the box
// emptied by clamping only the maximum is cut: 20 to 30 becomes 20 to 11.
TEST(quorData, LoaderStops) {
  Files f;
  struct Case {
    const char* what;
    std::vector<int> sub;
    std::string raw, tensor, i0, mask, gm;
    int status;
    std::string message;
  } cases[] = {
      {"five numbers", {0, 1, 0, 1, 0}, f.raw, "", f.i0, "", "", 255,
       "Subcoordinate format is xmin,xmax,ymin,ymax,zmin,zmax!"},
      {"seven numbers", {0, 1, 0, 1, 0, 1, 2}, f.raw, "", f.i0, "", "", 255,
       "Subcoordinate format is xmin,xmax,ymin,ymax,zmin,zmax!"},
      {"missing I0", kWhole, f.raw, "", f.dir.file("none.nii.gz"), "", "", 255, "Exiting because of missing volume."},
      {"box empty after clamping", {20, 30, 0, 9, 0, 7}, "", "", f.i0, "", "", 255,
       "Sub box 20,11,0,9,0,7 is empty within the image."},
      {"reversed box", {5, 4, 0, 9, 0, 7}, "", "", f.i0, "", "", 255, "is empty within the image"},
      {"mask on another grid", kWhole, "", "", f.i0, image(f.dir, "small.nii.gz", {6, 10, 8}), "", 255,
       "Volume .*small.nii.gz has 6 x 10 x 8 voxels in the sub box, the I0 volume 12 x 10 x 8"},
      {"raw on another grid", kWhole, image(f.dir, "rawsmall.nii.gz", {12, 5, 8, 4}), "", f.i0, "", "", 255,
       "the grids differ"},
      // Sizes agree within the box; voxel sizes and transforms are compared too.
      {"I0 at 3 mm beside 2 mm", kWhole, "", "", image(f.dir, "i0_3mm.nii.gz", {12, 10, 8}, 3.0f), f.mask, "", 255,
       "The mask volume .*mask.nii.gz .* and the I0 volume .*i0_3mm.nii.gz .* do not share one grid .their voxel "
       "sizes differ.."},
      {"GM shifted by a voxel", kWhole, "", "", f.i0, "",
       changed(f.dir, "gm_shifted.nii.gz", {12, 10, 8}, [](NiftiFixture& g) { g.srow[0][3] = 2.0f; }), 255,
       "The GM volume .*gm_shifted.nii.gz .* and the I0 volume .* do not share one grid .their voxel-to-world "
       "transforms differ.."},
      // A measurement holding a value that is not a number is refused; a mask reads it as 0 (below).
      {"raw value not a number", kWhole,
       changed(f.dir, "raw_nan.nii.gz", {12, 10, 8, 4}, [](NiftiFixture& r) { r.values[5] = std::nan(""); }), "",
       f.i0, "", "", 1,
       "Cannot load the raw volume: NIfTI file .*raw_nan.nii.gz cannot be used: its value at voxel .5, 0, 0. value 0 "
       "is not a finite number."},
      {"tensor value infinite", kWhole, "",
       changed(f.dir, "t_inf.nii.gz", {12, 10, 8, 6},
               [](NiftiFixture& t) { t.values[12 * 10 * 8 * 2] = std::numeric_limits<double>::infinity(); }),
       f.i0, "", "", 1, "t_inf.nii.gz cannot be used: its value at voxel .0, 0, 0. value 2 is not a finite number."},
      {"tensor of three components", kWhole, "", image(f.dir, "t3.nii.gz", {12, 10, 8, 3}), f.i0, "", "", 255,
       "Tensor volume .*t3.nii.gz has 3 components per voxel; 6 are needed."},
      {"unreadable mask", kWhole, "", "", f.i0, f.dir.file("masc.nii.gz"), "", 1,
       "Cannot read the mask volume .*masc.nii.gz."},
      {"unreadable gray matter", kWhole, "", "", f.i0, "", f.dir.file("gn.nii.gz"), 1,
       "Cannot read the GM volume .*gn.nii.gz."},
      {"unreadable tensors", kWhole, "", f.dir.file("ten.nii.gz"), f.i0, "", "", 1,
       "Cannot read the tensors volume .*ten.nii.gz."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The loader ends the process, so each case runs in a child process with its own quorData. The
    // expected text is a regular expression searched for in stderr, which is why some messages use
    // dots in place of parentheses.
    EXPECT_EXIT(
        {
          quorData I;
          I.loadVol(c.raw, c.tensor, c.i0, c.mask, c.gm, c.sub);
        },
        ::testing::ExitedWithCode(c.status), c.message);
  }
}

TEST(quorData, VolumesOnTheGrid) {
  Files f;
  quorData I;
  testing::internal::CaptureStderr();
  I.loadQVecs(f.bvals, f.bvecs);
  I.loadVol(f.raw, f.tensor, f.i0, f.mask, f.gm, {2, 9, 1, 8, 1, 6});
  testing::internal::GetCapturedStderr();
  // This returns only because the raw volume has as many components as there are b-values, four of
  // each, so both loads must come first.
  I.requireRaw(f.raw);
  EXPECT_EQ(I.getDimension(0), 8u);
  EXPECT_EQ(I.getVoxelSize(2), 2.0);
  // Subvolume voxel (1, 2, 2) is image voxel (3, 3, 3): masked; x = 4 (0.5) is not.
  EXPECT_TRUE(I.isMasked(1, 2, 2));
  // Subvolume x = 2 is image x = 4, where the mask holds 0.5; a fraction above zero leaves the
  // voxel unmasked.
  EXPECT_FALSE(I.isMasked(2, 2, 2));
  EXPECT_FALSE(I.isMasked(0, 0, 0));
  // Gray matter fills image x = 0 and 1 only, so a box starting at x = 2 contains none of it.
  EXPECT_FALSE(I.isUserGM(0, 0, 0));  // image x = 2
  {
    // A mask value that is not a number reads as 0: masked, as the 0 it replaces.
    const std::string nanMask = changed(f.dir, "mask_nan.nii.gz", {12, 10, 8}, [](NiftiFixture& m) {
      // This refill discards the position-coded values from changed(), leaving 1 everywhere except
      // at the voxel under test.
      m.fill([](int x, int y, int z, int, int) { return x == 3 && y == 3 && z == 3 ? std::nan("") : 1.0; });
    });
    quorData J;
    testing::internal::CaptureStderr();
    J.loadVol(f.raw, f.tensor, f.i0, nanMask, f.gm, {2, 9, 1, 8, 1, 6});
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(J.isMasked(1, 2, 2));
    EXPECT_FALSE(J.isMasked(2, 2, 2));
  }
  const TNT::Array1D<float> raw = I.getRawVec(1, 2, 3);
  // The dimension is asserted before the loop so that a short array ends the test instead of being
  // indexed past its end.
  ASSERT_EQ(raw.dim(), 4);
  for (int m = 0; m < 4; ++m) EXPECT_EQ(raw[m], 3 + 300.0f + 40000.0f + 0.5f * m);
  EXPECT_EQ(I.getRawPtr(1, 2, 3)[3], raw[3]);
  // Six values c0..c5 read as xx, xy, yy, xz, yz, zz.
  const TNT::Array2D<float> t = I.getTensor(0, 0, 0);
  // Subvolume voxel (0, 0, 0) is image voxel (2, 1, 1), so c0 is 10102 and each later component
  // adds 0.5. The matrix must be symmetric, hence both off-diagonal reads of c0 + 0.5.
  const float c0 = 2 + 100.0f + 10000.0f;
  EXPECT_EQ(t[0][0], c0);
  EXPECT_EQ(t[0][1], c0 + 0.5f);
  EXPECT_EQ(t[1][0], c0 + 0.5f);
  EXPECT_EQ(t[1][1], c0 + 1.0f);
  EXPECT_EQ(t[0][2], c0 + 1.5f);
  EXPECT_EQ(t[1][2], c0 + 2.0f);
  EXPECT_EQ(t[2][2], c0 + 2.5f);
  I.deleteTens();
  EXPECT_FALSE(I.volTensor);
  testing::internal::CaptureStderr();
  // Once the tensors are deleted, asking for a direction is not fatal: it prints a warning and
  // returns the zero vector.
  EXPECT_EQ(I.getPDD(0, 0, 0), Vector3<float>());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: No tensor data loaded.\n");

  // With nothing loaded, the defaults differ by volume: every voxel tested counts as gray matter,
  // none as masked, and I0 reads 0. Code that runs without a GM or mask file depends on these
  // answers.
  quorData none;
  EXPECT_TRUE(none.isUserGM(0, 0, 0));
  EXPECT_FALSE(none.isMasked(0, 0, 0));
  EXPECT_EQ(none.getI0(0, 0, 0), 0.0);
  EXPECT_EXIT(I.getDimension(3), ::testing::ExitedWithCode(1), "Assertion `i<3' failed");
  EXPECT_EXIT(I.getVoxelSize(3), ::testing::ExitedWithCode(1), "Assertion `i<3' failed");
}

TEST(quorData, ScoringProgramsRequireTheRawVolumeWithKComponents) {
  Files f;
  // The grid matches the other volumes, so the component count is the only thing left to refuse.
  const std::string raw3 = image(f.dir, "raw3.nii.gz", {12, 10, 8, 3});
  EXPECT_EXIT(
      {
        quorData I;
        I.loadQVecs(f.bvals, f.bvecs);
        I.loadVol(raw3, "", f.i0, "", "", kWhole);
        I.requireRaw(raw3);
      },
      ::testing::ExitedWithCode(1), "Raw volume .*raw3.nii.gz has 3 components per voxel; the b-value file gives 4");
  EXPECT_EXIT(
      {
        quorData I;
        I.loadQVecs(f.bvals, f.bvecs);
        I.loadVol(f.dir.file("rwa.nii.gz"), "", f.i0, "", "", kWhole);
        I.requireRaw(f.dir.file("rwa.nii.gz"));
      },
      ::testing::ExitedWithCode(1), "Cannot read the raw volume .*rwa.nii.gz.");
}

TEST(quorData, BValuesAndBVectors) {
  TempDir dir;
  const std::string vals = dir.file("bvals"), vecs = dir.file("bvecs");
  // The fifth column exceeds any K used below, which shows that surplus numbers on a line are
  // ignored.
  writeFileText(vecs, "0 1 0 0 9\n0 0 1 0 9\n0 0 0 -2 9\n");
  struct Case {
    std::string text;
    std::size_t K;
    double b1;
  } cases[] = {{"0 0 1000 1000\n", 4, 1000}, {"0 1000 abc 1000\n", 2, 1000}, {"0 500 0 1000\n5 5 5 5\n", 4, 500},
               {"  0\t2 3", 3, 2}};
  // K counts the numbers on the first line up to the first word that is not one: "0 1000 abc 1000"
  // gives 2, and a second line adds nothing.
  for (const Case& c : cases) {
    writeFileText(vals, c.text);
    quorData I;
    I.loadQVecs(vals, vecs);
    EXPECT_EQ(I.vBVals.size(), c.K) << c.text;
    EXPECT_EQ(I.numMeasurements(), c.K);
    // dQ follows from the first b-value above zero and the default dTau of 40: 1000 gives sqrt(25)
    // = 5, even when zeros precede it.
    EXPECT_EQ(I.dQ, std::sqrt(c.b1 / 40.0)) << c.text;
    ASSERT_EQ(I.vQVecs.size(), c.K);
    // Each file line holds one coordinate for all measurements, so vector 1 is read down the
    // second column: 1, 0, 0.
    EXPECT_EQ(I.vQVecs[1], Vector3<float>(1, 0, 0));
  }
  writeFileText(vals, "0 1000 1000 1000\n");
  quorData I;
  I.loadQVecs(vals, vecs);
  EXPECT_EQ(I.vQVecs[3], Vector3<float>(0, 0, -2));  // kept as written

  // Every refusal names the file and why on the line before the usual words.
  const struct {
    std::string text, why;
  } refused[] = {
      {"0 0\n", "Line 1 of the b-value file " + vals + " holds no b-value above 0."},
      {"0 0\n1000\n", "Line 1 of the b-value file " + vals + " holds no b-value above 0."},
      {"-5 abc 1000\n", "Line 1 of the b-value file " + vals + " holds no b-value above 0."},
      {"", "The b-value file " + vals + " is empty."},
      {"\n1000\n", "The b-value file " + vals + " is malformed at line 1: it does not start with a number."},
      {"b 1000\n", "The b-value file " + vals + " is malformed at line 1: it does not start with a number."},
  };
  for (const auto& r : refused) {
    writeFileText(vals, r.text);
    // The pattern is anchored at both ends, so any additional output on stderr fails the case too.
    EXPECT_EXIT({ quorData J; J.loadQVecs(vals, vecs); }, ::testing::ExitedWithCode(255),
                "^" + r.why + "\nAll bvals <= 0.\n$")
        << r.text;
  }
  EXPECT_EXIT({ quorData J; J.loadQVecs(dir.file("none"), vecs); }, ::testing::ExitedWithCode(255),
              "^Cannot read the b-value file " + dir.file("none") + ": No such file or directory.\nAll bvals <= 0.\n$");
  EXPECT_EXIT({ quorData J; J.loadQVecs(dir.path(), vecs); }, ::testing::ExitedWithCode(255),
              "^Cannot read the b-value file " + dir.path() + ": Is a directory.\nAll bvals <= 0.\n$");
}

TEST(quorData, ShortBVectorLinesAreRefused) {
  TempDir dir;
  const std::string vals = dir.file("bvals"), vecs = dir.file("bvecs");
  writeFileText(vals, "0 1 1 1\n");
  struct Case {
    std::string text, message;
  } cases[] = {{"0 1 0 0\n0 0 1\n0 0 0 1\n", "Line 2 of the b-vector file .*bvecs holds 3 numbers; 4 are needed"},
               {"0 1 0 0\n0 0 1 0\n", "Line 3 of the b-vector file .*bvecs holds 0 numbers; 4 are needed"},
               {"0 1 x 0\n0 0 1 0\n0 0 0 1\n", "Line 1 of the b-vector file .* holds 2 numbers"}};
  // Every line needs at least K numbers, four here. A missing third line counts as holding 0, and
  // "0 1 x 0" counts as 2 because counting stops at the x.
  for (const Case& c : cases) {
    writeFileText(vecs, c.text);
    EXPECT_EXIT({ quorData I; I.loadQVecs(vals, vecs); }, ::testing::ExitedWithCode(255), c.message);
  }
  EXPECT_EXIT({ quorData I; I.loadQVecs(vals, dir.file("missing")); }, ::testing::ExitedWithCode(255),
              "^Cannot read the b-vector file " + dir.file("missing") + ": No such file or directory.\n$");
  EXPECT_EXIT({ quorData I; I.loadQVecs(vals, dir.path()); }, ::testing::ExitedWithCode(255),
              "^Cannot read the b-vector file " + dir.path() + ": Is a directory.\n$");
}

TEST(quorData, PositionsAndVoxels) {
  quorData I;
  // Along x, voxels 10 to 20 of 2 mm cover 20 mm up to, but not including, 42 mm. So 41.9 gives
  // floor(20.95) = 20 and index 10, while 19.9 falls in voxel 9, outside the box.
  quortest::setGrid(I, {10, 20, 0, 9, 0, 9}, 2.0, 2.0, 2.0);
  struct Case {
    float x;
    bool inside;
    unsigned index;
  } cases[] = {{21.9f, true, 0},  {19.9f, false, 0}, {20.0f, true, 0},     {41.9f, true, 10}, {42.0f, false, 0},
               {-0.5f, false, 0}, {-21.0f, false, 0}};
  for (const Case& c : cases) {
    quorVoxel v;
    TNT::Array1D<unsigned int> t(3, 0u);
    EXPECT_EQ(I.convertMM2SubVolInd(Vector3<float>(c.x, 1.0f, 1.0f), v), c.inside) << c.x;
    EXPECT_EQ(I.convertMM2SubVolInd(Vector3<float>(c.x, 1.0f, 1.0f), t), c.inside) << c.x;
    // The index is compared only for positions inside; for the others the test relies on the
    // return value alone.
    if (c.inside) {
      EXPECT_EQ(v[0], c.index);
      EXPECT_EQ(t[0], c.index);
    }
  }
  // Non-finite positions and positions whose voxel index passes 2^32 are
  // outside (a 32-bit index would wrap into the box).
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (const Vector3<float>& p : {Vector3<float>(nan, 1, 1), Vector3<float>(22, inf, 1), Vector3<float>(22, 1, -inf),
                                  Vector3<float>((4294967296.0f + 12.0f) * 2.0f, 1, 1), Vector3<float>(22, 1, 1e30f)}) {
    quorVoxel v;
    EXPECT_FALSE(I.convertMM2SubVolInd(p, v)) << p.x << " " << p.y << " " << p.z;
  }
  Vector3<float> mm;
  EXPECT_TRUE(I.convertSubVolInd2MM(quorVoxel{0, 0, 0}, mm));
  // The result is the voxel centre, (10 + 0 + 0.5) * 2 = 21 mm along x.
  EXPECT_EQ(mm, Vector3<float>(21.0f, 1.0f, 1.0f));
  EXPECT_TRUE(I.convertSubVolInd2MM(quorVoxel{10, 9, 9}, mm));
  EXPECT_EQ(mm, Vector3<float>(41.0f, 19.0f, 19.0f));
  // The box has 11 voxels along x, so 11 is the first index past the end; the call fails and sets
  // the position to -1 on every axis.
  EXPECT_FALSE(I.convertSubVolInd2MM(quorVoxel{11, 0, 0}, mm));
  EXPECT_EQ(mm, Vector3<float>(-1, -1, -1));
}

TEST(quorData, PositionsMatchTheWrittenFormulaEverywhere) {
  // floor((float)(p / s)) against the subvolume bounds, for voxel sizes with
  // inexact reciprocals, positions in and around the box, and positions on
  // and one float step beside voxel boundaries.
  std::mt19937 rng(7);
  for (const double vs : {2.0, 2.5, 0.7, 1.0 / 3.0, 1.1, 3.0000001}) {
    quorData I;
    // Each axis gets its own voxel size and bounds, so mixing up axes would show.
    quortest::setGrid(I, {0, 40, 3, 30, 0, 60}, vs, vs * 1.3, vs * 0.9);
    std::uniform_real_distribution<float> u(-10.0f * static_cast<float>(vs), 70.0f * static_cast<float>(vs));
    std::uniform_int_distribution<int> k(-8, 70);
    for (int n = 0; n < 100000; ++n) {
      Vector3<float> p(u(rng), u(rng), u(rng));
      if (n % 2) {
        for (int a = 0; a < 3; ++a) {
          float b = static_cast<float>(k(rng) * I.dVoxSize[a]);
          // This branch sees odd n only, so n % 6 is 1, 3 or 5 and step is -2, 0 or 2: two float
          // steps below a voxel boundary, exactly on it, or two above.
          const int step = n % 6 - 3;
          for (int s = 0; s < std::abs(step); ++s) b = std::nextafter(b, step < 0 ? -1e9f : 1e9f);
          p[a] = b;
        }
      }
      bool inside = true;
      quorVoxel expect{};
      for (int a = 0; a < 3; ++a) {
        // The division is done in double and rounded to float before the floor, and that order
        // decides boundary cases: a quotient of 2.99999999 rounds to 3 and selects voxel 3, where
        // a floor in double would select 2.
        const double f = std::floor(static_cast<float>(static_cast<double>(p[a]) / I.dVoxSize[a]));
        inside = inside && f >= I.vSubCoords[2 * a] && f <= I.vSubCoords[2 * a + 1];
        if (inside) expect[a] = static_cast<unsigned>(f - I.vSubCoords[2 * a]);
      }
      quorVoxel got{};
      ASSERT_EQ(I.convertMM2SubVolInd(p, got), inside) << vs << " " << p.x << " " << p.y << " " << p.z;
      if (inside) {
        ASSERT_EQ(got, expect);
      }
    }
  }
}

TEST(quorData, VoxelGroups) {
  quorData I;
  quortest::setGrid(I, {0, 9, 0, 9, 0, 9}, 1, 1, 1);
  // Groups are cubes with an edge of 3 voxels, and a partial cube at the end still counts: 10
  // voxels need 4 groups per axis, and 4 * 4 * 4 = 64.
  EXPECT_EQ(I.getNumVoxGroups(3), 64u);
  EXPECT_EQ(I.getNumVoxGroups(1), 1000u);
  EXPECT_EQ(I.getNumVoxGroups(10), 1u);
  EXPECT_EQ(I.getNumVoxGroups(11), 1u);
  // Group numbers run fastest along i, then j, then k, with 4 groups per axis: (3, 3, 3) is 1 + 4
  // + 16 = 21 and (9, 9, 9) is 3 + 12 + 48 = 63.
  struct Case {
    unsigned i, j, k, g;
  } cases[] = {{9, 0, 0, 3}, {0, 3, 0, 4}, {0, 0, 3, 16}, {9, 9, 9, 63}, {2, 2, 2, 0}, {3, 3, 3, 21}};
  for (const Case& c : cases) {
    // 99 is not a valid group here, so an output left unwritten would be noticed.
    unsigned g = 99;
    I.ijk2vgrp(c.i, c.j, c.k, g, 3);
    EXPECT_EQ(g, c.g) << c.i << " " << c.j << " " << c.k;
  }
  unsigned i, j, k;
  I.vgrp2ijk(i, j, k, 21, 3);
  EXPECT_EQ((std::array<unsigned, 3>{i, j, k}), (std::array<unsigned, 3>{3, 3, 3}));
  I.vgrp2ijk(i, j, k, 63, 3);
  EXPECT_EQ((std::array<unsigned, 3>{i, j, k}), (std::array<unsigned, 3>{9, 9, 9}));
  // Every group's first voxel lies in that group.
  quortest::setGrid(I, {0, 12, 0, 6, 0, 9}, 1, 1, 1);
  // The grid of 13 x 7 x 10 voxels has a different group count on each axis for several of these
  // sizes, which exposes swapped strides; for v = 3 the counts are 5, 3 and 4.
  for (unsigned v : {1u, 2u, 3u, 4u, 7u}) {
    for (unsigned g = 0; g < I.getNumVoxGroups(v); ++g) {
      I.vgrp2ijk(i, j, k, g, v);
      unsigned back = 0;
      I.ijk2vgrp(i, j, k, back, v);
      EXPECT_EQ(back, g) << v;
    }
  }
  EXPECT_EXIT(I.getNumVoxGroups(0), ::testing::ExitedWithCode(1), "Assertion `v >= 1' failed");
}
