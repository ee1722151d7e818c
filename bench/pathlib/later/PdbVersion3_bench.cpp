// .pdb version 2 beside version 3: whole-file write and read of 100,000
// pathways of 50 points with two per-point statistics, each beside a plain
// sequential read of the same file, with the peak memory of every read; and
// the cost of a later save of 1,000 pathways, which extends a version-2 file
// in place and rewrites a version-3 file whole.
//
// Counters: MB/s (file bytes), x_plain (time / plain read time of the same
// file from the page cache), peak_MB (peak resident growth during the call),
// peak_x_data (that growth / the in-memory size of the pathway data),
// ms_per_append and file_MB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DTIPathwayIOLater.h"
#include "PathwayFileBench.h"
#include "TempDir.h"

namespace {

using kelvane::bench::fileBytes;
using kelvane::bench::PeakMeter;
using kelvane::bench::QuietErrors;

constexpr int numPathways = 100000;
constexpr int numPoints = 50;
constexpr int portion = 1000;

DTIPathwayDatabase* makeDatabase(int count) {
  auto* db = new DTIPathwayDatabase();
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Length", "Local Length", true, 0));
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Linearity", "Local Linearity", true, 1));
  db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
  db->reservePathways(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    auto* p = new DTIPathway(3);
    p->reservePoints(numPoints);
    const float phase = 0.001f * k;
    for (int j = 0; j < numPoints; ++j) {
      const float t = 0.05f * j + phase;
      p->append(Vector3<float>(40 + 10 * std::cos(t), 50 + 10 * std::sin(t), 30 + 0.7f * j));
    }
    p->initializePathStatistics(2, db->getStatisticHeaders(), true);
    p->setPathStatistic(0, k * 0.5);
    p->setPathStatistic(1, 0.25);
    for (int j = 0; j < numPoints; ++j) {
      p->setPointStatistic(j, 0, 0.7 * j);
      p->setPointStatistic(j, 1, 0.01 * j);
    }
    db->addPathway(p);
  }
  return db;
}

// Float points, two per-point lists and two per-pathway values a pathway.
double dataMB(int count) { return count * (numPoints * (12.0 + 2 * 8.0) + 2 * 8.0) / (1024.0 * 1024.0); }

struct Shared {
  kelvane::test::TempDir dir;
  std::unique_ptr<DTIPathwayDatabase> db{makeDatabase(numPathways)};
  std::unique_ptr<DTIPathwayDatabase> part{makeDatabase(portion)};
  std::map<int, double> plainSeconds;
  std::string path(int version) const { return dir.file("big" + std::to_string(version) + ".pdb"); }
};

Shared& shared() {
  static Shared s;
  return s;
}

bool save(DTIPathwayDatabase* db, int version, const std::string& path) {
  double acpc[3] = {0, 0, 0};
  return version == 3 ? DTIPathwayIOLater::saveDatabaseAny(db, true, path, acpc, nullptr, false)
                      : DTIPathwayIO::saveDatabaseAny(db, true, path, acpc, nullptr, false);
}

void ensureSaved(int version) {
  Shared& s = shared();
  std::ifstream probe(s.path(version));
  if (!probe && !save(s.db.get(), version, s.path(version))) std::abort();
}

void BM_Write(benchmark::State& state) {
  Shared& s = shared();
  const int version = static_cast<int>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!save(s.db.get(), version, s.path(version))) state.SkipWithError("save failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(fileBytes(s.path(version))) * state.iterations());
  if (s.plainSeconds.count(version))
    state.counters["x_plain"] = seconds / static_cast<double>(state.iterations()) / s.plainSeconds[version];
}

// The baseline: a plain sequential read of the same file in 1 MiB pieces.
void BM_PlainRead(benchmark::State& state) {
  Shared& s = shared();
  const int version = static_cast<int>(state.range(0));
  ensureSaved(version);
  double seconds = 0;
  for (auto _ : state) {
    const double t = kelvane::bench::plainReadSeconds(s.path(version));
    if (t < 0) state.SkipWithError("plain read failed");
    seconds += t;
  }
  s.plainSeconds[version] = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(fileBytes(s.path(version))) * state.iterations());
}

// range(0): the file's version; range(1) = 1 reads through the earlier
// revision's reader (version 2 only) for comparison.
void BM_Read(benchmark::State& state) {
  Shared& s = shared();
  const int version = static_cast<int>(state.range(0));
  const bool earlier = state.range(1) == 1;
  ensureSaved(version);
  double seconds = 0, peak = 0;
  int loaded = 0;
  for (auto _ : state) {
    std::ifstream f(s.path(version), std::ios::binary);
    PeakMeter meter;
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<DTIPathwayDatabase> db;
    {
      QuietErrors quiet;
      double acpc[3] = {0, 0, 0}, voxel[3] = {2, 2, 2};
      db.reset(earlier ? DTIPathwayIO::loadDatabasePDB(f, false, acpc, voxel)
                       : DTIPathwayIOLater::loadAndAppendDatabasePDB(f, nullptr, false, acpc, voxel));
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    peak = std::max(peak, meter.growthMB());
    loaded = db ? db->getNumFibers() : 0;
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  if (loaded != numPathways) state.SkipWithError("read failed");
  state.SetBytesProcessed(static_cast<int64_t>(fileBytes(s.path(version))) * state.iterations());
  state.counters["peak_MB"] = peak;
  state.counters["peak_x_data"] = peak / dataMB(numPathways);
  if (s.plainSeconds.count(version))
    state.counters["x_plain"] = seconds / static_cast<double>(state.iterations()) / s.plainSeconds[version];
}

// A later save of 1,000 pathways to a file of range(1) pathways of version range(0).
void BM_Append(benchmark::State& state) {
  Shared& s = shared();
  const int version = static_cast<int>(state.range(0));
  const int held = static_cast<int>(state.range(1));
  const std::string path = s.dir.file("append" + std::to_string(held) + ".pdb");
  std::unique_ptr<DTIPathwayDatabase> base(held == numPathways ? nullptr : makeDatabase(held));
  double seconds = 0;
  QuietErrors quiet;
  for (auto _ : state) {
    state.PauseTiming();
    if (!save(base ? base.get() : s.db.get(), version, path)) state.SkipWithError("setup failed");
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (!DTIPathwayIOLater::appendDatabaseFile(s.part.get(), path.c_str(), nullptr))
      state.SkipWithError("append failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["file_MB"] = fileBytes(path) / (1024.0 * 1024.0);
  state.counters["ms_per_append"] = 1000.0 * seconds / static_cast<double>(state.iterations());
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_PlainRead)->ArgName("version")->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Write)->ArgName("version")->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Read)->ArgNames({"version", "earlier"})->Args({2, 0})->Args({2, 1})->Args({3, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Append)->ArgNames({"version", "held"})->Args({2, 1000})->Args({3, 1000})
    ->Args({2, numPathways})->Args({3, numPathways})->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
