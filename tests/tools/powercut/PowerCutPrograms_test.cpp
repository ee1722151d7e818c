// Power cuts at every moment of a generator's run: the generator runs once
// with every file operation recorded (tests/support/powercut), its saves'
// syncs deferred on a clock that moves by a fixed step at every reading;
// then every state a power cut could leave in its output folder is laid out
// and the scorer reads it after "another boot". Each state must read as the
// output's last synced version or a newer whole one: the scorer's outcome
// (status, output bytes, whether the input is still there) must be one it
// has on the output as it stood, whole, at some moment from that synced
// version to the cut.
#include "PowerCut.h"
#include "Subprocess.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace kelvane::test;

namespace {

class PowerCutPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    PhantomOptions o;
    o.desiredSamples = 60;
    o.saveOutSpacing = 5;
    ASSERT_EQ(writeSyntheticPhantom(dir.file("ph"), o, &files), "");
  }

  // The generator into work/<name>, recorded.
  PowerCutLog record(const std::string& generator, const std::string& name) {
    const std::string work = dir.file("work"), log = dir.file("log");
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(log);
    ProcessOptions o;
    o.env = PowerCutLog::recordingEnvironment(work, log);
    o.env["KELVANE_SAVE_SYNC_SECONDS"] = "5";
    o.env["KELVANE_TEST_SAVE_CLOCK_STEP_MS"] = "1000";
    o.env["KELVANE_TEST_BOOT_ID"] = "before";
    o.timeoutSeconds = 60;
    const ProcessResult r = runProcess({programPath(generator), "--seed", "7", "-i", files.params, "-p",
                                        work + "/" + name},
                                       o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    PowerCutLog cuts;
    std::string error;
    EXPECT_TRUE(cuts.read(log, error)) << error;
    return cuts;
  }

  // Every cut of the recorded run, judged by the scorer on `name`: its
  // status, its output, whether its input is still there.
  void judge(const PowerCutLog& log, const std::string& scorer, const std::string& name) {
    ASSERT_GT(log.events(), 0u);
    auto reader = [&](const FolderState& state, bool afterCut) {
      const std::string folder = dir.file("state"), output = dir.file("selected.Bfloat");
      layOut(state, folder);
      std::filesystem::remove(output);
      ProcessOptions o;
      o.env["KELVANE_TEST_BOOT_ID"] = afterCut ? "after" : "before";
      o.timeoutSeconds = 30;
      const ProcessResult r = runProcess({programPath(scorer), folder + "/" + name, "-i", files.params, "-p",
                                          output, "--thresh", "100000", "--sort"},
                                         o);
      const FileBytes out = r.exitCode == 0 ? readFileBytes(output) : FileBytes();
      return "status " + std::to_string(r.exitCode) + ", " + std::to_string(out.size()) + " bytes of output (hash " +
             std::to_string(std::hash<std::string>()(std::string(out.begin(), out.end()))) + "), input " +
             (std::filesystem::exists(folder + "/" + name) ? "there" : "gone");
    };
    std::size_t states = 0;
    EXPECT_EQ(judgeEveryCut(log, name, reader, states), "");
    EXPECT_GT(states, log.events());
  }

  TempDir dir;
  PhantomFiles files;
};

TEST_F(PowerCutPrograms, AFloatStreamReadsAsItsLastSyncedLengthOrANewerWholeOne) {
  judge(record("tools/velquist_gen/velquist_gen", "paths.Bfloat"), "tools/velquist_score/velquist_score",
        "paths.Bfloat");
}

TEST_F(PowerCutPrograms, AVersion2DatabaseReadsAsItsLastSyncedSaveOrANewerWholeOne) {
  judge(record("tools/velquist_gen/velquist_gen", "paths.pdb"), "tools/velquist_score/velquist_score",
        "paths.pdb");
}

TEST_F(PowerCutPrograms, AVersion3DatabaseReadsAsItsLastSyncedSaveOrANewerWholeOne) {
  judge(record("tools/velquist_later/velquist_gen_v3", "paths.pdb"), "tools/velquist_later/velquist_score_v3",
        "paths.pdb");
}

}  // namespace
