#include "RegionGrowing.h"

#include <cmath>
#include <vector>

namespace kelvane::mex {

namespace {

// Neighbour offsets (row, column) in the order they are looked at.
constexpr int kFour[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
constexpr int kEight[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};

template <class Pixel, class Test, std::size_t K>
void grow(const Image<Pixel>& image, std::size_t seedRow, std::size_t seedColumn, const int (&offsets)[K][2],
          Test passes, std::uint8_t* mask) {
  const std::size_t M = image.M, N = image.N, total = M * N;
  // The pixels taken, in the order taken: each generation follows the one
  // before, so reading the queue in order grows generation by generation. It
  // grows with the region rather than holding M * N entries up front.
  std::vector<std::size_t> queue;
  const std::size_t seed = seedRow + M * seedColumn;
  mask[seed] = 1;
  queue.push_back(seed);
  for (std::size_t head = 0; head < queue.size() && queue.size() < total; ++head) {
    const std::size_t p = queue[head];
    const std::size_t r = p % M, k = p / M;
    for (const auto& o : offsets) {
      // Unsigned wrap-around makes -1 large, so one test bounds both sides.
      const std::size_t nr = r + static_cast<std::size_t>(o[0]), nk = k + static_cast<std::size_t>(o[1]);
      if (nr >= M || nk >= N) continue;
      const std::size_t q = nr + M * nk;
      if (mask[q] || !passes(q)) continue;
      mask[q] = 1;
      queue.push_back(q);
    }
  }
}

}  // namespace

template <class Pixel>
void growRegion(const Image<Pixel>& image, std::size_t seedRow, std::size_t seedColumn, double tol,
                Neighbourhood neighbourhood, std::uint8_t* mask, Reporter& reporter) {
  const std::size_t plane = image.M * image.N;
  const double scale = image.scale;
  auto value = [&](std::size_t p) { return static_cast<double>(image.data[p]) / scale; };
  const std::size_t seed = seedRow + image.M * seedColumn;
  const bool eight = neighbourhood == Neighbourhood::Eight;
  if (image.channels == 1) {
    const double reference = value(seed);
    auto passes = [&](std::size_t q) { return tol >= std::fabs(reference - value(q)); };
    if (eight) {
      reporter.print("TIRPALUNE *\n");
      grow(image, seedRow, seedColumn, kEight, passes, mask);
    } else {
      grow(image, seedRow, seedColumn, kFour, passes, mask);
    }
    return;
  }
  double ref[3] = {value(seed), value(seed + plane), value(seed + 2 * plane)};
  rgb2opp(ref[0], ref[1], ref[2]);
  auto passes = [&](std::size_t q) {
    double c[3] = {value(q), value(q + plane), value(q + 2 * plane)};
    rgb2opp(c[0], c[1], c[2]);
    return tol >= (std::fabs(c[0] - ref[0]) + std::fabs(c[1] - ref[1]) + std::fabs(c[2] - ref[2])) / 3;
  };
  if (eight)
    grow(image, seedRow, seedColumn, kEight, passes, mask);
  else
    grow(image, seedRow, seedColumn, kFour, passes, mask);
}

template void growRegion(const Image<double>&, std::size_t, std::size_t, double, Neighbourhood, std::uint8_t*,
                         Reporter&);
template void growRegion(const Image<std::uint8_t>&, std::size_t, std::size_t, double, Neighbourhood, std::uint8_t*,
                         Reporter&);

}  // namespace kelvane::mex
