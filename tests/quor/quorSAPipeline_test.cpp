// The fascicle pipeline on the fixture: quorSAPrepOff, then quorSA (serial
// and under mpirun with 1 to 4 processes), then quorError on the empty
// network and on the model found; and runs that must end, not hang: many
// elections close together, a process without its index, a failed
// election rename.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "QuorSearchScene.h"

using kelvane::test::fileExists;
using kelvane::test::ProcessResult;
using kelvane::test::readFileBytes;
using quorsearch::count;
using quorsearch::numbers;
using quorsearch::Scene;

namespace {

const std::string kScore = "(-?[0-9]+\\.[0-9]{2})";

// quorError's score of the output directory's model file (none: the empty
// network, from a database root without partitions).
double errorScore(const Scene& s, const std::string& out, bool model) {
  const std::string dir = out + (model ? "/error-model" : "/error-empty");
  std::filesystem::create_directories(dir);
  if (model) std::filesystem::copy_file(out + "/model.pid", dir + "/model.pid");
  std::vector<std::string> a = s.dataArgs();
  quorsearch::applyExtra(a, {"-o", dir, "-w", "0", "--diameter", "1", "-d",
                             model ? s.files.root : dir + "/none_0.Bfloat", "-e", dir + "/err.nii.gz"});
  const ProcessResult r = quortest::runQuor(quorsearch::kErrorSerial, "", a);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<double> v = numbers(r.err, "Model score: " + kScore);
  EXPECT_FALSE(v.empty()) << r.err;
  return v.empty() ? 0.0 : v.back();
}

}  // namespace

class quorSAPipeline : public ::testing::TestWithParam<int> {};

TEST_P(quorSAPipeline, FindsAModelThatExplainsTheSignalBetter) {
  const int ranks = GetParam();
  if (ranks > 0 && !quorsearch::haveMPI()) GTEST_SKIP() << "built without MPI";
  Scene s(4);
  const std::string out = s.indexed("out");
  // The progress comes from the master: rank 1 of several, else rank 0.
  std::string master;
  if (ranks == 0) {
    const ProcessResult r = quorsearch::run(s.args(out));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    master = r.err;
  } else {
    const quorsearch::RankRun r = quorsearch::runRanks(s.args(out), ranks);
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    master = r.err[ranks >= 2 ? 1 : 0];
    for (int other = 0; other < ranks; ++other) {
      if (other == (ranks >= 2 ? 1 : 0)) continue;
      EXPECT_EQ(count(r.err[static_cast<std::size_t>(other)], "Voxel's final"), 0u) << other;
      EXPECT_EQ(count(r.err[static_cast<std::size_t>(other)], "Seed(s)"), 0u) << other;
    }
  }

  // Every id names a record start of its partition, a run of points in
  // order at least minpts apart.
  const std::vector<unsigned char> model = readFileBytes(out + "/model.pid");
  ASSERT_GT(model.size(), 0u);
  ASSERT_EQ(model.size() % quorPID::recordSize, 0u);
  std::map<std::pair<int, std::uint64_t>, int> records;  // (partition, offset) -> points
  for (std::size_t p = 0; p < s.files.partitions.size(); ++p)
    for (const auto& rec : s.files.partitions[p].records) records[{static_cast<int>(p), rec.offset}] = rec.points;
  for (std::size_t at = 0; at < model.size(); at += quorPID::recordSize) {
    const quorPID id = quorPID::decode(model.data() + at);
    const auto rec = records.find({id.FileNum, id.nFileOffset});
    ASSERT_NE(rec, records.end()) << id.getString();
    EXPECT_LT(id.FileNum, std::max(ranks, 1)) << id.getString();
    EXPECT_LE(0, id.sID1) << id.getString();
    EXPECT_LT(id.sID1, id.sID2) << id.getString();
    EXPECT_LT(id.sID2, rec->second) << id.getString();
    EXPECT_GE(id.sID2 - id.sID1, 5) << id.getString();
  }

  const std::vector<double> initial = numbers(master, "Model score: " + kScore);
  const std::vector<double> finals = numbers(master, "Voxel's final iteration model score: " + kScore);
  ASSERT_FALSE(initial.empty()) << master;
  ASSERT_EQ(finals.size(), 40u) << master;
  EXPECT_GT(finals.back(), initial.front() + 1000.0);

  // quorError: the found network's error is below the empty network's.
  const double empty = errorScore(s, out, false), found = errorScore(s, out, true);
  EXPECT_GT(found, empty + 1000.0) << "empty " << empty << ", found " << found;
}

INSTANTIATE_TEST_SUITE_P(Ranks, quorSAPipeline, ::testing::Values(0, 1, 2, 3, 4), [](const auto& info) {
  return info.param == 0 ? std::string("Serial") : "Mpirun" + std::to_string(info.param);
});

TEST(quorSANoHang, FourProcessesElectingEverySecondRunToTheirEnd) {
  if (!quorsearch::haveMPI()) GTEST_SKIP() << "built without MPI";
  Scene s(4);
  const std::string out = s.indexed("out");
  // Enough short voxel iterations to span several seconds, so that the
  // election clock crosses its threshold in the middle of trials.
  const auto start = std::chrono::steady_clock::now();
  const quorsearch::RankRun r =
      quorsearch::runRanks(s.args(out, {"-t", "2,1500,1,10", "--time_elect", "1", "--convRunLength", "0"}), 4);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.result.exitCode, 0) << r.result.err.substr(0, 4000);
  const std::size_t elections = count(r.out[0], "Performing model election...");
  EXPECT_GE(elections, 2u) << "one a trial at least";
  for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(count(r.out[k], "Performing model election..."), elections) << k;
  EXPECT_EQ(count(r.err[1], "Voxel's final iteration model score: "), 3000u);
  if (seconds > 3.0) {
    EXPECT_GT(elections, 2u) << "elections by the clock within " << seconds << " s";
  }
}

TEST(quorSANoHang, AProcessWithoutItsIndexEndsTheJob) {
  if (!quorsearch::haveMPI()) GTEST_SKIP() << "built without MPI";
  Scene s(4);
  const std::string out = s.indexed("out");
  std::filesystem::remove(out + "/voxels/vox_2.off");
  const ProcessResult r = quorsearch::run(s.args(out, {"-t", "1,100000,2,50"}), 4);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.err.find("We were unable to find any voxel groups to process!!"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Cannot open the voxel-group index " + out + "/voxels/vox_2.off: No such file or directory.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(count(r.err, "SA took "), 0u);
}

TEST(quorSANoHang, AFailedElectionRenameEndsTheJob) {
  if (!quorsearch::haveMPI()) GTEST_SKIP() << "built without MPI";
  Scene s(2);
  const std::string out = s.indexed("out");
  // Once the master has saved the model file (the search is under way), a
  // folder takes its place: the master's saves fail, and so does the first
  // election's rename onto it, two seconds into the run.
  const std::string model = out + "/model.pid";
  std::thread blocker([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(model, ec)) {
        std::filesystem::remove(model, ec);
        std::filesystem::create_directories(model + "/keep", ec);
      }
      if (std::filesystem::is_directory(model + "/keep", ec)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const ProcessResult r =
      quorsearch::run(s.args(out, {"-t", "1,1000000,2,20", "--time_elect", "2", "--convRunLength", "0"}), 2);
  blocker.join();
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.err.find("Error renaming during model election!"), std::string::npos) << r.err.substr(0, 3000);
  EXPECT_NE(r.err.find("Cannot save id file " + model), std::string::npos);
  EXPECT_EQ(count(r.err, "SA took "), 0u);
}
