// The recoverable in-place append to a version-2 .pdb file: a writer killed
// at each stage of an append (by the test hook, in a child process) leaves a
// file that the next append puts right, that a reader sees as its last
// complete save meanwhile, and that is byte-identical to the old file once
// rolled back. A file whose count and table disagree without an undo record
// is refused; stale and incomplete records are dropped. Appends in a run
// whose sync is not due sync only when their window opens and closes; a
// writer killed in a window leaves a file put right to the byte, and after a
// power cut (another boot) the file goes back to its last synced state.
#include "DTIPathwayIO.h"
#include "DTIPdbAppendJournal.h"
#include "SaveRun.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using kelvane::test::fileExists;
using kelvane::test::readFileBytes;
using kelvane::test::TempDir;
using kelvane::test::writeFileBytes;

namespace {

using Bytes = std::vector<unsigned char>;

// n pathways with a per-point and a per-pathway statistic; ids start at first.
std::unique_ptr<DTIPathwayDatabase> database(int n, int first = 0) {
  auto db = std::make_unique<DTIPathwayDatabase>();
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Length", "Cumulative", true, 0));
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Score", "NA", false, 1));
  db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
  for (int k = first; k < first + n; ++k) {
    auto* p = new DTIPathway(3);
    for (int j = 0; j <= k % 4; ++j) p->append(Vector3<float>(k, j, 0.5f * k + j));
    p->initializePathStatistics(2, db->getStatisticHeaders(), true);
    p->setPathStatistic(1, k);
    for (int j = 0; j <= k % 4; ++j) p->setPointStatistic(j, 0, 0.25 * j);
    db->addPathway(p);
  }
  return db;
}

Bytes saved(int n) {
  std::ostringstream os;
  EXPECT_TRUE(DTIPathwayIO::saveDatabasePDB(database(n).get(), os, nullptr, nullptr));
  const std::string s = os.str();
  return Bytes(s.begin(), s.end());
}

// The x coordinates of the first points of the pathways a reader finds.
std::vector<float> firstXs(std::istream& is) {
  testing::internal::CaptureStderr();
  std::unique_ptr<DTIPathwayDatabase> db(DTIPathwayIO::loadDatabasePDB(is, false, nullptr, nullptr));
  testing::internal::GetCapturedStderr();
  std::vector<float> xs;
  if (!db) return {-1};
  for (int i = 0; i < db->getNumFibers(); ++i) xs.push_back(db->getPathway(i)->getPointV(0).x);
  return xs;
}

std::vector<float> range(int from, int to) {
  std::vector<float> v;
  for (int k = from; k < to; ++k) v.push_back(static_cast<float>(k));
  return v;
}

std::vector<float> firstXsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return firstXs(in);
}

// Appends n pathways (ids from first) in a child process that the test hook
// kills at stage; true when it died of SIGKILL.
bool appendKilledAt(const std::string& path, int n, int first, const char* stage) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("KELVANE_TEST_KILL_APPEND_AT", stage, 1);
    std::freopen("/dev/null", "w", stderr);
    auto db = database(n, first);
    DTIPathwayIO::appendDatabaseFile(db.get(), path.c_str(), nullptr);
    _exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool append(const std::string& path, int n, int first, std::string* messages = nullptr) {
  auto db = database(n, first);
  testing::internal::CaptureStderr();
  const bool ok = DTIPathwayIO::appendDatabaseFile(db.get(), path.c_str(), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  if (messages) *messages = err;
  return ok;
}

TEST(PdbAppendJournal, AKilledAppendIsReadAsTheLastSaveAndSettledByTheNextAppend) {
  const struct {
    const char* stage;
    bool finished;  // the count was synced before the kill: the append stands
  } stages[] = {{"record", false}, {"records", false}, {"count", true}};
  for (const auto& s : stages) {
    SCOPED_TRACE(s.stage);
    TempDir dir;
    const std::string path = dir.file("p.pdb");
    writeFileBytes(path, saved(5));
    ASSERT_TRUE(append(path, 3, 5));  // 8 pathways: an append that finished
    const Bytes complete = readFileBytes(path);

    ASSERT_TRUE(appendKilledAt(path, 4, 8, s.stage));
    ASSERT_TRUE(fileExists(DTIPdbAppendJournal::pathFor(path)));
    const Bytes killed = readFileBytes(path);
    const Bytes record = readFileBytes(DTIPdbAppendJournal::pathFor(path));

    // A reader that must not write sees the last complete save.
    std::string note;
    std::unique_ptr<std::istream> view = DTIPdbAppendJournal::openLastCompleteSave(path, &note);
    ASSERT_TRUE(view);
    if (!s.finished) {
      // Byte for byte the file of the complete save, read in pieces of every size.
      Bytes seen;
      char piece[7919];
      for (std::size_t n = 1; *view; n = n * 3 % 7919 + 1) {
        view->read(piece, static_cast<std::streamsize>(n));
        seen.insert(seen.end(), piece, piece + view->gcount());
      }
      EXPECT_EQ(seen, complete);
      view->clear();
      view->seekg(0, std::ios::end);
      EXPECT_EQ(static_cast<std::size_t>(view->tellg()), complete.size());
      view->seekg(0);
    }
    EXPECT_EQ(firstXs(*view), range(0, s.finished ? 12 : 8));
    EXPECT_EQ(note.empty(), s.finished) << note;
    // ... and changes nothing.
    EXPECT_EQ(readFileBytes(path), killed);
    EXPECT_EQ(readFileBytes(DTIPdbAppendJournal::pathFor(path)), record);

    // The next append settles the file first and says so.
    std::string messages;
    ASSERT_TRUE(append(path, 2, 20, &messages));
    EXPECT_NE(messages.find(s.finished ? "had finished (12 pathways)" : "Rolled back an interrupted append"),
              std::string::npos)
        << messages;
    EXPECT_FALSE(fileExists(DTIPdbAppendJournal::pathFor(path)));
    std::vector<float> expected = range(0, s.finished ? 12 : 8);
    expected.push_back(20);
    expected.push_back(21);
    EXPECT_EQ(firstXsOf(path), expected);
    if (!s.finished) {
      // The header and the records of the complete save are where they were
      // (the count at H = 1716 has grown).
      const Bytes now = readFileBytes(path);
      const long tableAt = static_cast<long>(complete.size()) - 8 * 8;
      EXPECT_TRUE(std::equal(complete.begin(), complete.begin() + 1716, now.begin()));
      EXPECT_TRUE(std::equal(complete.begin() + 1720, complete.begin() + tableAt, now.begin() + 1720));
    }
  }
}

TEST(PdbAppendJournal, RecoveryRestoresTheOldFileByteForByte) {
  for (const char* stage : {"record", "records"}) {
    SCOPED_TRACE(stage);
    TempDir dir;
    const std::string path = dir.file("p.pdb");
    writeFileBytes(path, saved(6));
    const Bytes before = readFileBytes(path);
    ASSERT_TRUE(appendKilledAt(path, 9, 6, stage));
    if (std::string(stage) == "records") {
      EXPECT_GT(readFileBytes(path).size(), before.size());
    }
    std::string message;
    ASSERT_TRUE(DTIPdbAppendJournal::recover(path, message));
    EXPECT_NE(message.find("holds the 6 pathways of its last complete save again"), std::string::npos) << message;
    EXPECT_EQ(readFileBytes(path), before);
    EXPECT_FALSE(fileExists(DTIPdbAppendJournal::pathFor(path)));
    // Recovery is idempotent: nothing more to do.
    ASSERT_TRUE(DTIPdbAppendJournal::recover(path, message));
    EXPECT_EQ(message, "");
  }
}

TEST(PdbAppendJournal, ACountAndTableThatDisagreeWithoutARecordAreRefused) {
  TempDir dir;
  const std::string path = dir.file("p.pdb");
  writeFileBytes(path, saved(4));
  ASSERT_TRUE(appendKilledAt(path, 3, 4, "records"));
  // The record is lost: the file's count still says 4, its table holds 7.
  std::remove(DTIPdbAppendJournal::pathFor(path).c_str());
  const Bytes torn = readFileBytes(path);
  std::string why;
  EXPECT_FALSE(DTIPathwayIO::countAndTableAgree(path.c_str(), why));
  EXPECT_NE(why.find("its pathway count (4) and its offset table disagree"), std::string::npos) << why;
  std::string messages;
  EXPECT_FALSE(append(path, 2, 30, &messages));
  EXPECT_NE(messages.find("Cannot append to file \"" + path + "\": its pathway count (4) and its offset table "
                          "disagree"),
            std::string::npos)
      << messages;
  EXPECT_EQ(readFileBytes(path), torn);

  // Whole files agree, empty or not.
  writeFileBytes(path, saved(0));
  EXPECT_TRUE(DTIPathwayIO::countAndTableAgree(path.c_str(), why)) << why;
  writeFileBytes(path, saved(3));
  EXPECT_TRUE(DTIPathwayIO::countAndTableAgree(path.c_str(), why)) << why;
  // Bytes after the records of an empty file are counted by nothing.
  Bytes extra = saved(0);
  extra.resize(extra.size() + 40, 0);
  writeFileBytes(path, extra);
  EXPECT_FALSE(DTIPathwayIO::countAndTableAgree(path.c_str(), why));
}

TEST(PdbAppendJournal, StaleAndIncompleteRecordsAreDroppedWithoutTouchingTheFile) {
  TempDir dir;
  const std::string path = dir.file("p.pdb");
  writeFileBytes(path, saved(4));
  ASSERT_TRUE(appendKilledAt(path, 3, 4, "records"));
  const Bytes record = readFileBytes(DTIPdbAppendJournal::pathFor(path));

  // The file replaced by a fresh save (another inode): the record is not its.
  {
    const std::string fresh = dir.file("fresh.pdb");
    writeFileBytes(fresh, saved(2));
    std::rename(fresh.c_str(), path.c_str());
  }
  const Bytes replaced = readFileBytes(path);
  std::string message;
  ASSERT_TRUE(DTIPdbAppendJournal::recover(path, message));
  EXPECT_NE(message.find("does not belong to"), std::string::npos) << message;
  EXPECT_EQ(readFileBytes(path), replaced);
  EXPECT_FALSE(fileExists(DTIPdbAppendJournal::pathFor(path)));

  // A record cut short: the writer died before it touched the file.
  Bytes cut(record.begin(), record.begin() + static_cast<long>(record.size() / 2));
  writeFileBytes(DTIPdbAppendJournal::pathFor(path), cut);
  std::unique_ptr<std::istream> view = DTIPdbAppendJournal::openLastCompleteSave(path);
  EXPECT_EQ(firstXs(*view), range(0, 2));
  ASSERT_TRUE(DTIPdbAppendJournal::recover(path, message));
  EXPECT_NE(message.find("incomplete undo record"), std::string::npos) << message;
  EXPECT_EQ(readFileBytes(path), replaced);
  EXPECT_FALSE(fileExists(DTIPdbAppendJournal::pathFor(path)));
}

// In a child process, as a run makes them when its sync is not due: an
// append of 3 pathways (ids 5..7) that opens the window, then, unless stage
// is "between" (the writer stops between two appends), an append of 4 (ids
// 8..11) that the test hook kills at stage. The boot the child runs in is
// boot.
void windowAppendsStoppedAt(const std::string& path, const char* stage, const char* boot) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("KELVANE_TEST_BOOT_ID", boot, 1);
    std::freopen("/dev/null", "w", stderr);
    kelvane::SaveRun run(std::chrono::hours(1));
    if (!DTIPathwayIO::appendDatabaseFile(database(3, 5).get(), path.c_str(), nullptr)) _exit(2);
    if (std::string(stage) == "between") _exit(0);  // the run's end never comes
    ::setenv("KELVANE_TEST_KILL_APPEND_AT", stage, 1);
    DTIPathwayIO::appendDatabaseFile(database(4, 8).get(), path.c_str(), nullptr);
    _exit(3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const bool between = std::string(stage) == "between";
  EXPECT_TRUE(between ? WIFEXITED(status) && WEXITSTATUS(status) == 0 : WIFSIGNALED(status)) << stage;
}

class BootId {
 public:
  explicit BootId(const char* id) { ::setenv("KELVANE_TEST_BOOT_ID", id, 1); }
  ~BootId() { ::unsetenv("KELVANE_TEST_BOOT_ID"); }
};

TEST(PdbAppendJournal, AWriterKilledInAWindowLeavesAFilePutRightToTheByte) {
  const struct {
    const char* stage;
    int pathways;  // what the file holds once put right
    const char* message;
  } cases[] = {{"between", 8, "stopped between two syncs"},
               {"record", 8, "holds the 8 pathways of its last complete save again"},
               {"records", 8, "holds the 8 pathways of its last complete save again"},
               {"count", 12, "had finished (12 pathways)"}};
  BootId boot("boot-1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    TempDir dir;
    const std::string path = dir.file("p.pdb");
    writeFileBytes(path, saved(5));
    Bytes expected;
    if (c.pathways == 8) {
      ASSERT_TRUE(append(path, 3, 5));
      expected = readFileBytes(path);
      writeFileBytes(path, saved(5));
    }
    windowAppendsStoppedAt(path, c.stage, "boot-1");
    ASSERT_TRUE(fileExists(DTIPdbAppendJournal::windowPathFor(path)));

    std::unique_ptr<std::istream> view = DTIPdbAppendJournal::openLastCompleteSave(path);
    ASSERT_TRUE(view);
    EXPECT_EQ(firstXs(*view), range(0, c.pathways));
    std::string message;
    ASSERT_TRUE(DTIPdbAppendJournal::recover(path, message));
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_FALSE(fileExists(DTIPdbAppendJournal::windowPathFor(path)));
    EXPECT_FALSE(fileExists(DTIPdbAppendJournal::pathFor(path)));
    EXPECT_EQ(firstXsOf(path), range(0, c.pathways));
    if (!expected.empty()) {
      EXPECT_EQ(readFileBytes(path), expected);
    }
  }
}

TEST(PdbAppendJournal, AfterAPowerCutOnlyTheWindowRecordCounts) {
  // Written in one boot, read in another: whatever the file and its undo
  // record say, it goes back to the synced state the window began with.
  for (const char* stage : {"between", "records", "count"}) {
    SCOPED_TRACE(stage);
    TempDir dir;
    const std::string path = dir.file("p.pdb");
    writeFileBytes(path, saved(5));
    const Bytes synced = readFileBytes(path);
    windowAppendsStoppedAt(path, stage, "boot-1");

    BootId boot("boot-2");
    std::string note;
    std::unique_ptr<std::istream> view = DTIPdbAppendJournal::openLastCompleteSave(path, &note);
    ASSERT_TRUE(view);
    EXPECT_EQ(firstXs(*view), range(0, 5));
    EXPECT_FALSE(note.empty());
    std::string message;
    ASSERT_TRUE(DTIPdbAppendJournal::recover(path, message));
    EXPECT_NE(message.find("holds the 5 pathways of its last synced save again"), std::string::npos) << message;
    EXPECT_EQ(readFileBytes(path), synced);
    EXPECT_FALSE(fileExists(DTIPdbAppendJournal::windowPathFor(path)));
    EXPECT_FALSE(fileExists(DTIPdbAppendJournal::pathFor(path)));
  }
}

TEST(PdbAppendJournal, AppendsInARunSyncWhenTheirWindowOpensAndCloses) {
  TempDir dir;
  const std::string path = dir.file("p.pdb");
  writeFileBytes(path, saved(5));
  std::vector<int> syncs;  // the descriptors the run synced
  kelvane::SaveRun::Clock::time_point now{};
  kelvane::SaveRun run(std::chrono::seconds(5), {[&] { return now; }, [&](int fd) {
                                                   syncs.push_back(fd);
                                                   return 0;
                                                 }});
  ASSERT_TRUE(append(path, 3, 5));
  EXPECT_EQ(syncs.size(), 1u);  // the file, before its window record was written
  EXPECT_TRUE(fileExists(DTIPdbAppendJournal::windowPathFor(path)));
  // The run's own window is not a writer's leftover, by whatever name.
  std::string message;
  for (const std::string& name : {path, dir.path() + "/./p.pdb"}) {
    ASSERT_TRUE(DTIPdbAppendJournal::recover(name, message));
    EXPECT_EQ(message, "");
  }
  EXPECT_TRUE(fileExists(DTIPdbAppendJournal::windowPathFor(path)));
  ASSERT_TRUE(append(path, 2, 8));
  EXPECT_EQ(syncs.size(), 1u);
  EXPECT_FALSE(fileExists(DTIPdbAppendJournal::pathFor(path)));

  // Once the interval has passed, an append syncs as outside a run, and the
  // window closes with it: the file synced, then its folder.
  now += std::chrono::seconds(5);
  ASSERT_TRUE(append(path, 2, 10));
  EXPECT_EQ(syncs.size(), 3u);
  EXPECT_FALSE(fileExists(DTIPdbAppendJournal::windowPathFor(path)));
  EXPECT_EQ(firstXsOf(path), range(0, 12));

  // The next window closes at the end of the run.
  ASSERT_TRUE(append(path, 1, 12));
  EXPECT_TRUE(fileExists(DTIPdbAppendJournal::windowPathFor(path)));
  std::string error;
  ASSERT_TRUE(run.finish(error)) << error;
  EXPECT_FALSE(fileExists(DTIPdbAppendJournal::windowPathFor(path)));
  EXPECT_EQ(firstXsOf(path), range(0, 13));
}

}  // namespace
