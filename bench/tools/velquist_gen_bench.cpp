// The generator on a 96 x 96 x 60 phantom of 2 mm voxels whose tract is a
// 60 mm quarter arc: 20,000 samples under a fixed seed into .Bfloat, .pdb and
// .SBfloat outputs. Each run is a child process, so that its processor time
// and peak memory (from wait4) are its own. Reported: growth steps per CPU
// second, candidates and accepted pathways per second, peak memory, the
// steps' rate against bare direction draws with the phantom's concentrations
// measured in the same run (the baseline: a step cannot cost less than one
// draw), and each output kind's steps per CPU second beside those with .Bfloat
// output (x_Bfloat_steps_per_cpu_s). A second benchmark compares the peak memory of 2,000 and 20,000
// samples, which must be equal within noise: the database is emptied after
// every write.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "DTIMath.h"
#include "SequentialTrackGenerator.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"
#include "VelquistGenRun.h"

namespace {

constexpr unsigned kSeed = 20240611;

kelvane::test::PhantomOptions phantomOptions() { return kelvane::bench::velquistBenchPhantom(); }

struct PhantomSet {
  kelvane::test::TempDir dir;
  kelvane::test::PhantomFiles files;
  bool ok = false;
  // A parameters file asking for this many samples.
  std::string params(unsigned samples) const {
    return kelvane::bench::paramsWithSamples(files.params, samples, dir.file("params" + std::to_string(samples) + ".txt"));
  }
};

const PhantomSet& phantom() {
  static PhantomSet set;
  static const bool written = set.ok =
      kelvane::test::writeSyntheticPhantom(set.dir.path(), phantomOptions(), &set.files).empty();
  (void)written;
  return set;
}

struct RunResult {
  kelvane::bench::VelquistReport report;
  double peakMB = 0;
};

// One whole run of the tracker in a child process.
RunResult runChild(const std::string& params, const std::string& out) {
  const auto run = kelvane::bench::runInChild<kelvane::bench::VelquistReport>(
      [&] { return kelvane::bench::velquistGenRun(params, out, kSeed); });
  RunResult r;
  r.report = run.report;
  if (!run.ok) r.report.ok = 0;
  r.peakMB = run.peakMB;
  return r;
}

// Bare FB5 direction draws with the concentrations of the phantom's tract
// voxels, per second of processor time.
double baselineDrawsPerSecond() {
  static const double rate = [] {
    const auto o = phantomOptions();
    const float record[14] = {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, -o.concentration, o.linearity, 1, 1};
    double k1 = 0, k2 = 0;
    SequentialTrackGenerator::concentrations(record, 14, 0.175, 0.15, 80, k1, k2);
    const Vector3<float> e1(0, 0, 1), e2(1, 0, 0), e3(0, 1, 0);
    std::srand(kSeed);
    const int draws = 200000;
    float sink = 0;
    const std::clock_t c0 = std::clock();
    for (int i = 0; i < draws; ++i) sink += DTIMath::randFB5Vector(e1, e2, e3, k1, k2).x;
    const double seconds = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    benchmark::DoNotOptimize(sink);
    return draws / seconds;
  }();
  return rate;
}

void BM_BaselineFB5Draws(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1.0 / baselineDrawsPerSecond());
  state.counters["draws_per_cpu_s"] = baselineDrawsPerSecond();
}

void BM_Generate(benchmark::State& state) {
  const char* names[3] = {"out.pdb", "out.Bfloat", "out.SBfloat"};
  const PhantomSet& set = phantom();
  if (!set.ok) {
    state.SkipWithError("cannot write the phantom");
    return;
  }
  const unsigned samples = static_cast<unsigned>(state.range(1));
  const std::string params = set.params(samples);
  RunResult r;
  for (auto _ : state) {
    const std::string out = set.dir.file(names[state.range(0)]);
    std::remove(out.c_str());
    r = runChild(params, out);
    state.SetIterationTime(r.report.cpuSeconds);
  }
  if (!r.report.ok || r.report.cpuSeconds <= 0) {
    state.SkipWithError("the run failed");
    return;
  }
  const double s = r.report.cpuSeconds;
  state.SetLabel(names[state.range(0)]);
  state.counters["steps_per_cpu_s"] = r.report.steps / s;
  // Each output kind's rate beside that of .Bfloat output (measured first).
  static double bfloatRate = 0;
  if (state.range(0) == 1) bfloatRate = r.report.steps / s;
  if (bfloatRate > 0) state.counters["x_Bfloat_steps_per_cpu_s"] = r.report.steps / s / bfloatRate;
  state.counters["candidates_per_s"] = r.report.candidates / s;
  state.counters["accepted_per_s"] = r.report.accepted / s;
  state.counters["steps_per_candidate"] = static_cast<double>(r.report.steps) / r.report.candidates;
  state.counters["peak_MB"] = r.peakMB;
  state.counters["steps_vs_bare_draws"] = (r.report.steps / s) / baselineDrawsPerSecond();
}

void BM_PeakMemoryFlat(benchmark::State& state) {
  const PhantomSet& set = phantom();
  if (!set.ok) {
    state.SkipWithError("cannot write the phantom");
    return;
  }
  RunResult small, large;
  for (auto _ : state) {
    std::remove(set.dir.file("small.Bfloat").c_str());
    std::remove(set.dir.file("large.Bfloat").c_str());
    small = runChild(set.params(2000), set.dir.file("small.Bfloat"));
    large = runChild(set.params(20000), set.dir.file("large.Bfloat"));
    state.SetIterationTime(small.report.cpuSeconds + large.report.cpuSeconds);
  }
  if (!small.report.ok || !large.report.ok) {
    state.SkipWithError("a run failed");
    return;
  }
  state.counters["peak_MB_2000"] = small.peakMB;
  state.counters["peak_MB_20000"] = large.peakMB;
  state.counters["ratio_20000_vs_2000"] = large.peakMB / small.peakMB;
}

}  // namespace

BENCHMARK(BM_BaselineFB5Draws)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Generate)
    ->ArgNames({"kind", "samples"})
    ->Args({1, 20000})
    ->Args({0, 20000})
    ->Args({2, 20000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemoryFlat)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
