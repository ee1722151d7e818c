// One output, one writer, for the older programs: while dremmoran, hobrancel
// or pindrosel holds its outputs (held by the test hook right after taking
// its locks), a second run on one of them ends at once with status 1, naming
// that output and the holder's process id, and leaves every file as it was;
// the first run then ends as it would have alone.
#include "OlderPrograms.h"

#include "HeldRun.h"

using namespace oldertest;
using kelvane::test::HeldRun;
using kelvane::test::snapshotFiles;

namespace {

struct Command {
  std::string name;
  std::vector<std::string> args;

  std::vector<std::string> argv() const {
    std::vector<std::string> all{"env", "-u", "DISPLAY", program(name)};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
};

kelvane::test::ProcessOptions options() {
  kelvane::test::ProcessOptions o;
  o.timeoutSeconds = 60;
  o.env["KELVANE_TEST_SEED"] = "7";
  return o;
}

}  // namespace

TEST(OlderOneWriter, ASecondRunOnAnOutputThatIsBeingWrittenIsRefusedAtOnce) {
  OlderSet set;
  ASSERT_TRUE(set.ok);
  const std::string sampled = sampledDatabase(set);
  const std::string params = set.files.params;
  const auto stats = [&](const std::string& out, const std::string& posterior) {
    return Command{"hobrancel", {"-i", sampled, "-o", out, "-v", params, "-sH", "lite", "-sf", posterior, "-s", "3"}};
  };
  const Command pindrosel{"pindrosel", {"-i", params, "-o", set.out("res"), "-ns", "30", sampled}};
  const struct {
    const char* what;
    Command first, second;
    std::string output;
  } cases[] = {
      {"dremmoran", Command{"dremmoran", {"-v", params, "-p", sampled}},
       Command{"dremmoran", {"-v", params, "-p", sampled}}, sampled},
      {"hobrancel's database", stats(set.out("stats.dat"), set.out("posterior.dat")),
       stats(set.out("stats.dat"), set.out("other.dat")), set.out("stats.dat")},
      {"hobrancel's statistic file", stats(set.out("stats.dat"), set.out("posterior.dat")),
       stats(set.out("other.dat"), set.out("posterior.dat")), set.out("posterior.dat")},
      {"pindrosel's databases", pindrosel, pindrosel, set.out("res")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeldRun first(c.first.argv(), options());
    ASSERT_TRUE(first.held());
    const auto before = snapshotFiles(set.dir.path());
    const ProcessResult second = kelvane::test::runProcess(c.second.argv(), options());
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(has(second.err, "Cannot write \"" + c.output + "\": another run (process " +
                                    std::to_string(first.pid()) + ") is writing it and holds " + c.output + ".lock."))
        << second.err;
    EXPECT_EQ(snapshotFiles(set.dir.path()), before);
    const ProcessResult& done = first.release();
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_FALSE(kelvane::test::fileExists(c.output + ".lock"));
  }
}
