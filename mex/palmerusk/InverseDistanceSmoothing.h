// palmerusk's smoothing: each step moves every vertex towards the mean of
// its face neighbours weighted by 1 / (edge length + sigma).
#pragma once

#include "TriangleMesh.h"

#include <cstddef>
#include <vector>

namespace kelvane::mex {

struct InverseDistanceSettings {
  std::size_t steps = 0;
  double lambda = 0;  // the step: 0 keeps, 1 moves onto the weighted mean
  double sigma = 0;   // added to every edge length
};

// Writes the positions after `steps` steps into x, y, z (n each). Every edge
// of every face counts for both its ends, so an edge of two faces counts
// twice; a vertex in no face keeps its position. Positions far from 1 are
// smoothed scaled by a power of two (sigma with them), so any scale gives
// the same result scaled. Finite positions whose result is not finite (it
// lies beyond the double range, or an edge length cancels sigma) throw
// Error "The smoothed vertex positions are not representable as finite doubles.".
void smoothInverseDistance(const std::vector<TriangleFace>& faces, const VertexPositions& in,
                           const InverseDistanceSettings& settings, double* x, double* y, double* z);

}  // namespace kelvane::mex
