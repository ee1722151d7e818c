// The forward model's hot path, each figure beside a plain loop computing
// the same values on preallocated buffers in the same run:
// - the signal of one fascicle (calcSingleWMForwardModel) at K = 30, 60 and
//   150: the buffer form and the allocating TNT form beside a plain loop
//   (target: the buffer form within 1.5x at K = 60); at K = 150 also an
//   OpenBLAS form (b-vectors times D by cblas_sgemm, then row dots and exp);
// - adding then removing a tube fascicle of about 100 voxels on a 30³
//   subvolume at K = 60, per voxel passage, beside a plain loop doing one
//   signal, one blend and one misfit per voxel (target: within 2x);
// - init with tensors on 30³ (22 predictions a voxel), voxels per second,
//   beside a plain loop of 22 predictions and misfits a voxel.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <boost/make_shared.hpp>

#include "BaselineRatioReporter.h"
#include "DTIPathway.h"
#include "quorData.h"
#include "quorModel2.h"
#include "quorVoxFasc.h"

namespace {

using V3 = Vector3<float>;
constexpr double kDl = 2.0, kDr = 0.275;
constexpr int kTangents = 64;

std::vector<V3> bvectors(int K) {
  std::vector<V3> q(1, V3(0, 0, 0));
  const double golden = 3.141592653589793 * (3.0 - std::sqrt(5.0));
  for (int i = 1; i < K; ++i) {
    const double z = 1.0 - (i - 0.5) / (K - 1), r = std::sqrt(1.0 - z * z);
    q.emplace_back(float(r * std::cos(golden * i)), float(r * std::sin(golden * i)), float(z));
  }
  return q;
}

std::vector<V3> tangents() {
  std::mt19937 rng(3);
  std::normal_distribution<float> n;
  std::vector<V3> t;
  for (int i = 0; i < kTangents; ++i) t.push_back(V3(n(rng), n(rng), n(rng)).normalized());
  return t;
}

// The plain form: D = dr·I + (dl - dr)·t·tᵀ for a unit tangent, then
// S0·exp(-b·gᵀDg) per b-vector.
inline void plainSignal(const std::vector<V3>& q, double S0, double b, const V3& t, float* out) {
  const float a = float(kDl - kDr), r = float(kDr);
  for (std::size_t m = 0; m < q.size(); ++m) {
    const V3& g = q[m];
    const float gt = g.x * t.x + g.y * t.y + g.z * t.z;
    const float e = r * (g.x * g.x + g.y * g.y + g.z * g.z) + a * gt * gt;
    out[m] = float(S0 * std::exp(-b * e));
  }
}

void BM_Signal_plain_baseline(benchmark::State& state, int K) {
  const std::vector<V3> q = bvectors(K), t = tangents();
  std::vector<float> out(q.size());
  for (auto _ : state)
    for (const V3& tt : t) {
      plainSignal(q, 1000.0, 1.0, tt, out.data());
      benchmark::DoNotOptimize(out.data());
    }
  state.SetItemsProcessed(state.iterations() * kTangents * K);
}

void BM_Signal_buffer(benchmark::State& state, int K) {
  const std::vector<V3> q = bvectors(K), t = tangents();
  std::vector<float> out(q.size());
  for (auto _ : state)
    for (const V3& tt : t) {
      quorModel2::calcSingleWMForwardModel(q.data(), q.size(), 1000.0, 1.0, kDl, kDr, tt, out.data());
      benchmark::DoNotOptimize(out.data());
    }
  state.SetItemsProcessed(state.iterations() * kTangents * K);
}

void BM_Signal_tnt(benchmark::State& state, int K) {
  const std::vector<V3> q = bvectors(K), t = tangents();
  for (auto _ : state)
    for (const V3& tt : t) {
      TNT::Array1D<float> out = quorModel2::calcSingleWMForwardModel(q, 1000.0, 1.0, kDl, kDr, tt);
      benchmark::DoNotOptimize(&out[0]);
    }
  state.SetItemsProcessed(state.iterations() * kTangents * K);
}

// G (K x 3) · D (3 x 3) by OpenBLAS, then the row dots with G and exp.
void BM_Signal_sgemm(benchmark::State& state, int K) {
  const std::vector<V3> q = bvectors(K), t = tangents();
  std::vector<float> G(3 * q.size()), W(3 * q.size()), out(q.size());
  for (std::size_t m = 0; m < q.size(); ++m) {
    G[3 * m] = q[m].x;
    G[3 * m + 1] = q[m].y;
    G[3 * m + 2] = q[m].z;
  }
  for (auto _ : state)
    for (const V3& tt : t) {
      float D[3][3];
      quorModel2::getFascMatrix(tt, kDl, kDr, D);
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, K, 3, 3, 1.0f, G.data(), 3, &D[0][0], 3, 0.0f, W.data(),
                  3);
      for (int m = 0; m < K; ++m) {
        const float* g = &G[3 * std::size_t(m)];
        const float* w = &W[3 * std::size_t(m)];
        const float e = g[0] * w[0] + g[1] * w[1] + g[2] * w[2];
        out[std::size_t(m)] = float(1000.0 * std::exp(-1.0 * e));
      }
      benchmark::DoNotOptimize(out.data());
    }
  state.SetItemsProcessed(state.iterations() * kTangents * K);
}

// ----- a 30³ subvolume at K = 60 ------------------------------------------------

struct Cube {
  static constexpr unsigned N = 30;
  static constexpr int K = 60;
  quorData I;
  quorModel2 S;
  std::unique_ptr<DTIVolume<float>> score;
  double sum = 0;
  spVFasc vf;
  spPID pid{new quorPID(0, 0, -1, -1)};

  explicit Cube(bool tensors) {
    const double vs = 2.0;
    I.vSubCoords = {0, int(N) - 1, 0, int(N) - 1, 0, int(N) - 1};
    for (int a = 0; a < 3; ++a) {
      I.nDim[a] = N;
      I.dVoxSize[a] = vs;
    }
    I.vQVecs = bvectors(K);
    I.vBVals.assign(K, 1.0);
    I.dQ = std::sqrt(1.0 / I.dTau);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    I.volI0 = std::make_unique<DTIVolume<float>>(N, N, N, 1, vs, vs, vs, 1000.0f);
    I.volRaw = std::make_unique<DTIVolume<float>>(N, N, N, K, vs, vs, vs, 0.0f);
    for (float& v : I.volRaw->data) v = 1000.0f * (0.1f + 0.6f * u(rng));
    if (tensors) {
      I.volTensor = std::make_unique<DTIVolume<float>>(N, N, N, 6, vs, vs, vs, 0.0f);
      for (std::size_t k = 0; k < I.volTensor->data.size(); k += 6) {
        const float d[6] = {0.3f + 1.5f * u(rng), 0.2f * (u(rng) - 0.5f), 0.3f + 1.5f * u(rng),
                            0.2f * (u(rng) - 0.5f), 0.2f * (u(rng) - 0.5f), 0.3f + 1.5f * u(rng)};
        std::copy(d, d + 6, I.volTensor->data.begin() + std::ptrdiff_t(k));
      }
    }
    S.CreateFromI(I, 200.0f, 0.5f, 1.0f);
    score = std::make_unique<DTIVolume<float>>(N, N, N, 1, vs, vs, vs, 0.0f);
    if (!tensors) S.init(I, score.get(), sum, false);
    // A pathway of two straight legs across the cube, points 0.5 mm apart,
    // as a 1 mm tube: about 100 voxels.
    DTIPathway p(2);
    const V3 corners[3] = {V3(1.3f, 2.7f, 3.1f), V3(57.9f, 41.3f, 55.2f), V3(50.1f, 57.3f, 20.4f)};
    for (int leg = 0; leg < 2; ++leg) {
      const V3 a = corners[leg], b = corners[leg + 1];
      const int n = int((b - a).length() / 0.5f) + 1;
      for (int i = leg; i < n; ++i) p.append(a + (b - a) * (float(i) / float(n - 1)));
    }
    vf = boost::make_shared<quorVoxFasc>();
    quorVoxFasc::voxelizeThickFascicle(&p, I, *vf, 1.0f);
  }
};

void BM_Passage_plain_baseline(benchmark::State& state) {
  Cube c(false);
  const std::size_t K = Cube::K, n = c.vf->size();
  std::vector<float> signal(K);
  // Per voxel of the fascicle: its mean signal and volume, and its observation.
  std::vector<float> F(n * K, 0.0f), V(n, 0.0f);
  double total = 0;
  for (auto _ : state) {
    for (float dir : {1.0f, -1.0f})
      for (std::size_t k = 0; k < n; ++k) {
        const quorVoxel& v = c.vf->vV[k];
        plainSignal(c.I.vQVecs, 1000.0, 1.0, c.vf->vT[k].normalized(), signal.data());
        const float vf = dir * c.vf->vP[k], Vn = V[k] + vf;
        float* f = &F[k * K];
        const float* obs = c.I.getRawPtr(v[0], v[1], v[2]);
        float ss = 0.0f;
        for (std::size_t m = 0; m < K; ++m) {
          f[m] = Vn > 0.0f ? (vf * signal[m] + V[k] * f[m]) / Vn : 0.0f;
          const float d = f[m] - obs[m];
          ss += d * d;
        }
        V[k] = Vn;
        total += ss;
      }
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(state.iterations() * 2 * std::int64_t(n));
  state.counters["voxels"] = double(n);
}

void BM_Passage_addRemove(benchmark::State& state) {
  Cube c(false);
  const std::size_t n = c.vf->size();
  for (auto _ : state) {
    c.S.addFascicle(c.vf, c.pid, c.I, c.score.get(), c.sum);
    c.S.removeFascicle(c.vf, c.pid, c.I, c.score.get(), c.sum);
  }
  benchmark::DoNotOptimize(c.sum);
  state.SetItemsProcessed(state.iterations() * 2 * std::int64_t(n));
  state.counters["voxels"] = double(n);
}

// 22 predictions and misfits a voxel, plainly (the fit's candidate count).
void BM_Init_plain22_baseline(benchmark::State& state) {
  Cube c(true);
  const std::size_t K = Cube::K;
  std::vector<float> pred(K);
  double total = 0;
  for (auto _ : state)
    for (unsigned z = 0; z < Cube::N; ++z)
      for (unsigned y = 0; y < Cube::N; ++y)
        for (unsigned x = 0; x < Cube::N; ++x) {
          const float* obs = c.I.getRawPtr(x, y, z);
          for (int cand = 0; cand < 22; ++cand) {
            const float share = 0.1f * float(cand % 11);
            float ss = 0.0f;
            for (std::size_t m = 0; m < K; ++m) {
              pred[m] = 1000.0f * (share * c.S.vGMSignal[int(m)] + (1.0f - share) * c.S.vCSFSignal[int(m)]);
              const float d = pred[m] - obs[m];
              ss += d * d;
            }
            total += ss;
          }
        }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(state.iterations() * Cube::N * Cube::N * Cube::N);
}

void BM_Init_tensors(benchmark::State& state) {
  Cube c(true);
  for (auto _ : state) c.S.init(c.I, c.score.get(), c.sum, false);
  benchmark::DoNotOptimize(c.sum);
  state.SetItemsProcessed(state.iterations() * Cube::N * Cube::N * Cube::N);
}

}  // namespace

int main(int argc, char** argv) {
  // Each group after its own baseline, so that every ratio is against the
  // plain loop of the same size.
  for (int K : {30, 60, 150}) {
    const std::string k = "/K:" + std::to_string(K);
    benchmark::RegisterBenchmark(("BM_Signal_plain_baseline" + k).c_str(), BM_Signal_plain_baseline, K);
    benchmark::RegisterBenchmark(("BM_Signal_buffer" + k).c_str(), BM_Signal_buffer, K);
    benchmark::RegisterBenchmark(("BM_Signal_tnt" + k).c_str(), BM_Signal_tnt, K);
    if (K == 150) benchmark::RegisterBenchmark(("BM_Signal_sgemm" + k).c_str(), BM_Signal_sgemm, K);
  }
  benchmark::RegisterBenchmark("BM_Passage_plain_baseline", BM_Passage_plain_baseline);
  benchmark::RegisterBenchmark("BM_Passage_addRemove", BM_Passage_addRemove);
  benchmark::RegisterBenchmark("BM_Init_plain22_baseline", BM_Init_plain22_baseline)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Init_tensors", BM_Init_tensors)->Unit(benchmark::kMillisecond);
  kelvane::bench::BaselineRatioReporter reporter("_baseline", "the plain loop before it", {"median"});
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
