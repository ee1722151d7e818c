/*
 * Runs each smoothing step from `old` into `next` and then swaps them, so a vertex moves by the
 * positions of the previous step alone, whatever the vertex order. Both buffers hold x, y, z of
 * vertex i from 3 * i on. The outputs are written last, once the scale is undone and the result
 * checked.
 */
#include "CurvatureSmoothing.h"

#include "DoubleRange.h"
#include "InterruptCheck.h"
#include "MeshGeometry.h"

#include <algorithm>
#include <vector>

namespace kelvane::mex {

void smoothByCurvature(const VertexPositions& in, const VertexRings& rings, std::size_t steps, double lambda,
                       double* x, double* y, double* z) {
  const std::size_t n = in.n;
  std::vector<double> old(3 * n), next(3 * n);
  for (std::size_t i = 0; i < n; ++i) old[3 * i] = in.x[i], old[3 * i + 1] = in.y[i], old[3 * i + 2] = in.z[i];
  // The angle weights do not depend on the mesh's scale, but far from 1 the
  // edge lengths overflow or meet the 1e-14 guard: the steps then run on
  // positions scaled by a power of two.
  const MagnitudeSurvey input = MagnitudeSurvey().add(old.data(), 3 * n);
  const PowerOfTwoScale scale = PowerOfTwoScale::forLargest(input.largest, kGuardedWindow);
  // Taken before the steps, so NaN or infinity in the input passes to the output without the
  // error.
  const bool finiteInput = input.allFinite;
  scale.applyTo(old.data(), 3 * n);
  InterruptCheck interrupt;
  for (std::size_t step = 0; step < steps; ++step) {
    for (std::size_t i = 0; i < n; ++i) {
      interrupt.add(rings.size(i) + 1);
      const Vec3 p = Vec3::at(old.data(), i);
      const std::size_t k = rings.size(i);
      if (k == 0) {
        p.store(next.data(), i);
        continue;
      }
      const std::size_t* ring = rings.begin(i);
      // Keeps the division defined when the ring's angles are all 0; acc is then zero too and p
      // stays.
      double wsum = 1e-14;
      Vec3 acc{0, 0, 0};
      for (std::size_t j = 0; j < k; ++j) {
        const Vec3 c = Vec3::at(old.data(), ring[j]);
        const Vec3 a = Vec3::at(old.data(), ring[j == 0 ? k - 1 : j - 1]);
        const Vec3 b = Vec3::at(old.data(), ring[j + 1 == k ? 0 : j + 1]);
        // The directions follow the path c, a, p, so the angle between them is the turn at a: a 60
        // degree corner turns by 120.
        const double alpha = angleOf(direction(a - c), direction(p - a));
        const double beta = angleOf(direction(b - c), direction(p - b));
        acc = acc + (p - c) * (alpha + beta);
        wsum += alpha + beta;
      }
      (p - acc * lambda / wsum).store(next.data(), i);
    }
    old.swap(next);
  }
  scale.undoOn(old.data(), 3 * n);
  if (finiteInput) requireRepresentable(old.data(), 3 * n, "The smoothed vertex positions");
  for (std::size_t i = 0; i < n; ++i) x[i] = old[3 * i], y[i] = old[3 * i + 1], z[i] = old[3 * i + 2];
}

}  // namespace kelvane::mex
