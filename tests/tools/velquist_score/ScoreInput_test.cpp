// Reading pathways into the scorer: whole files of every kind, several files
// at once, portion by portion, and the placement of .pdb points.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteOrder.h"
#include "ScoreTestData.h"
#include "TempDir.h"

using namespace score_test;
using kelvane::test::TempDir;

namespace {

// count pathways with distinct shapes (the k-th is bent by k/count voxels).
std::vector<std::unique_ptr<DTIPathway>> distinctPathways(const GridOptions& o, int count, int salt = 0) {
  std::vector<std::unique_ptr<DTIPathway>> out;
  for (int k = 0; k < count; ++k)
    out.push_back(tractPathway(o, 2.0, 2.0, 2.0 + 0.01 * salt, 2.0, 1.5 * k / std::max(count, 1)));
  return out;
}

std::unique_ptr<DTIPathway> copyOf(const DTIPathway& p) {
  auto q = std::make_unique<DTIPathway>(p.getAlgorithmID());
  for (int j = 0; j < p.getNumPoints(); ++j) q->append(p.getPointV(j));
  return q;
}

// Writes the pathways to path (its name chooses the format) and returns copies
// of what a reader should give back.
void writeFile(const std::string& path, const GridOptions& o, const std::vector<std::unique_ptr<DTIPathway>>& paths) {
  auto db = generatorDatabase();
  for (const auto& p : paths) addWithStats(*db, copyOf(*p));
  saveDatabase(*db, path, o);
}

TEST(ScoreInput, SeveralFilesGiveOneIndexRangeInFileOrder) {
  const GridOptions o;
  for (const char* ext : {".Bfloat", ".pdb", ".SBfloat"}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    std::vector<std::unique_ptr<DTIPathway>> expected;
    std::vector<std::string> files;
    int salt = 0;
    for (int count : {10, 20, 5}) {
      auto paths = distinctPathways(o, count, ++salt);
      files.push_back(dir.file("part" + std::to_string(salt) + ext));
      writeFile(files.back(), o, paths);
      if (std::string(ext) == ".SBfloat") {
        // Compression is lossy: compare with what the reader gives for the file alone.
        auto alone = loadStream(files.back());
        ASSERT_TRUE(alone);
        ASSERT_EQ(alone->getNumFibers(), count);
        for (int i = 0; i < count; ++i) expected.push_back(copyOf(*alone->getPathway(i)));
      } else {
        for (auto& p : paths) expected.push_back(std::move(p));
      }
    }
    auto score = makeScore(o, dir.file("out.pdb"));
    ASSERT_TRUE(score->loadAllPathways(files));
    ASSERT_EQ(score->inputDB()->getNumFibers(), 35);
    ASSERT_TRUE(score->scoreAllPathways(score->lengthParam(), score->smoothParam(), score->shapeParam(), false));
    ASSERT_EQ(score->pathSamples().size(), 35u);
    for (int i = 0; i < 35; ++i) {
      EXPECT_EQ(score->pathSamples()[i].index, i);
      expectSamePoints(*score->inputDB()->getPathway(i), *expected[i]);
    }
  }
}

TEST(ScoreInput, UnreadableInputsAreFailures) {
  const GridOptions o;
  TempDir dir;
  writeFile(dir.file("good.Bfloat"), o, distinctPathways(o, 3));
  writeFile(dir.file("good.pdb"), o, distinctPathways(o, 3));
  kelvane::test::writeFileText(dir.file("bad.pdb"), "not a pathway database");

  const std::vector<std::vector<std::string>> cases = {
      {dir.file("missing.pdb")},
      {dir.file("good.Bfloat"), dir.file("missing.Bfloat")},
      {dir.file("bad.pdb")},
      {dir.file("good.pdb"), dir.file("bad.pdb")},
      // A float stream holds no statistics: a .pdb with two cannot be appended to it.
      {dir.file("good.Bfloat"), dir.file("good.pdb")},
      {dir.file("notes.txt")},
  };
  for (const auto& files : cases) {
    SCOPED_TRACE(files.back());
    auto score = makeScore(o, dir.file("out.pdb"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(score->loadAllPathways(files));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(score->failed());
    EXPECT_NE(err.find("input file"), std::string::npos) << err;
  }

  auto score = makeScore(o, dir.file("out.pdb"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(score->initInputDB(dir.file("missing.Bfloat").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open input file " + dir.file("missing.Bfloat") + "\n");
  EXPECT_EQ(score->getPathway(), nullptr);
}

TEST(ScoreInput, WithoutTrackingDataNothingIsRead) {
  TempDir dir;
  const GridOptions o;
  writeFile(dir.file("in.pdb"), o, distinctPathways(o, 2));
  Score score;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(score.loadAllPathways({dir.file("in.pdb")}));
  EXPECT_FALSE(score.initInputDB(dir.file("in.pdb").c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unable to load pathways before tractography data."), std::string::npos);
  EXPECT_EQ(score.inputDB(), nullptr);
}

// Every (increment, count) reads the same pathways, in the same order, as
// one whole read, and the end of the input stays the end.
struct PortionCase {
  int increment;
  int count;
};

class ScorePortions : public ::testing::TestWithParam<std::tuple<const char*, PortionCase>> {};

TEST_P(ScorePortions, EqualAWholeRead) {
  const std::string ext = std::get<0>(GetParam());
  const PortionCase c = std::get<1>(GetParam());
  const GridOptions o;
  TempDir dir;
  const std::string path = dir.file("in" + ext);
  writeFile(path, o, distinctPathways(o, c.count));

  auto whole = makeScore(o, dir.file("out.Bfloat"));
  ASSERT_TRUE(whole->loadAllPathways({path}));
  ASSERT_EQ(whole->inputDB()->getNumFibers(), c.count);

  auto score = makeScore(o, dir.file("out.Bfloat"));
  score->setIncrement(c.increment);
  score->setInputFile(path);
  testing::internal::CaptureStderr();
  int got = 0;
  int portionEnds = 0;
  while (auto p = score->getPathway()) {
    ASSERT_LT(got, c.count);
    expectSamePoints(*p, *whole->inputDB()->getPathway(got));
    if (score->portionUsedUp()) ++portionEnds;
    if (ext != ".pdb") {
      EXPECT_LE(score->inputDB()->getNumFibers(), c.increment);
    }
    ++got;
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, c.count);
  EXPECT_FALSE(score->failed());
  if (ext != ".pdb") {
    EXPECT_EQ(portionEnds, (c.count + c.increment - 1) / c.increment);
  }
  // The end stays the end: the file is not read again from its start.
  EXPECT_EQ(score->getPathway(), nullptr);
  EXPECT_EQ(score->getPathway(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, ScorePortions,
                         ::testing::Combine(::testing::Values(".Bfloat", ".SBfloat", ".pdb"),
                                            ::testing::Values(PortionCase{1, 0}, PortionCase{1, 3},
                                                              PortionCase{7, 20}, PortionCase{10, 20},
                                                              PortionCase{1000, 25}, PortionCase{4, 1})));

TEST(ScoreInput, PortionsOfTwentyFiveHundredAreThreeReads) {
  const GridOptions o;
  TempDir dir;
  const std::string path = dir.file("in.Bfloat");
  {
    auto db = generatorDatabase();
    for (int k = 0; k < 2500; ++k) {
      auto p = std::make_unique<DTIPathway>(0);
      p->append(voxelCentre(o, 0, 1, 1));
      p->append(voxelCentre(o, 1, 1 + k * 1e-3, 1));
      addWithStats(*db, std::move(p));
    }
    saveDatabase(*db, path, o);
  }
  auto score = makeScore(o, dir.file("out.Bfloat"));
  score->setInputFile(path);
  std::vector<int> portionSizes;
  int got = 0;
  while (auto p = score->getPathway()) {
    if (got % 1000 == 0) portionSizes.push_back(score->inputDB()->getNumFibers());
    ++got;
  }
  EXPECT_EQ(got, 2500);
  EXPECT_EQ(portionSizes, (std::vector<int>{1000, 1000, 500}));
}

TEST(ScoreInput, ATruncatedStreamHandsOutItsWholeRecordsAndFails) {
  const GridOptions o;
  TempDir dir;
  const std::string path = dir.file("in.Bfloat");
  writeFile(path, o, distinctPathways(o, 5));
  auto bytes = kelvane::test::readFileBytes(path);
  bytes.resize(bytes.size() - 7);
  kelvane::test::writeFileBytes(path, bytes);

  auto score = makeScore(o, dir.file("out.Bfloat"));
  score->setIncrement(2);
  score->setInputFile(path);
  testing::internal::CaptureStderr();
  int got = 0;
  while (score->getPathway()) ++got;
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, 4);
  EXPECT_TRUE(score->failed());
}

// Positions beyond 2 GiB: a sparse 3 GiB stream whose first records are real
// pathways and whose zeros read as empty records. The end of the file lies
// past any 32-bit position, and reading goes on portion after portion.
TEST(ScoreInput, StreamsOfMoreThanTwoGigabytesAreReadOnByPortions) {
  const GridOptions o;
  TempDir dir;
  const std::string path = dir.file("big.Bfloat");
  writeFile(path, o, distinctPathways(o, 3));
  const std::int64_t size = 3LL << 30;
  ASSERT_EQ(::truncate(path.c_str(), size), 0);

  auto score = makeScore(o, dir.file("out.Bfloat"));
  score->setIncrement(4);
  score->setInputFile(path);
  std::vector<int> points;
  for (int k = 0; k < 10; ++k) {
    auto p = score->getPathway();
    ASSERT_TRUE(p) << k;
    points.push_back(p->getNumPoints());
  }
  EXPECT_EQ(points, (std::vector<int>{20, 20, 20, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(score->failed());
}

// A generator .pdb made on a grid with anisotropic voxels and an offset reads
// back with the points it was written with, and so does the scorer's output.
TEST(ScoreInput, PdbPointsRoundTripThroughTheAcpcOffset) {
  GridOptions o;
  TempDir dir;
  std::vector<std::unique_ptr<DTIPathway>> paths;
  paths.push_back(tractPathway(o, 1.0, 1.0, 4.0, 3.0, 0.5));
  paths.push_back(tractPathway(o, 3.0, 2.0, 3.0, 2.0, -1.0, 2));
  writeFile(dir.file("gen.pdb"), o, paths);

  auto score = makeScore(o, dir.file("out.pdb"));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(score->loadAllPathways({dir.file("gen.pdb")}));
  for (int i = 0; i < 2; ++i) expectSamePoints(*score->inputDB()->getPathway(i), *paths[i]);
  ASSERT_TRUE(score->saveTopScoringPathways(2));
  testing::internal::GetCapturedStderr();

  // The output stores the identity moved by minus the raised offset.
  auto raw = kelvane::test::readFileBytes(dir.file("out.pdb"));
  ASSERT_GT(raw.size(), 132u);
  const int translation[3] = {3, 7, 11};
  for (int a = 0; a < 3; ++a) {
    const double stored = kelvane::loadLE<double>(raw.data() + 4 + 8 * translation[a]);
    EXPECT_DOUBLE_EQ(stored, o.offset[a] - o.voxel[a] / 2) << a;
  }
  auto out = loadOutputPdb(dir.file("out.pdb"), o);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->getNumFibers(), 2);
  std::vector<bool> matched(2, false);
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k)
      if (out->getPathway(i)->getPointV(5)[1] == paths[k]->getPointV(5)[1]) {
        expectSamePoints(*out->getPathway(i), *paths[k]);
        matched[k] = true;
      }
  EXPECT_TRUE(matched[0] && matched[1]);
}

TEST(ScoreInput, EndVoxelIdsFollowThePdfGrid) {
  const GridOptions o;
  auto score = makeScore(o, "unused.pdb");
  const auto id = [&](unsigned i, unsigned j, unsigned k) {
    return static_cast<std::uint64_t>(14) * (i + o.nx * (j + o.ny * k));
  };
  EXPECT_EQ(score->endVoxelId(voxelCentre(o, 0, 0, 0)), 0u);
  EXPECT_EQ(score->endVoxelId(voxelCentre(o, 3, 2, 1)), id(3, 2, 1));
  EXPECT_EQ(score->endVoxelId(voxelCentre(o, 19, 5, 4)), id(19, 5, 4));
  // Anywhere inside one voxel gives its id.
  Vector3<float> corner{static_cast<float>(3 * o.voxel[0]), static_cast<float>(2 * o.voxel[1]),
                        static_cast<float>(1 * o.voxel[2])};
  EXPECT_EQ(score->endVoxelId(corner), id(3, 2, 1));
}

}  // namespace
