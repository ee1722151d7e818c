// Fascicle ids: the 10-byte big-endian record, id files, comparisons, text
// and the model file names.
#include "quorPID.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempDir.h"
#include "quorPDBManager.h"

using kelvane::test::readFileBytes;
using kelvane::test::TempDir;
using kelvane::test::writeFileBytes;

namespace {

// The returned spPID takes ownership of the new quorPID. The arguments follow the order of the
// record: file number, offset, then the two 16-bit ids.
spPID sp(std::int16_t f, std::uint32_t o, std::int16_t a, std::int16_t b) {
  return spPID(new quorPID(f, o, a, b));
}

// Reads the ids back through quorPDBManager and copies them out, because the manager is destroyed
// on return. A failed load is recorded with EXPECT, since an ASSERT cannot be used in a function
// that returns a value; the caller then gets whatever ids the manager holds.
std::vector<quorPID> loaded(const std::string& name, int count) {
  quorPDBManager m;
  EXPECT_TRUE(m.loadPIDFile(name.c_str(), count));
  std::vector<quorPID> out;
  for (unsigned i = 0; i < m.getNumPathwayPIDs(); ++i) out.push_back(m.getPathwayPID(i));
  return out;
}

}  // namespace

TEST(quorPID, RecordIsBigEndianOnEveryHost) {
  const quorPID id(3, 70000, -1, -1);
  std::ostringstream out(std::ios::binary);
  quorPID::writePID(id, out);
  const std::string bytes = out.str();
  // The layout is 2 bytes of file number, 4 of offset and 2 for each id. 70000 is 65536 + 4464, or
  // 0x00011170, hence 00 01 11 70, and -1 is stored in two's complement as FF FF.
  const unsigned char expect[10] = {0x00, 0x03, 0x00, 0x01, 0x11, 0x70, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(bytes.size(), 10u);
  // Plain char may be signed, in which case 0xFF would compare as -1 instead of 255 without the
  // cast.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(static_cast<unsigned char>(bytes[i]), expect[i]) << i;
  std::istringstream in(bytes, std::ios::binary);
  quorPID back;
  ASSERT_TRUE(quorPID::readPID(back, in));
  EXPECT_EQ(back, id);
  EXPECT_FALSE(quorPID::readPID(back, in));  // the end before a record
}

TEST(quorPID, DefaultIsNoFascicle) {
  const quorPID d;
  EXPECT_EQ(d, NOFASC);
  EXPECT_EQ(d.FileNum, -1);
  EXPECT_EQ(NOFASC.getString(), "FileNum: -1 Offset: 0 sID1: 0 sID2: 0");
  // 3000000000 is above 2147483647, the largest signed 32-bit value, so printing the offset as
  // signed would give -1294967296.
  EXPECT_EQ(quorPID(2, 3000000000u, 4, -1).getString(), "FileNum: 2 Offset: 3000000000 sID1: 4 sID2: -1");
}

TEST(quorPID, FilesOfZeroAndThirtyBytes) {
  TempDir dir;
  // An empty file is a valid list of no ids: the load must succeed, not report an error.
  writeFileBytes(dir.file("empty.pid"), {});
  EXPECT_TRUE(loaded(dir.file("empty.pid"), -1).empty());
  // These sit at the edges of the fields: the largest 32-bit offset, a negative id, and last the
  // value of NOFASC, which must be stored and read back like any other id.
  std::vector<spPID> ids = {sp(0, 8, 1, 30), sp(1, 4294967295u, -1, 7), sp(-1, 0, 0, 0)};
  ASSERT_TRUE(quorPID::savePIDFile(dir.file("three.pid").c_str(), ids, true));
  EXPECT_EQ(readFileBytes(dir.file("three.pid")).size(), 30u);
  const std::vector<quorPID> back = loaded(dir.file("three.pid"), -1);
  ASSERT_EQ(back.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(back[i], *ids[i]);
}

// The last argument of savePIDFile chooses between replacing the file (true) and appending to it
// (false). With an empty list, replacing cuts the old 10 bytes to none, while appending leaves
// them and still creates a file that was missing.
TEST(quorPID, SavingEmptyListsAndAppending) {
  TempDir dir;
  const std::string a = dir.file("a.pid"), b = dir.file("b.pid"), c = dir.file("c.pid");
  std::vector<spPID> none;
  writeFileBytes(a, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ASSERT_TRUE(quorPID::savePIDFile(a.c_str(), none, true));
  EXPECT_TRUE(readFileBytes(a).empty());
  writeFileBytes(b, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ASSERT_TRUE(quorPID::savePIDFile(b.c_str(), none, false));
  EXPECT_EQ(readFileBytes(b).size(), 10u);
  ASSERT_TRUE(quorPID::savePIDFile(c.c_str(), none, false));
  EXPECT_TRUE(kelvane::test::fileExists(c));
  EXPECT_TRUE(readFileBytes(c).empty());

  const std::vector<spPID> three = {sp(0, 1, 2, 3), sp(4, 5, 6, 7), sp(8, 9, 10, 11)};
  ASSERT_TRUE(quorPID::savePIDFile(c.c_str(), three, false));
  ASSERT_TRUE(quorPID::savePIDFile(c.c_str(), three, false));
  // Two appends of three 10-byte records onto the empty file make 60 bytes.
  EXPECT_EQ(readFileBytes(c).size(), 60u);
  const std::vector<quorPID> six = loaded(c, -1);
  ASSERT_EQ(six.size(), 6u);
  // The second append fills indexes 3 to 5, so index 4 is its middle id.
  EXPECT_EQ(six[4], *three[1]);
}

TEST(quorPID, AFailedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::string name = dir.file("model.pid");
  const std::vector<spPID> old = {sp(0, 10, 0, 5)};
  ASSERT_TRUE(quorPID::savePIDFile(name.c_str(), old, true));
  const std::vector<unsigned char> before = readFileBytes(name);
  std::vector<spPID> many;
  // 1000 records of 10 bytes need 10,000 bytes, well past the limit of 1024 set below.
  for (int i = 0; i < 1000; ++i) many.push_back(sp(0, static_cast<std::uint32_t>(i), 0, 5));
  // In a child whose files may not grow beyond 1 KiB, the 10,000-byte save
  // fails part way; it must say so and leave the old file alone.
  const auto saveLimited = [&] {
    // By default SIGXFSZ kills the process at the limit. Ignored, it lets the write fail with an
    // error instead, so that savePIDFile can return false.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The status is inverted: 0 means that the save reported its failure, 3 that it claimed
    // success.
    std::exit(quorPID::savePIDFile(name.c_str(), many, true) ? 3 : 0);
  };
  // EXPECT_EXIT runs the lambda in a child process, so the limit and the ignored signal do not
  // reach this one. The pattern is matched against the child's stderr.
  EXPECT_EXIT(saveLimited(), ::testing::ExitedWithCode(0), "Cannot save id file .*model.pid");
  EXPECT_EQ(readFileBytes(name), before);
  // No temporary file is left beside it.
  std::size_t files = 0;
  // Only regular files are counted, and model.pid must be the single one.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
  // A save into a missing folder fails with a message.
  testing::internal::CaptureStderr();
  // Neither replacing nor appending may create the missing folder's file; stderr is captured over
  // both calls.
  EXPECT_FALSE(quorPID::savePIDFile(dir.file("missing/model.pid").c_str(), old, true));
  EXPECT_FALSE(quorPID::savePIDFile(dir.file("missing/model.pid").c_str(), old, false));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot save id file"), std::string::npos);
}

// The two ids differ only in the last field, 40 against 41. That is enough for FindSPID to miss,
// and it then returns the size of the list, here 1, while CmpPIDOff still takes them as equal.
TEST(quorPID, FindComparesAllFieldsWhileCmpPIDOffComparesThePathway) {
  const std::vector<spPID> list = {sp(1, 500, 2, 40)};
  const spPID sought = sp(1, 500, 2, 41);
  EXPECT_EQ(quorPID::FindSPID(list, sought), 1u);
  EXPECT_FALSE(quorPID::VecHasSPID(list, sought));
  const auto it = std::find_if(list.begin(), list.end(), [&](const spPID& p) { return CmpPIDOff()(p, *sought); });
  EXPECT_EQ(it, list.begin());
  const std::vector<spPID> two = {sp(0, 1, 2, 3), sp(1, 500, 2, 41), sp(1, 500, 2, 41)};
  // Here 1 is a real index: the first of two equal ids is returned, not the second.
  EXPECT_EQ(quorPID::FindSPID(two, sought), 1u);
  // The two pointers hold separate objects, so this passes only if the pointed-to values are
  // compared.
  EXPECT_TRUE(CmpSPPID()(two[1], sought));
  EXPECT_FALSE(CmpSPPID()(two[0], sought));
}

TEST(quorPID, ANullIdIsABrokenInvariant) {
  const std::vector<spPID> list = {sp(1, 2, 3, 4)};
  // The failed assertion must end the process by a normal exit with status 1; the standard abort
  // would end it by a signal and not match ExitedWithCode. The null is first the id sought, then
  // an element of the list.
  EXPECT_EXIT(quorPID::FindSPID(list, spPID()), ::testing::ExitedWithCode(1), "Assertion `id' failed");
  const std::vector<spPID> withNull = {spPID()};
  EXPECT_EXIT(quorPID::FindSPID(withNull, list[0]), ::testing::ExitedWithCode(1), "Assertion");
}

// A negative id gives the name without a number, while 0 is an ordinary id. The directory is put
// in front unchanged, so the caller supplies the slash, and "out//" keeps both of its own.
TEST(quorPID, ModelFileNames) {
  struct Case {
    std::string dir;
    int id;
    std::string pid, score;
  } cases[] = {{"run/", 3, "run/model_3.pid", "run/model_3.score"},
               {"run/", -1, "run/model.pid", "run/model.score"},
               {"", 0, "model_0.pid", "model_0.score"},
               {"", -5, "model.pid", "model.score"},
               {"out//", 12, "out//model_12.pid", "out//model_12.score"}};
  for (const Case& c : cases) {
    std::string name;
    quorPID::getModelFilename(name, c.dir, c.id);
    EXPECT_EQ(name, c.pid);
    // The string still holds the .pid name here, so the call must replace its contents, not append
    // to them.
    quorPID::getModelScoreFilename(name, c.dir, c.id);
    EXPECT_EQ(name, c.score);
  }
}
