// quorSA_serial's schedule as a process on the fixture: the score at the
// end of each voxel iteration, the model file after each, trials ended by
// convergence, later trials continuing from the model of earlier ones, the
// progress report, and a model file that cannot be saved.
#include <gtest/gtest.h>

#include <filesystem>

#include "QuorSearchScene.h"
#include "quorVoxelGroupIndex.h"

using kelvane::test::fileExists;
using kelvane::test::ProcessResult;
using kelvane::test::readFileBytes;
using quorsearch::count;
using quorsearch::numbers;
using quorsearch::Scene;

namespace {

const std::string kBanner0 = "#################### Iteration 0 ####################\n";
const std::string kFinal = "Voxel's final iteration model score: (-?[0-9]+\\.[0-9]{2})";
const std::string kInitialVG = "Initial VG model score: (-?[0-9]+\\.[0-9]{2})";

}  // namespace

TEST(quorSASchedule, ScoresRiseAndTheModelFileFollowsEveryVoxelIteration) {
  Scene s;
  const std::string out = s.indexed("out");
  ProcessResult r = quorsearch::run(s.args(out));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<double> finals = numbers(r.err, kFinal);
  const std::vector<double> initials = numbers(r.err, kInitialVG);
  ASSERT_EQ(finals.size(), 40u);
  ASSERT_EQ(initials.size(), 40u);
  for (std::size_t k = 0; k < finals.size(); ++k) {
    // A voxel iteration keeps only steps that raised the score.
    EXPECT_GE(finals[k], initials[k]) << k;
    if (k > 0) {
      EXPECT_GE(finals[k], finals[k - 1]) << k;
      EXPECT_EQ(initials[k], finals[k - 1]) << k;
    }
  }
  EXPECT_GT(finals.back(), numbers(r.err, "Model score: (-?[0-9]+\\.[0-9]{2})").front() + 1000.0);
  EXPECT_EQ(count(r.err, "SA took "), 1u);

  // One voxel iteration: the model file is there, and it is the model whose
  // score the iteration reported (a second run starts from it).
  std::filesystem::remove(out + "/model.pid");
  r = quorsearch::run(s.args(out, {"-t", "1,1,1,50"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(fileExists(out + "/model.pid"));
  const double saved = numbers(r.err, kFinal).at(0);
  r = quorsearch::run(s.args(out, {"-t", "1,1,0,50"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<double> start = numbers(r.err, "Model score: (-?[0-9]+\\.[0-9]{2})");
  ASSERT_EQ(start.size(), 2u);
  EXPECT_NEAR(start[1], saved, 0.015);
}

TEST(quorSASchedule, ConvergenceEndsEachTrialAndLaterTrialsGoOnFromTheModel) {
  Scene s;
  const std::string out = s.indexed("out");
  // Any gain is below a huge convError: with convRunLength 1 every trial
  // ends after its first voxel iteration.
  ProcessResult r =
      quorsearch::run(s.args(out, {"-t", "3,30,1,10", "--convRunLength", "1", "--convError", "1000000000"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(count(r.err, kBanner0), 3u);
  EXPECT_EQ(count(r.err, " Iteration 1 "), 0u);
  EXPECT_EQ(count(r.err, "Final convergence threshold 1000000000.00 reached.\n"), 3u);
  EXPECT_EQ(count(r.err, "Finally converged after only moving Q "), 3u);

  // With convRunLength 0 nothing converges: two trials of 6 run in full, the
  // second from the model, score and walk the first left.
  std::filesystem::remove(out + "/model.pid");
  r = quorsearch::run(s.args(out, {"-t", "2,6,2,20", "--convRunLength", "0", "--convError", "1000000000"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(count(r.err, kBanner0), 2u);
  EXPECT_EQ(count(r.err, " Iteration 5 "), 2u);
  EXPECT_EQ(count(r.err, "converge"), 0u);
  const std::vector<double> finals = numbers(r.err, kFinal), initials = numbers(r.err, kInitialVG);
  ASSERT_EQ(finals.size(), 12u);
  EXPECT_EQ(initials[6], finals[5]);
  EXPECT_EQ(count(r.err, "PDB Loading and Initialization"), 1u);
  EXPECT_EQ(count(r.err, "Seed(s): "), 1u);

  // With the defaults (convRunLength 50) a trial of 60 converges at 50 at the
  // latest once the fixture is explained (the gain then stays 0).
  r = quorsearch::run(s.args(out, {"-t", "1,60,2,50"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(count(r.err, "Final convergence threshold 0.01 reached.\n"), 1u) << r.err;
  EXPECT_LT(count(r.err, "Voxel's final iteration model score: "), 60u);
}

TEST(quorSASchedule, TheReportOfEachVoxelIteration) {
  Scene s;
  const std::string out = s.indexed("out");
  ProcessResult r = quorsearch::run(s.args(out, {"-t", "1,4,3,10"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(count(r.err, " steps within 3 rounds. \n"), 4u);
  for (int k = 0; k < 4; ++k) {
    const std::string K = std::to_string(k);
    EXPECT_NE(r.err.find("Iteration(" + K + ") Init took "), std::string::npos);
    EXPECT_NE(r.err.find("Iteration(" + K + ") Work took "), std::string::npos);
  }
  // One process: no election time, and u1, u2 are never measured.
  EXPECT_EQ(count(r.err, "\nMPI Part and model adjustment took 0.00 ms/i.\n"), 4u);
  EXPECT_EQ(count(r.err, "\nUpdateModel_1 (REVERT) took 0.00 ms/i. \n"), 4u);
  EXPECT_EQ(count(r.err, "\nUpdateModel_2 took 0.00 ms/i. \n"), 4u);
  EXPECT_EQ(count(r.err, "\nPercentages(I,U1,U2): "), 4u);
  EXPECT_EQ(count(r.err, "Attempting 10 mutations per voxel...\n"), count(r.err, "Intersection Size: "));

  // No rounds: nothing attempted, 0 steps reported.
  r = quorsearch::run(s.args(out, {"-t", "1,2,0,10"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(count(r.err, " s for 0 steps within 0 rounds. \n"), 2u);
  EXPECT_EQ(count(r.err, "Attempting"), 0u);
  // Stages that took no time at all are reported as 0, never as NaN.
  EXPECT_EQ(count(r.err, "\nInner Iterations took 0.00 ms/i.\n"), 2u) << r.err;
  EXPECT_EQ(count(r.err, "nan"), 0u) << r.err;
  EXPECT_EQ(count(r.err, "inf"), 0u) << r.err;
}

TEST(quorSASchedule, AModelFileThatCannotBeSavedFailsTheRun) {
  Scene s;
  const std::string out = s.indexed("out");
  // No file may grow beyond 0 bytes (and the signal of trying is ignored):
  // every save of a model that holds a fascicle fails.
  std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\"",
                                   kelvane::test::programPath(quorsearch::kSerial)};
  const std::vector<std::string> args = s.args(out, {"-t", "1,3,1,20"});
  argv.insert(argv.end(), args.begin(), args.end());
  kelvane::test::ProcessOptions po;
  po.timeoutSeconds = 60;
  po.env["KELVANE_TEST_SEED"] = "4242";
  const ProcessResult r = kelvane::test::runProcess(argv, po);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_GE(count(r.err, "Cannot save id file " + out + "/model.pid"), 1u) << r.err;
  EXPECT_EQ(count(r.err, "Voxel's final iteration model score: "), 3u);
  EXPECT_EQ(count(r.err, "SA took "), 1u);
  // Nothing half-written is left in its place.
  EXPECT_TRUE(!fileExists(out + "/model.pid") || std::filesystem::file_size(out + "/model.pid") == 0);
}

TEST(quorSASchedule, AnIndexWithoutOffsetsStopsTheRun) {
  Scene s;
  const std::string out = s.indexed("out");
  const std::string index = out + "/voxels/vox_0.off";
  std::vector<unsigned char> good = readFileBytes(index);
  std::string message;
  ASSERT_TRUE(quorVoxelGroupIndex::write(index, std::vector<VecOff>(64), message)) << message;
  ProcessResult r = quorsearch::run(s.args(out));
  EXPECT_EQ(r.exitCode, 1);
  // The line before the stop names the index and what is wrong with it.
  EXPECT_NE(r.err.find("Voxel-group index " + out + "/voxels/vox_0.off lists no pathway in any of its 64 groups.\n"
                       "We were unable to find any voxel groups to process!!\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(count(r.err, "Voxel's final iteration model score: "), 0u);

  // A truncated index: every group empty, the same stop.
  good.resize(good.size() - 2);
  kelvane::test::writeFileBytes(index, good);
  r = quorsearch::run(s.args(out));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Voxel-group index " + out + "/voxels/vox_0.off is truncated ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(").\nWe were unable to find any voxel groups to process!!\n"), std::string::npos) << r.err;
}
