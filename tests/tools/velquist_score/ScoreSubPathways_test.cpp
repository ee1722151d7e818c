// The sub-pathway mode: point classes, the segment scanner, the scores of the
// sub-pathways and the mode over a whole input.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DTIStats.h"
#include "ScoreTestData.h"
#include "TempDir.h"

using namespace score_test;
using kelvane::test::TempDir;

namespace {

using Segments = std::vector<std::pair<int, int>>;

// classes holds one class per pathway point, segments the expected index pairs with both ends
// inclusive. A 0 cuts the pathway; between cuts a segment runs from the first 2 to the last 2 and
// needs two of them. In the first table row points 1 to 4 give {1, 4}, the lone 2 at point 6 gives
// nothing, and the last two points give {9, 10}.
struct ScanCase {
  std::vector<int> classes;
  Segments segments;
};

class SegmentScanner : public ::testing::TestWithParam<ScanCase> {};

TEST_P(SegmentScanner, FindsTheStretchesBetweenRegionPoints) {
  EXPECT_EQ(Score::findSegments(GetParam().classes), GetParam().segments);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SegmentScanner,
    ::testing::Values(
        // A lone class-2 point between cuts is dropped.
        ScanCase{{0, 2, 1, 2, 2, 0, 2, 1, 0, 2, 2}, {{1, 4}, {9, 10}}},
        ScanCase{{2, 2, 2}, {{0, 2}}},
        ScanCase{{2, 0, 2}, {}},
        ScanCase{{}, {}},
        ScanCase{{2}, {}},
        ScanCase{{1, 1, 1}, {}},
        ScanCase{{0, 0, 0}, {}},
        ScanCase{{2, 2, 0, 2, 2}, {{0, 1}, {3, 4}}},
        // Class-1 points inside a segment and at its ends.
        ScanCase{{1, 2, 1, 1, 2, 1}, {{1, 4}}},
        ScanCase{{1, 2, 1, 1, 2, 1, 2, 1, 0, 1}, {{1, 6}}},
        ScanCase{{2, 2, 0, 0, 2, 1, 0, 2, 1, 2}, {{0, 1}, {7, 9}}}));

// A grid whose point classes along a straight pathway through every column
// are 1 1 2 2 2 2 1 1 0 1 2 2 2 2 2 1 1 1 1 1: regions (labels 3 and 1) in
// columns 2-5 and 10-14, no white matter in column 8.
std::unique_ptr<DTITrackingData> classGrid(const GridOptions& o) {
  // makeTrackingData labels the first and last columns as regions. The loop rewrites label and
  // white matter in every voxel, so those end regions are gone and columns 0 and 19 become class
  // 1.
  auto data = makeTrackingData(o);
  for (unsigned k = 0; k < o.nz; ++k)
    for (unsigned j = 0; j < o.ny; ++j)
      for (unsigned i = 0; i < o.nx; ++i) {
        const float label = (i >= 2 && i <= 5) ? 3.0f : ((i >= 10 && i <= 14) ? 1.0f : 0.0f);
        data->_voiMaskVol->setScalar(label, i, j, k, 0);
        data->_wmVol->setScalar(i == 8 ? 0.0f : 1.0f, i, j, k, 0);
      }
  return data;
}

// The Score takes over the tracking data here, so a test must finish reading or changing data
// before this call.
std::unique_ptr<Score> classScore(std::unique_ptr<DTITrackingData> data,
                                  const std::string& output) {
  auto s = std::make_unique<Score>();
  s->setTrackingData(std::move(data));
  s->setOutputFile(output);
  return s;
}

TEST(SubPathwayClasses, WhiteMatterAboveThresholdPlusAnyPositiveLabel) {
  const GridOptions o;
  auto data = classGrid(o);
  // White matter exactly at the threshold is not above it; a negative or
  // fractional label is no region.
  data->_wmVol->setScalar(static_cast<float>(o.wmThreshold), 3, 1, 1, 0);
  data->_wmVol->setScalar(-0.9f, 4, 1, 1, 0);  // the absolute value counts
  data->_voiMaskVol->setScalar(-2.0f, 11, 1, 1, 0);
  data->_voiMaskVol->setScalar(0.7f, 12, 1, 1, 0);
  // Label 7 is neither the start nor the stop region, yet it lifts column 7 from class 1 to class
  // 2.
  data->_voiMaskVol->setScalar(7.0f, 7, 1, 1, 0);
  auto score = classScore(std::move(data), "unused.pdb");
  // The class is the sum of two yes-or-no tests, white matter and region. Column 3 keeps its label
  // but loses its white matter, so it gets 0 + 1 = 1, the same as plain white matter; column 4 has
  // 0.9 above 0.5 and stays at 2.
  const std::vector<int> expected = {1, 1, 2, 1, 2, 2, 1, 2, 0, 1, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1};
  for (unsigned i = 0; i < o.nx; ++i) EXPECT_EQ(score->pointClass(voxelCentre(o, i, 1, 1)), expected[i]) << i;
}

// written lists the segments expected in the output, in pathway order. {2, 5} has 4 points and
// {10, 14} has 5, and minNodes is an inclusive minimum: 4 keeps both, 5 drops the first, 6 drops
// both.
struct SegmentScoreCase {
  unsigned minNodes;
  bool agg;
  bool forbidPoint12;
  Segments written;
};

class SubPathwayScores : public ::testing::TestWithParam<SegmentScoreCase> {};

// Recomputes each segment's score from per-point terms that were taken once over the whole
// pathway, so a segment is not scored as a pathway of its own.
TEST_P(SubPathwayScores, SumLikelihoodAndPriorOverTheSegment) {
  const SegmentScoreCase& c = GetParam();
  GridOptions o;
  o.minNodes = c.minNodes;
  auto data = classGrid(o);
  // A voxel without a distribution makes its likelihood term minus infinity.
  if (c.forbidPoint12)
    for (unsigned l = 0; l < 14; ++l) data->_pdfVol->setScalar(0.0f, 12, 2, 2, l);
  // The sideways position stays between about 1.99 and 2.41 voxels, short of the border at 2.5, so
  // point 12 falls in voxel (12, 2, 2), the one that forbidPoint12 empties.
  auto p = tractPathway(o, 2, 2, 2.4, 2, 0.3, 2);

  // The model's per-point terms of the whole pathway.
  std::vector<double> like, prior, absorption;
  DTIStats::scorePathway(p.get(), static_cast<float>(data->_params->_absorption_rate_wm),
                         static_cast<float>(data->_params->_smoothness_kappa),
                         static_cast<float>(data->_params->_lin_mid_cl), like, prior, absorption, data.get(), false,
                         false);

  auto score = classScore(std::move(data), "unused.pdb");
  score->setAggScore(c.agg);
  DTIPathwayDatabase* raw = nullptr;
  auto out = score->getOutputDB();
  raw = out.get();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(score->findAndAddAllNonOutSubPathwaysToOutDB(p.get(), 0, raw));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(out->getNumFibers(), static_cast<int>(c.written.size()));
  for (std::size_t s = 0; s < c.written.size(); ++s) {
    const auto [a, b] = c.written[s];
    const DTIPathway& q = *out->getPathway(static_cast<int>(s));
    const int n = b - a + 1;
    ASSERT_EQ(q.getNumPoints(), n);
    for (int k = 0; k < n; ++k)
      for (int d = 0; d < 3; ++d) EXPECT_EQ(q.getPointV(k)[d], p->getPointV(a + k)[d]);
    double sum = 0;
    // Adding stops once the sum is minus infinity, so no later infinite term of the opposite sign
    // can turn it into NaN.
    for (int k = a; k <= b; ++k)
      if (sum != -std::numeric_limits<double>::infinity()) sum += like[k] + prior[k];
    // Rounding to float happens before the second statistic is derived, and the exact comparisons
    // below depend on that order. With agg the sum is rounded and then divided by n; without it
    // the average is rounded and then multiplied by n.
    const float sample = static_cast<float>(c.agg ? sum : sum / n);
    if (c.agg) {
      EXPECT_EQ(q.getPathStatistic(1), sample);
      EXPECT_EQ(q.getPathStatistic(2), sample / static_cast<float>(n));
    } else {
      EXPECT_EQ(q.getPathStatistic(1), static_cast<float>(n) * sample);
      EXPECT_EQ(q.getPathStatistic(2), sample);
    }
    // Point 12 lies in {10, 14} only, so {2, 5} must stay finite even when that point is
    // impossible.
    if (c.forbidPoint12 && a == 10) {
      EXPECT_EQ(q.getPathStatistic(2), -std::numeric_limits<double>::infinity());
    } else {
      EXPECT_TRUE(std::isfinite(q.getPathStatistic(2)));
    }
    EXPECT_EQ(q.getAlgorithmID(), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SubPathwayScores,
                         ::testing::Values(SegmentScoreCase{3, false, false, {{2, 5}, {10, 14}}},
                                           SegmentScoreCase{3, true, false, {{2, 5}, {10, 14}}},
                                           SegmentScoreCase{4, false, false, {{2, 5}, {10, 14}}},
                                           SegmentScoreCase{5, false, false, {{10, 14}}},
                                           SegmentScoreCase{6, false, false, {}},
                                           SegmentScoreCase{3, false, true, {{2, 5}, {10, 14}}},
                                           SegmentScoreCase{3, true, true, {{2, 5}, {10, 14}}}));

// The whole mode, portion by portion: float-stream outputs are written per
// portion, a .pdb output collects every portion and is written once.
class SubPathwayMode : public ::testing::TestWithParam<const char*> {};

// Pathways 3, 11, 19 and 27 are thrown out, leaving 26. Each of those gives two segments, 52
// sub-pathways in all.
TEST_P(SubPathwayMode, WritesTwoSubPathwaysOfEveryPathwayInside) {
  const std::string outName = std::string("out") + GetParam();
  GridOptions o;
  TempDir dir;
  auto db = generatorDatabase();
  std::vector<int> inside;
  for (int k = 0; k < 30; ++k) {
    auto p = tractPathway(o, 2, 2, 2.5, 2, 0.01 * k);
    if (k % 8 == 3) {
      // The grid is only 5 mm high, so z = 100 is outside, and this one point discards the whole
      // pathway.
      p->append(Vector3<float>{1.0f, 1.0f, 100.0f});  // outside the grid
    } else {
      inside.push_back(k);
    }
    addWithStats(*db, std::move(p));
  }
  saveDatabase(*db, dir.file("in.Bfloat"), o);
  kelvane::test::writeFileText(dir.file(outName), "old contents");

  auto score = classScore(classGrid(o), dir.file(outName));
  score->setVerbose(true);
  // The first portion holds pathways 0 to 6. Number 3 is thrown out and the other six give two
  // sub-pathways each, the 12 in the message checked for the stream output.
  score->setIncrement(7);
  score->setInputFile(dir.file("in.Bfloat"));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(score->saveAllSubPathways());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Throwing out 3 pathway because it is outside image boundary.\n"), std::string::npos) << err;

  std::unique_ptr<DTIPathwayDatabase> out;
  if (outName == "out.pdb") {
    out = loadOutputPdb(dir.file(outName), o);
    EXPECT_NE(err.find("Examined 30 pathways, writing " + std::to_string(2 * inside.size()) + " pathways to: " +
                       dir.file(outName) + ".\n"),
              std::string::npos)
        << err;
  } else {
    out = loadStream(dir.file(outName));
    // Portions of 7: the first ends at pathway 7, whose portion holds no
    // thrown-out pathway at its end.
    EXPECT_NE(err.find("Examined 7 pathways, writing 12 pathways to: "), std::string::npos) << err;
  }
  ASSERT_TRUE(out);
  ASSERT_EQ(out->getNumFibers(), static_cast<int>(2 * inside.size()));
  for (std::size_t i = 0; i < inside.size(); ++i) {
    auto p = tractPathway(o, 2, 2, 2.5, 2, 0.01 * inside[i]);
    // The two sub-pathways of one input stay together and in order, so the kept input number i
    // lands at 2i and 2i + 1.
    const DTIPathway& first = *out->getPathway(static_cast<int>(2 * i));
    const DTIPathway& second = *out->getPathway(static_cast<int>(2 * i + 1));
    ASSERT_EQ(first.getNumPoints(), 4);
    ASSERT_EQ(second.getNumPoints(), 5);
    if (outName == "out.pdb") {
      EXPECT_EQ(first.getPointV(0)[1], p->getPointV(2)[1]);
      EXPECT_EQ(second.getPointV(4)[1], p->getPointV(14)[1]);
    }
  }
}

// gtest allows no dot in these names, so the first character is skipped and .pdb becomes pdb.
INSTANTIATE_TEST_SUITE_P(Outputs, SubPathwayMode, ::testing::Values(".pdb", ".Bfloat"),
                         [](const auto& info) { return std::string(info.param + 1); });

TEST(SubPathwayMode, WithoutSubPathwaysTheOutputIsStillReplaced) {
  GridOptions o;
  TempDir dir;
  auto db = generatorDatabase();
  addWithStats(*db, tractPathway(o, 2, 2, 2, 2));
  saveDatabase(*db, dir.file("in.Bfloat"), o);
  kelvane::test::writeFileText(dir.file("out.Bfloat"), "old contents");
  // Regions only at the two ends and a cut in the middle: each end is a
  // single region point, which gives no segment.
  auto data = makeTrackingData(o);
  // Without this cut the end regions in columns 0 and 19 would form one segment over the whole
  // pathway.
  for (unsigned k = 0; k < o.nz; ++k)
    for (unsigned j = 0; j < o.ny; ++j) data->_wmVol->setScalar(0.0f, 10, j, k, 0);
  auto score = classScore(std::move(data), dir.file("out.Bfloat"));
  score->setInputFile(dir.file("in.Bfloat"));
  ASSERT_TRUE(score->saveAllSubPathways());
  EXPECT_TRUE(kelvane::test::readFileBytes(dir.file("out.Bfloat")).empty());
}

TEST(SubPathwayMode, NeedsTheRegionVolume) {
  GridOptions o;
  TempDir dir;
  auto db = generatorDatabase();
  addWithStats(*db, tractPathway(o, 2, 2, 2, 2));
  saveDatabase(*db, dir.file("in.Bfloat"), o);
  auto data = makeTrackingData(o);
  // The tracking data holds a plain pointer, so it is set to null after the delete; otherwise it
  // would dangle instead of meaning a missing volume.
  delete data->_voiMaskVol;
  data->_voiMaskVol = nullptr;
  auto score = classScore(std::move(data), dir.file("out.Bfloat"));
  score->setInputFile(dir.file("in.Bfloat"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(score->saveAllSubPathways());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ROI mask volume"), std::string::npos);
  // The missing volume must be noticed before the output is opened, so a failed run creates no
  // file.
  EXPECT_FALSE(kelvane::test::fileExists(dir.file("out.Bfloat")));
}

}  // namespace
