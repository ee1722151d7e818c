// Model elections: the score files and the choice as units, then quorSA
// under mpirun with 2 and 3 processes (each one's output apart): the winner's model
// file moved onto model.pid, every score file 8 big-endian bytes, the
// choice naming the best score, a process whose score cannot be written
// never winning, and no process starting from a model file the master saved
// while it was still starting up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <regex>
#include <thread>

#include "ByteOrder.h"
#include "QuorSearchScene.h"

using kelvane::test::fileExists;
using kelvane::test::ProcessResult;
using kelvane::test::readFileBytes;
using kelvane::test::TempDir;
using kelvane::test::writeFileBytes;
using quorsearch::count;
using quorsearch::Scene;

namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

double readScore(const std::string& name) {
  const std::vector<unsigned char> b = readFileBytes(name);
  EXPECT_EQ(b.size(), 8u) << name;
  return b.size() == 8 ? kelvane::loadBE<double>(b.data()) : NAN;
}

}  // namespace

TEST(quorSAElection, ScoreFiles) {
  TempDir dir;
  const std::string name = dir.file("model_0.score");
  writeFileBytes(name, {0xC0, 0x24, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(quorSA2::ReadScoreFile(name), -10.0);
  std::string error;
  ASSERT_TRUE(quorSA2::WriteScoreFile(name, -3.25, error)) << error;
  EXPECT_EQ(readFileBytes(name), (std::vector<unsigned char>{0xC0, 0x0A, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(quorSA2::ReadScoreFile(name), -3.25);
  // Missing, short, long, a folder: no score.
  EXPECT_EQ(quorSA2::ReadScoreFile(dir.file("none.score")), kMinusInf);
  writeFileBytes(name, {0xC0, 0x24, 0, 0, 0, 0, 0});
  EXPECT_EQ(quorSA2::ReadScoreFile(name), kMinusInf);
  writeFileBytes(name, {0xC0, 0x24, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(quorSA2::ReadScoreFile(name), kMinusInf);
  EXPECT_EQ(quorSA2::ReadScoreFile(dir.path()), kMinusInf);
  // A folder in the file's place cannot be replaced.
  std::filesystem::create_directories(dir.file("model_1.score/keep"));
  EXPECT_FALSE(quorSA2::WriteScoreFile(dir.file("model_1.score"), -1.0, error));
}

TEST(quorSAElection, TheHighestScoreWinsTiesToTheLowerRank) {
  struct Case {
    std::vector<double> scores;
    int winner;
  } cases[] = {
      {{-10.5, -3.25, -7}, 1}, {{-2, -2}, 0},           {{-5, -1, -1}, 1},
      {{kMinusInf, -5}, 1},    {{-1, kMinusInf, -1}, 0}, {{kMinusInf, kMinusInf}, -1},
      {{-0.0, 0.0}, 0},        {{}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(quorSA2::ChooseWinner(c.scores), c.winner) << ::testing::PrintToString(c.scores);
}

class quorSAElectionMPI : public ::testing::TestWithParam<int> {};

TEST_P(quorSAElectionMPI, TheBestModelBecomesModelPid) {
  if (!quorsearch::haveMPI()) GTEST_SKIP() << "built without MPI";
  const int n = GetParam();
  Scene s(n);
  const std::string out = s.indexed("out");
  // One trial: its only election is at its last voxel iteration, so every
  // process offers a model of its own partition's fascicles.
  const quorsearch::RankRun r = quorsearch::runRanks(s.args(out, {"-t", "1,8,2,30", "--convRunLength", "0"}), n);
  ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
  const std::string& rank0 = r.err[0];
  const std::string& master = r.err[1];
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(count(r.out[static_cast<std::size_t>(k)], "Performing model election...\n"), 1u) << k;
    EXPECT_EQ(count(r.err[static_cast<std::size_t>(k)], "Performing model election from id " + std::to_string(k) + "...\n"), 1u);
  }
  // The master (rank 1) prints the progress; rank 0 chooses.
  EXPECT_EQ(count(master, "Seed(s): 4242,4243"), 1u);
  EXPECT_EQ(count(master, "Voxel's final iteration model score: "), 8u);
  EXPECT_EQ(count(rank0, "Voxel's final iteration model score: "), 0u);
  EXPECT_EQ(count(rank0, "Reading scores: "), 1u);

  // The last election: its scores are the files left behind.
  std::vector<double> scores;
  for (int k = 0; k < n; ++k) scores.push_back(readScore(out + "/model_" + std::to_string(k) + ".score"));
  const int winner = static_cast<int>(std::max_element(scores.begin(), scores.end()) - scores.begin());
  const std::regex choice("Model ([0-9]+) has high score of (\\S+)\n");
  std::smatch last;
  for (auto it = std::sregex_iterator(rank0.begin(), rank0.end(), choice); it != std::sregex_iterator(); ++it)
    last = *it;
  ASSERT_FALSE(last.empty()) << rank0;
  EXPECT_EQ(std::stoi(last[1]), winner);
  EXPECT_NEAR(std::stod(last[2]), scores[static_cast<std::size_t>(winner)], 1e-5 * std::fabs(scores[0]) + 1e-6);
  // The winner's model file was moved; the others stay.
  for (int k = 0; k < n; ++k)
    EXPECT_EQ(fileExists(out + "/model_" + std::to_string(k) + ".pid"), k != winner) << k;
  // model.pid is the winner's file: fascicles of its partition only.
  const std::vector<unsigned char> model = readFileBytes(out + "/model.pid");
  ASSERT_GT(model.size(), 0u);
  ASSERT_EQ(model.size() % 10, 0u);
  for (std::size_t at = 0; at < model.size(); at += 10)
    EXPECT_EQ(quorPID::decode(model.data() + at).FileNum, winner) << at / 10;
  // Every process reloaded it: the score the master reports after the
  // election is the winner's, computed afresh from model.pid.
  const std::vector<double> finals =
      quorsearch::numbers(master, "Voxel's final iteration model score: (-?[0-9]+\\.[0-9]{2})");
  ASSERT_EQ(finals.size(), 8u);
  EXPECT_NEAR(finals.back(), scores[static_cast<std::size_t>(winner)], 0.0051 + 1e-6 * std::fabs(finals.back()));
}

TEST_P(quorSAElectionMPI, AProcessWhoseScoreCannotBeWrittenNeverWins) {
  if (!quorsearch::haveMPI()) GTEST_SKIP() << "built without MPI";
  const int n = GetParam();
  Scene s(n);
  const std::string out = s.indexed("out");
  // The last rank's score file cannot be replaced; a stale score from an
  // earlier run sits in the other ranks' files.
  std::filesystem::create_directories(out + "/model_" + std::to_string(n - 1) + ".score/keep");
  for (int k = 0; k + 1 < n; ++k) {
    std::vector<unsigned char> best(8);
    kelvane::storeBE<double>(best.data(), 1.0e9);
    writeFileBytes(out + "/model_" + std::to_string(k) + ".score", best);
  }
  const quorsearch::RankRun r = quorsearch::runRanks(s.args(out, {"-t", "1,6,2,30"}), n);
  ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
  const std::string& rank0 = r.err[0];
  EXPECT_NE(rank0.find("  -inf  \n"), std::string::npos) << rank0;
  EXPECT_EQ(rank0.find("1e+09"), std::string::npos) << "a stale score was read\n" << rank0;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(rank0, m, std::regex("Model ([0-9]+) has high score of"))) << rank0;
  EXPECT_NE(std::stoi(m[1]), n - 1);
  EXPECT_NE(r.err[static_cast<std::size_t>(n - 1)].find("Cannot save the score file"), std::string::npos);
  // Its model was written but not chosen.
  EXPECT_TRUE(fileExists(out + "/model_" + std::to_string(n - 1) + ".pid"));
}

TEST(quorSAElectionMPI, EveryProcessHasReadTheStartingModelBeforeTheMasterSavesOne) {
  if (!quorsearch::haveMPI()) GTEST_SKIP() << "built without MPI";
  Scene s(2);
  const std::string out = s.indexed("out");
  const std::string model = out + "/model.pid";
  // Rank 0 reads its b-values from a pipe, so that it is held in its start
  // (before it reads the starting model) for as long as this test likes,
  // while the master runs on.
  const std::string pipe = s.dir.file("bvals.pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::vector<unsigned char> bvals = readFileBytes(s.files.bvals);
  std::vector<std::string> args = s.args(out, {"-t", "1,3,1,5"});
  std::vector<std::string> rank0 = args;
  quorsearch::applyExtra(rank0, {"--val", pipe});
  rank0.insert(rank0.end(), {":", "-n", "1", kelvane::test::programPath(quorsearch::kMPI)});
  rank0.insert(rank0.end(), args.begin(), args.end());

  std::signal(SIGPIPE, SIG_IGN);  // a write to a pipe whose reader is gone fails instead
  bool held = false, savedWhileHeld = false;
  std::thread feeder([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
    int fd = -1;
    // Opening the writing end succeeds once rank 0 is opening the pipe.
    while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
      fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fd < 0) return;
    held = true;
    // The master's first save would come within this hold (its first voxel
    // iteration takes a few milliseconds) if it did not wait for rank 0.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until && !savedWhileHeld) {
      savedWhileHeld = fileExists(model);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (::write(fd, bvals.data(), bvals.size()) < 0) held = false;
    ::close(fd);
  });
  // Two application contexts: rank 0 with the pipe, rank 1 (the master)
  // with the b-value file.
  const ProcessResult r = quorsearch::run(rank0, 1);
  feeder.join();
  ASSERT_TRUE(held) << "rank 0 never opened its b-value pipe\n" << r.err;
  EXPECT_FALSE(savedWhileHeld) << "the master saved the model file before rank 0 had read the starting one";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // One election, at the end: the winner offered fascicles of its own
  // partition only (a process that had started from the master's model
  // would have offered the master's too).
  const std::vector<unsigned char> ids = readFileBytes(model);
  ASSERT_GT(ids.size(), 0u);
  const int winner = quorPID::decode(ids.data()).FileNum;
  for (std::size_t at = 0; at < ids.size(); at += quorPID::recordSize)
    EXPECT_EQ(quorPID::decode(ids.data() + at).FileNum, winner) << at / quorPID::recordSize;
}

INSTANTIATE_TEST_SUITE_P(Ranks, quorSAElectionMPI, ::testing::Values(2, 3),
                         [](const auto& info) { return std::to_string(info.param) + "Processes"; });
