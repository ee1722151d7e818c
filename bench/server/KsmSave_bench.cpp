// "save_ksm" of a 1,000,000-triangle mesh (168 MB file): time and the peak
// memory it adds, beside a plain write (and fsync) of the same number of
// bytes from a ready buffer, in the same run.
#include "CMeshData.h"
#include "CParametersMap.h"
#include "KsmFile.h"
#include "TempDir.h"

#include "BaselineRatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

constexpr int kVertices = 500000;
constexpr int kTriangles = 1000000;
// The braces widen the record size to size_t first, so the product is not formed in int.
constexpr std::size_t kFileBytes = kelvane::kKsmHeaderSize + std::size_t{kelvane::kKsmTriangleRecordSize} * kTriangles;

// Kilobytes of a field of /proc/self/status ("VmHWM", "VmRSS").
long StatusKB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The colon is part of the match, so a name that merely begins another field's name does not
  // match it. std::stol skips the blanks before the number and stops at the unit after it. A field
  // that is not found gives -1.
  while (std::getline(status, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Starts a new peak: the kernel resets VmHWM to the current resident size.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  // The stream is flushed when it is destroyed on return, so the reset has reached the kernel
  // before the caller reads the status.
  clear << "5";
}

struct Fixture {
  CMeshData mesh;
  kelvane::test::TempDir dir;
  Fixture() {
    // The fixed seed gives the same mesh in every run.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-100, 100);
    std::vector<MeshVertex> v(kVertices);
    for (MeshVertex& x : v)
      for (double& c : x.position) c = u(rng);
    std::vector<MeshTriangle> t(kTriangles);
    for (int i = 0; i < kTriangles; ++i)
      for (int c = 0; c < 3; ++c) t[i].v[c] = static_cast<std::uint32_t>(rng() % kVertices);
    std::string error;
    mesh.Assign(std::move(v), std::move(t), &error);
  }
};

Fixture& F() {
  // Built on the first call and then shared. Both benchmarks call this ahead of their loops, so
  // building the mesh is not timed.
  static Fixture f;
  return f;
}

void BM_PlainWriteBaseline(benchmark::State& state) {
  Fixture& f = F();
  // Filling the buffer touches its pages here, so the timed writes do not pay for first-touch page
  // faults.
  std::vector<unsigned char> bytes(kFileBytes, 7);
  const std::string path = f.dir.file("plain.bin");
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // The order matters: fsync covers only what the kernel already holds, so stdio's own buffer
    // has to be flushed first.
    std::fflush(file);
    ::fsync(::fileno(file));
    std::fclose(file);
  }
  std::remove(path.c_str());
}

void BM_SaveKsm(benchmark::State& state) {
  Fixture& f = F();
  CParametersMap in;
  in.SetString("filename", f.dir.file("mesh.ksm"));
  long extraKB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeak();
    // Read after the reset and just before the save, as the level the peak is measured from.
    const long before = StatusKB("VmRSS");
    state.ResumeTiming();
    CParametersMap out;
    if (!f.mesh.SaveKsm(in, out)) state.SkipWithError("save failed");
    state.PauseTiming();
    // The largest rise of any iteration is kept: with 300,000 kB resident before and a peak of
    // 310,000 kB, this iteration offers 10,000.
    extraKB = std::max(extraKB, StatusKB("VmHWM") - before);
    state.ResumeTiming();
  }
  state.counters["peak_extra_KB"] = static_cast<double>(extraKB);
  state.counters["file_MB"] = static_cast<double>(kFileBytes) / 1e6;
  std::remove(f.dir.file("mesh.ksm").c_str());
}

BENCHMARK(BM_PlainWriteBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveKsm)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("Baseline", "a plain write of the same bytes");
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
