#include "RegionGrowing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mex = kelvane::mex;

namespace {

std::vector<std::uint8_t> grow(const std::vector<double>& image, std::size_t M, std::size_t N, std::size_t channels,
                               std::size_t r, std::size_t k, double tol, mex::Neighbourhood nb) {
  std::vector<std::uint8_t> mask(M * N, 0);
  mex::RecordingReporter reporter;
  mex::growRegion(mex::Image<double>{image.data(), M, N, channels, 1}, r, k, tol, nb, mask.data(), reporter);
  return mask;
}

}  // namespace

// Under the sanitizer: growth along every border of thin and small images.
TEST(RegionGrowing, GrowsAlongTheBordersOfThinImages) {
  for (auto nb : {mex::Neighbourhood::Four, mex::Neighbourhood::Eight}) {
    EXPECT_EQ(grow({1, 1, 1, 1, 1}, 1, 5, 1, 0, 4, 0, nb), std::vector<std::uint8_t>(5, 1));
    EXPECT_EQ(grow({1, 1, 1, 1, 1}, 5, 1, 1, 4, 0, 0, nb), std::vector<std::uint8_t>(5, 1));
    EXPECT_EQ(grow({7}, 1, 1, 1, 0, 0, 0, nb), std::vector<std::uint8_t>{1});
    // Colour: a 2 x 2 image whose last pixel differs in one channel by 0.3
    // (mean difference 0.1).
    const std::vector<double> colour = {0, 0, 0, 0, /**/ 0, 0, 0, 0, /**/ 0, 0, 0, 0.3};
    EXPECT_EQ(grow(colour, 2, 2, 3, 0, 0, 0.1, nb), std::vector<std::uint8_t>(4, 1));
    EXPECT_EQ(grow(colour, 2, 2, 3, 0, 0, 0.09, nb), (std::vector<std::uint8_t>{1, 1, 1, 0}));
  }
  // A checkerboard: four neighbours keep the seed alone, eight take its colour.
  const std::vector<double> board = {1, 0, 1, 0, 1, 0, 1, 0, 1};
  EXPECT_EQ(grow(board, 3, 3, 1, 1, 1, 0, mex::Neighbourhood::Four), (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(grow(board, 3, 3, 1, 1, 1, 0, mex::Neighbourhood::Eight), (std::vector<std::uint8_t>{1, 0, 1, 0, 1, 0, 1, 0, 1}));
}
