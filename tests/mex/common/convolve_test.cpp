// The pyramid kernels (convolve.h, wrap.h): banded sweeps equal to the
// per-sample sweep to the bit, reduction against correlation with an image
// extended by each rule, expansion against spreading the result grid's
// samples and their virtual images, the adjoint identity, refusals.
#include "convolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MexError.h"
#include "PortablePaths.h"
#include "edges.h"
#include "wrap.h"

namespace mex = kelvane::mex;

namespace {

// The edge rules the sweeps are compared under. "circular" goes to the wrap functions and the
// other names to internal_reduce and internal_expand, a choice made in reduce and expand below.
const char* const kRules[] = {"dont-compute", "zero",   "repeat",   "reflect1", "reflect2",
                              "qreflect2",    "extend", "ereflect", "circular"};

std::vector<double> randomValues(std::size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  return v;
}

// Takes x before y in each pair. The stop is exclusive, so grid(0, 0, 2, 2, 8, 8) has samples 0,
// 2, 4, 6 on both axes.
mex::PyramidGrid grid(long sx, long sy, long tx, long ty, long ex, long ey) {
  mex::PyramidGrid g;
  g.start[0] = sx, g.start[1] = sy, g.step[0] = tx, g.step[1] = ty, g.stop[0] = ex, g.stop[1] = ey;
  return g;
}

void reduce(const std::vector<double>& im, int m, int n, const std::vector<double>& f, int x, int y,
            const mex::PyramidGrid& g, std::vector<double>& out, const std::string& edges, mex::Sweep sweep) {
  // Reduction overwrites its output. The 777 makes a sample that was skipped, or added to instead
  // of set, stand out in the tests with known results.
  out.assign(g.count(0) * g.count(1), 777.0);
  if (edges == "circular")
    mex::internal_wrap_reduce(im.data(), m, n, f.data(), x, y, g, out.data(), sweep);
  else
    mex::internal_reduce(im.data(), m, n, f.data(), x, y, g, out.data(), edges, sweep);
}

// Expansion adds into res, so unlike reduce this helper neither sizes nor fills it: the caller
// must pass m * n values.
void expand(const std::vector<double>& im, const std::vector<double>& f, int x, int y, const mex::PyramidGrid& g,
            std::vector<double>& res, int m, int n, const std::string& edges, mex::Sweep sweep) {
  if (edges == "circular")
    mex::internal_wrap_expand(im.data(), f.data(), x, y, g, res.data(), m, n, sweep);
  else
    mex::internal_expand(im.data(), f.data(), x, y, g, res.data(), m, n, edges, sweep);
}

// Comparing bytes tells 0.0 from -0.0, which == does not, so the sweeps must agree even in the
// sign of a zero.
bool bitEqual(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The value at (px, py) of an m x n array extended beyond its edges by a rule.
double extended(const std::vector<double>& a, int m, int n, int px, int py, const std::string& rule) {
  auto at = [&](int i, int j) { return a[i + j * m]; };
  auto clampTo = [](int p, int size) { return std::min(std::max(p, 0), size - 1); };
  // mirror1 reflects about the edge sample without repeating it: for size 5, -1 maps to 1 and 5 to
  // 3. mirror2 below repeats it: -1 maps to 0 and 5 to 4. Both fold once, which is enough while
  // the filter is no larger than the array.
  auto mirror1 = [](int p, int size) { return p < 0 ? -p : (p > size - 1 ? 2 * (size - 1) - p : p); };
  auto mirror2 = [](int p, int size) { return p < 0 ? -p - 1 : (p > size - 1 ? 2 * size - 1 - p : p); };
  const bool inside = px >= 0 && px < m && py >= 0 && py < n;
  if (rule == "zero") return inside ? at(px, py) : 0;
  if (rule == "repeat") return at(clampTo(px, m), clampTo(py, n));
  if (rule == "reflect1") return at(mirror1(px, m), mirror1(py, n));
  if (rule == "reflect2" || rule == "qreflect2") return at(mirror2(px, m), mirror2(py, n));
  // Reflects the values through the edge sample, which continues a slope: for 1, 2, 3 the position
  // -1 gives 2 * 1 - 2 = 0.
  if (rule == "extend") return 2 * at(clampTo(px, m), clampTo(py, n)) - at(mirror1(px, m), mirror1(py, n));
  // The remainder of a negative number is negative in C++, so the size is added and the remainder
  // taken again: for size 5, -1 becomes 4.
  if (rule == "circular") return at(((px % m) + m) % m, ((py % n) + n) % n);
  // "dont-compute" and "ereflect" have no formula here, so a test that uses this model must leave
  // them out.
  ADD_FAILURE() << "no model for " << rule;
  return 0;
}

// Each table runs through the path the processor chooses (the AVX2 build of
// the step-1 rows where it has AVX2) and through the portable path.
class PyramidSweepPaths : public ::testing::TestWithParam<bool> {
 protected:
  // As a member of the fixture it is set before the test body starts and lives until the body has
  // ended.
  kelvane::ScopedPortablePaths m_paths{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(BothPaths, PyramidSweepPaths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Portable" : "ProcessorChosen");
                         });

struct Shape {
  int x, y;    // filter
  int m, n;    // image (reduce) or result (expand)
  int sx, sy;  // start
  int tx, ty;  // step
};

// Shapes with odd and even filters, steps 1 to 3, starts, arrays barely
// larger than the filter and filters as large as the array.
std::vector<Shape> shapes() {
  std::vector<Shape> out;
  for (int x : {1, 2, 3, 4, 5})
    for (int y : {1, 2, 3, 5, 6})
      for (int extra : {0, 1, 2, 7})
        for (int t : {1, 2, 3})
          for (int s : {0, 1}) {
            // The slack of the two axes differs: extra 0, 1, 2, 7 widens the image by that much in
            // x and by 1, 2, 3, 0 in y. So either axis gets its turn at being exactly as long as
            // the filter.
            const int m = x + extra, n = y + (extra + 1) % 4;
            // A start of 1 lies outside an axis of length 1, and the kernels refuse such grids.
            if (s >= m || s >= n) continue;
            // The remainder keeps the y start inside the image, and 4 - t pairs the x steps 1, 2,
            // 3 with the y steps 3, 2, 1.
            out.push_back({x, y, m, n, s, (s + t) % n, t, 4 - t});
          }
  return out;
}

}  // namespace

TEST_P(PyramidSweepPaths, BandedEqualsPerSampleToTheBitForEveryRule) {
  std::mt19937 rng(7);
  int checked = 0;
  for (const Shape& s : shapes()) {
    const auto f = randomValues(s.x * s.y, rng);
    const auto im = randomValues(s.m * s.n, rng);
    const mex::PyramidGrid g = grid(s.sx, s.sy, s.tx, s.ty, s.m, s.n);
    const auto in = randomValues(g.count(0) * g.count(1), rng);
    const auto res0 = randomValues(s.m * s.n, rng);
    for (const char* rule : kRules) {
      std::vector<double> banded, perSample;
      reduce(im, s.m, s.n, f, s.x, s.y, g, banded, rule, mex::Sweep::Banded);
      reduce(im, s.m, s.n, f, s.x, s.y, g, perSample, rule, mex::Sweep::PerSample);
      ASSERT_TRUE(bitEqual(banded, perSample))
          << rule << " reduce " << s.x << "x" << s.y << " on " << s.m << "x" << s.n;
      // Both sweeps must start from the same values: expansion adds into the result, and the
      // rounding depends on what is already there.
      std::vector<double> eb = res0, ep = res0;
      expand(in, f, s.x, s.y, g, eb, s.m, s.n, rule, mex::Sweep::Banded);
      expand(in, f, s.x, s.y, g, ep, s.m, s.n, rule, mex::Sweep::PerSample);
      ASSERT_TRUE(bitEqual(eb, ep)) << rule << " expand " << s.x << "x" << s.y << " on " << s.m << "x" << s.n;
      ++checked;
    }
  }
  // 570 shapes under nine rules make 5130 comparisons; the bound guards against a change to
  // shapes() that empties the loop unnoticed.
  EXPECT_GT(checked, 1000);
}

TEST_P(PyramidSweepPaths, LargeInteriorsEqualPerSampleToTheBit) {
  // Long rows run the vectorised loops over many samples: register blocks of
  // 24, 4 and 1 samples at step 1, edge bands of one to more than eight
  // samples summed side by side (filters up to 17 taps).
  std::mt19937 rng(11);
  const int m = 67, n = 23;
  for (int x : {3, 5, 6, 9, 15, 16, 17})
    for (int t : {1, 2}) {
      const auto f = randomValues(x * 4, rng);
      const auto im = randomValues(m * n, rng);
      // Rows hold 66 samples at step 1 and 33 at step 2. With 3 taps and step 1, the filter lies
      // wholly inside for x = 1 to 65, and those 65 samples split into two blocks of 24, four of 4
      // and one single.
      const mex::PyramidGrid g = grid(1, 0, t, 1, m, n);
      for (const char* rule : {"reflect1", "extend", "circular", "ereflect"}) {
        std::vector<double> a, b;
        reduce(im, m, n, f, x, 4, g, a, rule, mex::Sweep::Banded);
        reduce(im, m, n, f, x, 4, g, b, rule, mex::Sweep::PerSample);
        EXPECT_TRUE(bitEqual(a, b)) << rule;
        const auto in = randomValues(g.count(0) * g.count(1), rng);
        std::vector<double> ea(m * n, 0.5), eb(m * n, 0.5);
        expand(in, f, x, 4, g, ea, m, n, rule, mex::Sweep::Banded);
        expand(in, f, x, 4, g, eb, m, n, rule, mex::Sweep::PerSample);
        EXPECT_TRUE(bitEqual(ea, eb)) << rule;
      }
    }
}

TEST_P(PyramidSweepPaths, ReductionIsCorrelationWithTheExtendedImage) {
  std::mt19937 rng(3);
  for (const Shape& s : shapes())
    for (const char* rule : {"zero", "repeat", "reflect1", "reflect2", "qreflect2", "extend", "circular"}) {
      const auto f = randomValues(s.x * s.y, rng);
      const auto im = randomValues(s.m * s.n, rng);
      const mex::PyramidGrid g = grid(s.sx, s.sy, s.tx, s.ty, s.m, s.n);
      std::vector<double> got;
      reduce(im, s.m, s.n, f, s.x, s.y, g, got, rule, mex::Sweep::Banded);
      // k follows the output order, x fastest, so got[k] belongs to the sample at (px, py).
      std::size_t k = 0;
      for (long py = g.start[1]; py < g.stop[1]; py += g.step[1])
        for (long px = g.start[0]; px < g.stop[0]; px += g.step[0], ++k) {
          // The filter is not flipped and its centre is tap x / 2: 3 taps cover px - 1 to px + 1,
          // and 4 taps cover px - 2 to px + 1, one more on the left.
          double want = 0;
          for (int fy = 0; fy < s.y; ++fy)
            for (int fx = 0; fx < s.x; ++fx)
              want += f[fx + fy * s.x] * extended(im, s.m, s.n, px - s.x / 2 + fx, py - s.y / 2 + fy, rule);
          ASSERT_NEAR(got[k], want, 1e-12) << rule << " at " << px << "," << py;
        }
      // The loops above must visit exactly as many samples as count() promised when the output was
      // sized.
      ASSERT_EQ(k, got.size());
    }
}

TEST_P(PyramidSweepPaths, ExpansionSpreadsTheSamplesAndTheirVirtualImages) {
  // The input's samples on the result grid, extended beyond the result by the
  // rule, convolved with the filter. Holds for filters smaller than the
  // result; reflect1, repeat and extend need odd filters (tesquiva pads even
  // ones), zero and reflect2 take any.
  std::mt19937 rng(5);
  for (const Shape& s : shapes())
    for (const char* rule : {"zero", "repeat", "reflect1", "reflect2", "extend", "circular"}) {
      const std::string r = rule;
      const bool oddOnly = r == "reflect1" || r == "repeat" || r == "extend";
      if (s.m == s.x || s.n == s.y || (oddOnly && (s.x % 2 == 0 || s.y % 2 == 0))) continue;
      const auto f = randomValues(s.x * s.y, rng);
      const mex::PyramidGrid g = grid(s.sx, s.sy, s.tx, s.ty, s.m, s.n);
      const auto in = randomValues(g.count(0) * g.count(1), rng);
      // The samples go to their grid positions with zeros between them, which is the image that
      // expansion is meant to filter.
      std::vector<double> upsampled(s.m * s.n, 0.0);
      std::size_t k = 0;
      for (long py = g.start[1]; py < g.stop[1]; py += g.step[1])
        for (long px = g.start[0]; px < g.stop[0]; px += g.step[0]) upsampled[px + py * s.m] = in[k++];
      // Expansion adds, so the result has to start at zero to be compared with the plain sum.
      std::vector<double> got(s.m * s.n, 0.0);
      expand(in, f, s.x, s.y, g, got, s.m, s.n, rule, mex::Sweep::Banded);
      for (int ry = 0; ry < s.n; ++ry)
        for (int rx = 0; rx < s.m; ++rx) {
          // Here the filter runs backwards, from rx + x / 2 downwards: tap fx, which reduction at
          // p applies to position p - x / 2 + fx, sends sample p to that same position.
          double want = 0;
          for (int fy = 0; fy < s.y; ++fy)
            for (int fx = 0; fx < s.x; ++fx)
              want += f[fx + fy * s.x] * extended(upsampled, s.m, s.n, rx + s.x / 2 - fx, ry + s.y / 2 - fy, rule);
          ASSERT_NEAR(got[rx + ry * s.m], want, 1e-12)
              << rule << " " << s.x << "x" << s.y << " on " << s.m << "x" << s.n << " at " << rx << "," << ry;
        }
    }
}

// Checks that the sum of reduce(im) * j over the grid equals the sum of im * expand(j) over the
// image. The same filter goes to both calls; flipping it in one, or moving the centre of an even
// filter, would break the equality.
TEST_P(PyramidSweepPaths, ExpandIsTheAdjointOfReduceWithZeroAndCircularEdges) {
  std::mt19937 rng(9);
  for (const Shape& s : shapes())
    for (const char* rule : {"zero", "circular"}) {
      const auto f = randomValues(s.x * s.y, rng);
      const auto im = randomValues(s.m * s.n, rng);
      const mex::PyramidGrid g = grid(s.sx, s.sy, s.tx, s.ty, s.m, s.n);
      const auto j = randomValues(g.count(0) * g.count(1), rng);
      std::vector<double> reduced, expanded(s.m * s.n, 0.0);
      reduce(im, s.m, s.n, f, s.x, s.y, g, reduced, rule, mex::Sweep::Banded);
      expand(j, f, s.x, s.y, g, expanded, s.m, s.n, rule, mex::Sweep::Banded);
      double left = 0, right = 0;
      for (std::size_t k = 0; k < j.size(); ++k) left += reduced[k] * j[k];
      for (std::size_t k = 0; k < im.size(); ++k) right += im[k] * expanded[k];
      ASSERT_NEAR(left, right, 1e-12) << rule;
    }
}

TEST_P(PyramidSweepPaths, ExpansionAddsIntoTheResult) {
  std::mt19937 rng(1);
  const auto f = randomValues(9, rng), in = randomValues(16, rng);
  const mex::PyramidGrid g = grid(0, 0, 2, 2, 8, 8);
  std::vector<double> once(64, 0.0), twice(64, 0.0);
  mex::internal_expand(in.data(), f.data(), 3, 3, g, once.data(), 8, 8, "reflect1");
  mex::internal_expand(in.data(), f.data(), 3, 3, g, twice.data(), 8, 8, "reflect1");
  mex::internal_expand(in.data(), f.data(), 3, 3, g, twice.data(), 8, 8, "reflect1");
  // The second call adds to entries that are no longer zero and can round differently, hence a
  // tolerance instead of equality.
  for (int k = 0; k < 64; ++k) EXPECT_NEAR(twice[k], 2 * once[k], 1e-15);
}

TEST_P(PyramidSweepPaths, OneTapIdentityAndEmptyFilters) {
  std::mt19937 rng(2);
  const auto im = randomValues(35, rng);
  const mex::PyramidGrid g = grid(0, 0, 1, 1, 5, 7);
  const std::vector<double> one = {1.0}, f3 = {1, 2, 3};
  for (const char* rule : kRules) {
    std::vector<double> out;
    reduce(im, 5, 7, one, 1, 1, g, out, rule, mex::Sweep::Banded);
    // A single tap of 1 at step 1 reaches no neighbour, so no edge rule can matter and the image
    // comes back exactly, even for "dont-compute".
    EXPECT_EQ(out, im) << rule;
  }
  // No taps: sums over nothing, and nothing read from the filter.
  std::vector<double> out;
  // An empty vector may have a null data pointer, so the kernel must not touch the filter when
  // either length is 0. The samples must still be written: 0, not the 777 of the prefill.
  reduce(im, 5, 7, {}, 0, 3, g, out, "reflect1", mex::Sweep::Banded);
  EXPECT_EQ(out, std::vector<double>(35, 0.0));
  reduce(im, 5, 7, {}, 2, 0, g, out, "circular", mex::Sweep::Banded);
  EXPECT_EQ(out, std::vector<double>(35, 0.0));
  std::vector<double> res(35, 2.0);
  expand(im, {}, 0, 0, g, res, 5, 7, "extend", mex::Sweep::Banded);
  // Adding nothing leaves the caller's 2.0 in place, where reduction had to write zeros.
  EXPECT_EQ(res, std::vector<double>(35, 2.0));
  // No samples: nothing read from the image, nothing written.
  reduce(im, 5, 7, f3, 3, 1, grid(2, 0, 1, 1, 2, 7), out, "zero", mex::Sweep::Banded);
  // Start and stop are both 2 in x, so the grid has 0 * 7 samples and out shrinks to nothing.
  EXPECT_TRUE(out.empty());
  res.assign(35, 2.0);
  expand({}, f3, 3, 1, grid(2, 0, 1, 1, 2, 7), res, 5, 7, "circular", mex::Sweep::Banded);
  EXPECT_EQ(res, std::vector<double>(35, 2.0));
}

TEST_P(PyramidSweepPaths, RefusalsAreErrorsWithTheirTexts) {
  const std::vector<double> im(16, 1.0), f(9, 1.0);
  std::vector<double> out(16);
  try {
    mex::internal_reduce(im.data(), 4, 4, f.data(), 3, 3, grid(0, 0, 1, 1, 4, 4), out.data(), "reflect3");
    ADD_FAILURE() << "an unknown name was accepted";
  } catch (const mex::Error& e) {
    // The expected text comes from the shared function, so the wording can change in one place
    // without breaking this test.
    EXPECT_EQ(std::string(e.what()), mex::unknownEdgeHandlerText("reflect3"));
  }
  EXPECT_THROW(mex::internal_expand(im.data(), f.data(), 3, 3, grid(0, 0, 1, 1, 4, 4), out.data(), 4, 4, "x"),
               mex::Error);
  // A filter larger than the array, a grid reaching outside it.
  EXPECT_THROW(mex::internal_reduce(im.data(), 2, 8, f.data(), 3, 3, grid(0, 0, 1, 1, 2, 8), out.data(), "zero"),
               mex::Error);
  // The stop of 5 would admit a sample at x = 4 in an image of width 4. Circular edges wrap the
  // filter's reach, not the grid, so this is refused as well.
  EXPECT_THROW(mex::internal_wrap_reduce(im.data(), 4, 4, f.data(), 3, 3, grid(0, 0, 1, 1, 5, 4), out.data()),
               mex::Error);
  // A negative start is refused in the same way, before a result position of -1 could be formed.
  EXPECT_THROW(mex::internal_wrap_expand(im.data(), f.data(), 3, 3, grid(-1, 0, 1, 1, 3, 4), out.data(), 4, 4),
               mex::Error);
}
