// pindrosel as a child process on 20,000 pathways of 50 points along the
// arc of velquist_gen's benchmark phantom (its older set), beside its parts
// timed alone in another process: a plain read of the database, the volume
// loads (with the mask fold), the generation pass, a bare scoring pass (the
// three measures) per grid point and a plain write of the kept pathways.
// Targets: a run of 1 or 3 grid points at most 1.2 times its parts;
// "-ns 1000000" adds at most 10 % to a grid point (measured both as the
// difference of two runs and, steadier, as the draws timed alone). Every
// figure is the best of three interleaved rounds, as the machine is shared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "BaselineRatioReporter.h"
#include "ChildProcess.h"
#include "OlderBenchSet.h"
#include "legacy/pathlib/DTIStats.h"
#include "legacy/sampler/DTIMutationClosedCCB.h"
#include "legacy/sampler/DTISamplerGeometry.h"
#include "legacy/tools/DTIDatabaseResampler.h"

namespace {

// Compares the CPU time of pindrosel runs with the summed cost of the steps they consist of. The
// first benchmark to call results() builds the data set, runs all the child processes and keeps
// the figures in a function static; the benchmarks themselves do no work and hand stored seconds
// to the library as manual time. This executable plays two roles: started with --parts, main runs
// timeParts and writes a Parts record, which the benchmark process gets back through
// runSelfInChild. partsFor then scales the record to a number of grid points and is the
// denominator of vs_parts.
constexpr int kPathways = 20000;
constexpr int kPoints = 50;
constexpr int kRounds = 3;
const std::string kPindrosel = std::string(KELVANE_BINARY_DIR) + "/legacy/tools/pindrosel";

// Crosses from the --parts process to its parent through a record, so it holds plain numbers and
// no pointers, which would mean nothing in another process. Times are CPU seconds; ok starts at 0,
// so a Parts returned early reads as a failure.
struct Parts {
  int ok = 0;
  double read = 0, volumes = 0, generation = 0, scoring = 0, write = 0, draws = 0;
  int kept = 0;
  // Used to pick the best round. draws stays out of the sum because the runs set against the parts
  // pass "-ns 0".
  double total() const { return read + volumes + generation + scoring + write; }
};

// The stages feed one another and must keep their order: g is subtracted in w, and w decides which
// pathways are written and drawn.
Parts timeParts(const std::string& params, const std::string& input, const std::string& output) {
  using kelvane::bench::cpuSince;
  Parts t;
  kelvane::bench::ToolInputs in;
  // An unreadable database still yields a record, with ok at 0, which is why the parent checks the
  // report's ok besides the child's.
  if (!in.load(params, input)) return t;
  t.read = in.readSeconds;
  t.volumes = in.volumeSeconds;
  const legacy::DTITractParamsFile* p = &in.p();
  const legacy::DTIPathwayDatabase* db = in.db.get();
  const auto* tensors = in.tensors();
  const auto* fa = in.fa();
  const auto* pdf = in.pdf();
  const int n = db->getNumFibers();
  const legacy::DTIVector voxel = legacy::DTISamplerGeometry::voxelSize(tensors);
  // Sized before the clock starts, as w is below, so that allocation counts for neither pass.
  std::vector<double> g(static_cast<std::size_t>(n));
  std::clock_t c = std::clock();
  for (int l = 0; l < n; ++l)
    g[l] = legacy::DTIMutationClosedCCB::getPrevPathLogProb(
        db->getPathway(l), nullptr, tensors, fa, pdf, p->_end_voi_pos, p->_end_voi_size, p->_end_valid_cortex, voxel,
        p->_path_weight, p->_min_nodes, p->_fa_absorption_threshold, 0, 0, false, p->_lin_mid_cl, p->_lin_width_cl,
        p->_uniform_s);
  t.generation = cpuSince(c);
  std::vector<double> w(static_cast<std::size_t>(n));
  // The centre grid point's: its kDisp value, LinMidCl, stands for LinWidthCl.
  const double width = p->_lin_mid_cl;
  c = std::clock();
  for (int l = 0; l < n; ++l) {
    legacy::DTIPathway* path = db->getPathway(l);
    // The measures are logarithms, so adding three and subtracting g[l] gives the log of their
    // product over the generation probability. An infinite or NaN term leaves w[l] non-finite, and
    // the pathway is dropped below.
    w[l] = legacy::DTIStats::computeLogAbsorptionWeight(
               path, -1, fa, p->_end_voi_pos, p->_end_voi_size, p->_end_valid_cortex, p->_start_voi_pos,
               p->_start_voi_size, p->_start_valid_cortex, p->_min_nodes, -1, -1, p->_fa_absorption_threshold,
               p->_absorption_rate_normal, p->_absorption_rate_penalty) +
           legacy::DTIStats::computeLogPrior(path, -1, -1, 1.0, false, p->_smoothness_std, -1, -1, -1.0, 0.0) +
           legacy::DTIStats::computeLogLikelihood(path, -1, -1, -1, tensors, fa, p->_end_voi_pos, p->_end_voi_size,
                                                  false, p->_min_nodes, 1.0, false, -1, -1, pdf, p->_lin_mid_cl, width,
                                                  p->_uniform_s) -
           g[l];
  }
  t.scoring = cpuSince(c);
  // The clock restarts before out is built, so the filtering and the statistic's setup count as
  // writing, along with the save.
  c = std::clock();
  legacy::DTIPathwayDatabase out;
  out.addStatisticHeader(
      std::make_unique<legacy::DTIPathwayStatisticHeader>("Weight", "Local Weight", true, false, true, 0));
  for (int l = 0; l < n; ++l) {
    if (!std::isfinite(w[l])) continue;
    const auto& path = db->getPathwayShared(l);
    // Room for one statistic, matching the single header added to out.
    path->initializePathStatistics(1, out.getStatisticHeaders(), false);
    path->setPathStatistic(0, 1.0);
    out.addPathway(path);
  }
  t.ok = legacy::DTIPathwayIO::saveDatabase(&out, in.origin, output.c_str()) ? 1 : 0;
  t.write = cpuSince(c);
  t.kept = out.getNumFibers();
  // A million weighted draws from the kept pathways, highest weight first.
  std::vector<legacy::DTIDatabaseResampler::PathSample> samples;
  // The index is the pathway's place in db, not in out: if pathway 0 is dropped, pathway 1 comes
  // first in out but keeps index 1 here. Leaving out NaN also matters to the sort, whose
  // comparison would not be a valid ordering with it.
  for (int l = 0; l < n; ++l)
    if (std::isfinite(w[l])) samples.push_back({w[l], static_cast<unsigned>(l)});
  std::stable_sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.weight > b.weight; });
  legacy::DTIDatabaseResampler::Selection drawn;
  std::ostringstream quiet;
  // Started after the sort, so the draws are timed without it.
  c = std::clock();
  legacy::DTIDatabaseResampler::drawWithReplacement(samples, 1000000, drawn, quiet);
  t.draws = cpuSince(c);
  return t;
}

struct Results {
  bool ok = false;
  Parts parts;
  double one = 0, three = 0, draws = 0, peakMB = 0;
};

// Measured once, on the first call. A failure is kept too: ok stays false, nothing is retried and
// each benchmark skips with an error.
const Results& results() {
  static const Results r = [] {
    Results out;
    kelvane::bench::OlderBenchSet set;
    const std::string input = set.dir.file("arc.dat");
    if (!set.ok || !set.writeArcDatabase(input, kPathways, kPoints, 5)) return out;
    auto run = [&](std::vector<std::string> args) {
      std::vector<std::string> argv = {kPindrosel, "-i", set.older.params, "-o", "res"};
      argv.insert(argv.end(), args.begin(), args.end());
      argv.push_back(input);
      return kelvane::bench::runProgramInChild(argv, {{"KELVANE_TEST_SEED", "3"}}, set.dir.path());
    };
    const double kNone = 1e300;
    // Larger than any real time, so the first round always replaces them. If a run fails they may
    // remain, but ok is then false and no benchmark reads them.
    out.one = out.three = out.draws = kNone;
    double bestParts = kNone;
    for (int round = 0; round < kRounds; ++round) {
      auto parts = kelvane::bench::runSelfInChild<Parts>(
          {"--parts", set.older.params, input, set.dir.file("parts.dat"), set.dir.file("parts.record")},
          set.dir.file("parts.record"));
      const auto one = run({"-ns", "0"});
      const auto three = run({"-ns", "0", "-kSmoothRange", "0.1", "-kSmoothStep", "0.1"});
      const auto draws = run({"-ns", "1000000"});
      // One failed run discards all rounds, so no figure rests on fewer than kRounds of them.
      if (!parts.ok || !parts.report.ok || !one.ok || !three.ok || !draws.ok) {
        std::fprintf(stderr, "a run failed (pindrosel status %d, %d, %d)\n", one.status, three.status, draws.status);
        return out;
      }
      // The record is taken whole from the cheapest round rather than stage by stage, so its
      // stages belong together: of totals 5.0, 4.6 and 4.9 s, everything comes from the second.
      if (parts.report.total() < bestParts) {
        bestParts = parts.report.total();
        out.parts = parts.report;
      }
      out.one = std::min(out.one, one.cpuSeconds);
      out.three = std::min(out.three, three.cpuSeconds);
      out.draws = std::min(out.draws, draws.cpuSeconds);
      // Overwritten each round, so this is the last round's figure and not a minimum.
      out.peakMB = three.peakMB;
    }
    out.ok = true;
    return out;
  }();
  return r;
}

// Reading, volumes and generation are paid once per run, scoring and writing once per grid point.
// With 3 s for the former and 2 s for the latter, one point costs 5 s and three cost 9 s.
double partsFor(int gridPoints) {
  const Parts& p = results().parts;
  return p.read + p.volumes + p.generation + gridPoints * (p.scoring + p.write);
}

void BM_PartsOneGridPoint(benchmark::State& state) {
  if (!results().ok) return state.SkipWithError("a run failed");
  const Parts& p = results().parts;
  for (auto _ : state) state.SetIterationTime(partsFor(1));
  state.counters["read_s"] = p.read;
  state.counters["volumes_s"] = p.volumes;
  state.counters["generation_s"] = p.generation;
  state.counters["scoring_s"] = p.scoring;
  state.counters["write_s"] = p.write;
  state.counters["kept"] = p.kept;
}

void BM_Pindrosel(benchmark::State& state) {
  if (!results().ok) return state.SkipWithError("a run failed");
  const int points = static_cast<int>(state.range(0));
  // Arguments other than 1 would get the three-point time, so a new Arg needs a run of its own in
  // results().
  const double cpu = points == 1 ? results().one : results().three;
  for (auto _ : state) state.SetIterationTime(cpu);
  state.counters["cpu_s"] = cpu;
  state.counters["vs_parts"] = cpu / partsFor(points);
  if (points == 3) state.counters["peak_MB"] = results().peakMB;
}

void BM_PindroselDrawsOneMillion(benchmark::State& state) {
  if (!results().ok) return state.SkipWithError("a run failed");
  const Parts& p = results().parts;
  for (auto _ : state) state.SetIterationTime(results().draws);
  state.counters["cpu_s"] = results().draws;
  // With runs of 5.3 and 5.1 s and a grid point of 2 s this gives 0.1. Noise in either run can
  // push the small difference below zero, which draws_alone_s avoids.
  state.counters["added_to_grid_point"] = (results().draws - results().one) / (p.scoring + p.write);
  state.counters["draws_alone_s"] = p.draws;
  state.counters["draws_alone_vs_grid_point"] = p.draws / (p.scoring + p.write);
}

}  // namespace

// Without UseManualTime the library would report the time of the near-empty loop instead of the
// stored seconds.
BENCHMARK(BM_PartsOneGridPoint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pindrosel)
    ->ArgName("grid_points")
    ->Arg(1)
    ->Arg(3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PindroselDrawsOneMillion)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The parts, run in a process of their own: --parts PARAMS INPUT OUTPUT RECORD.
  if (argc == 6 && std::string(argv[1]) == "--parts")
    return kelvane::bench::writeRecord(timeParts(argv[2], argv[3], argv[4]), argv[5]) ? 0 : 1;
  // The first string matches the baseline's function name without its BM_ prefix; rename the two
  // together.
  kelvane::bench::BaselineRatioReporter reporter("PartsOneGridPoint", "its parts for one grid point");
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
