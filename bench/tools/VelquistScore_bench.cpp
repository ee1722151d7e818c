// velquist_score's modes on 200,000 pathways of 60 points along the synthetic
// phantom's arc: pathways and points per second per mode, beside a plain read
// of the same input file in the same run, and the peak memory of the
// consecutive mode for two input sizes (it must not grow with the input).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "DTIPathwayIO.h"
#include "Score.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"

namespace {

constexpr int kPathways = 200000;
constexpr int kPoints = 60;

struct Data {
  kelvane::test::TempDir dir;
  kelvane::test::PhantomOptions options;
  kelvane::test::PhantomFiles files;
  std::string input;       // kPathways pathways
  std::string smallInput;  // a quarter of them
  double plainReadSeconds = 0;
};

// Arcs about the phantom's corner column with random radius, sway and slice,
// each of kPoints points from region 1 towards region 2.
void writeArcs(const std::string& path, int count, const kelvane::test::PhantomOptions& o) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> radius(13.0, 15.0), sway(-0.4, 0.4);
  std::uniform_int_distribution<int> slice(0, o.nz - 1);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const int chunk = 10000;
  for (int done = 0; done < count; done += chunk) {
    DTIPathwayDatabase db;
    for (int i = done; i < std::min(count, done + chunk); ++i) {
      auto p = std::make_unique<DTIPathway>(0);
      const double r0 = radius(rng) * o.voxelSize, s = sway(rng) * o.voxelSize;
      const float z = static_cast<float>((slice(rng) + 0.5) * o.voxelSize);
      const auto x = [&](double theta) { return (r0 + s * std::sin(2 * theta)) * std::cos(theta); };
      // The last point lies just inside region 2 (x below 2 voxels), the one
      // before it just outside.
      double lo = 1.0, hi = M_PI / 2;
      for (int it = 0; it < 60; ++it) (x(0.5 * (lo + hi)) > 1.9 * o.voxelSize ? lo : hi) = 0.5 * (lo + hi);
      const double last = lo;
      for (int j = 0; j < kPoints; ++j) {
        const double theta = 0.05 + (last - 0.05) * j / (kPoints - 1);
        const double r = r0 + s * std::sin(2 * theta);
        p->append(Vector3<float>{static_cast<float>(r * std::cos(theta)), static_cast<float>(r * std::sin(theta)), z});
      }
      db.addPathway(p.release());
    }
    std::string bytes;
    {
      std::ostringstream os;
      DTIPathwayIO::saveDatabaseBFLOAT(&db, os, nullptr, false, false);
      bytes = os.str();
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  }
  std::fclose(f);
}

Data& data() {
  static Data* d = [] {
    auto* d = new Data;
    d->options.nz = 8;
    d->options.minNodes = 5;
    if (!kelvane::test::writeSyntheticPhantom(d->dir.file("phantom"), d->options, &d->files).empty()) std::abort();
    d->input = d->dir.file("in.Bfloat");
    d->smallInput = d->dir.file("small.Bfloat");
    writeArcs(d->input, kPathways, d->options);
    writeArcs(d->smallInput, kPathways / 4, d->options);
    return d;
  }();
  return *d;
}

std::unique_ptr<Score> newScore(const std::string& output) {
  auto s = std::make_unique<Score>();
  std::streambuf* old = std::cerr.rdbuf(nullptr);
  const bool ok = s->setupFromOptionsFile(data().files.params.c_str(), output.c_str(), "", false);
  std::cerr.rdbuf(old);
  if (!ok) std::abort();
  return s;
}

void setRates(benchmark::State& state, double pathways) {
  state.counters["pathways/s"] = benchmark::Counter(pathways, benchmark::Counter::kIsRate);
  state.counters["points/s"] = benchmark::Counter(pathways * kPoints, benchmark::Counter::kIsRate);
  state.counters["x_plain_read"] = benchmark::Counter(0);
}

// Baseline: the input file read into memory with stdio.
void BM_PlainRead(benchmark::State& state) {
  const std::string& path = data().input;
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::size_t total = 0, n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) total += n;
    std::fclose(f);
    benchmark::DoNotOptimize(total);
    data().plainReadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  setRates(state, kPathways);
}

// Runs one mode per iteration, with the error stream (the per-pathway
// messages) switched off; reports the time against the plain read.
template <class Mode>
void runMode(benchmark::State& state, Mode mode) {
  const std::string output = data().dir.file("out.Bfloat");
  double seconds = 0;
  for (auto _ : state) {
    auto score = newScore(output);
    score->setInputFile(data().input);
    std::streambuf* old = std::cerr.rdbuf(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = mode(*score);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::cerr.rdbuf(old);
    if (!ok) state.SkipWithError("mode failed");
  }
  setRates(state, kPathways);
  if (data().plainReadSeconds > 0) state.counters["x_plain_read"] = seconds / data().plainReadSeconds;
}

// The scoring pass alone, on pathways already in memory.
void BM_ScoreOnly(benchmark::State& state) {
  auto score = newScore(data().dir.file("out.Bfloat"));
  std::streambuf* old = std::cerr.rdbuf(nullptr);
  if (!score->loadAllPathways({data().input})) std::abort();
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    score->scoreAllPathways(score->lengthParam(), score->smoothParam(), score->shapeParam(), false);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::cerr.rdbuf(old);
  if (static_cast<int>(score->pathSamples().size()) != kPathways) state.SkipWithError("pathways were thrown out");
  setRates(state, kPathways);
  if (data().plainReadSeconds > 0) state.counters["x_plain_read"] = seconds / data().plainReadSeconds;
}
void BM_Threshold(benchmark::State& state) {
  runMode(state, [](Score& s) { return s.loadAllPathways({data().input}) && s.saveThresholdScorePathways(-1e30f, false, 0); });
}
void BM_Top(benchmark::State& state) {
  runMode(state, [](Score& s) { return s.loadAllPathways({data().input}) && s.saveTopScoringPathways(1000); });
}
void BM_AllPairs(benchmark::State& state) {
  runMode(state, [](Score& s) { return s.loadAllPathways({data().input}) && s.saveAllPairsTopScoringPathways(5); });
}
void BM_Consecutive(benchmark::State& state) {
  runMode(state, [](Score& s) { return s.saveConsecutivePathways(kPathways); });
}
void BM_SubPathways(benchmark::State& state) {
  runMode(state, [](Score& s) { return s.saveAllSubPathways(); });
}

// Peak resident memory (MiB) of a child process that runs the consecutive
// mode over the whole of one input.
double seqPeakMiB(const std::string& input) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto score = newScore(data().dir.file("seq.Bfloat"));
    score->setInputFile(input);
    std::cerr.rdbuf(nullptr);
    ::_exit(score->saveConsecutivePathways(kPathways) ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss / 1024.0;
}

void BM_SeqPeakMemory(benchmark::State& state) {
  data();
  double small = 0, large = 0;
  for (auto _ : state) {
    small = seqPeakMiB(data().smallInput);
    large = seqPeakMiB(data().input);
  }
  state.counters["peak_MiB_50k"] = small;
  state.counters["peak_MiB_200k"] = large;
  state.counters["ratio_200k_50k"] = small > 0 ? large / small : 0;
}

// The memory figure first, while this process holds little.
BENCHMARK(BM_SeqPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScoreOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Threshold)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Top)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AllPairs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Consecutive)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SubPathways)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
