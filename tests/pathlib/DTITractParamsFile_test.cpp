/*
 * Checks that tracking parameters survive the trip between text files and DTITractParamsFile, in
 * the units the object keeps them in. Most tests write text into a temporary folder, load it and
 * compare fields, or save an object and load it back. A refused file shows as a null pointer plus
 * a message on stderr, so the loads run inside a gtest stderr capture. Version 1 text comes from
 * kFullFile, which tests alter by replacing exact substrings; the value readers and writers are
 * also run directly on string streams.
 */
#include "DTITractParamsFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

using kelvane::test::TempDir;
using kelvane::test::readFileText;
using kelvane::test::writeFileText;

namespace {

using ParamsPtr = std::unique_ptr<DTITractParamsFile>;

// Tests edit this text by searching for pieces of it, so 250, the directory and the bracketed list
// must keep their exact spelling and blanks.
const char* kFullFile =
    "Parameters Version: 1\n"
    "Image Directory: /data/s1/\n"
    "WM Mask Filename: wm.nii.gz\n"
    "PDF Filename: pdf.nii.gz\n"
    "ROI Mask Filename: rois.nii.gz\n"
    "Desired Samples: 250\n"
    "Max Pathway Nodes: 240\n"
    "Min Pathway Nodes: 6\n"
    "Step Size (mm): 1.5\n"
    "VOI1 Starts Tracks: True\n"
    "VOI2 Starts Tracks: TRUE\n"
    "Save Out Spacing: 100\n"
    "WM Mask Threshold: 0.25\n"
    "Absorption Rate WM: 0.8\n"
    "Absorption Rate Penalty for NonWM: 1e-10\n"
    "Local Path Segment Smoothness Standard Deviation: 14\n"
    "Local Path Segment Angle Cutoff (degrees): 90\n"
    "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS): [ 0.2, 0.1, 60 ]\n";

// Every call writes the same p.txt, so a second load in one TempDir replaces the first text. The
// capture has to end before returning because gtest allows one stderr capture at a time. load1
// hands back a raw pointer that the unique_ptr takes over; null means the file was refused.
ParamsPtr loadText(const TempDir& dir, const std::string& text, std::string* err = nullptr) {
  const std::string path = dir.file("p.txt");
  writeFileText(path, text);
  testing::internal::CaptureStderr();
  ParamsPtr p(DTITractParamsFile::load1(path.c_str()));
  const std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  return p;
}

// Concentration for an angle in degrees, 1 / sin². For 14 degrees the sine is about 0.2419, its
// square 0.05853 and the result 17.0864, the number the load test expects.
double kappaOf(double degrees) {
  const double s = std::sin(degrees * M_PI / 180);
  return 1 / (s * s);
}

TEST(DTITractParamsFile, DefaultsAreInLoadedUnits) {
  DTITractParamsFile p;
  EXPECT_EQ(p._desired_samples, 1000u);
  EXPECT_EQ(p._step_size, 1.0);
  EXPECT_EQ(p._max_nodes, 7u);
  EXPECT_EQ(p._min_nodes, 7u);
  EXPECT_TRUE(p._start_is_seed);
  EXPECT_TRUE(p._end_is_seed);
  EXPECT_EQ(p._save_out_spacing, 100u);
  EXPECT_EQ(p._wm_threshold, 0.15);
  EXPECT_EQ(p._absorption_rate_wm, 0.9);
  EXPECT_EQ(p._absorption_rate_non_wm, 1.38e-87);
  // This literal is 1 / sin² of 10 degrees, which is the 14 degree default less 4;
  // _smoothness_kappa below uses the 14 degrees unreduced.
  EXPECT_DOUBLE_EQ(p._smoothness_kappa_s2k, 33.163437477526365);
  EXPECT_DOUBLE_EQ(p._smoothness_kappa, kappaOf(14));
  EXPECT_EQ(p.getSmoothnessDegrees(), 14.0);
  EXPECT_DOUBLE_EQ(p._angle_cutoff, M_PI / 2);
  EXPECT_EQ(p._lin_mid_cl, 0.175);
  EXPECT_EQ(p._lin_width_cl, 0.15);
  EXPECT_EQ(p._uniform_s, 80.0);
}

TEST(DTITractParamsFile, LoadsEveryFieldAndItsDerivedValues) {
  TempDir dir;
  std::string err;
  ParamsPtr p = loadText(dir, kFullFile, &err);
  ASSERT_TRUE(p) << err;
  EXPECT_NE(err.find("Loading Track Params File"), std::string::npos);
  EXPECT_EQ(p->_wm_filename, "/data/s1/wm.nii.gz");
  EXPECT_EQ(p->_pdf_filename, "/data/s1/pdf.nii.gz");
  EXPECT_EQ(p->_voi_mask_filename, "/data/s1/rois.nii.gz");
  EXPECT_EQ(p->_desired_samples, 250u);
  EXPECT_EQ(p->_max_nodes, 240u);
  EXPECT_EQ(p->_min_nodes, 6u);
  EXPECT_EQ(p->_step_size, 1.5);
  EXPECT_FALSE(p->_start_is_seed);  // only "true" and "TRUE" are true
  EXPECT_TRUE(p->_end_is_seed);
  EXPECT_EQ(p->_save_out_spacing, 100u);
  EXPECT_EQ(p->_wm_threshold, 0.25);
  EXPECT_EQ(p->_absorption_rate_wm, 0.8);
  EXPECT_EQ(p->_absorption_rate_non_wm, 1e-10);
  // The 14 degrees of the file give 1 / sin²(14°) here and 1 / sin²(10°) for the s2k value, and 90
  // degrees become pi / 2. The tolerances match the digits written in the literals.
  EXPECT_NEAR(p->_smoothness_kappa, 17.0864, 1e-4);
  EXPECT_NEAR(p->_smoothness_kappa_s2k, 33.1634, 1e-4);
  EXPECT_NEAR(p->_angle_cutoff, 1.5707963, 1e-7);
  EXPECT_EQ(p->_lin_mid_cl, 0.2);
  EXPECT_EQ(p->_lin_width_cl, 0.1);
  EXPECT_EQ(p->_uniform_s, 60.0);
}

// No separator is inserted between directory and name, so a directory without its final slash
// fuses with the name: /data/s1 and wm.nii.gz give /data/s1wm.nii.gz.
TEST(DTITractParamsFile, DirectoryIsPrependedAsWritten) {
  TempDir dir;
  std::string text = kFullFile;
  text.replace(text.find("/data/s1/"), 9, "/data/s1");
  ParamsPtr p = loadText(dir, text);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->_wm_filename, "/data/s1wm.nii.gz");
}

// The expected values follow 1 / sin² of s - 4 degrees, with that angle held between 4 and about
// 54.74 degrees. So s = 10 uses 6 degrees, s = 2 is raised from -2 to 4 degrees and gives 205.509,
// and s = 80 is lowered from 76 and gives 1.49984.
TEST(DTITractParamsFile, SmoothnessConcentrations) {
  EXPECT_NEAR(DTITractParamsFile::s2kSmooth(2), 205.509, 1e-3);
  EXPECT_NEAR(DTITractParamsFile::s2kSmooth(80), 1.49984, 1e-5);
  EXPECT_DOUBLE_EQ(DTITractParamsFile::s2kSmooth(14), 33.163437477526365);
  // s = 4 would divide by sin(0): it takes the lower clamp instead of infinity.
  EXPECT_EQ(DTITractParamsFile::s2kSmooth(4), DTITractParamsFile::s2kSmooth(2));
  EXPECT_DOUBLE_EQ(DTITractParamsFile::s2kSmooth(10), 1 / (std::sin(6 * M_PI / 180) * std::sin(6 * M_PI / 180)));
  EXPECT_DOUBLE_EQ(DTITractParamsFile::s2kSmooth(-10), 1 / (0.0697564737441253 * 0.0697564737441253));
}

TEST(DTITractParamsFile, RefusedFiles) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  std::string twoShape = kFullFile;
  twoShape.replace(twoShape.find("[ 0.2, 0.1, 60 ]"), 16, "[ 0.2, 0.1 ]");
  std::string noBlank = kFullFile;
  // Without the blank, [0.2, is one word and is taken as the bracket, leaving 0.1 and 60. Two
  // values fail the check for three, so the file is refused instead of loading shifted numbers.
  noBlank.replace(noBlank.find("[ 0.2, 0.1, 60 ]"), 16, "[0.2, 0.1, 60 ]");
  std::string version2 = kFullFile;
  version2.replace(version2.find("Version: 1"), 10, "Version: 2");
  std::string truncated = kFullFile;
  truncated.resize(truncated.find("Min Pathway Nodes"));
  std::string badNumber = kFullFile;
  badNumber.replace(badNumber.find("250"), 3, "many");
  std::string negative = kFullFile;
  // The count is unsigned, and -5 converted to 32 bits would become 4294967291, so a minus sign
  // has to be refused and not wrapped.
  negative.replace(negative.find("250"), 3, "-5");
  for (const Case& c : {Case{"two shape values", twoShape, "Error reading shape function parameters from file."},
                        Case{"bracket without blank", noBlank, "Error reading shape function parameters from file."},
                        Case{"version 2", version2, "Need tracking parameters version 1."},
                        Case{"truncated", truncated, "ends early"},
                        Case{"not a number", badNumber, "bad value"},
                        Case{"negative count", negative, "bad value"},
                        Case{"empty", "", "ends early"}}) {
    std::string err;
    EXPECT_FALSE(loadText(dir, c.text, &err)) << c.name;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(DTITractParamsFile::load1(dir.file("absent.txt").c_str()), nullptr);
  EXPECT_EQ(DTITractParamsFile::load0(dir.file("absent.txt").c_str()), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open tracking parameters file"), std::string::npos);
}

// The reads share one stream and each takes the value of the next key, so their order must follow
// the text.
TEST(DTITractParamsFile, ValueReaders) {
  std::istringstream is(
      "a b Key: [0.175, 0.15, 80 ]\n"
      "Other: ( 1, 2 )\n"
      "V: 1, 2.5, -3\n"
      "W: LIKE\n"
      "M: Monte\n"
      "W2: SOMETHING\n"
      "M2: Zeta\n");
  std::vector<double> list;
  ASSERT_TRUE(DTITractParamsFile::getLine(is, list));
  EXPECT_EQ(list, (std::vector<double>{0.15, 80}));  // the word "[0.175," is the bracket
  ASSERT_TRUE(DTITractParamsFile::getLine(is, list));
  EXPECT_EQ(list, (std::vector<double>{1, 2}));
  Vector3<float> v;
  ASSERT_TRUE(DTITractParamsFile::getLine(is, v));
  EXPECT_EQ(v, Vector3<float>(1, 2.5f, -3));
  // The variable starts with another enumerator than the one expected, so a reader that reports
  // success without storing anything is caught. The same holds for m below.
  DTIPathWeight w = UNIF;
  ASSERT_TRUE(DTITractParamsFile::getLine(is, w));
  EXPECT_EQ(w, LIKE);
  DTIMCMethod m = FORWARD_STEP;
  ASSERT_TRUE(DTITractParamsFile::getLine(is, m));
  EXPECT_EQ(m, MCMC);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(DTITractParamsFile::getLine(is, w));
  EXPECT_FALSE(DTITractParamsFile::getLine(is, m));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Invalid path weight."), std::string::npos);
  EXPECT_NE(err.find("Invalid Monte Carlo Method from parameter file."), std::string::npos);
  double d;
  EXPECT_FALSE(DTITractParamsFile::getLine(is, d));  // no key left: the reader stops
}

// An empty list writes nothing at all, not even its key, which is why E: is missing from the
// expected text. Vectors are written bare and lists in brackets set off by blanks, the form the
// list reader needs.
TEST(DTITractParamsFile, ValueWriters) {
  std::ostringstream os;
  DTITractParamsFile::setLine(os, "B: ", true);
  DTITractParamsFile::setLine(os, "V: ", Vector3<float>(1, 2.5f, -3));
  DTITractParamsFile::setLine(os, "L: ", std::vector<double>{0.175, 0.15, 80});
  DTITractParamsFile::setLine(os, "E: ", std::vector<double>{});
  DTITractParamsFile::setLine(os, "W: ", DTIPathWeight(7));
  DTITractParamsFile::setLine(os, "M: ", DTIMCMethod(9));
  DTITractParamsFile::setLine(os, "D: ", 1.38e-87);
  EXPECT_EQ(os.str(), "B: true\nV: 1, 2.5, -3\nL: [ 0.175, 0.15, 80 ]\nW: POST\nM: MCMC\nD: 1.38e-87\n");
}

TEST(DTITractParamsFile, SaveThenLoadRoundTrips) {
  TempDir dir;
  DTITractParamsFile p;
  p._wm_filename = "/data/s1/wm.nii.gz";
  p._pdf_filename = "/data/s1/pdfs/pdf.nii.gz";
  p._voi_mask_filename = "/data/s1/rois.nii.gz";
  p._desired_samples = 12345;
  p._max_nodes = 300;
  p._min_nodes = 3;
  // Nine significant digits: the six of a default stream would write 0.123457 and break the exact
  // comparison after loading.
  p._step_size = 0.123456789;
  p._start_is_seed = false;
  p._save_out_spacing = 7;
  p._wm_threshold = 0.3;
  // Sets both concentrations from one angle; they are compared after loading because the file
  // holds only the degrees.
  p.setSmoothness(22.5);
  p._angle_cutoff = 75 * M_PI / 180;
  p._lin_mid_cl = 0.3;
  const std::string path = dir.file("saved.txt");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(p.save1(path.c_str()));
  ParamsPtr q(DTITractParamsFile::load1(path.c_str()));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(q) << readFileText(path);
  // The folder common to the three names becomes the directory line, and the PDF name keeps its
  // pdfs/ part.
  EXPECT_NE(readFileText(path).find("Image Directory: /data/s1/\nWM Mask Filename: wm.nii.gz\n"), std::string::npos);
  EXPECT_EQ(q->_wm_filename, p._wm_filename);
  EXPECT_EQ(q->_pdf_filename, p._pdf_filename);
  EXPECT_EQ(q->_voi_mask_filename, p._voi_mask_filename);
  EXPECT_EQ(q->_desired_samples, p._desired_samples);
  EXPECT_EQ(q->_max_nodes, p._max_nodes);
  EXPECT_EQ(q->_min_nodes, p._min_nodes);
  EXPECT_EQ(q->_step_size, p._step_size);
  EXPECT_EQ(q->_start_is_seed, p._start_is_seed);
  EXPECT_EQ(q->_save_out_spacing, p._save_out_spacing);
  EXPECT_EQ(q->_wm_threshold, p._wm_threshold);
  EXPECT_EQ(q->getSmoothnessDegrees(), 22.5);
  EXPECT_DOUBLE_EQ(q->_smoothness_kappa, p._smoothness_kappa);
  EXPECT_DOUBLE_EQ(q->_smoothness_kappa_s2k, p._smoothness_kappa_s2k);
  EXPECT_DOUBLE_EQ(q->_angle_cutoff, p._angle_cutoff);
  EXPECT_EQ(q->_lin_mid_cl, 0.3);

  // Relative names without a shared folder: "./" keeps them relative.
  p._wm_filename = "wm.nii.gz";
  p._pdf_filename = "a/pdf.nii.gz";
  p._voi_mask_filename = "b/roi.nii.gz";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(p.save1(path.c_str()));
  q.reset(DTITractParamsFile::load1(path.c_str()));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->_pdf_filename, "./a/pdf.nii.gz");
}

TEST(DTITractParamsFile, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("keep.txt");
  writeFileText(path, "old contents");
  DTITractParamsFile p;  // no volume names: such a file could not be read back
  testing::internal::CaptureStderr();
  EXPECT_FALSE(p.save1(path.c_str()));
  EXPECT_FALSE(p.save0(path.c_str()));
  // With names present, the missing folder is the one reason left for the save to fail.
  p._wm_filename = p._pdf_filename = p._voi_mask_filename = "/d/x.nii.gz";
  EXPECT_FALSE(p.save1(dir.file("missing/dir/p.txt").c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cannot save tracking parameters"), std::string::npos) << err;
  EXPECT_EQ(readFileText(path), "old contents");
}

// Version 0 text has keys for the tensor and exclusion files, the way mask flag and the positions
// and sizes of both VOIs, none of which stand in kFullFile. Setting them, saving with save0 and
// loading with load0 shows that writer and reader agree on them.
TEST(DTITractParamsFile, VersionZeroRoundTrips) {
  TempDir dir;
  DTITractParamsFile p;
  p._tensor_filename = "/d/tensors.nii.gz";
  p._wm_filename = "/d/wm.nii.gz";
  p._pdf_filename = "/d/pdf.nii.gz";
  p._voi_mask_filename = "/d/roi.nii.gz";
  p._exclusion_mask_filename = "/d/excl.nii.gz";
  p._use_way_mask = true;
  p._start_voi_pos = Vector3<float>(10, 20.5f, 3);
  p._start_voi_size = Vector3<float>(1, 2, 3);
  p._end_voi_pos = Vector3<float>(-1, 0, 7);
  p._end_voi_size = Vector3<float>(4, 4, 4);
  p._end_is_seed = false;
  p._wm_threshold = 0.42;
  p.setSmoothness(30);
  const std::string path = dir.file("v0.txt");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(p.save0(path.c_str()));
  ParamsPtr q(DTITractParamsFile::load0(path.c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(q) << readFileText(path);
  EXPECT_NE(err.find("Saving Tract Params File"), std::string::npos);
  EXPECT_NE(err.find("Loading Tract Params File"), std::string::npos);
  EXPECT_NE(readFileText(path).find("Threshold for WM/GM specification: 0.42\n"), std::string::npos);
  EXPECT_EQ(q->_tensor_filename, p._tensor_filename);
  EXPECT_EQ(q->_exclusion_mask_filename, p._exclusion_mask_filename);
  EXPECT_TRUE(q->_use_way_mask);
  EXPECT_EQ(q->_start_voi_pos, p._start_voi_pos);
  EXPECT_EQ(q->_start_voi_size, p._start_voi_size);
  EXPECT_EQ(q->_end_voi_pos, p._end_voi_pos);
  EXPECT_EQ(q->_end_voi_size, p._end_voi_size);
  EXPECT_FALSE(q->_end_is_seed);
  EXPECT_EQ(q->_wm_threshold, 0.42);
  EXPECT_EQ(q->getSmoothnessDegrees(), 30.0);
  EXPECT_DOUBLE_EQ(q->_angle_cutoff, p._angle_cutoff);
}

}  // namespace
