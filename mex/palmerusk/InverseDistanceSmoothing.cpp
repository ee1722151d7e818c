#include "InverseDistanceSmoothing.h"

#include "DoubleRange.h"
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
  // The weighted means do not change when the positions and sigma are scaled
  // together: far from 1 the squared edge lengths would overflow or underflow,
  // so the steps run on positions scaled by a power of two.
  const MagnitudeSurvey input = MagnitudeSurvey().add(x, n).add(y, n).add(z, n);
  const PowerOfTwoScale scale = PowerOfTwoScale::forLargest(input.largest, kSquaresWindow);
  const bool finiteInput = input.allFinite;
  scale.applyTo(x, n);
  scale.applyTo(y, n);
  scale.applyTo(z, n);
  std::vector<char> inFace(n, 0);
  for (const TriangleFace& f : faces) inFace[f.a] = inFace[f.b] = inFace[f.c] = 1;
  // Per vertex: accumulated x, y, z and weight sum.
  std::vector<double> acc(4 * n);
  // Beyond 2^600 sigma swamps every edge length (at most 2^482 here): all
  // weights are equal, and stay so at 2^600, where the weighted positions
  // neither vanish nor does sigma overflow when scaled.
  const double lambda = settings.lambda,
               sigma = std::isfinite(settings.sigma) ? std::min(scale.apply(settings.sigma), 0x1p600) : settings.sigma;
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
  scale.undoOn(x, n);
  scale.undoOn(y, n);
  scale.undoOn(z, n);
  if (finiteInput) {
    const char* what = "The smoothed vertex positions";
    requireRepresentable(x, n, what);
    requireRepresentable(y, n, what);
    requireRepresentable(z, n, what);
  }
}

}  // namespace kelvane::mex
