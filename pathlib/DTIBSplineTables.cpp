// The fit follows BSplineCurveFit's steps with its own building blocks (the
// double-precision fit basis, the banded Cholesky factorisation) and in its
// order of operations: A^T A is accumulated sample by sample in double, A^T
// is solved column by column, each weight is narrowed to float and the
// control points are summed sample by sample in float. Two things are left
// out because they change no result: products with the zeros outside the
// band (they only add or subtract zero) and the first and last control
// points' sums (those points are replaced by the end samples). Every
// operation is rounded on its own, so the file is built without contraction
// of products and sums.
#include "DTIBSplineTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "DTIBoundedCache.h"
#include "Wm5BSplineFitBasis.h"
#include "Wm5BandedMatrix.h"

namespace {

struct Triple {
  int n, k, degree;
  bool operator==(const Triple& o) const { return n == o.n && k == o.k && degree == o.degree; }
};

// Samples whose weights are solved at once (the columns are independent):
// up to 256, fewer for fits of very many control points, so that a block's
// k columns of doubles stay within 32 MB.
int columnBlock(int k) { return std::max(1, std::min(256, (1 << 22) / std::max(k, 1))); }

// The factorised normal equations of one fit, and the A^T columns solved on
// demand. One thread's object (the basis keeps scratch values).
class FitSolver {
 public:
  FitSolver(int n, int k, int degree)
      : _n(n), _k(k), _degree(degree), _bands(degree), _tStep(1.0 / static_cast<double>(n - 1)),
        _basis(k, degree), _ata(k, degree, degree) {}

  // Builds and factorises A^T A. False when the system has no stable solution.
  bool factor() {
    // Each entry gets its products in sample order, as a loop over the
    // samples per entry would add them.
    const int width = _degree + 1;  // (i0, i0 + j) at i0 * width + j
    std::vector<double> band(static_cast<std::size_t>(_k) * width, 0.0);
    for (int s = 0; s < _n; ++s) {
      int imin = 0, imax = 0;
      _basis.Compute(_tStep * static_cast<double>(s), imin, imax);
      for (int i0 = imin; i0 <= imax; ++i0) {
        const double b0 = _basis.GetValue(i0 - imin);
        for (int i1 = i0; i1 <= imax && i1 - i0 <= _degree; ++i1)
          band[static_cast<std::size_t>(i0) * width + (i1 - i0)] += b0 * _basis.GetValue(i1 - imin);
      }
    }
    for (int i0 = 0; i0 < _k; ++i0) {
      const int last = std::min(i0 + _degree, _k - 1);
      for (int i1 = i0; i1 <= last; ++i1) {
        const double v = band[static_cast<std::size_t>(i0) * width + (i1 - i0)];
        _ata(i0, i1) = v;
        _ata(i1, i0) = v;
      }
    }
    {
      // The factorisation's out-of-band copies go through one static scratch
      // element of the matrix class; one thread at a time writes it.
      static std::mutex factorMutex;
      std::lock_guard<std::mutex> lock(factorMutex);
      if (!_ata.CholeskyFactor()) return false;
    }
    const Wm5::BandedMatrix<double>& m = _ata;
    for (int r = 0; r < _k; ++r)
      if (std::fabs(m(r, r)) < Wm5::Math<double>::ZERO_TOLERANCE) return false;
    return true;
  }

  // The interior weights (control points 1 .. k-2) of samples [begin, end),
  // sample after sample: out[(s - begin) * (k - 2) + (i0 - 1)].
  void weights(int begin, int end, float* out) {
    const int cols = end - begin;
    _rows.assign(static_cast<std::size_t>(_k) * cols, 0.0);
    auto row = [&](int r) { return _rows.data() + static_cast<std::size_t>(r) * cols; };
    for (int s = begin; s < end; ++s) {
      int imin = 0, imax = 0;
      _basis.Compute(_tStep * static_cast<double>(s), imin, imax);
      for (int i0 = imin; i0 <= imax; ++i0) row(i0)[s - begin] = _basis.GetValue(i0 - imin);
    }
    const Wm5::BandedMatrix<double>& m = _ata;
    // L Y = B, then L^T X = Y, each row's terms in column order.
    for (int r = 0; r < _k; ++r) {
      double* dst = row(r);
      for (int c = std::max(0, r - _bands); c < r; ++c) {
        const double f = m(r, c);
        const double* src = row(c);
        for (int j = 0; j < cols; ++j) dst[j] -= f * src[j];
      }
      const double inverse = 1.0 / m(r, r);
      for (int j = 0; j < cols; ++j) dst[j] *= inverse;
    }
    for (int r = _k - 1; r >= 0; --r) {
      double* dst = row(r);
      for (int c = r + 1; c <= std::min(_k - 1, r + _bands); ++c) {
        const double f = m(r, c);
        const double* src = row(c);
        for (int j = 0; j < cols; ++j) dst[j] -= f * src[j];
      }
      const double inverse = 1.0 / m(r, r);
      for (int j = 0; j < cols; ++j) dst[j] *= inverse;
    }
    const int inner = _k - 2;
    for (int r = 1; r <= inner; ++r) {
      const double* src = row(r);
      for (int j = 0; j < cols; ++j) out[static_cast<std::size_t>(j) * inner + (r - 1)] = static_cast<float>(src[j]);
    }
  }

 private:
  int _n, _k, _degree;
  int _bands;  // off-diagonal bands of A^T A: the degree
  double _tStep;
  Wm5::BSplineFitBasis<double> _basis;
  Wm5::BandedMatrix<double> _ata;
  std::vector<double> _rows;
};

struct FitTable {
  std::vector<float> weights;  // sample after sample, k - 2 interior weights each
};

struct alignas(16) Lanes {
  float v[4];
};

struct CurveTable {
  std::vector<std::int32_t> first;  // first control point of each point
  std::vector<std::uint8_t> count;  // control points that carry it
  std::vector<float> values;        // degree + 1 basis values a point
};

DTIBoundedCache<Triple, FitTable>& fitCache() {
  static DTIBoundedCache<Triple, FitTable> cache(DTIBSplineTables::maxCachedTriples,
                                                 DTIBSplineTables::maxCachedBytes);
  return cache;
}

DTIBoundedCache<Triple, CurveTable>& curveCache() {
  static DTIBoundedCache<Triple, CurveTable> cache(DTIBSplineTables::maxCachedTriples,
                                                   DTIBSplineTables::maxCachedBytes);
  return cache;
}

std::size_t fitBytes(int n, int k) { return static_cast<std::size_t>(n) * static_cast<std::size_t>(k - 2) * 4; }
std::size_t curveBytes(unsigned int n, int degree) {
  return static_cast<std::size_t>(n) * (4 + 1 + 4 * static_cast<std::size_t>(degree + 1));
}
bool keptWhole(std::size_t bytes) { return bytes <= DTIBSplineTables::maxCachedBytes / 4; }

// Adds the weighted samples [begin, end) to the interior sums.
void accumulate(const float* w, int begin, int end, int inner, const Vector3<float>* samples, float* qx, float* qy,
                float* qz) {
  for (int s = begin; s < end; ++s, w += inner) {
    const float px = samples[s].x, py = samples[s].y, pz = samples[s].z;
    for (int r = 0; r < inner; ++r) {
      qx[r] += w[r] * px;
      qy[r] += w[r] * py;
      qz[r] += w[r] * pz;
    }
  }
}

// The parameter of point j of n, as the expansion has always computed it.
float parameterOf(unsigned int j, float h) {
  float t = static_cast<float>(j) * h;
  // The basis is defined on [0, 1]; an open spline clamps.
  if (!(t >= 0.0f)) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  return t;
}

float stepOf(unsigned int n) { return n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f; }

}  // namespace

bool DTIBSplineTables::fit(const Vector3<float>* samples, int n, int k, int degree, Vector3<float>* out) {
  if (!samples || !out || degree < 1 || degree >= k || k > n) return false;
  const int inner = k - 2;
  std::vector<float> q(3 * static_cast<std::size_t>(std::max(inner, 0)), 0.0f);
  float* qx = q.data();
  float* qy = qx + inner;
  float* qz = qy + inner;
  if (inner > 0) {
    if (keptWhole(fitBytes(n, k))) {
      std::shared_ptr<const FitTable> table = fitCache().get(
          Triple{n, k, degree},
          [&]() -> std::shared_ptr<const FitTable> {
            FitSolver solver(n, k, degree);
            if (!solver.factor()) return nullptr;
            auto t = std::make_shared<FitTable>();
            t->weights.resize(fitBytes(n, k) / 4);
            const int block = columnBlock(k);
            for (int begin = 0; begin < n; begin += block)
              solver.weights(begin, std::min(n, begin + block),
                             t->weights.data() + static_cast<std::size_t>(begin) * inner);
            return t;
          },
          [](const FitTable& t) { return t.weights.size() * sizeof(float); });
      if (!table) return false;
      accumulate(table->weights.data(), 0, n, inner, samples, qx, qy, qz);
    } else {
      FitSolver solver(n, k, degree);
      if (!solver.factor()) return false;
      const int block = columnBlock(k);
      std::vector<float> w(static_cast<std::size_t>(block) * inner);
      for (int begin = 0; begin < n; begin += block) {
        const int end = std::min(n, begin + block);
        solver.weights(begin, end, w.data());
        accumulate(w.data(), begin, end, inner, samples, qx, qy, qz);
      }
    }
  }
  out[0] = samples[0];
  for (int r = 0; r < inner; ++r) out[r + 1] = Vector3<float>(qx[r], qy[r], qz[r]);
  out[k - 1] = samples[n - 1];
  return true;
}

bool DTIBSplineTables::evaluate(const Vector3<float>* controls, int k, int degree, unsigned int n,
                                Vector3<float>* out) {
  if (!controls || (n > 0 && !out) || degree < 1 || degree >= k) return false;
  const float h = stepOf(n);
  if (!keptWhole(curveBytes(n, degree))) {
    // Too many points to keep their basis values: each is computed as used.
    Wm5::BSplineFitBasis<float> basis(k, degree);
    for (unsigned int j = 0; j < n; ++j) {
      int imin = 0, imax = 0;
      basis.Compute(parameterOf(j, h), imin, imax);
      const Vector3<float>* c = controls + imin;
      float b = basis.GetValue(0);
      Vector3<float> p(b * c->x, b * c->y, b * c->z);
      for (int i = 1; i <= imax - imin; ++i) {
        b = basis.GetValue(i);
        p.x += b * c[i].x;
        p.y += b * c[i].y;
        p.z += b * c[i].z;
      }
      out[j] = p;
    }
    return true;
  }
  const int width = degree + 1;
  std::shared_ptr<const CurveTable> table = curveCache().get(
      Triple{static_cast<int>(n), k, degree},
      [&]() -> std::shared_ptr<const CurveTable> {
        auto t = std::make_shared<CurveTable>();
        t->first.resize(n);
        t->count.resize(n);
        t->values.assign(static_cast<std::size_t>(n) * width, 0.0f);
        Wm5::BSplineFitBasis<float> basis(k, degree);
        for (unsigned int j = 0; j < n; ++j) {
          int imin = 0, imax = 0;
          basis.Compute(parameterOf(j, h), imin, imax);
          const int used = std::min(imax - imin + 1, width);
          t->first[j] = imin;
          t->count[j] = static_cast<std::uint8_t>(used);
          for (int i = 0; i < used; ++i) t->values[static_cast<std::size_t>(j) * width + i] = basis.GetValue(i);
        }
        return t;
      },
      [](const CurveTable& t) {
        return t.first.size() * sizeof(std::int32_t) + t.count.size() + t.values.size() * sizeof(float);
      });
  // The control points in four lanes, so that a point's three sums run side
  // by side (the fourth lane is padding); each lane's products and sums are
  // those of the scalar evaluation, in the same order.
  thread_local std::vector<Lanes> padded;
  padded.resize(static_cast<std::size_t>(k));
  for (int i = 0; i < k; ++i) padded[i] = Lanes{{controls[i].x, controls[i].y, controls[i].z, 0.0f}};
  const float* v = table->values.data();
  for (unsigned int j = 0; j < n; ++j, v += width) {
    const Lanes* c = padded.data() + table->first[j];
    Lanes p;
    for (int l = 0; l < 4; ++l) p.v[l] = v[0] * c[0].v[l];
    if (table->count[j] == 4) {
      for (int i = 1; i < 4; ++i)
        for (int l = 0; l < 4; ++l) p.v[l] += v[i] * c[i].v[l];
    } else {
      for (int i = 1; i < table->count[j]; ++i)
        for (int l = 0; l < 4; ++l) p.v[l] += v[i] * c[i].v[l];
    }
    out[j] = Vector3<float>(p.v[0], p.v[1], p.v[2]);
  }
  return true;
}

namespace {
template <typename Cache>
DTIBSplineTables::CacheStats statsOf(const Cache& c) {
  const auto s = c.stats();
  return DTIBSplineTables::CacheStats{s.entries, s.bytes, s.hits, s.misses};
}
}  // namespace

DTIBSplineTables::CacheStats DTIBSplineTables::fitCacheStats() { return statsOf(fitCache()); }
DTIBSplineTables::CacheStats DTIBSplineTables::curveCacheStats() { return statsOf(curveCache()); }

void DTIBSplineTables::clearCaches() {
  fitCache().clear();
  curveCache().clear();
}
