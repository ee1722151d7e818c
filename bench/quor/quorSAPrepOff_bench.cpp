// quorSAPrepOff on 100,000 pathways of 100 points in a 40³ subvolume, as a
// process, beside a plain read of the same partition (loadPathwayBFLOAT in a
// loop, in this process) measured in the same run: the ratio of the
// program's processor time to the read's time is its cost of reading,
// voxelising and indexing over reading alone (target within 4x). Then the MPI build over four such partitions: its own
// timing of the indexing with 1 and 4 ranks (vs_one_rank: the aggregate rate
// over one rank's, target >= 3), and mpirun -n 4 as a whole process beside
// the serial program (vs_serial; mpirun's start-up of about a second is
// included there).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "BaselineRatioReporter.h"
#include "DTIPathway.h"
#include "DTIPathwayIO.h"
#include "QuorBench.h"
#include "QuorFixture.h"
#include "Subprocess.h"
#include "TempDir.h"

namespace {

constexpr int kPartitions = 4;
constexpr int kPerPartition = 100000;

struct Scene {
  kelvane::test::TempDir dir;
  kelvane::test::QuorFixtureFiles files;
  bool ok = false;
  Scene() {
    kelvane::test::QuorFixtureOptions o;
    o.benchmarkScene(kPartitions * kPerPartition);
    o.partitions = kPartitions;
    ok = kelvane::test::writeQuorFixture(dir.path(), o, &files).empty();
    ok = ok && ::system(("mkdir -p " + files.dir + "out/voxels").c_str()) == 0;
    // Every run reads the partitions from the page cache.
    for (const auto& p : files.partitions) kelvane::bench::warmFile(p.bfloat);
  }
  std::vector<std::string> args(const std::string& program) const {
    return {program, "-0", files.i0, "-r", files.raw, "--val", files.bvals, "--vec", files.bvecs, "-d", files.root,
            "-o", files.dir + "out", "-s", files.subText};
  }
};

const Scene& scene() {
  static Scene s;
  return s;
}

void BM_PlainRead_baseline(benchmark::State& state) {
  const Scene& s = scene();
  if (!s.ok) return state.SkipWithError("fixture not written");
  std::int64_t pathways = 0;
  for (auto _ : state) pathways += kelvane::bench::plainReadPathways(s.files.root);
  state.SetItemsProcessed(pathways);
}
BENCHMARK(BM_PlainRead_baseline)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Timed {
  double wall = 0;  // the whole process (mpirun included)
  double cpu = 0;   // processor time of the process and its children
  double scan = 0;  // the program's own "Intersection indexing took" figure
};

using kelvane::bench::childrenCpuSeconds;

Timed runTimed(const std::vector<std::string>& argv, benchmark::State& state) {
  kelvane::test::ProcessOptions po;
  po.timeoutSeconds = 600;
  po.env["ASAN_OPTIONS"] = "detect_leaks=0";
  po.env["HWLOC_COMPONENTS"] = "-gl,-opencl";  // no probing of X servers
  const double c0 = childrenCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  const kelvane::test::ProcessResult r = kelvane::test::runProcess(argv, po);
  Timed t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.cpu = childrenCpuSeconds() - c0;
  if (r.exitCode != 0) state.SkipWithError(("program failed: " + r.err.substr(0, 300)).c_str());
  const std::string key = "Intersection indexing took ";
  const std::size_t at = r.err.rfind(key);
  if (at != std::string::npos) t.scan = std::atof(r.err.c_str() + at + key.size());
  return t;
}

std::vector<std::string> mpirun(int n, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"mpirun", "--allow-run-as-root", "--oversubscribe", "-n", std::to_string(n)};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

enum class Clock { Wall, Cpu, OwnFigure };

// Runs the command once per iteration, each run timed by the given clock;
// returns pathways per second.
double timeRuns(benchmark::State& state, const std::vector<std::string>& argv, Clock clock, int pathwaysPerRun) {
  double total = 0;
  for (auto _ : state) {
    const Timed t = runTimed(argv, state);
    const double seconds = clock == Clock::Wall ? t.wall : clock == Clock::Cpu ? t.cpu : t.scan;
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double pathways = static_cast<double>(state.iterations()) * pathwaysPerRun;
  state.SetItemsProcessed(static_cast<std::int64_t>(pathways));
  return total > 0 ? pathways / total : 0.0;
}

double g_serialRate = 0;   // pathways per second of the serial program, whole process
double g_oneRankRate = 0;  // pathways per second of one MPI rank's indexing

// The serial build as a whole process, by its processor time (on a shared
// machine its wall time measures the neighbours as much as the program).
void BM_PrepOffSerial(benchmark::State& state) {
  const Scene& s = scene();
  if (!s.ok) return state.SkipWithError("fixture not written");
  g_serialRate = timeRuns(state, s.args(kelvane::test::programPath("quor/prepoff/quorSAPrepOff_serial")), Clock::Cpu,
                          kPerPartition);
}
BENCHMARK(BM_PrepOffSerial)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The MPI build's own timing of the indexing (start-up excluded), with n
// ranks over n partitions; vs_one_rank: aggregate rate over one rank's.
void BM_PrepOffMPIScan(benchmark::State& state) {
  const Scene& s = scene();
  if (!s.ok) return state.SkipWithError("fixture not written");
  const int n = static_cast<int>(state.range(0));
  const std::string program = kelvane::test::programPath("quor/prepoff/quorSAPrepOff");
  const double rate = timeRuns(state, mpirun(n, s.args(program)), Clock::OwnFigure, n * kPerPartition);
  if (n == 1) g_oneRankRate = rate;
  if (g_oneRankRate > 0) state.counters["vs_one_rank"] = rate / g_oneRankRate;
}
BENCHMARK(BM_PrepOffMPIScan)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// mpirun -n 4 as a whole process, by the wall clock (its start-up
// included); vs_serial: the aggregate rate over the serial program's.
void BM_PrepOffMPI4Process(benchmark::State& state) {
  const Scene& s = scene();
  if (!s.ok) return state.SkipWithError("fixture not written");
  const std::string program = kelvane::test::programPath("quor/prepoff/quorSAPrepOff");
  const double rate = timeRuns(state, mpirun(kPartitions, s.args(program)), Clock::Wall, kPartitions * kPerPartition);
  if (g_serialRate > 0) state.counters["vs_serial"] = rate / g_serialRate;
}
BENCHMARK(BM_PrepOffMPI4Process)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("_baseline", "a plain read of the partition");
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
