// The three fascicle programs fed volumes they cannot use: every header edit
// of the shared table (datatype against bitpix, offsets inside the header,
// negative, past the end and beyond the integer range, an unknown datatype, a
// slope that is not a number) in each volume of the observation, serially and
// under mpirun, and a voxel-group image the indexer cannot use. Each run ends
// with status 1, names the file and the field, and leaves the outputs that
// were there byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "DamagedDatabase.h"
#include "DamagedNifti.h"
#include "QuorSearchScene.h"

using kelvane::test::NiftiDamage;
using kelvane::test::ProcessResult;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct VolumeRole {
  const char* option;
  std::string file;
  const char* what;
};

// The fixture with the outputs of all three programs in one folder: the
// voxel-group index, the search's model and the error tool's maps.
struct Outputs {
  quorsearch::Scene s;
  std::string out = s.indexed("out");
  explicit Outputs(int partitions = 1) : s(partitions) {
    EXPECT_EQ(quorsearch::run(s.args(out)).exitCode, 0);
    EXPECT_EQ(quortest::runQuor(quorsearch::kErrorSerial, "", errorArgs(s.dataArgs())).exitCode, 0);
  }
  std::vector<std::string> errorArgs(std::vector<std::string> a) const {
    quortest::applyExtra(a, {"-w", "0", "--diameter", "1", "-o", out, "--density", out + "/den.nii.gz", "--fraction",
                             out + "/frac.nii.gz", "-e", out + "/err.nii.gz"});
    return a;
  }
  // The observation's volumes with their options and the names the messages give them.
  std::vector<VolumeRole> volumeRoles() const {
    return {{"-0", s.files.i0, "I0"}, {"-r", s.files.raw, "raw"}, {"-m", s.files.mask, "mask"}, {"-g", s.files.gm, "GM"}};
  }
  // The program's command line with the observation's option given another value.
  std::vector<std::string> args(const std::string& program, const std::string& option, const std::string& value) const {
    std::vector<std::string> a = s.dataArgs();
    quortest::applyExtra(a, {option, value});
    if (program == quorsearch::kPrepSerial || program == quorsearch::kPrepMPI) {
      quortest::applyExtra(a, {"-o", out});
      return a;
    }
    if (program == quorsearch::kSerial || program == quorsearch::kMPI) return s.args(out, {option, value});
    return errorArgs(a);
  }
};

}  // namespace

TEST(quorBadVolumes, InconsistentHeadersEndEveryProgramNamingTheFileAndTheField) {
  Outputs o;
  const std::vector<VolumeRole> roles = o.volumeRoles();
  const std::vector<NiftiDamage>& edits = kelvane::test::niftiHeaderEdits();
  const std::string programs[] = {quorsearch::kPrepSerial, quorsearch::kSerial, quorsearch::kErrorSerial};
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::size_t e = 0; e < edits.size(); ++e) {
      // Every program meets every edit; the error tool in each of the four
      // volumes, the others in each in turn.
      for (std::size_t v : kelvane::test::volumesForEdit(p, e, 4, programs[p] == quorsearch::kErrorSerial)) {
        const auto& role = roles[v];
        SCOPED_TRACE(programs[p] + ", " + role.what + ", " + kelvane::test::damageName(edits[e]));
        const std::string edited = o.s.dir.file("edited.nii.gz");
        ASSERT_EQ(kelvane::test::writeDamagedNifti(role.file, edited, edits[e]), "");
        const auto before = kelvane::test::snapshotFiles(o.out);
        const ProcessResult r = quortest::runQuor(programs[p], "", o.args(programs[p], role.option, edited));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(has(r.err, std::string("Cannot load the ") + role.what + " volume: NIfTI file " + edited + " "))
            << r.err;
        EXPECT_TRUE(has(r.err, " its " + kelvane::test::damagedField(edits[e]) + " ")) << r.err;
        EXPECT_EQ(kelvane::test::snapshotFiles(o.out), before);
      }
    }
  }
}

TEST(quorBadVolumes, AVoxelGroupImageThatCannotBeUsedIsRefused) {
  Outputs o;
  const std::string edited = o.s.dir.file("groups.nii.gz");
  ASSERT_EQ(kelvane::test::writeDamagedNifti(o.s.files.gm, edited, NiftiDamage::BitpixOfAnotherType), "");
  std::vector<std::string> a = o.args(quorsearch::kPrepSerial, "--vgimg", edited);
  const auto before = kelvane::test::snapshotFiles(o.out);
  const ProcessResult r = quortest::runQuor(quorsearch::kPrepSerial, "", a);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(has(r.err, "Cannot load the voxel group image: NIfTI file " + edited + " cannot be used: its bitpix 32"))
      << r.err;
  EXPECT_EQ(kelvane::test::snapshotFiles(o.out), before);
}

TEST(quorBadVolumes, LegalEquivalentsOfEachVolumeGiveTheSameMaps) {
  Outputs o;
  const std::vector<VolumeRole> roles = o.volumeRoles();
  const std::vector<std::string> maps = {"err.nii.gz", "den.nii.gz", "frac.nii.gz"};
  for (const auto& role : roles) {
    for (kelvane::test::NiftiEquivalent e : kelvane::test::allNiftiEquivalents()) {
      SCOPED_TRACE(std::string(role.what) + ", " + kelvane::test::equivalentName(e));
      const std::string copy = o.s.dir.file("equivalent.nii.gz");
      ASSERT_EQ(kelvane::test::writeEquivalentNifti(role.file, copy, e), "");
      const std::string into = o.s.dir.file("eq");
      std::filesystem::create_directories(into);
      std::vector<std::string> a = o.args(quorsearch::kErrorSerial, role.option, copy);
      quortest::applyExtra(a, {"--density", into + "/den.nii.gz", "--fraction", into + "/frac.nii.gz", "-e",
                               into + "/err.nii.gz"});
      const ProcessResult r = quortest::runQuor(quorsearch::kErrorSerial, "", a);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      for (const std::string& map : maps)
        EXPECT_EQ(kelvane::test::readFileBytes(into + "/" + map), kelvane::test::readFileBytes(o.out + "/" + map))
            << map;
    }
  }
}

TEST(quorBadVolumesMPI, EveryHeaderEditEndsTheJobUnderMpirun) {
  if (!quorsearch::haveMPI()) GTEST_SKIP() << "built without MPI";
  Outputs o;
  const struct {
    std::string serial, mpi;
  } programs[] = {{quorsearch::kPrepSerial, quorsearch::kPrepMPI},
                  {quorsearch::kSerial, quorsearch::kMPI},
                  {quorsearch::kErrorSerial, "quor/error/quorError"}};
  const std::vector<VolumeRole> roles = o.volumeRoles();
  const std::vector<NiftiDamage>& edits = kelvane::test::niftiHeaderEdits();
  // Each edit once, the programs and volumes taking turns.
  for (std::size_t e = 0; e < edits.size(); ++e) {
    const auto& program = programs[e % 3];
    const auto& role = roles[e % 4];
    SCOPED_TRACE(program.mpi + ", " + role.what + ", " + kelvane::test::damageName(edits[e]));
    const std::string edited = o.s.dir.file("edited.nii.gz");
    ASSERT_EQ(kelvane::test::writeDamagedNifti(role.file, edited, edits[e]), "");
    const auto before = kelvane::test::snapshotFiles(o.out);
    const ProcessResult r =
        quortest::runQuor(program.serial, program.mpi, o.args(program.mpi, role.option, edited), 2);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(has(r.err, std::string("Cannot load the ") + role.what + " volume: NIfTI file " + edited + " "))
        << r.err;
    EXPECT_TRUE(has(r.err, " its " + kelvane::test::damagedField(edits[e]) + " ")) << r.err;
    // A job ended by MPI_Abort may leave its lock files; the outputs stay as they were.
    EXPECT_EQ(kelvane::test::withoutLockFiles(kelvane::test::snapshotFiles(o.out)),
              kelvane::test::withoutLockFiles(before));
  }
}

TEST(quorBadVolumesMPI, EveryProcessEndsOnAVolumeThatCannotBeUsed) {
  if (!quorsearch::haveMPI()) GTEST_SKIP() << "built without MPI";
  Outputs o;
  const std::string edited = o.s.dir.file("edited.nii.gz");
  ASSERT_EQ(kelvane::test::writeDamagedNifti(o.s.files.raw, edited, NiftiDamage::OffsetInHeader), "");
  const struct {
    std::string serial, mpi;
  } programs[] = {{quorsearch::kPrepSerial, quorsearch::kPrepMPI},
                  {quorsearch::kSerial, quorsearch::kMPI},
                  {quorsearch::kErrorSerial, "quor/error/quorError"}};
  for (const auto& program : programs) {
    SCOPED_TRACE(program.mpi);
    const auto before = kelvane::test::snapshotFiles(o.out);
    // Two processes: both read the volume; the job ends as a whole.
    const ProcessResult r = quortest::runQuor(program.serial, program.mpi, o.args(program.mpi, "-r", edited), 2);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(has(r.err, "Cannot load the raw volume: NIfTI file " + edited + " cannot be used: its vox_offset 348"))
        << r.err;
    // The job ends by MPI_Abort: its lock files may stay behind.
    EXPECT_EQ(kelvane::test::withoutLockFiles(kelvane::test::snapshotFiles(o.out)),
              kelvane::test::withoutLockFiles(before));
  }
}

// A partition whose record holds a coordinate that is not a number: every
// program refuses it, naming the partition and the record's byte, serially
// and under mpirun with two processes, and the outputs stay as they were.
TEST(quorBadVolumes, APartitionWithCoordinatesNotNumbersIsRefused) {
  using kelvane::test::DamagedDatabase;
  using kelvane::test::DatabaseFormat;
  // Two partitions, one for each process under mpirun; the edited copy of
  // the first beside a copy of the second.
  Outputs o(2);
  std::filesystem::create_directories(o.s.dir.file("edited"));
  const std::string edited = o.s.dir.file("edited/run_0.Bfloat");
  std::filesystem::copy_file(o.s.files.partitions.at(1).bfloat, o.s.dir.file("edited/run_1.Bfloat"));
  const struct {
    std::string serial, mpi;
  } programs[] = {{quorsearch::kPrepSerial, quorsearch::kPrepMPI},
                  {quorsearch::kSerial, quorsearch::kMPI},
                  {quorsearch::kErrorSerial, "quor/error/quorError"}};
  for (const auto& edit : DamagedDatabase::edits(DatabaseFormat::FloatStream, o.s.files.root)) {
    ASSERT_EQ(DamagedDatabase::write(DatabaseFormat::FloatStream, o.s.files.root, edited, edit.name), "");
    for (const auto& program : programs) {
      for (int ranks : {0, 2}) {
        if (ranks > 0 && !quorsearch::haveMPI()) continue;
        SCOPED_TRACE(edit.name + ", " + (ranks > 0 ? program.mpi + " -n 2" : program.serial));
        const auto before = kelvane::test::snapshotFiles(o.out);
        const ProcessResult r = quortest::runQuor(program.serial, program.mpi, o.args(program.mpi, "-d", edited), ranks);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(has(r.err, edited)) << r.err;
        EXPECT_TRUE(has(r.err, edit.mention)) << r.err;
        EXPECT_EQ(kelvane::test::withoutLockFiles(kelvane::test::snapshotFiles(o.out)),
                  kelvane::test::withoutLockFiles(before));
      }
    }
  }
}
