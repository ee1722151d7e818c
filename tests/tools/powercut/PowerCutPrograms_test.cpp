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
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace kelvane::test;

namespace {

struct Outcome {
  bool ok = false;
  FileBytes output;
  bool inputThere = false;
  bool operator==(const Outcome& o) const {
    return ok == o.ok && output == o.output && inputThere == o.inputThere;
  }
};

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

  // The scorer on state's `name`, in boot `boot`.
  Outcome score(const std::string& scorer, const FolderState& state, const std::string& name,
                const std::string& boot) {
    const std::string folder = dir.file("state"), output = dir.file("selected.Bfloat");
    layOut(state, folder);
    std::filesystem::remove(output);
    ProcessOptions o;
    o.env["KELVANE_TEST_BOOT_ID"] = boot;
    o.timeoutSeconds = 30;
    const ProcessResult r = runProcess({programPath(scorer), folder + "/" + name, "-i", files.params, "-p", output,
                                        "--thresh", "100000", "--sort"},
                                       o);
    Outcome out;
    out.ok = r.exitCode == 0;
    if (out.ok) out.output = readFileBytes(output);
    out.inputThere = std::filesystem::exists(folder + "/" + name);
    last = r.err;
    return out;
  }

  // Every cut of the recorded run, judged by the scorer.
  void judge(const PowerCutLog& log, const std::string& scorer, const std::string& name) {
    ASSERT_GT(log.events(), 0u);
    std::map<std::size_t, Outcome> whole;  // the scorer on the output as it stood at an event (a kill there)
    auto wholeAt = [&](std::size_t j) -> const Outcome& {
      auto it = whole.find(j);
      if (it == whole.end()) it = whole.emplace(j, score(scorer, log.asItStood(j), name, "before")).first;
      return it->second;
    };
    std::size_t states = 0, failed = 0;
    std::string first;
    for (std::size_t k = 1; k <= log.events(); ++k) {
      const std::size_t synced =
          log.lastSyncedEvent(name, k, {name + ".save-synced", name + ".append-synced", name + ".append-undo"});
      for (const PowerCutLog::Cut& cut : log.cutsAt(k)) {
        ++states;
        const Outcome got = score(scorer, cut.state, name, "after");
        bool found = false;
        for (std::size_t j = synced; j <= k && !found; ++j) found = wholeAt(j) == got;
        if (!found && failed++ == 0)
          first = "event " + std::to_string(k) + " (" + cut.what + "), last synced at event " +
                  std::to_string(synced) + ": the scorer " + (got.ok ? "read another file" : "failed") + ": " +
                  last.substr(last.size() > 600 ? last.size() - 600 : 0) + "\nevents:\n" +
                  log.describe(synced > 2 ? synced - 2 : 0, k + 1);
      }
    }
    EXPECT_EQ(failed, 0u) << failed << " of " << states << " states; the first: " << first;
    EXPECT_GT(states, log.events());
  }

  TempDir dir;
  PhantomFiles files;
  std::string last;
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
