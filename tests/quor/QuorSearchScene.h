// What the search's tests share: the fixture cut into partitions and
// indexed by quorSAPrepOff, quorSA's command line on it, quorSA run as a
// process (seeded with the test seed), the search object in process, and
// readers of its progress lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "QuorFixture.h"
#include "QuorTestUtil.h"
#include "quorSA2.h"

namespace quorsearch {

using kelvane::test::ProcessResult;

const std::string kSerial = "quor/search/quorSA_serial";
const std::string kMPI = "quor/search/quorSA";
const std::string kPrepSerial = "quor/prepoff/quorSAPrepOff_serial";
const std::string kPrepMPI = "quor/prepoff/quorSAPrepOff";
const std::string kErrorSerial = "quor/error/quorError_serial";

inline bool haveMPI() { return quortest::haveProgram(kMPI) && quortest::haveProgram(kPrepMPI); }

using quortest::applyExtra;

// The search in process on a group of one, its command line parsed.
inline std::unique_ptr<quorSA2> parsed(std::vector<std::string> args) {
  args.insert(args.begin(), "quorSA");
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  int argc = static_cast<int>(argv.size());
  char** p = argv.data();
  auto sa = std::make_unique<quorSA2>();
  sa->StartMPI(quor::startComm(argc, p));
  sa->ParseCmdLine(argc, p);
  return sa;
}

struct Scene {
  kelvane::test::TempDir dir;
  kelvane::test::QuorFixtureOptions options;
  kelvane::test::QuorFixtureFiles files;

  explicit Scene(int partitions = 1) {
    options.partitions = partitions;
    EXPECT_EQ(kelvane::test::writeQuorFixture(dir.file("data"), options, &files), "");
  }

  // The observation's options, shared by the three programs.
  std::vector<std::string> dataArgs() const {
    return {"-0", files.i0, "-r", files.raw, "--val", files.bvals, "--vec", files.bvecs,
            "-g", files.gm, "-m", files.mask, "-d", files.root, "-s", files.subText};
  }

  // An output directory with the voxel-group index of every partition
  // (under mpirun with one process per partition when the MPI builds exist,
  // else partition 0 serially).
  std::string indexed(const std::string& name) const {
    const std::string out = dir.file(name);
    std::filesystem::create_directories(out + "/voxels");
    std::vector<std::string> a = dataArgs();
    applyExtra(a, {"-o", out});
    const int ranks = haveMPI() ? options.partitions : 0;
    const ProcessResult r = quortest::runQuor(kPrepSerial, kPrepMPI, a, ranks);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return out;
  }

  // quorSA's command line: 1 mm tubes, the misfit weighed (-w 0) with a
  // noise deviation that the fixture's signal stands well above.
  std::vector<std::string> args(const std::string& out, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> a = dataArgs();
    applyExtra(a, {"-o", out, "-w", "0", "--std", "10", "--diameter", "1", "--minpts", "5", "-t", "1,40,2,50",
                   "--time_elect", "100000"});
    applyExtra(a, extra);
    return a;
  }

  // The search in process on a group of one, its options as args() gives
  // them, observation and index loaded (Init) and the starting model built.
  std::unique_ptr<quorSA2> search(const std::string& out, const std::vector<std::string>& extra = {}) const {
    auto sa = parsed(args(out, extra));
    sa->Init();
    sa->SetUpSearch();
    return sa;
  }

  // The record offsets of partition p, in file order.
  VecOff offsets(int p = 0) const {
    VecOff o;
    for (const auto& rec : files.partitions[static_cast<std::size_t>(p)].records)
      o.push_back(static_cast<std::uint32_t>(rec.offset));
    return o;
  }
};

// Runs quorSA: serially (ranks 0) or under mpirun, seeded with the test seed.
inline ProcessResult run(const std::vector<std::string>& args, int ranks = 0,
                         std::map<std::string, std::string> env = {}, const std::vector<std::string>& flags = {}) {
  env.emplace("KELVANE_TEST_SEED", "4242");
  return quortest::runQuor(kSerial, kMPI, args, ranks, std::move(env), flags);
}

// quorSA under mpirun with each process's streams also written to files of
// their own (mpirun --output-filename), so that a process's lines can be
// read whole: mpirun's tags of merged output mark pieces as it reads them,
// which may cut a line in two.
struct RankRun {
  ProcessResult result;
  std::vector<std::string> err, out;  // by rank
};
inline RankRun runRanks(const std::vector<std::string>& args, int ranks) {
  kelvane::test::TempDir files;
  RankRun r;
  r.result = run(args, ranks, {}, {"--output-filename", files.path()});
  for (int k = 0; k < ranks; ++k) {
    const std::string dir = files.path() + "/1/rank." + std::to_string(k) + "/";
    const auto text = [&](const char* name) {
      if (!kelvane::test::fileExists(dir + name)) return std::string();
      const std::vector<unsigned char> b = kelvane::test::readFileBytes(dir + name);
      return std::string(b.begin(), b.end());
    };
    r.err.push_back(text("stderr"));
    r.out.push_back(text("stdout"));
  }
  return r;
}

// Every line of text that matches the pattern (a whole line), with its
// first group read as a number.
inline std::vector<double> numbers(const std::string& text, const std::string& pattern) {
  std::vector<double> out;
  const std::regex re("(?:^|\n)" + pattern + "(?=\n)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back(std::stod((*it)[1].str()));
  return out;
}

inline std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace quorsearch
