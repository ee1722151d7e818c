// The velquist_score program run as a process: exit statuses, mode
// precedence, processor-numbered names, and every mode on every input kind.
#include <algorithm>
#include <cmath>
#include <cstdio>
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

// Runs the program in its own process and returns its exit code and output. args is taken by value
// because the program path has to go in front; the limit of 120 seconds turns a hang into a
// timedOut result.
ProcessResult runScorer(std::vector<std::string> args) {
  args.insert(args.begin(), programPath("tools/velquist_score/velquist_score"));
  kelvane::test::ProcessOptions options;
  options.timeoutSeconds = 120;
  return runProcess(args, options);
}

// The phantom, and the same arc pathways saved in all three formats.
class VelquistScoreProgram : public ::testing::Test {
 protected:
  // gtest builds a fresh fixture for each test, so the phantom and the three input files are made
  // anew every time. minNodes is set first because the phantom is written from o. A failed
  // assertion here keeps the test body from running.
  void SetUp() override {
    o.minNodes = 3;
    ASSERT_EQ(kelvane::test::writeSyntheticPhantom(dir.file("phantom"), o, &files), "");
    auto db = std::make_unique<DTIPathwayDatabase>();
    db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
    db->addStatisticHeader(new DTIPathwayStatisticHeader("Time", "NA", false, 0));
    db->addStatisticHeader(new DTIPathwayStatisticHeader("Num. paths to first accepted", "NA", false, 1));
    const double voxel[3] = {o.voxelSize, o.voxelSize, o.voxelSize};
    db->setVoxelSize(voxel);
    int n = 0;
    // Five radii in each of the nz slices give count = 5 * nz pathways. The last argument of
    // arcPathway cycles through 0, 0.15, 0.3 and 0.45.
    for (double radius : {13.0, 13.6, 14.0, 14.5, 15.0})
      for (int k = 0; k < o.nz; ++k) {
        auto p = arcPathway(o, radius, k, 1.0, 0.15 * (n % 4));
        p->initializePathStatistics(2, db->getStatisticHeaders(), true);
        db->addPathway(p.release());
        ++n;
      }
    count = n;
    // A parameters file whose PDF volume does not exist.
    std::string text = kelvane::test::readFileText(files.params);
    // The name must be found before it is replaced, as a replace at npos would throw. The 10 below
    // is the length of pdf.nii.gz, and only its first occurrence changes.
    const std::size_t at = text.find("pdf.nii.gz");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 10, "none.nii.gz");
    kelvane::test::writeFileText(dir.file("nopdf.txt"), text);
    for (const char* ext : {".pdb", ".Bfloat", ".SBfloat"}) {
      double acpc[3] = {o.nx * o.voxelSize / 2.0, o.ny * o.voxelSize / 2.0, 0.0};
      ASSERT_TRUE(DTIPathwayIO::saveDatabaseAny(db.get(), true, dir.file(std::string("paths") + ext), acpc,
                                                nullptr, false));
    }
  }

  // The pathways as the scorer reads them from a file.
  std::unique_ptr<DTIPathwayDatabase> input(const std::string& ext) { return loadAny(dir.file("paths" + ext), o); }

  std::vector<std::string> args(const std::string& in, const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> a = {in, "-p", out, "-i", files.params};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }

  PhantomOptions o;
  TempDir dir;
  kelvane::test::PhantomFiles files;
  int count = 0;
};

struct StatusCase {
  const char* name;
  std::vector<std::string> args;  // $IN, $OUT, $PARAMS, $NOPDF, $DIR are replaced
  int status;
  const char* message;  // expected on the error stream (empty: not checked)
  bool outputWritten;
};

// The base fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class VelquistScoreStatus : public VelquistScoreProgram, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(VelquistScoreStatus, ExitStatusAndMessage) {
  const StatusCase& c = GetParam();
  std::vector<std::string> a;
  for (std::string s : c.args) {
    // The case table cannot know the temporary directory, so its paths are placeholders until now:
    // $DIR/none.txt becomes none.txt inside this test's directory. The search restarts at the
    // front after each replacement, so a value must not contain its own key.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"$IN", dir.file("paths.Bfloat")}, {"$OUT", dir.file("out.pdb")}, {"$PARAMS", files.params},
             {"$NOPDF", dir.file("nopdf.txt")}, {"$DIR", dir.path()}}) {
      for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key)) s.replace(at, key.size(), value);
    }
    a.push_back(s);
  }
  const ProcessResult r = runScorer(a);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, c.status) << r.err;
  if (*c.message) {
    // Both streams are joined, so the message counts wherever it was printed.
    EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << r.err << r.out;
  }
  // The directory is new, so out.pdb can only come from this run, and a failed run must leave none
  // behind.
  EXPECT_EQ(fileExists(dir.file("out.pdb")), c.outputWritten);
}

// An --all_pairs threshold without --sort is an error, as AllPairsWithoutSort shows.
// SeqWinsOverAllPairs gives the same flags plus --seq and expects success, which shows that --seq
// takes precedence.
INSTANTIATE_TEST_SUITE_P(
    Table, VelquistScoreStatus,
    ::testing::Values(
        StatusCase{"NoArguments", {}, 1, "PARSE ERROR", false},
        StatusCase{"MissingInfo", {"$IN", "--thresh", "-5", "-p", "$OUT"}, 1, "PARSE ERROR", false},
        StatusCase{"MissingThresh", {"$IN", "-p", "$OUT", "-i", "$PARAMS"}, 1, "PARSE ERROR", false},
        StatusCase{"BadThresh", {"$IN", "--thresh", "abc", "-p", "$OUT", "-i", "$PARAMS"}, 1, "PARSE ERROR", false},
        StatusCase{"UnknownArgument", {"$IN", "--thresh", "1", "--bogus", "-p", "$OUT", "-i", "$PARAMS"}, 1,
                   "PARSE ERROR", false},
        StatusCase{"Help", {"--help"}, 0, "Velquist's scoring and resampling algorithm.", false},
        StatusCase{"Version", {"--version"}, 0, "0.1", false},
        StatusCase{"InfoFileMissing", {"$IN", "--thresh", "-5", "-p", "$OUT", "-i", "$DIR/none.txt"}, 1,
                   "Failed to load tracking parameters.", false},
        StatusCase{"PdfVolumeMissing", {"$IN", "--thresh", "-5", "-p", "$OUT", "-i", "$NOPDF"}, 1,
                   "Cannot score pathways without the PDF volume.", false},
        StatusCase{"InputMissing", {"$DIR/none.Bfloat", "--thresh", "-5", "-p", "$OUT", "-i", "$PARAMS"}, 1,
                   "Cannot open input file", false},
        StatusCase{"InputMissingSeq", {"$DIR/none.Bfloat", "--seq", "--thresh", "5", "-p", "$OUT", "-i", "$PARAMS"},
                   1, "Cannot open input file", false},
        StatusCase{"InputMissingFindEnds",
                   {"$DIR/none.Bfloat", "--find_ends", "--thresh", "5", "-p", "$OUT", "-i", "$PARAMS"}, 1,
                   "Cannot open input file", false},
        StatusCase{"SecondInputMissing",
                   {"$IN", "$DIR/none.Bfloat", "--thresh", "-5", "-p", "$OUT", "-i", "$PARAMS"}, 1,
                   "Cannot open input file", false},
        StatusCase{"AllPairsWithoutSort", {"$IN", "--all_pairs", "--thresh", "2", "-p", "$OUT", "-i", "$PARAMS"}, 1,
                   "Must use --sort switch to threshold with --all_pairs.", false},
        StatusCase{"BadLogScoreMax",
                   {"$IN", "--thresh", "-5", "--log_score_max", "low", "-p", "$OUT", "-i", "$PARAMS"}, 1,
                   "log_score_max", false},
        StatusCase{"OutputUnwritable", {"$IN", "--thresh", "-5", "-p", "$DIR/no/out.pdb", "-i", "$PARAMS"}, 1,
                   "Cannot open output file", false},
        StatusCase{"Threshold", {"$IN", "--thresh", "-1e30", "-p", "$OUT", "-i", "$PARAMS"}, 0,
                   "velquist_score run-time: ", true},
        StatusCase{"SeqWinsOverAllPairs", {"$IN", "--seq", "--all_pairs", "--thresh", "2", "-p", "$OUT", "-i", "$PARAMS"},
                   0, "Writing to pathway file: ", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VelquistScoreProgram, EveryModeOnEveryInputKind) {
  for (const std::string ext : {".pdb", ".Bfloat", ".SBfloat"}) {
    SCOPED_TRACE(ext);
    auto in = input(ext);
    ASSERT_TRUE(in);
    ASSERT_EQ(in->getNumFibers(), count);
    struct Mode {
      std::vector<std::string> flags;
      int expected;  // -1: not fixed by the mode
      bool zeroScores;
    };
    // With plain --sort and with --seq the threshold is a number of pathways, not a score. Sorted,
    // 2.5 keeps 3 and -2.5 keeps none. The 7 of --seq is no multiple of the 3 given to --inInc,
    // and still exactly 7 must be written.
    const std::vector<Mode> modes = {
        {{"--thresh", "-1e30"}, count, false},
        {{"--sort", "--thresh", "2.5"}, 3, false},
        {{"--sort", "--thresh", "-2.5"}, 0, false},
        {{"--sort", "--all_pairs", "--thresh", "1"}, -1, false},
        {{"--seq", "--thresh", "7", "--inInc", "3"}, 7, true},
        {{"--find_ends", "--thresh", "0"}, -1, false},
    };
    for (const Mode& m : modes) {
      std::string flags;
      for (const auto& f : m.flags) flags += f + " ";
      SCOPED_TRACE(flags);
      const std::string out = dir.file("out.pdb");
      // All modes write to the same name, so the old output is removed; otherwise a run that wrote
      // nothing could pass on the file of the mode before.
      std::remove(out.c_str());
      const ProcessResult r = runScorer(args(dir.file("paths" + ext), out, m.flags));
      ASSERT_EQ(r.exitCode, 0) << r.err;
      auto db = loadAny(out, o);
      ASSERT_TRUE(db);
      expectScoredOutput(*db, o, m.zeroScores);
      if (m.expected >= 0) {
        EXPECT_EQ(db->getNumFibers(), m.expected);
      } else {
        // At least one pathway is required, since the checks in the loop below would pass on an
        // empty output.
        EXPECT_GT(db->getNumFibers(), 0);
      }
      for (int i = 0; i < db->getNumFibers(); ++i) {
        const DTIPathway& q = *db->getPathway(i);
        // A sub-pathway is a piece of an input pathway, so the match with the input and the end
        // labels checked for the other modes do not apply. The 3 is the fixture's minNodes.
        if (flags.find("find_ends") != std::string::npos) {
          // Sub-pathways run between region points inside the white matter.
          EXPECT_GE(q.getNumPoints(), 3);
          continue;
        }
        // Kept pathways are the input's own, end to end between the regions.
        EXPECT_GE(findPathway(*in, q), 0) << i;
        EXPECT_EQ(endLabels(o, q), std::make_pair(1, 2)) << i;
      }
      // --seq takes pathways in file order without ranking them, so output i must be input i.
      if (flags.find("--seq") != std::string::npos) {
        for (int i = 0; i < db->getNumFibers(); ++i) EXPECT_EQ(findPathway(*in, *db->getPathway(i)), i);
      }
    }
  }
}

TEST_F(VelquistScoreProgram, SortKeepsTheBestInOrderAndLogScoreMaxBoundsTheThreshold) {
  const std::string out = dir.file("out.pdb");
  // A limit above the number of inputs keeps them all, which gives the full ranking to pick bounds
  // from.
  ProcessResult r = runScorer(args(dir.file("paths.pdb"), out, {"--sort", "--thresh", "1000"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto all = loadAny(out, o);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->getNumFibers(), count);
  std::vector<double> avg;
  for (int i = 0; i < count; ++i) avg.push_back(all->getPathway(i)->getPathStatistic(2));
  // Read backwards the averages must ascend, so the output runs from best to worst; equal scores
  // are allowed.
  EXPECT_TRUE(std::is_sorted(avg.rbegin(), avg.rend()));

  // Bounds taken from the scores themselves: keep ranks 3..10.
  const double lower = avg[10];
  const double upper = avg[3];
  char lowerText[64], upperText[64];
  // Nine significant digits bring a float back exactly. Fewer could move a bound past the very
  // score it was taken from, and that pathway would drop out.
  std::snprintf(lowerText, sizeof lowerText, "%.9g", static_cast<float>(lower));
  std::snprintf(upperText, sizeof upperText, "%.9g", static_cast<float>(upper));
  r = runScorer(args(dir.file("paths.pdb"), out, {"--thresh", lowerText, "--log_score_max", upperText}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto bounded = loadAny(out, o);
  ASSERT_TRUE(bounded);
  int expected = 0;
  // Both bounds are inclusive, so ranks 3 to 10 make 8 pathways. Ties with a bound add more, which
  // is why the count is computed and 8 is just the minimum.
  for (double a : avg) expected += static_cast<float>(a) >= static_cast<float>(lower) &&
                                   static_cast<float>(a) <= static_cast<float>(upper);
  EXPECT_EQ(bounded->getNumFibers(), expected);
  EXPECT_GE(expected, 8);
}

TEST_F(VelquistScoreProgram, ExternalProcessorNumbersGoIntoBothNames) {
  // extProc 2 with extProcID 5 reads paths_5 in place of the first input and
  // writes out_5; extProc 1 changes no name.
  ASSERT_EQ(std::rename(dir.file("paths.Bfloat").c_str(), dir.file("paths_5.Bfloat").c_str()), 0);
  // paths_0.Bfloat does not exist, so the run can succeed only if the 0 in the name is replaced by
  // 5. The output name has no number and gets one added: out.Bfloat becomes out_5.Bfloat.
  ProcessResult r = runScorer(args(dir.file("paths_0.Bfloat"), dir.file("out.Bfloat"),
                                   {"--thresh", "-1e30", "--extProc", "2", "--extProcID", "5"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fileExists(dir.file("out_5.Bfloat")));
  EXPECT_FALSE(fileExists(dir.file("out.Bfloat")));
  auto db = loadAny(dir.file("out_5.Bfloat"), o);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->getNumFibers(), count);

  r = runScorer(args(dir.file("paths_5.Bfloat"), dir.file("out.Bfloat"),
                     {"--thresh", "-1e30", "--extProc", "1", "--extProcID", "5"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first run left no out.Bfloat, as checked above, so this file comes from the second run.
  EXPECT_TRUE(fileExists(dir.file("out.Bfloat")));
}

// The same file is given twice and duplicates are not merged, so twice count comes out. The limit
// of 1000 applies to all inputs together and must not be below that number.
TEST_F(VelquistScoreProgram, SeveralInputsAreScoredTogether) {
  const ProcessResult r = runScorer({dir.file("paths.pdb"), dir.file("paths.pdb"), "--sort", "--thresh", "1000",
                                     "-p", dir.file("out.pdb"), "-i", files.params});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto db = loadAny(dir.file("out.pdb"), o);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->getNumFibers(), 2 * count);
}

}  // namespace
