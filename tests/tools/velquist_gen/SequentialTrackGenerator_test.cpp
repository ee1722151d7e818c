// The grower on small in-memory volumes: a straight tube along x whose
// distribution is so concentrated that each step advances about one voxel,
// so the voxel a candidate reaches after m steps is known.
#include "SequentialTrackGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <sstream>
#include <vector>

#include "DTIMath.h"
#include "DTIPathwayFactory.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kCutoff90 = 90 * kPi / 180;  // as the parameters file stores 90 degrees

// Seeds handed out from a script; the last one repeats.
class ScriptedSeeds : public DTISeedGenerator {
 public:
  // The list needs at least one seed: getNextSeed clamps its index to size() - 1, which has no
  // valid value for an empty list.
  explicit ScriptedSeeds(std::vector<Vector3<float>> seeds) : _seeds(std::move(seeds)) {}
  void getNextSeed(Vector3<float>& seed) override {
    // The index stops at the last seed, so a one-seed script serves a whole test and the source
    // never runs dry, in keeping with finished() returning false.
    seed = _seeds[std::min(_next, _seeds.size() - 1)];
    ++_next;
    // Counts draws, including those the grower throws away, so a test can tell how many seeds were
    // consumed before one was kept.
    ++calls;
  }
  void initialize() override {}
  bool finished() const override { return false; }
  Vector3<float> getPos() const override { return {-1, -1, -1}; }
  Vector3<float> getSize() const override { return {-1, -1, -1}; }
  double getProgress() const override { return 0; }
  void setProgress(double) override {}
  int calls = 0;

 private:
  std::vector<Vector3<float>> _seeds;
  std::size_t _next = 0;
};

// Values that scriptedRand hands out before it falls back on std::rand. The queue is global, so a
// test that fills it should also check that it was drained, or leftovers reach the next test that
// installs scriptedRand.
std::deque<int> g_script;
int scriptedRand() {
  if (!g_script.empty()) {
    const int v = g_script.front();
    g_script.pop_front();
    return v;
  }
  return std::rand();
}

// A 14-value record with principal direction e3 and concentration k (stored negated).
std::vector<float> record14(Vector3<float> e1, Vector3<float> e2, Vector3<float> e3, float k, float cl,
                            float spreadE2, float spreadE1) {
  // Nine direction components come first, then a zero at index 9, the negated k at 10, cl at 11
  // and the two spreads at 12 and 13, e2's before e1's.
  return {e1.x, e1.y, e1.z, e2.x, e2.y, e2.z, e3.x, e3.y, e3.z, 0.0f, -k, cl, spreadE2, spreadE1};
}

// A 13-value record (k stored as is).
std::vector<float> record13(float k, float cl, float spreadE2, float spreadE1) {
  // The directions are fixed at e1 = y, e2 = z, e3 = x. Without the extra value at index 9, k sits
  // at 9 and the rest moves down by one against the 14-value form.
  return {0, 1, 0, 0, 0, 1, 1, 0, 0, k, cl, spreadE2, spreadE1};
}

// Tube of nx x 3 x 3 voxels of 2 x 1.5 x 3 mm along x: label 1 at x = 0, the
// end label 2 at x = endX, white matter 1 everywhere, every voxel's
// distribution tight about x. The step is one voxel along x (2 mm).
constexpr unsigned nx = 12;
// With the seed at x = 0.5 and one voxel per step, point m lies at x = m + 0.5, so a forward
// candidate enters this slab with its seventh point, endX + 1.
constexpr unsigned endX = 6;
// In voxel units, the middle of the first voxel. One step backwards gives x = -0.5, which is
// outside the image.
constexpr float seedX = 0.5f;

// A complete world for one grower. The grower is given the addresses of the volumes, factory,
// seeds and log held here, so the object has to stay where it was built. It is separate from the
// gtest fixture so that a test can build several.
struct TubeWorld {
  TubeWorld()
      : pdf(nx, 3, 3, 14, 2.0, 1.5, 3.0),
        wm(nx, 3, 3, 1, 2.0, 1.5, 3.0, 1.0f),
        roi(nx, 3, 3, 1, 2.0, 1.5, 3.0, 0.0f),
        seeds({Vector3<float>(seedX, 1.5f, 1.5f)}) {
    for (unsigned k = 0; k < 3; ++k)
      for (unsigned j = 0; j < 3; ++j)
        for (unsigned i = 0; i < nx; ++i) {
          setRecord(i, j, k, record14({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 1000.0f, 0.9f, 1.0f, 1.0f));
          roi.setScalar(i == 0 ? 1.0f : (i == endX ? 2.0f : 0.0f), i, j, k);
        }
    grower = std::make_unique<SequentialTrackGenerator>(&factory, &roi, &wm, &pdf, 2.0, 33.163437477526365);
    grower->_start_gen = &seeds;
    grower->_start_voi = 1;
    grower->_stop_voi = 2;
    grower->_min_nodes = 2;
    grower->_max_nodes = 20;
    grower->_angle_cutoff = kCutoff90;
    grower->setLog(&log);
    // Restarts the random stream for each world, so the outcome counts do not depend on which
    // tests or table rows ran before.
    std::srand(1234);
  }

  // Writes as many components as r holds. For this pdf that must be 14, since a shorter record
  // would leave old values in the remaining components.
  void setRecord(unsigned i, unsigned j, unsigned k, const std::vector<float>& r) {
    for (unsigned l = 0; l < r.size(); ++l) pdf.setScalar(r[l], i, j, k, l);
  }
  // Changes all nine voxels of the cross-section, so a candidate that drifts in y or z still meets
  // the change.
  void setSlab(unsigned i, DTIVolume<float>& v, float value) {
    for (unsigned k = 0; k < 3; ++k)
      for (unsigned j = 0; j < 3; ++j) v.setScalar(value, i, j, k);
  }

  // The outcome of one candidate, kept even when it is rejected. A result of 0 means accepted;
  // reached says that growth got as far as the end test, not that it passed it; the points are in
  // mm.
  struct Grown {
    int result;
    bool reached;
    std::vector<Vector3<float>> points;
  };
  // Runs the two stages of a growth by hand, setupGrow for the seed and then goGrow for the steps,
  // so that a rejected candidate's points can still be examined.
  Grown growOnce() {
    std::unique_ptr<DTIPathwayInterface> p(factory.createPathway(3));
    // The flag lives in the grower, so it is cleared here to keep an earlier candidate's value out
    // of this one's result.
    grower->_reached_end_test = false;
    Vector3<float> seed;
    EXPECT_EQ(grower->setupGrow(seed), 0);
    const int r = grower->goGrow(p.get(), seed);
    return {r, grower->_reached_end_test, p->points()};
  }

  DTIVolume<float> pdf, wm, roi;
  ScriptedSeeds seeds;
  DTIPathwayFactory factory;
  std::unique_ptr<SequentialTrackGenerator> grower;
  std::ostringstream log;
};

// Voxels are 2 mm long in x. The floor matters left of the image: x = -1 mm gives voxel -1, where
// a plain cast would give 0, the start slab.
int voxelX(const Vector3<float>& mm) { return static_cast<int>(std::floor(mm.x / 2.0f)); }

class Tube : public ::testing::Test, public TubeWorld {};

TEST_F(Tube, StepLengthsAndVoxelUnitsFollowTheVoxelSize) {
  // The step is 2 mm along each axis, divided by that axis's voxel size of 2, 1.5 or 3 mm.
  EXPECT_FLOAT_EQ(grower->_step_vox[0], 1.0f);
  EXPECT_FLOAT_EQ(grower->_step_vox[1], 2.0f / 1.5f);
  EXPECT_FLOAT_EQ(grower->_step_vox[2], 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(grower->_voxel_size[2], 3.0f);
  int accepted = 0;
  for (int c = 0; c < 100; ++c) {
    const Grown g = growOnce();
    ASSERT_GE(g.points.size(), 2u);
    // Seeds are in voxel units and points in mm: (0.5, 1.5, 1.5) becomes (1, 2.25, 4.5).
    EXPECT_EQ(g.points[0], Vector3<float>(seedX * 2.0f, 1.5f * 1.5f, 1.5f * 3.0f));
    for (std::size_t i = 1; i < g.points.size(); ++i)
      EXPECT_NEAR(distance(g.points[i], g.points[i - 1]), 2.0f, 1e-4f);
    if (g.result == 0) ++accepted;
  }
  // The bound is loose because the first step may take either sense along x, and about half of the
  // candidates leave the image at once.
  EXPECT_GT(accepted, 20);
}

TEST_F(Tube, OutcomeOfEachWayAGrowthEnds) {
  // Each row changes the tube, then every candidate must end one way. A
  // candidate whose first step goes backwards leaves the image at once
  // (result 1, test not reached) and is counted apart.
  struct Case {
    const char* what;
    unsigned minNodes, maxNodes;
    double cutoff;
    // The slab number also fixes the expected size, because the offending point is stored before
    // the candidate ends: a change at x = 4 gives five points, one at x = 3 gives four.
    int wmZeroAt, noPdfAt, negativeAt;  // x slab to change, -1 none
    int result;
    bool reached;
    std::size_t points;  // of the forward candidates
  };
  // The end slab is entered with 7 points. A maximum of 8 accepts that and a maximum of 7 does
  // not, so the count must stay below the maximum. Rows with reached false stop before the end
  // test is made. The cutoff row ends at two points although the tube is straight, so the cutoff
  // already applies to the first step, which has no previous direction.
  const Case cases[] = {
      {"accepted at max - 1 points", 2, endX + 2, kCutoff90, -1, -1, -1, 0, true, endX + 1},
      {"node limit on entering the end", 2, endX + 1, kCutoff90, -1, -1, -1, 1, false, endX + 1},
      {"too few points", endX + 2, 20, kCutoff90, -1, -1, -1, 1, false, endX + 1},
      {"cutoff below 90 degrees", 2, 20, std::nextafter(kPi / 2, 0.0), -1, -1, -1, 1, false, 2},
      {"outside the white matter", 2, 20, kCutoff90, 4, -1, -1, 1, true, 5},
      {"no distribution", 2, 20, kCutoff90, -1, 4, -1, 1, true, 5},
      {"negative label", 2, 20, kCutoff90, -1, -1, 3, 1, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new world for each row, so that a slab changed for one case does not carry over to the
    // next.
    TubeWorld fresh;
    fresh.grower->_min_nodes = c.minNodes;
    fresh.grower->_max_nodes = c.maxNodes;
    fresh.grower->_angle_cutoff = c.cutoff;
    if (c.wmZeroAt >= 0) fresh.setSlab(static_cast<unsigned>(c.wmZeroAt), fresh.wm, 0.0f);
    if (c.negativeAt >= 0) fresh.setSlab(static_cast<unsigned>(c.negativeAt), fresh.roi, -1.0f);
    if (c.noPdfAt >= 0)
      for (unsigned k = 0; k < 3; ++k)
        for (unsigned j = 0; j < 3; ++j) fresh.setRecord(static_cast<unsigned>(c.noPdfAt), j, k, std::vector<float>(14, 0.0f));
    int forward = 0, backward = 0;
    for (int n = 0; n < 60; ++n) {
      const Grown g = fresh.growOnce();
      // Two points exist even for a candidate that leaves at once, since the point outside the
      // image is stored too. The sign of the first step therefore separates the two groups.
      if (g.points[1].x < g.points[0].x) {
        ++backward;
        EXPECT_EQ(g.result, 1);
        EXPECT_FALSE(g.reached);
        continue;
      }
      ++forward;
      EXPECT_EQ(g.result, c.result);
      EXPECT_EQ(g.reached, c.reached);
      EXPECT_EQ(g.points.size(), c.points);
    }
    // Guards against an empty check: the expectations above only run for candidates that occur,
    // and about 30 of the 60 are expected in each group.
    EXPECT_GT(forward, 10);
    EXPECT_GT(backward, 10);
  }
}

TEST_F(Tube, AcceptedPathwaysEndInTheEndRegionAndRunThroughWhiteMatter) {
  grower->_max_nodes = 20;
  int accepted = 0;
  for (int n = 0; n < 200; ++n) {
    std::unique_ptr<DTIPathwayInterface> p(grower->generatePathway());
    // A null result is a rejected candidate, not an error; about half are lost to the backward
    // first step alone. The caller owns a pathway that is returned.
    if (!p) continue;
    ++accepted;
    const auto& pts = p->points();
    EXPECT_EQ(p->getSeedPointIndex(), 0);
    EXPECT_EQ(p->getAlgorithmID(), 3);
    EXPECT_EQ(voxelX(pts.front()), 0);
    EXPECT_EQ(voxelX(pts.back()), static_cast<int>(endX));
    // Interior points lie strictly between the two regions, so growth stops at the first point in
    // the end slab and does not go through the start slab again.
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
      EXPECT_GT(voxelX(pts[i]), 0);
      EXPECT_LT(voxelX(pts[i]), static_cast<int>(endX));
    }
  }
  EXPECT_GT(accepted, 50);
}

TEST_F(Tube, AxialModeKeepsTheSeedsZ) {
  grower->_axial = true;
  for (int n = 0; n < 50; ++n) {
    const Grown g = growOnce();
    // Exact equality is intended: in axial mode z must not change even by rounding, however the
    // drawn direction is tilted.
    for (const Vector3<float>& p : g.points) EXPECT_EQ(p.z, g.points[0].z);
  }
}

TEST_F(Tube, SeedsInVoxelsWithoutDistributionAreThrownOutWithAWarning) {
  setRecord(3, 1, 1, std::vector<float>(14, 0.0f));
  // Gives the emptied voxel the start label, so that its missing distribution is what gets the
  // second seed rejected, not its region.
  roi.setScalar(1.0f, 3, 1, 1);
  ScriptedSeeds script({{-3.0f, 1.5f, 1.5f}, {3.25f, 1.5f, 1.5f}, {0.75f, 1.25f, 1.5f}});
  grower->_start_gen = &script;
  Vector3<float> seed;
  EXPECT_EQ(grower->setupGrow(seed), 0);
  EXPECT_EQ(seed, Vector3<float>(0.75f, 1.25f, 1.5f));
  EXPECT_EQ(script.calls, 3);
  // The seed outside the image is drawn again silently.
  EXPECT_EQ(log.str(), "Warning: Throwing out seed point because pdf at voxel [3.25,1.5,1.5] is out of bounds.\n");
}

TEST_F(Tube, NoPlaceToStartAndNoImageAreReported) {
  grower->_start_gen = nullptr;
  Vector3<float> seed;
  EXPECT_EQ(grower->setupGrow(seed), 1);
  // generatePathway goes through the same check, returning null and logging the message a second
  // time.
  EXPECT_EQ(grower->generatePathway(), nullptr);
  EXPECT_EQ(log.str(), "Tracker failing because there is no place to start!\n"
                       "Tracker failing because there is no place to start!\n");
  log.str("");
  SequentialTrackGenerator noPdf(&factory, &roi, &wm, nullptr, 2.0, 30.0);
  noPdf.setLog(&log);
  noPdf._start_gen = &seeds;
  EXPECT_EQ(noPdf.setupGrow(seed), 1);
  EXPECT_EQ(log.str(), "Tracker failing because there is no pdf image!\n");
}

TEST_F(Tube, StartRegionIsChosenByOneDrawWhenBothRegionsStart) {
  ScriptedSeeds first({{0.5f, 1.5f, 1.5f}});
  ScriptedSeeds second({{6.5f, 1.5f, 1.5f}});
  // Replaces the random source for the whole program and keeps the old one, which has to be put
  // back at the end of the test.
  const DTIMath::RandSource old = DTIMath::setRandSource(&scriptedRand);
  grower->_start_gen = &first;
  grower->_end_gen = &second;
  // Just below one half keeps the regions; just above exchanges them.
  g_script = {1073741823, 1073741824, 1073741824};
  Vector3<float> seed;
  grower->getStartpoint(seed);
  EXPECT_EQ(seed.x, 0.5f);
  EXPECT_EQ(grower->_start_voi, 1u);
  grower->getStartpoint(seed);
  EXPECT_EQ(seed.x, 6.5f);
  EXPECT_EQ(grower->_start_voi, 2u);
  // The exchange is kept in the grower, labels and generators together, so the third draw, also
  // above one half, swaps back to the first region.
  EXPECT_EQ(grower->_stop_voi, 1u);
  grower->getStartpoint(seed);
  EXPECT_EQ(seed.x, 0.5f);
  // Three calls used exactly three values, one draw each. An additional draw would shift all later
  // random numbers.
  EXPECT_TRUE(g_script.empty());
  DTIMath::setRandSource(old);
}

TEST_F(Tube, OnlySecondRegionStartingBecomesTheStartRegionForGood) {
  ScriptedSeeds second({{6.5f, 1.5f, 1.5f}});
  grower->_start_gen = nullptr;
  grower->_end_gen = &second;
  Vector3<float> seed;
  grower->getStartpoint(seed);
  EXPECT_EQ(grower->_start_gen, &second);
  EXPECT_EQ(grower->_end_gen, nullptr);
  EXPECT_EQ(grower->_start_voi, 2u);
  EXPECT_EQ(grower->_stop_voi, 1u);
  // The second call finds the regions already moved and must not exchange the labels again.
  grower->getStartpoint(seed);
  EXPECT_EQ(grower->_start_voi, 2u);
}

TEST_F(Tube, SameStreamSeedGivesTheSameCandidates) {
  // Reseeding inside the lambda is what makes the runs equal. The seed script keeps its position
  // between runs, but its single seed repeats.
  auto run = [&] {
    std::srand(77);
    std::vector<Vector3<float>> all;
    for (int n = 0; n < 30; ++n) {
      const Grown g = growOnce();
      all.insert(all.end(), g.points.begin(), g.points.end());
    }
    return all;
  };
  EXPECT_EQ(run(), run());
}

// ---- direction draw -------------------------------------------------------------

TEST(DrawTangent, ConcentrationLimitsTable) {
  const double mid = 0.175, width = 0.15, uniformS = 80;
  // The record's length tells concentrations which layout to read, so it is passed along with the
  // data.
  auto pair = [&](const std::vector<float>& r) {
    double k1 = 0, k2 = 0;
    SequentialTrackGenerator::concentrations(r.data(), static_cast<unsigned>(r.size()), mid, width, uniformS, k1, k2);
    return std::make_pair(k1, k2);
  };
  const auto at205 = pair(record13(205, 0.3f, 1, 2));
  // k = 0, k below -205 and (instead of not-a-number concentrations) k
  // between -205 and 0 are all sampled as 205.
  for (float k : {0.0f, -300.0f, -100.0f, -0.5f, NAN}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(pair(record13(k, 0.3f, 1, 2)), at205);
  }
  // The 14-value form stores k negated.
  EXPECT_EQ(pair(record14({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 205, 0.3f, 1, 2)), at205);
  EXPECT_NE(pair(record13(50, 0.3f, 1, 2)), at205);

  // Every record gives finite k1 < k2 <= -1, also with a spread of zero
  // towards one axis or both (a zero cone angle) and very linear voxels.
  for (float k : {1.0f, 10.0f, 205.0f, 1e6f})
    for (float cl : {0.0f, 0.175f, 0.5f, 1.0f})
      for (auto spreads : {std::make_pair(1.0f, 1.0f), std::make_pair(0.0f, 1.0f), std::make_pair(1.0f, 0.0f),
                           std::make_pair(0.0f, 0.0f), std::make_pair(3.0f, 1.0f)}) {
        const auto [k1, k2] = pair(record13(k, cl, spreads.first, spreads.second));
        SCOPED_TRACE(testing::Message() << "k " << k << " cl " << cl << " spreads " << spreads.first << ","
                                        << spreads.second);
        EXPECT_TRUE(std::isfinite(k1) && std::isfinite(k2));
        EXPECT_LT(k1, k2);
        EXPECT_LE(k2, -1.0);
      }
  // Concentrations beyond the limit become the limit pair.
  const auto tight = pair(record13(5000, 0.9f, 1, 1));
  // The two limits differ by 0.01, which keeps k1 < k2 strict even when both are clamped.
  EXPECT_DOUBLE_EQ(tight.first, -205.01);
  EXPECT_DOUBLE_EQ(tight.second, -205.0);
}

class DrawVoxel : public ::testing::Test {
 protected:
  DrawVoxel() : pdf(1, 1, 1, 14, 1, 1, 1) {
    const auto r = record14({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 1000.0f, 0.9f, 1.0f, 1.0f);
    for (unsigned l = 0; l < 14; ++l) pdf.setScalar(r[l], 0, 0, 0, l);
    std::srand(99);
  }
  // Draws at the centre of the only voxel. A zero previous direction stands for the first step.
  Vector3<float> draw(const Vector3<float>& previous, double concentration) {
    Vector3<float> out;
    EXPECT_TRUE(SequentialTrackGenerator::drawTangent(&pdf, {0.5f, 0.5f, 0.5f}, previous, out, 0.175, 0.15, 80,
                                                      concentration));
    return out;
  }
  DTIVolume<float> pdf;
};

TEST_F(DrawVoxel, FirstStepTakesEitherSenseLaterStepsKeepThePreviousSide) {
  int plus = 0, minus = 0;
  for (int n = 0; n < 200; ++n) {
    // With no previous direction both signs of e3 are equally good, so 200 draws should split near
    // 100 each; the bounds of 50 leave ample room.
    const Vector3<float> t = draw({0, 0, 0}, 33);
    EXPECT_NEAR(t.length(), 1.0f, 1e-5f);
    EXPECT_GT(std::fabs(t.x), 0.9f);
    (t.x > 0 ? plus : minus)++;
  }
  EXPECT_GT(plus, 50);
  EXPECT_GT(minus, 50);
  for (int n = 0; n < 200; ++n) {
    EXPECT_GT(draw({1, 0, 0}, 33).x, 0.9f);
    EXPECT_LT(draw({-1, 0, 0}, 33).x, -0.9f);
  }
}

TEST_F(DrawVoxel, StrongSmoothnessFollowsThePreviousDirection) {
  // k1 (-205.01) above -concentration: the smoothness draw about the previous
  // direction rather than the voxel's distribution about e3 = x.
  const Vector3<float> previous = Vector3<float>(0.3f, 1.0f, 0.0f).normalized();
  // The previous direction is about 73 degrees from x, so no draw could pass both this check and
  // the one below. Here -205.01 > -500 selects smoothness; with 33, -205.01 < -33 selects the
  // distribution.
  for (int n = 0; n < 100; ++n) {
    const Vector3<float> t = draw(previous, 500);
    EXPECT_GT(t.dot(previous), 0.99f);
  }
  // With the weaker smoothness of the defaults the distribution wins.
  for (int n = 0; n < 100; ++n) EXPECT_GT(draw(previous, 33).x, 0.9f);
}

TEST_F(DrawVoxel, RecordsOfTheWrongLengthAreRefused) {
  DTIVolume<float> twelve(1, 1, 1, 12, 1, 1, 1, 1.0f);
  // A recognisable value, so the test can see that a refused draw leaves the output untouched.
  Vector3<float> out(7, 7, 7);
  EXPECT_FALSE(SequentialTrackGenerator::drawTangent(&twelve, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, out, 0.175, 0.15, 80,
                                                     33));
  EXPECT_EQ(out, Vector3<float>(7, 7, 7));
  EXPECT_FALSE(SequentialTrackGenerator::hasPDFLayout(&twelve));
  EXPECT_TRUE(SequentialTrackGenerator::hasPDFLayout(&pdf));
}

TEST(SatisfiedTerm, LabelIsTheTruncatedValue) {
  DTIVolume<float> roi(2, 1, 1, 1, 1, 1, 1);
  // Truncation goes towards zero: 2.9 counts as label 2 and -0.5 as label 0, where rounding down
  // would give -1.
  roi.setScalar(2.9f, 0, 0, 0);
  roi.setScalar(-0.5f, 1, 0, 0);
  EXPECT_TRUE(SequentialTrackGenerator::satisfiedTerm(&roi, {0.2f, 0.5f, 0.5f}, 2));
  EXPECT_TRUE(SequentialTrackGenerator::satisfiedTerm(&roi, {1.2f, 0.5f, 0.5f}, 0));
  // The volume is two voxels long, so x = 2.2 and x = -0.2 are both outside, and such a point does
  // not count as background label 0.
  EXPECT_FALSE(SequentialTrackGenerator::satisfiedTerm(&roi, {2.2f, 0.5f, 0.5f}, 0));
  EXPECT_FALSE(SequentialTrackGenerator::satisfiedTerm(&roi, {-0.2f, 0.5f, 0.5f}, 0));
}

}  // namespace
