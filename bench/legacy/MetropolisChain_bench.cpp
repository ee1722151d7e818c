// The Metropolis chain on the older set of velquist_gen's benchmark phantom
// (96 x 96 x 60 voxels of 2 mm, a 60 mm quarter arc; the arc kept four voxels
// clear of the grid's faces), beside velquist_gen on the same phantom,
// interleaved in one run. Every run is a child process, its work timed by
// its own processor clock and its peak memory read by wait4, as velquist_gen's
// benchmark does (the set-up, volume loading, is left out). Reported per
// mutation, for 1 and 3 temperatures: proposals, accepted moves and growth
// steps per CPU second, acceptance rates, and the share of time spent in the
// whole-pathway terms (from a separate, profiled run); and the growth steps'
// rate against velquist_gen's (target: at least 0.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BaselineRatioReporter.h"
#include "ChildProcess.h"
#include "OlderBenchSet.h"
#include "OlderSamplerSetup.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"
#include "VelquistGenRun.h"
#include "legacy/pathlib/DTIPathwayDatabase.h"

namespace {

// results() does all the measuring on its first call, running velquist_gen and the chains in child
// processes and keeping their reports; the benchmark bodies only turn these into rates. chainWork
// is what a chain's child executes: it loads the volumes, builds the chain, times the sampling
// loop and returns the mutations' counts. CPU times are averaged over the rounds while counts come
// from the last round, which relies on the fixed seed making the rounds do equal work. One failed
// run stops the rest and leaves the benchmarks reporting an error.
constexpr unsigned kSeed = 20240611;
constexpr unsigned kVelquistSamples = 2000;
constexpr int kRounds = 2;
// Paired by position with the chain's mutation indexes 0 to 2, so the order must follow the order
// of the mutations in the chain.
const char* const kMutationKey[3] = {"translate", "isr", "esr"};

using Phantom = kelvane::bench::OlderBenchSet;

// results() makes the first call before it starts any child, so all runs work from one set of
// files.
const Phantom& phantom() {
  static Phantom p;
  return p;
}

// Returned from a child process, so it holds only numbers and a fixed character buffer, with no
// pointers or strings.
struct ChainReport {
  int ok = 0;
  unsigned long long proposals[3] = {0, 0, 0}, accepted[3] = {0, 0, 0}, rejected[3] = {0, 0, 0},
                     growth[3] = {0, 0, 0};
  double loopSeconds = 0, termsSeconds = 0;
  char error[256] = {0};
};

ChainReport chainWork(int temperatures, int steps, bool profile) {
  ChainReport rep;
  // Seeded in each run, so that rounds repeat the same random draws.
  std::srand(kSeed);
  kelvane::test::OlderSamplerVolumes v;
  // load() returns an error text, and an empty one means success.
  if (!v.load(phantom().older).empty()) return rep;
  legacy::DTIPathwayFactory factory;
  std::ostringstream log;
  const std::vector<double> temps = temperatures == 1 ? std::vector<double>{1.0} : std::vector<double>{1.0, 0.5, 0.25};
  auto chain = v.makeChain(factory, temps, &log);
  legacy::DTIPathwayTerms::Profile terms;
  if (profile) {
    // The chain and each of its mutations have terms of their own, so all must point to the one
    // profile for the total to be complete.
    chain->terms().setProfile(&terms);
    for (std::size_t i = 0; i < chain->getNumMutations(); ++i) chain->getMutation(i)->terms().setProfile(&terms);
  }
  legacy::DTIPathwayDatabase db;
  // Loading the volumes and building the chain are already done and stay out of the time.
  const std::clock_t c0 = std::clock();
  try {
    for (int j = 0; j < steps; ++j) {
      std::shared_ptr<legacy::DTIPathway> p = chain->computeNextPath();
      p->raiseUseCount();
      db.addPathway(std::move(p));
    }
  } catch (const std::exception& e) {
    // The exception cannot leave the child, so its text travels in the report, cut to 255
    // characters if longer. ok stays 0.
    std::snprintf(rep.error, sizeof rep.error, "%s", e.what());
    return rep;
  }
  rep.loopSeconds = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  rep.termsSeconds = std::chrono::duration<double>(terms.spent).count();
  for (std::size_t i = 0; i < 3; ++i) {
    rep.proposals[i] = chain->getProposalCount(i);
    rep.accepted[i] = chain->getAcceptedCount(i);
    rep.rejected[i] = chain->getRejectedCount(i);
    rep.growth[i] = chain->getMutation(i)->growthSteps();
  }
  rep.ok = 1;
  return rep;
}

// Despite its name, sum is the last round's report and not a total over rounds; cpu is the mean of
// the rounds and peakMB the last round's.
struct ChainResult {
  bool ok = false;
  double cpu = 0, peakMB = 0, termsShare = 0;
  ChainReport sum;
};

struct Results {
  bool ok = false;
  double velquistCpu = 0, velquistPeakMB = 0;
  kelvane::bench::VelquistReport velquist;
  ChainResult chain[2];  // 1 and 3 temperatures
};

const int kSteps[2] = {20000, 8000};

// All runs once, interleaved: rounds of velquist_gen, one chain, three
// chains; then a profiled run of each chain for the terms' share.
const Results& results() {
  static const Results r = [] {
    Results out;
    const Phantom& ph = phantom();
    if (!ph.ok) {
      std::fprintf(stderr, "cannot write the phantom\n");
      return out;
    }
    const std::string outN = ph.dir.file("run.Bfloat");
    const std::string params =
        kelvane::bench::paramsWithSamples(ph.files.params, kVelquistSamples, ph.dir.file("velquist_params.txt"));
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
      std::remove(outN.c_str());
      auto vq = kelvane::bench::runInChild<kelvane::bench::VelquistReport>(
          [&] { return kelvane::bench::velquistGenRun(params, outN, kSeed); });
      ok = vq.ok && vq.report.ok;
      if (!ok) std::fprintf(stderr, "velquist_gen run failed\n");
      out.velquist = vq.report;
      // Adds up to the mean: rounds of 3.0 s and 3.4 s contribute 1.5 and 1.7, giving 3.2.
      out.velquistCpu += vq.report.cpuSeconds / kRounds;
      out.velquistPeakMB = vq.peakMB;
      for (int k = 0; k < 2 && ok; ++k) {
        auto ch = kelvane::bench::runInChild<ChainReport>([&] { return chainWork(k == 0 ? 1 : 3, kSteps[k], false); });
        ok = ch.ok && ch.report.ok;
        if (!ok) std::fprintf(stderr, "chain run (%d temperatures) failed: %s\n", k == 0 ? 1 : 3, ch.report.error);
        out.chain[k].sum = ch.report;
        out.chain[k].cpu += ch.report.loopSeconds / kRounds;
        out.chain[k].peakMB = ch.peakMB;
      }
    }
    // Profiled runs supply only the share of time. Their seconds never enter cpu, so the cost of
    // profiling does not lower the rates.
    for (int k = 0; k < 2 && ok; ++k) {
      auto prof = kelvane::bench::runInChild<ChainReport>([&] { return chainWork(k == 0 ? 1 : 3, kSteps[k], true); });
      ok = prof.ok && prof.report.ok && prof.report.loopSeconds > 0;
      if (ok) out.chain[k].termsShare = prof.report.termsSeconds / prof.report.loopSeconds;
      if (!ok)
        std::fprintf(stderr, "profiled chain run (%d temperatures) failed: %s\n", k == 0 ? 1 : 3, prof.report.error);
      // Set only here, so a chain counts as good only once its profiled run has succeeded too.
      out.chain[k].ok = ok;
    }
    out.ok = ok && out.velquistCpu > 0;
    return out;
  }();
  return r;
}

double velquistStepsPerSecond() { return results().velquist.steps / results().velquistCpu; }

void BM_VelquistGenBaseline(benchmark::State& state) {
  const Results& r = results();
  if (!r.ok) {
    state.SkipWithError("a run failed");
    return;
  }
  for (auto _ : state) state.SetIterationTime(1.0 / velquistStepsPerSecond());
  state.counters["steps_per_cpu_s"] = velquistStepsPerSecond();
  state.counters["candidates_per_cpu_s"] = r.velquist.candidates / r.velquistCpu;
  state.counters["accepted_per_cpu_s"] = r.velquist.accepted / r.velquistCpu;
  state.counters["peak_MB"] = r.velquistPeakMB;
}

void BM_MetropolisChain(benchmark::State& state) {
  const Results& r = results();
  // Maps the number of temperatures to an index: 1 gives 0, and 3 gives 1.
  const int k = state.range(0) == 1 ? 0 : 1;
  if (!r.ok || !r.chain[k].ok) {
    state.SkipWithError("a run failed");
    return;
  }
  const ChainResult& c = r.chain[k];
  const double s = c.cpu;
  unsigned long long proposals = 0, accepted = 0, growth = 0;
  for (int i = 0; i < 3; ++i) {
    proposals += c.sum.proposals[i];
    accepted += c.sum.accepted[i];
    growth += c.sum.growth[i];
    const std::string m = kMutationKey[i];
    // Proposals that were neither accepted nor rejected are left out of the acceptance rate and
    // shown as refused. With 1000 proposals, 200 accepted and 600 rejected, acceptance is 200 /
    // 800 = 0.25 and the refused share is 1 - 0.8 = 0.2.
    const double counted = double(c.sum.accepted[i] + c.sum.rejected[i]);
    state.counters[m + "_proposals_per_cpu_s"] = c.sum.proposals[i] / s;
    state.counters[m + "_accepted_per_cpu_s"] = c.sum.accepted[i] / s;
    state.counters[m + "_steps_per_cpu_s"] = c.sum.growth[i] / s;
    state.counters[m + "_acceptance"] = counted > 0 ? c.sum.accepted[i] / counted : 0.0;
    state.counters[m + "_refused_share"] =
        c.sum.proposals[i] > 0 ? 1.0 - counted / double(c.sum.proposals[i]) : 0.0;
  }
  const double stepsPerSecond = growth / s;
  // The reported time is that of one growth step, the same unit as the baseline's, which makes the
  // two comparable.
  for (auto _ : state) state.SetIterationTime(1.0 / stepsPerSecond);
  state.counters["chain_steps_per_cpu_s"] = kSteps[k] / s;
  state.counters["proposals_per_cpu_s"] = proposals / s;
  state.counters["accepted_per_cpu_s"] = accepted / s;
  state.counters["growth_steps_per_cpu_s"] = stepsPerSecond;
  state.counters["terms_share"] = c.termsShare;
  state.counters["steps_vs_velquist"] = stepsPerSecond / velquistStepsPerSecond();
  state.counters["peak_MB"] = c.peakMB;
}

}  // namespace

BENCHMARK(BM_VelquistGenBaseline)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MetropolisChain)
    ->ArgName("temperatures")
    ->Arg(1)
    ->Arg(3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // Names BM_VelquistGenBaseline without its prefix, so a renaming must cover both.
  kelvane::bench::BaselineRatioReporter reporter("VelquistGenBaseline", "a velquist_gen growth step");
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
