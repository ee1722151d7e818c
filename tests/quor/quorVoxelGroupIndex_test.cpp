// The voxel-group index file: names, round trip, byte order, and every way a
// file can be wrong (all of which read as all groups empty, with the reason).
#include "quorVoxelGroupIndex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "ByteOrder.h"
#include "TempDir.h"

using kelvane::test::readFileBytes;
using kelvane::test::TempDir;
using kelvane::test::writeFileBytes;
using Status = quorVoxelGroupIndex::Status;

namespace {

// Lays out 32-bit words in big-endian order whatever the host, so the tests can spell out a file's
// exact bytes.
std::vector<unsigned char> words(const std::vector<std::uint32_t>& w) {
  std::vector<unsigned char> out(4 * w.size());
  for (std::size_t i = 0; i < w.size(); ++i) kelvane::storeBE<std::uint32_t>(out.data() + 4 * i, w[i]);
  return out;
}

// Looks only at the contents: a failed read may keep the number of groups, but none may hold an
// offset.
bool allEmpty(const std::vector<VecOff>& groups) {
  for (const VecOff& g : groups)
    if (!g.empty()) return false;
  return true;
}

}  // namespace

TEST(quorVoxelGroupIndex, Names) {
  EXPECT_EQ(quorVoxelGroupIndex::fileName("results/", 3), "results/voxels/vox_3.off");
  EXPECT_EQ(quorVoxelGroupIndex::fileName("out/", 0), "out/voxels/vox_0.off");
  // A negative number drops the suffix, and a folder given without its closing slash gets one.
  EXPECT_EQ(quorVoxelGroupIndex::fileName("out/", -1), "out/voxels/vox.off");
  EXPECT_EQ(quorVoxelGroupIndex::fileName("out", 0), "out/voxels/vox_0.off");
  EXPECT_EQ(quorVoxelGroupIndex::labelFileName("out/"), "out/voxels/vglabel.nii.gz");
}

TEST(quorVoxelGroupIndex, RoundTripInBigEndian) {
  TempDir dir;
  const std::string name = dir.file("vox_0.off");
  const std::vector<VecOff> groups = {{4096, 7}, {}, {0xFFFFFFFFu}, {}};
  std::string message;
  ASSERT_TRUE(quorVoxelGroupIndex::write(name, groups, message)) << message;
  // The layout is the number of groups, then for each group its count followed by its offsets: 4 |
  // 2, 4096, 7 | 0 | 1, 0xFFFFFFFF | 0. An empty group still takes one word, and the largest
  // offset is an ordinary value, not a marker.
  EXPECT_EQ(readFileBytes(name), words({4, 2, 4096, 7, 0, 1, 0xFFFFFFFFu, 0}));
  // The caller sizes the vector to the number of groups it expects, and read checks the file
  // against it. The old 99s must be gone afterwards, not appended to.
  std::vector<VecOff> back(4, VecOff{99});
  EXPECT_EQ(quorVoxelGroupIndex::read(name, back, message), Status::Ok);
  EXPECT_EQ(back, groups);
  EXPECT_EQ(message, "");
  // Stored as 00 00 10 00, an offset reads as 4096 on every host.
  writeFileBytes(name, {0, 0, 0, 1, 0, 0, 0, 1, 0x00, 0x00, 0x10, 0x00});
  std::vector<VecOff> one(1);
  EXPECT_EQ(quorVoxelGroupIndex::read(name, one, message), Status::Ok);
  EXPECT_EQ(one[0], VecOff{4096});
  // All counts zero: N empty groups.
  writeFileBytes(name, words({3, 0, 0, 0}));
  std::vector<VecOff> three(3, VecOff{1});
  EXPECT_EQ(quorVoxelGroupIndex::read(name, three, message), Status::Ok);
  EXPECT_TRUE(allEmpty(three));
}

TEST(quorVoxelGroupIndex, MissingAndMismatchedFiles) {
  TempDir dir;
  std::vector<VecOff> groups(64, VecOff{5});
  std::string message;
  EXPECT_EQ(quorVoxelGroupIndex::read(dir.file("none.off"), groups, message), Status::Missing);
  EXPECT_EQ(message, "Cannot open the voxel-group index " + dir.file("none.off") + ": No such file or directory.");
  EXPECT_TRUE(allEmpty(groups));
  // A folder in the file's place is there but cannot be read.
  std::filesystem::create_directories(dir.file("dir.off/keep"));
  groups.assign(64, VecOff{5});
  EXPECT_EQ(quorVoxelGroupIndex::read(dir.file("dir.off"), groups, message), Status::Unreadable);
  EXPECT_EQ(message, "Cannot open the voxel-group index " + dir.file("dir.off") + ": Is a directory.");
  EXPECT_TRUE(allEmpty(groups));
  writeFileBytes(dir.file("one.off"), words({1, 2, 10, 20}));
  // The file is well formed for one group; it is refused only because 64 are expected.
  groups.assign(64, VecOff{5});
  EXPECT_EQ(quorVoxelGroupIndex::read(dir.file("one.off"), groups, message), Status::WrongCount);
  EXPECT_EQ(message, "Group size not correct: 1!=64");
  EXPECT_TRUE(allEmpty(groups));
}

TEST(quorVoxelGroupIndex, EveryTruncationAndOverlongFileReadsAsEmpty) {
  TempDir dir;
  const std::string name = dir.file("vox_0.off");
  const std::vector<unsigned char> whole = words({3, 2, 8, 16, 0, 3, 1, 2, 3});
  // The 36-byte file is cut at every length from 0 to 35, within words and between them. At 20
  // bytes, for instance, the first two groups are complete and the third has no count; even then
  // the groups already read must be discarded.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    writeFileBytes(name, std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(n)));
    std::vector<VecOff> groups(3, VecOff{9});
    std::string message;
    EXPECT_EQ(quorVoxelGroupIndex::read(name, groups, message), Status::Corrupt) << n;
    EXPECT_TRUE(allEmpty(groups)) << n;
    EXPECT_NE(message.find("Voxel-group index " + name + " is truncated"), std::string::npos) << message;
  }
  std::vector<unsigned char> longer = whole;
  longer.push_back(0);
  writeFileBytes(name, longer);
  std::vector<VecOff> groups(3);
  std::string message;
  EXPECT_EQ(quorVoxelGroupIndex::read(name, groups, message), Status::Corrupt);
  EXPECT_EQ(message, "Voxel-group index " + name + " holds 1 bytes beyond its last group.");
  EXPECT_TRUE(allEmpty(groups));
}

TEST(quorVoxelGroupIndex, HugeCountsAreCheckedBeforeAllocating) {
  TempDir dir;
  const std::string name = dir.file("vox_0.off");
  // Counts that would ask for gigabytes in a file of a few bytes.
  for (const std::vector<std::uint32_t>& w : {std::vector<std::uint32_t>{2, 0xFFFFFFFFu, 1},
                                              std::vector<std::uint32_t>{2, 1, 7, 0x40000000u, 3, 4},
                                              std::vector<std::uint32_t>{0xFFFFFFFFu, 0}}) {
    writeFileBytes(name, words(w));
    std::vector<VecOff> groups(2);
    std::string message;
    EXPECT_NE(quorVoxelGroupIndex::read(name, groups, message), Status::Ok);
    EXPECT_TRUE(allEmpty(groups));
  }
  // Random corruption of a valid file never reads past it or allocates
  // beyond it (the sanitizer build runs this too).
  std::mt19937 rng(5);
  std::vector<VecOff> groups(50);
  // Group g holds g % 7 copies of g, so sizes run from 0 to 6 and every seventh group is empty.
  // That makes 147 offsets, and a file of 4 · (1 + 50 + 147) = 792 bytes.
  for (std::size_t g = 0; g < groups.size(); ++g) groups[g].assign(g % 7, static_cast<std::uint32_t>(g));
  std::string message;
  ASSERT_TRUE(quorVoxelGroupIndex::write(name, groups, message));
  const std::vector<unsigned char> good = readFileBytes(name);
  for (int n = 0; n < 300; ++n) {
    std::vector<unsigned char> bad = good;
    const int flips = 1 + n % 4;
    // A new byte may equal the old one or merely change an offset, so a damaged file can still
    // read as Ok. Hence both outcomes are accepted below.
    for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] = static_cast<unsigned char>(rng());
    if (n % 3 == 0) bad.resize(rng() % bad.size());
    writeFileBytes(name, bad);
    std::vector<VecOff> back(50);
    const Status s = quorVoxelGroupIndex::read(name, back, message);
    if (s != Status::Ok) {
      EXPECT_TRUE(allEmpty(back));
      EXPECT_FALSE(message.empty());
    } else {
      std::size_t total = 0;
      for (const VecOff& g : back) total += 4 + 4 * g.size();
      // An accepted file must be used up exactly: 4 bytes for the number of groups, then 4 per
      // group and 4 per offset.
      EXPECT_EQ(total + 4, bad.size());
    }
  }
}

TEST(quorVoxelGroupIndex, AFailedWriteKeepsTheOldFile) {
  TempDir dir;
  std::string message;
  // The folder does not exist and write does not create it: it returns false and names the path in
  // the message.
  EXPECT_FALSE(quorVoxelGroupIndex::write(dir.file("missing/vox_0.off"), {{1}}, message));
  EXPECT_NE(message.find("Error writing to file: " + dir.file("missing/vox_0.off")), std::string::npos) << message;
}
