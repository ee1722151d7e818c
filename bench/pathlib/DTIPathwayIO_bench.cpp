// Save, load and append of a large pathway database (100,000 pathways of 100
// points) as .pdb, .Bfloat and .SBfloat, each beside a plain sequential read
// of the same file measured in the same run; peak memory of each load beside
// the size of the pathway data it holds; the cost of an append to a small and
// to a large file.
//
// Rows and counters:
//   PlainRead/<fmt>/cold:0  the warm baseline: the file read in 1 MiB pieces
//                           from the page cache. cold:1: from the disk (the
//                           file's cached pages dropped first).
//   Save, Load              MB/s of file bytes (bytes_per_second) with
//                           plain_MB_s, the plain read of the same file at the
//                           same temperature, and x_plain = time / plain read
//                           time (lower is better; 1 is reading speed).
//   Load                    into memory the program has not used yet, as a
//                           new process loads (every page is faulted in).
//   LoadReused/<fmt>        loads into memory the allocator already holds
//                           from an earlier load, in rounds interleaved with
//                           a plain read of the same file and with the write
//                           floor (the plain read that also streams the
//                           loaded data's bytes to memory already held: what
//                           any load must do beyond reading, with nothing
//                           decoded). load_ms, plain_ms, floor_ms (medians);
//                           x_plain = load / plain read, floor_x_plain =
//                           floor / plain read, of the same rounds.
//   BuildInMemory/<fmt>     the same pathways built in fresh memory from
//                           nothing (no file): what holding the data costs on
//                           this machine, a floor under any fresh load.
//   peak_MB, peak_x_data    peak resident growth during a load, and that
//                           growth / the in-memory size of the pathway data.
//   Today/SBfloat           the compressed format's fit and expansion as the
//                           library did them before its tables (one
//                           least-squares fit per pathway, the basis computed
//                           for every expanded point); the SBfloat rows'
//                           x_faster_than_today divide those times by theirs.
//   Append                  appends of the portion to a file of 1,000 and to
//                           one of 100,000 pathways, taken in turn: small_ms,
//                           large_ms (medians) and x_small_file /
//                           x_small_file_cpu, the large file's append / the
//                           small file's, in wall and processor time.
//   WholeProcess/<fmt>      whole programs, in interleaved rounds: load_ms, a
//                           run of this program that loads a file shaped as
//                           the generator writes it (100,000 pathways of 80
//                           to 120 points, two statistics per pathway), frees
//                           it and ends; floor_ms, `cat` of the same warm file
//                           (cat_ms) plus a run that only faults in 12 bytes
//                           a point of fresh memory (fault_in_ms); x_floor =
//                           load_ms / floor_ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "DTIPathwayIO.h"
#include "PathwayFileBench.h"
#include "TempDir.h"
#include "Wm5BSplineCurveFit.h"

namespace {

using kelvane::bench::fileBytes;
using kelvane::bench::PeakMeter;
using kelvane::bench::QuietErrors;

constexpr int numPathways = 100000;
constexpr int numPoints = 100;
constexpr int portion = 1000;  // pathways per append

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

// Shaped as the generator writes: two statistics per pathway, none per
// point, 80 to 120 points (10,000,000 in all).
int generatorPoints(int k) { return 80 + (k * 37) % 41; }

DTIPathwayDatabase* makeGeneratorDatabase() {
  auto* db = new DTIPathwayDatabase();
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Time", "NA", false, 0));
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Num. paths to first accepted", "NA", false, 1));
  db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
  db->reservePathways(numPathways);
  for (int k = 0; k < numPathways; ++k) {
    auto* p = new DTIPathway(0);
    const int n = generatorPoints(k);
    p->reservePoints(n);
    for (int j = 0; j < n; ++j)
      p->append(Vector3<float>(40 + 10 * std::cos(0.05f * j + k), 50 + 10 * std::sin(0.05f * j), 30 + 0.7f * j));
    p->initializePathStatistics(2, db->getStatisticHeaders(), true);
    p->setPathStatistic(0, 0.001 * k);
    p->setPathStatistic(1, k % 7);
    db->addPathway(p);
  }
  return db;
}

std::uint64_t generatorTotalPoints() {
  std::uint64_t t = 0;
  for (int k = 0; k < numPathways; ++k) t += static_cast<std::uint64_t>(generatorPoints(k));
  return t;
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
  std::map<std::string, double> plainSeconds;  // per file and temperature: one plain read
  std::map<std::string, double> todaySeconds;  // "save", "load": the earlier way
  std::string path(const std::string& ext) const { return dir.file("big" + ext); }
};

Shared& shared() {
  static Shared s;
  return s;
}

void ensureSaved(const std::string& ext) {
  Shared& s = shared();
  std::ifstream probe(s.path(ext));
  if (probe) return;
  double acpc[3] = {0, 0, 0};
  if (!DTIPathwayIO::saveDatabaseAny(s.db.get(), true, s.path(ext), acpc, nullptr, false)) std::abort();
}

std::string key(const std::string& ext, bool cold) { return ext + (cold ? " cold" : " warm"); }

// x_plain and the plain read's MB/s beside a timed operation on the file.
void besidePlain(benchmark::State& state, const std::string& ext, bool cold, double seconds) {
  Shared& s = shared();
  const auto it = s.plainSeconds.find(key(ext, cold));
  if (it == s.plainSeconds.end() || it->second <= 0) return;
  state.counters["plain_MB_s"] = fileBytes(s.path(ext)) / (1024.0 * 1024.0) / it->second;
  state.counters["x_plain"] = seconds / it->second;
}

std::unique_ptr<DTIPathwayDatabase> load(const std::string& ext, std::istream& f) {
  QuietErrors quiet;
  if (ext == ".pdb") {
    double acpc[3] = {0, 0, 0}, voxel[3] = {2, 2, 2};
    return std::unique_ptr<DTIPathwayDatabase>(DTIPathwayIO::loadDatabasePDB(f, false, acpc, voxel));
  }
  return std::unique_ptr<DTIPathwayDatabase>(DTIPathwayIO::loadDatabaseBFLOAT(f, -1, ext == ".SBfloat", false));
}

// ---- the compressed format as it was done before the tables -----------------

// One least-squares fit per pathway, through the fitting library.
bool saveCompressedToday(const DTIPathwayDatabase& db, const std::string& path) {
  std::vector<unsigned char> bytes;
  std::vector<float> samples;
  for (int i = 0; i < db.getNumFibers(); ++i) {
    const DTIPathway* p = db.getPathway(i);
    const int n = p->getNumPoints();
    const int k = std::max(5, static_cast<int>(std::round(static_cast<float>(n) * 0.1f)));
    samples.clear();
    for (const auto& v : p->points()) samples.insert(samples.end(), {v.x, v.y, v.z});
    std::vector<float> ctrl = samples;
    if (n >= k) {
      Wm5::BSplineCurveFit<float> fit(3, n, samples.data(), 3, k);
      ctrl.assign(fit.GetControlData(), fit.GetControlData() + 3 * k);
    }
    const float head[3] = {0.0f, static_cast<float>(n), static_cast<float>(ctrl.size() / 3)};
    const std::size_t at = bytes.size();
    bytes.resize(at + 4 * (3 + ctrl.size()));
    for (int w = 0; w < 3; ++w) kelvane::storeBE<float>(bytes.data() + at + 4 * w, head[w]);
    for (std::size_t w = 0; w < ctrl.size(); ++w) kelvane::storeBE<float>(bytes.data() + at + 12 + 4 * w, ctrl[w]);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Every expanded point's basis computed as it is evaluated.
int loadCompressedToday(const std::string& path, DTIPathwayDatabase& db) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[12];
  std::vector<unsigned char> raw;
  std::vector<float> ctrl;
  while (in.read(reinterpret_cast<char*>(head), 12)) {
    const auto n = static_cast<unsigned int>(kelvane::loadBE<float>(head + 4));
    const int c = static_cast<int>(kelvane::loadBE<float>(head + 8));
    raw.resize(12u * static_cast<std::size_t>(c));
    if (!in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()))) return -1;
    ctrl.resize(3u * static_cast<std::size_t>(c));
    for (std::size_t w = 0; w < ctrl.size(); ++w) ctrl[w] = kelvane::loadBE<float>(raw.data() + 4 * w);
    auto p = std::make_unique<DTIPathway>(2);
    if (c <= 4) {
      for (int j = 0; j < c; ++j) p->append(Vector3<float>(ctrl.data() + 3 * j));
    } else {
      auto curve = DTIPathwayIO::BSplineCurve::create(3, 3, c, ctrl.data());
      const float h = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
      float pos[3];
      for (unsigned int j = 0; j < n; ++j) {
        curve->GetPosition(static_cast<float>(j) * h, pos);
        p->append(Vector3<float>(pos));
      }
    }
    db.addPathway(p.release());
  }
  return db.getNumFibers();
}

// ---- benchmarks ----------------------------------------------------------

// The baseline: a plain sequential read of the same file in 1 MiB pieces.
// range(0) = 1: from the disk (the file's cached pages dropped first).
void BM_PlainRead(benchmark::State& state, std::string ext) {
  Shared& s = shared();
  ensureSaved(ext);
  const bool cold = state.range(0) == 1;
  double seconds = 0;
  for (auto _ : state) {
    if (cold && !kelvane::bench::dropFromPageCache(s.path(ext))) state.SkipWithError("cannot drop cached pages");
    const double t = kelvane::bench::plainReadSeconds(s.path(ext));
    if (t < 0) state.SkipWithError("plain read failed");
    seconds += t;
  }
  s.plainSeconds[key(ext, cold)] = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(fileBytes(s.path(ext))) * state.iterations());
}

void BM_Save(benchmark::State& state, std::string ext) {
  Shared& s = shared();
  double seconds = 0;
  for (auto _ : state) {
    double acpc[3] = {0, 0, 0};
    const auto t0 = std::chrono::steady_clock::now();
    if (!DTIPathwayIO::saveDatabaseAny(s.db.get(), true, s.path(ext), acpc, nullptr, false))
      state.SkipWithError("save failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double perSave = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(fileBytes(s.path(ext))) * state.iterations());
  besidePlain(state, ext, false, perSave);
  if (ext == ".SBfloat" && s.todaySeconds.count("save")) state.counters["x_faster_than_today"] = s.todaySeconds["save"] / perSave;
}

// Into fresh memory; range(0) = 1: the file from the disk.
void BM_Load(benchmark::State& state, std::string ext) {
  Shared& s = shared();
  ensureSaved(ext);
  const bool cold = state.range(0) == 1;
  double seconds = 0, peak = 0;
  int loaded = 0;
  for (auto _ : state) {
    if (cold && !kelvane::bench::dropFromPageCache(s.path(ext))) state.SkipWithError("cannot drop cached pages");
    std::ifstream f(s.path(ext), std::ios::binary);
    DTIMemoryBlock::releaseKept();  // fresh memory: none kept from the last load
    PeakMeter meter;
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<DTIPathwayDatabase> db = load(ext, f);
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
  besidePlain(state, ext, cold, perLoad);
  if (ext == ".SBfloat" && !cold && s.todaySeconds.count("load"))
    state.counters["x_faster_than_today"] = s.todaySeconds["load"] / perLoad;
}

// Loads into reused memory, interleaved with the plain read and the write
// floor of the same file (see the header); range(0) rounds.
void BM_LoadReused(benchmark::State& state, std::string ext) {
  using kelvane::bench::median;
  using kelvane::bench::plainReadSeconds;
  Shared& s = shared();
  ensureSaved(ext);
  const std::string path = s.path(ext);
  {  // a load whose memory goes back to the allocator, not to the system
    std::ifstream f(path, std::ios::binary);
    if (!load(ext, f)) state.SkipWithError("load failed");
  }
  // The floor streams as many bytes as the loaded pathways hold.
  std::vector<char> held(static_cast<std::size_t>(dataMB(numPathways, ext == ".pdb") * 1024 * 1024), 1);
  std::vector<double> plain, floor, loads;
  int loaded = 0;
  for (auto _ : state) {
    for (int r = 0; r < state.range(0); ++r) {
      plain.push_back(plainReadSeconds(path));
      floor.push_back(plainReadSeconds(path, &held, fileBytes(path)));
      std::ifstream f(path, std::ios::binary);
      const auto t0 = std::chrono::steady_clock::now();
      std::unique_ptr<DTIPathwayDatabase> db = load(ext, f);
      loads.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      loaded = db ? db->getNumFibers() : 0;
      if (loaded != numPathways) break;
    }
  }
  if (loaded != numPathways || median(plain) <= 0) {
    state.SkipWithError("load failed");
    return;
  }
  state.SetBytesProcessed(static_cast<int64_t>(fileBytes(path)) * static_cast<int64_t>(loads.size()));
  state.counters["load_ms"] = 1000 * median(loads);
  state.counters["plain_ms"] = 1000 * median(plain);
  state.counters["floor_ms"] = 1000 * median(floor);
  state.counters["x_plain"] = median(loads) / median(plain);
  state.counters["floor_x_plain"] = median(floor) / median(plain);
}

// The pathways a load of the file makes, built in fresh memory with nothing
// read: the cost of faulting in and filling the memory itself.
void BM_BuildInMemory(benchmark::State& state, std::string ext) {
  const bool withStatistics = ext == ".pdb";
  double seconds = 0;
  for (auto _ : state) {
    PeakMeter fresh;
    const auto t0 = std::chrono::steady_clock::now();
    auto db = std::make_unique<DTIPathwayDatabase>();
    if (withStatistics) {
      for (int s = 0; s < 4; ++s)
        db->addStatisticHeader(new DTIPathwayStatisticHeader("S", "S", s < 2, static_cast<unsigned char>(s)));
    }
    for (int k = 0; k < numPathways; ++k) {
      auto p = std::make_unique<DTIPathway>(2);
      p->initializePathStatistics(withStatistics ? 4 : 0, db->getStatisticHeaders(), true);
      p->points().assign(numPoints, Vector3<float>(1, 2, 3));
      if (withStatistics)
        for (int s = 0; s < 2; ++s) p->pointStatisticList(s).assign(numPoints, 0.5);
      db->addPathway(p.release());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  besidePlain(state, ext, false, seconds / static_cast<double>(state.iterations()));
}

// The compressed format's save and load as they were done before the tables.
void BM_Today(benchmark::State& state, std::string what) {
  Shared& s = shared();
  const std::string path = s.dir.file("today.SBfloat");
  double seconds = 0;
  for (auto _ : state) {
    PeakMeter fresh;  // fresh memory, as the loads it is compared with
    const auto t0 = std::chrono::steady_clock::now();
    if (what == "save") {
      if (!saveCompressedToday(*s.db, path)) state.SkipWithError("save failed");
    } else {
      ensureSaved(".SBfloat");
      DTIPathwayDatabase db;
      if (loadCompressedToday(s.path(".SBfloat"), db) != numPathways) state.SkipWithError("load failed");
      state.PauseTiming();
      db.removeAllPathways();
      state.ResumeTiming();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  s.todaySeconds[what] = seconds / static_cast<double>(state.iterations());
  if (what == "save") {
    // The same bytes as the library writes today.
    ensureSaved(".SBfloat");
    if (kelvane::test::readFileBytes(path) != kelvane::test::readFileBytes(s.path(".SBfloat")))
      state.SkipWithError("the earlier way wrote other bytes");
    std::remove(path.c_str());
  }
}

// Appends the portion of 1000 pathways to a file of 1000 and to one of
// 100,000 pathways in turn, range(0) rounds: the cost of an append must not
// grow with the file. Wall time holds the syncs of the disk; processor time
// is what the append itself computes and copies.
void BM_Append(benchmark::State& state, std::string ext) {
  Shared& s = shared();
  const std::string small = s.dir.file("append-small" + ext), large = s.dir.file("append-large" + ext);
  std::unique_ptr<DTIPathwayDatabase> smallDb(makeDatabase(portion));
  for (const auto& [path, db] : {std::make_pair(small, smallDb.get()), std::make_pair(large, s.db.get())}) {
    double acpc[3] = {0, 0, 0};
    if (!DTIPathwayIO::saveDatabaseAny(db, true, path, acpc, nullptr, false)) state.SkipWithError("setup failed");
  }
  QuietErrors quiet;
  std::vector<double> wall[2], cpu[2];
  auto append = [&](const std::string& path, int which) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    bool ok;
    if (ext == ".pdb") {
      ok = DTIPathwayIO::appendDatabaseFile(s.part.get(), path.c_str(), nullptr);
    } else {
      double acpc[3] = {0, 0, 0};
      ok = DTIPathwayIO::saveDatabaseAny(s.part.get(), false, path, acpc, nullptr, false);
    }
    wall[which].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    cpu[which].push_back(static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
    if (!ok) state.SkipWithError("append failed");
  };
  for (auto _ : state)
    for (int r = 0; r < state.range(0); ++r) {
      append(small, 0);
      append(large, 1);
    }
  using kelvane::bench::median;
  state.counters["small_ms"] = 1000.0 * median(wall[0]);
  state.counters["large_ms"] = 1000.0 * median(wall[1]);
  state.counters["x_small_file"] = median(wall[1]) / median(wall[0]);
  state.counters["x_small_file_cpu"] = median(cpu[1]) / std::max(median(cpu[0]), 1e-9);
  for (const std::string& path : {small, large}) {
    std::remove(path.c_str());
    std::remove((path + ".append-undo").c_str());
  }
}

// Whole programs, in interleaved rounds: a load of the file beside the
// floor of cat and fresh memory (see PathwayFileBench.h).
void BM_WholeProcess(benchmark::State& state, std::string ext) {
  Shared& s = shared();
  const std::string path = s.dir.file("generator" + ext);
  {
    std::ifstream probe(path);
    if (!probe) {
      std::unique_ptr<DTIPathwayDatabase> db(makeGeneratorDatabase());
      double acpc[3] = {0, 0, 0};
      if (!DTIPathwayIO::saveDatabaseAny(db.get(), true, path, acpc, nullptr, false)) state.SkipWithError("setup failed");
    }
  }
  kelvane::bench::WholeProcessFigures f;
  for (auto _ : state)
    f = kelvane::bench::wholeProcessLoad(path, 12 * generatorTotalPoints(), {"--load", ext, path},
                                         static_cast<int>(state.range(0)));
  kelvane::bench::reportWholeProcess(state, f);
}

// The load of a whole-process run: "--load EXT PATH".
void loadRequested(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "--load") != 0) return;
  std::ifstream f(argv[3], std::ios::binary);
  const std::unique_ptr<DTIPathwayDatabase> db = load(argv[2], f);
  std::exit(db && db->getNumFibers() == numPathways ? 0 : 1);
}

void loadArgs(benchmark::internal::Benchmark* b) { b->ArgName("cold")->Arg(0)->Arg(1); }

}  // namespace

BENCHMARK_CAPTURE(BM_PlainRead, pdb, std::string(".pdb"))->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Save, pdb, std::string(".pdb"))->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Load, pdb, std::string(".pdb"))->Apply(loadArgs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadReused, pdb, std::string(".pdb"))->ArgName("rounds")->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_BuildInMemory, pdb, std::string(".pdb"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Append, pdb, std::string(".pdb"))->ArgName("rounds")->Arg(15)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_WholeProcess, pdb, std::string(".pdb"))->ArgName("rounds")->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_CAPTURE(BM_PlainRead, Bfloat, std::string(".Bfloat"))->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Save, Bfloat, std::string(".Bfloat"))->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Load, Bfloat, std::string(".Bfloat"))->Apply(loadArgs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadReused, Bfloat, std::string(".Bfloat"))->ArgName("rounds")->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_BuildInMemory, Bfloat, std::string(".Bfloat"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Append, Bfloat, std::string(".Bfloat"))->ArgName("rounds")->Arg(15)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_WholeProcess, Bfloat, std::string(".Bfloat"))->ArgName("rounds")->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_CAPTURE(BM_PlainRead, SBfloat, std::string(".SBfloat"))->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Today, SBfloat_save, std::string("save"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Today, SBfloat_load, std::string("load"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Save, SBfloat, std::string(".SBfloat"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Load, SBfloat, std::string(".SBfloat"))->Apply(loadArgs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadReused, SBfloat, std::string(".SBfloat"))->ArgName("rounds")->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Append, SBfloat, std::string(".SBfloat"))->ArgName("rounds")->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) { return kelvane::bench::wholeProcessMain(argc, argv, &loadRequested); }
