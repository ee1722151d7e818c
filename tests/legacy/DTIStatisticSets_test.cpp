// The two statistic sets and the importance weights, in-process on
// hand-made pathways: the header records as written, each statistic against
// its measure or closed form, the posterior sums, the progress reports, and
// the importance weight as the product of its local factors (finite at a
// mask voxel of the end box, where the absorption rate is 1).
#include "legacy/sampler/DTIStatisticSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "ByteOrder.h"
#include "SamplerFixtures.h"
#include "TempDir.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIPathwayDatabase.h"
#include "legacy/pathlib/DTIPathwayIO.h"
#include "legacy/pathlib/DTIStats.h"
#include "legacy/sampler/DTIImportanceWeights.h"
#include "legacy/sampler/DTIMutationClosedCCB.h"
#include "legacy/sampler/DTIProbTractUtils.h"
#include "legacy/sampler/DTISamplerGeometry.h"

using namespace samplertest;
using legacy::DTIImportanceWeights;
using LDatabase = legacy::DTIPathwayDatabase;
using legacy::DTIStatisticSets;
using legacy::DTIStats;

namespace {

// A 12 x 10 x 6 grid of tensors along a tilted axis, voxel sizes 1.9, 2.2,
// 2.5 mm, FA 0.6 with a mask block (negative FA) at the high-x end, and a
// PDF-parameter volume of the same grid.
struct StatsGrid {
  // The three voxel sizes differ, so mixing up axes or confusing mm with voxels changes the
  // results.
  Grid g{12, 10, 6, Vector3<float>(0.8f, 0.5f, 0.3f), 0.6, 1.9f, 2.2f, 2.5f};
  std::unique_ptr<legacy::DTIVectorVolume> pdf =
      uniformPDF(12, 10, 6, Vector3<float>(0, 0.3f, -1), Vector3<float>(-0.5f, 0.8f, 0.24f), -60);
  DTIVector endPos = makeVector(9.5f, 5, 2.5f), endSize = makeVector(3, 10, 5);
  DTIVector startPos = makeVector(1, 2, 2), startSize = makeVector(2, 3, 3);
  StatsGrid() {
    for (int z = 0; z < 6; ++z)
      for (int y = 0; y < 10; ++y)
        for (int x = 9; x < 12; ++x) g.fa.setScalar(x, y, z, -0.6);
    // The plane x = 1 gets a negative FA as well. The start region is placed at x = 1, so pathways
    // begin at mask voxels too.
    for (int z = 0; z < 6; ++z)
      for (int y = 0; y < 10; ++y) g.fa.setScalar(1, y, z, -0.3);
  }
};

// Pathways in mm: a gentle curve from the start region to the end block,
// a straight one and a short bent one, each in its own direction.
std::vector<PathPtr> handMade() {
  std::vector<PathPtr> out;
  std::vector<Vector3<float>> curve;
  for (int i = 0; i < 16; ++i) {
    const float t = float(i);
    // The brackets hold voxel coordinates and the factors turn them into mm. The curve runs from
    // voxel (1, 2, 2) at i = 0 to (8.8, 7.25, 2.75) at i = 15, which rounds to x = 9 and so ends
    // in the mask block.
    curve.emplace_back(1.9f * (1 + 0.52f * t), 2.2f * (2 + 0.2f * t + 0.01f * t * t), 2.5f * (2 + 0.05f * t));
  }
  out.push_back(pathThrough(curve));
  out.push_back(straightPath(Vector3<float>(4, 6, 5), Vector3<float>(1, 0.4f, 0.2f), 9, 1.5f));
  out.push_back(pathThrough({{6, 8, 4}, {7, 8.5f, 4.2f}, {7.5f, 9.6f, 4.6f}, {7.4f, 10.8f, 5}}));
  return out;
}

// Each pathway gets its own copy of the points. The same pointer can therefore appear many times
// in the list, as in the progress test, without its entries sharing statistics.
std::unique_ptr<LDatabase> databaseOf(const std::vector<PathPtr>& paths) {
  auto db = std::make_unique<LDatabase>();
  for (const PathPtr& p : paths) {
    auto copy = std::make_shared<legacy::DTIPathway>(legacy::PATHWAY_ALGORITHM_METROPOLIS);
    copy->store().points() = p->points();
    db->addPathway(copy);
  }
  return db;
}

// A fresh pathway of the same points with the set's statistic storage.
PathPtr reference(const legacy::DTIPathway& p, const LDatabase& db) {
  PathPtr r = pathThrough(p.points());
  // The storage takes its layout from the database headers, so a statistic has the same index here
  // as in the set. The headers exist only after a set has been computed, so a reference is made
  // after that.
  r->initializePathStatistics(db.getNumPathStatistics(), db.getStatisticHeaders(), true);
  return r;
}

void expectSameStatistic(const legacy::DTIPathway& got, const legacy::DTIPathway& want, int s, bool perPoint,
                         const char* what) {
  // The comparison is exact because both sides come from the same measure with the same arguments.
  // A NaN on both sides would fail, as NaN is not equal to itself.
  EXPECT_EQ(got.getPathStatistic(s), want.getPathStatistic(s)) << what;
  for (int j = 0; j < got.getNumPoints() && perPoint; ++j)
    EXPECT_EQ(got.getPointStatistic(j, s), want.getPointStatistic(j, s)) << what << " at point " << j;
}

// Keeps each report in the order it arrives, so that a test can check their number and the
// fraction of each.
struct Recorder : legacy::ComputeListener {
  std::vector<std::pair<std::string, double>> reports;
  void progress(const std::string& text, double fraction) override { reports.emplace_back(text, fraction); }
};

}  // namespace

TEST(StatisticSets, HeaderRecordsAsWritten) {
  const struct Row {
    const char* aggregate;
    const char* local;
    int perPoint, viewable;
  } standard[] = {{"Length", "Distance along path", 1, 1},
                  {"Mean Curvature", "Local Curvature", 1, 1},
                  {"Prior", "Local Prior", 1, 1},
                  {"Likelihood", "Local Likelihood", 1, 1},
                  {"Median FA", "Local FA", 1, 1},
                  {"Posterior", "Local Posterior", 1, 1},
                  {"N/A", "Std", 1, 0},
                  {"N/A", "Angle(PDD,tan)", 1, 0},
                  {"Sample Order", "N/A", 0, 0},
                  {"N/A", "Angle(tanPrev,tanCur)", 1, 0},
                  {"End-End Distance", "N/A", 0, 0},
                  {"Importance Weight", "N/A", 1, 0},
                  {"End X Pos", "N/A", 0, 1},
                  {"End Y Pos", "N/A", 0, 1},
                  {"End Z Pos", "N/A", 0, 1}},
    lite[] = {{"Length", "Distance along path", 1, 1},  {"Prior", "Local Prior", 1, 1},
              {"Likelihood", "Local Likelihood", 1, 1}, {"Posterior", "Local Posterior", 1, 1},
              {"CCBWeight", "Local CCBWeight", 0, 1},   {"Absorption", "Local Absorption", 1, 1}};
  // The lambda returns nothing because the ASSERT macros inside leave it with a plain return. H is
  // the header size: 68 bytes and 520 for each statistic, so 7868 for 15 and 3188 for 6.
  auto check = [](void (*setup)(LDatabase*), const Row* rows, int n, std::int32_t H) {
    LDatabase db;
    // Setting up a set replaces what was there.
    db.addStatisticHeader(std::make_unique<legacy::DTIPathwayStatisticHeader>("old", "old", true, true, true, 7));
    setup(&db);
    std::ostringstream out;
    const double origin[3] = {0, 0, 0};
    ASSERT_TRUE(legacy::DTIPathwayIO::saveDatabase(&db, origin, out));
    const std::string s = out.str();
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    // The database holds no pathways, so only four more bytes follow the header.
    ASSERT_EQ(s.size(), std::size_t(H) + 4);
    EXPECT_EQ(kelvane::loadLE<std::int32_t>(b), H);
    EXPECT_EQ(kelvane::loadLE<std::int32_t>(b + 64), n);
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      // A record holds three flag bytes, the aggregate name from byte 3, the local name from byte
      // 258 and the statistic's index at byte 516. Record 2 starts at 68 + 1040 = 1108.
      const unsigned char* h = b + 68 + 520 * i;
      EXPECT_EQ(h[0], 1) << "luminance";
      EXPECT_EQ(h[1], rows[i].perPoint);
      EXPECT_EQ(h[2], rows[i].viewable);
      EXPECT_STREQ(reinterpret_cast<const char*>(h + 3), rows[i].aggregate);
      EXPECT_STREQ(reinterpret_cast<const char*>(h + 258), rows[i].local);
      EXPECT_EQ(kelvane::loadLE<std::int32_t>(h + 516), i);
    }
  };
  check(&DTIStatisticSets::setupStandardStatisticHeaders, standard, 15, 7868);
  check(&DTIStatisticSets::setupLiteStatisticHeaders, lite, 6, 3188);
}

TEST(StatisticSets, StandardSetAgainstItsMeasures) {
  StatsGrid s;
  auto db = databaseOf(handMade());
  const DTIVector boxPos = s.endPos, boxSize = s.endSize;
  const double step = 1.5, scale = 0.7;
  // No listener is passed and the importance weights are switched off, so the two Ola file names
  // may be empty.
  DTIStatisticSets::computeAllStats(db.get(), &s.g.tensors, &s.g.fa, s.pdf.get(), nullptr, 4, 80, boxPos, boxSize,
                                    false, false, "", "", step, POST, scale);
  ASSERT_EQ(db->getNumPathStatistics(), 15);
  for (int i = 0; i < db->getNumFibers(); ++i) {
    SCOPED_TRACE(i);
    const legacy::DTIPathway& p = *db->getPathway(i);
    const int n = p.getNumPoints();
    ASSERT_EQ(p.getNumPathStatistics(), 16) << "the set and the extra value";
    const PathPtr r = reference(p, *db);
    // Each measure is run again by itself on the reference, with the statistic indices and
    // constants that the set is expected to use. A change to a default inside the set shows up as
    // a difference here.
    DTIStats::computeLength(r.get(), 0, step);
    DTIStats::computeCurvature(r.get(), 1);
    // The prior goes to statistic 2 and its angles to 9. The scale is 1.0 here, not the 0.7 given
    // to the set, which reaches only the likelihood.
    DTIStats::computeLogPrior(r.get(), 2, 9, 1.0, false, 0.628, -1, -1, -1.0, 0);
    // One pass fills three statistics: the likelihood in 3, its spread in 6 and its angle in 7.
    DTIStats::computeLogLikelihood(r.get(), 3, 6, 7, &s.g.tensors, &s.g.fa, boxPos, boxSize, false, 4, scale, false, -1,
                                   -1, s.pdf.get(), 0.175, 0.15, 80);
    DTIStats::computeFA(r.get(), 4, &s.g.fa);
    expectSameStatistic(p, *r, 0, true, "length");
    expectSameStatistic(p, *r, 1, true, "curvature");
    expectSameStatistic(p, *r, 2, true, "prior");
    expectSameStatistic(p, *r, 3, true, "likelihood");
    expectSameStatistic(p, *r, 4, true, "FA");
    expectSameStatistic(p, *r, 6, true, "likelihood spread");
    expectSameStatistic(p, *r, 7, true, "likelihood angle");
    expectSameStatistic(p, *r, 9, true, "prior angle");
    // Closed forms.
    EXPECT_DOUBLE_EQ(p.getPathStatistic(0), step * (n - 1));
    EXPECT_TRUE(std::isfinite(p.getPathStatistic(2)));
    EXPECT_TRUE(std::isfinite(p.getPathStatistic(3)));
    // Both sums are compared exactly, so the set has to add the stored values themselves.
    EXPECT_EQ(p.getPathStatistic(5), p.getPathStatistic(2) + p.getPathStatistic(3)) << "posterior";
    for (int j = 0; j < n; ++j)
      EXPECT_EQ(p.getPointStatistic(j, 5), p.getPointStatistic(j, 2) + p.getPointStatistic(j, 3)) << j;
    // The order counts from 1, while the database index starts at 0.
    EXPECT_EQ(p.getPathStatistic(8), i + 1) << "sample order";
    const DTIVector first = p.getPointV(0), last = p.getPointV(n - 1);
    const double d = std::sqrt(std::pow(double(last[0] - first[0]), 2) + std::pow(double(last[1] - first[1]), 2) +
                               std::pow(double(last[2] - first[2]), 2));
    // The expected distance is computed in double from float coordinates, so a small tolerance is
    // needed here, unlike for the copied end coordinates below.
    EXPECT_NEAR(p.getPathStatistic(10), d, 1e-4);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(p.getPathStatistic(12 + a), last[a]);
    // Statistics without a per-pathway value, and without per-point ones.
    for (int id : {6, 7, 9, 11}) EXPECT_EQ(p.getPathStatistic(id), 0) << id;
    for (int id : {8, 10, 12, 13, 14}) EXPECT_EQ(p.store().getNumPointStatisticValues(id), 0) << id;
  }
}

TEST(StatisticSets, LiteSetAgainstItsMeasures) {
  StatsGrid s;
  auto db = databaseOf(handMade());
  const double step = 1.0, scale = 0.8, threshold = 0.15, rate = 0.9, penalty = 1e-3, sd = 0.5;
  const double mid = 0.2, width = 0.12, uniformS = 70;
  // The same database is used for both passes. The second call has to replace the set of the
  // first, which the count of 6 checks.
  for (const legacy::DTIVectorVolume* pdf : {static_cast<const legacy::DTIVectorVolume*>(s.pdf.get()),
                                             static_cast<const legacy::DTIVectorVolume*>(nullptr)}) {
    SCOPED_TRACE(pdf ? "PDF parameters" : "tensors");
    DTIStatisticSets::computeLiteStats(db.get(), &s.g.tensors, &s.g.fa, pdf, nullptr, 5, 80, s.endPos, s.endSize, true,
                                       s.startPos, s.startSize, false, false, step, POST, scale, threshold, rate,
                                       penalty, sd, mid, width, uniformS);
    ASSERT_EQ(db->getNumPathStatistics(), 6);
    for (int i = 0; i < db->getNumFibers(); ++i) {
      SCOPED_TRACE(i);
      const legacy::DTIPathway& p = *db->getPathway(i);
      const PathPtr r = reference(p, *db);
      DTIStats::computeLength(r.get(), 0, step);
      // The second index is -1 because this set keeps no angles. Unlike the standard set, it
      // passes the caller's scale and standard deviation to the prior.
      DTIStats::computeLogPrior(r.get(), 1, -1, scale, false, sd, -1, -1, -1.0, 0);
      DTIStats::computeLogLikelihood(r.get(), 2, -1, -1, &s.g.tensors, &s.g.fa, s.endPos, s.endSize, false, 5, scale,
                                     false, -1, -1, pdf, mid, width, uniformS);
      DTIStats::computeLogAbsorptionWeight(r.get(), 5, &s.g.fa, s.endPos, s.endSize, true, s.startPos, s.startSize,
                                           false, 1, -1, -1, threshold, rate, penalty);
      for (int id : {0, 1, 2, 5}) expectSameStatistic(p, *r, id, true, "measure");
      // The posterior of this set has a third term, the absorption. The order of the additions
      // matters for exact equality, since floating-point sums depend on it.
      EXPECT_EQ(p.getPathStatistic(3), p.getPathStatistic(1) + p.getPathStatistic(2) + p.getPathStatistic(5));
      for (int j = 0; j < p.getNumPoints(); ++j)
        EXPECT_EQ(p.getPointStatistic(j, 3),
                  p.getPointStatistic(j, 1) + p.getPointStatistic(j, 2) + p.getPointStatistic(j, 5));
      // CCB weight: the posterior less the log probability of growing the
      // pathway from its first point towards the end region.
      const double grown = legacy::DTIMutationClosedCCB::getPrevPathLogProb(
          &p, nullptr, &s.g.tensors, &s.g.fa, pdf, s.endPos, s.endSize, true, s.g.voxel, POST, 5, threshold, 0, 0,
          false, mid, width, uniformS);
      // (Not a number for a pathway that neither measure allows: -inf - -inf.)
      const double ccb = p.getPathStatistic(3) - grown;
      // Plain equality also accepts equal infinities. NaN differs from itself, so that case is
      // tested on both sides separately.
      EXPECT_TRUE(p.getPathStatistic(4) == ccb || (std::isnan(ccb) && std::isnan(p.getPathStatistic(4))));
      EXPECT_EQ(p.store().getNumPointStatisticValues(4), 0) << "no per-point CCB weight";
    }
  }
  // The first pathway runs from the start region into the mask block of the
  // end region: its posterior and weight are finite.
  EXPECT_TRUE(std::isfinite(db->getPathway(0)->getPathStatistic(3)));
  // The database still holds the values of the last pass, so these two checks see the results
  // computed from the tensors.
  EXPECT_TRUE(std::isfinite(db->getPathway(0)->getPathStatistic(4)));
}

TEST(StatisticSets, ProgressReports) {
  StatsGrid s;
  // (set, pathways) -> reports: the standard set every count/100 pathways
  // from 100 on, the lite set every count/10 from 10 on.
  const struct {
    bool standard;
    // The interval is an integer division: 250 / 100 = 2 gives reports at 0, 2, ..., 248, which is
    // 125, and 25 / 10 = 2 gives 13. For 99 and 9 the interval is 0 and nothing is reported.
    int count, reports;
  } cases[] = {{true, 99, 0}, {true, 100, 100}, {true, 250, 125}, {false, 9, 0}, {false, 10, 10}, {false, 25, 13}};
  const PathPtr one = straightPath(Vector3<float>(4, 6, 5), Vector3<float>(1, 0.4f, 0.2f), 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.standard ? "standard " : "lite ") << c.count);
    // One short pathway repeated is enough, as only the number of pathways matters here.
    auto db = databaseOf(std::vector<PathPtr>(static_cast<std::size_t>(c.count), one));
    Recorder rec;
    if (c.standard)
      DTIStatisticSets::computeAllStats(db.get(), &s.g.tensors, &s.g.fa, nullptr, &rec, 2, 9, s.endPos, s.endSize,
                                        false, false, "", "", 1, POST, 1);
    else
      DTIStatisticSets::computeLiteStats(db.get(), &s.g.tensors, &s.g.fa, nullptr, &rec, 2, 9, s.endPos, s.endSize,
                                         false, s.startPos, s.startSize, false, false, 1, POST, 1, 0.15, 0.9, 1e-3, 0.6,
                                         0.175, 0.15, 80);
    // Stops the case on a wrong count, so the loop below does not add a failure for each misplaced
    // report.
    ASSERT_EQ(int(rec.reports.size()), c.reports);
    const int every = c.count / (c.standard ? 100 : 10);
    for (std::size_t k = 0; k < rec.reports.size(); ++k) {
      EXPECT_EQ(rec.reports[k].first, "Computing path stats...");
      // The fraction is the index of the pathway over the total. For 250 pathways, report 3 comes
      // at pathway 6 with 0.024, and the last one at 248 with 0.992, so 1 is not reached.
      EXPECT_DOUBLE_EQ(rec.reports[k].second, double(k * every) / c.count);
    }
  }
}

namespace {

// A hand-made Ola direction set and tables over the grid.
struct Ola {
  std::vector<DTIVector> dirs;
  legacy::DTIOlaTables t;
  int X = 12, Y = 10, Z = 6;
  Ola() {
    // All five vectors have length 1, so their dot products with a unit tangent are cosines and
    // the largest one marks the closest direction.
    const float raw[5][3] = {{1, 0, 0}, {0.6f, 0.8f, 0}, {0, 0, 1}, {-0.48f, 0.6f, 0.64f}, {0, -1, 0}};
    for (const auto& d : raw) dirs.push_back(makeVector(d[0], d[1], d[2]));
    const int n = int(dirs.size());
    t.directions = dirs;
    t.prior.reset(::DTIMath::f2matrix(n, n));
    t.likelihood.reset(::DTIMath::f4matrix(n, Z, Y, X));
    // The term in i makes the table asymmetric: entry [0][1] is 0.5 and [1][0] is 0.55. Code that
    // swapped row and column would give another weight.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) t.prior.get()[i][j] = 1.0f / float(1 + std::abs(i - j)) + 0.05f * float(i);
    // The value depends on the direction and on each coordinate with its own factor, so a wrong
    // voxel or swapped axes usually change the sum. For k = 0 at voxel (3, 5, 1) it is 0.1 + 0.01
    // * 16 = 0.26.
    for (int k = 0; k < n; ++k)
      for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
          for (int x = 0; x < X; ++x)
            t.likelihood.get()[k][z][y][x] = 0.1f * float(k + 1) + 0.01f * float(x + 2 * y + 3 * z);
  }
  // Passes the hand-made directions and tables, so that a test varies only the position, the
  // incoming tangent and the weighting.
  double local(const legacy::DTITensorVolumeInterface* tensors, const DTIVector& pos, const DTIVector& tangent,
               DTIPathWeight w) const {
    return DTIImportanceWeights::computeLocalImportanceWeightOla(tensors, pos, tangent, dirs, t.priorTable(),
                                                                 t.likelihoodTable(), w);
  }
};

}  // namespace

TEST(ImportanceWeight, LocalFactors) {
  StatsGrid s;
  Ola ola;
  // The sphere is divided equally among the five directions, about 2.513 each. The value is
  // rounded to float first because a double would differ by more than the 1e-12 allowed below.
  const double dOmega = float(4 * kPi / 5);
  const DTIVector pos = makeVector(3.2f, 4.6f, 1.4f);  // nearest voxel (3, 5, 1)
  // The reference for a step without a usable previous tangent sums the likelihood over all
  // directions. At this voxel the values run from 0.26 to 0.66 and add up to 2.3, which gives
  // about 5.78.
  auto plain = [&] {
    double sum = 0;
    for (int k = 0; k < 5; ++k) sum += ola.t.likelihood.get()[k][1][5][3];
    return dOmega * sum;
  };
  // The reference for a step with a previous tangent weights each likelihood by row g of the
  // prior, where g is the direction closest to that tangent. The likelihood is widened to double
  // before the product, which keeps rounding within the tolerance.
  auto weighted = [&](int g) {
    double sum = 0;
    for (int k = 0; k < 5; ++k) sum += double(ola.t.likelihood.get()[k][1][5][3]) * ola.t.prior.get()[g][k];
    return dOmega * sum;
  };
  // UNIF: 1 up to rounding.
  EXPECT_NEAR(ola.local(&s.g.tensors, pos, makeVector(0.3f, 0.2f, 0.1f), UNIF), 1.0, 1e-6);
  // A first step (no tangent) and a tangent whose components sum to 0: the plain sum.
  EXPECT_NEAR(ola.local(&s.g.tensors, pos, makeVector(0, 0, 0), POST), plain(), 1e-12);
  EXPECT_NEAR(ola.local(&s.g.tensors, pos, legacy::norm(makeVector(1, -1, 0)), POST), plain(), 1e-12);
  // No direction with a positive dot product: the plain sum.
  EXPECT_NEAR(ola.local(&s.g.tensors, pos, legacy::norm(makeVector(-0.5f, 0.1f, -0.5f)), LIKE), plain(), 1e-12);
  // The closest direction's prior row, for tangents in several octants.
  const struct {
    float t[3];
    int g;
  } cases[] = {{{0.9f, 0.1f, 0.2f}, 0},
               {{0.5f, 0.9f, -0.1f}, 1},
               {{-0.1f, 0.2f, 0.95f}, 2},
               {{-0.6f, 0.5f, 0.5f}, 3},
               {{0.2f, -0.9f, -0.2f}, 4}};
  for (const auto& c : cases) {
    EXPECT_NEAR(ola.local(&s.g.tensors, pos, legacy::norm(makeVector(c.t[0], c.t[1], c.t[2])), POST), weighted(c.g),
                1e-12)
        << c.g;
    // If a weighted sum came close to the plain one, the check above could not show which rule was
    // applied.
    EXPECT_GT(std::fabs(weighted(c.g) - plain()), 1e-3) << "the cases tell the rules apart";
  }
  // Outside the grid: no data, no factor.
  EXPECT_EQ(ola.local(&s.g.tensors, makeVector(-0.6f, 3, 3), makeVector(0, 0, 0), POST), 0.0);
}

TEST(ImportanceWeight, ProductOfLocalFactorsFiniteInTheEndBox) {
  StatsGrid s;
  Ola ola;
  // Interior points at mask voxels of the end box: the absorption rate is 1
  // there, so its two terms would each be log 0.
  std::vector<Vector3<float>> mm;
  // In voxels the points run from (6, 3, 2) to (10.9, 5.1, 2.7). The mask starts at x = 9, so the
  // points from i = 5 on, at x = 9.5, lie in it.
  for (int i = 0; i < 8; ++i) mm.emplace_back(1.9f * (6 + 0.7f * i), 2.2f * (3 + 0.3f * i), 2.5f * (2 + 0.1f * i));
  const PathPtr p = pathThrough(mm);
  legacy::DTIStatisticHeaderList headers;
  // The weight is written to statistic 11, so the pathway needs at least 12 of them.
  for (int h = 0; h < 12; ++h)
    headers.push_back(std::make_unique<legacy::DTIPathwayStatisticHeader>("s", "l", true, true, true, h));
  p->initializePathStatistics(12, &headers, true);
  const DTIVector mid = legacy::DTISamplerGeometry::toVoxels(p->getPointV(5), s.g.voxel);
  // Makes sure that point 5 really is a place of full absorption. Otherwise the finite weight
  // below would prove nothing.
  ASSERT_EQ(DTIStats::computeLocalAbsorptionRate(&s.g.fa, mid, s.endPos, s.endSize, 1, 0.19), 1.0);
  for (DTIPathWeight w : {POST, PRIOR, UNIF}) {
    SCOPED_TRACE(w);
    const double weight = DTIImportanceWeights::computeImportanceWeight(p.get(), 11, &s.g.tensors, &s.g.fa, 4, 80, 1.0,
                                                                        s.endPos, s.endSize, true, ola.dirs,
                                                                        ola.t.priorTable(), ola.t.likelihoodTable(), w);
    // Builds the weight independently: one factor for each segment, taken at the point where the
    // segment starts. The last point starts none, so eight points give seven factors.
    double product = 1;
    DTIVector prev = legacy::DTISamplerGeometry::toVoxels(p->getPointV(0), s.g.voxel),
              prevTangent = makeVector(0, 0, 0);
    for (int j = 1; j < p->getNumPoints(); ++j) {
      const DTIVector cur = legacy::DTISamplerGeometry::toVoxels(p->getPointV(j), s.g.voxel);
      // The factor uses the tangent of the segment that leads into prev, so it must be computed
      // before the tangent is updated. For j = 1 that tangent is still zero, which marks the first
      // step.
      product *= ola.local(&s.g.tensors, prev, prevTangent, w);
      DTIStats::computePathTangent(prevTangent, prev, cur);
      prev = cur;
    }
    EXPECT_TRUE(std::isfinite(weight));
    EXPECT_GT(weight, 0);
    // The tolerance is relative to the product, because the size of the weight depends on the
    // table values and the number of segments.
    EXPECT_NEAR(weight, product, 1e-12 * product);
    // Under the uniform weighting each factor is 1 up to rounding, and so is the product of the
    // seven.
    if (w == UNIF) {
      EXPECT_NEAR(weight, 1.0, 1e-5);
    }
    EXPECT_EQ(p->getPathStatistic(11), weight);
    // The weight belongs to the whole pathway, so the same number is stored at each point.
    for (int j = 0; j < p->getNumPoints(); ++j) EXPECT_EQ(p->getPointStatistic(j, 11), weight);
  }
  // A pathway leaving the grid has weight 0; one of one point, weight 1.
  const PathPtr out = pathThrough({{1, 1, 1}, {-3, 1, 1}, {-5, 1, 1}});
  out->initializePathStatistics(12, &headers, true);
  EXPECT_EQ(
      DTIImportanceWeights::computeImportanceWeight(out.get(), 11, &s.g.tensors, &s.g.fa, 4, 80, 1, s.endPos, s.endSize,
                                                    true, ola.dirs, ola.t.priorTable(), ola.t.likelihoodTable(), POST),
      0.0);
  // Without a segment there are no factors, and the empty product is 1.
  const PathPtr single = pathThrough({{3, 3, 3}});
  single->initializePathStatistics(12, &headers, true);
  EXPECT_EQ(DTIImportanceWeights::computeImportanceWeight(single.get(), 11, &s.g.tensors, &s.g.fa, 4, 80, 1, s.endPos,
                                                          s.endSize, true, ola.dirs, ola.t.priorTable(),
                                                          ola.t.likelihoodTable(), POST),
            1.0);
}

TEST(ImportanceWeight, StandardSetReadsTheOlaFiles) {
  StatsGrid s;
  kelvane::test::TempDir dir;
  const std::string dirs = dir.file("dirs.bin"), lut = dir.file("lut.bin");
  {
    std::ofstream out(dirs, std::ios::binary);
    const float raw[4][3] = {{1, 0, 0}, {0, 0.6f, 0.8f}, {0, 0, 1}, {-0.6f, 0.8f, 0}};
    // The file begins with the number of directions, followed by the components of each as
    // little-endian floats.
    legacy::writeInt(4, out);
    for (const auto& d : raw)
      for (float v : d) {
        unsigned char b[4];
        kelvane::storeLE<float>(b, v);
        out.write(reinterpret_cast<char*>(b), 4);
      }
  }
  auto db = databaseOf(handMade());
  // No table exists yet at lut, so the set has to compute it from the tensors and save it. The
  // importance weights are switched on here, unlike in the tests above.
  DTIStatisticSets::computeAllStats(db.get(), &s.g.tensors, &s.g.fa, s.pdf.get(), nullptr, 4, 80, s.endPos, s.endSize,
                                    false, true, dirs.c_str(), lut.c_str(), 1, POST, 1);
  EXPECT_TRUE(kelvane::test::fileExists(lut)) << "the table is computed and kept";
  const legacy::DTIOlaTables t =
      legacy::DTIProbTractUtils::initOlaLookupTables(&s.g.tensors, &s.g.fa, dirs.c_str(), lut.c_str());
  for (int i = 0; i < db->getNumFibers(); ++i) {
    // The weight is computed again with the tables read back from the file. Exact equality
    // therefore also shows that the saved table equals the one the set worked with.
    const PathPtr r = reference(*db->getPathway(i), *db);
    const double w =
        DTIImportanceWeights::computeImportanceWeight(r.get(), 11, &s.g.tensors, &s.g.fa, 4, 80, 1, s.endPos, s.endSize,
                                                      false, t.directions, t.priorTable(), t.likelihoodTable(), POST);
    EXPECT_EQ(db->getPathway(i)->getPathStatistic(11), w) << i;
    EXPECT_GT(w, 0) << i;
  }
  // The loader's failures end the computation.
  EXPECT_THROW(DTIStatisticSets::computeAllStats(db.get(), &s.g.tensors, &s.g.fa, nullptr, nullptr, 4, 80, s.endPos,
                                                 s.endSize, false, true, "", lut.c_str(), 1, POST, 1),
               legacy::DTIFatalError);
}
