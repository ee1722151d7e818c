// The scorer with the later file formats, in process: .pdb inputs of both
// versions into one database, inputs whose statistics differ, float streams
// in the Camino layout (compressed ones too), and the outputs it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ByteOrder.h"
#include "DTIPathwayIOLater.h"
#include "Score.h"
#include "ScoreFileFormatLater.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"
#include "Tracker.h"
#include "TrackerFileFormatLater.h"

namespace {

using kelvane::test::readFileBytes;
using kelvane::test::TempDir;

// Builds a phantom for each test and tracks it into four files: two.pdb with the tracker's default
// formats, three.pdb, s.SBfloat and b.Bfloat with the later ones. The tests feed these to scorers
// and compare the results with one another, so they rely on generate() seeding each run alike.
class ScoreLater : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvane::test::PhantomOptions o;
    // With 30 samples and a save spacing of 10, a file is extended by later saves instead of being
    // written in one go. The 30 is also the pathway count the tests expect from each file.
    o.desiredSamples = 30;
    o.saveOutSpacing = 10;
    ASSERT_EQ(kelvane::test::writeSyntheticPhantom(dir.file("ph"), o, &files), "");
    generate(dir.file("two.pdb"), false);
    generate(dir.file("three.pdb"), true);
    generate(dir.file("s.SBfloat"), true);
    generate(dir.file("b.Bfloat"), true);
  }

  void generate(const std::string& out, bool later) {
    // Reseeding before each run makes all four files hold the same pathways; the point-by-point
    // comparison of two.pdb with three.pdb depends on it.
    std::srand(17);
    std::ostringstream log;
    Tracker t(log);
    if (later) t.setFileFormat(std::make_unique<TrackerFileFormatLater>());
    // A failed ASSERT leaves only this helper, so SetUp goes on to the next file, but gtest then
    // skips the test body.
    ASSERT_TRUE(t.setupFromOptionsFile(files.params, out, false, Tracker::isPdbName(out), false, false, false))
        << t.error();
    ASSERT_TRUE(t.generatePathways(-1, -1)) << t.error();
  }

  // A scorer with the later formats (or the earlier ones), set up quietly.
  std::unique_ptr<Score> scorer(bool later = true) {
    auto s = std::make_unique<Score>();
    if (later) s->setFileFormat(std::make_unique<ScoreFileFormatLater>());
    testing::internal::CaptureStderr();
    const bool ok = s->setupFromOptionsFile(files.params.c_str(), "", "", false);
    const std::string err = testing::internal::GetCapturedStderr();
    // EXPECT, because ASSERT can't be used in a function that returns a value; the scorer is
    // handed back even if its setup failed.
    EXPECT_TRUE(ok) << err;
    if (later) {
      EXPECT_EQ(err.find("VOI"), std::string::npos) << err;
    }
    return s;
  }

  TempDir dir;
  kelvane::test::PhantomFiles files;
};

TEST_F(ScoreLater, BothVersionsReadIntoOneDatabase) {
  auto later = scorer();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(later->loadAllPathways({dir.file("two.pdb"), dir.file("three.pdb")}));
  // gtest allows one stderr capture at a time, so this one must end before scorer() starts its
  // own.
  testing::internal::GetCapturedStderr();
  // Files are appended in argument order: indices 0 to 29 come from two.pdb and 30 to 59 from
  // three.pdb, hence the 30 + k below.
  ASSERT_EQ(later->inputDB()->getNumFibers(), 60);

  // The version-2 file's pathways are placed as the earlier scorer places them.
  auto earlier = scorer(false);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(earlier->loadAllPathways({dir.file("two.pdb")}));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(earlier->inputDB()->getNumFibers(), 30);
  for (int k = 0; k < 30; ++k) {
    EXPECT_EQ(later->inputDB()->getPathway(k)->points(), earlier->inputDB()->getPathway(k)->points()) << k;
    // The same seed wrote the same pathways into both files.
    EXPECT_EQ(later->inputDB()->getPathway(30 + k)->points(), earlier->inputDB()->getPathway(k)->points()) << k;
  }
  testing::internal::CaptureStderr();
  ASSERT_TRUE(later->scoreAllPathways(later->lengthParam(), later->smoothParam(), later->shapeParam(), false));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(later->pathSamples().empty());
}

TEST_F(ScoreLater, InputsWithOtherStatisticsAreAnError) {
  // A scorer output holds four statistics, the generator's files two.
  auto first = scorer();
  first->setOutputFile(dir.file("scored.pdb"));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(first->loadAllPathways({dir.file("three.pdb")}));
  // Turns generator pathways with two statistics into a file of 5 pathways with four, the
  // mismatching input for the second scorer.
  ASSERT_TRUE(first->saveTopScoringPathways(5));
  testing::internal::GetCapturedStderr();

  auto s = scorer();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // three.pdb is accepted first and fixes the expected statistics, so the refusal falls on
  // scored.pdb, the file the message must name.
  EXPECT_FALSE(s->loadAllPathways({dir.file("three.pdb"), dir.file("scored.pdb")}));
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s->failed());
  EXPECT_NE(err.find("The statistics of this input file differ from those of the files read before it.\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Cannot read input file " + dir.file("scored.pdb")), std::string::npos);
}

TEST_F(ScoreLater, CaminoStreamsReadWholeAndInPortions) {
  for (const char* name : {"b.Bfloat", "s.SBfloat"}) {
    SCOPED_TRACE(name);
    auto s = scorer();
    s->setBfloatNoStats(true);
    // 7 does not divide 30, so the stream is read as four portions of 7 and a last one of 2, which
    // covers a partly filled portion.
    s->setIncrement(7);
    s->setInputFile(dir.file(name));
    int count = 0;
    while (s->getPathway()) ++count;
    EXPECT_EQ(count, 30);
    // getPathway() returns null at the end of the input and after a read error alike; only
    // failed() tells them apart.
    EXPECT_FALSE(s->failed());

    auto whole = scorer();
    whole->setBfloatNoStats(true);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(whole->loadAllPathways({dir.file(name)}));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(whole->inputDB()->getNumFibers(), 30);
  }
  // Read as the earlier compressed layout, a Camino record is corrupt, not misread.
  auto s = scorer();
  s->setIncrement(7);
  testing::internal::CaptureStderr();
  // setBfloatNoStats is left out on purpose here. initInputDB already reads records, so the wrong
  // layout shows up in this call, before any getPathway().
  EXPECT_FALSE(s->initInputDB(dir.file("s.SBfloat").c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Corrupt pathway record"), std::string::npos);
}

TEST_F(ScoreLater, OutputsAreVersion3AndCaminoRecords) {
  for (const char* name : {"out.pdb", "out.Bfloat"}) {
    SCOPED_TRACE(name);
    auto s = scorer();
    s->setOutputFile(dir.file(name));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(s->loadAllPathways({dir.file("three.pdb")}));
    ASSERT_TRUE(s->saveTopScoringPathways(4));
    testing::internal::GetCapturedStderr();
    const std::vector<unsigned char> b = readFileBytes(dir.file(name));
    if (std::string(name) == "out.pdb") {
      std::string error;
      EXPECT_EQ(DTIPathwayIOLater::pdbFileVersion(dir.file(name), error), 3);
      std::ifstream in(dir.file(name), std::ios::binary);
      testing::internal::CaptureStderr();
      std::unique_ptr<DTIPathwayDatabase> db(
          DTIPathwayIOLater::loadAndAppendDatabasePDB(in, nullptr, false, nullptr, nullptr));
      testing::internal::GetCapturedStderr();
      ASSERT_TRUE(db);
      EXPECT_EQ(db->getNumFibers(), 4);
      // ASSERT guards the header lookup at index 3, which needs all four statistics.
      ASSERT_EQ(db->getNumPathStatistics(), 4);
      EXPECT_EQ(db->getPathStatisticHeader(3)->getPathName(), "Linearity");
    } else {
      // n, then the id the reader gave the pathway (its place in three.pdb).
      ASSERT_GE(b.size(), 8u);
      const float n = kelvane::loadBE<float>(b.data());
      const float id = kelvane::loadBE<float>(b.data() + 4);
      EXPECT_GE(n, 5.0f);
      EXPECT_GE(id, 0.0f);
      // three.pdb holds 30 pathways, so a place in it is 0 to 29. A stream straight from the
      // generator would carry DTIPathway::unnumberedID here instead.
      EXPECT_LT(id, 30.0f);
      EXPECT_EQ(b.size() % 4, 0u);
    }
  }
}

}  // namespace
