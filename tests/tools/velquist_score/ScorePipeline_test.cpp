// The tractography pipeline end to end: the phantom, velquist_gen writing
// each database kind, and velquist_score selecting from it in every mode.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScorePhantomPaths.h"
#include "Subprocess.h"
#include "TempDir.h"

using namespace score_e2e;
using kelvane::test::fileExists;
using kelvane::test::ProcessResult;
using kelvane::test::programPath;
using kelvane::test::runProcess;
using kelvane::test::TempDir;

namespace {

// A hit counts only at the very start of the text or right after a newline, so the same words in
// the middle of a message are passed over. The search resumes one character after each hit.
int countLines(const std::string& text, const std::string& start) {
  int n = 0;
  for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1))
    if (at == 0 || text[at - 1] == '\n') ++n;
  return n;
}

// The parameter is the extension of the database the generator writes. Each test gets a fresh
// phantom and database in its own temporary folder, plus the same pathways read back into memory
// for comparison.
class ScorePipeline : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    gen = programPath("tools/velquist_gen/velquist_gen");
    scorer = programPath("tools/velquist_score/velquist_score");
    if (!fileExists(gen)) GTEST_SKIP() << "velquist_gen has not been built";
    // With a spacing of 10, 24 samples are saved as 10, 10 and 4, so the database read below was
    // built across append boundaries.
    o.desiredSamples = 24;
    o.saveOutSpacing = 10;  // two appends after the first save
    ASSERT_EQ(kelvane::test::writeSyntheticPhantom(dir.file("phantom"), o, &files), "");
    database = dir.file(std::string("gen") + GetParam());
    const ProcessResult r = runProcess({gen, "--seed", "11", "-p", database, "-i", files.params});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    generated = loadAny(database, o);
    ASSERT_TRUE(generated);
    ASSERT_EQ(generated->getNumFibers(), static_cast<int>(o.desiredSamples));
  }

  // The mode's flags follow the fixed arguments, and the result carries the exit code and the
  // error text that the test checks.
  ProcessResult score(std::vector<std::string> flags, const std::string& out) {
    std::vector<std::string> a = {scorer, database, "-p", out, "-i", files.params};
    a.insert(a.end(), flags.begin(), flags.end());
    return runProcess(a);
  }

  std::string gen, scorer, database;
  PhantomOptions o;
  TempDir dir;
  kelvane::test::PhantomFiles files;
  std::unique_ptr<DTIPathwayDatabase> generated;
};

// The in-process scores are the reference for each run of the program, and output pathways are
// traced back to generated ones by exactly equal points.
TEST_P(ScorePipeline, EveryModeSelectsTheGeneratorsPathways) {
  // The scores the library gives the generated pathways, in process.
  Score reference;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reference.setupFromOptionsFile(files.params.c_str(), "", "", false));
  ASSERT_TRUE(reference.loadAllPathways({database}));
  ASSERT_TRUE(reference.scoreAllPathways(reference.lengthParam(), reference.smoothParam(), reference.shapeParam(),
                                         false));
  testing::internal::GetCapturedStderr();
  // Pathways thrown out leave no sample, so this can be below 24, and the expected counts below
  // must come from it.
  const int scored = static_cast<int>(reference.pathSamples().size());
  ASSERT_GT(scored, 0);

  struct Mode {
    std::vector<std::string> flags;
    int expected;  // -1: not fixed by the mode
  };
  // The meaning of --thresh depends on the mode: alone it is a lower bound on the score, with
  // --sort it is a count, where 2.5 must round to 3. The --seq count of 7 is no multiple of its
  // --inInc of 4, so the limit falls inside a portion.
  const std::vector<Mode> modes = {
      {{"--thresh", "-1e30"}, scored},
      {{"--sort", "--thresh", "2.5"}, std::min(3, scored)},
      {{"--sort", "--all_pairs", "--thresh", "1"}, -1},
      {{"--seq", "--thresh", "7", "--inInc", "4"}, 7},
      {{"--find_ends", "--thresh", "0", "--inInc", "5"}, -1},
  };
  for (const Mode& m : modes) {
    std::string flags;
    for (const auto& f : m.flags) flags += f + " ";
    SCOPED_TRACE(flags);
    const std::string out = dir.file("out.pdb");
    // Without this, a run that wrote nothing could pass on the output of the previous mode.
    std::remove(out.c_str());
    const ProcessResult r = score(m.flags, out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const bool seq = flags.find("--seq") != std::string::npos;
    const bool ends = flags.find("--find_ends") != std::string::npos;
    const bool pairs = flags.find("--all_pairs") != std::string::npos;
    // Every pathway the in-process pass left out is reported once.
    if (!seq && !ends && !pairs) {
      EXPECT_EQ(countLines(r.err, "Throwing out "), static_cast<int>(o.desiredSamples) - scored) << r.err;
    }
    auto db = loadAny(out, o);
    ASSERT_TRUE(db);
    expectScoredOutput(*db, o, seq);
    if (m.expected >= 0) {
      EXPECT_EQ(db->getNumFibers(), m.expected);
    } else {
      EXPECT_GT(db->getNumFibers(), 0);
    }
    for (int i = 0; i < db->getNumFibers(); ++i) {
      const DTIPathway& q = *db->getPathway(i);
      if (ends) {
        // Sub-pathways start and end in a region, inside the white matter.
        const auto labels = endLabels(o, q);
        // The smaller label comes first, so one above 0 puts both ends in a region; an end outside
        // the grid gives -1 and fails too.
        EXPECT_GT(labels.first, 0) << i;
        EXPECT_GE(q.getNumPoints(), static_cast<int>(o.minNodes)) << i;
        continue;
      }
      const int k = findPathway(*generated, q);
      ASSERT_GE(k, 0) << "output pathway " << i << " is not one of the generator's";
      EXPECT_EQ(endLabels(o, q), std::make_pair(1, 2)) << i;
      if (seq) {
        EXPECT_EQ(k, i);
      } else if (!pairs) {
        // The same mean score as the library gives the pathway in process.
        bool found = false;
        // Samples are looked up by their index field because thrown-out pathways shift their
        // positions in the list.
        for (const PathSample& s : reference.pathSamples())
          if (s.index == k) {
            EXPECT_EQ(static_cast<float>(q.getPathStatistic(2)), s.score);
            found = true;
          }
        EXPECT_TRUE(found) << k;
      }
    }
    if (!seq && !ends && !pairs) {
      // The all-pairs output is left out of this check because its order starts again with each
      // pair of end voxels.
      for (int i = 1; i < db->getNumFibers(); ++i)
        EXPECT_GE(db->getPathway(i - 1)->getPathStatistic(2), db->getPathway(i)->getPathStatistic(2));
    }
  }
}

// Test names may not contain a dot, so the name starts one character in: ".pdb" becomes "pdb".
INSTANTIATE_TEST_SUITE_P(Kinds, ScorePipeline, ::testing::Values(".pdb", ".Bfloat", ".SBfloat"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace
