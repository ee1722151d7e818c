// tesquiva's kernel: the default stop, the odd padding of even filters, the
// expansion against spreading each sample through the filter (zero and
// circular edges), inputs shared with the result read from copies, and the
// refusals with their printed sizes.
#include "PyramidExpansion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "MexError.h"
#include "MexKernelTest.h"

namespace mex = kelvane::mex;
using kelvane::test::randomValues;
using kelvane::test::refusalOf;

namespace {

// The returned struct keeps bare pointers into im and f, so both vectors must outlive it; a
// temporary passed here would dangle. The grid keeps its default start and step until a test sets
// them.
mex::Expansion expansion(const std::vector<double>& im, std::size_t m, std::size_t n, const std::vector<double>& f,
                         std::size_t x, std::size_t y, const char* edges) {
  mex::Expansion e;
  e.image = im.data();
  e.dims[0] = m, e.dims[1] = n;
  e.filter = f.data();
  e.fdims[0] = x, e.fdims[1] = y;
  e.edges = edges;
  return e;
}

// result += each grid sample spread through the filter, outside dropped or wrapped.
void naiveExpand(const mex::Expansion& e, std::vector<double>& res, long P, long Q, bool circular) {
  // k advances once per grid sample, rows fastest, so the image must hold as many samples as the
  // grid visits.
  std::size_t k = 0;
  for (long y = e.grid.start[1]; y < e.grid.stop[1]; y += e.grid.step[1])
    for (long x = e.grid.start[0]; x < e.grid.stop[0]; x += e.grid.step[0], ++k)
      for (long fy = 0; fy < long(e.fdims[1]); ++fy)
        for (long fx = 0; fx < long(e.fdims[0]); ++fx) {
          // The filter's centre is its element size / 2, rounded down: 1 for a size of 3, 2 for a
          // size of 4. A sample at 1 under a size of 4 therefore reaches -1 to 2.
          long px = x - long(e.fdims[0]) / 2 + fx, py = y - long(e.fdims[1]) / 2 + fy;
          if (circular) {
            // The remainder of a negative number is negative in C++, hence the second step: with P
            // = 9, -1 gives -1, then 8.
            px = ((px % P) + P) % P;
            py = ((py % Q) + Q) % Q;
          } else if (px < 0 || px >= P || py < 0 || py >= Q) {
            continue;
          }
          res[px + P * py] += e.image[k] * e.filter[fx + e.fdims[0] * fy];
        }
}

}  // namespace

TEST(PyramidExpansion, DefaultStopAndOddPadding) {
  EXPECT_EQ(mex::defaultExpansionStop(0, 2, 4), 8);
  EXPECT_EQ(mex::defaultExpansionStop(1, 2, 4), 8);  // (1 / 2 + 4) * 2
  EXPECT_EQ(mex::defaultExpansionStop(3, 1, 5), 8);
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The product is 2^71, beyond what 64 bits hold.
  EXPECT_EQ(mex::defaultExpansionStop(0, std::int64_t(1) << 31, std::size_t(1) << 40), max);  // saturated
  for (const char* rule : {"reflect1", "extend", "repeat"}) EXPECT_TRUE(mex::padsEvenFilters(rule));
  for (const char* rule : {"reflect2", "zero", "circular", "ereflect"}) EXPECT_FALSE(mex::padsEvenFilters(rule));
  const std::vector<double> f = {1, 2, 3, 4, 5, 6, 7, 8};  // 2 x 4
  std::size_t fdims[2] = {2, 4};
  // Storage is by columns, so each column of two gains a zero at its end and a fifth column of
  // zeros follows. fdims is updated in place.
  EXPECT_EQ(mex::paddedToOdd(f.data(), fdims),
            (std::vector<double>{1, 2, 0, 3, 4, 0, 5, 6, 0, 7, 8, 0, 0, 0, 0}));
  EXPECT_EQ(fdims[0], 3u);
  EXPECT_EQ(fdims[1], 5u);
  std::size_t odd[2] = {3, 1};
  EXPECT_EQ(mex::paddedToOdd(f.data(), odd), (std::vector<double>{1, 2, 3}));
  const double a[10] = {};
  // The ranges are half-open: a + 9 is the last of ten elements, adjoining halves share nothing,
  // and an empty range meets nothing even at the same address.
  EXPECT_TRUE(mex::overlaps(a, 10, a + 9, 1));
  EXPECT_FALSE(mex::overlaps(a, 5, a + 5, 5));
  EXPECT_FALSE(mex::overlaps(a, 0, a, 10));
}

TEST(PyramidExpansion, SpreadsEverySampleThroughTheFilter) {
  const auto im = randomValues(4 * 5, 1);
  for (const char* rule : {"zero", "circular"}) {
    for (std::size_t fx : {3, 4}) {
      const auto f = randomValues(fx * 3, 2);
      mex::Expansion e = expansion(im, 4, 5, f, fx, 3, rule);
      // The stop is exclusive: 1, 3, 5, 7 are four rows and 0 to 8 by twos five columns, matching
      // the 4 x 5 image.
      e.grid.start[0] = 1, e.grid.step[0] = 2, e.grid.stop[0] = 9;  // rows 2, 4, 6, 8 (1-based)
      e.grid.start[1] = 0, e.grid.step[1] = 2, e.grid.stop[1] = 10;
      const std::size_t rdims[2] = {9, 11};
      // Both start from the same random values, not zeros, so a result that was overwritten
      // instead of added to would differ.
      std::vector<double> got = randomValues(99, 3), want = got;
      mex::NullReporter r;
      mex::expandIntoResult(e, got.data(), rdims, r);
      naiveExpand(e, want, 9, 11, std::string(rule) == "circular");
      for (std::size_t k = 0; k < want.size(); ++k) ASSERT_NEAR(got[k], want[k], 1e-12) << rule << " " << k;
    }
  }
}

TEST(PyramidExpansion, InputsSharingTheResultAreReadFromCopies) {
  // Added in place into the image's own memory: the image as it was before.
  std::vector<double> buffer = randomValues(16, 4);
  const std::vector<double> image = buffer, f = randomValues(9, 5);
  // The image pointer and the result are the same memory here. Without a copy, later samples would
  // be read after earlier ones had been added to them.
  mex::Expansion e = expansion(buffer, 4, 4, f, 3, 3, "zero");
  e.grid.stop[0] = e.grid.stop[1] = 4;
  const std::size_t rdims[2] = {4, 4};
  mex::NullReporter r;
  mex::expandIntoResult(e, buffer.data(), rdims, r);
  std::vector<double> want = image;
  // buffer now holds the result, so the reference must read the saved image instead.
  e.image = image.data();
  naiveExpand(e, want, 4, 4, false);
  for (std::size_t k = 0; k < 16; ++k) EXPECT_NEAR(buffer[k], want[k], 1e-12) << k;
}

TEST(PyramidExpansion, RefusesGridsAndFiltersThatDoNotFit) {
  const auto im = randomValues(4 * 4, 6);
  const auto f = randomValues(4 * 4, 7);
  mex::Expansion e = expansion(im, 4, 4, f, 4, 4, "reflect1");
  e.grid.start[0] = e.grid.start[1] = 1;
  e.grid.step[0] = e.grid.step[1] = 2;
  e.grid.stop[0] = 7, e.grid.stop[1] = 9;  // 3 x 4 samples for a 4 x 4 image
  const std::size_t rdims[2] = {9, 9};
  // The fill value shows up any write made before a refusal.
  std::vector<double> res(81, 0.5);
  mex::RecordingReporter r;
  EXPECT_EQ(refusalOf([&] { mex::expandIntoResult(e, res.data(), rdims, r); }),
            "Image sizes and upsampling args are incompatible!");
  EXPECT_EQ(r.text, "Im dims: [4 4]\nStart:   [1 1]\nStep:    [2 2]\nStop:    [7 9]\nRes dims: [9 9]\n");
  // The 4 x 4 filter padded to 5 x 5 no longer fits a 4-row result.
  e.grid.step[0] = e.grid.step[1] = 1;
  // Four samples each way now match the image, so the size check passes and the filter check is
  // reached.
  e.grid.start[0] = e.grid.start[1] = 0;
  e.grid.stop[0] = e.grid.stop[1] = 4;
  const std::size_t small[2] = {4, 9};
  mex::RecordingReporter r2;
  EXPECT_EQ(refusalOf([&] { mex::expandIntoResult(e, res.data(), small, r2); }),
            "FILTER dimensions larger than RESULT dimensions.");
  EXPECT_EQ(r2.text, "Filter: [5 5], Result: [4 9]\n");
  EXPECT_EQ(res, std::vector<double>(81, 0.5));  // untouched by either
  // The same 4 x 4 filter keeps its size under this rule and just fits the four rows; an exception
  // here would fail the test.
  e.edges = "reflect2";  // not padded: fits
  mex::expandIntoResult(e, res.data(), small, r2);
}
