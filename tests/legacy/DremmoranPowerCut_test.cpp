// Power cuts at every moment of a sampler run (tests/support/powercut):
// dremmoran runs once with every file operation in its output folder
// recorded, its saves' syncs deferred on a clock that moves by a fixed step
// at every reading; then every state a power cut could leave is laid out
// and hobrancel reads the database after "another boot". Each must read as
// the last synced database or a newer whole one: hobrancel's status and
// output must be those it has on the database as it stood, whole, at some
// moment from that synced version to the cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "OlderPrograms.h"
#include "PowerCut.h"

using namespace oldertest;
using kelvane::test::FolderState;
using kelvane::test::PowerCutLog;

TEST(DremmoranPowerCut, HobrancelReadsTheLastSyncedDatabaseOrANewerWholeOne) {
  kelvane::test::OlderPhantomOptions older = OlderSet::defaults();
  older.desiredSamples = 40;
  older.saveOutSpacing = 5;
  OlderSet set(older);
  ASSERT_TRUE(set.ok);
  const std::string work = set.dir.file("work"), log = set.dir.file("log");
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(log);
  RunOptions how;
  how.env = PowerCutLog::recordingEnvironment(work, log);
  how.env["KELVANE_SAVE_SYNC_SECONDS"] = "5";
  how.env["KELVANE_TEST_SAVE_CLOCK_STEP_MS"] = "1000";
  how.env["KELVANE_TEST_BOOT_ID"] = "before";
  const ProcessResult sampled = runProgram("dremmoran", {"-v", set.files.params, "-p", work + "/paths.dat"}, how);
  ASSERT_EQ(sampled.exitCode, 0) << sampled.err;
  PowerCutLog cuts;
  std::string error;
  ASSERT_TRUE(cuts.read(log, error)) << error;

  auto reader = [&](const FolderState& state, bool afterCut) {
    const std::string folder = set.dir.file("state"), output = set.dir.file("updated.dat");
    kelvane::test::layOut(state, folder);
    std::filesystem::remove(output);
    RunOptions read;
    read.withoutDisplay = true;
    read.env["KELVANE_TEST_BOOT_ID"] = afterCut ? "after" : "before";
    const ProcessResult r = runProgram(
        "hobrancel", {"-i", folder + "/paths.dat", "-o", output, "-v", set.files.params, "-sH", "lite"}, read);
    const std::vector<unsigned char> out =
        r.exitCode == 0 ? kelvane::test::readFileBytes(output) : std::vector<unsigned char>();
    return "status " + std::to_string(r.exitCode) + ", " + std::to_string(out.size()) + " bytes of output (hash " +
           std::to_string(std::hash<std::string>()(std::string(out.begin(), out.end()))) + "), input " +
           (std::filesystem::exists(folder + "/paths.dat") ? "there" : "gone");
  };
  std::size_t states = 0;
  EXPECT_EQ(kelvane::test::judgeEveryCut(cuts, "paths.dat", reader, states), "");
  EXPECT_GT(states, cuts.events());
}
