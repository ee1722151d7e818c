// The later revision's words: "ROI" keys of the parameters writers, files of
// both revisions read alike, and the tracking data's region messages.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "DTILaterTexts.h"
#include "DTIScopedLineRewrite.h"
#include "DTITrackingDataLater.h"
#include "DTITractParamsFileLater.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"

using namespace kelvane::test;

namespace {

// Splits text at line ends and drops them. A final newline adds no empty entry, so "a\nb\n" gives
// two lines, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream is(text);
  for (std::string l; std::getline(is, l);) out.push_back(l);
  return out;
}

// Builds a record whose file names are only paths under dir; nothing is created there. The start
// and end seed flags differ on purpose, so a writer or reader that mixed up the two regions would
// be noticed.
DTITractParamsFile sampleParams(const TempDir& dir) {
  DTITractParamsFile p;
  p._wm_filename = dir.file("wm.nii.gz");
  p._pdf_filename = dir.file("pdf.nii.gz");
  p._voi_mask_filename = dir.file("roi.nii.gz");
  p._tensor_filename = dir.file("tensor.nii.gz");
  p._exclusion_mask_filename = dir.file("excl.nii.gz");
  p._desired_samples = 250;
  p._save_out_spacing = 100;
  p._start_is_seed = true;
  p._end_is_seed = false;
  p._start_voi_pos = Vector3<float>(1, 2, 3);
  p._end_voi_size = Vector3<float>(4, 5.5f, 6);
  p.setSmoothness(20);
  return p;
}

// The pairs are spelled out by hand and compared by position, so a changed, reordered or added key
// fails here. Each key includes its colon and trailing space.
TEST(LaterKeyTexts, TheTableOfChangedKeys) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"VOI1 Starts Tracks: ", "ROI1 Starts Tracks: "},     {"VOI2 Starts Tracks: ", "ROI2 Starts Tracks: "},
      {"Start VOI Pos (ijk): ", "Start ROI Pos (ijk): "},   {"Start VOI Size (ijk): ", "Start ROI Size (ijk): "},
      {"Start Is Seed VOI: ", "Start Is Seed ROI: "},       {"End VOI Pos (ijk): ", "End ROI Pos (ijk): "},
      {"End VOI Size (ijk): ", "End ROI Size (ijk): "},     {"End Is Seed VOI: ", "End Is Seed ROI: "},
  };
  const std::vector<DTITextChange>& keys = DTILaterTexts::parameterKeys();
  // Must stop the test on a mismatch, because the loop indexes both lists with one counter.
  ASSERT_EQ(keys.size(), expected.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].earlier, expected[i].first);
    EXPECT_EQ(keys[i].later, expected[i].second);
  }
  // Only the start of a line is a key.
  EXPECT_EQ(DTILaterTexts::rewriteLine("VOI1 Starts Tracks: true\n", keys), "ROI1 Starts Tracks: true\n");
  EXPECT_EQ(DTILaterTexts::rewriteLine("PDF Filename: VOI1 Starts Tracks: x\n", keys),
            "PDF Filename: VOI1 Starts Tracks: x\n");
  // Only the matching middle line changes, and the last line, which has no newline, does not gain
  // one.
  EXPECT_EQ(DTILaterTexts::rewriteLines("a\nEnd Is Seed VOI: false\nb", keys), "a\nEnd Is Seed ROI: false\nb");
}

TEST(LaterKeyTexts, WritersUseTheLaterKeysAndBothRevisionsReadAlike) {
  TempDir dir;
  const DTITractParamsFile p = sampleParams(dir);
  // One row per file version. The earlier writer is a member function and the later one takes the
  // record as an argument, but both files go through the same loader, since it has to accept
  // either wording. changedLines is how many lines must differ between the two files.
  const struct {
    const char* what;
    bool (DTITractParamsFile::*earlier)(const char*) const;
    bool (*later)(const DTITractParamsFile&, const char*);
    DTITractParamsFile* (*load)(const char*);
    std::size_t changedLines;
  } versions[] = {
      {"version 1", &DTITractParamsFile::save1, &DTITractParamsFileLater::save1, &DTITractParamsFile::load1, 2},
      {"version 0", &DTITractParamsFile::save0, &DTITractParamsFileLater::save0, &DTITractParamsFile::load0, 6},
  };
  for (const auto& v : versions) {
    SCOPED_TRACE(v.what);
    const std::string earlierFile = dir.file("earlier.txt"), laterFile = dir.file("later.txt");
    testing::internal::CaptureStderr();
    // The parentheses around p.*v.earlier are required, because a call binds tighter than the
    // member pointer operator.
    ASSERT_TRUE((p.*v.earlier)(earlierFile.c_str()));
    // The two writers get different target names, so the equality below also requires that the
    // message does not mention the target.
    const std::string earlierMessages = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(v.later(p, laterFile.c_str()));
    // The same one message as the earlier writer.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), earlierMessages);

    // The same lines in the same order; exactly the region keys differ.
    const std::vector<std::string> a = lines(readFileText(earlierFile)), b = lines(readFileText(laterFile));
    ASSERT_EQ(a.size(), b.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] == b[i]) continue;
      ++changed;
      bool matched = false;
      for (const DTITextChange& k : DTILaterTexts::parameterKeys()) {
        const std::string e = k.earlier, l = k.later;
        // A prefix test: compare looks at no more than the key's length, and a line shorter than
        // the key counts as different. For "VOI1 Starts Tracks: true" the key is replaced and the
        // rest, "true", must be carried over unchanged.
        if (a[i].compare(0, e.size(), e) == 0) {
          EXPECT_EQ(b[i], l + a[i].substr(e.size()));
          matched = true;
        }
      }
      // Without this flag a line that differs but starts with no known key would slip through the
      // loop above unchecked.
      EXPECT_TRUE(matched) << a[i];
    }
    EXPECT_EQ(changed, v.changedLines);
    // The search covers the whole file, paths included, so the sample's file names must not
    // contain the word either.
    EXPECT_EQ(readFileText(laterFile).find("VOI"), std::string::npos);

    // Each revision's file reads back to the same record.
    testing::internal::CaptureStderr();
    // The loader returns a raw pointer that the caller owns. Both results are tested for null
    // before they are used.
    std::unique_ptr<DTITractParamsFile> x(v.load(earlierFile.c_str())), y(v.load(laterFile.c_str()));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->_start_is_seed, y->_start_is_seed);
    // Compared with the sample's own value, not with the other record, because two files misread
    // in the same way would still agree with each other.
    EXPECT_EQ(y->_end_is_seed, false);
    EXPECT_EQ(x->_desired_samples, y->_desired_samples);
    EXPECT_EQ(x->_smoothness_kappa, y->_smoothness_kappa);
    EXPECT_EQ(x->_voi_mask_filename, y->_voi_mask_filename);
    EXPECT_EQ(x->_start_voi_pos, y->_start_voi_pos);
    EXPECT_EQ(x->_end_voi_size, y->_end_voi_size);
  }
}

TEST(LaterKeyTexts, AFailedSaveNamesTheTargetAndKeepsTheOldFile) {
  TempDir dir;
  DTITractParamsFile p = sampleParams(dir);
  const std::string path = dir.file("params.txt");
  // The target holds text beforehand, so the last look at it shows whether a refused save has
  // truncated or replaced it.
  writeFileText(path, "old\n");
  p._wm_filename = "";  // no file name to write
  testing::internal::CaptureStderr();
  EXPECT_FALSE(DTITractParamsFileLater::save1(p, path.c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cannot save tracking parameters to " + path + ": "), std::string::npos) << err;
  EXPECT_EQ(readFileText(path), "old\n");
  // A second way to fail: the record is complete, but the target's folder does not exist.
  EXPECT_FALSE(DTITractParamsFileLater::save1(sampleParams(dir), dir.file("no/such/folder.txt").c_str()));
}

TEST(LaterTrackingData, RegionMessagesSayROI) {
  TempDir dir;
  PhantomOptions o;
  PhantomFiles files;
  ASSERT_EQ(writeSyntheticPhantom(dir.file("ph"), o, &files), "");
  DTITrackingData data;
  std::string error;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(DTITrackingDataLater::load(data, files.params.c_str(), false, true, error)) << error;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Fetching ROI mask volume from disk...(file: " + files.roi + ")\n"), std::string::npos) << err;
  // This message has no region word and must come through with its text and path intact.
  EXPECT_NE(err.find("Fetching PDF volume from disk...(file: " + files.pdf + ")\n"), std::string::npos);
  EXPECT_EQ(err.find("VOI"), std::string::npos);
  ASSERT_TRUE(data._voiMaskVol && data._start_seeds && data._end_seeds);
  EXPECT_FALSE(data._start_seeds->getVoxelList().empty());
  EXPECT_FALSE(data._end_seeds->getVoxelList().empty());

  // Without the region volume: the later message, and no seeds.
  std::unique_ptr<DTITractParamsFile> p(DTITractParamsFile::load1(files.params.c_str()));
  ASSERT_TRUE(p);
  // The record comes from the set written above and only this path is redirected, so the other
  // volumes still load and the missing one is the sole difference.
  p->_voi_mask_filename = dir.file("ph/missing.nii.gz");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(DTITractParamsFileLater::save1(*p, dir.file("missing.txt").c_str()));
  DTITrackingData without;
  // A region volume that cannot be read is not fatal: load still succeeds, and the seed objects
  // exist but hold no voxels.
  ASSERT_TRUE(DTITrackingDataLater::load(without, dir.file("missing.txt").c_str(), false, true, error)) << error;
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error reading ROI volume, continuing without.\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("VOI"), std::string::npos);
  EXPECT_TRUE(without._start_seeds->getVoxelList().empty());

  // The error stream has its own buffer back afterwards.
  testing::internal::CaptureStderr();
  // Uses the earlier wording deliberately. If load had left its rewriting attached to the stream,
  // this line would come out with "ROI".
  std::cerr << "Error reading VOI volume, continuing without.\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error reading VOI volume, continuing without.\n");
}

TEST(LaterTrackingData, LinesAreRewrittenWholeHoweverTheyAreWritten) {
  std::ostringstream sink;
  {
    // Rewriting lasts as long as this object, hence the inner block. The writes below break lines
    // up by flushes in the middle, by a single put and by a separate newline character; a message
    // must be recognised as a whole line in each case.
    DTIScopedLineRewrite rewrite(sink, DTILaterTexts::trackingMessages());
    sink << "Fetching VOI" << std::flush << " mask volume from disk...(file: " << std::flush << "r.nii)" << std::endl;
    sink << "unchanged line\n";
    sink.put('E');
    sink << "rror reading VOI volume, continuing without." << '\n';
    // Has no newline, so no line end can release it. It must still be in the sink, after the
    // finished lines, once the block has closed.
    sink << "an unfinished line";
  }
  EXPECT_EQ(sink.str(),
            "Fetching ROI mask volume from disk...(file: r.nii)\nunchanged line\n"
            "Error reading ROI volume, continuing without.\nan unfinished line");
  // Writing once more shows that the stream works with its own buffer again; otherwise the
  // character would not appear in str().
  sink << "!";
  EXPECT_EQ(sink.str().back(), '!');
}

}  // namespace
