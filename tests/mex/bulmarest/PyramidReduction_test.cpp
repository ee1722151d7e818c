// bulmarest's kernel: the grid from STEP, START and STOP with its refusals,
// and the reduction against correlation with the mirrored or wrapped image.
#include "PyramidReduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "MexError.h"
#include "MexKernelTest.h"
#include "edges.h"

namespace mex = kelvane::mex;
using kelvane::test::randomValues;
using kelvane::test::refusalOf;

namespace {

// Correlation of the image, extended by mirroring about its edge samples
// (reflect1) or by wrapping (circular), at the grid's samples.
std::vector<double> naiveReduce(const std::vector<double>& im, const std::size_t dims[2], const std::vector<double>& f,
                                const std::size_t fdims[2], const mex::PyramidGrid& g, bool circular) {
  // Signed sizes are needed because positions before the first sample are negative.
  const long m = long(dims[0]), n = long(dims[1]);
  auto read = [&](long p, long size) {
    // The remainder takes the sign of p, so size is added and the remainder taken again: with size
    // 13, -1 gives -1, then 12.
    if (circular) return ((p % size) + size) % size;
    // The edge sample is not repeated: with size 13, -1 reads 1 and 13 reads 11. One reflection is
    // enough because the filter is never larger than the image.
    return p < 0 ? -p : (p > size - 1 ? 2 * (size - 1) - p : p);
  };
  std::vector<double> out;
  // x runs innermost, so the samples come out in the column-major order of the kernel's output.
  // stop itself is excluded.
  for (long y = g.start[1]; y < g.stop[1]; y += g.step[1])
    for (long x = g.start[0]; x < g.stop[0]; x += g.step[0]) {
      double sum = 0;
      for (long fy = 0; fy < long(fdims[1]); ++fy)
        for (long fx = 0; fx < long(fdims[0]); ++fx)
          sum += f[fx + fdims[0] * fy] *
                 im[read(x - long(fdims[0]) / 2 + fx, m) + m * read(y - long(fdims[1]) / 2 + fy, n)];
      out.push_back(sum);
    }
  return out;
}

}  // namespace

TEST(PyramidReduction, ReducesOverTheGridAsMirroredOrWrappedCorrelation) {
  const std::size_t dims[2] = {13, 11};
  const auto im = randomValues(dims[0] * dims[1], 1);
  struct Case {
    std::size_t fdims[2];
    int step[2], start[2], stop[2];
    bool stopGiven;
  };
  // The filters cover odd and even sizes and one as long as the image's first dimension. An even
  // size reaches further back: 4 reads offsets -2 to 1, 3 reads -1 to 1. Where stopGiven is false
  // the {0, 0} is not used.
  for (const Case& c : {Case{{3, 3}, {1, 1}, {1, 1}, {0, 0}, false}, Case{{4, 5}, {2, 1}, {2, 1}, {12, 11}, true},
                        Case{{5, 2}, {3, 2}, {1, 3}, {13, 9}, true}, Case{{13, 1}, {1, 4}, {4, 2}, {0, 0}, false}}) {
    const auto f = randomValues(c.fdims[0] * c.fdims[1], 2);
    const mex::PyramidGrid g = mex::reductionGrid(dims, c.step, c.start, c.stopGiven ? c.stop : nullptr);
    // START is 1-based and becomes a 0-based first index. The inclusive 1-based STOP equals the
    // exclusive 0-based end, so it stays as given; without it the grid runs to the image's end.
    EXPECT_EQ(g.start[0], c.start[0] - 1);
    EXPECT_EQ(g.stop[1], c.stopGiven ? c.stop[1] : long(dims[1]));
    for (bool circular : {false, true}) {
      // The filler makes a sample the kernel failed to write stand out in the comparison.
      std::vector<double> got(g.count(0) * g.count(1), 777.0);
      mex::reduceImage(im.data(), dims, f.data(), c.fdims, g, circular ? "circular" : "reflect1", got.data());
      const auto want = naiveReduce(im, dims, f, c.fdims, g, circular);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-12) << k;
    }
  }
  // STOP = START - 1: no samples along that axis.
  const int step[2] = {1, 1}, start[2] = {4, 4}, stop[2] = {3, 11};
  // START 4 becomes 3 and STOP 3 stays 3, so the range is empty.
  EXPECT_EQ(mex::reductionGrid(dims, step, start, stop).count(0), 0u);
}

TEST(PyramidReduction, RefusesFiltersGridsAndNamesItCannotUse) {
  const std::size_t dims[2] = {8, 6};
  mex::RecordingReporter r;
  const std::size_t fits[2] = {8, 6}, tall[2] = {9, 1};
  // A filter of exactly the image's size passes and reports nothing, so the text compared below
  // comes from the refusal alone.
  mex::checkFilterFitsImage(dims, fits, r);
  EXPECT_EQ(refusalOf([&] { mex::checkFilterFitsImage(dims, tall, r); }),
            "FILTER dimensions larger than IMAGE dimensions.");
  EXPECT_EQ(r.text, "Filter: [9 1], Image: [8 6]\n");

  const std::string start = "START values must lie between 1 and the image dimensions.";
  // In turn: below 1, beyond the second dimension (6), beyond the first (8), and negative. One bad
  // axis is enough to refuse.
  for (auto s : {std::vector<int>{0, 1}, {1, 7}, {9, 1}, {-3, 2}}) {
    EXPECT_EQ(refusalOf([&] { mex::checkReductionStart(s.data(), dims); }), start) << s[0] << " " << s[1];
  }
  const int first[2] = {1, 1}, last[2] = {8, 6}, third[2] = {3, 3};
  mex::checkReductionStart(first, dims);
  mex::checkReductionStart(last, dims);
  const std::string stop = "STOP values must lie between START and the image dimensions.";
  // With START 3 the smallest accepted STOP is 2, so 1 is the first value refused from below.
  for (auto s : {std::vector<int>{1, 6}, {8, 7}, {9, 6}, {-1, 6}}) {
    EXPECT_EQ(refusalOf([&] { mex::checkReductionStop(s.data(), third, dims); }), stop) << s[0] << " " << s[1];
  }
  const int empty[2] = {2, 2};  // START - 1: no samples, accepted
  mex::checkReductionStop(empty, third, dims);
  mex::checkReductionStop(last, third, dims);

  const std::vector<double> im(48, 1.0), f(4, 1.0);
  const std::size_t fdims[2] = {2, 2};
  // first serves as both step and START, which gives the full 8 x 6 grid, the 48 samples of out.
  const mex::PyramidGrid g = mex::reductionGrid(dims, first, first, nullptr);
  std::vector<double> out(48, 5.0);
  // The name has to be checked before anything is written, as the untouched output below shows.
  EXPECT_EQ(refusalOf([&] { mex::reduceImage(im.data(), dims, f.data(), fdims, g, "reflect3", out.data()); }),
            mex::unknownEdgeHandlerText("reflect3"));
  EXPECT_EQ(out, std::vector<double>(48, 5.0));  // untouched
}
