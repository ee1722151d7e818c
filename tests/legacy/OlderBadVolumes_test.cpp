// The older programs fed volumes they cannot use: every header edit of the
// shared table (datatype against bitpix, offsets inside the header, negative,
// past the end and beyond the integer range, an unknown datatype, a slope
// that is not a number) in each volume the programs read, and a PDF-parameter
// file cut short; and the database edits of the shared table in the
// database the tools read. Each run ends with status 1, names the file and
// the field, and leaves every file there was as it was; only a missing
// optional volume is gone on without.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "DamagedDatabase.h"
#include "DamagedNifti.h"
#include "OlderPrograms.h"

using namespace oldertest;
using kelvane::test::fileExists;
using kelvane::test::NiftiDamage;

namespace {

// The set with a sampled database and every program's output already there.
struct BadVolumeSet {
  OlderSet set;
  RunOptions inDir;
  BadVolumeSet() {
    inDir.workingDir = set.dir.path();
    inDir.withoutDisplay = true;
    EXPECT_TRUE(set.ok);
    EXPECT_EQ(run("dremmoran", set.files.params).exitCode, 0);
    EXPECT_EQ(run("hobrancel", set.files.params).exitCode, 0);
    EXPECT_EQ(run("pindrosel", set.files.params).exitCode, 0);
  }
  // The program on a parameters file, into the outputs that exist (the
  // sampler's output is the tools' input).
  ProcessResult run(const std::string& program, const std::string& params,
                    const std::string& database = "sampled.dat") {
    if (program == "dremmoran") return runProgram(program, {"-v", params, "-p", "sampled.dat"}, inDir);
    if (program == "hobrancel")
      return runProgram(program, {"-i", database, "-o", "stats.dat", "-v", params, "-sH", "lite"}, inDir);
    return runProgram(program, {"-i", params, "-o", "res", "-ns", "5", database}, inDir);
  }
  // A copy of the parameters file naming the volume given for key.
  std::string paramsWith(const std::string& name, const std::string& key, const std::string& volume) {
    const std::string path = set.out(name);
    kelvane::test::writeFileText(path, kelvane::test::readFileText(set.files.params));
    setKey(path, key, volume);
    return path;
  }
};

}  // namespace

TEST(OlderBadVolumes, InconsistentHeadersEndEveryProgramNamingTheFileAndTheField) {
  BadVolumeSet s;
  const struct {
    const char* key;
    std::string file;
    const char* what;
  } roles[] = {{"Tensor Filename:", s.set.files.tensors, "tensor volume"},
               {"FA Filename:", s.set.files.fa, "FA volume"},
               {"PDF Filename:", s.set.files.pdf, "PDF volume"},
               {"VOI Mask Filename:", s.set.files.mask, "VOI mask volume"}};
  const std::vector<NiftiDamage>& edits = kelvane::test::niftiHeaderEdits();
  const std::string programs[] = {"dremmoran", "hobrancel", "pindrosel"};
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::size_t e = 0; e < edits.size(); ++e) {
      // Every program meets every edit; the sampler in each of its four
      // volumes, the tools in each in turn.
      for (std::size_t v : kelvane::test::volumesForEdit(p, e, 4, programs[p] == "dremmoran")) {
        const auto& role = roles[v];
        SCOPED_TRACE(programs[p] + ", " + role.what + ", " + kelvane::test::damageName(edits[e]));
        const std::string edited = s.set.out("edited.nii.gz");
        ASSERT_EQ(kelvane::test::writeDamagedNifti(role.file, edited, edits[e]), "");
        const std::string params = s.paramsWith("edited_params.txt", role.key, edited);
        const auto before = kelvane::test::snapshotFiles(s.set.dir.path());
        const ProcessResult r = s.run(programs[p], params);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(has(r.err, std::string("Cannot load the ") + role.what + ": NIfTI file " + edited + " ")) << r.err;
        EXPECT_TRUE(has(r.err, " its " + kelvane::test::damagedField(edits[e]) + " ")) << r.err;
        EXPECT_EQ(kelvane::test::snapshotFiles(s.set.dir.path()), before);
      }
    }
  }
}

TEST(OlderBadVolumes, APDFParameterFileCutShortIsRefusedBeforeAnythingIsWritten) {
  BadVolumeSet s;
  const std::string cut = s.set.out("cut_pdf.nii.gz");
  ASSERT_EQ(kelvane::test::writeDamagedNifti(s.set.files.pdf, cut, NiftiDamage::CutData), "");
  // The sampler computes and saves the FA first when asked to: not even that
  // file may appear.
  const std::string params = s.paramsWith("cut_params.txt", "PDF Filename:", cut);
  setKeys(params, {{"Compute FA:", "true"}, {"FA Filename:", s.set.out("computed_fa.nii.gz")}});
  for (const std::string program : {"dremmoran", "hobrancel", "pindrosel"}) {
    SCOPED_TRACE(program);
    const auto before = kelvane::test::snapshotFiles(s.set.dir.path());
    const ProcessResult r = s.run(program, params);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(has(r.err, "Cannot load the PDF volume: NIfTI file " + cut + " is truncated or damaged: ")) << r.err;
    EXPECT_FALSE(has(r.err, "continuing without")) << r.err;
    EXPECT_FALSE(fileExists(s.set.out("computed_fa.nii.gz")));
    EXPECT_EQ(kelvane::test::snapshotFiles(s.set.dir.path()), before);
  }
  // A PDF-parameter file that is not there is still gone on without.
  const std::string missing = s.paramsWith("missing_params.txt", "PDF Filename:", s.set.out("none.nii.gz"));
  const ProcessResult r = s.run("dremmoran", missing);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  expectInOrder(r.err, {"Fetching PDF volume from disk...(file: " + s.set.out("none.nii.gz") + ")",
                        "Error reading PDF volume, continuing without."});
}

TEST(OlderBadParameters, ValuesAndKeysNoProgramCanUseEndEachNamingTheFileAndTheKey) {
  BadVolumeSet s;
  std::vector<ParamEdit> cases = readerRefusals();
  const ParamEdit own[] = {
      {"swap probability 2", {{"Temp Swap Prob:", "2"}}, "\"Temp Swap Prob:\": \"2\" is not a probability"},
      {"min above max", {{"Min Pathway Nodes:", "101"}}, "\"Min Pathway Nodes\" (101) is above"},
      {"no tensor key", {{"Tensor Filename:", "-"}},
       "lacks the key \"Tensor Filename:\" where it should stand (the key found there is \"FA Filename:\")"},
      {"no step key", {{"Step Size (mm):", "-"}},
       "lacks the key \"Step Size (mm):\" where it should stand (the key found there is \"Skip Samples:\")"},
      {"start region outside", {{"Start VOI Pos (ijk):", "40, 5, 2"}}, "see \"Start VOI Pos (ijk)\" and"},
      {"end region outside", {{"End VOI Pos (ijk):", "5, 5, 30"}}, "see \"End VOI Pos (ijk)\" and"},
  };
  cases.insert(cases.end(), std::begin(own), std::end(own));
  for (const auto& c : cases) {
    const std::string params = s.set.out("edited_params.txt");
    kelvane::test::writeFileText(params, kelvane::test::readFileText(s.set.files.params));
    setKeys(params, c.keys);
    for (const std::string program : {"dremmoran", "hobrancel", "pindrosel"}) {
      SCOPED_TRACE(program + ", " + c.what);
      const auto before = kelvane::test::snapshotFiles(s.set.dir.path());
      const ProcessResult r = s.run(program, params);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_TRUE(has(r.err, "arameters file " + params)) << r.err;
      EXPECT_TRUE(has(r.err, c.message)) << r.err;
      EXPECT_EQ(kelvane::test::snapshotFiles(s.set.dir.path()), before);
    }
  }
}

TEST(OlderBadVolumes, DamagedDatabasesAreRefusedNamingTheFile) {
  using kelvane::test::DamagedDatabase;
  using kelvane::test::DatabaseFormat;
  BadVolumeSet s;
  // The statistics file hobrancel wrote: a database with statistic headers.
  const std::string valid = s.set.out("stats.dat"), edited = s.set.out("edited.dat");
  for (const auto& edit : DamagedDatabase::edits(DatabaseFormat::Older, valid)) {
    ASSERT_EQ(DamagedDatabase::write(DatabaseFormat::Older, valid, edited, edit.name), "");
    const auto before = kelvane::test::snapshotFiles(s.set.dir.path());
    for (const std::string program : {"hobrancel", "pindrosel"}) {
      SCOPED_TRACE(program + ", " + edit.name);
      const ProcessResult r = s.run(program, s.set.files.params, "edited.dat");
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_TRUE(has(r.err, "pathway database edited.dat")) << r.err;
      EXPECT_TRUE(has(r.err, edit.mention)) << r.err;
      EXPECT_EQ(kelvane::test::snapshotFiles(s.set.dir.path()), before);
    }
  }
}

// A count one lower than the whole records is what an append cut between its
// records and its count leaves (the records are synced first): the counted
// pathways are the last synced database, read with a warning.
TEST(OlderBadVolumes, WholeRecordsAfterTheCountedOnesAreLeftUnreadWithAWarning) {
  using kelvane::test::DamagedDatabase;
  using kelvane::test::DatabaseFormat;
  BadVolumeSet s;
  const std::string valid = s.set.out("stats.dat"), edited = s.set.out("edited.dat");
  ASSERT_EQ(DamagedDatabase::write(DatabaseFormat::Older, valid, edited, "count one less"), "");
  const ProcessResult r = s.run("hobrancel", s.set.files.params, "edited.dat");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.err, "Warning: the pathway database holds 1 whole pathway record after its ")) << r.err;
}
