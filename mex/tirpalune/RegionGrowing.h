// tirpalune's region growing: from a seed pixel, breadth first (generation
// by generation), the connected pixels whose value stays within a tolerance
// of the seed's.
#pragma once

#include "Reporter.h"

#include <cstddef>
#include <cstdint>

namespace kelvane::mex {

enum class Neighbourhood { Four, Eight };

// An M x N image of `channels` (1 grey, 3 colour) planes, column-major;
// pixel values are the stored ones divided by `scale` (255 for uint8).
template <class Pixel>
struct Image {
  const Pixel* data;
  std::size_t M;
  std::size_t N;
  std::size_t channels;
  double scale;
};

// The colour-space hook of the colour test: the channels as they are.
inline void rgb2opp(double& /*r*/, double& /*g*/, double& /*b*/) {}

// Sets mask[r + M * k] (zeroed M x N) to 1 for each pixel of the region: the
// seed (0-based seedRow, seedColumn) and every pixel joined to it through
// neighbours (four: up, left, down, right; eight: with the diagonals) that
// passes the test against the seed: grey tol >= |seed - value|, colour
// tol >= (|dr| + |dg| + |db|) / 3. Grey growth with eight neighbours prints
// "TIRPALUNE *" first.
template <class Pixel>
void growRegion(const Image<Pixel>& image, std::size_t seedRow, std::size_t seedColumn, double tol,
                Neighbourhood neighbourhood, std::uint8_t* mask, Reporter& reporter);

}  // namespace kelvane::mex
