// velquist_gen_v3 and velquist_score_v3 as processes: one readable version-3
// file from a run of several saves, appending to it, the "ROI" messages,
// inputs of both versions, inputs whose statistics differ, and the later
// generator's compressed streams read by the later scorer. The earlier
// programs run beside them where the two revisions meet.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "DTIPathwayIOLater.h"
#include "Subprocess.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"

namespace {

using kelvane::test::fileExists;
using kelvane::test::ProcessResult;
using kelvane::test::programPath;
using kelvane::test::readFileBytes;
using kelvane::test::runProcess;
using kelvane::test::TempDir;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int pathwaysIn(const std::string& path, int* version = nullptr) {
  std::string error;
  if (version) *version = DTIPathwayIOLater::pdbFileVersion(path, error);
  std::ifstream in(path, std::ios::binary);
  testing::internal::CaptureStderr();
  std::unique_ptr<DTIPathwayDatabase> db(
      DTIPathwayIOLater::loadAndAppendDatabasePDB(in, nullptr, false, nullptr, nullptr));
  testing::internal::GetCapturedStderr();
  return db ? db->getNumFibers() : -1;
}

class VelquistLaterPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    genV3 = programPath("tools/velquist_later/velquist_gen_v3");
    scoreV3 = programPath("tools/velquist_later/velquist_score_v3");
    gen = programPath("tools/velquist_gen/velquist_gen");
    ASSERT_TRUE(fileExists(genV3) && fileExists(scoreV3) && fileExists(gen));
    kelvane::test::PhantomOptions o;
    o.desiredSamples = 250;
    o.saveOutSpacing = 100;
    ASSERT_EQ(kelvane::test::writeSyntheticPhantom(dir.file("ph"), o, &files), "");
  }

  ProcessResult run(std::vector<std::string> args) {
    ProcessResult r = runProcess(args);
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  std::string genV3, scoreV3, gen;
  TempDir dir;
  kelvane::test::PhantomFiles files;
};

TEST_F(VelquistLaterPrograms, TheGeneratorsSavesEndInOneVersion3File) {
  const std::string out = dir.file("o.pdb");
  const ProcessResult r = run({genV3, "--seed", "8", "-i", files.params, "-p", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.err, "Fetching ROI mask volume from disk...(file: " + files.roi + ")\n")) << r.err;
  EXPECT_FALSE(has(r.err, "VOI"));
  EXPECT_TRUE(has(r.err, "Sampling pathways ... 80% done.\n"));
  int version = 0;
  EXPECT_EQ(pathwaysIn(out, &version), 250);
  EXPECT_EQ(version, 3);

  // A second run appends to it, warning first.
  const ProcessResult again = run({genV3, "--seed", "9", "-i", files.params, "-p", out});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(has(again.err, "## We are about to append to " + out + ", which already exists.\n"));
  EXPECT_EQ(pathwaysIn(out, &version), 500);
  EXPECT_EQ(version, 3);

  // The earlier generator refuses to append to it and leaves it whole.
  const std::vector<unsigned char> before = readFileBytes(out);
  const ProcessResult earlier = run({gen, "--seed", "9", "-i", files.params, "-p", out});
  EXPECT_EQ(earlier.exitCode, 1);
  EXPECT_TRUE(has(earlier.err, "it is not a version-2 pathway database.")) << earlier.err;
  EXPECT_EQ(readFileBytes(out), before);
}

TEST_F(VelquistLaterPrograms, TheScorerReadsBothVersionsAndWritesVersion3) {
  ASSERT_EQ(run({gen, "--seed", "8", "-i", files.params, "-p", dir.file("two.pdb")}).exitCode, 0);
  ASSERT_EQ(run({genV3, "--seed", "8", "-i", files.params, "-p", dir.file("three.pdb")}).exitCode, 0);
  const ProcessResult r = run({scoreV3, dir.file("two.pdb"), dir.file("three.pdb"), "-p", dir.file("sel.pdb"), "-i",
                               files.params, "--thresh", "1000", "--sort"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(has(r.err, "Pathway Transform"));
  int version = 0;
  const int kept = pathwaysIn(dir.file("sel.pdb"), &version);
  EXPECT_EQ(version, 3);
  EXPECT_GT(kept, 250);  // pathways of both files survive
  EXPECT_LE(kept, 500);

  // The scorer's output holds four statistics: with a generator file it is an error.
  const ProcessResult mixed = run({scoreV3, dir.file("three.pdb"), dir.file("sel.pdb"), "-p", dir.file("mix.pdb"),
                                   "-i", files.params, "--thresh", "10", "--sort"});
  EXPECT_EQ(mixed.exitCode, 1);
  EXPECT_TRUE(has(mixed.err, "The statistics of this input file differ from those of the files read before it.\n"))
      << mixed.err;
  EXPECT_FALSE(fileExists(dir.file("mix.pdb")));
}

TEST_F(VelquistLaterPrograms, CompressedStreamsOfTheGeneratorAreReadByTheScorer) {
  const std::string stream = dir.file("o.SBfloat");
  ASSERT_EQ(run({genV3, "--seed", "8", "-i", files.params, "-p", stream}).exitCode, 0);
  const ProcessResult r = run({scoreV3, stream, "-p", dir.file("first.pdb"), "-i", files.params, "--seq", "--thresh",
                               "120", "--inInc", "50", "--bfloat_no_stats"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(pathwaysIn(dir.file("first.pdb")), 120);
  // Without the Camino switch the records are refused, not misread.
  const ProcessResult wrong =
      run({scoreV3, stream, "-p", dir.file("wrong.pdb"), "-i", files.params, "--seq", "--thresh", "120"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_TRUE(has(wrong.err, "Corrupt pathway record in float stream")) << wrong.err;
  EXPECT_TRUE(has(wrong.err, "read with --bfloat_no_stats.\n")) << wrong.err;

  // The same for an uncompressed stream, which names the seed word as the point count.
  const std::string plain = dir.file("o.Bfloat");
  ASSERT_EQ(run({genV3, "--seed", "8", "-i", files.params, "-p", plain}).exitCode, 0);
  const ProcessResult unflagged =
      run({scoreV3, plain, "-p", dir.file("plain.pdb"), "-i", files.params, "--seq", "--thresh", "120"});
  EXPECT_EQ(unflagged.exitCode, 1);
  EXPECT_TRUE(has(unflagged.err, "point count is not a valid count")) << unflagged.err;
  EXPECT_TRUE(has(unflagged.err, "The record looks like the Camino layout")) << unflagged.err;
}

}  // namespace
