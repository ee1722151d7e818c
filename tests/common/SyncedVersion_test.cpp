// The synced version a run keeps beside a file it replaces unsynced: after
// another boot the next reader puts it back (or removes a file that was
// never synced) and says so; within the same boot a reader leaves the file
// and a writer settles it; a record that does not match its kept version is
// refused and left in place, and a folder copied elsewhere with its records
// recovers the same way.
#include "AtomicFileWriter.h"
#include "SaveRun.h"
#include "SyncedVersion.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvane;

namespace {

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool save(const std::string& target, const std::string& text) {
  AtomicFileWriter w(target);
  return w.write(text) && w.commit();
}

// Saves "synced" (outside a run: synced), then, in a run of boot "one",
// "newer" unsynced; the run is left as a kill or a power cut leaves it
// (never finished: its record stays).
struct Interrupted {
  test::TempDir dir;
  std::string target = dir.file("model.pid");
  explicit Interrupted(bool hadFile = true) {
    ::setenv("KELVANE_TEST_BOOT_ID", "one", 1);
    if (hadFile) {
      EXPECT_TRUE(save(target, "synced"));
    }
    // The run in a child that ends as a kill would end it: nothing finished.
    const pid_t child = ::fork();
    if (child == 0) {
      SaveRun::Clock::time_point now{};
      SaveRun::Hooks hooks{[&now] { return now; }, [](int) { return 0; }};
      SaveRun run(std::chrono::seconds(5), hooks);
      const bool ok = save(target, "newer 1") && save(target, "newer 2");
      ::_exit(ok ? 0 : 1);
    }
    int status = -1;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(exists(SyncedVersion::recordPathFor(target)));
  }
  ~Interrupted() { ::unsetenv("KELVANE_TEST_BOOT_ID"); }
};

SyncedVersion::Outcome recoverIn(const std::string& boot, const std::string& path, bool writer, std::string& note,
                                 std::string& error) {
  ::setenv("KELVANE_TEST_BOOT_ID", boot.c_str(), 1);
  return SyncedVersion::recover(path, writer, note, error);
}

}  // namespace

TEST(SyncedVersion, TheNextProgramFindsTheLastSyncedVersionOrTheWholeNewerOne) {
  const struct {
    const char* what;
    bool hadFile;
    const char* boot;
    bool writer;
    SyncedVersion::Outcome outcome;
    const char* content;  // null: no file
    bool recordStays;
  } cases[] = {
      {"another boot: the synced version goes back", true, "two", false, SyncedVersion::Outcome::Restored, "synced",
       false},
      {"another boot, a resumed writer: the same", true, "two", true, SyncedVersion::Outcome::Restored, "synced",
       false},
      {"another boot, never synced: removed", false, "two", false, SyncedVersion::Outcome::Restored, nullptr, false},
      {"same boot, a reader: left as it is", true, "one", false, SyncedVersion::Outcome::Kept, "newer 2", true},
      {"same boot, a writer: synced, record dropped", true, "one", true, SyncedVersion::Outcome::Settled, "newer 2",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Interrupted run(c.hadFile);
    std::string note, error;
    EXPECT_EQ(recoverIn(c.boot, run.target, c.writer, note, error), c.outcome) << error;
    if (c.content)
      EXPECT_EQ(test::readFileText(run.target), c.content);
    else
      EXPECT_FALSE(exists(run.target));
    EXPECT_EQ(exists(SyncedVersion::recordPathFor(run.target)), c.recordStays);
    EXPECT_EQ(exists(SyncedVersion::keptPathFor(run.target)), c.recordStays && c.hadFile);
    if (c.outcome == SyncedVersion::Outcome::Restored)
      EXPECT_NE(note.find(run.target), std::string::npos) << note;
    else
      EXPECT_TRUE(note.empty()) << note;
    // Settled once: the next look finds nothing to do.
    if (!c.recordStays) {
      EXPECT_EQ(recoverIn(c.boot, run.target, c.writer, note, error), SyncedVersion::Outcome::None);
    }
  }
}

TEST(SyncedVersion, AFolderCopiedWithItsRecordsRecoversTheSame) {
  Interrupted run;
  test::TempDir copy;
  const std::string command = "cp -a '" + run.dir.path() + "/.' '" + copy.path() + "/'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string target = copy.file("model.pid");
  std::string note, error;
  EXPECT_EQ(recoverIn("two", target, false, note, error), SyncedVersion::Outcome::Restored) << error;
  EXPECT_EQ(test::readFileText(target), "synced");
}

TEST(SyncedVersion, ARecordThatDoesNotMatchIsLeftInPlaceAndNamed) {
  const struct {
    const char* what;
    const char* kept;    // new content of the kept version (null: as it is)
    const char* record;  // new content of the record (null: as it is)
  } cases[] = {
      {"kept version changed", "other", nullptr},
      {"record not ours", nullptr, "something else\n"},
      {"record of a wrong length", nullptr, "kelvane synced version 1\nboot x\nfile 99 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Interrupted run;
    const std::string record = SyncedVersion::recordPathFor(run.target);
    const std::string kept = SyncedVersion::keptPathFor(run.target);
    if (c.kept) {
      ASSERT_EQ(::unlink(kept.c_str()), 0);
      test::writeFileText(kept, c.kept);
    }
    if (c.record) test::writeFileText(record, c.record);
    std::string note, error;
    EXPECT_EQ(recoverIn("two", run.target, true, note, error), SyncedVersion::Outcome::Refused);
    EXPECT_NE(error.find(record), std::string::npos) << error;
    EXPECT_TRUE(exists(record));
    EXPECT_TRUE(exists(kept));
    EXPECT_EQ(test::readFileText(run.target), "newer 2");
  }
}
