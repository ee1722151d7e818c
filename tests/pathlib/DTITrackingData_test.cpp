/*
 * Loads tracking data from parameters files and small NIfTI volumes written into a temporary
 * directory, then inspects the volumes, labels and seed lists that result. Loading reads the
 * volumes the parameters name, requires those it could read to share one grid, and collects the
 * labelled voxels as start and end seeds. A missing volume is reported and left out, while a
 * missing parameters file or a grid mismatch makes the load fail. The tests capture stderr around
 * each load because part of the reporting goes there.
 */
#include "DTITrackingData.h"

#include "NiftiFixture.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kelvane::test;

namespace {

// A parameters file naming three volumes in dir.
std::string writeParams(const TempDir& dir, const std::string& wm, const std::string& pdf,
                        const std::string& roi) {
  const std::string path = dir.file("params.txt");
  // The directory is written with a closing slash because the volume names that follow are bare
  // file names. Only those three names vary between tests; a name without a file behind it stands
  // for an unreadable volume.
  writeFileText(path, "Parameters Version: 1\nImage Directory: " + dir.path() +
                          "/\nWM Mask Filename: " + wm + "\nPDF Filename: " + pdf +
                          "\nROI Mask Filename: " + roi +
                          "\nDesired Samples: 5\nMax Pathway Nodes: 50\nMin Pathway Nodes: 3\n"
                          "Step Size (mm): 1\nVOI1 Starts Tracks: true\nVOI2 Starts Tracks: true\n"
                          "Save Out Spacing: 5\nWM Mask Threshold: 0.5\nAbsorption Rate WM: 0.9\n"
                          "Absorption Rate Penalty for NonWM: 1e-87\n"
                          "Local Path Segment Smoothness Standard Deviation: 14\n"
                          "Local Path Segment Angle Cutoff (degrees): 90\n"
                          "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS): [ 0.175, 0.15, 80 ]\n");
  return path;
}

// Sets only the dimensions and values, so two fixtures differ in voxel size only where a test
// changes it.
NiftiFixture grid(std::vector<int> dims, std::vector<double> values = {}) {
  NiftiFixture f;
  f.dims = std::move(dims);
  f.values = std::move(values);
  return f;
}

TEST(DTITrackingData, LoadsThePhantomAndCollectsBothRegions) {
  TempDir dir;
  PhantomOptions o;
  PhantomFiles files;
  // The writers return an error text, so an empty string means success.
  ASSERT_EQ(writeSyntheticPhantom(dir.file("ph"), o, &files), "");
  DTITrackingData data;
  std::string error;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(data.load(files.params.c_str(), false, true, error)) << error;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Fetching PDF volume from disk...(file: " + files.pdf + ")"), std::string::npos) << err;
  EXPECT_NE(err.find("Volume dimensions: 24 x 24 x 4"), std::string::npos) << err;
  ASSERT_TRUE(data._pdfVol && data._wmVol && data._voiMaskVol && data._params);
  EXPECT_EQ(data._pdfVol->lDim, 14u);
  EXPECT_EQ(data._start_voi, 1);
  EXPECT_EQ(data._stop_voi, 2);
  // The lists hold every labelled voxel, in scan order (k, then j, then i).
  std::vector<Vector3<float>> start, end;
  for (int k = 0; k < o.nz; ++k)
    for (int j = 0; j < o.ny; ++j)
      for (int i = 0; i < o.nx; ++i) {
        // The expected labels come from the phantom's own formula and not from the loaded volume,
        // so a mistake in reading or in axis order would show.
        const int label = phantomVoxel(o, i, j, k).label;
        if (label == 1) start.emplace_back(float(i), float(j), float(k));
        if (label == 2) end.emplace_back(float(i), float(j), float(k));
      }
  // Without this check two empty lists would compare equal and the test would prove nothing.
  ASSERT_FALSE(start.empty());
  EXPECT_EQ(data._start_seeds->getVoxelList(), start);
  EXPECT_EQ(data._end_seeds->getVoxelList(), end);
  data.cleanup();
  // Cleanup also resets the pointers, so a null pointer reliably means that nothing is loaded.
  EXPECT_EQ(data._pdfVol, nullptr);
  EXPECT_EQ(data._params, nullptr);
}

TEST(DTITrackingData, VoxelModeTakesEveryLabelAndRewritesItAsTheEndLabel) {
  TempDir dir;
  // Labels 0, 1, 2, 3 along x.
  ASSERT_EQ(writeNifti(dir.file("roi.nii"), grid({4, 1, 1}, {0, 1, 2, 3})), "");
  ASSERT_EQ(writeNifti(dir.file("wm.nii"), grid({4, 1, 1}, {1, 1, 1, 1})), "");
  const std::string params = writeParams(dir, "wm.nii", "nopdf.nii", "roi.nii");
  // Each pass loads the files again into a new record. The labels are rewritten in memory only, so
  // the second pass still starts from 0, 1, 2, 3.
  for (bool voxelMode : {false, true}) {
    DTITrackingData data;
    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(data.load(params.c_str(), voxelMode, false, error)) << error;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error reading PDF volume, continuing without."), std::string::npos);
    const auto& s = data._start_seeds->getVoxelList();
    const auto& e = data._end_seeds->getVoxelList();
    if (!voxelMode) {
      EXPECT_EQ(s, (std::vector<Vector3<float>>{{1, 0, 0}}));
      EXPECT_EQ(e, (std::vector<Vector3<float>>{{2, 0, 0}}));
      // Outside voxel mode label 3 is neither a start nor an end; it gives no seed and keeps its
      // value.
      EXPECT_EQ(data._voiMaskVol->getScalar(3, 0, 0, 0), 3.0f);
    } else {
      EXPECT_EQ(s, (std::vector<Vector3<float>>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
      EXPECT_TRUE(e.empty());
      // All three labelled voxels become 2, the end label, although they are listed as start
      // seeds. The background voxel stays 0.
      for (unsigned i = 1; i < 4; ++i) EXPECT_EQ(data._voiMaskVol->getScalar(i, 0, 0, 0), 2.0f);
      EXPECT_EQ(data._voiMaskVol->getScalar(0, 0, 0, 0), 0.0f);
    }
  }
}

TEST(DTITrackingData, UnreadableVolumesAreReportedAndLeftOut) {
  TempDir dir;
  const std::string params = writeParams(dir, "nowm.nii", "nopdf.nii", "noroi.nii");
  DTITrackingData data;
  std::string error;
  testing::internal::CaptureStderr();
  // Missing volumes don't fail the load. A caller has to check each volume pointer for null before
  // using it.
  ASSERT_TRUE(data.load(params.c_str(), false, false, error));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error reading PDF volume, continuing without."), std::string::npos) << err;
  EXPECT_NE(err.find("Error reading WM volume, continuing without."), std::string::npos) << err;
  EXPECT_NE(err.find("Error reading VOI volume, continuing without."), std::string::npos) << err;
  EXPECT_EQ(data._wmVol, nullptr);
  // The seed list exists even without a region volume, so it can be asked for its size and answers
  // 0.
  ASSERT_NE(data._start_seeds, nullptr);
  EXPECT_EQ(data._start_seeds->numVoxels(), 0u);
}

TEST(DTITrackingData, VolumesOnDifferentGridsAreRefused) {
  TempDir dir;
  ASSERT_EQ(writeNifti(dir.file("roi.nii"), grid({4, 3, 2})), "");
  ASSERT_EQ(writeNifti(dir.file("wm.nii"), grid({4, 3, 3})), "");
  NiftiFixture coarse = grid({4, 3, 2});
  // The dimensions match those of the region volume and only the voxel size along x differs, so
  // comparing dimensions alone would let this one through.
  coarse.voxel[0] = 2.0f;
  ASSERT_EQ(writeNifti(dir.file("wm2.nii"), coarse), "");
  for (const char* wm : {"wm.nii", "wm2.nii"}) {
    const std::string params = writeParams(dir, wm, "nopdf.nii", "roi.nii");
    DTITrackingData data;
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(data.load(params.c_str(), false, false, error)) << wm;
    // The text isn't needed, but the capture has to be ended: GoogleTest allows only one at a
    // time, and the next pass starts another.
    testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("do not share one grid"), std::string::npos) << error;
  }
}

TEST(DTITrackingData, FailuresAreReportedToTheCallerWithTheirReason) {
  TempDir dir;
  const std::string missing = dir.file("absent.txt");
  DTITrackingData data;
  testing::internal::CaptureStderr();
  // Here the reason goes to stderr and the result is just false, whereas load returns the reason
  // in its error argument.
  EXPECT_FALSE(data.setupFromOptionsFile(missing.c_str(), false, false));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to load tracking parameters."), std::string::npos);
  ASSERT_EQ(writeNifti(dir.file("roi.nii"), grid({4, 3, 2})), "");
  ASSERT_EQ(writeNifti(dir.file("wm.nii"), grid({5, 3, 2})), "");
  const std::string params = writeParams(dir, "wm.nii", "nopdf.nii", "roi.nii");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(data.setupFromOptionsFile(params.c_str(), false, false));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("do not share one grid"), std::string::npos);
  // The same record loads a sound set afterwards: nothing has ended.
  ASSERT_EQ(writeNifti(dir.file("wm.nii"), grid({4, 3, 2})), "");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(data.setupFromOptionsFile(params.c_str(), false, false));
  testing::internal::GetCapturedStderr();
  ASSERT_NE(data._wmVol, nullptr);
  // A width of 4 instead of 5 shows that the new volume was read and nothing remains from the
  // failed attempt.
  EXPECT_EQ(data._wmVol->iDim, 4u);
}

TEST(DTITrackingData, LabelsTruncateTowardZero) {
  // Truncation, not rounding: 1.9 is label 1, and anything between -1 and 1 is background.
  EXPECT_EQ(DTITrackingData::labelOf(1.9f), 1);
  EXPECT_EQ(DTITrackingData::labelOf(-1.9f), -1);
  EXPECT_EQ(DTITrackingData::labelOf(-0.5f), 0);
  // Converting NaN or a value beyond the range of int is undefined in C++, so both must be turned
  // into 0 before the conversion.
  EXPECT_EQ(DTITrackingData::labelOf(std::nanf("")), 0);
  EXPECT_EQ(DTITrackingData::labelOf(1e20f), 0);
}

}  // namespace
