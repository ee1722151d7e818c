// Save, load and append of a large pathway database as .pdb, .Bfloat and
// .SBfloat: throughput beside a plain sequential read of the same file, peak
// memory of each load beside the size of the pathway data it holds, and the
// cost of an append to a small and to a large file.
//
// Counters: MB/s (file bytes), x_small_file and x_small_file_cpu (an append
// to the large file / an append to the small one, in wall and processor
// time), x_plain (load time / plain read time of the
// same file, both from the page cache, or both from the disk with cold:1), peak_MB (peak resident growth during the call) and
// peak_x_data (that growth / the in-memory size of the pathway data).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include "DTIPathwayIO.h"
#include "TempDir.h"

namespace {

constexpr int numPathways = 100000;
constexpr int numPoints = 100;
constexpr int portion = 1000;  // pathways per append

// ---- memory ------------------------------------------------------------------

long statusKB(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return -1;
}

// Peak resident growth over a call, from the kernel's high-water mark (reset
// through clear_refs so that earlier peaks do not count). Memory freed by
// earlier runs is handed back first, so that every load starts as a fresh
// program's would and its growth is all its own.
class PeakMeter {
 public:
  PeakMeter() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    _base = statusKB("VmRSS:");
  }
  double growthMB() const { return (statusKB("VmHWM:") - _base) / 1024.0; }

 private:
  long _base;
};

// The readers report progress on the error stream; it is not part of the figures.
struct QuietErrors {
  QuietErrors() { std::cerr.setstate(std::ios::badbit); }
  ~QuietErrors() { std::cerr.clear(); }
};

// ---- data ------------------------------------------------------------------

DTIPathwayDatabase* makeDatabase(int count) {
  auto* db = new DTIPathwayDatabase();
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Length", "Length", true, 0));
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Linearity", "Linearity", true, 1));
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Score", "NA", false, 2));
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Time", "NA", false, 3));
  db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
  const double voxel[3] = {2, 2, 2};
  db->setVoxelSize(voxel);
  db->reservePathways(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    auto* p = new DTIPathway(3);
    p->reservePoints(numPoints);
    const float phase = 0.001f * k;
    for (int j = 0; j < numPoints; ++j) {
      const float t = 0.05f * j + phase;
      p->append(Vector3<float>(40 + 10 * std::cos(t), 50 + 10 * std::sin(t), 30 + 0.7f * j));
    }
    p->initializePathStatistics(4, db->getStatisticHeaders(), true);
    for (int s = 0; s < 4; ++s) p->setPathStatistic(s, k * 0.5 + s);
    for (int j = 0; j < numPoints; ++j) {
      p->setPointStatistic(j, 0, 0.7 * j);
      p->setPointStatistic(j, 1, 0.01 * j);
    }
    db->addPathway(p);
  }
  return db;
}

// The in-memory size of the data a loaded pathway holds: float points, the
// values of each kept statistic list, the per-pathway values.
double dataMB(int count, bool withStatistics) {
  const double perPathway = numPoints * 12.0 + (withStatistics ? numPoints * 2 * 8.0 + 4 * 8.0 : 0.0);
  return count * perPathway / (1024.0 * 1024.0);
}

struct Shared {
  kelvane::test::TempDir dir;
  std::unique_ptr<DTIPathwayDatabase> db{makeDatabase(numPathways)};
  std::unique_ptr<DTIPathwayDatabase> part{makeDatabase(portion)};
  std::map<std::string, double> plainSeconds;  // per file: one plain sequential read
  std::map<std::string, double> appendSeconds;  // per kind (and kind + "cpu"): one append to the small file
  std::string path(const std::string& ext) const { return dir.file("big" + ext); }
};

Shared& shared() {
  static Shared s;
  return s;
}

double fileMB(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return static_cast<double>(f.tellg()) / (1024.0 * 1024.0);
}

double fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return static_cast<double>(f.tellg());
}

void ensureSaved(const std::string& ext) {
  Shared& s = shared();
  std::ifstream probe(s.path(ext));
  if (probe) return;
  double acpc[3] = {0, 0, 0};
  if (!DTIPathwayIO::saveDatabaseAny(s.db.get(), true, s.path(ext), acpc, nullptr, false)) std::abort();
}

// Asks the kernel to drop the file's cached pages, so that the next read
// comes from the disk. False when the file's pages cannot be dropped.
bool dropFromCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return ok;
}

// ---- benchmarks ----------------------------------------------------------

void BM_Save(benchmark::State& state, std::string ext) {
  Shared& s = shared();
  for (auto _ : state) {
    double acpc[3] = {0, 0, 0};
    if (!DTIPathwayIO::saveDatabaseAny(s.db.get(), true, s.path(ext), acpc, nullptr, false))
      state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(fileBytes(s.path(ext))) * state.iterations());
}

// The baseline: a plain sequential read of the same file in 1 MiB pieces.
// range(0) = 1: from the disk (the file's cached pages dropped first).
void BM_PlainRead(benchmark::State& state, std::string ext) {
  Shared& s = shared();
  ensureSaved(ext);
  const bool cold = state.range(0) == 1;
  std::vector<char> buf(1 << 20);
  double seconds = 0;
  for (auto _ : state) {
    if (cold && !dropFromCache(s.path(ext))) state.SkipWithError("cannot drop cached pages");
    const auto t0 = std::chrono::steady_clock::now();
    std::ifstream f(s.path(ext), std::ios::binary);
    std::size_t total = 0;
    while (f.read(buf.data(), static_cast<std::streamsize>(buf.size())) || f.gcount() > 0)
      total += static_cast<std::size_t>(f.gcount());
    benchmark::DoNotOptimize(total);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  s.plainSeconds[ext + (cold ? "cold" : "")] = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(fileBytes(s.path(ext))) * state.iterations());
}

void BM_Load(benchmark::State& state, std::string ext) {
  Shared& s = shared();
  ensureSaved(ext);
  const bool cold = state.range(0) == 1;
  double seconds = 0, peak = 0;
  int loaded = 0;
  for (auto _ : state) {
    if (cold && !dropFromCache(s.path(ext))) state.SkipWithError("cannot drop cached pages");
    std::ifstream f(s.path(ext), std::ios::binary);
    PeakMeter meter;
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<DTIPathwayDatabase> db;
    QuietErrors quiet;
    if (ext == ".pdb") {
      double acpc[3] = {0, 0, 0}, voxel[3] = {2, 2, 2};
      db.reset(DTIPathwayIO::loadDatabasePDB(f, false, acpc, voxel));
    } else {
      db.reset(DTIPathwayIO::loadDatabaseBFLOAT(f, -1, ext == ".SBfloat", false));
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    peak = std::max(peak, meter.growthMB());
    loaded = db ? db->getNumFibers() : 0;
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  if (loaded != numPathways) state.SkipWithError("load failed");
  const double perLoad = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(fileBytes(s.path(ext))) * state.iterations());
  state.counters["peak_MB"] = peak;
  // Float streams carry no statistics: their pathways hold points only.
  state.counters["peak_x_data"] = peak / dataMB(numPathways, ext == ".pdb");
  const std::string key = ext + (cold ? "cold" : "");
  if (s.plainSeconds.count(key)) state.counters["x_plain"] = perLoad / s.plainSeconds[key];
}

// Appends a portion of 1000 pathways to a file that holds range(0) pathways.
void BM_Append(benchmark::State& state, std::string ext) {
  Shared& s = shared();
  const int held = static_cast<int>(state.range(0));
  const std::string path = s.dir.file("append" + std::to_string(held) + ext);
  {
    double acpc[3] = {0, 0, 0};
    std::unique_ptr<DTIPathwayDatabase> base(held == numPathways ? nullptr : makeDatabase(held));
    DTIPathwayDatabase* from = base ? base.get() : s.db.get();
    if (!DTIPathwayIO::saveDatabaseAny(from, true, path, acpc, nullptr, false)) state.SkipWithError("setup failed");
  }
  const double startMB = fileMB(path);
  QuietErrors quiet;
  double seconds = 0, cpuSeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    bool ok;
    if (ext == ".pdb") {
      ok = DTIPathwayIO::appendDatabaseFile(s.part.get(), path.c_str(), nullptr);
    } else {
      double acpc[3] = {0, 0, 0};
      ok = DTIPathwayIO::saveDatabaseAny(s.part.get(), false, path, acpc, nullptr, false);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpuSeconds += static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    if (!ok) state.SkipWithError("append failed");
  }
  const double perAppend = seconds / static_cast<double>(state.iterations());
  const double cpuPerAppend = cpuSeconds / static_cast<double>(state.iterations());
  state.counters["file_MB"] = startMB;
  state.counters["ms_per_append"] = 1000.0 * perAppend;
  // The cost of an append must not grow with the file: the large file's
  // append beside the small file's of the same run.
  // Wall time holds the syncs of the disk; processor time is what the
  // append itself computes and copies.
  if (held != numPathways) {
    s.appendSeconds[ext] = perAppend;
    s.appendSeconds[ext + "cpu"] = cpuPerAppend;
  } else if (s.appendSeconds.count(ext)) {
    state.counters["x_small_file"] = perAppend / s.appendSeconds[ext];
    state.counters["x_small_file_cpu"] = cpuPerAppend / s.appendSeconds[ext + "cpu"];
  }
  std::remove(path.c_str());
  std::remove((path + ".append-undo").c_str());
}

}  // namespace

BENCHMARK_CAPTURE(BM_Save, pdb, std::string(".pdb"))->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_PlainRead, pdb, std::string(".pdb"))->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Load, pdb, std::string(".pdb"))->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Append, pdb, std::string(".pdb"))->ArgName("held")->Arg(1000)->Arg(numPathways)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_CAPTURE(BM_Save, Bfloat, std::string(".Bfloat"))->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_PlainRead, Bfloat, std::string(".Bfloat"))->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Load, Bfloat, std::string(".Bfloat"))->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Append, Bfloat, std::string(".Bfloat"))->ArgName("held")->Arg(1000)->Arg(numPathways)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_CAPTURE(BM_Save, SBfloat, std::string(".SBfloat"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PlainRead, SBfloat, std::string(".SBfloat"))->ArgName("cold")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Load, SBfloat, std::string(".SBfloat"))->ArgName("cold")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Append, SBfloat, std::string(".SBfloat"))->ArgName("held")->Arg(1000)->Arg(numPathways)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
