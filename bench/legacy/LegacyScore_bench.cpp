// The older model's whole-pathway terms, absorption + prior + likelihood
// from the PDF parameters, on 100,000 pathways along the arc of velquist_gen's
// benchmark phantom (96 x 96 x 60 voxels of 2 mm, a 60 mm arc; the older set
// with the same 2 mm voxels), beside the current library's likelihood score
// of the same points in the same run (the baseline): pathways per CPU second
// and the ratio of the times.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "BaselineRatioReporter.h"
#include "DTIStats.h"
#include "DTIVolumeIO.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"
#include "legacy/pathlib/DTIPathway.h"
#include "legacy/pathlib/DTIStats.h"
#include "legacy/pathlib/DTIVolumeIO.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPathways = 100000;

struct Data {
  kelvane::test::TempDir dir;
  kelvane::test::PhantomOptions arc;
  kelvane::test::OlderPhantomFiles older;
  std::unique_ptr<DTIVolume<float>> currentPDF;
  std::unique_ptr<legacy::DTIVectorVolume> pdf;
  std::unique_ptr<legacy::DTITensorVolume> tensors;
  std::unique_ptr<legacy::DTIScalarVolume> fa;
  std::vector<std::unique_ptr<legacy::DTIPathway>> olderPaths;
  std::vector<std::unique_ptr<::DTIPathway>> currentPaths;
  bool ok = false;

  Data() {
    arc.nx = arc.ny = 96;
    arc.nz = 60;
    arc.voxelSize = 2.0f;
    arc.radius = static_cast<float>(60.0 / (kPi / 2) / 2.0);
    kelvane::test::PhantomFiles files;
    kelvane::test::OlderPhantomOptions o;
    for (int a = 0; a < 3; ++a) o.voxel[a] = 2.0f;
    if (!kelvane::test::writeSyntheticPhantom(dir.path(), arc, &files).empty() ||
        !kelvane::test::writeOlderPhantomSet(dir.path(), arc, o, &older).empty())
      return;
    double origin[3];
    currentPDF.reset(DTIVolumeIO::loadVectorVolumeNifti(files.pdf.c_str()));
    pdf = legacy::DTIVolumeIO::loadVectorVolumeNifti(older.pdf.c_str(), origin);
    tensors = legacy::DTIVolumeIO::loadVolumeNifti(older.tensors.c_str(), origin);
    fa = legacy::DTIVolumeIO::loadScalarVolumeNifti(older.fa.c_str(), origin);
    if (!currentPDF || !pdf || !tensors || !fa) return;
    // Arcs inside the tract at 1 mm steps, from the start region to the end region.
    std::srand(17);
    for (int k = 0; k < kPathways; ++k) {
      const double r = arc.radius + (std::rand() / double(RAND_MAX) - 0.5) * 2.0;
      const double z = 1 + (std::rand() / double(RAND_MAX)) * (arc.nz - 3);
      const double step = 1.0 / (r * arc.voxelSize);
      auto p = std::make_unique<legacy::DTIPathway>(legacy::PATHWAY_ALGORITHM_METROPOLIS);
      auto q = std::make_unique<::DTIPathway>(3);
      // From y = 0.5 voxel (in the start region) to x = 0.5 voxel (in the end region).
      for (double phi = 1.0 / r; phi <= kPi / 2 - 1.0 / r + 1e-9; phi += step) {
        // Voxel centres of the phantom's geometry sit at i + 0.5; the older
        // sampler's at whole numbers.
        const Vector3<float> mm(static_cast<float>((r * std::cos(phi) - 0.5) * 2.0),
                                static_cast<float>((r * std::sin(phi) - 0.5) * 2.0), static_cast<float>(z * 2.0));
        p->store().append(mm);
        q->append(mm);
      }
      olderPaths.push_back(std::move(p));
      currentPaths.push_back(std::move(q));
    }
    ok = true;
  }
};

Data& data() {
  static Data d;
  return d;
}

void BM_CurrentLikelihood(benchmark::State& state) {
  Data& d = data();
  if (!d.ok) state.SkipWithError("phantom not loaded");
  std::vector<double> terms;
  double sum = 0;
  for (auto _ : state) {
    for (auto& p : d.currentPaths) {
      terms.clear();
      sum += DTIStats::computeLogScoreLikelihood(p.get(), -1, terms, d.currentPDF.get(), 0.175, 0.15, 80, false);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kPathways);
}

void BM_OlderAbsorptionPriorLikelihood(benchmark::State& state) {
  Data& d = data();
  if (!d.ok) state.SkipWithError("phantom not loaded");
  const legacy::DTIVector start = legacy::makeVector(d.older.startPos[0], d.older.startPos[1], d.older.startPos[2]);
  const legacy::DTIVector startSize = legacy::makeVector(d.older.startSize[0], d.older.startSize[1], d.older.startSize[2]);
  const legacy::DTIVector end = legacy::makeVector(d.older.endPos[0], d.older.endPos[1], d.older.endPos[2]);
  const legacy::DTIVector endSize = legacy::makeVector(d.older.endSize[0], d.older.endSize[1], d.older.endSize[2]);
  double sum = 0;
  long finite = 0;
  for (auto _ : state) {
    for (auto& p : d.olderPaths) {
      const double a = legacy::DTIStats::computeLogAbsorptionWeight(p.get(), -1, d.fa.get(), end, endSize, false,
                                                                     start, startSize, false, 0, 0, 0, 0.15, 0.9,
                                                                     1.38e-87);
      const double pr = legacy::DTIStats::computeLogPrior(p.get(), -1, -1, 1.0, false, 0.628, -1, -1, 0, 0);
      const double l = legacy::DTIStats::computeLogLikelihood(p.get(), -1, -1, -1, d.tensors.get(), d.fa.get(), end,
                                                              endSize, false, 0, 1.0, false, -1, -1, d.pdf.get(),
                                                              0.175, 0.15, 80);
      sum += a + pr + l;
      finite += std::isfinite(a + pr + l);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["finite_share"] = double(finite) / (double(state.iterations()) * kPathways);
  state.SetItemsProcessed(state.iterations() * kPathways);
}

}  // namespace

BENCHMARK(BM_CurrentLikelihood)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OlderAbsorptionPriorLikelihood)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("CurrentLikelihood", "the current library's likelihood");
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
