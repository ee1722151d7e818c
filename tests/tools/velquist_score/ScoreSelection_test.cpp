// The scoring pass and the selection modes: which pathways are kept, in what
// order, with which statistics and headers.
#include <algorithm>
#include <cfloat>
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

// Pathways from region 1 to region 2 with growing bends, so that each has
// its own score (the straight one is best).
std::vector<std::unique_ptr<DTIPathway>> bentPathways(const GridOptions& o, int count) {
  std::vector<std::unique_ptr<DTIPathway>> out;
  // The bend grows by 0.35 per pathway, from 0 to 1.75 for the six that the fixture asks for.
  for (int k = 0; k < count; ++k) out.push_back(tractPathway(o, 2.5, 2.0, 2.5, 2.0, 0.35 * k, 1 + k % 2));
  return out;
}

// Only the algorithm index and the points are carried over, not the statistics. Databases take
// ownership of what is added to them, so tests hand over a copy and keep the original for
// comparison.
std::unique_ptr<DTIPathway> copyOf(const DTIPathway& p) {
  auto q = std::make_unique<DTIPathway>(p.getAlgorithmID());
  for (int j = 0; j < p.getNumPoints(); ++j) q->append(p.getPointV(j));
  return q;
}

void writeInput(const std::string& path, const GridOptions& o, const std::vector<std::unique_ptr<DTIPathway>>& paths) {
  auto db = generatorDatabase();
  for (const auto& p : paths) addWithStats(*db, copyOf(*p));
  saveDatabase(*db, path, o);
}

// The sample score the model gives a pathway: the mean per point, or the total.
float modelSample(const GridOptions& o, DTIPathway& p, bool agg, bool freeEnds = false) {
  // The expected score comes from tracking data built afresh from the same grid options, so it
  // does not depend on the state of the Score object under test.
  auto data = makeTrackingData(o);
  const float lengthParam = static_cast<float>(data->_params->_absorption_rate_wm);
  const float smoothParam = static_cast<float>(data->_params->_smoothness_kappa);
  const float shapeParam = static_cast<float>(data->_params->_lin_mid_cl);
  testing::internal::CaptureStderr();
  float s = DTIStats::scorePathway(&p, lengthParam, smoothParam, shapeParam, data.get(), freeEnds, false);
  testing::internal::GetCapturedStderr();
  // The model returns a total over the pathway: -30 over 10 points is a sample of -3, or of -30
  // when scores are aggregated.
  return agg ? s : s / static_cast<float>(p.getNumPoints());
}

// Index of the input pathway whose points q has, or -1.
int whichInput(const DTIPathway& q, const std::vector<std::unique_ptr<DTIPathway>>& inputs) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const DTIPathway& p = *inputs[i];
    // Equal point counts must be established first, since the loop below reads both pathways with
    // the same index.
    if (p.getNumPoints() != q.getNumPoints()) continue;
    bool same = true;
    for (int j = 0; j < p.getNumPoints() && same; ++j)
      for (int c = 0; c < 3; ++c) same = same && p.getPointV(j)[c] == q.getPointV(j)[c];
    if (same) return static_cast<int>(i);
  }
  return -1;
}

// The four statistics of a kept pathway, from its points and its sample score.
void expectOutputStatistics(const DTIPathway& q, float sample, bool agg, float linearity, const GridOptions& o) {
  const int n = q.getNumPoints();
  ASSERT_EQ(q.getNumPathStatistics(), 4);
  // "Length" counts the first step's length once per step; point j holds the
  // running total.
  const double step = q.getStepSize();
  // The total is built by repeated addition, not as j times the step, because the comparison is
  // exact and the two can differ in the last bit. With a step of 2, four points hold 0, 2, 4 and
  // 6, and the pathway's length is 6.
  double total = 0;
  for (int j = 0; j < n; ++j) {
    if (j > 0) total += step;
    EXPECT_EQ(q.getPointStatistic(j, 0), total);
  }
  EXPECT_EQ(q.getPathStatistic(0), total);
  // The sample is a total in one case and a mean in the other, and the missing one is derived from
  // the point count. A mean of -2 over 10 points must be stored as a score of -20. The count is
  // cast to float so that the arithmetic is done in single precision, as exact equality demands.
  if (agg) {
    EXPECT_EQ(q.getPathStatistic(1), sample);
    EXPECT_EQ(q.getPathStatistic(2), sample / static_cast<float>(n));
  } else {
    EXPECT_EQ(q.getPathStatistic(1), static_cast<float>(n) * sample);
    EXPECT_EQ(q.getPathStatistic(2), sample);
  }
  EXPECT_EQ(q.getPathStatistic(3), linearity);
  for (int j = 0; j < n; ++j) EXPECT_EQ(q.getPointStatistic(j, 3), linearity);
  (void)o;
}

// The position of a header is the index under which its statistic is read from a pathway, so a
// change of order here also affects expectOutputStatistics. Only length and linearity are kept per
// point.
void expectOutputHeaders(const DTIPathwayDatabase& db, const GridOptions& o) {
  ASSERT_EQ(db.getNumPathStatistics(), 4);
  const char* names[4][2] = {{"Length", "Local Length"}, {"Score", "Local Score"}, {"Avg. Score", "NA"},
                             {"Linearity", "Local Linearity"}};
  const bool perPoint[4] = {true, false, false, true};
  for (int s = 0; s < 4; ++s) {
    const DTIPathwayStatisticHeader* h = db.getPathStatisticHeader(s);
    EXPECT_EQ(h->getPathName(), names[s][0]);
    EXPECT_EQ(h->getPointName(), names[s][1]);
    EXPECT_EQ(h->isPerPoint(), perPoint[s]);
    EXPECT_EQ(h->_stat_id, s);
    EXPECT_EQ(h->_filter_flag_1, 1);
    EXPECT_EQ(h->_filter_flag_2, 1);
  }
  ASSERT_EQ(db.getNumAlgorithms(), 1);
  EXPECT_EQ(db.getPathAlgorithmHeader(0)->getName(), "Velquist");
  double voxel[3];
  db.getVoxelSize(voxel);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(voxel[a], o.voxel[a]);
}

// Six pathways with different scores are written to a stream file, and their model scores are kept
// both in input order and ranked. Tests name the pathways they expect by rank, with 0 the best,
// and translate ranks to input indices.
class ScoreSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    inputs = bentPathways(o, 6);
    input = dir.file("in.Bfloat");
    writeInput(input, o, inputs);
    for (auto& p : inputs) samples.push_back(modelSample(o, *p, false));
    // This has to come before the sort, because a NaN has no place in an ordering and would make
    // the sort undefined.
    for (float s : samples) ASSERT_TRUE(std::isfinite(s));
    ranked = samples;
    std::sort(ranked.begin(), ranked.end(), std::greater<float>());
    // inputsOfRanks finds a pathway by the value of its score, so two equal scores would both lead
    // to the first of them.
    ASSERT_TRUE(std::adjacent_find(ranked.begin(), ranked.end()) == ranked.end()) << "scores must differ";
  }

  // Runs one whole-input mode and returns the output database.
  template <class Mode>
  std::unique_ptr<DTIPathwayDatabase> run(Mode mode, bool agg = false, std::string* err = nullptr) {
    auto score = makeScore(o, dir.file("out.pdb"), true);
    score->setAggScore(agg);
    testing::internal::CaptureStderr();
    // The mode runs only if loading succeeded. Failures here do not stop the test, so callers must
    // check the returned pointer before using it.
    const bool ok = score->loadAllPathways({input}) && mode(*score);
    const std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    EXPECT_TRUE(ok) << text;
    auto out = loadOutputPdb(dir.file("out.pdb"), o);
    EXPECT_TRUE(out);
    if (out) expectOutputHeaders(*out, o);
    return out;
  }

  // The input indices of the output's pathways, in output order.
  std::vector<int> keptInputs(const DTIPathwayDatabase& out) {
    // An output pathway that matches no input gives -1, which then fails the comparison with the
    // expected indices.
    std::vector<int> kept;
    for (int i = 0; i < out.getNumFibers(); ++i) kept.push_back(whichInput(*out.getPathway(i), inputs));
    return kept;
  }

  // Rank is turned into input index through the score: with samples -1, -3 and -2, rank 1 is the
  // score -2 and so input 2.
  std::vector<int> inputsOfRanks(std::initializer_list<int> ranks) {
    std::vector<int> out;
    for (int r : ranks)
      out.push_back(static_cast<int>(std::find(samples.begin(), samples.end(), ranked[r]) - samples.begin()));
    return out;
  }

  GridOptions o;
  TempDir dir;
  std::string input;
  std::vector<std::unique_ptr<DTIPathway>> inputs;
  std::vector<float> samples;  // in input order
  std::vector<float> ranked;   // descending
};

TEST_F(ScoreSelection, ScoringPassGivesTheModelsMeanOrTotal) {
  for (bool agg : {false, true}) {
    auto score = makeScore(o, dir.file("out.pdb"));
    score->setAggScore(agg);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(score->loadAllPathways({input}));
    ASSERT_TRUE(score->scoreAllPathways(score->lengthParam(), score->smoothParam(), score->shapeParam(), false));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(score->pathSamples().size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // The sample's index is the position in the input, and the selection modes rely on it to
      // find the pathway again.
      EXPECT_EQ(score->pathSamples()[i].index, static_cast<int>(i));
      EXPECT_EQ(score->pathSamples()[i].score, modelSample(o, *inputs[i], agg));
    }
  }
}

// Four pathways go in, and the second and third are spoiled in different ways. Each must be
// reported with its own reason and leave no sample, while the others keep their places.
TEST_F(ScoreSelection, PathwaysOutsideTheGridOrForbiddenAreThrownOut) {
  std::vector<std::unique_ptr<DTIPathway>> paths;
  paths.push_back(tractPathway(o, 2, 2, 2, 2));
  paths.push_back(tractPathway(o, 2, 2, 2, 2));
  paths.back()->append(Vector3<float>{1.0f, 1.0f, -0.5f});  // below the grid
  paths.push_back(tractPathway(o, 2, 2, 2, 2));
  paths.back()->prepend(voxelCentre(o, 10, 2, 2));  // starts outside both regions
  paths.push_back(tractPathway(o, 3, 1, 3, 1));
  writeInput(dir.file("mixed.Bfloat"), o, paths);

  auto score = makeScore(o, dir.file("out.pdb"));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(score->loadAllPathways({dir.file("mixed.Bfloat")}));
  ASSERT_TRUE(score->scoreAllPathways(score->lengthParam(), score->smoothParam(), score->shapeParam(), false));
  const std::string err = testing::internal::GetCapturedStderr();
  // The number in these messages is the index of the pathway, not a count: 1 is the one that
  // leaves the grid and 2 the one that starts outside both regions.
  EXPECT_NE(err.find("Throwing out 1 pathway because it is outside image boundary.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Throwing out 2 pathway due to low score.\n"), std::string::npos) << err;
  ASSERT_EQ(score->pathSamples().size(), 2u);
  EXPECT_EQ(score->pathSamples()[0].index, 0);
  // Survivors are not renumbered, so the second sample still points to input 3.
  EXPECT_EQ(score->pathSamples()[1].index, 3);
}

TEST(ScoreProgress, TenLinesFromAHundredPathwaysNoneBelow) {
  const GridOptions o;
  TempDir dir;
  for (int n : {99, 100, 250}) {
    std::vector<std::unique_ptr<DTIPathway>> paths;
    for (int k = 0; k < n; ++k) paths.push_back(tractPathway(o, 2, 2, 2, 2, 0.001 * k));
    writeInput(dir.file("in.Bfloat"), o, paths);
    auto score = makeScore(o, dir.file("out.pdb"), true);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(score->loadAllPathways({dir.file("in.Bfloat")}));
    ASSERT_TRUE(score->scoreAllPathways(score->lengthParam(), score->smoothParam(), score->shapeParam(), false));
    const std::string err = testing::internal::GetCapturedStderr();
    std::string expected;
    // The step is a whole-number division: 250 pathways report at 0, 25, 50 and so on up to 225,
    // which gives 0% to 90%. Below 100 pathways nothing is expected.
    if (n > 99)
      for (int j = 0; j < n; j += n / 10) expected += std::to_string(j * 100 / n) + "% done\n";
    std::string got;
    std::size_t at = 0;
    while ((at = err.find("% done\n", at)) != std::string::npos) {
      // The search goes back to the newline before the percentage. On the first line there is
      // none, and npos plus 1 wraps to 0, the start of the text. The 7 is the length of "% done"
      // with its newline.
      const std::size_t lineStart = err.rfind('\n', at) + 1;
      got += err.substr(lineStart, at + 7 - lineStart);
      at += 7;
    }
    EXPECT_EQ(got, expected) << n;
  }
}

struct ThresholdCase {
  const char* name;
  int threshRank;       // thresh = score of this rank; -1: below every score; 99: above
  int maxRank;          // maxScore = score of this rank; -1: no upper bound
  std::vector<int> keptRanks;
};

// The base fixture is not parameterized, so the parameter is mixed in through the separate
// interface class.
class ScoreThreshold : public ScoreSelection, public ::testing::WithParamInterface<ThresholdCase> {};

// Both bounds are inclusive: in UpperBound the scores of ranks 3 and 1 are the limits, and ranks
// 1, 2 and 3 stay. A bound below the threshold is no error and still writes an output, with
// headers and no pathways.
TEST_P(ScoreThreshold, KeepsScoresAtOrAboveTheThresholdInDescendingOrder) {
  const ThresholdCase& c = GetParam();
  // There are six ranks, 0 to 5, so values outside that range stand for thresholds below or above
  // every score.
  const float thresh = c.threshRank < 0 ? -1e30f : (c.threshRank >= 6 ? 1e30f : ranked[c.threshRank]);
  const bool useMax = c.maxRank >= 0;
  const float maxScore = useMax ? ranked[c.maxRank] : 0.0f;
  std::string err;
  auto out = run([&](Score& s) { return s.saveThresholdScorePathways(thresh, useMax, maxScore); }, false, &err);
  ASSERT_TRUE(out);
  std::vector<int> expected;
  for (int r : c.keptRanks) expected.push_back(inputsOfRanks({r})[0]);
  EXPECT_EQ(keptInputs(*out), expected);
  for (int i = 0; i < out->getNumFibers(); ++i)
    expectOutputStatistics(*out->getPathway(i), samples[expected[i]], false, o.linearity, o);
  EXPECT_NE(err.find("Output contains " + std::to_string(expected.size()) + " pathways.\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, ScoreThreshold,
                         ::testing::Values(ThresholdCase{"EqualScoreStays", 2, -1, {0, 1, 2}},
                                           ThresholdCase{"UpperBound", 3, 1, {1, 2, 3}},
                                           ThresholdCase{"BoundBelowThreshold", 1, 3, {}},
                                           ThresholdCase{"All", -1, -1, {0, 1, 2, 3, 4, 5}},
                                           ThresholdCase{"None", 99, -1, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The only pathway leaves the grid at x = -1, so the list of samples is empty. The message
// normally has a score at the upper end of its range, and here it must print a fixed text instead
// of reading a first element.
TEST_F(ScoreSelection, ThresholdLineWithoutSurvivorsReadsNoSample) {
  std::vector<std::unique_ptr<DTIPathway>> paths;
  paths.push_back(tractPathway(o, 2, 2, 2, 2));
  paths.back()->append(Vector3<float>{-1.0f, 1.0f, 1.0f});
  writeInput(dir.file("outside.Bfloat"), o, paths);
  // The run helper loads the file named by this member, so changing it redirects the whole run.
  input = dir.file("outside.Bfloat");
  std::string err;
  auto out = run([&](Score& s) { return s.saveThresholdScorePathways(-3.0f, false, 0.0f); }, false, &err);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->getNumFibers(), 0);
  EXPECT_NE(err.find("Returning all pathways with log2 scores between: -3 -> (no scored pathway)\n"),
            std::string::npos)
      << err;
}

struct TopCase {
  int K;
  std::vector<int> keptRanks;
};

class ScoreTop : public ScoreSelection, public ::testing::WithParamInterface<TopCase> {};

// A K of 0 or below keeps nothing, and one above the number of pathways keeps them all. The
// expected ranks come from the mean scores even when totals are used, which holds as long as the
// inputs have equal point counts.
TEST_P(ScoreTop, KeepsTheKBest) {
  for (bool agg : {false, true}) {
    auto out = run([&](Score& s) { return s.saveTopScoringPathways(GetParam().K); }, agg);
    ASSERT_TRUE(out);
    std::vector<int> expected;
    for (int r : GetParam().keptRanks) expected.push_back(inputsOfRanks({r})[0]);
    EXPECT_EQ(keptInputs(*out), expected);
    for (int i = 0; i < out->getNumFibers(); ++i)
      expectOutputStatistics(*out->getPathway(i), modelSample(o, *inputs[expected[i]], agg), agg, o.linearity, o);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ScoreTop,
                         ::testing::Values(TopCase{0, {}}, TopCase{-2, {}}, TopCase{1, {0}}, TopCase{3, {0, 1, 2}},
                                           TopCase{6, {0, 1, 2, 3, 4, 5}}, TopCase{100, {0, 1, 2, 3, 4, 5}}));

// The sort must be stable, or the output could differ between platforms. The score -1 belongs to
// inputs 0, 2 and 5, which come out in that order, followed by 1 and 4 with -2 and then 3 with -3.
TEST(ScoreSort, EqualScoresKeepTheirInputOrder) {
  std::vector<PathSample> s = {{-1, 0}, {-2, 1}, {-1, 2}, {-3, 3}, {-2, 4}, {-1, 5}};
  Score::sortDescending(s);
  std::vector<int> order;
  for (const auto& x : s) order.push_back(x.index);
  EXPECT_EQ(order, (std::vector<int>{0, 2, 5, 1, 4, 3}));

  // Pairs ascend by low and then high id, and scores descend within a pair. Pair (2, 9) gives 1
  // and 3, pair (5, 7) gives 2, and pair (5, 9) gives 0 and 4.
  std::vector<AllPairsSample> p = {{5, 9, -1, 0}, {2, 9, -1, 1}, {5, 7, -1, 2}, {2, 9, -2, 3}, {5, 9, -3, 4}};
  Score::sortByPair(p);
  order.clear();
  for (const auto& x : p) order.push_back(x.index);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 0, 4}));
}

// With four equal scores and K = 3, only the input order decides which pathway is dropped, and it
// must be the last.
TEST_F(ScoreSelection, IdenticalPathwaysLeaveInInputOrder) {
  inputs.clear();
  for (int k = 0; k < 4; ++k) inputs.push_back(tractPathway(o, 2, 2, 2, 2, 0.4));
  // Tell them apart by their algorithm index, which the .pdb keeps.
  auto db = generatorDatabase();
  for (int k = 0; k < 4; ++k) {
    auto p = copyOf(*inputs[k]);
    p->setAlgorithmID(k);
    addWithStats(*db, std::move(p));
  }
  input = dir.file("same.pdb");
  saveDatabase(*db, input, o);
  auto out = run([](Score& s) { return s.saveTopScoringPathways(3); });
  ASSERT_TRUE(out);
  ASSERT_EQ(out->getNumFibers(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out->getPathway(i)->getAlgorithmID(), i);
}

// Three pathways between end voxels A and B, one from B back to A, one
// between A and C; K = 2 keeps the two best A-B pathways and the A-C one.
TEST_F(ScoreSelection, AllPairsKeepsTheKBestOfEachPairOfEndVoxels) {
  inputs.clear();
  inputs.push_back(tractPathway(o, 1, 1, 1, 1, 0.8));        // A-B
  inputs.push_back(tractPathway(o, 1, 1, 4, 3, 0.2));        // A-C
  inputs.push_back(tractPathway(o, 1, 1, 1, 1, 0.0));        // A-B, best
  inputs.push_back(tractPathway(o, 1, 1, 1, 1, 0.9, 2));     // A-B, worst
  {
    auto back = tractPathway(o, 1, 1, 1, 1, 0.4);            // B-A: the same pair
    auto rev = std::make_unique<DTIPathway>(0);
    // The points are appended from last to first, so the pathway starts in the end voxel of the
    // others and must still fall into their group.
    for (int j = back->getNumPoints() - 1; j >= 0; --j) rev->append(back->getPointV(j));
    inputs.push_back(std::move(rev));
  }
  writeInput(input, o, inputs);
  std::vector<float> free;
  // This mode scores with free ends, so the fixture's samples cannot serve as the expected values.
  for (auto& p : inputs) free.push_back(modelSample(o, *p, false, true));
  std::vector<int> ab = {0, 2, 3, 4};
  // Input 1 is absent from the list because it is alone in its pair and is kept whatever its
  // score.
  std::stable_sort(ab.begin(), ab.end(), [&](int a, int b) { return free[a] > free[b]; });

  // The Score object is needed after the run for its pair samples and voxel ids, so this test does
  // not go through the run helper.
  auto score = makeScore(o, dir.file("out.pdb"), true);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(score->loadAllPathways({input}));
  ASSERT_TRUE(score->saveAllPairsTopScoringPathways(2));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Output contains 3 pathways over a total of 2 ROI voxel pairs.\n"), std::string::npos) << err;

  // Every pathway was scored with free ends, and its pair ids are ordered.
  ASSERT_EQ(score->pairSamples().size(), 5u);
  for (const AllPairsSample& s : score->pairSamples()) {
    EXPECT_EQ(s.score, free[s.index]);
    // Ordering the two ids gives a pathway and its reverse the same key.
    EXPECT_LE(s.lowId, s.highId);
  }
  auto out = loadOutputPdb(dir.file("out.pdb"), o);
  ASSERT_TRUE(out);
  expectOutputHeaders(*out, o);
  const std::uint64_t idA = score->endVoxelId(inputs[0]->getPointV(0));
  const std::uint64_t idB = score->endVoxelId(inputs[0]->getPointV(o.nx - 1));
  const std::uint64_t idC = score->endVoxelId(inputs[1]->getPointV(o.nx - 1));
  // The expected group order below rests on these relations: with A below B below C, the pair (A,
  // B) sorts before (A, C).
  ASSERT_LT(idA, idB);
  ASSERT_LT(idB, idC);
  // Groups in ascending (low, high) order: A-B first, then A-C.
  EXPECT_EQ(keptInputs(*out), (std::vector<int>{ab[0], ab[1], 1}));
  for (int i = 0; i < out->getNumFibers(); ++i) {
    const int k = keptInputs(*out)[i];
    expectOutputStatistics(*out->getPathway(i), free[k], false, o.linearity, o);
  }
}

// The consecutive mode with a float-stream output writes at the end of each
// portion and appends what is left at the end.
struct ConsecutiveCase {
  int inputs;
  int K;
  // Running totals in the order they are announced, not portion sizes: 2500 inputs give 1000, 2000
  // and 2500.
  std::vector<int> messages;
};

class ScoreConsecutive : public ::testing::TestWithParam<ConsecutiveCase> {};

TEST_P(ScoreConsecutive, WritesPortionByPortion) {
  const ConsecutiveCase& c = GetParam();
  const GridOptions o;
  TempDir dir;
  std::vector<std::unique_ptr<DTIPathway>> paths;
  {
    auto db = generatorDatabase();
    for (int k = 0; k < c.inputs; ++k) {
      auto p = std::make_unique<DTIPathway>(0);
      p->append(voxelCentre(o, 0, 1, 1));
      // Each pathway gets its own points, so a lost, repeated or swapped one shows up. For k =
      // 2345 the second point is shifted by 0.345 and the third by 0.5.
      p->append(voxelCentre(o, 1, 1 + (k % 1000) * 1e-3, 1));
      p->append(voxelCentre(o, 2, 1, 1 + (k / 1000) * 0.25));
      paths.push_back(copyOf(*p));
      addWithStats(*db, std::move(p));
    }
    saveDatabase(*db, dir.file("in.Bfloat"), o);
  }
  // An old output must be replaced, not appended to.
  kelvane::test::writeFileText(dir.file("out.Bfloat"), "old contents");
  auto score = makeScore(o, dir.file("out.Bfloat"), true);
  // This mode reads the input file itself, portion by portion, so only the name is set and
  // loadAllPathways is not called.
  score->setInputFile(dir.file("in.Bfloat"));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(score->saveConsecutivePathways(c.K));
  const std::string err = testing::internal::GetCapturedStderr();
  std::string expected;
  for (int m : c.messages) expected += "Writing " + std::to_string(m) + " pathways.\n";
  std::string got;
  for (std::size_t at = err.find("Writing "); at != std::string::npos; at = err.find("Writing ", at + 1))
    got += err.substr(at, err.find('\n', at) + 1 - at);
  EXPECT_EQ(got, expected);

  auto out = loadStream(dir.file("out.Bfloat"));
  ASSERT_TRUE(out);
  // A K above the number of inputs keeps them all, and a negative one would keep none.
  const int kept = std::max(0, std::min(c.K, c.inputs));
  ASSERT_EQ(out->getNumFibers(), kept);
  // Comparing each 97th pathway keeps the test short and lands at different places within the
  // portions. The last kept pathway is checked separately because the stride can miss it.
  for (int i = 0; i < kept; i += 97) expectSamePoints(*out->getPathway(i), *paths[i]);
  if (kept > 0) expectSamePoints(*out->getPathway(kept - 1), *paths[kept - 1]);
}

// A message belongs to the end of an input portion. With 3000 inputs and K = 2500 the limit falls
// inside the third portion, so the last 500 are written without one, and K = 1 writes its single
// pathway silently.
INSTANTIATE_TEST_SUITE_P(Table, ScoreConsecutive,
                         ::testing::Values(ConsecutiveCase{2500, 2500, {1000, 2000, 2500}},
                                           ConsecutiveCase{3000, 2500, {1000, 2000}},
                                           ConsecutiveCase{500, 2500, {500}},
                                           ConsecutiveCase{2500, 0, {}},
                                           ConsecutiveCase{2500, 1, {}}));

// A .pdb output is collected and written with the full set of headers, even for K = 0. Neither 12
// nor 30 is a multiple of the increment of 7, so the limit and the end of the input both fall
// inside a portion.
TEST(ScoreConsecutivePdb, CollectsAndStoresZeroScores) {
  const GridOptions o;
  TempDir dir;
  std::vector<std::unique_ptr<DTIPathway>> paths;
  auto db = generatorDatabase();
  for (int k = 0; k < 30; ++k) {
    paths.push_back(tractPathway(o, 2, 2, 2, 2, 0.05 * k));
    addWithStats(*db, copyOf(*paths.back()));
  }
  saveDatabase(*db, dir.file("in.Bfloat"), o);
  for (int K : {0, 12, 30, 45}) {
    auto score = makeScore(o, dir.file("out.pdb"));
    score->setIncrement(7);
    score->setInputFile(dir.file("in.Bfloat"));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(score->saveConsecutivePathways(K));
    testing::internal::GetCapturedStderr();
    auto out = loadOutputPdb(dir.file("out.pdb"), o);
    ASSERT_TRUE(out);
    expectOutputHeaders(*out, o);
    ASSERT_EQ(out->getNumFibers(), std::min(K, 30));
    for (int i = 0; i < out->getNumFibers(); ++i) {
      expectSamePoints(*out->getPathway(i), *paths[i]);
      // Nothing is scored in this mode, so score and linearity are 0, but the length is still
      // computed from the points.
      expectOutputStatistics(*out->getPathway(i), 0.0f, false, 0.0f, o);
    }
  }
}

// Both output formats must report the failure in three ways: a false result, the failed state and
// a message naming the path. The path lies in a folder that must not exist on the test machine.
TEST(ScoreOutput, AnUnwritableOutputIsAFailure) {
  const GridOptions o;
  TempDir dir;
  auto db = generatorDatabase();
  addWithStats(*db, tractPathway(o, 2, 2, 2, 2));
  saveDatabase(*db, dir.file("in.pdb"), o);
  for (const char* out : {"/missing-dir/out.pdb", "/missing-dir/out.Bfloat"}) {
    auto score = makeScore(o, out);
    testing::internal::CaptureStderr();
    // Either call may be the one that reports the failure, and the test accepts both.
    EXPECT_FALSE(score->loadAllPathways({dir.file("in.pdb")}) && score->saveTopScoringPathways(1));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(score->failed());
    EXPECT_NE(err.find(std::string("Cannot open output file ") + out), std::string::npos) << err;
  }
}

}  // namespace
