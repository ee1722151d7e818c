// Values a key of the tracking-parameters file cannot hold are refused, in
// both versions and with either revision's key texts; the message names the
// file, the key as the file writes it and the value.
#include "DTITractParamsFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using kelvane::test::TempDir;
using kelvane::test::writeFileText;

namespace {

using ParamsPtr = std::unique_ptr<DTITractParamsFile>;

// Whole, loadable version 1 text. The refusal cases change one spot of it, so a refusal can be
// traced to that spot, and the test for spellings of true also loads it unchanged.
const char* kVersion1 =
    "Parameters Version: 1\n"
    "Image Directory: /d/\n"
    "WM Mask Filename: wm.nii.gz\n"
    "PDF Filename: pdf.nii.gz\n"
    "ROI Mask Filename: roi.nii.gz\n"
    "Desired Samples: 250\n"
    "Max Pathway Nodes: 240\n"
    "Min Pathway Nodes: 6\n"
    "Step Size (mm): 1.5\n"
    "VOI1 Starts Tracks: true\n"
    "VOI2 Starts Tracks: FALSE\n"
    "Save Out Spacing: 100\n"
    "WM Mask Threshold: 0.25\n"
    "Absorption Rate WM: 0.8\n"
    "Absorption Rate Penalty for NonWM: 1e-10\n"
    "Local Path Segment Smoothness Standard Deviation: 14\n"
    "Local Path Segment Angle Cutoff (degrees): 90\n"
    "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS): [ 0.2, 0.1, 60 ]\n";

// Version 0 text has no version line and no directory line: each name carries its full path. It
// also holds the start and end VOI boxes and the way mask flag, which gives the vector and extra
// flag cases something to change.
const char* kVersion0 =
    "Tensor Filename: /d/t.nii.gz\n"
    "WM Mask Filename: /d/wm.nii.gz\n"
    "PDF Filename: /d/pdf.nii.gz\n"
    "ROI Mask Filename: /d/roi.nii.gz\n"
    "Exclusion Mask Filename: /d/x.nii.gz\n"
    "Using Way Mask: false\n"
    "Desired Samples: 10\n"
    "Max Pathway Nodes: 100\n"
    "Min Pathway Nodes: 3\n"
    "Step Size (mm): 1\n"
    "Start VOI Pos (ijk): 1, 2, 3\n"
    "Start VOI Size (ijk): 1, 1, 1\n"
    "Start Is Seed VOI: true\n"
    "End VOI Pos (ijk): 4, 5, 6\n"
    "End VOI Size (ijk): 1, 1, 1\n"
    "End Is Seed VOI: true\n"
    "Save Out Spacing: 5\n"
    "Threshold for WM/GM specification: 0.2\n"
    "Absorption Rate WM: 0.9\n"
    "Absorption Rate Penalty for NonWM: 1e-9\n"
    "Local Path Segment Smoothness Standard Deviation: 20\n"
    "Local Path Segment Angle Cutoff (degrees): 90\n"
    "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS): [ 0.175, 0.15, 80 ]\n";

// Works on its own copy, so the constant texts stay as they are, and changes the first match only.
// A piece that is not found is reported as a failure and the text comes back unchanged; EXPECT is
// used since ASSERT cannot stand in a function that returns a value.
std::string with(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Any version other than 1 goes to load0. err is overwritten on each call, so it holds the
// messages of the latest load alone.
ParamsPtr load(const TempDir& dir, const std::string& text, int version, std::string& err) {
  const std::string path = dir.file("p.txt");
  writeFileText(path, text);
  testing::internal::CaptureStderr();
  ParamsPtr p(version == 1 ? DTITractParamsFile::load1(path.c_str()) : DTITractParamsFile::load0(path.c_str()));
  err = testing::internal::GetCapturedStderr();
  return p;
}

TEST(TractParamsValues, ValuesAKeyCannotHoldAreRefusedByKeyAndValue) {
  TempDir dir;
  // load() writes to this same path; the messages quote it, so the two must agree.
  const std::string file = dir.file("p.txt");
  // Each row gives the format version, the piece to replace, its replacement and a part of the
  // expected message. The limits differ by key: Desired Samples may be 0 but Save Out Spacing
  // starts at 1, and the smoothness angle excludes both 0 and 180. Overflow counts as unreadable:
  // 1e999 is beyond a double, and 1e99 in a vector is beyond a float, whose largest value is about
  // 3.4e38.
  const struct {
    int version;
    const char* from;
    const char* to;
    // Searched for as a substring, so a row may give the key with its value or the value alone.
    const char* message;
  } cases[] = {
      {1, "VOI1 Starts Tracks: true", "VOI1 Starts Tracks: maybe",
       "holds a bad value for \"VOI1 Starts Tracks:\": \"maybe\" is neither true nor false."},
      {1, "VOI2 Starts Tracks: FALSE", "VOI2 Starts Tracks: 1",
       "holds a bad value for \"VOI2 Starts Tracks:\": \"1\" is neither true nor false."},
      // The later revision's key text is the one named.
      {1, "VOI1 Starts Tracks: true", "ROI1 Starts Tracks: yes",
       "holds a bad value for \"ROI1 Starts Tracks:\": \"yes\" is neither true nor false."},
      {1, "Deviation: 14", "Deviation: 0",
       "\"Local Path Segment Smoothness Standard Deviation:\": \"0\" is not an angle above 0 and below 180 degrees."},
      {1, "Deviation: 14", "Deviation: -1", "\"-1\" is not an angle above 0 and below 180 degrees."},
      {1, "Deviation: 14", "Deviation: 180", "\"180\" is not an angle above 0 and below 180 degrees."},
      {1, "Step Size (mm): 1.5", "Step Size (mm): 0", "\"Step Size (mm):\": \"0\" is not above 0."},
      {1, "Step Size (mm): 1.5", "Step Size (mm): -2", "\"Step Size (mm):\": \"-2\" is not above 0."},
      {1, "(degrees): 90", "(degrees): -5", "\"Local Path Segment Angle Cutoff (degrees):\": \"-5\" is below 0."},
      {1, "Save Out Spacing: 100", "Save Out Spacing: 0",
       "\"Save Out Spacing:\": \"0\" is not a whole number from 1 to 4294967295."},
      {1, "Desired Samples: 250", "Desired Samples: 2.5",
       "\"Desired Samples:\": \"2.5\" is not a whole number from 0 to 4294967295."},
      {1, "WM Mask Threshold: 0.25", "WM Mask Threshold: 0.25x", "\"WM Mask Threshold:\": \"0.25x\" is not a number."},
      {1, "Absorption Rate WM: 0.8", "Absorption Rate WM: inf", "\"Absorption Rate WM:\": \"inf\" is not a number."},
      {1, "Absorption Rate WM: 0.8", "Absorption Rate WM: 1e999", "\"1e999\" is not a number."},
      {1, "[ 0.2, 0.1, 60 ]", "[ 0.2, x, 60 ]", "\"ShapeFunc Params (LinMidCl,LinWidthCl,UniformS):\": \"x,\" is not a number"},
      {0, "Using Way Mask: false", "Using Way Mask: no",
       "holds a bad value for \"Using Way Mask:\": \"no\" is neither true nor false."},
      {0, "Start VOI Pos (ijk): 1, 2, 3", "Start VOI Pos (ijk): 1, two, 3", "\"Start VOI Pos (ijk):\""},
      {0, "Deviation: 20", "Deviation: 0", "\"0\" is not an angle above 0 and below 180 degrees."},
      {0, "Threshold for WM/GM specification: 0.2", "Threshold for WM/GM specification: high",
       "\"Threshold for WM/GM specification:\": \"high\" is not a number."},
      // Numbers are read whole, in vectors and lists too.
      {1, "Step Size (mm): 1.5", "Step Size (mm): 1.0abc", "\"Step Size (mm):\": \"1.0abc\" is not a number."},
      {1, "Desired Samples: 250", "Desired Samples: 300abc", "\"Desired Samples:\": \"300abc\" is not a whole number"},
      {1, "[ 0.2, 0.1, 60 ]", "[ 0.2, 0.1x, 60 ]",
       "\"ShapeFunc Params (LinMidCl,LinWidthCl,UniformS):\": \"0.1x,\" is not a number of the list."},
      {0, "Start VOI Pos (ijk): 1, 2, 3", "Start VOI Pos (ijk): 1, 2.0abc, 3",
       "\"Start VOI Pos (ijk):\": \"1, 2.0abc\" is not three numbers."},
      {0, "End VOI Size (ijk): 1, 1, 1", "End VOI Size (ijk): 1, 1, 1e99",
       "\"End VOI Size (ijk):\": \"1, 1, 1e99\" is not three numbers."},
      // A missing or misplaced key is named as that key.
      {1, "Image Directory: /d/\n", "",
       "lacks the key \"Image Directory:\" where it should stand (the key found there is \"WM Mask Filename:\")"},
      {1, "Step Size (mm): 1.5\n", "",
       "lacks the key \"Step Size (mm):\" where it should stand (the key found there is \"VOI1 Starts Tracks:\")"},
      {1, "Save Out Spacing: 100\nWM Mask Threshold: 0.25\n", "WM Mask Threshold: 0.25\nSave Out Spacing: 100\n",
       "lacks the key \"Save Out Spacing:\" where it should stand (the key found there is \"WM Mask Threshold:\")"},
      {0, "Tensor Filename: /d/t.nii.gz\n", "",
       "lacks the key \"Tensor Filename:\" where it should stand (the key found there is \"WM Mask Filename:\")"},
      {0, "Start VOI Size (ijk): 1, 1, 1\n", "",
       "lacks the key \"Start VOI Size (ijk):\" where it should stand (the key found there is \"Start Is Seed VOI:\")"},
  };
  for (const auto& c : cases) {
    // Adds the replacement text to any failure in this pass, which tells the rows apart.
    SCOPED_TRACE(c.to);
    std::string err;
    const std::string text = with(c.version == 1 ? kVersion1 : kVersion0, c.from, c.to);
    EXPECT_FALSE(load(dir, text, c.version, err));
    // The trailing blank makes the file name end there, so the path is matched whole before the
    // complaint starts.
    EXPECT_NE(err.find("Tracking parameters file " + file + " "), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// A line with the file and the key must directly follow the general message. The strings searched
// for span the line break, so anything printed between the two would fail the search.
TEST(TractParamsValues, OlderMessagesAreFollowedByTheFileAndTheKey) {
  TempDir dir;
  const std::string file = dir.file("p.txt");
  std::string err;
  EXPECT_FALSE(load(dir, with(kVersion1, "Parameters Version: 1", "Parameters Version: 2"), 1, err));
  EXPECT_NE(err.find("Need tracking parameters version 1.\nTracking parameters file " + file +
                     ": \"Parameters Version:\" is 2.\n"),
            std::string::npos)
      << err;
  // Closing the list after 0.1 leaves two values, and the message gives that count.
  EXPECT_FALSE(load(dir, with(kVersion1, "[ 0.2, 0.1, 60 ]", "[ 0.2, 0.1 ]"), 1, err));
  EXPECT_NE(err.find("Error reading shape function parameters from file.\nTracking parameters file " + file +
                     ": \"ShapeFunc Params (LinMidCl,LinWidthCl,UniformS):\" holds 2 values, not the three "
                     "LinMidCl, LinWidthCl, UniformS.\n"),
            std::string::npos)
      << err;
  // The other wording of a key is the same key.
  ParamsPtr p = load(dir, with(kVersion0, "Start VOI Size (ijk):", "Start ROI Size (ijk):"), 0, err);
  // Start ROI Size and Start VOI Size name one key, so only the wording changed and the load
  // succeeds.
  EXPECT_TRUE(p) << err;
}

TEST(TractParamsValues, AFileEndingEarlyNamesTheKeyItLacks) {
  TempDir dir;
  std::string err;
  std::string text = kVersion1;
  // The cut falls before the key itself, so neither key nor value is there to read; the message
  // names the key that was due next.
  text.resize(text.find("Min Pathway Nodes"));
  EXPECT_FALSE(load(dir, text, 1, err));
  EXPECT_NE(err.find("ends early: there is no value for \"Min Pathway Nodes\"."), std::string::npos) << err;

  text = kVersion1;
  // Here the key and the first number remain, the text ending in [ 0.2, and a blank. Reading has
  // started inside the list, so the complaint is about the closing bracket and not about a missing
  // value.
  text.resize(text.find("0.1, 60 ]"));
  EXPECT_FALSE(load(dir, text, 1, err));
  EXPECT_NE(err.find("ends early: \"ShapeFunc Params (LinMidCl,LinWidthCl,UniformS):\" has no closing bracket."),
            std::string::npos)
      << err;
}

// True is accepted with a warning and stored as false, unlike maybe or yes, which make the load
// fail.
TEST(TractParamsValues, OtherSpellingsOfTrueStillReadFalseAndSaySo) {
  TempDir dir;
  std::string err;
  ParamsPtr p = load(dir, with(kVersion1, "VOI1 Starts Tracks: true", "VOI1 Starts Tracks: True"), 1, err);
  ASSERT_TRUE(p) << err;
  EXPECT_FALSE(p->_start_is_seed);
  EXPECT_NE(err.find("\"VOI1 Starts Tracks:\" True reads as false (only true and TRUE mean true)."), std::string::npos)
      << err;

  // Every word written by the writers reads back.
  p = load(dir, kVersion1, 1, err);
  ASSERT_TRUE(p) << err;
  EXPECT_TRUE(p->_start_is_seed);
  EXPECT_FALSE(p->_end_is_seed);
  // err was replaced by the load of the unchanged text, so the warning from the earlier load
  // cannot be found here; true and FALSE must both pass without one.
  EXPECT_EQ(err.find("Warning"), std::string::npos);
  ParamsPtr q = load(dir, kVersion0, 0, err);
  ASSERT_TRUE(q) << err;
  EXPECT_EQ(q->_start_voi_pos, Vector3<float>(1, 2, 3));
}

}  // namespace
