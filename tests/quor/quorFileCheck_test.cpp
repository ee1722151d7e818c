// Files the three programs read that are missing, a folder, or refused to
// the running user: the check itself, then every such input of quorSAPrepOff,
// quorSA and quorError run as processes (serially, and under mpirun -n 2
// where the file is one rank's own): the status, a line naming the file and
// the system's reason (before the program's usual words), and everything in
// the output directory byte-identical afterwards. A file's mode refuses only
// a user other than root: as root those runs go through setpriv to nobody.
#include "quorFileCheck.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "QuorFixture.h"
#include "QuorTestUtil.h"

using kelvane::test::ProcessResult;
using kelvane::test::readFileBytes;
using kelvane::test::TempDir;
using kelvane::test::writeFileText;
namespace fs = std::filesystem;

TEST(quorFileCheck, MissingFolderPipeAndFile) {
  TempDir dir;
  EXPECT_TRUE(quorFileCheck::of(dir.file("none")).missing());
  EXPECT_EQ(quorFileCheck::of(dir.file("none")).reason(), "No such file or directory");
  writeFileText(dir.file("file"), "1 2 3\n");
  // A path through a file names nothing.
  EXPECT_TRUE(quorFileCheck::of(dir.file("file/below")).missing());
  const quorFileCheck folder = quorFileCheck::of(dir.path());
  EXPECT_EQ(folder.state(), quorFileCheck::State::NotAFile);
  EXPECT_EQ(folder.reason(), "Is a directory");
  EXPECT_TRUE(quorFileCheck::of(dir.file("file")).readable());
  EXPECT_EQ(quorFileCheck::of(dir.file("file")).reason(), "");
  // A pipe nobody writes to is checked without waiting for a writer.
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  EXPECT_TRUE(quorFileCheck::of(dir.file("pipe")).readable());

  quorFileCheck why;
  quorFileCheck::FilePtr f = quorFileCheck::open(dir.file("file"), why);
  ASSERT_TRUE(f);
  EXPECT_TRUE(why.readable());
  char text[6] = {};
  EXPECT_EQ(std::fread(text, 1, 5, f.get()), 5u);
  EXPECT_STREQ(text, "1 2 3");
  EXPECT_FALSE(quorFileCheck::open(dir.path(), why));
  EXPECT_EQ(why.state(), quorFileCheck::State::NotAFile);
  EXPECT_FALSE(quorFileCheck::open(dir.file("none"), why));
  EXPECT_TRUE(why.missing());
}

namespace {

enum class Program { PrepOff, Search, Error };
enum class Role { ModelFile, Index, Partition, BValues, BVectors, GroupImage, I0, Mask };
enum class Damage { Missing, Folder, NoPermission };

struct Case {
  const char* name;
  Program program;
  Role role;
  Damage damage;
  int ranks;  // 0: the serial build; 2: mpirun -n 2, rank 1's own file where it has one
};

const char* reasonOf(Damage d) {
  switch (d) {
    case Damage::Missing:
      return "No such file or directory";
    case Damage::Folder:
      return "Is a directory";
    case Damage::NoPermission:
      break;
  }
  return "Permission denied";
}

// Every regular file below a folder, by its path below it.
std::map<std::string, std::vector<unsigned char>> snapshot(const std::string& root) {
  std::map<std::string, std::vector<unsigned char>> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = readFileBytes(e.path().string());
  return files;
}

// The fixture in two partitions and an output directory holding earlier
// results: partition 0's index (copied as partition 1's), the label volume,
// the true network as model.pid and quorError's maps of it.
struct Scene {
  TempDir dir;
  kelvane::test::QuorFixtureOptions options;
  kelvane::test::QuorFixtureFiles files;
  std::string out;
  bool ready = false;

  Scene() {
    options.partitions = 2;
    if (!kelvane::test::writeQuorFixture(dir.file("data"), options, &files).empty()) return;
    out = dir.file("out");
    fs::create_directories(out + "/voxels");
    if (quortest::runQuor("quor/prepoff/quorSAPrepOff_serial", "", args(Program::PrepOff)).exitCode != 0) return;
    fs::copy_file(out + "/voxels/vox_0.off", out + "/voxels/vox_1.off");
    fs::copy_file(files.truth, out + "/model.pid");
    if (quortest::runQuor("quor/error/quorError_serial", "", args(Program::Error)).exitCode != 0) return;
    // A voxel-group image for the cases that name one.
    fs::copy_file(files.gm, files.dir + "vg.nii.gz");
    quortest::openToEveryone(dir.path());
    ready = true;
  }

  std::vector<std::string> args(Program p, std::vector<std::string> extra = {}) const {
    std::vector<std::string> a = {"-0", files.i0, "-r", files.raw, "--val", files.bvals, "--vec", files.bvecs,
                                  "-g", files.gm, "-m", files.mask, "-d", files.root, "-s", files.subText,
                                  "-o", out};
    if (p == Program::Search)
      quortest::applyExtra(a, {"-w", "0", "--std", "10", "--diameter", "1", "--minpts", "5", "-t", "1,2,1,5",
                               "--time_elect", "100000"});
    if (p == Program::Error)
      quortest::applyExtra(a, {"-w", "0", "--diameter", "1", "--density", out + "/den.nii.gz", "--fraction",
                               out + "/frac.nii.gz", "-e", out + "/err.nii.gz"});
    quortest::applyExtra(a, extra);
    return a;
  }

  // The file of the role as the program names it, for the rank whose own
  // file it is (shared files are the same for every rank).
  std::string file(Role role, int rank) const {
    switch (role) {
      case Role::ModelFile:
        return out + "/model.pid";
      case Role::Index:
        return out + "/voxels/vox_" + std::to_string(rank) + ".off";
      case Role::Partition:
        return files.partitions[static_cast<std::size_t>(rank)].bfloat;
      case Role::BValues:
        return files.bvals;
      case Role::BVectors:
        return files.bvecs;
      case Role::GroupImage:
        return files.dir + "vg.nii.gz";
      case Role::I0:
        return files.i0;
      case Role::Mask:
        break;
    }
    return files.mask;
  }
};

void damage(const std::string& path, Damage d) {
  if (d == Damage::NoPermission) {
    fs::permissions(path, fs::perms::none);
    return;
  }
  fs::remove(path);
  if (d == Damage::Folder) fs::create_directories(path + "/keep");
}

// The lines the run must print, in this order, and its status.
std::vector<std::string> expectedLines(const Case& c, const std::string& file, int rank, int& status) {
  const std::string reason = reasonOf(c.damage);
  const std::string cannot = ": " + reason + ".";
  status = 1;
  switch (c.role) {
    case Role::ModelFile:
      return {"Cannot read the id file " + file + cannot, "Cannot load the model file " + file + "."};
    case Role::Index:
      return {"Cannot open the voxel-group index " + file + cannot,
              "We were unable to find any voxel groups to process!!"};
    case Role::Partition:
      if (c.program == Program::PrepOff)
        return {"Cannot open the partition " + file + cannot, "No index written for partition " + std::to_string(rank) + "."};
      if (c.program == Program::Error)
        return {"Cannot open the partition " + file + cannot, "No maps written for partition " + std::to_string(rank) + "."};
      return {"Cannot open the partition " + file + cannot};
    case Role::BValues:
      // The loader's stops keep their status -1.
      status = 255;
      return {"Cannot read the b-value file " + file + cannot, "All bvals <= 0."};
    case Role::BVectors:
      status = 255;
      return {"Cannot read the b-vector file " + file + cannot};
    case Role::GroupImage:
      return {"Cannot read the voxel group image " + file + cannot};
    case Role::I0:
      status = 255;
      return {"Cannot read the I0 volume " + file + cannot, "Exiting because of missing volume."};
    case Role::Mask:
      break;
  }
  return {"Cannot read the mask volume " + file + cannot};
}

const char* programPath(Program p, bool mpi) {
  switch (p) {
    case Program::PrepOff:
      return mpi ? "quor/prepoff/quorSAPrepOff" : "quor/prepoff/quorSAPrepOff_serial";
    case Program::Search:
      return mpi ? "quor/search/quorSA" : "quor/search/quorSA_serial";
    case Program::Error:
      break;
  }
  return mpi ? "quor/error/quorError" : "quor/error/quorError_serial";
}

class quorUnreadableInput : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(quorUnreadableInput, EndsTheRunNamingTheFileAndWritesNothing) {
  const Case& c = GetParam();
  if (c.ranks > 0 && !quortest::haveProgram(programPath(c.program, true))) GTEST_SKIP() << "built without MPI";
  const std::vector<std::string>* prefix = quortest::unprivileged();
  if (c.damage == Damage::NoPermission && !prefix) GTEST_SKIP() << "running as root without setpriv";
  Scene s;
  ASSERT_TRUE(s.ready);
  const int rank = c.ranks > 0 ? 1 : 0;
  std::vector<std::string> extra;
  if (c.role == Role::GroupImage) extra = {"--vgimg", s.file(c.role, rank)};
  // quorError scans the partition only without a model file.
  if (c.program == Program::Error && c.role == Role::Partition) fs::remove(s.out + "/model.pid");
  const std::string file = s.file(c.role, rank);
  damage(file, c.damage);
  const auto before = snapshot(s.out);

  const ProcessResult r =
      quortest::runQuor(programPath(c.program, false), programPath(c.program, true), s.args(c.program, extra),
                        c.ranks, {}, {}, c.damage == Damage::NoPermission ? *prefix : std::vector<std::string>{});
  int status = 0;
  const std::vector<std::string> lines = expectedLines(c, file, rank, status);
  EXPECT_EQ(r.exitCode, status) << r.err;
  if (c.ranks == 0) {
    // One process: the line naming the file comes right before the usual words.
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
  } else {
    // Ranks' lines may interleave; each comes whole.
    for (const std::string& l : lines) EXPECT_NE(r.err.find(l + "\n"), std::string::npos) << l << "\n" << r.err;
  }
  auto after = snapshot(s.out);
  if (c.program == Program::Error && c.ranks > 0 && c.role == Role::Partition) {
    // Each process scores its own partition: rank 0's maps are its own
    // result (with its rank in their names), rank 1 writes none.
    for (const char* map : {"den_0.nii.gz", "frac_0.nii.gz", "err_0.nii.gz"}) EXPECT_EQ(after.erase(map), 1u) << map;
  }
  if (c.ranks > 0) {
    // The job ends by MPI_Abort: its lock files may stay behind.
    EXPECT_EQ(kelvane::test::withoutLockFiles(after), kelvane::test::withoutLockFiles(before))
        << "the output directory changed";
  } else {
    EXPECT_EQ(after, before) << "the output directory changed";
  }
  EXPECT_EQ(r.err.find("SA took"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, quorUnreadableInput,
    ::testing::Values(
        Case{"PrepOffPartitionMissing", Program::PrepOff, Role::Partition, Damage::Missing, 0},
        Case{"PrepOffPartitionFolder", Program::PrepOff, Role::Partition, Damage::Folder, 0},
        Case{"PrepOffPartitionNoPermission", Program::PrepOff, Role::Partition, Damage::NoPermission, 0},
        Case{"PrepOffPartitionMissingMpi2", Program::PrepOff, Role::Partition, Damage::Missing, 2},
        Case{"PrepOffPartitionNoPermissionMpi2", Program::PrepOff, Role::Partition, Damage::NoPermission, 2},
        Case{"PrepOffGroupImageFolder", Program::PrepOff, Role::GroupImage, Damage::Folder, 0},
        Case{"PrepOffGroupImageNoPermission", Program::PrepOff, Role::GroupImage, Damage::NoPermission, 0},
        Case{"PrepOffBValuesMissing", Program::PrepOff, Role::BValues, Damage::Missing, 0},
        Case{"PrepOffBValuesFolder", Program::PrepOff, Role::BValues, Damage::Folder, 0},
        Case{"SearchModelFileFolder", Program::Search, Role::ModelFile, Damage::Folder, 0},
        Case{"SearchModelFileNoPermission", Program::Search, Role::ModelFile, Damage::NoPermission, 0},
        Case{"SearchModelFileNoPermissionMpi2", Program::Search, Role::ModelFile, Damage::NoPermission, 2},
        Case{"SearchIndexMissing", Program::Search, Role::Index, Damage::Missing, 0},
        Case{"SearchIndexFolder", Program::Search, Role::Index, Damage::Folder, 0},
        Case{"SearchIndexNoPermissionMpi2", Program::Search, Role::Index, Damage::NoPermission, 2},
        Case{"SearchPartitionMissing", Program::Search, Role::Partition, Damage::Missing, 0},
        Case{"SearchPartitionNoPermissionMpi2", Program::Search, Role::Partition, Damage::NoPermission, 2},
        Case{"SearchBValuesNoPermission", Program::Search, Role::BValues, Damage::NoPermission, 0},
        Case{"SearchBValuesNoPermissionMpi2", Program::Search, Role::BValues, Damage::NoPermission, 2},
        Case{"SearchBVectorsFolder", Program::Search, Role::BVectors, Damage::Folder, 0},
        Case{"ErrorModelFileFolder", Program::Error, Role::ModelFile, Damage::Folder, 0},
        Case{"ErrorModelFileNoPermission", Program::Error, Role::ModelFile, Damage::NoPermission, 0},
        Case{"ErrorModelFileFolderMpi2", Program::Error, Role::ModelFile, Damage::Folder, 2},
        Case{"ErrorPartitionFolder", Program::Error, Role::Partition, Damage::Folder, 0},
        Case{"ErrorPartitionNoPermissionMpi2", Program::Error, Role::Partition, Damage::NoPermission, 2},
        Case{"ErrorI0NoPermission", Program::Error, Role::I0, Damage::NoPermission, 0},
        Case{"PrepOffI0Folder", Program::PrepOff, Role::I0, Damage::Folder, 0},
        Case{"ErrorMaskNoPermission", Program::Error, Role::Mask, Damage::NoPermission, 0},
        Case{"SearchMaskFolder", Program::Search, Role::Mask, Damage::Folder, 0}),
    [](const auto& info) { return std::string(info.param.name); });
