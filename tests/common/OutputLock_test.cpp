// The lock a run holds on each output: a second process is refused at once,
// with the output and the holder's process id named; a lock left by a killed
// holder is taken over; one process shares its own lock; outputs that cannot
// be files get none. The holder is a forked child held on a pipe, so no test
// waits for time to pass.
#include "OutputLock.h"

#include "HeldRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvane;

namespace {

// One kind of lock, so that the same test body runs for files and for folders: take acquires the
// lock, and lockFile gives the path where its lock file is expected.
struct Target {
  const char* name;
  std::function<OutputLock(const std::string&)> take;
  std::string (*lockFile)(const std::string&);
};

// For an output "out" the file lock sits beside it as "out.lock", and the folder lock inside it as
// "out/.lock".
const Target kTargets[] = {
    {"file", [](const std::string& p) { return OutputLock::file(p); },
     [](const std::string& p) { return p + ".lock"; }},
    {"folder", [](const std::string& p) { return OutputLock::folder(p); },
     [](const std::string& p) { return p + "/.lock"; }},
};

// A folder has to exist before a lock file can be put in it. A file output is not created, so its
// lock is taken before there is any output.
std::string outputIn(const test::TempDir& dir, const Target& t) {
  const std::string path = dir.file("out");
  if (std::string(t.name) == "folder") ::mkdir(path.c_str(), 0777);
  return path;
}

}  // namespace

TEST(OutputLock, ASecondProcessIsRefusedNamingTheOutputAndTheHolder) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    test::TempDir dir;
    const std::string output = outputIn(dir, t);
    // The holder must be another process, since a second lock taken by the same process would be
    // shared and not refused.
    test::LockHolder holder([&] { return t.take(output); });
    ASSERT_TRUE(holder.held());
    const OutputLock second = t.take(output);
    EXPECT_FALSE(second.held());
    // Checked besides held(), because an output that cannot be locked is not held either, yet is
    // not refused.
    ASSERT_TRUE(second.refused());
    EXPECT_EQ(second.holder(), holder.pid());
    EXPECT_EQ(second.message(), "Cannot write \"" + output + "\": another run (process " +
                                    std::to_string(holder.pid()) + ") is writing it and holds " + t.lockFile(output) +
                                    ".");
    // The lock file says who holds it.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(test::readFileText(t.lockFile(output)), std::to_string(holder.pid()) + "@" + host + "\n");
    holder.release();
    // Released: the lock file is gone and the lock free.
    EXPECT_FALSE(test::fileExists(t.lockFile(output)));
    const OutputLock third = t.take(output);
    EXPECT_TRUE(third.held());
    EXPECT_FALSE(third.refused());
  }
}

TEST(OutputLock, ALockLeftByAKilledHolderIsTakenOver) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    test::TempDir dir;
    const std::string output = outputIn(dir, t);
    test::LockHolder holder([&] { return t.take(output); });
    ASSERT_TRUE(holder.held());
    // A killed process runs no destructors, so its lock file stays on disk and the next taker has
    // to see that its holder is gone.
    holder.kill();
    ASSERT_TRUE(test::fileExists(t.lockFile(output)));  // left behind
    OutputLock lock = t.take(output);
    EXPECT_TRUE(lock.held());
    EXPECT_FALSE(lock.refused()) << lock.message();
    // rfind from position 0 is a prefix test: the file must now name this process in place of the
    // dead one.
    EXPECT_EQ(test::readFileText(t.lockFile(output)).rfind(std::to_string(::getpid()) + "@", 0), 0u);
    // Assigning an empty lock releases the one held, which also removes its file.
    lock = OutputLock();
    EXPECT_FALSE(test::fileExists(t.lockFile(output)));
  }
}

TEST(OutputLock, OneProcessSharesItsOwnLockUnderAnyNameOfTheFolder) {
  test::TempDir dir;
  const std::string output = dir.file("db.pdb");
  EXPECT_FALSE(OutputLock::fileHeldHere(output));
  OutputLock first = OutputLock::file(output);
  ASSERT_TRUE(first.held());
  EXPECT_TRUE(OutputLock::fileHeldHere(output));
  // "/./" here and "//" below are other spellings of the same folder, and must lead to the same
  // lock.
  EXPECT_TRUE(OutputLock::fileHeldHere(dir.path() + "/./db.pdb"));
  EXPECT_FALSE(OutputLock::fileHeldHere(dir.file("other.pdb")));
  OutputLock second = OutputLock::file(dir.path() + "//db.pdb");
  EXPECT_TRUE(second.held());
  EXPECT_FALSE(second.refused()) << second.message();
  // Releasing one of two shares must neither free the lock nor remove its file; that happens when
  // the last share goes.
  first = OutputLock();
  EXPECT_TRUE(OutputLock::fileHeldHere(output));  // the second still holds it
  EXPECT_TRUE(test::fileExists(output + ".lock"));
  {
    // Another process is still refused.
    test::LockHolder other([&] { return OutputLock::file(output); });
    // The child is forked while this process holds the lock, so this also shows that a child does
    // not count its parent's lock as its own.
    EXPECT_FALSE(other.held());
  }
  second = OutputLock();
  EXPECT_FALSE(OutputLock::fileHeldHere(output));
  EXPECT_FALSE(test::fileExists(output + ".lock"));
}

TEST(OutputLock, TheRanksOfAJobShareTheFolderOfTheirRankZero) {
  test::TempDir dir;
  EXPECT_FALSE(OutputLock::folderHeldHere(dir.path()));
  // A shared folder lock is known within this process but creates no lock file, so releasing it
  // below has just that record to clear.
  OutputLock shared = OutputLock::sharedFolder(dir.path());
  EXPECT_TRUE(shared.held());
  EXPECT_TRUE(OutputLock::folderHeldHere(dir.path()));
  EXPECT_FALSE(test::fileExists(dir.file(".lock")));  // rank 0's process holds the file
  shared = OutputLock();
  EXPECT_FALSE(OutputLock::folderHeldHere(dir.path()));
}

// Covers the third outcome, neither held nor refused: a caller that treated "not held" as a
// refusal would stop writes to such outputs.
TEST(OutputLock, OutputsThatCannotBeLockedAreLeftToTheirWriter) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::string output;
  } cases[] = {
      {"a device", "/dev/null"},
      {"a folder given as a file", dir.path()},
      {"a file in a missing folder", dir.file("missing/db.pdb")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OutputLock lock = OutputLock::file(c.output);
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.refused()) << lock.message();
  }
  EXPECT_FALSE(test::fileExists("/dev/null.lock"));
  // Taking a folder lock does not count a missing folder as a refusal either.
  const OutputLock missing = OutputLock::folder(dir.file("missing"));
  EXPECT_FALSE(missing.held());
  EXPECT_FALSE(missing.refused());
}

TEST(OutputLock, TheTestHoldWritesTheProcessIdAndWaitsForThePipeToClose) {
  test::TempDir dir;
  const std::string pipe = dir.file("hold");
  // A named pipe lets both processes wait for each other without sleeping: opening it for reading
  // blocks until the child opens it for writing.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("KELVANE_TEST_HOLD_LOCKED", pipe.c_str(), 1);
    OutputLock::holdForTest();
    // _Exit ends the child without running exit handlers or the rest of the tests. The code 7
    // shows that holdForTest() returned.
    std::_Exit(7);
  }
  const int fd = ::open(pipe.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  // The child's line holds its own process id, which is what fork() returned here.
  EXPECT_EQ(line, std::to_string(child));
  // Still held: it has not ended.
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running, so this check does not
  // block.
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);
  ::close(fd);
  // Closing the read end just before lets the child go on, so this blocking wait can end.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}
