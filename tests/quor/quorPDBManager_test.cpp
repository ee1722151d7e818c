// The partitioned database: names, single reads and scans (with their end,
// corrupt records and offsets beyond 32 bits), lists, id files, anchor
// labels and sub-fascicles.
#include "quorPDBManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>

#include "ByteOrder.h"
#include "QuorTestUtil.h"
#include "TempDir.h"

using kelvane::test::readFileBytes;
using kelvane::test::TempDir;
using kelvane::test::writeFileBytes;
using quortest::line;
using quortest::pathway;
using quortest::Points;
using Status = quorPDBManager::ReadStatus;

namespace {

// Pathway k of a test partition: k + 3 points along x at height k.
Points numbered(int k) { return line({0.5f, float(k), 1.0f}, {10.5f, float(k), 1.0f}, k + 3); }

// The asserts return only from this helper, so a null or wrong-length pathway is reported here
// without reading its points, and the calling test runs on. Points are compared exactly, with no
// tolerance.
void expectSame(const DTIPathway* p, const Points& pts) {
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->getNumPoints(), static_cast<int>(pts.size()));
  for (std::size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(p->points()[i], pts[i]);
}

}  // namespace

// The number replaces what stands between the last underscore and the extension, so run_a_b with 5
// becomes run_a_5. A name without an underscore loses its whole stem: fibers.SBfloat with 2
// becomes 2.SBfloat. An extension other than the two accepted ones draws a complaint, yet the name
// is still built.
TEST(quorPDBManager, PartitionNames) {
  struct Case {
    std::string root;
    int n;
    std::string name;
    bool complaint;
  } cases[] = {{"/db/wm_fibers_3.Bfloat", 12, "/db/wm_fibers_12.Bfloat", false},
               {"fibers.SBfloat", 2, "2.SBfloat", false},
               {"/db/x_1.pdb", 0, "/db/x_0.pdb", true},
               {"/db/run_a_b.Bfloat", 5, "/db/run_a_5.Bfloat", false},
               {"Bfloat", 1, "1.Bfloat", false}};
  for (const Case& c : cases) {
    // Capture has to start before the manager exists, because the complaint is written while the
    // constructor takes the root.
    testing::internal::CaptureStderr();
    quorPDBManager m(c.root);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.getPDBFilename(c.n), c.name) << c.root;
    EXPECT_EQ(err, c.complaint ? "########## Error: PDB file must be Bfloat or SBfloat! ##############\n" : "")
        << c.root;
  }
  // A root set after default construction must give the same naming as one passed to the
  // constructor.
  quorPDBManager later;
  later.setPDBRoot("/a/b_0.SBfloat");
  EXPECT_EQ(later.getPDBFilename(7), "/a/b_7.SBfloat");
}

// Walks a whole partition with a cursor, then reads single records and parts of them by id from
// the same manager. The offsets returned by the writer are the reference for both.
TEST(quorPDBManager, ScanSingleReadsAndSegments) {
  TempDir dir;
  const std::vector<Points> paths = {numbered(0), numbered(7), numbered(2)};
  const std::vector<std::uint64_t> offsets = quortest::writePartition(dir.file("run_0.Bfloat"), paths);
  quorPDBManager m(dir.file("run_0.Bfloat"));
  // All four fields start with odd values, so the check after the init shows that each one is
  // overwritten: the given partition, byte 0, and -1, -1 for the whole pathway.
  quorPID cursor(5, 99, 3, 4);
  m.initIncPDBAccess(0, cursor);
  EXPECT_EQ(cursor, quorPID(0, 0, -1, -1));
  for (int k = 0; k < 3; ++k) {
    // Before a read the cursor names the record about to be read, and a successful read moves it
    // to the start of the following one.
    EXPECT_EQ(cursor.nFileOffset, offsets[static_cast<std::size_t>(k)]);
    auto p = m.getNextIncPDBPathway(cursor);
    expectSame(p.get(), paths[static_cast<std::size_t>(k)]);
    EXPECT_EQ(p->getAlgorithmID(), 2);
    EXPECT_EQ(m.lastStatus(), Status::Ok);
  }
  testing::internal::CaptureStderr();
  // After the third read the cursor has passed the last record. The read at the end must return
  // null and leave the cursor just there.
  const quorPID atEnd = cursor;
  EXPECT_EQ(m.getNextIncPDBPathway(cursor), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: We have reached the end of the pathway file...perhaps prematurely.\n");
  EXPECT_EQ(m.lastStatus(), Status::End);
  EXPECT_EQ(cursor, atEnd);
  // After the end the partition opens again for any valid id.
  std::uint64_t next = 0;
  // The optional second argument receives the byte where the following record starts, here that of
  // the 10-point record.
  auto first = m.getPathwayByPID(quorPID(0, static_cast<std::uint32_t>(offsets[0]), -1, -1), &next);
  expectSame(first.get(), paths[0]);
  EXPECT_EQ(next, offsets[1]);
  // Segments: 2..5 of the 10-point record; -1, -1 all of it; a negative
  // first point means point 0.
  struct Case {
    // Both ends of a segment are inclusive: 2..5 gives 5 - 2 + 1 = 4 points. A last point of -1
    // means the final one, so 6, -1 gives points 6..9, also 4. Equal ends are allowed and give one
    // point.
    std::int16_t a, b;
    int first, count;
  } cases[] = {{2, 5, 2, 4}, {-1, -1, 0, 10}, {-3, 4, 0, 5}, {6, -1, 6, 4}, {9, 9, 9, 1}};
  for (const Case& c : cases) {
    auto p = m.getPathwayByPID(quorPID(0, static_cast<std::uint32_t>(offsets[1]), c.a, c.b));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->getNumPoints(), c.count);
    EXPECT_EQ(p->points()[0], paths[1][static_cast<std::size_t>(c.first)]);
  }
}

TEST(quorPDBManager, ASegmentOutsideItsRecordReadsAsNull) {
  TempDir dir;
  const std::vector<std::uint64_t> offsets = quortest::writePartition(dir.file("run_0.Bfloat"), {numbered(7)});
  quorPDBManager m(dir.file("run_0.Bfloat"));
  // The record has 10 points, so 9 is the highest index. The four ids have a last point of 10, a
  // first point of 10, ends in reverse order, and an open first point with a last point of 10.
  for (const quorPID& id : {quorPID(0, 0, 0, 10), quorPID(0, 0, 10, -1), quorPID(0, 0, 5, 3), quorPID(0, 0, -1, 10)}) {
    testing::internal::CaptureStderr();
    // Zero would be a valid offset, so the check below proves that a failed read overwrites it
    // with the largest 64-bit value, which cannot be mistaken for the next record.
    std::uint64_t next = 0;
    EXPECT_EQ(m.getPathwayByPID(id, &next), nullptr) << id.getString();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to load pathway segment."), std::string::npos);
    EXPECT_EQ(m.lastStatus(), Status::BadSegment);
    EXPECT_EQ(next, std::numeric_limits<std::uint64_t>::max());
    EXPECT_NE(m.getPathwayByPID(quorPID(0, 0, 0, 9)), nullptr);  // opened again
  }
}

// A scan returns null both at the end and on damage, so a caller has to ask lastStatus before
// treating null as a finished partition.
TEST(quorPDBManager, AScanFailsOnACorruptRecordAndTellsItFromTheEnd) {
  TempDir dir;
  const std::string name = dir.file("run_0.Bfloat");
  const std::vector<std::uint64_t> offsets = quortest::writePartition(name, {numbered(1), numbered(2), numbered(3)});
  std::vector<unsigned char> bytes = readFileBytes(name);
  // The second record's point count becomes not a number.
  kelvane::storeBE<float>(bytes.data() + offsets[1] + 4, std::numeric_limits<float>::quiet_NaN());
  writeFileBytes(name, bytes);
  quorPDBManager m(name);
  quorPID cursor;
  // Damage in the second record must not affect the first, which is still read normally before the
  // scan fails.
  m.initIncPDBAccess(0, cursor);
  EXPECT_NE(m.getNextIncPDBPathway(cursor), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(m.getNextIncPDBPathway(cursor), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.lastStatus(), Status::Corrupt);
  // The message gives the byte where the bad record starts, not the byte of the bad value four
  // bytes further on.
  EXPECT_EQ(m.lastError(), "Partition " + name + ": corrupt pathway record at byte " + std::to_string(offsets[1]) + ".");
  // A record cut short at the end of the file is corrupt too.
  const std::vector<std::uint64_t> o2 = quortest::writePartition(name, {numbered(1), numbered(2)});
  bytes = readFileBytes(name);
  // Five bytes are fewer than the last point's three floats take, so the first record stays whole
  // and only the second runs out of data.
  bytes.resize(bytes.size() - 5);
  writeFileBytes(name, bytes);
  // The same manager reads the rewritten file, so the init must drop the failed state of the scan
  // before.
  m.initIncPDBAccess(0, cursor);
  testing::internal::CaptureStderr();
  EXPECT_NE(m.getNextIncPDBPathway(cursor), nullptr);
  EXPECT_EQ(m.getNextIncPDBPathway(cursor), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.lastStatus(), Status::Corrupt);
  // A failed read leaves the cursor on the record that failed, so its position can still be
  // reported.
  EXPECT_EQ(cursor.nFileOffset, o2[1]);
}

TEST(quorPDBManager, APartitionThatIsThereButCannotBeOpenedIsNotAMissingOne) {
  TempDir dir;
  quorPDBManager m(dir.file("run_0.Bfloat"));
  testing::internal::CaptureStderr();
  // The manager was given partition 0 as its root, but the file opened is the one whose name is
  // built for number 2.
  EXPECT_FALSE(m.openPartitionFile(2));
  EXPECT_EQ(m.lastStatus(), Status::NoFile);
  EXPECT_EQ(m.lastError(), "Cannot open the partition " + dir.file("run_2.Bfloat") + ": No such file or directory.");
  // A folder under the partition's name exists but cannot be read as a file. Permission bits would
  // not serve as well, since they do not stop a root user.
  std::filesystem::create_directories(dir.file("run_2.Bfloat/keep"));
  quorPID cursor;
  m.initIncPDBAccess(2, cursor);
  EXPECT_EQ(m.getNextIncPDBPathway(cursor), nullptr);
  EXPECT_EQ(m.lastStatus(), Status::Unreadable);
  EXPECT_EQ(m.lastError(), "Cannot open the partition " + dir.file("run_2.Bfloat") + ": Is a directory.");
  // Both failures print the same warning, one from the direct open and one from the scan, so only
  // lastStatus and lastError tell a missing partition from an unreadable one.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Could not find PDB file: " + dir.file("run_2.Bfloat") + "\n" +
                "Warning: Could not find PDB file: " + dir.file("run_2.Bfloat") + "\n");
}

TEST(quorPDBManager, MissingPartitionsAndCompressedOnes) {
  TempDir dir;
  quorPDBManager m(dir.file("run_0.Bfloat"));
  quorPID cursor;
  // Starting a scan on a missing partition does not report it; the warning and the status come
  // with the first read.
  m.initIncPDBAccess(3, cursor);
  testing::internal::CaptureStderr();
  EXPECT_EQ(m.getNextIncPDBPathway(cursor), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Could not find PDB file: " + dir.file("run_3.Bfloat") + "\n");
  EXPECT_EQ(m.lastStatus(), Status::NoFile);

  // One pathway is long enough to be compressed and one is too short for it, so the scan has to
  // handle both kinds of record in the same partition.
  const std::vector<Points> paths = {line({0.5f, 0.5f, 0.5f}, {30.5f, 8.5f, 3.5f}, 60), numbered(1)};
  const std::vector<std::uint64_t> offsets = quortest::writePartition(dir.file("c_2.SBfloat"), paths, true);
  quorPDBManager c(dir.file("c_0.SBfloat"));
  c.initIncPDBAccess(2, cursor);
  auto p = c.getNextIncPDBPathway(cursor);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->getNumPoints(), 60);  // decompressed to the full count
  // The cursor moves by the record's stored size in the file, not by the size its 60 points would
  // take uncompressed.
  EXPECT_EQ(cursor.nFileOffset, offsets[1]);
  expectSame(c.getNextIncPDBPathway(cursor).get(), paths[1]);  // copied when short
}

// The result has one entry for each id, in the order of the ids, with null for those that could
// not be read.
TEST(quorPDBManager, ListsOfIds) {
  TempDir dir;
  const std::vector<std::uint64_t> o0 = quortest::writePartition(dir.file("r_0.Bfloat"), {numbered(1), numbered(2)});
  const quorPDBManager m(dir.file("r_0.Bfloat"));
  // The ids go backwards within partition 0, switch to partition 1 and return to a record already
  // asked for, so neither file order nor distinct ids are required.
  const std::vector<quorPID> ids = {quorPID(0, static_cast<std::uint32_t>(o0[1]), 1, 3), quorPID(0, 0, -1, -1),
                                    quorPID(1, 0, -1, -1), quorPID(0, 0, -1, -1)};
  testing::internal::CaptureStderr();
  auto missing = m.getPathwayByPID(ids);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Could not find PDB file: " + dir.file("r_1.Bfloat") + "\n");
  ASSERT_EQ(missing.size(), 4u);
  EXPECT_EQ(missing[0]->getNumPoints(), 3);
  expectSame(missing[1].get(), numbered(1));
  EXPECT_EQ(missing[2], nullptr);
  // A missing partition ends the loading: this id equals the second one, which was read, yet it
  // stays null because it comes after the failure.
  EXPECT_EQ(missing[3], nullptr);

  quortest::writePartition(dir.file("r_1.Bfloat"), {numbered(5)});
  std::vector<quorPID> withBad = ids;
  // The record at byte 0 has four points, so 40 is far beyond it. The id comes last, and the four
  // before it must still load.
  withBad.push_back(quorPID(0, 0, 2, 40));  // a segment beyond its record
  testing::internal::CaptureStderr();
  auto all = m.getPathwayByPID(withBad);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Warning: Failure loading pathway!!\nPID: FileNum: 0 Offset: 0 sID1: 2 sID2: 40\n"),
            std::string::npos)
      << err;
  expectSame(all[2].get(), numbered(5));
  expectSame(all[3].get(), numbered(1));
  EXPECT_EQ(all[4], nullptr);
  // An empty list gives an empty result and needs no partition.
  EXPECT_TRUE(m.getPathwayByPID(std::vector<quorPID>{}).empty());
}

// Each successful load from a present file replaces the list, and a refused or missing file leaves
// it as it was.
TEST(quorPDBManager, IdFiles) {
  TempDir dir;
  std::vector<spPID> five;
  for (int i = 0; i < 5; ++i) five.push_back(spPID(new quorPID(0, static_cast<std::uint32_t>(100 * i), 1, 9)));
  ASSERT_TRUE(quorPID::savePIDFile(dir.file("m.pid").c_str(), five, true));
  // Loading ids needs no database root, as no partition is opened for it.
  quorPDBManager m;
  struct Case {
    int count;
    std::size_t loaded;
  } cases[] = {{2, 2}, {-1, 5}, {0, 0}, {7, 5}};
  // A count limits how many ids are taken, and -1 takes them all. Asking for 7 of 5 is no error
  // and gives 5, while 0 gives an empty list.
  for (const Case& c : cases) {
    ASSERT_TRUE(m.loadPIDFile(dir.file("m.pid").c_str(), c.count));
    EXPECT_EQ(m.getNumPathwayPIDs(), c.loaded) << c.count;
  }
  ASSERT_TRUE(m.loadPIDFile(dir.file("m.pid").c_str(), -1));
  EXPECT_EQ(m.getPathwayPID(3), quorPID(0, 300, 1, 9));
  // Five ids have indices 0..4, so index 5 is just past the end and yields the "no fascicle" id
  // instead of reading outside the list.
  EXPECT_EQ(m.getPathwayPID(5), NOFASC);
  // A missing file keeps the list; a file of 33 bytes is refused.
  EXPECT_TRUE(m.loadPIDFile(dir.file("none.pid").c_str(), -1));
  EXPECT_EQ(m.getNumPathwayPIDs(), 5u);
  std::vector<unsigned char> bytes = readFileBytes(dir.file("m.pid"));
  // 33 bytes hold three whole ids and three bytes more. The file is refused as a whole; the three
  // complete ids are not loaded.
  bytes.resize(33);
  writeFileBytes(dir.file("bad.pid"), bytes);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m.loadPIDFile(dir.file("bad.pid").c_str(), -1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Id file " + dir.file("bad.pid") + " holds 33 bytes, not a whole number of 10-byte ids: refused.\n");
  EXPECT_EQ(m.getNumPathwayPIDs(), 5u);
  // A folder in the file's place is there, and cannot be read: refused with
  // the system's reason, not taken for "no model".
  std::filesystem::create_directories(dir.file("dir.pid/keep"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m.loadPIDFile(dir.file("dir.pid").c_str(), -1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot read the id file " + dir.file("dir.pid") + ": Is a directory.\n");
  EXPECT_EQ(m.getNumPathwayPIDs(), 5u);
  m.clearPathwayPIDs();
  EXPECT_EQ(m.getNumPathwayPIDs(), 0u);
}

namespace {

// 1 mm voxels 0..49 along x; gray matter and mask at the given x voxels.
struct Line40 {
  quorData I;
  std::unique_ptr<DTIPathway> p;
  // Points lie 1 mm apart at voxel centres, point i at x = i + 0.5, so a point's index equals its
  // voxel's x. The expected labels and pairs below can therefore be read straight from the voxel
  // lists.
  Line40(std::vector<int> gm, std::vector<int> masked, int points = 40) {
    quortest::setGrid(I, {0, 49, 0, 1, 0, 1}, 1, 1, 1);
    // With an empty list the volume stays null, which differs from a volume of zeros: it selects
    // the rule that the pathway's ends are the anchors.
    if (!gm.empty()) {
      I.volGM = std::make_unique<DTIVolume<float>>(50, 2, 2, 1, 1.0, 1.0, 1.0, 0.0f);
      for (int x : gm) I.volGM->setScalar(1.0f, static_cast<unsigned>(x), 0, 0);
    }
    // The mask is 1 everywhere except at the listed voxels, and a zero breaks the pathway there.
    I.volMask = std::make_unique<DTIVolume<float>>(50, 2, 2, 1, 1.0, 1.0, 1.0, 1.0f);
    for (int x : masked) I.volMask->setScalar(0.0f, static_cast<unsigned>(x), 0, 0);
    p = pathway(line({0.5f, 0.5f, 0.5f}, {points - 0.5f, 0.5f, 0.5f}, points));
  }
};

// Checks that each sub-fascicle keeps the partition and offset of its parent id, then reduces it
// to its two end points for comparison.
std::vector<std::pair<int, int>> pairsOf(const std::vector<quorPID>& ids) {
  std::vector<std::pair<int, int>> out;
  for (const quorPID& id : ids) {
    EXPECT_EQ(id.FileNum, 4);
    EXPECT_EQ(id.nFileOffset, 1234u);
    out.emplace_back(id.sID1, id.sID2);
  }
  return out;
}

// The segment 17, 18 is a decoy: results must carry their own end points, so this pair must not
// turn up in them.
const quorPID kPid(4, 1234, 17, 18);

}  // namespace

TEST(quorPDBManager, AnchorLabelsAndSubFascicles) {
  // Anchors 3 and 10 lie before the break at 20 and share label 1; anchor 30 lies after it and
  // gets 2. Only anchors with equal labels are paired, so 3..10 is found and nothing crosses the
  // break.
  Line40 a({3, 10, 30}, {20});
  for (float diameter : {0.0f, 1.0f}) {
    quorVoxFasc vf;
    std::vector<unsigned int> type;
    quorPDBManager::voxelizeMarkSub(vf, type, a.p.get(), a.I, diameter);
    std::vector<unsigned int> expect(40, 0);
    expect[3] = expect[10] = 1;
    expect[30] = 2;  // still open at the end: keeps its label
    EXPECT_EQ(type, expect) << diameter;
    std::vector<quorPID> out;
    quorPDBManager::findAllSubFasc(out, kPid, vf, type, a.I, 5, diameter);
    EXPECT_EQ(pairsOf(out), (std::vector<std::pair<int, int>>{{3, 10}})) << diameter;
  }
  // Without a break all three anchors share a label, and each pair of them is a candidate, not
  // just neighbours: their distances are 7, 22 and 15.
  Line40 b({3, 10, 25}, {});
  quorVoxFasc vf;
  std::vector<unsigned int> type;
  quorPDBManager::voxelizeMarkSub(vf, type, b.p.get(), b.I, 0.0f);
  std::vector<quorPID> out = {NOFASC};  // not cleared
  quorPDBManager::findAllSubFasc(out, kPid, vf, type, b.I, 5, 0.0f);
  ASSERT_EQ(out.size(), 4u);
  out.erase(out.begin());
  EXPECT_EQ(pairsOf(out), (std::vector<std::pair<int, int>>{{3, 10}, {3, 25}, {10, 25}}));
  out.clear();
  // With a minimum of 20 only 3..25, at 22, is long enough; 10..25 at 15 and 3..10 at 7 drop out.
  quorPDBManager::findAllSubFasc(out, kPid, vf, type, b.I, 20, 0.0f);
  EXPECT_EQ(pairsOf(out), (std::vector<std::pair<int, int>>{{3, 25}}));
  // A single anchor before a break goes back to 0.
  Line40 c({3, 12, 30}, {8});
  quorPDBManager::voxelizeMarkSub(vf, type, c.p.get(), c.I, 0.0f);
  EXPECT_EQ(type[3], 0u);
  // Anchor 3 had no partner before the break at 8, so its label was not used up and the next
  // stretch takes 1 again, unlike the first case, where it took 2.
  EXPECT_EQ(type[12], 1u);
  EXPECT_EQ(type[30], 1u);
}

TEST(quorPDBManager, WithoutGrayMatterTheEndsAreAnchors) {
  Line40 a({}, {}, 30);
  quorVoxFasc vf;
  std::vector<unsigned int> type;
  quorPDBManager::voxelizeMarkSub(vf, type, a.p.get(), a.I, 1.0f);
  std::vector<quorPID> out;
  quorPDBManager::findAllSubFasc(out, kPid, vf, type, a.I, 20, 1.0f);
  EXPECT_EQ(pairsOf(out), (std::vector<std::pair<int, int>>{{0, 29}}));
  out.clear();
  // Points 0 and 29 are 29 mm apart, which falls short of 30 although the pathway has 30 points.
  quorPDBManager::findAllSubFasc(out, kPid, vf, type, a.I, 30, 1.0f);
  EXPECT_TRUE(out.empty());
  // Nothing for a null pathway; nothing from an empty voxelisation.
  quorPDBManager::voxelizeMarkSub(vf, type, nullptr, a.I, 1.0f);
  // The null call returns without touching its outputs, so the labels of the 30-point pathway are
  // still there.
  EXPECT_EQ(type.size(), 30u);
  // One point forms no pair, so a tube has nothing to run along and the earlier voxelisation is
  // replaced by an empty one.
  auto single = pathway({{0.5f, 0.5f, 0.5f}});
  quorPDBManager::voxelizeMarkSub(vf, type, single.get(), a.I, 1.0f);
  EXPECT_EQ(vf.size(), 0u);
  quorPDBManager::findAllSubFasc(out, kPid, vf, type, a.I, 1, 1.0f);
  EXPECT_TRUE(out.empty());
}

TEST(quorPDBManager, CuttingSubFascicles) {
  Line40 a({}, {}, 30);
  quorVoxFasc full;
  std::vector<unsigned int> type;
  quorPDBManager::voxelizeMarkSub(full, type, a.p.get(), a.I, 1.0f);
  // Thirty points make 29 pairs, numbered 0 to 28. The cuts below rely on this numbering, so the
  // test stops here if it does not hold.
  ASSERT_EQ(full.vF.back(), 28);
  quorVoxFasc sub;
  // Pair k joins points k and k + 1, so cutting a tube at points 4..12 takes pairs 4..11: the last
  // pair is one below the last point.
  ASSERT_TRUE(quorPDBManager::getSubFascFromFasc(sub, quorPID(0, 0, 4, 12), full, 1.0f));
  // The entries of pairs 4..11 (voxels 4..12), merged.
  quorVoxFasc expect;
  for (std::size_t e = 0; e < full.size(); ++e)
    if (full.vF[e] >= 4 && full.vF[e] <= 11) {
      expect.vV.push_back(full.vV[e]);
      expect.vT.push_back(full.vT[e]);
      expect.vP.push_back(full.vP[e]);
    }
  // Neighbouring pairs both enter the voxel of the point they share, so the selected entries
  // repeat voxels until they are merged.
  expect.unique_vox();
  EXPECT_EQ(sub.vV, expect.vV);
  EXPECT_EQ(sub.vP, expect.vP);
  EXPECT_EQ(sub.vV.front(), (quorVoxel{4, 0, 0}));
  EXPECT_EQ(sub.vV.back(), (quorVoxel{12, 0, 0}));
  // A negative first point means point 0.
  ASSERT_TRUE(quorPDBManager::getSubFascFromFasc(sub, quorPID(0, 0, -1, 3), full, 1.0f));
  EXPECT_EQ(sub.vV.front(), (quorVoxel{0, 0, 0}));
  EXPECT_EQ(sub.vV.back(), (quorVoxel{3, 0, 0}));
  // Thin: the points themselves.
  quorVoxFasc thin;
  quorPDBManager::voxelizeMarkSub(thin, type, a.p.get(), a.I, 0.0f);
  // A thin voxelisation is cut by points instead of pairs, so 2..29 keeps both ends and gives 29 -
  // 2 + 1 = 28 entries.
  ASSERT_TRUE(quorPDBManager::getSubFascFromFasc(sub, quorPID(0, 0, 2, 29), thin, 0.0f));
  EXPECT_EQ(sub.size(), 28u);

  EXPECT_FALSE(quorPDBManager::getSubFascFromFasc(sub, NOFASC, full, 1.0f));
  // A tube needs more than one pair: points 11, 12 leave only pair 11 as both first and last, and
  // are refused. Thin, the same rule applies to the points, as in 7, 7. Unlike in a read by id, a
  // negative last point does not mean the end here.
  struct Case {
    const char* what;
    quorPID id;
    float diameter;
    long n;
  } refused[] = {{"last point beyond the pathway", quorPID(0, 0, 4, 30), 1.0f, 30},
                 {"negative last point", quorPID(0, 0, 4, -1), 1.0f, 30},
                 {"first not below last (tube)", quorPID(0, 0, 11, 12), 1.0f, 30},
                 {"reversed", quorPID(0, 0, 20, 10), 1.0f, 30},
                 {"first not below last (thin)", quorPID(0, 0, 7, 7), 0.0f, 30},
                 {"first beyond the pathway", quorPID(0, 0, 400, 20), 1.0f, 30}};
  for (const Case& c : refused) {
    testing::internal::CaptureStderr();
    // The voxelisation must be one made with the same diameter, since the diameter decides whether
    // the id is matched to pairs or to points.
    EXPECT_FALSE(quorPDBManager::getSubFascFromFasc(sub, c.id, c.diameter > 0 ? full : thin, c.diameter)) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING!!! Ignoring bad PID for SubFasc!!!!\npid: " +
                                                          c.id.getString() + "\nnvpts: " + std::to_string(c.n) +
                                                          "\nvfFull: \n")
        << c.what;
  }
  // An empty voxelisation, and a range without entries.
  quorVoxFasc empty;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(quorPDBManager::getSubFascFromFasc(sub, quorPID(0, 0, 0, 1), empty, 1.0f));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("nvpts: 0\n"), std::string::npos);
  // The entries belong to 0 and 5 only, so points 1..3 lie within the pathway but select nothing.
  // That is refused with a warning instead of returning an empty sub-fascicle as a success.
  quorVoxFasc gaps;
  gaps.vV = {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {6, 0, 0}};
  gaps.vT.assign(4, Vector3<float>(1, 0, 0));
  gaps.vP.assign(4, 0.0f);
  gaps.vF = {0, 0, 5, 5};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(quorPDBManager::getSubFascFromFasc(sub, quorPID(0, 0, 1, 3), gaps, 0.0f));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("WARNING!!!"), std::string::npos);
}

TEST(quorPDBManager, OffsetsBeyond32Bits) {
  TempDir dir;
  const std::string name = dir.file("big_0.Bfloat");
  // A record starting 20 bytes below 4 GiB ends beyond it; with a successor
  // the scan cannot name the next record and fails, without one it ends.
  const Points ten = numbered(7);
  // The record is built in memory so that the same bytes can be placed at any offset, and so that
  // its exact size is known.
  std::ostringstream rec(std::ios::binary);
  auto p = pathway(ten);
  DTIPathwayIO::savePathwayBFLOAT(p.get(), rec, false);
  const std::string bytes = rec.str();
  // This is byte 4294967275, which still fits the 32-bit offset of an id. The ten points alone
  // take 120 bytes, so the record's end does not fit.
  const std::uint64_t at = 0xFFFFFFFFull - 20;
  for (bool successor : {true, false}) {
    // Truncating matters in the second round, where it removes the successor left by the first.
    const int fd = ::open(name.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Writing far past the end leaves a hole before the record, which takes no disk space where
    // sparse files are supported.
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
    if (successor) {
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at + bytes.size())),
                static_cast<ssize_t>(bytes.size()));
    }
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    // Blocks are counted in units of 512 bytes. More than 64 MiB in use means the hole was really
    // filled, so the file is removed and the test skipped.
    if (static_cast<std::uint64_t>(st.st_blocks) * 512 > (64u << 20)) {
      ::unlink(name.c_str());
      GTEST_SKIP() << "the file system here does not keep sparse files";
    }
    quorPDBManager m(name);
    std::uint64_t next = 0;
    // A single read works in both rounds, because the following offset is handed back in 64 bits
    // and no cursor has to hold it.
    expectSame(m.getPathwayByPID(quorPID(0, static_cast<std::uint32_t>(at), -1, -1), &next).get(), ten);
    EXPECT_EQ(next, at + bytes.size());
    EXPECT_GT(next, 0xFFFFFFFFull);
    // The cursor is placed by hand, since a scan from byte 0 would meet the hole and not a record.
    quorPID cursor(0, static_cast<std::uint32_t>(at), -1, -1);
    auto first = m.getNextIncPDBPathway(cursor);
    if (successor) {
      // The record itself is readable, but the scan fails at once: returning it would leave the
      // cursor unable to name the successor, which would then be lost unnoticed.
      EXPECT_EQ(first, nullptr);
      EXPECT_EQ(m.lastStatus(), Status::OffsetRange);
      EXPECT_NE(m.lastError().find("Partition " + name + " goes on beyond byte 4294967295"), std::string::npos)
          << m.lastError();
    } else {
      expectSame(first.get(), ten);
      EXPECT_EQ(cursor.nFileOffset, at);  // cannot move past the end
      // The cursor still names the record just read, so the manager itself has to remember that
      // the scan is over; otherwise the same pathway would come back forever.
      EXPECT_EQ(m.getNextIncPDBPathway(cursor), nullptr);
      EXPECT_EQ(m.lastStatus(), Status::End);
      // A new scan starts afresh.
      m.initIncPDBAccess(0, cursor);
      cursor.nFileOffset = static_cast<std::uint32_t>(at);
      // The init cleared that memory, so the same offset can be read again.
      EXPECT_NE(m.getNextIncPDBPathway(cursor), nullptr);
    }
  }
  ::unlink(name.c_str());
}

TEST(quorPDBManager, EveryPartitionReadByIdStaysOpen) {
  // Ids alternating between partitions (a model after an election) each
  // read through their partition's own stream, opened once: removing the
  // files after the first reads does not stop later reads.
  TempDir dir;
  const std::vector<std::uint64_t> o0 =
      quortest::writePartition(dir.file("m_0.Bfloat"), {numbered(1), numbered(2), numbered(3)});
  const std::vector<std::uint64_t> o1 = quortest::writePartition(dir.file("m_1.Bfloat"), {numbered(7), numbered(8)});
  quorPDBManager m(dir.file("m_0.Bfloat"));
  const auto id = [](int file, std::uint64_t offset) {
    return quorPID(static_cast<std::int16_t>(file), static_cast<std::uint32_t>(offset), -1, -1);
  };
  // These two reads open both partitions, the second while the first stays open.
  expectSame(m.getPathwayByPID(id(1, o1[1])).get(), numbered(8));
  expectSame(m.getPathwayByPID(id(0, o0[2])).get(), numbered(3));
  // On POSIX systems a removed file stays readable through streams already open, while opening it
  // again by name fails. Any reopening when switching partitions would thus show up as a null
  // pathway below.
  ASSERT_EQ(::unlink(dir.file("m_0.Bfloat").c_str()), 0);
  ASSERT_EQ(::unlink(dir.file("m_1.Bfloat").c_str()), 0);
  // The order 1, 0, 0, 1 mixes switches with repeated reads and goes backwards in both files, so
  // each stream must be positioned anew for each id.
  for (int round = 0; round < 2; ++round) {
    expectSame(m.getPathwayByPID(id(1, o1[0])).get(), numbered(7));
    expectSame(m.getPathwayByPID(id(0, o0[0])).get(), numbered(1));
    expectSame(m.getPathwayByPID(id(0, o0[1])).get(), numbered(2));
    expectSame(m.getPathwayByPID(id(1, o1[1])).get(), numbered(8));
  }
  // A new root closes them all.
  m.setPDBRoot(dir.file("m_0.Bfloat"));
  testing::internal::CaptureStderr();
  // The root is the same text as before, yet setting it drops the open streams. The read must open
  // the file by name again, and that fails because it was removed.
  EXPECT_EQ(m.getPathwayByPID(id(0, o0[0])), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not find PDB file"), std::string::npos);
  EXPECT_EQ(m.lastStatus(), Status::NoFile);
}
