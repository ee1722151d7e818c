// hobrancel (lite and standard sets) as a child process on 20,000 pathways of
// 50 points along the arc of velquist_gen's benchmark phantom (its older
// set), beside its parts timed alone in another process: a plain read of the
// database, the volume loads (with the mask fold), a bare pass of the
// statistic set and a plain write. Target: at most 1.2 times the parts. Each
// figure is the best of three interleaved rounds, as the machine is shared.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "BaselineRatioReporter.h"
#include "ChildProcess.h"
#include "OlderBenchSet.h"
#include "legacy/sampler/DTIStatisticSets.h"

namespace {

// Each figure is measured once, on the first call to results(), and kept in a static, so the
// benchmark bodies only replay stored seconds as manual times. The executable has two roles:
// started with --parts it runs timeParts and writes a Parts record, otherwise it runs the
// benchmarks. results() starts both this program in its --parts role and hobrancel on one input
// file, for the lite set (index 0) and then the full set (index 1), in every round.
constexpr int kPathways = 20000;
constexpr int kPoints = 50;
constexpr int kRounds = 3;
const std::string kHobrancel = std::string(KELVANE_BINARY_DIR) + "/legacy/tools/hobrancel";

// Crosses a process boundary through the record file, so it holds plain numbers only. ok starts at
// 0, so an early return from timeParts reads as a failure in the parent.
struct Parts {
  int ok = 0;
  double read = 0, volumes = 0, statistics = 0, write = 0;
};

Parts timeParts(const std::string& params, const std::string& input, const std::string& output, bool all) {
  using kelvane::bench::cpuSince;
  Parts t;
  kelvane::bench::ToolInputs in;
  if (!in.load(params, input)) return t;
  t.read = in.readSeconds;
  t.volumes = in.volumeSeconds;
  const legacy::DTITractParamsFile* p = &in.p();
  legacy::DTIPathwayDatabase* db = in.db.get();
  const auto* tensors = in.tensors();
  const auto* fa = in.fa();
  const auto* pdf = in.pdf();
  // The clock starts only here because the load has already supplied its own read and volume
  // times.
  std::clock_t c = std::clock();
  if (all)
    legacy::DTIStatisticSets::computeAllStats(db, tensors, fa, pdf, nullptr, p->_min_nodes, p->_max_nodes,
                                              p->_end_voi_pos, p->_end_voi_size, false, false, "", "", p->_step_size,
                                              p->_path_weight, 1.0);
  else
    legacy::DTIStatisticSets::computeLiteStats(
        db, tensors, fa, pdf, nullptr, p->_min_nodes, p->_max_nodes, p->_end_voi_pos, p->_end_voi_size,
        p->_end_valid_cortex, p->_start_voi_pos, p->_start_voi_size, p->_start_valid_cortex, false, p->_step_size,
        p->_path_weight, 1.0, p->_fa_absorption_threshold, p->_absorption_rate_normal, p->_absorption_rate_penalty,
        p->_smoothness_std, p->_lin_mid_cl, p->_lin_width_cl, p->_uniform_s);
  t.statistics = cpuSince(c);
  // Restarted so that the write does not include the statistics.
  c = std::clock();
  t.ok = legacy::DTIPathwayIO::saveDatabase(db, in.origin, output.c_str()) ? 1 : 0;
  t.write = cpuSince(c);
  return t;
}

double partsOf(const Parts& p) { return p.read + p.volumes + p.statistics + p.write; }

struct Results {
  bool ok = false;
  Parts parts[2];  // lite, all
  double run[2] = {0, 0}, peakMB[2] = {0, 0};
};

const Results& results() {
  static const Results r = [] {
    Results out;
    kelvane::bench::OlderBenchSet set;
    const std::string input = set.dir.file("arc.dat");
    if (!set.ok || !set.writeArcDatabase(input, kPathways, kPoints, 5)) return out;
    for (int round = 0; round < kRounds; ++round)
      for (int k = 0; k < 2; ++k) {
        // These six arguments plus the program name make the argc of 7 that main tests for. The
        // record path appears twice: the child writes there and the parent reads it back.
        auto parts =
            kelvane::bench::runSelfInChild<Parts>({"--parts", set.older.params, input, set.dir.file("parts.dat"),
                                                   k == 1 ? "all" : "lite", set.dir.file("parts.record")},
                                                  set.dir.file("parts.record"));
        const auto run = kelvane::bench::runProgramInChild({kHobrancel, "-i", input, "-o", set.dir.file("out.dat"),
                                                            "-v", set.older.params, "-sH", k == 1 ? "all" : "lite"});
        // Three things can fail: the child process, the work inside it, and hobrancel. One failure
        // drops the earlier rounds too, since ok is still false.
        if (!parts.ok || !parts.report.ok || !run.ok) {
          std::fprintf(stderr, "a %s run failed (hobrancel status %d)\n", k == 1 ? "standard" : "lite", run.status);
          return out;
        }
        const Parts& p = parts.report;
        // The first round is taken unconditionally, as the initial sum of 0 would beat any real
        // one. The four times are replaced together, never one by one, so they belong to a single
        // round and add up to the total.
        if (round == 0 || p.read + p.volumes + p.statistics + p.write < partsOf(out.parts[k])) out.parts[k] = p;
        // Chosen independently of the parts' best round. The peak memory is that of the fastest
        // run, not the highest seen.
        if (round == 0 || run.cpuSeconds < out.run[k]) {
          out.run[k] = run.cpuSeconds;
          out.peakMB[k] = run.peakMB;
        }
      }
    out.ok = true;
    return out;
  }();
  return r;
}

double partsOf(int k) { return partsOf(results().parts[k]); }

void BM_PartsLite(benchmark::State& state) {
  if (!results().ok) return state.SkipWithError("a run failed");
  const Parts& p = results().parts[0];
  for (auto _ : state) state.SetIterationTime(partsOf(0));
  state.counters["read_s"] = p.read;
  state.counters["volumes_s"] = p.volumes;
  state.counters["statistics_s"] = p.statistics;
  state.counters["write_s"] = p.write;
}

void BM_Hobrancel(benchmark::State& state) {
  if (!results().ok) return state.SkipWithError("a run failed");
  // The argument doubles as the index into the results: 0 is lite, 1 is all.
  const int k = static_cast<int>(state.range(0));
  for (auto _ : state) state.SetIterationTime(results().run[k]);
  state.counters["cpu_s"] = results().run[k];
  state.counters["parts_s"] = partsOf(k);
  state.counters["statistics_s"] = results().parts[k].statistics;
  // Each set is compared with its own parts: 2.4 s against parts of 2.0 s gives 1.2.
  state.counters["vs_parts"] = results().run[k] / partsOf(k);
  state.counters["peak_MB"] = results().peakMB[k];
}

}  // namespace

BENCHMARK(BM_PartsLite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hobrancel)->ArgName("all")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The parts, run in a process of their own: --parts PARAMS INPUT OUTPUT all|lite RECORD.
  if (argc == 7 && std::string(argv[1]) == "--parts")
    return kelvane::bench::writeRecord(timeParts(argv[2], argv[3], argv[4], std::string(argv[5]) == "all"), argv[6])
               ? 0
               : 1;
  // The name is that of BM_PartsLite without its prefix, so the two must change together.
  kelvane::bench::BaselineRatioReporter reporter("PartsLite", "the lite set's parts");
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
