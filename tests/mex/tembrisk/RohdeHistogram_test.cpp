#include "GridWalk.h"
#include "RohdeHistogram.h"
#include "RohdeTransform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace mex = kelvane::mex;

namespace {

struct Volume {
  std::vector<std::uint8_t> data;  // exactly sized, so the sanitizer sees reads beyond
  mex::Uint8Volume view;
  Volume(std::size_t x, std::size_t y, std::size_t z, std::uint8_t (*value)(std::size_t, std::size_t, std::size_t)) {
    data.resize(x * y * z);
    for (std::size_t k = 0; k < z; ++k)
      for (std::size_t j = 0; j < y; ++j)
        for (std::size_t i = 0; i < x; ++i) data[i + x * (j + y * k)] = value(i, j, k);
    view.data = data.data();
    view.dims[0] = x;
    view.dims[1] = y;
    view.dims[2] = z;
  }
};

double mass(const std::vector<double>& h) { return std::accumulate(h.begin(), h.end(), 0.0); }

}  // namespace

TEST(RohdeHistogram, ConstantVolumesPutEverySampleInOneCell) {
  const Volume target(9, 8, 7, [](std::size_t, std::size_t, std::size_t) -> std::uint8_t { return 200; });
  const Volume source(9, 8, 7, [](std::size_t, std::size_t, std::size_t) -> std::uint8_t { return 30; });
  const double identity[15] = {};
  const float spacing[3] = {1, 1, 1};
  std::vector<double> h(256 * 256);
  mex::rohdeJointHistogram(target.view, source.view, identity, spacing, h.data());
  // Every jittered point of the 7 x 6 x 5 grid maps onto itself, inside the source.
  EXPECT_DOUBLE_EQ(h[30 + 256 * 200], 7.0 * 6 * 5);
  EXPECT_DOUBLE_EQ(mass(h), 7.0 * 6 * 5);
}

TEST(RohdeHistogram, ImagesAtAndBeyondTheSourceBordersStayInBounds) {
  const Volume target(12, 10, 9, [](std::size_t i, std::size_t j, std::size_t k) {
    return static_cast<std::uint8_t>(20 * i + 7 * j + 3 * k);
  });
  const Volume source(5, 4, 3, [](std::size_t i, std::size_t j, std::size_t k) {
    return static_cast<std::uint8_t>(255 - 9 * i - 5 * j - 2 * k);
  });
  const float spacing[3] = {0.5f, 0.75f, 1};
  // Shifts that push part of the grid across every face of the small source:
  // each sample whose image is inside adds exactly 1 (the split of its value
  // between two rows, or all of it into the last row), none other anything.
  for (double shift : {-9.5, -4.0, -0.5, 0.0, 0.999, 3.5}) {
    double p[15] = {shift, shift / 2, shift / 3, 0.1, -0.2, 0.3};
    std::vector<double> h(256 * 256);
    mex::rohdeJointHistogram(target.view, source.view, p, spacing, h.data());
    const mex::RohdeTransform<float> transform(p, mex::PhaseEncodeRule::NamedAxisOnly);
    double inside = 0;
    mex::walkJitteredGrid(target.view.dims, spacing, [&](float x, float y, float z) {
      float u[3];
      transform.apply(x, y, z, u);
      if (u[0] >= 1 && u[0] < 5 && u[1] >= 1 && u[1] < 4 && u[2] >= 1 && u[2] < 3) inside += 1;
    });
    EXPECT_NEAR(mass(h), inside, 1e-9 * inside) << shift;
  }
  // Entirely outside (and NaN): nothing counted.
  for (double shift : {50.0, std::nan("")}) {
    double p[15] = {shift};
    std::vector<double> h(256 * 256);
    mex::rohdeJointHistogram(target.view, source.view, p, spacing, h.data());
    EXPECT_EQ(mass(h), 0.0);
  }
}
