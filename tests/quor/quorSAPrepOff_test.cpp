// quorSAPrepOff as a process on the fixture: every index against an
// independent computation of the groups each pathway's points fall in, the
// label volume, the refusals (each exit 1 without hanging), and the MPI
// build under mpirun with 1, 2 and 4 ranks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "ByteOrder.h"
#include "DTIVolumeIO.h"
#include "NiftiFixture.h"
#include "QuorFixture.h"
#include "QuorTestUtil.h"
#include "Subprocess.h"
#include "TempDir.h"

using kelvane::test::fileExists;
using kelvane::test::ProcessResult;
using kelvane::test::QuorFixtureFiles;
using kelvane::test::QuorFixtureOptions;
using kelvane::test::readFileBytes;
using kelvane::test::TempDir;

namespace {

using Index = std::vector<std::vector<std::uint32_t>>;

// The two builds of the program under test. The serial one is started directly; the MPI one is run
// under a rank count, and its presence also decides whether the MPI tests run or skip.
const std::string kSerial = "quor/prepoff/quorSAPrepOff_serial";
const std::string kMPI = "quor/prepoff/quorSAPrepOff";

// One fixture data set in its own temporary directory, with the command line that points the
// program at it. A test can make several output directories from one scene, so different runs
// share the same input.
struct Scene {
  TempDir dir;
  QuorFixtureOptions options;
  QuorFixtureFiles files;
  explicit Scene(int partitions = 4, bool aniso = false) {
    options.partitions = partitions;
    if (aniso) options.anisotropic();
    const std::string err = kelvane::test::writeQuorFixture(dir.file("data"), options, &files);
    // ASSERT cannot be used in a constructor, so a fixture that could not be written is only
    // recorded as a failure here and the test body still runs.
    EXPECT_EQ(err, "");
  }
  // An output directory with its voxels folder.
  std::string out(const std::string& name, bool withVoxels = true) const {
    const std::string d = dir.file(name);
    // The program does not create the voxels folder itself, so it has to exist before a normal
    // run. Passing withVoxels as false leaves it out for the tests of that refusal.
    std::filesystem::create_directories(withVoxels ? d + "/voxels" : d);
    return d;
  }
  // The full command line; extra pairs replace an option's value or add it.
  std::vector<std::string> args(const std::string& out, std::vector<std::string> extra = {}) const {
    // Options and values alternate, and the CommandLine test removes -o and its value by their
    // positions 14 and 15. A pair inserted ahead of -o would make that test drop the wrong option.
    std::vector<std::string> a = {"-0", files.i0, "-r", files.raw, "--val", files.bvals, "--vec", files.bvecs,
                                  "-g", files.gm, "-m", files.mask, "-d", files.root, "-o", out, "-s", files.subText};
    quortest::applyExtra(a, extra);
    return a;
  }
};

ProcessResult run(const std::string& program, const std::vector<std::string>& args, int ranks = 0) {
  return quortest::runQuor(program, kMPI, args, ranks);
}

bool haveMPI() { return quortest::haveProgram(kMPI); }

// Reads an index file on its own terms (big-endian words).
Index readIndex(const std::string& name) {
  // The layout is a group count, then for each group a pathway count followed by that many record
  // offsets. The words 2, 1, 240, 0 mean two groups: the first lists the pathway at offset 240,
  // the second is empty.
  const std::vector<unsigned char> b = readFileBytes(name);
  std::size_t at = 0;
  const auto word = [&]() {
    EXPECT_LE(at + 4, b.size());
    // A read past the end has already failed the expectation above. Yielding 0 keeps the parser
    // inside the buffer and makes the counts that follow 0, so it comes to an end. The literal is
    // unsigned because both returns of the lambda must deduce the same type.
    if (at + 4 > b.size()) return 0u;
    const std::uint32_t v = kelvane::loadBE<std::uint32_t>(b.data() + at);
    at += 4;
    return v;
  };
  Index index(word());
  for (auto& g : index) {
    const std::uint32_t c = word();
    for (std::uint32_t k = 0; k < c; ++k) g.push_back(word());
  }
  // Bytes left over after the last group are a failure too, so the counts must account for the
  // whole file.
  EXPECT_EQ(at, b.size());
  return index;
}

// The image voxel of a coordinate: floor of the quotient rounded to float.
long imageVoxel(float p, float s) { return static_cast<long>(std::floor(static_cast<float>(double(p) / double(s)))); }

// The groups of vox³ blocks that a record's points fall in; a point outside
// the sub box counts as subvolume voxel (0, 0, 0). Records of fewer than two
// points are not indexed.
Index expectedIndex(const QuorFixtureOptions& o, const kelvane::test::QuorFixturePartition& part, const int* sub,
                    int vox = 3) {
  // sub holds the first and last voxel of each axis, both inclusive, and the last is clamped to
  // the image. The number of blocks is rounded up so that a partial block at the far side counts:
  // 10 to 40 in an image of 16 gives 10 to 15, so n is 6, and blocks of 3 make (6 + 2) / 3 = 2.
  long lo[3], n[3], blocks[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = sub[2 * a];
    n[a] = std::min<long>(sub[2 * a + 1], o.dims[a] - 1) - lo[a] + 1;
    blocks[a] = (n[a] + vox - 1) / vox;
  }
  Index index(static_cast<std::size_t>(blocks[0] * blocks[1] * blocks[2]));
  for (const auto& rec : part.records) {
    if (rec.points < 2) continue;
    // A set, because many points of a pathway can fall in the same group while the index lists the
    // pathway there once.
    std::set<long> groups;
    for (const auto& p : rec.xyz) {
      long v[3];
      bool inside = true;
      for (int a = 0; a < 3; ++a) {
        // Relative to the corner of the sub box, since the blocks are counted from there and not
        // from the image origin.
        v[a] = imageVoxel(p[static_cast<std::size_t>(a)], o.voxel[a]) - lo[a];
        inside = inside && v[a] >= 0 && v[a] < n[a];
      }
      if (!inside) v[0] = v[1] = v[2] = 0;
      // x runs fastest, then y, then z. With vox 3 and 4 blocks an axis, box voxel (4, 3, 7) lies
      // in block (1, 1, 2), which is group 1 + 4 + 32 = 37.
      groups.insert(v[0] / vox + blocks[0] * (v[1] / vox) + blocks[0] * blocks[1] * (v[2] / vox));
    }
    // Records are taken in the order the partition lists them, so each group receives its offsets
    // in that order. The comparison with the program's index depends on this order, not just on
    // the same members.
    for (long g : groups) index[static_cast<std::size_t>(g)].push_back(static_cast<std::uint32_t>(rec.offset));
  }
  return index;
}

void expectWellFormed(const Index& index) {
  for (const auto& g : index)
    for (std::size_t k = 1; k < g.size(); ++k) EXPECT_LT(g[k - 1], g[k]);  // ascending, each pathway once
}

std::string indexName(const std::string& out, int rank) {
  return out + "/voxels/vox_" + std::to_string(rank) + ".off";
}

}  // namespace

TEST(quorSAPrepOff, SerialIndexesPartitionZeroAndLabelsTheGroups) {
  Scene s;
  const std::string out = s.out("out");
  const ProcessResult r = run(kSerial, s.args(out));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Seed(s): "), std::string::npos);
  // The first and the last occurrence coincide, so the seed list is printed exactly once.
  EXPECT_EQ(r.err.find("Seed(s): ") , r.err.rfind("Seed(s): "));
  EXPECT_NE(r.err.find("Saving voxel group label file " + out + "/voxels/vglabel.nii.gz...\nLabels saved.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Incrementally searching the PDB for all sub-pathways...\n"), std::string::npos);
  EXPECT_NE(r.err.find("Intersection indexing took "), std::string::npos);
  const Index index = readIndex(indexName(out, 0));
  // The box spans voxels 2 to 13, 12 an axis; groups of 3 give 4 an axis and 4 * 4 * 4 = 64 in
  // all. Although the scene has four partitions, the serial build indexes just the first.
  ASSERT_EQ(index.size(), 64u);
  EXPECT_EQ(index, expectedIndex(s.options, s.files.partitions[0], s.options.sub));
  expectWellFormed(index);
  // The labels: the group of each voxel of the sub box, 0 outside it.
  std::unique_ptr<DTIVolume<float>> label(
      DTIVolumeIO::loadScalarVolumeNifti((out + "/voxels/vglabel.nii.gz").c_str()));
  ASSERT_TRUE(label);
  ASSERT_EQ(label->iDim, 16u);
  EXPECT_EQ(label->voxSize[0], 2.0);
  for (unsigned z = 0; z < 16; ++z)
    for (unsigned y = 0; y < 16; ++y)
      for (unsigned x = 0; x < 16; ++x) {
        const bool in = x >= 2 && x <= 13 && y >= 2 && y <= 13 && z >= 2 && z <= 13;
        // The coordinates are unsigned, so x - 2 would wrap around below 2; testing in first keeps
        // such voxels out of the formula. Voxel (13, 13, 13) gets 3 + 4 * 3 + 16 * 3 = 63.
        const float g = in ? static_cast<float>((x - 2) / 3 + 4 * ((y - 2) / 3) + 16 * ((z - 2) / 3)) : 0.0f;
        ASSERT_EQ(label->getScalar(x, y, z), g) << x << " " << y << " " << z;
      }
}

TEST(quorSAPrepOff, SkipsAndCountsPathwaysWithoutTangent) {
  Scene s(1);
  const std::string out = s.out("out");
  const ProcessResult r = run(kSerial, s.args(out));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Skipped 1 pathways of fewer than two points (no tangent).\n"), std::string::npos) << r.err;
  const Index index = readIndex(indexName(out, 0));
  // expectedIndex leaves out the record of fewer than two points as well, so equality also shows
  // that the skipped pathway is in no group.
  EXPECT_EQ(index, expectedIndex(s.options, s.files.partitions[0], s.options.sub));
  // Pathways leaving the box (x beyond 28 mm) or the image (y below 0) are
  // listed under group 0 too.
  int leaving = 0;
  for (const auto& rec : s.files.partitions[0].records) {
    bool out = false;
    // With voxels of 2 mm, x = 28 is voxel 14, the first one beyond the box's last voxel 13. A
    // negative y floors to voxel -1. This bool hides the output path of the same name inside the
    // loop.
    for (const auto& p : rec.xyz) out = out || p[0] >= 28.0f || p[1] < 0.0f;
    if (!out || rec.points < 2) continue;
    ++leaving;
    EXPECT_NE(std::find(index[0].begin(), index[0].end(), rec.offset), index[0].end());
  }
  // Without this count the loop would pass even if no pathway of the fixture left the box.
  EXPECT_EQ(leaving, 4);
}

TEST(quorSAPrepOff, AnisotropicVoxelsAndOtherGroupSizes) {
  Scene s(1, true);
  // The sizes cover single voxels, an even split and a partial last block: an axis of 12 voxels
  // would give 12, 6 and 3 groups, the last of the three holding 2 voxels.
  for (int vox : {1, 2, 5}) {
    const std::string out = s.out("out" + std::to_string(vox));
    const ProcessResult r = run(kSerial, s.args(out, {"-v", std::to_string(vox)}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Index index = readIndex(indexName(out, 0));
    EXPECT_EQ(index, expectedIndex(s.options, s.files.partitions[0], s.options.sub, vox)) << vox;
    expectWellFormed(index);
  }
}

TEST(quorSAPrepOff, ABoxBeyondTheImageIsClampedForIndexAndLabels) {
  Scene s(1);
  const std::string out = s.out("out");
  // These numbers must match the -s text below, as expectedIndex computes from them. The upper x
  // bound of 40 is left unclamped on both sides, so each does its own clamping.
  const int sub[6] = {10, 40, 2, 13, 2, 13};
  const ProcessResult r = run(kSerial, s.args(out, {"-s", "10,40,2,13,2,13"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Index index = readIndex(indexName(out, 0));
  ASSERT_EQ(index.size(), 2u * 4u * 4u);
  EXPECT_EQ(index, expectedIndex(s.options, s.files.partitions[0], sub));
  std::unique_ptr<DTIVolume<float>> label(
      DTIVolumeIO::loadScalarVolumeNifti((out + "/voxels/vglabel.nii.gz").c_str()));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->getScalar(9, 2, 2), 0.0f);
  EXPECT_EQ(label->getScalar(10, 2, 2), 0.0f);  // group 0
  EXPECT_EQ(label->getScalar(13, 2, 2), 1.0f);
  // The last voxel of the clamped box: x gives (15 - 10) / 3 = 1, y and z give 3 each, and with 2
  // by 4 groups in a layer that is 1 + 2 * 3 + 8 * 3 = 31.
  EXPECT_EQ(label->getScalar(15, 13, 13), 31.0f);
}

TEST(quorSAPrepOff, AVoxelGroupImageGivesOneGroup) {
  Scene s(1);
  const std::string out = s.out("out");
  const ProcessResult r = run(kSerial, s.args(out, {"--vgimg", s.files.gm}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Index index = readIndex(indexName(out, 0));
  ASSERT_EQ(index.size(), 1u);
  // Every pathway with a point in a gray-matter voxel of the sub box.
  std::unique_ptr<DTIVolume<float>> gm(DTIVolumeIO::loadScalarVolumeNifti(s.files.gm.c_str()));
  ASSERT_TRUE(gm);
  std::vector<std::uint32_t> expect;
  for (const auto& rec : s.files.partitions[0].records) {
    if (rec.points < 2) continue;
    bool touches = false;
    for (const auto& p : rec.xyz) {
      long v[3];
      bool inside = true;
      for (int a = 0; a < 3; ++a) {
        // Here the voxel stays in image coordinates, unlike in expectedIndex, because it is used
        // to look up the gray-matter image directly.
        v[a] = imageVoxel(p[static_cast<std::size_t>(a)], s.options.voxel[a]);
        inside = inside && v[a] >= 2 && v[a] <= 13;
      }
      // Voxel (2, 2, 2) is the corner of the sub box. A point outside therefore counts as a touch
      // just when that corner is gray matter.
      if (!inside) v[0] = v[1] = v[2] = 2;
      touches = touches || gm->getScalar(unsigned(v[0]), unsigned(v[1]), unsigned(v[2])) > 0;
    }
    if (touches) expect.push_back(static_cast<std::uint32_t>(rec.offset));
  }
  // An empty expectation would match an index that found nothing, so the fixture must supply at
  // least one such pathway.
  EXPECT_FALSE(expect.empty());
  EXPECT_EQ(index[0], expect);
  std::unique_ptr<DTIVolume<float>> label(
      DTIVolumeIO::loadScalarVolumeNifti((out + "/voxels/vglabel.nii.gz").c_str()));
  ASSERT_TRUE(label);
  // Label 0 is the single group, so voxels of the box that belong to no group need another value
  // and carry -1.
  for (unsigned x = 2; x <= 13; ++x)
    EXPECT_EQ(label->getScalar(x, 5, 5), gm->getScalar(x, 5, 5) > 0 ? 0.0f : -1.0f) << x;
}

TEST(quorSAPrepOff, RefusalsExitOneAndWriteNoIndex) {
  Scene s(1);
  // An image whose cut is not the subvolume's grid.
  kelvane::test::NiftiFixture small;
  small.dims = {10, 10, 10};
  small.fill([](int, int, int, int, int) { return 1.0; });
  ASSERT_EQ(kelvane::test::writeNifti(s.dir.file("small.nii.gz"), small), "");
  std::vector<unsigned char> cut = readFileBytes(s.files.root);
  // Losing 6 bytes ends the file inside its last record, and because floats take 4 bytes, also in
  // the middle of a value.
  cut.resize(cut.size() - 6);
  kelvane::test::writeFileBytes(s.dir.file("cut_0.Bfloat"), cut);
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    std::string message;
  } cases[] = {
      {"vox 0", {"-v", "0"}, "The group size --vox must be at least 1."},
      {"vgimg of another grid", {"--vgimg", s.dir.file("small.nii.gz")}, "does not have the subvolume's grid"},
      {"unreadable mask", {"-m", s.dir.file("nomask.nii.gz")}, "Cannot read the mask volume"},
      {"corrupt partition", {"-d", s.dir.file("cut_0.Bfloat")}, ": corrupt pathway record at byte "},
  };
  for (const Case& c : cases) {
    // Each case gets a directory of its own, so an index found there can only come from that
    // case's run.
    const std::string out = s.out(std::string("out_") + c.what);
    const ProcessResult r = run(kSerial, s.args(out, c.extra));
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_FALSE(fileExists(indexName(out, 0))) << c.what;
  }
  // A label file that cannot be written (a folder stands in its place): the
  // index is written, the run ends with status 1.
  const std::string blocked = s.out("blocked");
  std::filesystem::create_directories(blocked + "/voxels/vglabel.nii.gz");
  ProcessResult label = run(kSerial, s.args(blocked));
  EXPECT_EQ(label.exitCode, 1) << label.err;
  EXPECT_NE(label.err.find("Cannot write " + blocked + "/voxels/vglabel.nii.gz."), std::string::npos) << label.err;
  EXPECT_TRUE(fileExists(indexName(blocked, 0)));

  // Without the voxels folder: refused before anything is loaded, and the
  // folder is not created.
  const std::string bare = s.out("bare", false);
  const ProcessResult r = run(kSerial, s.args(bare));
  EXPECT_EQ(r.exitCode, 1);
  // The whole error output is compared, not searched, which shows that no seed list or loading
  // message came before the refusal.
  EXPECT_EQ(r.err, "Error writing to file: " + bare + "/voxels/vox_0.off (No such file or directory)\n");
  EXPECT_FALSE(std::filesystem::exists(bare + "/voxels"));
}

TEST(quorSAPrepOff, CommandLine) {
  Scene s(1);
  const std::string out = s.out("out");
  std::vector<std::string> noOut = s.args(out);
  // Positions 14 and 15 in the list that args builds.
  noOut.erase(noOut.begin() + 14, noOut.begin() + 16);  // drop -o out
  ProcessResult r = run(kSerial, noOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("PARSE ERROR:"), std::string::npos) << r.err;
  r = run(kSerial, {"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("0.1"), std::string::npos);
  r = run(kSerial, {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Spatial indexing of pathway database."), std::string::npos);
  EXPECT_NE(r.out.find("--vgimg"), std::string::npos);
  r = run(kSerial, {"-v", "x"});
  EXPECT_EQ(r.exitCode, 1);
}

TEST(quorSAPrepOffMPI, IndexesAreThoseOfTheSerialBuild) {
  if (!haveMPI()) GTEST_SKIP() << "built without MPI";
  Scene s(4);
  const std::string serialOut = s.out("serial");
  ProcessResult r = run(kSerial, s.args(serialOut));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Rank 0 and the serial build both index partition 0, so their files must agree byte for byte.
  // The other ranks are checked against expectedIndex, rank k with partition k.
  const std::vector<unsigned char> serialIndex = readFileBytes(indexName(serialOut, 0));
  for (int n : {1, 2, 4}) {
    SCOPED_TRACE(n);
    const std::string out = s.out("mpi" + std::to_string(n));
    r = run(kMPI, s.args(out), n);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFileBytes(indexName(out, 0)), serialIndex);
    for (int rank = 0; rank < n; ++rank)
      EXPECT_EQ(readIndex(indexName(out, rank)),
                expectedIndex(s.options, s.files.partitions[static_cast<std::size_t>(rank)], s.options.sub))
          << rank;
    // Ranks count from 0, so n processes write files 0 to n - 1 and the fixture's remaining
    // partitions stay unindexed.
    EXPECT_FALSE(fileExists(indexName(out, n)));
    // One seed list, from rank 0, with one seed per process.
    const std::size_t at = r.err.find("Seed(s): ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(at, r.err.rfind("Seed(s): "));
    const std::string seeds = r.err.substr(at, r.err.find('\n', at) - at);
    // The seeds are separated by commas, so n processes leave n - 1 of them in the line.
    EXPECT_EQ(static_cast<int>(std::count(seeds.begin(), seeds.end(), ',')), n - 1) << seeds;
    std::unique_ptr<DTIVolume<float>> label(
        DTIVolumeIO::loadScalarVolumeNifti((out + "/voxels/vglabel.nii.gz").c_str()));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->getScalar(13, 13, 13), 63.0f);
  }
}

TEST(quorSAPrepOffMPI, FailuresEndTheJobWithoutHanging) {
  if (!haveMPI()) GTEST_SKIP() << "built without MPI";
  Scene s(2);
  // Partition 1 is cut short: rank 1 fails, rank 0's index is still written.
  std::vector<unsigned char> cut = readFileBytes(s.files.partitions[1].bfloat);
  cut.resize(cut.size() - 6);
  // This overwrites the fixture's own partition, which stays cut for the cases below. They are
  // expected to end before even rank 0 has written an index.
  kelvane::test::writeFileBytes(s.files.partitions[1].bfloat, cut);
  std::string out = s.out("corrupt");
  ProcessResult r = run(kMPI, s.args(out), 2);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("run_1.Bfloat: corrupt pathway record"), std::string::npos) << r.err;
  // One rank's failure must not cost another its finished index, though the job as a whole still
  // ends with an error.
  EXPECT_TRUE(fileExists(indexName(out, 0)));
  EXPECT_FALSE(fileExists(indexName(out, 1)));

  struct Case {
    const char* what;
    // The directory is made in the table itself, since one case needs it without its voxels
    // folder.
    std::string out;
    std::vector<std::string> extra;
    int status;
  } cases[] = {
      {"no voxels folder", s.out("bare", false), {}, 1},
      {"vox 0", s.out("vox0"), {"-v", "0"}, 1},
      {"missing I0 (a loader stop aborts the job)", s.out("noi0"), {"-0", s.dir.file("none.nii.gz")}, 255},
      {"parse error", s.out("parse"), {"--bogus"}, 1},
  };
  for (const Case& c : cases) {
    r = run(kMPI, s.args(c.out, c.extra), 2);
    EXPECT_EQ(r.exitCode, c.status) << c.what << "\n" << r.err;
    EXPECT_FALSE(fileExists(indexName(c.out, 0))) << c.what;
  }
  r = run(kMPI, {"--version"}, 2);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("0.1"), std::string::npos);
}
