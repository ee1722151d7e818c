// The generator's tracker with the later file formats, in process: every
// save of a run extends the one version-3 file the first save wrote, existing
// outputs of either version are extended, float streams are written in the
// Camino layout and a voxel-mode run resumes from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../velquist_gen/GenPhantom.h"
#include "DTIPathwayIOLater.h"
#include "SyntheticPhantom.h"
#include "Tracker.h"
#include "TrackerFileFormatLater.h"

namespace {

using kelvane::test::readFileBytes;
using kelvane::test::TempDir;

struct JobRun {
  bool ok = false;
  int saves = 0;
  std::string error, log;
};

// One job over the regions of the parameters file (or every voxel), with
// the later formats unless earlier is set.
JobRun track(const std::string& params, const std::string& out, bool append, bool earlier = false,
          bool voxelMode = false, unsigned seed = 3) {
  std::srand(seed);
  std::ostringstream log;
  Tracker t(log);
  if (!earlier) t.setFileFormat(std::make_unique<TrackerFileFormatLater>());
  JobRun r;
  r.ok = t.setupFromOptionsFile(params, out, voxelMode, Tracker::isPdbName(out), true, false, append);
  if (r.ok && !voxelMode) r.ok = t.generatePathways(-1, -1);
  for (int j = 0; r.ok && voxelMode && j < t.getNumStartLocs(); ++j) r.ok = t.generatePathways(-1, j);
  r.saves = t.numSaves();
  r.error = t.error();
  r.log = log.str();
  return r;
}

std::unique_ptr<DTIPathwayDatabase> readLater(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  testing::internal::CaptureStderr();
  std::unique_ptr<DTIPathwayDatabase> db(
      DTIPathwayIOLater::loadAndAppendDatabasePDB(in, nullptr, false, nullptr, nullptr));
  testing::internal::GetCapturedStderr();
  return db;
}

int versionOf(const std::string& path) {
  std::string error;
  return DTIPathwayIOLater::pdbFileVersion(path, error);
}

class TrackerLater : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvane::test::PhantomOptions o;
    o.desiredSamples = 250;
    o.saveOutSpacing = 100;
    ASSERT_EQ(kelvane::test::writeSyntheticPhantom(dir.file("ph"), o, &files), "");
  }
  TempDir dir;
  kelvane::test::PhantomFiles files;
};

TEST_F(TrackerLater, ARunWithMoreSamplesThanTheSpacingEndsInOneVersion3File) {
  const JobRun r = track(files.params, dir.file("o.pdb"), false);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.saves, 3);  // after 100, 200 and the last 50
  EXPECT_EQ(versionOf(dir.file("o.pdb")), 3);
  std::unique_ptr<DTIPathwayDatabase> db = readLater(dir.file("o.pdb"));
  ASSERT_TRUE(db);
  ASSERT_EQ(db->getNumFibers(), 250);
  ASSERT_EQ(db->getNumPathStatistics(), 2);
  EXPECT_EQ(db->getPathStatisticHeader(0)->getPathName(), "Time");
  EXPECT_EQ(db->getPathStatisticHeader(1)->getPathName(), "Num. paths to first accepted");
  for (int k = 0; k < 250; ++k) {
    EXPECT_EQ(db->getPathway(k)->getPathwayID(), k);
    EXPECT_GE(db->getPathway(k)->getPathStatistic(1), 1.0) << k;
  }

  // The same run with the earlier formats writes the same pathways as version 2.
  const JobRun e = track(files.params, dir.file("e.pdb"), false, true);
  ASSERT_TRUE(e.ok) << e.error;
  EXPECT_EQ(versionOf(dir.file("e.pdb")), 2);
  std::unique_ptr<DTIPathwayDatabase> earlier = readLater(dir.file("e.pdb"));
  ASSERT_TRUE(earlier);
  ASSERT_EQ(earlier->getNumFibers(), 250);
  for (int k = 0; k < 250; ++k) {
    EXPECT_EQ(db->getPathway(k)->points(), earlier->getPathway(k)->points()) << k;
    EXPECT_EQ(db->getPathway(k)->getPathStatistic(1), earlier->getPathway(k)->getPathStatistic(1)) << k;
  }
  // The region volume has its later name.
  EXPECT_EQ(r.log.find("VOI"), std::string::npos);
}

TEST_F(TrackerLater, OutputsOfEitherVersionAreExtended) {
  for (bool earlierFirst : {true, false}) {
    SCOPED_TRACE(earlierFirst ? "version-2 output" : "version-3 output");
    const std::string out = dir.file(earlierFirst ? "two.pdb" : "three.pdb");
    ASSERT_TRUE(track(files.params, out, false, earlierFirst).ok);
    const JobRun r = track(files.params, out, true, false, false, 4);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(versionOf(out), earlierFirst ? 2 : 3);
    std::unique_ptr<DTIPathwayDatabase> db = readLater(out);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->getNumFibers(), 500);
  }
  // A file of another version is refused before any sampling, and kept.
  std::string v4 = kelvane::test::readFileText(dir.file("three.pdb"));
  const std::uint32_t H = 144 + 528 * 2 + 516;
  v4[H - 4] = 4;
  kelvane::test::writeFileText(dir.file("four.pdb"), v4);
  const JobRun r = track(files.params, dir.file("four.pdb"), true);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("it is neither a version-2 nor a version-3 pathway database."), std::string::npos)
      << r.error;
  EXPECT_EQ(kelvane::test::readFileText(dir.file("four.pdb")), v4);
}

TEST_F(TrackerLater, FloatStreamsAreWrittenInTheCaminoLayout) {
  for (const char* name : {"o.Bfloat", "o.SBfloat"}) {
    SCOPED_TRACE(name);
    const JobRun r = track(files.params, dir.file(name), false);
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<unsigned char> b = readFileBytes(dir.file(name));
    ASSERT_GE(b.size(), 12u);
    // The point count, then the id of a pathway no reader numbered.
    EXPECT_GE(kelvane::loadBE<float>(b.data()), 5.0f);
    EXPECT_EQ(kelvane::loadBE<float>(b.data() + 4), static_cast<float>(DTIPathway::unnumberedID));
    std::ifstream in(dir.file(name), std::ios::binary);
    std::unique_ptr<DTIPathwayDatabase> db(
        DTIPathwayIOLater::loadDatabaseBFLOAT(in, -1, std::string(name) == "o.SBfloat", true));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->getNumFibers(), 250);
  }
}

TEST(TrackerLaterVoxelMode, ResumeReadsTheCaminoLayoutItWrote) {
  using namespace velquist_test;
  for (const char* name : {"v.Bfloat", "v.SBfloat"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    Tube tube;
    tube.labels = {2, 0, 1, 0, 0, 0, 7, 0, 0, 0, 3};
    tube.nx = 11;
    Params p = writeTube(dir.path(), tube);
    p.desiredSamples = 10;
    p.saveOutSpacing = 100;
    writeParams(dir.file("params.txt"), p);
    const JobRun r = track(dir.file("params.txt"), dir.file(name), false, false, true);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.saves, 4);

    std::ostringstream log;
    Tracker t(log);
    t.setFileFormat(std::make_unique<TrackerFileFormatLater>());
    ASSERT_TRUE(t.setupFromOptionsFile(dir.file("params.txt"), dir.file(name), true, false, true, false, true));
    ASSERT_EQ(t.getNumStartLocs(), 4);
    EXPECT_EQ(t.getLastSavedID(), 3);  // voxel [10,0,0], the last of the list
    EXPECT_NE(log.str().find("Found last pathway of 40pathways.\nFirst point: 10,0,0\nReturning startID 3\n"),
              std::string::npos)
        << log.str();
  }
}

}  // namespace
