// The recoverable in-place append to a version-2 .pdb file: a writer killed
// at each stage of an append (by the test hook, in a child process) leaves a
// file that the next append puts right, that a reader sees as its last
// complete save meanwhile, and that is byte-identical to the old file once
// rolled back. A file whose count and table disagree without an undo record
// is refused; stale and incomplete records are dropped. Appends in a run
// whose sync is not due sync only when their window opens and closes; a
// writer killed in a window leaves a file put right to the byte, and after a
// power cut (another boot) the file goes back to its last synced state. The
// undo record holds no more of the old table than the append's copy of it
// overlaps; recovery finds the table where it is whole, and still reads the
// records of earlier programs, which hold the whole table. Neither recovery
// nor an append touches a file that another process holds the lock of.
#include "ByteOrder.h"
#include "DTIPathwayIO.h"
#include "DTIPdbAppendJournal.h"
#include "OutputLock.h"
#include "SaveRun.h"

#include "HeldRun.h"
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
#include <zlib.h>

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

TEST(PdbAppendJournal, AFileAnotherProcessHoldsIsNeitherRecoveredNorAppendedTo) {
  // The record of an append in progress looks like that of an append a crash
  // stopped: only the writer that holds the file rolls it back.
  TempDir dir;
  const std::string path = dir.file("p.pdb");
  writeFileBytes(path, saved(6));
  const Bytes before = readFileBytes(path);
  ASSERT_TRUE(appendKilledAt(path, 9, 6, "records"));
  const Bytes interrupted = readFileBytes(path);
  const Bytes record = readFileBytes(DTIPdbAppendJournal::pathFor(path));
  {
    kelvane::test::LockHolder writer([&] { return kelvane::OutputLock::file(path); });
    ASSERT_TRUE(writer.held());
    const std::string refusal = "Cannot write \"" + path + "\": another run (process " +
                                std::to_string(writer.pid()) + ") is writing it and holds " + path + ".lock.";
    std::string message;
    EXPECT_FALSE(DTIPdbAppendJournal::recover(path, message));
    EXPECT_EQ(message, refusal);
    std::string messages;
    EXPECT_FALSE(append(path, 2, 15, &messages));
    EXPECT_NE(messages.find(refusal), std::string::npos) << messages;
    EXPECT_EQ(readFileBytes(path), interrupted);
    EXPECT_EQ(readFileBytes(DTIPdbAppendJournal::pathFor(path)), record);
  }
  // Once it has let go, the next writer rolls the append back.
  std::string message;
  ASSERT_TRUE(DTIPdbAppendJournal::recover(path, message));
  EXPECT_NE(message.find("holds the 6 pathways of its last complete save again"), std::string::npos) << message;
  EXPECT_EQ(readFileBytes(path), before);
  EXPECT_FALSE(fileExists(path + ".lock"));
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

TEST(PdbAppendJournal, StaleRecordsAreRefusedAndKeptAndIncompleteOnesDroppedWithoutTouchingTheFile) {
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
  EXPECT_FALSE(DTIPdbAppendJournal::recover(path, message));
  EXPECT_NE(message.find("does not belong to"), std::string::npos) << message;
  EXPECT_NE(message.find(DTIPdbAppendJournal::pathFor(path)), std::string::npos) << message;
  EXPECT_EQ(readFileBytes(path), replaced);
  EXPECT_EQ(readFileBytes(DTIPdbAppendJournal::pathFor(path)), record);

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

TEST(PdbAppendJournal, ACopiedInterruptedFileWithItsRecordRecoversTheSame) {
  TempDir dir, copy;
  const std::string path = dir.file("p.pdb");
  writeFileBytes(path, saved(4));
  const Bytes before = readFileBytes(path);
  ASSERT_TRUE(appendKilledAt(path, 3, 4, "records"));
  // A backup restored elsewhere: other inodes, same bytes.
  const std::string moved = copy.file("p.pdb");
  writeFileBytes(moved, readFileBytes(path));
  writeFileBytes(DTIPdbAppendJournal::pathFor(moved), readFileBytes(DTIPdbAppendJournal::pathFor(path)));
  std::string message;
  ASSERT_TRUE(DTIPdbAppendJournal::recover(moved, message)) << message;
  EXPECT_NE(message.find("Rolled back"), std::string::npos) << message;
  EXPECT_EQ(readFileBytes(moved), before);
  EXPECT_FALSE(fileExists(DTIPdbAppendJournal::pathFor(moved)));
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
  // The file, before its window record was written, then the record and
  // its folder (every sync of the journal goes through the run).
  EXPECT_EQ(syncs.size(), 3u);
  EXPECT_TRUE(fileExists(DTIPdbAppendJournal::windowPathFor(path)));
  // The run's own window is not a writer's leftover, by whatever name.
  std::string message;
  for (const std::string& name : {path, dir.path() + "/./p.pdb"}) {
    ASSERT_TRUE(DTIPdbAppendJournal::recover(name, message));
    EXPECT_EQ(message, "");
  }
  EXPECT_TRUE(fileExists(DTIPdbAppendJournal::windowPathFor(path)));
  ASSERT_TRUE(append(path, 2, 8));
  EXPECT_EQ(syncs.size(), 3u);
  EXPECT_FALSE(fileExists(DTIPdbAppendJournal::pathFor(path)));

  // Once the interval has passed, an append syncs as outside a run, and the
  // window closes with it: the undo record and its folder, then, closing the
  // window, the file and its folder.
  now += std::chrono::seconds(5);
  ASSERT_TRUE(append(path, 2, 10));
  EXPECT_EQ(syncs.size(), 7u);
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

// ---- the old table copied in the file ------------------------------------------

// An append of `added` pathways to a file of `count`: the files before and
// after it, as whole saves write them.
struct Growth {
  int count, added;
  Bytes before = saved(count), after = saved(count + added);
  std::uint64_t tableAt() const { return before.size() - 8u * static_cast<std::uint64_t>(count); }
  std::uint64_t recordBytes() const { return after.size() - before.size() - 8u * static_cast<std::uint64_t>(added); }
  std::uint64_t newTableAt() const { return tableAt() + recordBytes(); }
  // The head of the old table that the undo record holds: what the new
  // records fall short of the old table's length.
  std::uint64_t held() const {
    const std::uint64_t table = 8u * static_cast<std::uint64_t>(count);
    return recordBytes() < table ? table - recordBytes() : 0;
  }
};

// Everything a reader that must not write sees of the file.
Bytes lastCompleteSave(const std::string& path) {
  std::unique_ptr<std::istream> view = DTIPdbAppendJournal::openLastCompleteSave(path);
  if (!view) return {};
  return Bytes(std::istreambuf_iterator<char>(*view), std::istreambuf_iterator<char>());
}

// Records longer than the old table (nothing of it held), shorter than it
// (its head held, past one piece of the journal's reads), and longer than
// one piece but still shorter than the table.
const Growth& growth(int which) {
  static const Growth cases[] = {{5, 4}, {20000, 1}, {30000, 2000}};
  return cases[which];
}

TEST(PdbAppendJournal, AnAppendKilledAtAnyStageLeavesTheOldOrTheNewFileAndItsRecordHoldsNoWholeTable) {
  const struct {
    const char* stage;  // empty: not killed
    bool finished;
  } stages[] = {{"record", false}, {"copy", false}, {"records", false}, {"count", true}, {"", true}};
  for (int which = 0; which < 3; ++which) {
    const Growth& g = growth(which);
    ASSERT_EQ(g.held() == 0, which == 0);
    for (const auto& s : stages) {
      SCOPED_TRACE(std::to_string(g.count) + " + " + std::to_string(g.added) + ", " + s.stage);
      TempDir dir;
      const std::string path = dir.file("p.pdb");
      writeFileBytes(path, g.before);
      if (!*s.stage) {
        ASSERT_TRUE(append(path, g.added, g.count));
        EXPECT_EQ(readFileBytes(path), g.after);
        EXPECT_FALSE(fileExists(DTIPdbAppendJournal::pathFor(path)));
        continue;
      }
      ASSERT_TRUE(appendKilledAt(path, g.added, g.count, s.stage));
      // The fixed fields, the file's identity, the table's checksum, the held
      // head, the record's checksum.
      EXPECT_EQ(readFileBytes(DTIPdbAppendJournal::pathFor(path)).size(), 88 + g.held());
      EXPECT_EQ(lastCompleteSave(path), s.finished ? g.after : g.before);
      std::string message;
      ASSERT_TRUE(DTIPdbAppendJournal::recover(path, message));
      EXPECT_NE(message.find(s.finished ? "had finished" : "Rolled back"), std::string::npos) << message;
      EXPECT_EQ(readFileBytes(path), s.finished ? g.after : g.before);
      EXPECT_FALSE(fileExists(DTIPdbAppendJournal::pathFor(path)));
    }
  }
}

TEST(PdbAppendJournal, RecoveryTakesTheOldTableFromWhereItIsWhole) {
  // What a power cut can leave of an append that synced each step before the
  // next: the copy of the old table not yet on disk (the old table is then
  // untouched), or the records over the old table only partly (the copy is
  // then whole).
  const struct {
    const char* what;
    const char* stage;
    bool copyLost, tablePartlyBack;
  } cases[] = {
      {"the bytes past the old end lost", "copy", true, false},
      {"the records partly over the old table", "records", false, true},
      {"the records not over the old table at all", "records", false, false},
  };
  for (int which = 0; which < 2; ++which) {
    const Growth& g = growth(which);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(g.count) + " + " + std::to_string(g.added) + ": " + c.what);
      TempDir dir;
      const std::string path = dir.file("p.pdb");
      writeFileBytes(path, g.before);
      ASSERT_TRUE(appendKilledAt(path, g.added, g.count, c.stage));
      Bytes file = readFileBytes(path);
      ASSERT_EQ(file.size(), g.after.size());
      if (c.copyLost) std::fill(file.begin() + static_cast<long>(g.before.size()), file.end(), 0);
      const long tableAt = static_cast<long>(g.tableAt());
      const long half = static_cast<long>(g.before.size() - g.tableAt()) / 2;
      if (c.tablePartlyBack)  // the second half of the old table as it was
        std::copy(g.before.begin() + tableAt + half, g.before.end(), file.begin() + tableAt + half);
      if (std::string(c.what) == "the records not over the old table at all")
        std::copy(g.before.begin() + tableAt, g.before.end(), file.begin() + tableAt);
      writeFileBytes(path, file);

      EXPECT_EQ(lastCompleteSave(path), g.before);
      std::string message;
      ASSERT_TRUE(DTIPdbAppendJournal::recover(path, message));
      EXPECT_NE(message.find("holds the " + std::to_string(g.count) + " pathways of its last complete save again"),
                std::string::npos)
          << message;
      EXPECT_EQ(readFileBytes(path), g.before);
    }
  }
}

TEST(PdbAppendJournal, AnOldTableFoundNowhereIsReportedAndTheFileLeftAsItIs) {
  TempDir dir;
  const Growth& g = growth(1);
  const std::string path = dir.file("p.pdb");
  writeFileBytes(path, g.before);
  ASSERT_TRUE(appendKilledAt(path, g.added, g.count, "records"));
  // The copy damaged as well as the old table overwritten: nothing a crash leaves.
  Bytes file = readFileBytes(path);
  file[g.newTableAt() + g.held() + 3] ^= 0x40;
  writeFileBytes(path, file);
  const Bytes record = readFileBytes(DTIPdbAppendJournal::pathFor(path));

  std::string note;
  EXPECT_EQ(DTIPdbAppendJournal::openLastCompleteSave(path, &note), nullptr);
  EXPECT_NE(note.find("whose old offset table cannot be found"), std::string::npos) << note;
  std::string message;
  EXPECT_FALSE(DTIPdbAppendJournal::recover(path, message));
  EXPECT_EQ(message, "Cannot roll back the interrupted append to \"" + path +
                         "\": its old offset table is neither where it was nor in the copy the append made of it; "
                         "the undo record " + DTIPdbAppendJournal::pathFor(path) + " is kept.");
  std::string messages;
  EXPECT_FALSE(append(path, 2, 90, &messages));
  EXPECT_NE(messages.find("Cannot roll back the interrupted append"), std::string::npos) << messages;
  EXPECT_EQ(readFileBytes(path), file);
  EXPECT_EQ(readFileBytes(DTIPdbAppendJournal::pathFor(path)), record);
}

// An undo record as programs before this one wrote it: the whole old table
// after the fixed fields, then the checksum.
Bytes earlierRecord(const std::string& path, const Growth& g) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  kelvane::ByteWriter w(kelvane::Endian::Little);
  w.putBytes("KVPDBUND", 8);
  w.put<std::uint32_t>(1);
  w.put<std::int32_t>(kelvane::loadLE<std::int32_t>(g.before.data()));  // H
  w.put<std::int32_t>(g.count);
  w.put<std::int32_t>(g.count + g.added);
  w.put<std::uint64_t>(g.before.size());
  w.put<std::uint64_t>(g.after.size());
  w.put<std::uint64_t>(static_cast<std::uint64_t>(st.st_dev));
  w.put<std::uint64_t>(static_cast<std::uint64_t>(st.st_ino));
  w.put<std::uint64_t>(8u * static_cast<std::uint64_t>(g.count));
  w.putBytes(g.before.data() + g.tableAt(), 8u * static_cast<std::size_t>(g.count));
  const std::uint64_t crc = ::crc32_z(::crc32_z(0L, Z_NULL, 0), w.bytes().data(), w.size());
  w.put<std::uint64_t>((static_cast<std::uint64_t>(w.size()) << 32) ^ crc);
  return w.bytes();
}

TEST(PdbAppendJournal, AnUndoRecordOfAnEarlierProgramIsStillRolledBack) {
  for (const char* stage : {"records", "count"}) {
    SCOPED_TRACE(stage);
    const bool finished = std::string(stage) == "count";
    const Growth& g = growth(0);
    TempDir dir;
    const std::string path = dir.file("p.pdb");
    writeFileBytes(path, g.before);
    // The file as an earlier program leaves it there: the same bytes.
    ASSERT_TRUE(appendKilledAt(path, g.added, g.count, stage));
    writeFileBytes(DTIPdbAppendJournal::pathFor(path), earlierRecord(path, g));

    EXPECT_EQ(lastCompleteSave(path), finished ? g.after : g.before);
    std::string message;
    ASSERT_TRUE(DTIPdbAppendJournal::recover(path, message));
    EXPECT_NE(message.find(finished ? "had finished" : "holds the 5 pathways of its last complete save again"),
              std::string::npos)
        << message;
    EXPECT_EQ(readFileBytes(path), finished ? g.after : g.before);
    EXPECT_FALSE(fileExists(DTIPdbAppendJournal::pathFor(path)));
  }
}

TEST(PdbAppendJournal, AWindowAppendKilledOnceItsCopyIsWrittenIsPutRight) {
  // After a kill, to the byte; after a power cut, to the synced state.
  TempDir dir;
  const std::string path = dir.file("p.pdb");
  writeFileBytes(path, saved(5));
  ASSERT_TRUE(append(path, 3, 5));
  const Bytes eight = readFileBytes(path);
  for (const char* boot : {"boot-1", "boot-2"}) {
    SCOPED_TRACE(boot);
    writeFileBytes(path, saved(5));
    windowAppendsStoppedAt(path, "copy", "boot-1");
    BootId now(boot);
    const bool cut = std::string(boot) == "boot-2";
    EXPECT_EQ(lastCompleteSave(path), cut ? saved(5) : eight);
    std::string message;
    ASSERT_TRUE(DTIPdbAppendJournal::recover(path, message));
    EXPECT_EQ(readFileBytes(path), cut ? saved(5) : eight);
    EXPECT_FALSE(fileExists(DTIPdbAppendJournal::windowPathFor(path)));
    EXPECT_FALSE(fileExists(DTIPdbAppendJournal::pathFor(path)));
  }
}

TEST(PdbAppendJournal, ATableOfManyPiecesIsCheckedWhole) {
  TempDir dir;
  const std::string path = dir.file("p.pdb");
  const Growth& g = growth(1);
  Bytes broken = g.before;
  // Offset 9000 (in the second piece the check reads) no longer after the one before.
  std::copy_n(broken.begin() + static_cast<long>(g.tableAt() + 8 * 8998), 8,
              broken.begin() + static_cast<long>(g.tableAt() + 8 * 9000));
  writeFileBytes(path, broken);
  std::string why;
  EXPECT_FALSE(DTIPathwayIO::countAndTableAgree(path.c_str(), why));
  EXPECT_NE(why.find("(offset 9000 is "), std::string::npos) << why;
  std::string messages;
  EXPECT_FALSE(append(path, 1, g.count, &messages));
  EXPECT_NE(messages.find("its offset table disagree (offset 9000 is "), std::string::npos) << messages;
  EXPECT_EQ(readFileBytes(path), broken);
  writeFileBytes(path, g.before);
  EXPECT_TRUE(DTIPathwayIO::countAndTableAgree(path.c_str(), why)) << why;
}

}  // namespace
