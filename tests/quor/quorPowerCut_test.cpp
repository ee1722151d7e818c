// Power cuts at every moment of a search (tests/support/powercut): quorSA
// runs once with every file operation in its output folder recorded, its
// model saves' syncs deferred on a clock that moves by a fixed step at
// every reading; then every state a power cut could leave is laid out and
// quorError reads its model after "another boot". Each must find the last
// synced model or a newer whole one: the score quorError reports (and its
// status) must be one it reports on the model as it stood, whole, at some
// moment from that synced version to the cut.
#include <gtest/gtest.h>

#include <filesystem>

#include "PowerCut.h"
#include "QuorSearchScene.h"

using kelvane::test::FolderState;
using kelvane::test::PowerCutLog;
using kelvane::test::ProcessResult;
using quorsearch::Scene;

TEST(quorPowerCut, quorErrorFindsTheLastSyncedModelOrANewerWholeOne) {
  Scene s;
  const std::string out = s.indexed("out");
  const std::string log = s.dir.file("log");
  std::filesystem::create_directories(log);
  std::map<std::string, std::string> env = PowerCutLog::recordingEnvironment(out, log);
  env["KELVANE_SAVE_SYNC_SECONDS"] = "5";
  env["KELVANE_TEST_SAVE_CLOCK_STEP_MS"] = "1000";
  env["KELVANE_TEST_BOOT_ID"] = "before";
  const ProcessResult search = quorsearch::run(s.args(out, {"-t", "1,16,2,50"}), 0, env);
  ASSERT_EQ(search.exitCode, 0) << search.err;
  PowerCutLog cuts;
  std::string error;
  ASSERT_TRUE(cuts.read(log, error)) << error;

  auto reader = [&](const FolderState& state, bool afterCut) {
    const std::string folder = s.dir.file("state");
    kelvane::test::layOut(state, folder);
    std::vector<std::string> a = s.dataArgs();
    quorsearch::applyExtra(a, {"-o", folder + "/", "-w", "0", "--diameter", "1", "-e", s.dir.file("err.nii.gz")});
    const ProcessResult r =
        quortest::runQuor(quorsearch::kErrorSerial, "", a, 0, {{"KELVANE_TEST_BOOT_ID", afterCut ? "after" : "before"}});
    const std::vector<double> scores = quorsearch::numbers(r.err, "Model score: (-?[0-9]+\\.[0-9]{2})");
    return "status " + std::to_string(r.exitCode) + ", model score " +
           (scores.empty() ? std::string("none") : std::to_string(scores.back())) + ", model " +
           (std::filesystem::exists(folder + "/model.pid") ? "there" : "gone");
  };
  std::size_t states = 0;
  EXPECT_EQ(kelvane::test::judgeEveryCut(cuts, "model.pid", reader, states), "");
  EXPECT_GT(states, cuts.events());
}
