// The edge handlers' effective filters, one handler at a time: the name
// table, codes (0, 0), folds worked out by hand, the mode each ignores,
// ereflect's scaling, Extend's corner.
#include "edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace mex = kelvane::mex;

namespace {

std::vector<double> effective(mex::EdgeHandler h, const std::vector<double>& f, int x, int y, int cx, int cy,
                              mex::EdgeMode mode) {
  std::vector<double> e(f.size(), 12345.0);  // handlers must write every element
  h(f.data(), x, y, cx, cy, e.data(), mode);
  return e;
}

std::vector<double> randomFilter(int n, unsigned seed) {
  std::vector<double> f(n);
  for (int k = 0; k < n; ++k) f[k] = std::sin(1.7 * k + seed) + 0.25 * seed;
  return f;
}

double norm(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}

const std::vector<double> kF5 = {1, 2, 3, 4, 5};  // a 5 x 1 filter, centre tap 3

}  // namespace

TEST(EdgeHandlers, TableInOrderAndLookupByExactName) {
  const char* names[] = {"dont-compute", "zero", "repeat", "reflect1", "reflect2", "qreflect2", "extend", "ereflect"};
  const mex::EdgeHandler handlers[] = {mex::nocompute, mex::zero,      mex::repeat, mex::reflect1,
                                       mex::reflect2,  mex::qreflect2, mex::Extend, mex::ereflect};
  for (int k = 0; k < mex::kEdgeHandlerCount; ++k) {
    EXPECT_STREQ(mex::edge_foos[k].name, names[k]);
    EXPECT_EQ(mex::edge_function(names[k]), handlers[k]);
  }
  for (const char* bad : {"circular", "Reflect1", "reflect", "reflect1 ", ""})
    EXPECT_EQ(mex::edge_function(bad), nullptr) << bad;
  EXPECT_EQ(mex::unknownEdgeHandlerText("foo"),
            "'foo' is not the name of a valid edge-handler!\n"
            "  Options are: dont-compute, zero, repeat, reflect1, reflect2, qreflect2, extend, ereflect");
}

TEST(EdgeHandlers, InteriorCodesGiveTheFilterInEveryMode) {
  const std::vector<double> f = randomFilter(12, 3);
  for (const mex::EdgeHandlerEntry& e : mex::edge_foos)
    for (mex::EdgeMode mode : {mex::EdgeMode::Reduce, mex::EdgeMode::Expand})
      EXPECT_EQ(effective(e.handler, f, 4, 3, 0, 0, mode), f) << e.name;
}

TEST(EdgeHandlers, ReduceFoldsOfOneAxis) {
  // 5 taps, leading overhang 2 (code -3): taps 0 and 1 land at -2 and -1.
  struct Case {
    mex::EdgeHandler h;
    int code;
    std::vector<double> e;
  } cases[] = {
      {mex::zero, -3, {3, 4, 5, 0, 0}},
      {mex::repeat, -3, {1 + 2 + 3, 4, 5, 0, 0}},
      {mex::reflect1, -3, {3, 4 + 2, 5 + 1, 0, 0}},  // -1 reads 1, -2 reads 2
      {mex::reflect2, -3, {3 + 2, 4 + 1, 5, 0, 0}},  // -1 reads 0, -2 reads 1
      {mex::qreflect2, -3, {3 + 2, 4 + 1, 5, 0, 0}},
      {mex::Extend, -3, {3 + 2 * 2 + 2 * 1, 4 - 2, 5 - 1, 0, 0}},  // 2 * edge - mirror
      {mex::zero, 3, {0, 0, 1, 2, 3}},                             // trailing overhang 2: taps 3 and 4 land at 5 and 6
      {mex::repeat, 3, {0, 0, 1, 2, 3 + 4 + 5}},
      {mex::reflect1, 3, {0, 0, 1 + 5, 2 + 4, 3}},
      {mex::reflect2, 3, {0, 0, 1, 2 + 5, 3 + 4}},
      {mex::Extend, 3, {0, 0, 1 - 5, 2 - 4, 3 + 2 * 4 + 2 * 5}},
      {mex::reflect1, -1, {1, 2, 3, 4, 5}},  // touching: nothing outside
      {mex::Extend, 1, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(effective(c.h, kF5, 5, 1, c.code, 0, mex::EdgeMode::Reduce), c.e) << c.code;
}

TEST(EdgeHandlers, ExpandFoldsOfOneAxis) {
  // Leading overhang 1 (code -2): the sample sits at window position 1 and
  // spreads to -1 .. 3; its mirror images lie at -1 (reflect1) or -2 (reflect2).
  struct Case {
    mex::EdgeHandler h;
    int code;
    std::vector<double> e;
  } cases[] = {
      {mex::zero, -2, {2, 3, 4, 5, 0}},
      {mex::reflect1, -2, {2 + 4, 3 + 5, 4, 5, 0}},  // image at -1 spreads to -3 .. 1
      {mex::reflect2, -2, {2 + 5, 3, 4, 5, 0}},      // image at -2 spreads to -4 .. 0
      {mex::repeat, -2, {2, 3, 4, 5, 0}},            // not on the edge: no images
      {mex::Extend, -2, {2 - 4, 3 - 5, 4, 5, 0}},    // mirror image negated
      // Overhang 2 (code -3): the sample is the edge sample at 0.
      {mex::repeat, -3, {3 + 4 + 5, 4 + 5, 5, 0, 0}},  // images at -1 and -2
      {mex::reflect1, -3, {3, 4, 5, 0, 0}},            // on the edge: no image
      {mex::Extend, -3, {3 + 2 * (4 + 5), 4 + 2 * 5, 5, 0, 0}},
      // Touching (code -1): the sample at 2 has its reflect1 image at -2.
      {mex::reflect1, -1, {1 + 5, 2, 3, 4, 5}},
      {mex::reflect2, -1, {1, 2, 3, 4, 5}},
      // qreflect2 and ereflect keep their reduce fold.
      {mex::qreflect2, -2, {2 + 1, 3, 4, 5, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(effective(c.h, kF5, 5, 1, c.code, 0, mex::EdgeMode::Expand), c.e) << c.code;
}

TEST(EdgeHandlers, ModeIgnoredByZeroNocomputeQreflect2Ereflect) {
  const std::vector<double> f = randomFilter(20, 5);
  for (mex::EdgeHandler h : {mex::zero, mex::nocompute, mex::qreflect2, mex::ereflect})
    for (int cx = -3; cx <= 3; ++cx)
      for (int cy = -3; cy <= 3; ++cy)
        EXPECT_EQ(effective(h, f, 5, 4, cx, cy, mex::EdgeMode::Reduce),
                  effective(h, f, 5, 4, cx, cy, mex::EdgeMode::Expand));
  EXPECT_EQ(effective(mex::qreflect2, f, 5, 4, -2, 2, mex::EdgeMode::Expand),
            effective(mex::reflect2, f, 5, 4, -2, 2, mex::EdgeMode::Reduce));
}

TEST(EdgeHandlers, NocomputeZeroFromOverhangOfOne) {
  const std::vector<double> f = randomFilter(9, 1);
  const std::vector<double> zeros(9, 0.0);
  for (int cx = -2; cx <= 2; ++cx)
    for (int cy = -2; cy <= 2; ++cy)
      EXPECT_EQ(effective(mex::nocompute, f, 3, 3, cx, cy, mex::EdgeMode::Reduce),
                (std::abs(cx) >= 2 || std::abs(cy) >= 2) ? zeros : f);
}

TEST(EdgeHandlers, SeparableRulesFoldCornersAxisAfterAxis) {
  // A 3 x 3 filter overhanging by one on the leading side of both axes.
  const std::vector<double> f = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // reflect1: tap (0, 0) at (-1, -1) reads (1, 1); (0, fy) reads (1, fy - 1).
  EXPECT_EQ(effective(mex::reflect1, f, 3, 3, -2, -2, mex::EdgeMode::Reduce),
            (std::vector<double>{5, 6 + 4, 0, 8 + 2, 9 + 7 + 3 + 1, 0, 0, 0, 0}));
}

TEST(EdgeHandlers, ExtendReflectsCornersThroughTheCornerSample) {
  const std::vector<double> f = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Tap (fx, fy) lands at (fx - 1, fy - 1). Outside in both axes, tap (0, 0):
  // +2 at the corner (0, 0), -1 at (1, 1). Outside in one axis, 2 * edge -
  // mirror in that axis: tap (1, 0) +2 at (0, 0), -1 at (0, 1); tap (2, 0) +2
  // at (1, 0), -1 at (1, 1); tap (0, 1) +2 at (0, 0), -1 at (1, 0); tap (0, 2)
  // +2 at (0, 1), -1 at (1, 1).
  const std::vector<double> e = effective(mex::Extend, f, 3, 3, -2, -2, mex::EdgeMode::Reduce);
  const std::vector<double> expected = {5 + 2 * 1 + 2 * 2 + 2 * 4,  // (0, 0)
                                        6 + 2 * 3 - 4,              // (1, 0)
                                        0,
                                        8 + 2 * 7 - 2,  // (0, 1)
                                        9 - 1 - 3 - 7,  // (1, 1)
                                        0,
                                        0,
                                        0,
                                        0};
  EXPECT_EQ(e, expected);
}

TEST(EdgeHandlers, EreflectWeightsEdgeLinesAndKeepsTheNorm) {
  const std::vector<double> f = randomFilter(20, 2);
  for (int cx = -3; cx <= 3; ++cx)
    for (int cy = -3; cy <= 3; ++cy) {
      if (cx == 0 && cy == 0) continue;
      const std::vector<double> e = effective(mex::ereflect, f, 5, 4, cx, cy, mex::EdgeMode::Reduce);
      EXPECT_NEAR(norm(e), norm(f), 1e-12) << cx << " " << cy;
      // Against reflect1 with the edge lines weighted, before renormalising.
      std::vector<double> r = effective(mex::reflect1, f, 5, 4, cx, cy, mex::EdgeMode::Reduce);
      for (int fy = 0; fy < 4; ++fy)
        for (int fx = 0; fx < 5; ++fx) {
          if (cx != 0 && fx == (cx < 0 ? 0 : 4)) r[fx + 5 * fy] *= std::sqrt(2.0);
          if (cy != 0 && fy == (cy < 0 ? 0 : 3)) r[fx + 5 * fy] *= std::sqrt(2.0);
        }
      const double scale = norm(f) / norm(r);
      for (int k = 0; k < 20; ++k) EXPECT_NEAR(e[k], r[k] * scale, 1e-12);
    }
}

TEST(EdgeHandlers, EreflectOfAFoldWithNoWeightStaysZero) {
  // [1 0 -1] overhanging by one: the mirror of tap 0 cancels tap 2.
  const std::vector<double> e = effective(mex::ereflect, {1, 0, -1}, 3, 1, -2, 0, mex::EdgeMode::Reduce);
  EXPECT_EQ(e, (std::vector<double>{0, 0, 0}));
}

TEST(EdgeHandlers, EreflectOfAWindowTouchingBothEdgesTakesTheLeadingRule) {
  // A 3-tap filter on a 3-sample axis, centre sample: code -1.
  const std::vector<double> f = {1, 2, 3};
  const std::vector<double> e = effective(mex::ereflect, f, 3, 1, -1, 0, mex::EdgeMode::Reduce);
  const double s = std::sqrt(14.0) / std::sqrt(2 + 4 + 9.0);
  EXPECT_NEAR(e[0], std::sqrt(2.0) * s, 1e-15);
  EXPECT_NEAR(e[1], 2 * s, 1e-15);
  EXPECT_NEAR(e[2], 3 * s, 1e-15);
}
