/*
 * Checks the scoring and measuring functions of DTIStats on volumes a few voxels long, where each
 * expected value can be worked out by hand. A pathway's log score is the sum of a length term and
 * of absorption, smoothness and likelihood terms, and minus infinity marks a forbidden pathway.
 * The tests take each part alone first, with one term per point, and then the whole score in its
 * short and long forms. Helpers build the pathways and volumes, and statistic index -1 asks for a
 * result without storing it.
 */
#include "DTIMath.h"
#include "DTIPathway.h"
#include "DTIPathwayStatisticHeader.h"
#include "DTIStats.h"
#include "DTIVelquistPDF.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// The returned pointer owns the pathway while the functions under test get a raw one. A temporary
// path(...).get() passed as an argument stays valid until the end of the full expression.
std::unique_ptr<DTIPathway> path(std::vector<Vector3<float>> pts) {
  auto p = std::make_unique<DTIPathway>(0);
  for (const auto& v : pts) p->append(v);
  return p;
}

// A row of voxels along x (voxel size 1): white matter and labels per voxel.
struct Row {
  DTIVolume<float> wm, roi;
  // Both volumes get their size from w, and labels is read at the same indices, so it must have at
  // least as many entries.
  Row(std::vector<float> w, std::vector<float> labels)
      : wm(unsigned(w.size()), 1, 1, 1, 1, 1, 1, 0.0f), roi(unsigned(w.size()), 1, 1, 1, 1, 1, 1, 0.0f) {
    for (unsigned i = 0; i < w.size(); ++i) {
      wm.setScalar(w[i], i, 0, 0, 0);
      roi.setScalar(labels[i], i, 0, 0, 0);
    }
  }
};

// The row is one voxel thick, so y and z stay at the voxel centre and x alone selects the voxel:
// 3.5 falls in voxel 3.
Vector3<float> at(float x) { return Vector3<float>(x, 0.5f, 0.5f); }

// Scores with threshold 0.5, start label 1 and end label 2, and with warnings on. Passing no
// region volume is how a caller asks for free ends. Captured stderr is handed back so that a test
// can tell why a pathway was forbidden, and there must be one term per point even when the score
// is minus infinity.
double absorption(DTIPathway* p, Row& r, bool withRoi, std::string* err = nullptr,
                  std::vector<double>* termsOut = nullptr) {
  std::vector<double> terms;
  testing::internal::CaptureStderr();
  const double s = DTIStats::computeLogScoreAbsorption(p, -1, terms, &r.wm, withRoi ? &r.roi : nullptr,
                                                       0.5, 1, 2, true);
  const std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  EXPECT_EQ(terms.size(), std::size_t(p->getNumPoints()));
  if (termsOut) *termsOut = terms;
  return s;
}

// --- absorption ---------------------------------------------------------------

TEST(DTIStats, AbsorptionTermForbiddenCases) {
  // voxel:      0    1    2     3    4    5    6
  // wm:         1    1    1     1    0.5  1    1
  // label:      1    0    0     2    0    -1   1
  Row r({1, 1, 1, 1, 0.5f, 1, 1}, {1, 0, 0, 2, 0, -1, 1});
  struct Case {
    const char* name;
    std::vector<float> xs;
    bool withRoi;
    bool forbidden;
    const char* reason;
  };
  // The region a pathway starts in decides which one is its end. Starting at 0.5 (label 1) makes
  // label 2 the end region, so an interior point at 3.5 is forbidden, while one at 0.7, still in
  // the start region, is allowed. Voxel 4 has white matter of exactly 0.5, equal to the threshold,
  // and that already counts as too low.
  for (const Case& c : {
           Case{"region to region", {0.5f, 1.5f, 2.5f, 3.5f}, true, false, ""},
           Case{"reversed: from region 2 to region 1", {3.5f, 2.5f, 1.5f, 0.5f}, true, false, ""},
           Case{"interior in the start region", {0.5f, 0.7f, 1.5f, 3.5f}, true, false, ""},
           Case{"starts outside its region", {1.5f, 2.5f, 3.5f}, true, true, "Min score given due to starting point."},
           Case{"interior in the end region", {0.5f, 3.5f, 2.5f, 3.5f}, true, true, "Min score given due to unknown."},
           Case{"interior at the threshold", {3.5f, 4.5f, 6.5f}, true, true, "Min score given due to white matter threshold."},
           Case{"interior in a negative label", {3.5f, 5.5f, 6.5f}, true, true, "Min score given due to unknown."},
           Case{"ends outside the end region", {0.5f, 1.5f, 2.5f}, true, true, "Min score given due to ending point."},
           Case{"free ends outside any region", {1.5f, 2.5f, 5.5f}, false, false, ""},
           Case{"free ends, interior at the threshold", {1.5f, 4.5f, 5.5f}, false, true, "Min score given due to white matter threshold."},
       }) {
    std::vector<Vector3<float>> pts;
    for (float x : c.xs) pts.push_back(at(x));
    auto p = path(pts);
    std::string err;
    const double s = absorption(p.get(), r, c.withRoi, &err);
    if (c.forbidden) {
      // The terms are logarithms: an unhindered pathway scores log 1 = 0, and a single forbidden
      // point makes the sum minus infinity.
      EXPECT_EQ(s, -kInf) << c.name;
      EXPECT_NE(err.find(std::string("Warning: ") + c.reason), std::string::npos) << c.name << ": " << err;
    } else {
      EXPECT_EQ(s, 0.0) << c.name;
      EXPECT_EQ(err, "") << c.name;
    }
  }
}

TEST(DTIStats, AbsorptionRateOfAPoint) {
  Row r({1, 0.2f, 1}, {2, 0, -3});
  // Without a white matter volume nothing is absorbed, whatever the label.
  EXPECT_EQ(DTIStats::computeLocalScoreAbsorptionRate(nullptr, &r.roi, at(0.5f), 0.5, 2), 0.0);
  // The last argument is the label that absorbs. Voxel 0 carries label 2, so it absorbs when asked
  // for 2 and lets the point pass when asked for 1.
  EXPECT_EQ(DTIStats::computeLocalScoreAbsorptionRate(&r.wm, &r.roi, at(0.5f), 0.5, 2), 1.0);
  EXPECT_EQ(DTIStats::computeLocalScoreAbsorptionRate(&r.wm, &r.roi, at(0.5f), 0.5, 1), 0.0);
  EXPECT_EQ(DTIStats::computeLocalScoreAbsorptionRate(&r.wm, &r.roi, at(1.5f), 0.5, 1), 1.0);
  // A negative label absorbs whichever label is asked for, but only if a region volume is given:
  // the next line has none and gets 0 at the same point.
  EXPECT_EQ(DTIStats::computeLocalScoreAbsorptionRate(&r.wm, &r.roi, at(2.5f), 0.5, 1), 1.0);
  EXPECT_EQ(DTIStats::computeLocalScoreAbsorptionRate(&r.wm, nullptr, at(2.5f), 0.5, 1), 0.0);
  // Outside the grid: absorbed, never an index outside the volume.
  EXPECT_EQ(DTIStats::computeLocalScoreAbsorptionRate(&r.wm, &r.roi, at(-0.5f), 0.5, 1), 1.0);
  // x = 3.0 is the first coordinate past a row of three voxels, so the upper edge is already
  // outside. NaN has no voxel index at all and must be caught before any conversion to an integer.
  EXPECT_EQ(DTIStats::computeLocalScoreAbsorptionRate(&r.wm, &r.roi, at(3.0f), 0.5, 1), 1.0);
  EXPECT_EQ(DTIStats::computeLocalScoreAbsorptionRate(&r.wm, &r.roi, at(std::nanf("")), 0.5, 1), 1.0);
}

// --- smoothness prior ---------------------------------------------------------------

TEST(DTIStats, PriorAllowsATurnOfExactlyTheCutoff) {
  const double k = 33.163437477526365;
  const double cutoff = 90 * (M_PI / 180);
  // The steps (1,0,0) and (0,1,0) have dot product 0, so the angle equals the cutoff of pi/2. It
  // passes because only a larger angle is forbidden.
  auto right = path({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  std::vector<double> terms;
  const double s = DTIStats::computeLogScorePrior(right.get(), -1, terms, k, cutoff, false);
  ASSERT_EQ(terms.size(), 3u);
  // The end points have no turn and contribute 0, which leaves the middle term as the whole score.
  EXPECT_EQ(terms[0], 0.0);
  EXPECT_EQ(terms[2], 0.0);
  EXPECT_DOUBLE_EQ(terms[1], DTIMath::logUPSpherePDF(0, k) - 2.53);
  EXPECT_EQ(s, terms[1]);
  // At point 1 the directions (1,0,0) and (-0.1,1,0) have a cosine of about -0.1, a turn of
  // roughly 96 degrees and just past the cutoff. The warning prints the raw differences, not unit
  // vectors.
  auto sharp = path({{0, 0, 0}, {1, 0, 0}, {0.9f, 1, 0}, {0.9f, 2, 0}});
  terms.clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(DTIStats::computeLogScorePrior(sharp.get(), -1, terms, k, cutoff, true), -kInf);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Warning: Pathway at position 1 has v1 = [1,0,0] and v2 = [-0.1,1,0]."), std::string::npos) << err;
  // A forbidden turn does not cut the list short: there is still one term per point.
  EXPECT_EQ(terms.size(), 4u);
  // A repeated point has no direction: forbidden rather than free.
  auto repeated = path({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  terms.clear();
  EXPECT_EQ(DTIStats::computeLogScorePrior(repeated.get(), -1, terms, k, cutoff, false), -kInf);
  // Two points: 0 at both.
  auto two = path({{0, 0, 0}, {1, 0, 0}});
  terms.clear();
  EXPECT_EQ(DTIStats::computeLogScorePrior(two.get(), -1, terms, k, cutoff, false), 0.0);
  EXPECT_EQ(terms, (std::vector<double>{0, 0}));
}

// --- likelihood -------------------------------------------------------------------

// A 4 x 1 x 1 PDF volume (voxel size 2 mm) with e1 = z, e2 = y, e3 = x.
DTIVolume<float> pdfRow(float k, float cl, unsigned components = 14) {
  DTIVolume<float> v(4, 1, 1, components, 2, 2, 2, 0.0f);
  for (unsigned i = 0; i < 4; ++i) {
    // The first nine values are the three direction vectors in the order e1, e2, e3, in both
    // layouts.
    const float e[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    for (unsigned c = 0; c < 9; ++c) v.setScalar(e[c], i, 0, 0, c);
    if (components == 14) {
      // With 14 values k is stored negated at index 10, and index 9 stays 0. With 13 values k is
      // stored as it is at index 9, and everything after it moves down by one.
      v.setScalar(-k, i, 0, 0, 10);
      v.setScalar(cl, i, 0, 0, 11);
      v.setScalar(1, i, 0, 0, 12);
      v.setScalar(3, i, 0, 0, 13);
    } else {
      v.setScalar(k, i, 0, 0, 9);
      v.setScalar(cl, i, 0, 0, 10);
      v.setScalar(1, i, 0, 0, 11);
      v.setScalar(3, i, 0, 0, 12);
    }
  }
  return v;
}

// The likelihood's concentrations, written out from the formulas.
void expectedK(double k, double cl, double linMid, double linWidth, double uniformS, double& k1, double& k2) {
  // A k of 0 is treated like one above the cap, so it means the highest concentration and not a
  // uniform distribution.
  if (k > 205 || k == 0) k = 205;
  // The cone angle in degrees falls along a sigmoid as cl grows. For cl = 0.3 with both parameters
  // 0.175 the exponent is 7.14, so an 80 degree maximum shrinks to about 0.063 degrees.
  const double ang = uniformS / (1 + std::exp(-10 * (linMid - cl) / linWidth));
  // The share of the angle that goes to one axis, from the spreads 1 and 3 that pdfRow stores: 3/4
  // here, which leaves 1/4 for the other axis.
  const double t = 3.0 / (1.0 + 3.0);
  const double A = 1 / std::pow(std::sin(t * ang * M_PI / 180), 2);
  const double B = 1 / std::pow(std::sin((1 - t) * ang * M_PI / 180), 2);
  // This equals -1 / (1/sqrt(k) + 1/sqrt(A))^2, so the two widths add and the result is never
  // sharper than k alone. Continuing the example with k = 50, k1 is about -49.42 and k2 about
  // -49.81. The minimum with -1 keeps both from becoming too flat.
  k1 = std::min(-k * A / (k + A + 2 * std::sqrt(k * A)), -1.0);
  k2 = std::min(-k * B / (k + B + 2 * std::sqrt(k * B)), -1.0);
  // k1 must not be above k2. In the example -49.42 is above -49.81, so k1 becomes k2 - 0.01, about
  // -49.82. The cap sets both values together.
  if (k1 < -205 || k2 < -205) k1 = k2 = -205;
  else if (k1 > k2) k1 = k2 - 0.01;
}

TEST(DTIStats, LikelihoodUsesTheTangentRulesAndSkipsTheLastSegment) {
  DTIVolume<float> pdf = pdfRow(50, 0.3f);
  // Points in mm; voxel size 2, so voxel units are half.
  auto p = path({{1, 1, 1}, {3, 1.2f, 1}, {5, 1.8f, 1}, {7, 5, 9}});
  std::vector<double> terms;
  const double s = DTIStats::computeLogScoreLikelihood(p.get(), -1, terms, &pdf, 0.175, 0.175, 80, false);
  ASSERT_EQ(terms.size(), 4u);
  double k1, k2;
  expectedK(50, 0.3f, 0.175, 0.175, 80, k1, k2);
  const Vector3<float> e1(0, 0, 1), e2(0, 1, 0);
  auto u = [](Vector3<float> v) { return v / v.length(); };
  const Vector3<float> q0(0.5f, 0.5f, 0.5f), q1(1.5f, 0.6f, 0.5f), q2(2.5f, 0.9f, 0.5f);
  const Vector3<float> t0 = u(q1 - q0);
  // Each segment is normalized before averaging, so a long segment has no more weight than a short
  // one; the mean is then normalized again.
  const Vector3<float> t1 = u(u(q1 - q0) * 0.5f + u(q2 - q1) * 0.5f);
  const Vector3<float> t2 = u(q2 - q1);  // incoming direction at the last scored point
  EXPECT_NEAR(terms[0], DTIMath::logFB5PDF(t0, e1, e2, k1, k2) - 2.53, 1e-9);
  EXPECT_NEAR(terms[1], DTIMath::logFB5PDF(t1, e1, e2, k1, k2) - 2.53, 1e-9);
  EXPECT_NEAR(terms[2], DTIMath::logFB5PDF(t2, e1, e2, k1, k2) - 2.53, 1e-9);
  EXPECT_EQ(terms[3], 0.0);
  EXPECT_NEAR(s, terms[0] + terms[1] + terms[2], 1e-9);
  // The 13-value layout holds the same distribution.
  DTIVolume<float> pdf13 = pdfRow(50, 0.3f, 13);
  std::vector<double> terms13;
  // Exact equality is asked for because both layouts should unpack to the same numbers before any
  // arithmetic starts.
  EXPECT_EQ(DTIStats::computeLogScoreLikelihood(p.get(), -1, terms13, &pdf13, 0.175, 0.175, 80, false), s);
}

TEST(DTIStats, LikelihoodConcentrationCapsAndForbiddenVoxels) {
  struct Case {
    float k;
    double capped;  // the k the formulas use; NaN: forbidden
  };
  auto two = path({{1, 1, 1}, {3, 1, 1}});
  // pdfRow negates k when it stores it and unpacking negates it back, so Case{-20} really reaches
  // the likelihood as -20. A negative k forbids the voxel, whereas 0 and 300 are both replaced by
  // 205.
  for (const Case& c : {Case{0, 205}, Case{300, 205}, Case{205, 205}, Case{40, 40}, Case{-20, NAN}}) {
    DTIVolume<float> pdf = pdfRow(c.k, 0.3f);
    std::vector<double> terms;
    const double s = DTIStats::computeLogScoreLikelihood(two.get(), -1, terms, &pdf, 0.175, 0.15, 80, false);
    if (std::isnan(c.capped)) {
      EXPECT_EQ(s, -kInf) << c.k;
      continue;
    }
    double k1, k2;
    expectedK(c.capped, 0.3f, 0.175, 0.15, 80, k1, k2);
    // Of two points only the first is scored, with the tangent along x, so the score is this
    // single term.
    EXPECT_NEAR(s, DTIMath::logFB5PDF(Vector3<float>(1, 0, 0), Vector3<float>(0, 0, 1),
                                      Vector3<float>(0, 1, 0), k1, k2) - 2.53, 1e-9) << c.k;
  }
  // Very low linearity makes a narrow cone: both concentrations clamp to -205.
  double k1, k2;
  // With cl = 0.9 the exponent is about 48, so the angle is practically 0 and A and B are
  // enormous. What remains is k itself, stored here as -205.
  const float v[14] = {0, 0, 1, 0, 1, 0, 1, 0, 0, 0, -205, 0.9f, 1, 1};
  ASSERT_TRUE(DTIStats::likelihoodConcentrations(v, 14, 0.175, 0.15, 80, k1, k2));
  EXPECT_EQ(k1, -205.0);
  EXPECT_EQ(k2, -205.0);
  // A voxel without distribution, and one outside the grid, forbid the step.
  DTIVolume<float> empty = pdfRow(50, 0.3f);
  // Zeroing e1 alone is enough to mark voxel 0, where the first point lies, as having no
  // distribution.
  for (unsigned c = 0; c < 3; ++c) empty.setScalar(0, 0, 0, 0, c);
  std::vector<double> terms;
  EXPECT_EQ(DTIStats::computeLogScoreLikelihood(two.get(), -1, terms, &empty, 0.175, 0.15, 80, false), -kInf);
  auto outside = path({{-1, 1, 1}, {3, 1, 1}});
  DTIVolume<float> full = pdfRow(50, 0.3f);
  EXPECT_EQ(DTIStats::computeLogScoreLikelihood(outside.get(), -1, terms, &full, 0.175, 0.15, 80, false), -kInf);
  testing::internal::CaptureStderr();
  // A missing volume is different from a forbidden voxel: it is reported on stderr and the
  // likelihood counts as 0.
  EXPECT_EQ(DTIStats::computeLogScoreLikelihood(two.get(), -1, terms, nullptr, 0.175, 0.15, 80, false), 0.0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Must specify a pdf image for score calculation."), std::string::npos);
}

TEST(DTIStats, PDFVolumeOfTheWrongLayoutIsReportedToTheCaller) {
  DTIVolume<float> wrong(2, 1, 1, 12, 1, 1, 1, 0.0f);
  auto two = path({{0.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}});
  std::vector<double> terms;
  const char* text = "FATAL: PDF parameters image does not have the right dimensions.";
  try {
    DTIStats::computeLogScoreLikelihood(two.get(), -1, terms, &wrong, 0.175, 0.15, 80, false);
    // FAIL returns from the test instead of throwing, so the handler below can't mistake it for
    // the expected exception.
    FAIL() << "a volume of 12 values a voxel was scored";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), text);
  }
  try {
    DTIStats::computeLinearity(two.get(), -1, &wrong);
    FAIL() << "a volume of 12 values a voxel was measured";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), text);
  }
  // The layout is checked before any term is written, so the caller's vector is left untouched.
  EXPECT_TRUE(terms.empty());
}

// --- whole scores -------------------------------------------------------------------

struct SmallData {
  DTITrackingData data;
  SmallData() {
    // 4 voxels of 2 mm along x; region 1 at voxel 0, region 2 at voxel 3.
    data._pdfVol = new DTIVolume<float>(pdfRow(50, 0.3f));
    data._wmVol = new DTIVolume<float>(4, 1, 1, 1, 2, 2, 2, 1.0f);
    data._voiMaskVol = new DTIVolume<float>(4, 1, 1, 1, 2, 2, 2, 0.0f);
    data._voiMaskVol->setScalar(1, 0, 0, 0, 0);
    data._voiMaskVol->setScalar(2, 3, 0, 0, 0);
    data._params = new DTITractParamsFile();
    data._params->_wm_threshold = 0.5;
    data._start_voi = 1;
    data._stop_voi = 2;
  }
};

TEST(DTIStats, ShortAndLongScoresAgreeAndStoreNothing) {
  SmallData d;
  auto p = path({{1, 1, 1}, {3, 1.1f, 1}, {5, 1.3f, 1}, {7, 1.2f, 1}});
  DTIPathwayStatisticHeader h("len", "len", true, 0);
  std::vector<DTIPathwayStatisticHeader*> headers{&h};
  p->initializePathStatistics(1, &headers, true);
  // A recognizable value: if scoring wrote to statistic 0, the check at the end would no longer
  // find 42.
  p->setPathStatistic(0, 42);
  const float lengthParam = 0.9f, smooth = 17.0864f, shape = 0.175f;
  const float shortScore = DTIStats::scorePathway(p.get(), lengthParam, smooth, shape, &d.data, false, false);
  std::vector<double> like, prior, absorb;
  const float longScore = DTIStats::scorePathway(p.get(), lengthParam, smooth, shape, like, prior, absorb,
                                                 &d.data, false, false);
  EXPECT_TRUE(std::isfinite(shortScore));
  EXPECT_EQ(shortScore, longScore);
  EXPECT_EQ(like.size(), 4u);
  EXPECT_EQ(prior.size(), 4u);
  EXPECT_EQ(absorb.size(), 4u);
  // The expected value is rounded to float after each part, in the order absorption, prior,
  // likelihood. The comparison is exact, so another order or a sum kept in double could differ in
  // the last bit. The length part is 2 * 0.9 for these four points.
  float expected = 2 * lengthParam + float(absorb[0] + absorb[1] + absorb[2] + absorb[3]);
  expected = float(expected + (prior[0] + prior[1] + prior[2] + prior[3]));
  expected = float(expected + (like[0] + like[1] + like[2] + like[3]));
  EXPECT_EQ(shortScore, expected);
  EXPECT_EQ(p->getPathStatistic(0), 42.0);  // index -1: nothing stored
  EXPECT_EQ(p->getPointStatistic(1, 0), 0.0);
}

TEST(DTIStats, ShortScoreStopsAtAForbiddenAbsorption) {
  SmallData d;
  delete d.data._pdfVol;
  // Cleared after the delete so that nothing reaches the freed volume. It also makes the
  // likelihood print its complaint when it runs, which serves as the sign of how far scoring got.
  d.data._pdfVol = nullptr;  // the likelihood would complain if it ran
  auto p = path({{3, 1, 1}, {5, 1, 1}, {7, 1, 1}});  // starts outside region 1
  testing::internal::CaptureStderr();
  const float s = DTIStats::scorePathway(p.get(), 0.9f, 17, 0.175f, &d.data, false, false);
  const std::string err = testing::internal::GetCapturedStderr();
  // x = 3 mm lies in voxel 1, which has label 0, so absorption already forbids the start and the
  // silent stderr shows that the likelihood was skipped.
  EXPECT_EQ(s, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(err.find("Must specify"), std::string::npos) << err;
  // With free ends the same pathway is scored to the end.
  testing::internal::CaptureStderr();
  // The complaint now appears because the points are in white matter and in line, so neither
  // absorption nor the prior stops the scoring.
  DTIStats::scorePathway(p.get(), 0.9f, 17, 0.175f, &d.data, true, false);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Must specify"), std::string::npos);
}

// --- measures ------------------------------------------------------------------------

TEST(DTIStats, LengthDistanceAndCurvature) {
  auto p = path({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}});
  DTIPathwayStatisticHeader h("a", "a", true, 0);
  std::vector<DTIPathwayStatisticHeader*> headers{&h, &h, &h, &h};
  p->initializePathStatistics(4, &headers, true);
  // The segments measure 5 and 12. Each point stores the length up to itself, and the total goes
  // into the pathway statistic.
  EXPECT_EQ(DTIStats::computeLength(p.get(), 0, 0), 17.0);
  EXPECT_EQ(p->getPointStatistic(1, 0), 5.0);
  EXPECT_EQ(p->getPointStatistic(2, 0), 17.0);
  EXPECT_EQ(p->getPathStatistic(0), 17.0);
  // With a step size other than 0 the length comes from the number of segments: 2 * 0.5 = 1, not
  // the measured 17.
  EXPECT_EQ(DTIStats::computeLength(p.get(), -1, 0.5), 1.0);
  // The straight distance between the ends is sqrt(9 + 16 + 144) = 13. The last index receives the
  // extent along z, which is 12.
  EXPECT_EQ(DTIStats::computeEPDistance(p.get(), 0, 1, 2, 3), 13.0);
  EXPECT_EQ(p->getPathStatistic(3), 12.0);
  // Points on a circle of radius 5: curvature 1/5.
  std::vector<Vector3<float>> circle;
  for (int i = 0; i < 8; ++i) circle.emplace_back(5 * std::cos(i * 0.3), 5 * std::sin(i * 0.3), 0);
  auto c = path(circle);
  EXPECT_NEAR(DTIStats::computeCurvature(c.get(), -1), 0.2, 1e-5);
  // Three points in a line have no finite circle through them; the result must be 0 and not a
  // division by zero.
  EXPECT_EQ(DTIStats::computeLocalCurvature({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), 0.0);
  EXPECT_EQ(DTIStats::computeCurvature(path({{0, 0, 0}, {1, 0, 0}}).get(), -1), 0.0);
  EXPECT_EQ(DTIStats::computeSampleOrder(p.get(), 2, 17), 17);
  EXPECT_EQ(p->getPathStatistic(2), 17.0);
}

TEST(DTIStats, BoundsFAAndLinearity) {
  DTIVolume<float> pdf = pdfRow(50, 0.3f);
  // The other voxels keep 0.3, so a linearity of 0.1 shows that the smallest value along the
  // pathway is returned.
  pdf.setScalar(0.1f, 2, 0, 0, 11);  // cl of voxel 2
  // The volume measures 8 x 2 x 2 mm. Its lower faces belong to it and its upper faces don't, so x
  // = 0 is inside and x = 8 outside. A pathway without points counts as inside.
  EXPECT_TRUE(DTIStats::computeAllPathPointsInBounds(path({{0, 0, 0}, {7.9f, 1.9f, 1.9f}}).get(), &pdf));
  EXPECT_FALSE(DTIStats::computeAllPathPointsInBounds(path({{0, 0, 0}, {8, 1, 1}}).get(), &pdf));
  EXPECT_FALSE(DTIStats::computeAllPathPointsInBounds(path({{-0.1f, 0, 0}}).get(), &pdf));
  EXPECT_TRUE(DTIStats::computeAllPathPointsInBounds(path({}).get(), &pdf));
  auto p = path({{1, 1, 1}, {3, 1, 1}, {5, 1, 1}, {7, 1, 1}});
  EXPECT_FLOAT_EQ(DTIStats::computeLinearity(p.get(), -1, &pdf), 0.1f);
  DTIVolume<float> fa(4, 1, 1, 1, 2, 2, 2, 0.0f);
  const float values[4] = {0.05f, -0.7f, 0.4f, 0.01f};
  for (unsigned i = 0; i < 4; ++i) fa.setScalar(values[i], i, 0, 0, 0);
  // The interior values are -0.7 and 0.4. Their absolute values give a minimum of 0.4, while the
  // smaller 0.05 and 0.01 at the ends are left out.
  EXPECT_FLOAT_EQ(DTIStats::computeFA(p.get(), -1, &fa), 0.4f);  // interior points only, absolute
}

TEST(DTIStats, LocalTermsAndTangents) {
  double angle, k1Out;
  const double k = 20;
  // The angle is an output that is set even when the turn is forbidden, here about 153 degrees.
  EXPECT_EQ(DTIStats::computeLocalLogPriorWatson({1, 0, 0}, {-1, 0.5f, 0}, angle, k, M_PI / 2), -kInf);
  EXPECT_GT(angle, M_PI / 2);
  EXPECT_DOUBLE_EQ(DTIStats::computeLocalLogPriorWatson({1, 0, 0}, {1, 0, 0}, angle, k, M_PI / 2),
                   DTIMath::logUPSpherePDF(1, k) - 2.53);
  EXPECT_EQ(angle, 0.0);
  // The direction has length 2, so its dot product with e1 is 2. The angle must come out as 0 and
  // not as the NaN that acos gives above 1.
  const double l = DTIStats::computeLocalLogLikelihoodFB5({0, 0, 2}, {0, 0, 1}, {0, 1, 0}, -30, -10, angle, k1Out);
  EXPECT_EQ(angle, 0.0);  // x . e1 above 1
  EXPECT_EQ(k1Out, -30.0);
  EXPECT_DOUBLE_EQ(l, DTIMath::logFB5PDF({0, 0, 2}, {0, 0, 1}, {0, 1, 0}, -30, -10) - 2.53);
  Vector3<float> t;
  DTIStats::computePathTangent(t, {0, 0, 0}, {0, 3, 4});
  EXPECT_EQ(t, Vector3<float>(0, 0.6f, 0.8f));
  DTIStats::computePathTangent(t, {0, 0, 0}, {1, 0, 0}, {1, 1, 0});
  EXPECT_NEAR(t.x, std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(t.y, std::sqrt(0.5), 1e-6);
  EXPECT_EQ(DTIStats::computeDistance({0, 0, 0}, {3, 4, 0}), 5.0);
}

TEST(DTIStats, PDFParamsUnpacking) {
  float v14[14], v13[13];
  // Each entry holds its index plus one, so a field's value tells which position it was read from.
  // k is -11 with 14 values because entry 10 is negated, and 10 with 13 values because entry 9 is
  // taken as it is.
  for (int i = 0; i < 14; ++i) v14[i] = float(i + 1);
  for (int i = 0; i < 13; ++i) v13[i] = float(i + 1);
  const PDFParams a = DTIVelquistPDF::getPDFParams(v14, 14);
  EXPECT_EQ(a.e1, Vector3<float>(1, 2, 3));
  EXPECT_EQ(a.e3, Vector3<float>(7, 8, 9));
  EXPECT_EQ(a.k, -11.0f);
  EXPECT_EQ(a.cl, 12.0f);
  EXPECT_EQ(a.spreadE2, 13.0f);
  EXPECT_EQ(a.spreadE1, 14.0f);
  const PDFParams b = DTIVelquistPDF::getPDFParams(v13, 13);
  EXPECT_EQ(b.k, 10.0f);
  EXPECT_EQ(b.spreadE1, 13.0f);
  TNT::Array1D<float> twelve(12, 1.0f);
  // Unpacking answers an unknown length with vectors of -1 and does not throw, unlike the scoring
  // functions.
  EXPECT_EQ(DTIVelquistPDF::getPDFParams(twelve).e1, Vector3<float>(-1, -1, -1));
}

}  // namespace
