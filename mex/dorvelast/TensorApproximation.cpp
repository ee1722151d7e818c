/*
 * Fits cubic B-spline coefficients to a six-component tensor volume and evaluates the spline or
 * its derivatives at points. build checks its input, then has fitAxis solve least-squares problems
 * along x, y and z in turn, each pass replacing that axis's voxels by knots. sample multiplies the
 * weights of three one-dimensional windows. Fitting and sampling both get their weights from
 * window, so they share one rule for the edges. The free functions keep one approximation for the
 * process: InitializeApproximation must succeed before GetTensorAt can be used.
 */
#include "TensorApproximation.h"

#include "MexError.h"

#include <algorithm>
#include <cmath>

namespace kelvane::mex {

namespace {

constexpr int kComponents = 6;
constexpr std::size_t kBand = 3;  // half bandwidth of the normal equations

// Cubic B-spline weights (or their derivatives in knot units) of the four
// knots j - 1 .. j + 2 around a position j + f, 0 <= f < 1.
void basisWeights(double f, int order, double w[4]) {
  // The four weights sum to 1 for order 0 and to 0 for orders 1 to 3, so a constant volume is
  // reproduced and its derivatives vanish. At f = 0.5 order 0 gives 1/48, 23/48, 23/48 and 1/48.
  const double g = 1 - f;
  switch (order) {
    case 0:
      w[0] = g * g * g / 6;
      w[1] = (3 * f * f * f - 6 * f * f + 4) / 6;
      w[2] = (-3 * f * f * f + 3 * f * f + 3 * f + 1) / 6;
      w[3] = f * f * f / 6;
      return;
    case 1:
      w[0] = -g * g / 2;
      w[1] = (3 * f * f - 4 * f) / 2;
      w[2] = (-3 * f * f + 2 * f + 1) / 2;
      w[3] = f * f / 2;
      return;
    case 2:
      w[0] = g;
      w[1] = 3 * f - 2;
      w[2] = 1 - 3 * f;
      w[3] = f;
      return;
    case 3:
      w[0] = -1;
      w[1] = 3;
      w[2] = -3;
      w[3] = 1;
      return;
    default:
      w[0] = w[1] = w[2] = w[3] = 0;
  }
}

// Adds weight w of virtual knot m to the real coefficients it stands for:
// beyond an end knot e, knot e + d is 2 c(e) - c(e - d).
void distribute(long m, double w, long knots, long first, double* out) {
  // A single knot has no neighbour to mirror through, so it takes all the weight; the recursion
  // below would not end for it.
  if (knots == 1) {
    out[0] += w;
  } else if (m < 0) {
    // With 4 knots, m = -1 adds 2w to knot 0 and takes w from knot 1. With only 2 knots the
    // mirrored index can fall past the other end, so it goes through the function again.
    distribute(0, 2 * w, knots, first, out);
    distribute(-m, -w, knots, first, out);
  } else if (m > knots - 1) {
    distribute(knots - 1, 2 * w, knots, first, out);
    distribute(2 * (knots - 1) - m, -w, knots, first, out);
  } else {
    out[m - first] += w;
  }
}

// Banded Cholesky factor of a symmetric positive definite matrix with half
// bandwidth kBand: L(m, m - k) at l[4 * m + k].
bool choleskyBanded(std::vector<double>& l, std::size_t n) {
  for (std::size_t m = 0; m < n; ++m) {
    const std::size_t start = m > kBand ? m - kBand : 0;
    for (std::size_t j = start; j <= m; ++j) {
      double sum = l[4 * m + (m - j)];
      for (std::size_t t = std::max(start, j > kBand ? j - kBand : 0); t < j; ++t)
        sum -= l[4 * m + (m - t)] * l[4 * j + (j - t)];
      if (j == m) {
        // The negated test also catches NaN; fitAxis turns the false return into an Error.
        if (!(sum > 0) || !std::isfinite(sum)) return false;
        l[4 * m] = std::sqrt(sum);
      } else {
        l[4 * m + (m - j)] = sum / l[4 * j];
      }
    }
  }
  return true;
}

}  // namespace

TensorApproximation::Window TensorApproximation::window(const Axis& axis, double voxelPosition, int order) {
  Window w;
  const long knots = static_cast<long>(axis.knots);
  w.count = std::min<std::size_t>(4, axis.knots);
  const double t = voxelPosition / axis.spacing;
  const double j = std::floor(t);
  double basis[4];
  basisWeights(t - j, order, basis);
  const long jj = static_cast<long>(j);
  // The window is shifted inward at the ends so that its four coefficients all exist; distribute
  // folds the weights of knots outside back into it. With 6 knots and jj = 4 it starts at 2 rather
  // than 3.
  const long first = knots >= 4 ? std::min(std::max(jj - 1, 0L), knots - 4) : 0;
  w.first = static_cast<std::size_t>(first);
  for (int k = 0; k < 4; ++k) distribute(jj - 1 + k, basis[k], knots, first, w.weights);
  // By the chain rule each derivative order divides by the knot distance in millimetres. Voxels of
  // 2 mm with knots 2 voxels apart scale a second derivative by 1/16.
  const double perMillimetre = 1.0 / (axis.voxelSize * axis.spacing);
  for (int k = 0; k < order; ++k)
    for (double& x : w.weights) x *= perMillimetre;
  return w;
}

void TensorApproximation::fitAxis(const Axis& axis, std::vector<double>& data, std::size_t before, std::size_t after,
                                  std::vector<double>& out) {
  // data: after x voxels x (before x 6) blocks; out: after x knots x (before x 6).
  const std::size_t n = axis.voxels, knots = axis.knots, width = before * kComponents;
  // The matrix depends only on the axis and not on the data, so it is factored once and used for
  // every line.
  std::vector<Window> rows(n);
  for (std::size_t i = 0; i < n; ++i) rows[i] = window(axis, static_cast<double>(i), 0);
  // Normal equations G = A'A, banded.
  std::vector<double> l(4 * knots, 0.0);
  for (const Window& r : rows)
    for (std::size_t a = 0; a < r.count; ++a)
      for (std::size_t b = 0; b <= a; ++b) {
        const std::size_t m = r.first + a, j = r.first + b;  // m >= j
        // A row touches at most four neighbouring coefficients, so m - j is at most 3 and fits the
        // four stored entries per knot.
        l[4 * m + (m - j)] += r.weights[a] * r.weights[b];
      }
  if (!choleskyBanded(l, knots)) throw Error("The tensor approximation could not be fitted at this scale.");
  out.assign(after * knots * width, 0.0);
  for (std::size_t q = 0; q < after; ++q) {
    const double* in = data.data() + q * n * width;
    double* x = out.data() + q * knots * width;
    // Right-hand sides A'v, then the two triangular solves, all `width` lines at once.
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t a = 0; a < rows[i].count; ++a) {
        const double w = rows[i].weights[a];
        if (w == 0) continue;
        double* dst = x + (rows[i].first + a) * width;
        const double* src = in + i * width;
        for (std::size_t c = 0; c < width; ++c) dst[c] += w * src[c];
      }
    for (std::size_t m = 0; m < knots; ++m) {
      double* row = x + m * width;
      for (std::size_t t = m > kBand ? m - kBand : 0; t < m; ++t) {
        const double f = l[4 * m + (m - t)];
        const double* prev = x + t * width;
        for (std::size_t c = 0; c < width; ++c) row[c] -= f * prev[c];
      }
      const double d = l[4 * m];
      for (std::size_t c = 0; c < width; ++c) row[c] /= d;
    }
    // Back solve with the transpose of L, from the last knot down, since row m needs the finished
    // rows after it.
    for (std::size_t m = knots; m-- > 0;) {
      double* row = x + m * width;
      for (std::size_t t = m + 1; t < std::min(knots, m + kBand + 1); ++t) {
        const double f = l[4 * t + (t - m)];
        const double* next = x + t * width;
        for (std::size_t c = 0; c < width; ++c) row[c] -= f * next[c];
      }
      const double d = l[4 * m];
      for (std::size_t c = 0; c < width; ++c) row[c] /= d;
    }
  }
}

void TensorApproximation::build(const float* tensors, const int dims[3], double scale, const double voxelSize[3],
                                const double origin[3]) {
  if (!(scale > 0 && scale <= 1)) throw Error("Scale input must be in (0, 1].");
  Axis axes[3];
  std::size_t voxels = 1;
  for (int a = 0; a < 3; ++a) {
    if (dims[a] < 1) throw Error("Tensor data must be a real XxYxZx6 array.");
    if (!(std::isfinite(voxelSize[a]) && voxelSize[a] > 0)) throw Error("Voxel dimensions must be a 1x3 array of doubles.");
    Axis& x = axes[a];
    x.voxels = static_cast<std::size_t>(dims[a]);
    // With 11 voxels and scale 0.5 this gives 1 + 5 = 6 knots, 2 voxels apart. A short axis can
    // round down to one knot, where the spacing of 1 avoids a division by zero.
    x.knots = 1 + static_cast<std::size_t>(std::round(static_cast<double>(x.voxels - 1) * scale));
    x.spacing = x.knots > 1 ? static_cast<double>(x.voxels - 1) / static_cast<double>(x.knots - 1) : 1.0;
    x.voxelSize = voxelSize[a];
    x.origin = origin[a];
    voxels *= x.voxels;
  }
  std::vector<double> a(tensors, tensors + voxels * kComponents), b;
  // Each pass reads the previous one's output, so a and b swap roles. The axes already fitted form
  // `before`, those still in voxels form `after`.
  fitAxis(axes[0], a, 1, axes[1].voxels * axes[2].voxels, b);
  fitAxis(axes[1], b, axes[0].knots, axes[2].voxels, a);
  fitAxis(axes[2], a, axes[0].knots * axes[1].knots, 1, b);
  // The members change only here, after all the fits, so a throw leaves the previous approximation
  // intact.
  std::copy(axes, axes + 3, m_axes);
  m_coefficients = std::move(b);
}

void TensorApproximation::clear() {
  m_coefficients.clear();
  m_coefficients.shrink_to_fit();
}

void TensorApproximation::sample(const double point[3], const int derivs[3], double tensor[6]) const {
  // Zeroed first because the early returns below leave the result as it is.
  std::fill(tensor, tensor + kComponents, 0.0);
  if (empty()) return;
  Window w[3];
  for (int a = 0; a < 3; ++a) {
    const Axis& axis = m_axes[a];
    const double u = (point[a] - axis.origin) / axis.voxelSize;
    if (!(u >= -0.5 && u <= static_cast<double>(axis.voxels) - 0.5)) return;  // NaN too
    if (derivs[a] < 0 || derivs[a] > 3) return;
    w[a] = window(axis, u, derivs[a]);
  }
  const std::size_t kx = m_axes[0].knots, ky = m_axes[1].knots;
  double sum[kComponents] = {0, 0, 0, 0, 0, 0};
  for (std::size_t c = 0; c < w[2].count; ++c) {
    for (std::size_t b = 0; b < w[1].count; ++b) {
      const double wyz = w[1].weights[b] * w[2].weights[c];
      if (wyz == 0) continue;
      const double* row = m_coefficients.data() + kComponents * (w[0].first + kx * (w[1].first + b + ky * (w[2].first + c)));
      for (std::size_t a = 0; a < w[0].count; ++a) {
        const double weight = w[0].weights[a] * wyz;
        for (int k = 0; k < kComponents; ++k) sum[k] += weight * row[kComponents * a + k];
      }
    }
  }
  std::copy(sum, sum + kComponents, tensor);
}

namespace {
TensorApproximation& theApproximation() {
  static TensorApproximation approximation;
  return approximation;
}
}  // namespace

void InitializeApproximation(const float* tensors, const int dims[3], float scale, const float voxelSize[3],
                             const float origin[3]) {
  const double vox[3] = {voxelSize[0], voxelSize[1], voxelSize[2]};
  const double at[3] = {origin[0], origin[1], origin[2]};
  TensorApproximation fresh;
  fresh.build(tensors, dims, scale, vox, at);
  theApproximation() = std::move(fresh);
}

void GetTensorAt(const float point[3], const int derivs[3], float tensor[6]) {
  // sample would return zeros here, the same as for a point outside the volume, so the missing
  // volume is reported instead.
  if (!isInitialised()) throw Error("No tensor approximation: pass a tensor volume first.");
  const double p[3] = {point[0], point[1], point[2]};
  double t[6];
  theApproximation().sample(p, derivs, t);
  for (int k = 0; k < kComponents; ++k) tensor[k] = static_cast<float>(t[k]);
}

bool isInitialised() { return !theApproximation().empty(); }

void resetApproximation() { theApproximation().clear(); }

}  // namespace kelvane::mex
