// quorSA on the fixture generator's benchmark scene: 20,000 random straight
// pathways of 100 points and the fixture's three bundles in a 40³
// subvolume, K = 60 measurements with noise, 1 mm tubes, the test seed,
// stall convergence off.
//
// Steps: the search's step in process (the serial build's code), steps per
// second and its "ms/i" (1000 × time of the rounds / steps, as the
// program's report computes it) beside an add-then-remove pair of the same
// candidates' sub-fascicles on the same model (target: a step within 2x of
// a pair; a rejected addition costs a cut and a pair, an accepted change one
// fascicle change).
//
// Strong scaling: the scene's partition copied into P partitions (P = 1, 2,
// 4, 8, 16) with their indexes, a fixed total of voxel iterations split
// evenly over the ranks, time_elect above the run (one election at the
// end), each run a whole process by the wall clock beside quorSA_serial
// doing the whole total on one copy: speed-up T_serial / T_P, efficiency
// T_serial / (P·T_P) (target >= 80% at 8 ranks) and aggregate steps per
// second; then, as the cost of running in parallel alone, each rank count
// against quorSA_serial doing one rank's share, T_serial(I/P) / T_P. On a
// shared machine the neighbours' load shows in these figures.
//
// Output folder: the same serial search (one model save per voxel
// iteration) with its output folder on the disk (under TMPDIR, or /tmp) and
// in memory (a tmpfs, /dev/shm), whole processes by the wall clock, the two
// alternated; the medians side by side and their ratio (target <= 1.15).
// Filter with --benchmark_filter=OutputFolder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/vfs.h>

#include <boost/make_shared.hpp>

#include "BaselineRatioReporter.h"
#include "Comm.h"
#include "QuorFixture.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "quorAlg.h"
#include "quorSA2.h"

namespace {

constexpr int kMaxRanks = 16;
constexpr int kGroups = 40;  // voxel iterations of the step benchmarks
constexpr int kRounds = 2, kSteps = 50;
// The strong-scaling total: about a minute of the serial program here.
constexpr int kScalingIterations = 3200;
const char* const kSeed = "4242";

struct Scene {
  kelvane::test::TempDir dir;
  kelvane::test::QuorFixtureFiles files;
  std::string out;  // partitions' indexes and the model files
  bool ok = false;
  Scene() {
    kelvane::test::QuorFixtureOptions o;
    o.benchmarkScene(20000);
    o.bundles = true;
    o.setMeasurements(60);
    o.noise = 5.0;
    ok = kelvane::test::writeQuorFixture(dir.file("data"), o, &files).empty();
    out = dir.file("out");
    std::filesystem::create_directories(out + "/voxels");
    // Partition 0's index, then every partition a copy of partition 0.
    kelvane::test::ProcessOptions po;
    po.timeoutSeconds = 600;
    ok = ok && kelvane::test::runProcess(dataArgs(kelvane::test::programPath("quor/prepoff/quorSAPrepOff_serial")), po)
                       .exitCode == 0;
    for (int r = 1; ok && r < kMaxRanks; ++r) {
      std::error_code ec;
      const std::string n = std::to_string(r);
      std::filesystem::copy_file(files.root, files.dir + "run_" + n + ".Bfloat",
                                 std::filesystem::copy_options::overwrite_existing, ec);
      std::filesystem::copy_file(out + "/voxels/vox_0.off", out + "/voxels/vox_" + n + ".off",
                                 std::filesystem::copy_options::overwrite_existing, ec);
      ok = !ec;
    }
  }
  // The observation, database and output directory. No gray-matter volume:
  // every pathway's ends are its anchors, so each candidate offers its whole
  // length.
  std::vector<std::string> dataArgs(const std::string& program) const {
    return {program, "-0", files.i0, "-r", files.raw, "--val", files.bvals, "--vec", files.bvecs, "-m", files.mask,
            "-d", files.root, "-s", files.subText, "-o", out};
  }
  std::vector<std::string> args(const std::string& program, const std::string& schedule = "1,1,2,50") const {
    std::vector<std::string> a = dataArgs(program);
    a.insert(a.end(), {"-w", "0", "--std", "10", "--diameter", "1", "--minpts", "5", "-t", schedule, "--time_elect",
                       "100000", "--convRunLengthVG", "0", "--convRunLength", "0"});
    return a;
  }
  // The search in process, seeded with the test seed.
  std::unique_ptr<quorSA2> search() const {
    std::filesystem::remove(out + "/model.pid");
    std::vector<std::string> a = args("quorSA");
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    int argc = static_cast<int>(argv.size());
    char** p = argv.data();
    ::setenv("KELVANE_TEST_SEED", kSeed, 1);
    auto sa = std::make_unique<quorSA2>();
    sa->StartMPI(quor::startComm(argc, p));
    sa->ParseCmdLine(argc, p);
    sa->Init();
    sa->SetUpSearch();
    return sa;
  }
};

const Scene& scene() {
  static Scene s;
  return s;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// An add-then-remove pair of each sub-fascicle of the candidates of the
// groups the search visits first, on the search's starting model.
void BM_AddRemovePair_baseline(benchmark::State& state) {
  const Scene& s = scene();
  if (!s.ok) return state.SkipWithError("scene not written");
  auto sa = s.search();
  const quorData& I = sa->observation();
  std::vector<spVFasc> fascicles;
  for (int k = 0; k < kGroups; ++k) {
    quorModelDelta dS;
    VecOff offsets;
    VecVF fasc;
    VecVxType types;
    int g = -1;
    sa->FillModelDeltaFromVoxels(dS, offsets, fasc, types, g);
    for (std::size_t c = 0; c < offsets.size(); ++c) {
      std::vector<quorPID> subs;
      quorPDBManager::findAllSubFasc(subs, quorPID(0, offsets[c], 0, 0), fasc[c], types[c], I, 5, 1.0f);
      for (const quorPID& id : subs) {
        auto vf = boost::make_shared<quorVoxFasc>();
        if (quorPDBManager::getSubFascFromFasc(*vf, id, fasc[c], 1.0f)) fascicles.push_back(vf);
      }
    }
  }
  if (fascicles.empty()) return state.SkipWithError("no sub-fascicles");
  quorModel2 S;
  S.CreateFromI(I, 200.0f, 0.0f, 1.0f);
  std::unique_ptr<DTIVolume<float>> cache = quor::newScoreCache(I);
  double sum = 0;
  S.init(I, cache.get(), sum, false);
  const spPID id(new quorPID(0, 0, 0, 1));
  std::size_t next = 0, voxels = 0;
  for (auto _ : state) {
    const spVFasc& vf = fascicles[next++ % fascicles.size()];
    S.addFascicle(vf, id, I, cache.get(), sum);
    S.removeFascicle(vf, id, I, cache.get(), sum);
    voxels += vf->vV.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["voxels_per_fascicle"] = static_cast<double>(voxels) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AddRemovePair_baseline)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The search's rounds of steps over the same groups; each benchmark
// iteration is one step, timed in rounds.
void BM_SearchStep(benchmark::State& state) {
  const Scene& s = scene();
  if (!s.ok) return state.SkipWithError("scene not written");
  auto sa = s.search();
  double inner = 0, loading = 0;
  std::uint64_t steps = 0, accepted = 0;
  int groups = 0;
  // Google Benchmark counts iterations; the steps come in rounds, so each
  // round's time is spread over its steps.
  while (state.KeepRunningBatch(kRounds * kSteps)) {
    quorModelDelta dS;
    VecOff offsets;
    VecVF fasc;
    VecVxType types;
    int g = -1;
    const auto t0 = Clock::now();
    sa->FillModelDeltaFromVoxels(dS, offsets, fasc, types, g);
    const auto t1 = Clock::now();
    sa->ResetGroupConvergence();
    const std::size_t before = sa->model()._vvf.vPID.size();
    unsigned int done = 0;
    for (int round = 0; round < kRounds; ++round) done += sa->RunInnerVoxSteps(offsets, fasc, types, dS);
    const auto t2 = Clock::now();
    loading += seconds(t0, t1);
    inner += seconds(t1, t2);
    steps += done;
    accepted += sa->model()._vvf.vPID.size() != before;
    ++groups;
    state.SetIterationTime(seconds(t1, t2) * (kRounds * kSteps) / std::max(1u, done));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(steps));
  state.counters["ms/i"] = 1000.0 * inner / static_cast<double>(steps);
  state.counters["steps_per_s"] = static_cast<double>(steps) / inner;
  state.counters["load_ms_per_group"] = 1000.0 * loading / groups;
  state.counters["model_fascicles"] = static_cast<double>(sa->model()._vvf.vPID.size());
}
BENCHMARK(BM_SearchStep)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(2.0);

// ----- strong scaling ---------------------------------------------------------

double g_serialSeconds = 0;

double runWall(const std::vector<std::string>& argv, benchmark::State& state) {
  kelvane::test::ProcessOptions po;
  po.timeoutSeconds = 1200;
  po.env["KELVANE_TEST_SEED"] = kSeed;
  po.env["HWLOC_COMPONENTS"] = "-gl,-opencl";  // no probing of X servers
  po.env["ASAN_OPTIONS"] = "detect_leaks=0";
  const auto t0 = Clock::now();
  const kelvane::test::ProcessResult r = kelvane::test::runProcess(argv, po);
  const double t = seconds(t0, Clock::now());
  if (r.exitCode != 0) state.SkipWithError(("quorSA failed: " + r.err.substr(r.err.size() > 600 ? r.err.size() - 600 : 0)).c_str());
  return t;
}

std::string schedule(int iterations) {
  return "1," + std::to_string(iterations) + "," + std::to_string(kRounds) + "," + std::to_string(kSteps);
}

void BM_ScalingSerial(benchmark::State& state) {
  const Scene& s = scene();
  if (!s.ok) return state.SkipWithError("scene not written");
  for (auto _ : state) {
    std::filesystem::remove(s.out + "/model.pid");
    const double t = runWall(s.args(kelvane::test::programPath("quor/search/quorSA_serial"),
                                    schedule(kScalingIterations)),
                             state);
    state.SetIterationTime(t);
    g_serialSeconds = t;
  }
  state.counters["steps_per_s"] = static_cast<double>(kScalingIterations) * kRounds * kSteps / g_serialSeconds;
}
BENCHMARK(BM_ScalingSerial)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// T_P of each rank count, for the same-work rows below.
std::map<int, double> g_mpiSeconds;

void BM_ScalingMPI(benchmark::State& state) {
  const Scene& s = scene();
  if (!s.ok) return state.SkipWithError("scene not written");
  const int P = static_cast<int>(state.range(0));
  double t = 0;
  for (auto _ : state) {
    std::filesystem::remove(s.out + "/model.pid");
    std::vector<std::string> argv = {"mpirun", "--allow-run-as-root", "--oversubscribe", "-n", std::to_string(P)};
    const std::vector<std::string> a =
        s.args(kelvane::test::programPath("quor/search/quorSA"), schedule(kScalingIterations / P));
    argv.insert(argv.end(), a.begin(), a.end());
    t = runWall(argv, state);
    state.SetIterationTime(t);
  }
  state.counters["steps_per_s"] = static_cast<double>(kScalingIterations) * kRounds * kSteps / t;
  g_mpiSeconds[P] = t;
  if (g_serialSeconds > 0) {
    state.counters["speedup"] = g_serialSeconds / t;
    state.counters["efficiency"] = g_serialSeconds / (P * t);
  }
}
BENCHMARK(BM_ScalingMPI)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// ----- the cost of running in parallel ---------------------------------------
// The strong-scaling rows split a fixed total of voxel iterations, and a
// voxel iteration's cost changes as the search goes on (the model, and with
// it each step's work, grows), so P ranks each doing I/P iterations need not
// do 1/P of the serial run's work, and the efficiency there can even pass 1.
// Each rank count is set here against the serial build doing the same
// per-rank work, T_serial(I/P) / T_P: 1 when running in parallel (start-up,
// the election, waiting for the slowest rank) costs nothing.
void BM_ScalingSameWorkPerRank(benchmark::State& state) {
  const Scene& s = scene();
  if (!s.ok) return state.SkipWithError("scene not written");
  const int P = static_cast<int>(state.range(0));
  const auto mpi = g_mpiSeconds.find(P);
  if (mpi == g_mpiSeconds.end()) return state.SkipWithError("needs the BM_ScalingMPI row of this rank count");
  double t = 0;
  for (auto _ : state) {
    // One rank's share of one rank is the whole serial run, timed above.
    if (P == 1 && g_serialSeconds > 0) {
      t = g_serialSeconds;
    } else {
      std::filesystem::remove(s.out + "/model.pid");
      t = runWall(s.args(kelvane::test::programPath("quor/search/quorSA_serial"), schedule(kScalingIterations / P)),
                  state);
    }
    state.SetIterationTime(t);
  }
  state.counters["T_P_s"] = mpi->second;
  state.counters["T_serial(I/P)/T_P"] = t / mpi->second;
}
BENCHMARK(BM_ScalingSameWorkPerRank)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// ----- output folder on the disk and in memory --------------------------------

constexpr int kOutputIterations = 400;  // voxel iterations, each saving model.pid
constexpr int kOutputPairs = 5;          // disk and memory runs, alternated
constexpr long kTmpfsMagic = 0x01021994;

// A fresh folder under base holding a copy of the scene's voxel-group index,
// the search's output folder; empty when base is not on the kind of file
// system asked for.
std::string outputFolderOn(const std::string& base, bool inMemory, const Scene& s, std::string& why) {
  struct statfs fs;
  if (::statfs(base.c_str(), &fs) != 0 || (fs.f_type == kTmpfsMagic) != inMemory) {
    why = base + (inMemory ? " is not a tmpfs" : " is not on a disk (set TMPDIR to a folder on one)");
    return {};
  }
  std::string templ = base + "/kelvane-bench-out-XXXXXX";
  if (!::mkdtemp(templ.data())) {
    why = "cannot create a folder under " + base;
    return {};
  }
  std::error_code ec;
  std::filesystem::create_directories(templ + "/voxels", ec);
  std::filesystem::copy_file(s.out + "/voxels/vox_0.off", templ + "/voxels/vox_0.off", ec);
  if (ec) why = "cannot copy the index into " + templ;
  return ec ? std::string() : templ;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_OutputFolder_DiskBesideMemory(benchmark::State& state) {
  const Scene& s = scene();
  if (!s.ok) return state.SkipWithError("scene not written");
  const char* tmp = std::getenv("TMPDIR");
  std::string why;
  const std::string disk = outputFolderOn(tmp && *tmp ? tmp : "/tmp", false, s, why);
  const std::string memory = disk.empty() ? std::string() : outputFolderOn("/dev/shm", true, s, why);
  std::vector<double> onDisk, inMemory;
  for (auto _ : state) {
    if (memory.empty()) {
      state.SkipWithError(why.c_str());
      break;
    }
    for (int pair = 0; pair < kOutputPairs; ++pair)
      for (const std::string& folder : {disk, memory}) {
        std::filesystem::remove(folder + "/model.pid");
        std::vector<std::string> a = s.args(kelvane::test::programPath("quor/search/quorSA_serial"),
                                            schedule(kOutputIterations));
        *std::find(a.begin(), a.end(), s.out) = folder;
        (folder == disk ? onDisk : inMemory).push_back(runWall(a, state));
      }
    state.SetIterationTime(median(onDisk) + median(inMemory));
  }
  for (const std::string& folder : {disk, memory}) {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
  if (onDisk.empty() || inMemory.empty()) return;
  state.counters["disk_s"] = median(onDisk);
  state.counters["memory_s"] = median(inMemory);
  state.counters["disk_over_memory"] = median(onDisk) / median(inMemory);
  state.counters["saves"] = kOutputIterations;
}
BENCHMARK(BM_OutputFolder_DiskBesideMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The step against the pair; the scaling runs carry their own figures.
class Reporter : public kelvane::bench::BaselineRatioReporter {
 public:
  Reporter() : BaselineRatioReporter("_baseline", "an add-then-remove pair") {}
  void ReportRuns(const std::vector<Run>& runs) override {
    if (!runs.empty() && (runs.front().benchmark_name().rfind("BM_Scaling", 0) == 0 ||
                          runs.front().benchmark_name().rfind("BM_OutputFolder", 0) == 0))
      ConsoleReporter::ReportRuns(runs);
    else
      BaselineRatioReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Reporter reporter;
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
