// quorError_serial's partition scan (no model file: every pathway of the
// partition voxelised as a 1 mm tube and added to the network) on 20,000
// pathways of 100 points in a 40³ subvolume, as a process timed by its
// processor time (start-up, the empty network's score and the maps
// included), beside a plain read of the same partition (loadPathwayBFLOAT in
// a loop, in this process) in the same run. Pathways per second; no target.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "BaselineRatioReporter.h"
#include "DTIPathway.h"
#include "DTIPathwayIO.h"
#include "QuorBench.h"
#include "QuorFixture.h"
#include "Subprocess.h"
#include "TempDir.h"

namespace {

constexpr int kPathways = 20000;

struct Scene {
  kelvane::test::TempDir dir;
  kelvane::test::QuorFixtureFiles files;
  bool ok = false;
  Scene() {
    kelvane::test::QuorFixtureOptions o;
    o.benchmarkScene(kPathways);
    ok = kelvane::test::writeQuorFixture(dir.path(), o, &files).empty();
    ok = ok && ::system(("mkdir -p " + files.dir + "out").c_str()) == 0;
    kelvane::bench::warmFile(files.root);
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

using kelvane::bench::childrenCpuSeconds;

void BM_QuorErrorScan(benchmark::State& state) {
  const Scene& s = scene();
  if (!s.ok) return state.SkipWithError("fixture not written");
  const std::string out = s.files.dir + "out";
  const std::vector<std::string> argv = {kelvane::test::programPath("quor/error/quorError_serial"),
                                         "-0", s.files.i0, "-r", s.files.raw, "--val", s.files.bvals, "--vec",
                                         s.files.bvecs, "-d", s.files.root, "-s", s.files.subText, "-w", "0",
                                         "--diameter", "1", "-o", out, "--density", out + "/den.nii.gz",
                                         "--fraction", out + "/frac.nii.gz", "-e", out + "/err.nii.gz"};
  kelvane::test::ProcessOptions po;
  po.timeoutSeconds = 600;
  for (auto _ : state) {
    const double c0 = childrenCpuSeconds();
    const kelvane::test::ProcessResult r = kelvane::test::runProcess(argv, po);
    state.SetIterationTime(childrenCpuSeconds() - c0);
    if (r.exitCode != 0) state.SkipWithError(("quorError failed: " + r.err.substr(0, 300)).c_str());
  }
  state.SetItemsProcessed(state.iterations() * kPathways);
}
BENCHMARK(BM_QuorErrorScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("_baseline", "a plain read of the partition");
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
