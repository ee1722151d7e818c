// Saves during a run: on a clock the test moves by hand, a save within the
// interval syncs nothing and is still whole in place; a save once the
// interval has passed syncs its temporary file before the rename, and with
// it everything deferred; finish() syncs the last files and their folders,
// and reports a sync that failed. A writer killed at random moments during
// saves leaves a whole file every time.
#include "AtomicFileWriter.h"
#include "SaveRun.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kelvane;

namespace {

// A clock the test moves, and the paths of what the run synced, in order
// (read through /proc, so a temporary file shows under its temporary name).
struct FakeDisk {
  SaveRun::Clock::time_point now{};
  std::vector<std::string> synced;
  std::set<std::string> failing;  // syncs of these paths fail with EIO

  SaveRun::Hooks hooks() {
    return {[this] { return now; },
            [this](int fd) {
              char path[4096] = {};
              const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
              const std::string name = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "?";
              synced.push_back(name);
              if (failing.count(name)) {
                errno = EIO;
                return -1;
              }
              return 0;
            }};
  }
  void advance(int seconds) { now += std::chrono::seconds(seconds); }
};

bool save(const std::string& target, const std::string& text) {
  AtomicFileWriter w(target);
  return w.write(text) && w.commit();
}

std::string real(const std::string& path) {
  char buf[4096] = {};
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

bool startsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// Whether a sync is of the temporary file of target's synced-version record.
bool isRecordTemporary(const std::string& synced, const std::string& target) {
  const std::size_t slash = target.rfind('/');
  return startsWith(synced, real(target.substr(0, slash)) + "/." + target.substr(slash + 1) + ".save-synced.tmp-");
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

TEST(SaveRun, SavesWithinTheIntervalSyncNothingAndFinishSyncsTheLastFileAndItsFolder) {
  test::TempDir dir;
  const std::string target = dir.file("model.pid");
  FakeDisk disk;
  SaveRun run(std::chrono::seconds(5), disk.hooks());
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(save(target, "model " + std::to_string(k)));
    disk.advance(1);
    EXPECT_EQ(test::readFileText(target), "model " + std::to_string(k));  // whole in place, unsynced
  }
  // Only the record of the synced version (there was no file yet), once for
  // the interval, with its folder; none of the saves.
  ASSERT_EQ(disk.synced.size(), 2u);
  EXPECT_TRUE(isRecordTemporary(disk.synced[0], target)) << disk.synced[0];
  EXPECT_EQ(disk.synced[1], real(dir.path()));
  EXPECT_TRUE(exists(target + ".save-synced"));
  EXPECT_EQ(run.pending(), 1u);  // the later saves of a file replace its earlier ones

  disk.synced.clear();
  std::string error;
  ASSERT_TRUE(run.finish(error)) << error;
  // The file, its folder, then (the record dropped) the folder again.
  EXPECT_EQ(disk.synced, (std::vector<std::string>{real(target), real(dir.path()), real(dir.path())}));
  EXPECT_EQ(run.pending(), 0u);
  EXPECT_FALSE(exists(target + ".save-synced"));
  EXPECT_FALSE(exists(dir.file(".model.pid.synced")));
}

TEST(SaveRun, ASaveOnceTheIntervalHasPassedSyncsBeforeItsRenameAndTakesTheDeferredAlong) {
  test::TempDir dir;
  const std::string a = dir.file("a.bin"), b = dir.file("b.bin");
  FakeDisk disk;
  SaveRun run(std::chrono::seconds(5), disk.hooks());
  ASSERT_TRUE(save(a, "a"));
  disk.advance(4);
  ASSERT_TRUE(save(b, "b1"));
  // Only the two records of synced versions, each with its folder.
  ASSERT_EQ(disk.synced.size(), 4u);
  EXPECT_TRUE(isRecordTemporary(disk.synced[0], a)) << disk.synced[0];
  EXPECT_TRUE(isRecordTemporary(disk.synced[2], b)) << disk.synced[2];

  disk.synced.clear();
  disk.advance(1);  // 5 s since the run began
  ASSERT_TRUE(save(b, "b2"));
  ASSERT_EQ(disk.synced.size(), 6u);
  // b's temporary file, synced before it took b's name ...
  EXPECT_TRUE(startsWith(disk.synced[0], real(dir.path()) + "/.b.bin.tmp-")) << disk.synced[0];
  // ... its folder, then what was deferred (a; b's earlier save was replaced
  // by this one), then the folders of the run, then the folder again for
  // each record dropped.
  EXPECT_EQ(disk.synced[1], real(dir.path()));
  EXPECT_EQ(disk.synced[2], real(a));
  for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(disk.synced[i], real(dir.path()));
  EXPECT_EQ(run.pending(), 0u);
  EXPECT_FALSE(exists(a + ".save-synced"));
  EXPECT_FALSE(exists(b + ".save-synced"));

  // The interval starts again: a's synced version is kept (the file
  // synced, the record written), nothing of the save itself.
  disk.synced.clear();
  disk.advance(4);
  ASSERT_TRUE(save(a, "a2"));
  ASSERT_EQ(disk.synced.size(), 3u);
  EXPECT_EQ(disk.synced[0], real(dir.file(".a.bin.synced")));
  EXPECT_TRUE(isRecordTemporary(disk.synced[1], a)) << disk.synced[1];
  EXPECT_EQ(test::readFileText(dir.file(".a.bin.synced")), "a");
  disk.synced.clear();
  disk.advance(1);
  ASSERT_TRUE(save(b, "b3"));
  // b's temporary file, the folder, a, the folder, the folder for a's record.
  EXPECT_EQ(disk.synced.size(), 5u);
}

TEST(SaveRun, AZeroIntervalSyncsEverySaveAndOutsideARunEverySaveSyncs) {
  test::TempDir dir;
  EXPECT_EQ(SaveRun::current(), nullptr);
  EXPECT_TRUE(SaveRun::syncDue());
  {
    FakeDisk disk;
    SaveRun run(std::chrono::seconds(0), disk.hooks());
    EXPECT_EQ(SaveRun::current(), &run);
    ASSERT_TRUE(save(dir.file("x"), "x"));
    ASSERT_GE(disk.synced.size(), 2u);
    EXPECT_EQ(disk.synced[0].rfind(real(dir.path()) + "/.x.tmp-", 0), 0u) << disk.synced[0];
    EXPECT_EQ(run.pending(), 0u);
  }
  EXPECT_EQ(SaveRun::current(), nullptr);
}

TEST(SaveRun, AnAppendInPlaceIsKeptOpenAndSyncedAtTheEnd) {
  test::TempDir dir;
  const std::string stream = dir.file("paths.Bfloat");
  FakeDisk disk;
  SaveRun run(std::chrono::seconds(5), disk.hooks());
  for (int k = 0; k < 2; ++k) {
    const int fd = ::open(stream.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "rec", 3), 3);
    std::string error;
    EXPECT_TRUE(SaveRun::syncOrDefer(stream, fd, error)) << error;
    ::close(fd);
  }
  EXPECT_TRUE(disk.synced.empty());
  std::string error;
  ASSERT_TRUE(run.finish(error)) << error;
  EXPECT_EQ(disk.synced, (std::vector<std::string>{real(stream), real(dir.path())}));
  EXPECT_EQ(test::readFileText(stream), "recrec");
}

TEST(SaveRun, AFailedSyncFailsTheSaveOrTheFinish) {
  test::TempDir dir;
  const std::string target = dir.file("out.pdb");
  {
    // Deferred: the save stands; finish names the file and the reason.
    FakeDisk disk;
    SaveRun run(std::chrono::seconds(5), disk.hooks());
    ASSERT_TRUE(save(target, "one"));
    disk.failing.insert(real(target));
    std::string error;
    EXPECT_FALSE(run.finish(error));
    EXPECT_NE(error.find(target), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
    // A later sync that goes well does not hide it.
    disk.failing.clear();
    EXPECT_FALSE(run.finish(error));
  }
  {
    // Due: the temporary file cannot be synced, so the old file stays.
    FakeDisk disk;
    SaveRun run(std::chrono::seconds(0), [&] {
      SaveRun::Hooks h = disk.hooks();
      h.sync = [](int) {
        errno = EIO;
        return -1;
      };
      return h;
    }());
    AtomicFileWriter w(target);
    ASSERT_TRUE(w.write(std::string("two")));
    EXPECT_FALSE(w.commit());
    EXPECT_NE(w.error().find("cannot write " + target), std::string::npos) << w.error();
    EXPECT_EQ(test::readFileText(target), "one");
  }
}

TEST(SaveRun, TheIntervalComesFromTheEnvironment) {
  const struct {
    const char* text;
    long seconds;
  } cases[] = {{nullptr, 5}, {"0", 0}, {"12", 12}, {"3600", 3600}, {"3601", 5},
               {"", 5},      {"-1", 5}, {"2.5", 5},  {"ten", 5},    {"99999", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    if (c.text)
      ::setenv("KELVANE_SAVE_SYNC_SECONDS", c.text, 1);
    else
      ::unsetenv("KELVANE_SAVE_SYNC_SECONDS");
    EXPECT_EQ(SaveRun::intervalFromEnvironment().count(), c.seconds);
  }
  ::unsetenv("KELVANE_SAVE_SYNC_SECONDS");
}

// The file of generation g: its size depends on g, and every 8-byte word
// holds g, so a torn or mixed file shows.
std::string generation(unsigned g) {
  const std::size_t words = 64 + (g * 7919u) % 20000u;
  std::string text(words * 8, '\0');
  for (std::size_t w = 0; w < words; ++w)
    for (int b = 0; b < 8; ++b) text[w * 8 + b] = static_cast<char>((static_cast<std::uint64_t>(g) >> (8 * b)) & 0xff);
  return text;
}

unsigned generationOf(const std::string& text) {
  unsigned g = 0;
  for (int b = 3; b >= 0 && text.size() >= 8; --b) g = (g << 8) | static_cast<unsigned char>(text[b]);
  return g;
}

bool whole(const std::string& text) { return text.size() >= 8 && text == generation(generationOf(text)); }

TEST(SaveRun, AWriterKilledAtRandomMomentsLeavesAWholeFile) {
  test::TempDir dir;
  const std::string target = dir.file("model.pid");
  ASSERT_TRUE(save(target, generation(0)));
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delayUs(0, 30000);
  unsigned first = 1;
  int progressed = 0;  // rounds whose child saved before it was killed
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      // Saves as a program's run makes them: a few synced, most not.
      SaveRun run(std::chrono::milliseconds(10));
      for (unsigned g = first;; ++g)
        if (!save(target, generation(g))) _exit(2);
    }
    ::usleep(static_cast<useconds_t>(delayUs(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
    const std::string text = test::readFileText(target);
    ASSERT_TRUE(whole(text)) << "round " << round << ": " << text.size() << " bytes";
    if (generationOf(text) >= first) ++progressed;
    first += 1000000;
  }
  EXPECT_GT(progressed, 0);
}

}  // namespace
