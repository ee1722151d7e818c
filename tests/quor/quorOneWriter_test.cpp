// One output, one writer, for the fascicle programs: while a run of quorSA,
// quorSAPrepOff or quorError holds its outputs (rank 0 held by the test hook
// right after taking the job's locks), a second run on the same output
// folder or map ends at once with status 1, naming the output and the
// holder's process id, and leaves the folder as it was; the first run then
// ends as it would have alone. Serially and under mpirun -n 2 (both runs of
// a case alike).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeldRun.h"
#include "QuorSearchScene.h"

namespace {

using kelvane::test::HeldRun;
using kelvane::test::ProcessResult;
using kelvane::test::snapshotFiles;

struct Program {
  const char* name;
  std::string serial, mpi;
};

const Program kSearch{"quorSA", quorsearch::kSerial, quorsearch::kMPI};
const Program kPrep{"quorSAPrepOff", quorsearch::kPrepSerial, quorsearch::kPrepMPI};
const Program kError{"quorError", quorsearch::kErrorSerial, "quor/error/quorError"};

class quorOneWriter : public ::testing::TestWithParam<int> {};

TEST_P(quorOneWriter, ASecondRunOnOutputsThatAreBeingWrittenIsRefusedAtOnce) {
  const int ranks = GetParam();
  if (ranks > 0 && !quorsearch::haveMPI()) GTEST_SKIP() << "built without MPI";
  quorsearch::Scene s(2);
  const std::string out = s.indexed("out");
  std::vector<std::string> prep = s.dataArgs();
  quortest::applyExtra(prep, {"-o", out});
  std::vector<std::string> error = s.dataArgs();
  quortest::applyExtra(error, {"-o", out, "-e", s.dir.file("err.nii.gz")});
  const std::string folder = out + "/";
  const std::string map = s.dir.file(ranks > 1 ? "err_0.nii.gz" : "err.nii.gz");
  const struct {
    const char* what;
    Program first, second;
    std::vector<std::string> firstArgs, secondArgs;
    std::string output, lock;
  } cases[] = {
      {"two searches", kSearch, kSearch, s.args(out), s.args(out), folder, folder + ".lock"},
      {"indexing the folder a search holds", kSearch, kPrep, s.args(out), prep, folder, folder + ".lock"},
      {"two indexings", kPrep, kPrep, prep, prep, folder, folder + ".lock"},
      {"two error maps", kError, kError, error, error, map, map + ".lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const quortest::QuorCommand first =
        quortest::quorCommand(c.first.serial, c.first.mpi, c.firstArgs, ranks, {{"KELVANE_TEST_SEED", "4242"}});
    HeldRun held(first.argv, first.options);
    ASSERT_TRUE(held.held());
    const auto before = snapshotFiles(s.dir.path());
    const ProcessResult second = quortest::runQuor(c.second.serial, c.second.mpi, c.secondArgs, ranks);
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_NE(second.err.find("Cannot write \"" + c.output + "\": another run (process " +
                              std::to_string(held.pid()) + ") is writing it and holds " + c.lock + "."),
              std::string::npos)
        << second.err;
    EXPECT_EQ(snapshotFiles(s.dir.path()), before);
    const ProcessResult& done = held.release();
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_FALSE(kelvane::test::fileExists(c.lock));
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, quorOneWriter, ::testing::Values(0, 2),
                         [](const auto& info) { return info.param ? "Mpirun2" : std::string("Serial"); });

}  // namespace
