// Appending to a .pdb file in the later revision: a version-3 file is merged
// with the new pathways and replaced whole; a version-2 file grows in place;
// every refusal and every failed write leaves the file as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ByteOrder.h"
#include "LaterPdbFixture.h"
#include "TempDir.h"

using namespace later_test;
using kelvane::test::readFileBytes;
using kelvane::test::TempDir;
using kelvane::test::writeFileBytes;

namespace {

// A database of the fixture's pathways k = first .. first + count - 1 (the
// fixture's two pathways alternating), each with distinct values.
std::unique_ptr<DTIPathwayDatabase> run(int first, int count) {
  // Pathway k takes the points of fixture pathway k % 2, so even ones have three points and odd
  // ones two. Pathway 7 is fixture pathway 1 with x raised by 7, time 7 and length 14. The values
  // depend on k alone, so run(0, 100), run(100, 100) and run(200, 50) together hold what run(0,
  // 250) holds; the merge test rests on this.
  auto db = std::make_unique<DTIPathwayDatabase>();
  addFixtureHeaders(*db);
  for (int k = first; k < first + count; ++k) {
    FixturePath f = fixturePaths()[k % 2];
    for (Vector3<float>& v : f.points) v += Vector3<float>(static_cast<float>(k), 0, 0);
    f.time = k;
    f.length = 2 * k;
    for (double& d : f.perPoint) d += k;
    db->addPathway(makePath(f, *db));
  }
  return db;
}

void writeFile(const std::string& path, const std::string& bytes) { writeFileBytes(path, toBytes(bytes)); }

// Stderr is captured around the call, so expected refusals stay out of the test's output. If err
// is given it is overwritten even on success.
bool append(DTIPathwayDatabase& db, const std::string& path, std::string* err = nullptr) {
  testing::internal::CaptureStderr();
  const bool ok = DTIPathwayIOLater::appendDatabaseFile(&db, path.c_str(), nullptr);
  const std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  return ok;
}

TEST(PdbVersion3Append, MergesIntoTheFileAsIfWrittenAtOnce) {
  TempDir dir;
  const std::string path = dir.file("o.pdb");
  const double acpc[3] = {4, 5, 6};
  auto first = run(0, 100);
  writeFile(path, writeDatabase(*first, 3, acpc));
  auto second = run(100, 100);
  auto third = run(200, 50);
  // The second append reads what the first one left, so the file grows from 100 to 200 to 250
  // pathways and a merged file proves to be appendable in turn.
  ASSERT_TRUE(append(*second, path));
  ASSERT_TRUE(append(*third, path));

  // The same bytes as one write of all 250 pathways (the header part, with
  // its transform, is the first write's).
  auto all = run(0, 250);
  EXPECT_EQ(readFileBytes(path), toBytes(writeDatabase(*all, 3, acpc)));
  std::ifstream in(path, std::ios::binary);
  testing::internal::CaptureStderr();
  std::unique_ptr<DTIPathwayDatabase> back(DTIPathwayIOLater::loadAndAppendDatabasePDB(in, nullptr, false, nullptr,
                                                                                       nullptr));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getNumFibers(), 250);
  // Statistic 0 is k in run, so 249 at index 249 shows that the order held across the three parts.
  // The id counts from the start of the merged file, not from the start of the appended part.
  EXPECT_EQ(back->getPathway(249)->getPathStatistic(0), 249);
  EXPECT_EQ(back->getPathway(249)->getPathwayID(), 249);
}

TEST(PdbVersion3Append, AVersion2FileGrowsInPlace) {
  TempDir dir;
  const std::string path = dir.file("o.pdb");
  auto first = run(0, 5);
  writeFile(path, writeDatabase(*first, 2));
  auto second = run(5, 3);
  ASSERT_TRUE(append(*second, path));
  const std::vector<unsigned char> bytes = readFileBytes(path);
  // The version word is the last four bytes of the 1716-byte header part and the pathway count
  // follows it, so five pathways plus three must show as 8 there.
  EXPECT_EQ(kelvane::loadLE<std::int32_t>(bytes.data() + 1716 - 4), 2);  // still version 2
  EXPECT_EQ(kelvane::loadLE<std::int32_t>(bytes.data() + 1716), 8);
  std::ifstream in(path, std::ios::binary);
  testing::internal::CaptureStderr();
  std::unique_ptr<DTIPathwayDatabase> back(DTIPathwayIOLater::loadAndAppendDatabasePDB(in, nullptr, false, nullptr,
                                                                                       nullptr));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->getNumFibers(), 8);
  EXPECT_EQ(back->getPathway(7)->getPathStatistic(0), 7);
}

TEST(PdbVersion3Append, RefusalsLeaveTheFileUnchanged) {
  TempDir dir;
  const std::string good = writeDatabase(*run(0, 4), 3);
  struct Case {
    const char* what;
    std::string file;
    std::function<std::unique_ptr<DTIPathwayDatabase>()> db;
    const char* message;
  };
  // These two pathways continue the numbering of the four in the good file and could be appended
  // to it, so a case that uses them is refused for its file alone.
  const auto twoPathways = [] { return run(4, 2); };
  std::string version4 = good;
  version4.replace(1716 - 4, 4, toString(LE().i32(4).b));
  // Eight bytes are the last per-point double; the headers and the counts before it stay whole.
  std::string truncated = good.substr(0, good.size() - 8);
  const Case cases[] = {
      {"trailing bytes", good + std::string(8, '\0'), twoPathways, "bytes after its last pathway"},
      {"truncated body", truncated, twoPathways, "ends before the last of its"},
      {"version 4", version4, twoPathways, "neither a version-2 nor a version-3 pathway database"},
      {"not a database", std::string(50, 'x'), twoPathways, "Cannot append to file"},
      {"empty database", good, [] { return run(0, 0); },
       "Cannot append to file due to reading error or trying to append empty database."},
      {"other statistic count", good,
       [] {
         auto db = std::make_unique<DTIPathwayDatabase>();
         db->addStatisticHeader(new DTIPathwayStatisticHeader("Time", "NA", false, 0));
         db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
         auto* p = new DTIPathway(3);
         p->append(Vector3<float>(1, 2, 3));
         p->initializePathStatistics(1, db->getStatisticHeaders(), true);
         db->addPathway(p);
         return db;
       },
       "holds 2 statistics per pathway, the database 1"},
      {"other per-point statistic", good,
       [] {
         // With two statistics this database passes the comparison of counts. It differs in which
         // one is measured per point: the first here, the second in the file.
         auto db = std::make_unique<DTIPathwayDatabase>();
         db->addStatisticHeader(new DTIPathwayStatisticHeader("Time", "T", true, 0));
         db->addStatisticHeader(new DTIPathwayStatisticHeader("Length", "NA", false, 1));
         db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
         auto* p = new DTIPathway(3);
         p->append(Vector3<float>(1, 2, 3));
         p->initializePathStatistics(2, db->getStatisticHeaders(), true);
         db->addPathway(p);
         return db;
       },
       "measured per point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("o.pdb");
    // The cases share one path, so the file is written anew for each and the comparison below
    // shows what this case did to it.
    writeFile(path, c.file);
    auto db = c.db();
    std::string err;
    EXPECT_FALSE(append(*db, path, &err));
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(readFileBytes(path), toBytes(c.file));
  }
  std::string err;
  auto db = twoPathways();
  // A missing file is an error, not a request to create one, so nothing may exist under that name
  // afterwards.
  EXPECT_FALSE(append(*db, dir.file("missing.pdb"), &err));
  EXPECT_EQ(err, "Can't open input file \"" + dir.file("missing.pdb") + "\"\n");
  EXPECT_FALSE(kelvane::test::fileExists(dir.file("missing.pdb")));
}

TEST(PdbVersion3Append, AFailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("o.pdb");
  writeFile(path, writeDatabase(*run(0, 50), 3));
  const std::vector<unsigned char> before = readFileBytes(path);
  // A pathway averages 100 bytes over the two fixture shapes, so the old file has 1720 + 50 * 100
  // = 6720 bytes. The 2000 new ones need about 200000 more, far beyond the 5000 allowed below.
  auto more = run(50, 2000);
  // The merged file cannot grow past this size.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The size limit holds for a whole process, hence the child. Passing it raises SIGXFSZ, which
    // by default ends the process; with the signal ignored the write fails with an error instead,
    // and the child can still exit normally as the parent expects.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{static_cast<rlim_t>(before.size() + 5000), static_cast<rlim_t>(before.size() + 5000)};
    setrlimit(RLIMIT_FSIZE, &lim);
    if (!std::freopen("/dev/null", "w", stderr)) _exit(2);
    // Leaving through _exit skips the exit handlers and stream buffers inherited from the parent,
    // which would otherwise run or be flushed twice. Status 1 means the append was refused, 0 that
    // it succeeded, 2 that stderr could not be redirected.
    _exit(DTIPathwayIOLater::appendDatabaseFile(more.get(), path.c_str(), nullptr) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readFileBytes(path), before);
  // No temporary file is left beside it.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(PdbVersion3Append, FileVersionIsReported) {
  TempDir dir;
  writeFile(dir.file("v2.pdb"), writeDatabase(*run(0, 1), 2));
  writeFile(dir.file("v3.pdb"), writeDatabase(*run(0, 1), 3));
  // Four bytes cannot hold a header. The result -1 covers this case as well as a file that does
  // not exist.
  writeFile(dir.file("junk.pdb"), "junk");
  std::string error;
  EXPECT_EQ(DTIPathwayIOLater::pdbFileVersion(dir.file("v2.pdb"), error), 2);
  EXPECT_EQ(DTIPathwayIOLater::pdbFileVersion(dir.file("v3.pdb"), error), 3);
  EXPECT_EQ(DTIPathwayIOLater::pdbFileVersion(dir.file("junk.pdb"), error), -1);
  EXPECT_EQ(error, "the file is too short for a header");
  EXPECT_EQ(DTIPathwayIOLater::pdbFileVersion(dir.file("none.pdb"), error), -1);
}

}  // namespace
