// One output, one writer: while a Velquist program of either revision holds
// its output (held by the test hook right after taking its lock), a second
// run on the same output ends at once with status 1, naming the output and
// the holder's process id, and leaves every file as it was; the first run
// then ends as it would have alone. A scorer that only reads a database
// that a generator holds keeps working.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "HeldRun.h"
#include "Subprocess.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"

namespace {

using kelvane::test::fileExists;
using kelvane::test::HeldRun;
using kelvane::test::ProcessOptions;
using kelvane::test::ProcessResult;
using kelvane::test::programPath;
using kelvane::test::snapshotFiles;
using kelvane::test::TempDir;

// The limit matters most for a second run: the test releases the holder only after that run has
// returned, so one that waited for the lock instead of refusing could not finish by itself.
ProcessOptions withTimeout() {
  ProcessOptions o;
  o.timeoutSeconds = 60;
  return o;
}

// SetUp leaves a finished out.pdb in a fresh folder, and the tests start from it: generators
// append to it and scorers take it as input. A fatal assertion in SetUp keeps the test body from
// running.
class OneWriterPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fileExists(gen) && fileExists(score) && fileExists(genV3) && fileExists(scoreV3));
    ASSERT_EQ(kelvane::test::writeSyntheticPhantom(dir.file("ph"), kelvane::test::PhantomOptions(), &files), "");
    ASSERT_EQ(kelvane::test::runProcess({gen, "--seed", "3", "-i", files.params, "-p", dir.file("out.pdb")},
                                        withTimeout())
                  .exitCode,
              0);
  }

  // Reads files.params, which SetUp fills, so it must not be called earlier. The output may exist
  // already, as out.pdb does, or be new.
  std::vector<std::string> generate(const std::string& program, const std::string& out) const {
    return {program, "--seed", "4", "-i", files.params, "-p", out};
  }
  std::vector<std::string> scoring(const std::string& program, const std::string& in, const std::string& out) const {
    return {program, in, "-i", files.params, "-p", out, "--thresh", "5", "--sort"};
  }

  TempDir dir;
  kelvane::test::PhantomFiles files;
  const std::string gen = programPath("tools/velquist_gen/velquist_gen");
  const std::string score = programPath("tools/velquist_score/velquist_score");
  const std::string genV3 = programPath("tools/velquist_later/velquist_gen_v3");
  const std::string scoreV3 = programPath("tools/velquist_later/velquist_score_v3");
};

TEST_F(OneWriterPrograms, ASecondRunOnAnOutputThatIsBeingWrittenIsRefusedAtOnce) {
  // The arguments serve both the holder and the second run, so the two differ in nothing but
  // timing. Only out.pdb exists beforehand; the other four outputs have names of their own, so
  // each is still new when its case begins.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"velquist_gen appending to a .pdb", generate(gen, dir.file("out.pdb")), dir.file("out.pdb")},
      {"velquist_gen_v3 appending to a .pdb", generate(genV3, dir.file("out.pdb")), dir.file("out.pdb")},
      {"velquist_gen on a new .Bfloat", generate(gen, dir.file("new.Bfloat")), dir.file("new.Bfloat")},
      {"velquist_gen_v3 on a new .Bfloat", generate(genV3, dir.file("new3.Bfloat")), dir.file("new3.Bfloat")},
      {"velquist_score", scoring(score, dir.file("out.pdb"), dir.file("scored.pdb")), dir.file("scored.pdb")},
      {"velquist_score_v3", scoring(scoreV3, dir.file("out.pdb"), dir.file("scored3.pdb")), dir.file("scored3.pdb")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeldRun first(c.args, withTimeout());
    ASSERT_TRUE(first.held());
    // Taken once the first run is held, so what that run has already put in the folder, its lock
    // included, does not count as a change made by the second.
    const auto before = snapshotFiles(dir.path());
    const ProcessResult second = kelvane::test::runProcess(c.args, withTimeout());
    EXPECT_EQ(second.exitCode, 1);
    // For a holder with process id 4321 the text must contain "another run (process 4321)"; the
    // search allows other text around the message.
    EXPECT_NE(second.err.find("Cannot write \"" + c.output + "\": another run (process " +
                              std::to_string(first.pid()) + ") is writing it and holds " + c.output + ".lock."),
              std::string::npos)
        << second.err;
    // Must come before release(), after which the first run goes on to write its output.
    EXPECT_EQ(snapshotFiles(dir.path()), before);
    const ProcessResult& done = first.release();
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_TRUE(fileExists(c.output));
    EXPECT_FALSE(fileExists(c.output + ".lock"));
  }
}

TEST_F(OneWriterPrograms, AScorerReadsADatabaseAGeneratorHolds) {
  for (const std::string& generator : {gen, genV3}) {
    SCOPED_TRACE(generator);
    HeldRun writer(generate(generator, dir.file("out.pdb")), withTimeout());
    ASSERT_TRUE(writer.held());
    // The scorer writes scored.pdb, so the only file it shares with the held generator is its
    // input, and it must finish while the generator is still held.
    const ProcessResult reader =
        kelvane::test::runProcess(scoring(score, dir.file("out.pdb"), dir.file("scored.pdb")), withTimeout());
    EXPECT_EQ(reader.exitCode, 0) << reader.err;
    EXPECT_TRUE(fileExists(dir.file("scored.pdb")));
    EXPECT_EQ(writer.release().exitCode, 0);
  }
}

}  // namespace
