// dremmoran beside velquist_gen on velquist_gen's benchmark phantom and its
// older set, both programs run as child processes: each run's processor
// time (wait4) less that of a run of 0 samples (the set-up: parameters and
// volumes), and its peak memory. Reported: stored samples per CPU second of
// the tempered chain (the older set's defaults with inverse temperatures 1,
// 0.5, 0.25) and of forward-step sampling (5-node pathways, any end point:
// its rejection draw is far costlier by design, so it is only reported),
// against velquist_gen's accepted pathways per CPU second (target for the
// chain: at least 0.25 of it). The runs are interleaved in three rounds and
// each figure is the best round's, as the machine is shared.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "BaselineRatioReporter.h"
#include "ChildProcess.h"
#include "OlderBenchSet.h"
#include "VelquistGenRun.h"

namespace {

constexpr unsigned kVelquistSamples = 20000;
constexpr unsigned kChainSamples = 2000;
constexpr unsigned kForwardSamples = 300;
constexpr int kRounds = 3;

const std::string kDremmoran = std::string(KELVANE_BINARY_DIR) + "/legacy/sampler/dremmoran";
const std::string kVelquistGen = std::string(KELVANE_BINARY_DIR) + "/tools/velquist_gen/velquist_gen";

// A copy of the older parameters file with the given values.
std::string olderParams(const kelvane::bench::OlderBenchSet& set, const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& values) {
  std::ifstream in(set.older.params);
  std::ostringstream out;
  for (std::string line; std::getline(in, line);) {
    for (const auto& [key, value] : values)
      if (line.rfind(key, 0) == 0) line = key + " " + value;
    out << line << "\n";
  }
  const std::string path = set.dir.file(name);
  std::ofstream(path) << out.str();
  return path;
}

struct Measured {
  bool ok = false;
  double samplesPerSecond = 0, cpu = 0, setupCpu = 0, peakMB = 0;
};

Measured runDremmoran(const kelvane::bench::OlderBenchSet& set, const std::string& kind, unsigned samples,
                      std::vector<std::pair<std::string, std::string>> values) {
  Measured m;
  values.emplace_back("Sampler Type (SISR, MCMC):", kind);
  auto zero = values;
  zero.emplace_back("Desired Samples:", "0");
  zero.emplace_back("Burn-In:", "0");
  values.emplace_back("Desired Samples:", std::to_string(samples));
  const std::vector<std::pair<std::string, std::string>> env = {{"KELVANE_TEST_SEED", "20240611"}};
  const auto setup = kelvane::bench::runProgramInChild(
      {kDremmoran, "-v", olderParams(set, kind + "_0.txt", zero), "-p", set.dir.file(kind + "_0.dat")}, env);
  const auto run = kelvane::bench::runProgramInChild(
      {kDremmoran, "-v", olderParams(set, kind + ".txt", values), "-p", set.dir.file(kind + ".dat")}, env);
  if (!setup.ok || !run.ok) {
    std::fprintf(stderr, "dremmoran %s failed (status %d, %d)\n", kind.c_str(), setup.status, run.status);
    return m;
  }
  m.ok = true;
  m.cpu = run.cpuSeconds - setup.cpuSeconds;
  m.setupCpu = setup.cpuSeconds;
  m.samplesPerSecond = samples / m.cpu;
  m.peakMB = run.peakMB;
  return m;
}

struct Results {
  bool ok = false;
  Measured velquist, chain, forward;
};

// The better of two measurements (a failed one never).
void keepBest(Measured& best, const Measured& m) {
  if (m.ok && (!best.ok || m.samplesPerSecond > best.samplesPerSecond)) best = m;
}

Measured runVelquist(const kelvane::bench::OlderBenchSet& set) {
  Measured m;
  const std::string params =
      kelvane::bench::paramsWithSamples(set.files.params, kVelquistSamples, set.dir.file("velquist.txt"));
  const std::string zero = kelvane::bench::paramsWithSamples(set.files.params, 0, set.dir.file("velquist_0.txt"));
  std::remove(set.dir.file("v0.Bfloat").c_str());
  std::remove(set.dir.file("v.Bfloat").c_str());
  const auto v0 =
      kelvane::bench::runProgramInChild({kVelquistGen, "--seed", "1", "-i", zero, "-p", set.dir.file("v0.Bfloat")});
  const auto v =
      kelvane::bench::runProgramInChild({kVelquistGen, "--seed", "1", "-i", params, "-p", set.dir.file("v.Bfloat")});
  if (!v0.ok || !v.ok) {
    std::fprintf(stderr, "velquist_gen failed (status %d, %d)\n", v0.status, v.status);
    return m;
  }
  return {true, kVelquistSamples / (v.cpuSeconds - v0.cpuSeconds), v.cpuSeconds - v0.cpuSeconds, v0.cpuSeconds,
          v.peakMB};
}

const Results& results() {
  static const Results r = [] {
    Results out;
    kelvane::bench::OlderBenchSet set;
    if (!set.ok) return out;
    for (int round = 0; round < kRounds; ++round) {
      keepBest(out.velquist, runVelquist(set));
      // The parameters file's defaults for the chain, with three temperatures.
      keepBest(out.chain, runDremmoran(set, "MCMC", kChainSamples,
                                       {{"Burn-In:", "100"},
                                        {"Skip Samples:", "5"},
                                        {"Save Out Spacing:", "100"},
                                        {"Start Path Tries:", "200"},
                                        {"Inv Temp Vec:", "[ 1, 0.5, 0.25 ]"}}));
      // Forward steps: short pathways ending anywhere in the grid.
      keepBest(out.forward, runDremmoran(set, "FORWARD_STEP", kForwardSamples,
                                         {{"Max Pathway Nodes:", "5"},
                                          {"Min Pathway Nodes:", "2"},
                                          {"End VOI Pos (ijk):", "47.5, 47.5, 29.5"},
                                          {"End VOI Size (ijk):", "95, 95, 59"}}));
    }
    out.ok = out.velquist.ok && out.chain.ok && out.forward.ok;
    return out;
  }();
  return r;
}

void report(benchmark::State& state, const Measured& m) {
  for (auto _ : state) state.SetIterationTime(1.0 / m.samplesPerSecond);
  state.counters["samples_per_cpu_s"] = m.samplesPerSecond;
  state.counters["run_cpu_s"] = m.cpu;
  state.counters["setup_cpu_s"] = m.setupCpu;
  state.counters["peak_MB"] = m.peakMB;
  state.counters["rate_vs_velquist"] = m.samplesPerSecond / results().velquist.samplesPerSecond;
}

void BM_VelquistGenBaseline(benchmark::State& state) {
  if (!results().velquist.ok) return state.SkipWithError("velquist_gen failed");
  report(state, results().velquist);
}

void BM_DremmoranChain(benchmark::State& state) {
  if (!results().ok) return state.SkipWithError("a run failed");
  report(state, results().chain);
}

void BM_DremmoranForwardStep(benchmark::State& state) {
  if (!results().ok) return state.SkipWithError("a run failed");
  report(state, results().forward);
}

}  // namespace

BENCHMARK(BM_VelquistGenBaseline)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DremmoranChain)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DremmoranForwardStep)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("VelquistGenBaseline", "a velquist_gen accepted pathway");
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
