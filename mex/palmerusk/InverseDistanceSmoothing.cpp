#include "InverseDistanceSmoothing.h"

#include "InterruptCheck.h"

#include <algorithm>
#include <cmath>

namespace kelvane::mex {

void smoothInverseDistance(const std::vector<TriangleFace>& faces, const VertexPositions& in,
                           const InverseDistanceSettings& settings, double* x, double* y, double* z) {
  const std::size_t n = in.n;
  std::copy(in.x, in.x + n, x);
  std::copy(in.y, in.y + n, y);
  std::copy(in.z, in.z + n, z);
  if (settings.steps == 0) return;
  std::vector<char> inFace(n, 0);
  for (const TriangleFace& f : faces) inFace[f.a] = inFace[f.b] = inFace[f.c] = 1;
  // Per vertex: accumulated x, y, z and weight sum.
  std::vector<double> acc(4 * n);
  const double lambda = settings.lambda, sigma = settings.sigma;
  auto addEdge = [&](std::size_t a, std::size_t b) {
    const double dx = x[a] - x[b], dy = y[a] - y[b], dz = z[a] - z[b];
    const double w = 1 / (std::sqrt(dx * dx + dy * dy + dz * dz) + sigma);
    double* pa = &acc[4 * a];
    double* pb = &acc[4 * b];
    pa[0] += w * x[b], pa[1] += w * y[b], pa[2] += w * z[b], pa[3] += w;
    pb[0] += w * x[a], pb[1] += w * y[a], pb[2] += w * z[a], pb[3] += w;
  };
  InterruptCheck interrupt;
  for (std::size_t step = 0; step < settings.steps; ++step) {
    interrupt.add(faces.size() + n);
    std::fill(acc.begin(), acc.end(), 0.0);
    for (const TriangleFace& f : faces) {
      addEdge(f.a, f.b);
      addEdge(f.b, f.c);
      addEdge(f.c, f.a);
    }
    // Every read of the old positions is done: update in place.
    for (std::size_t i = 0; i < n; ++i) {
      if (!inFace[i]) continue;
      const double* p = &acc[4 * i];
      x[i] += (p[0] / p[3] - x[i]) * lambda;
      y[i] += (p[1] / p[3] - y[i]) * lambda;
      z[i] += (p[2] / p[3] - z[i]) * lambda;
    }
  }
}

}  // namespace kelvane::mex
