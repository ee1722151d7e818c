// Save, load and append of a large version-less database (KELVANE_BENCH_PATHWAYS
// pathways of 50 points, default 1,000,000), without statistics (S = 0) and
// with six (S = 6, five per point), beside a plain write and a plain read of
// the same bytes measured in the same run.
//
// Counters: x_plain (save time / plain write time; load time / plain read
// time, both from the page cache, or both from the disk with cold:1), peak_x_data (peak resident growth
// during the load / the in-memory size of the pathway data it holds) and
// ms_per_append (1000 pathways appended to a file that holds `held`).
// WholeProcess: whole programs in interleaved rounds, a run of this program
// that loads a file of 100,000 pathways of 80 to 120 points (S = 0, as the
// sampler writes) and ends, beside the floor of `cat` of the warm file plus
// a run that only faults in 12 bytes a point (PathwayFileBench.h): load_ms,
// floor_ms and x_floor.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AtomicFileWriter.h"
#include "PathwayFileBench.h"
#include "PeakMeter.h"
#include "ByteOrder.h"
#include "TempDir.h"
#include "legacy/pathlib/DTIPathwayIO.h"

namespace {

// The benchmarks depend on one another through the files and times kept in shared(), so they must
// run in the order the macro at the end registers them. The plain write stores its time for the
// save to divide by, the save leaves the file that the reads and loads use, and the plain read
// frees the database and stores the time for the load that follows. Appending works on a file of
// its own. The whole-process benchmark stands apart: it has this program started again with
// --load, which main hands to loadRequested.
constexpr int kPoints = 50;
constexpr int kPortion = 1000;

// The count never falls below 2000, because BM_Append holds back 1000 pathways and needs some left
// in the file. A value that is not a number parses as 0 and so also gives 2000.
int pathwayCount() {
  const char* env = std::getenv("KELVANE_BENCH_PATHWAYS");
  const long n = env ? std::strtol(env, nullptr, 10) : 1000000;
  return n >= 2 * kPortion ? static_cast<int>(n) : 2 * kPortion;
}

// While badbit is set, output to std::cerr is discarded without being formatted. The destructor
// clears every state bit, so these objects must not be nested: the inner one would end the silence
// early.
struct QuietErrors {
  QuietErrors() { std::cerr.setstate(std::ios::badbit); }
  ~QuietErrors() { std::cerr.clear(); }
};

// Builds the same pathways for the same arguments. Of six statistics the first five have a value
// at each point and the last has only a value per pathway. The headers are added first because
// initializePathStatistics takes their list.
std::unique_ptr<legacy::DTIPathwayDatabase> makeDatabase(int S, int count) {
  auto db = std::make_unique<legacy::DTIPathwayDatabase>();
  for (int s = 0; s < S; ++s)
    db->addStatisticHeader(std::make_unique<legacy::DTIPathwayStatisticHeader>("Stat", "Local", true, s < 5, true, s));
  const double voxel[3] = {2, 2, 2};
  const unsigned dims[3] = {96, 96, 60};
  db->setVoxelSize(voxel);
  db->setSceneDimension(dims);
  db->reservePathways(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    auto p = std::make_shared<legacy::DTIPathway>(legacy::PATHWAY_ALGORITHM_METROPOLIS);
    auto& pts = p->store().points();
    pts.reserve(kPoints);
    // The phase repeats every 1000 pathways, running from 0 to 0.999, so pathway 1000 has the same
    // points as pathway 0.
    const float phase = 0.001f * (k % 1000);
    for (int j = 0; j < kPoints; ++j)
      pts.emplace_back(40 + 10 * std::cos(0.05f * j + phase), 50 + 10 * std::sin(0.05f * j + phase), 30 + 0.7f * j);
    p->initializePathStatistics(S, db->getStatisticHeaders(), true);
    for (int s = 0; s < S; ++s) {
      p->setPathStatistic(s, k * 0.5 + s);
      if (s < 5)
        for (int j = 0; j < kPoints; ++j) p->setPointStatistic(j, s, 0.1 * j + s);
    }
    db->addPathway(std::move(p));
  }
  return db;
}

// Points, the per-point lists (those of the statistics and the trailing
// one) and the per-pathway values: what a loaded pathway holds.
double dataMB(int S, int count) {
  // Only S = 6 is treated as having per-point statistics. S = 0 gives 50 * (12 + 8) + 8 = 1008
  // bytes a pathway, about 961 MB for a million; S = 6 gives 50 * (12 + 48) + 56 = 3056 bytes,
  // about 2914 MB.
  const int lists = (S == 6 ? 5 : 0) + 1;
  const double perPathway = kPoints * (12.0 + 8.0 * lists) + 8.0 * (S + 1);
  return count * perPathway / (1024.0 * 1024.0);
}

// State that outlives a single benchmark. At most one full-size database is held here, and S names
// the one in memory, with -1 for none.
struct Shared {
  kelvane::test::TempDir dir;
  int count = pathwayCount();
  int S = -1;
  std::unique_ptr<legacy::DTIPathwayDatabase> db;
  std::map<int, double> plainWrite, plainRead;  // seconds per S (read: S + 100 cold)
  std::string path(int S) const { return dir.file("db" + std::to_string(S) + ".pdb"); }
  // Rebuilds only when another S is asked for. The old database is freed before the new one is
  // made, so that two never share the memory. A reference from an earlier call is dead after such
  // a change or after release().
  legacy::DTIPathwayDatabase& database(int s) {
    if (S != s || !db) {
      db.reset();
      db = makeDatabase(s, count);
      S = s;
    }
    return *db;
  }
  // Trimming hands freed heap pages back to the system. Without it a later load could reuse pages
  // that are already resident, and its measured growth would come out too small.
  void release() {
    db.reset();
    S = -1;
    ::malloc_trim(0);
  }
};

Shared& shared() {
  static Shared s;
  return s;
}

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Opening at the end makes tellg() give the size. The file must exist, and all of it is held in
// memory.
std::vector<char> fileContents(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::vector<char> bytes(static_cast<std::size_t>(f.tellg()));
  f.seekg(0);
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void BM_Save(benchmark::State& state) {
  const int S = static_cast<int>(state.range(0));
  Shared& s = shared();
  legacy::DTIPathwayDatabase& db = s.database(S);
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!legacy::DTIPathwayIO::saveDatabase(&db, nullptr, s.path(S).c_str())) state.SkipWithError("save failed");
    total += seconds(t0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(fileContents(s.path(S)).size()) * state.iterations());
  // Left out when the plain write has not run for this S, for instance under a benchmark filter.
  if (s.plainWrite.count(S)) state.counters["x_plain"] = total / state.iterations() / s.plainWrite[S];
}

// The baseline of the save: the same bytes from memory through the same
// replace-when-complete writer.
void BM_PlainWrite(benchmark::State& state) {
  const int S = static_cast<int>(state.range(0));
  Shared& s = shared();
  s.database(S);
  // The save supplies the exact bytes to write, so both benchmarks put the same content on the
  // disk.
  if (!legacy::DTIPathwayIO::saveDatabase(s.db.get(), nullptr, s.path(S).c_str())) state.SkipWithError("setup failed");
  const std::vector<char> bytes = fileContents(s.path(S));
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    kelvane::AtomicFileWriter out(s.dir.file("plain.bin"));
    // Written in pieces of 1 MiB with a shorter last one: 2.5 MiB goes out as 1, 1 and 0.5.
    for (std::size_t at = 0; at < bytes.size(); at += 1u << 20)
      out.write(bytes.data() + at, std::min<std::size_t>(1u << 20, bytes.size() - at));
    if (!out.commit()) state.SkipWithError("write failed");
    total += seconds(t0);
  }
  s.plainWrite[S] = total / state.iterations();
  std::remove(s.dir.file("plain.bin").c_str());
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
}

// 1000 pathways appended to a file holding range(1) of the database's
// pathways (the file cut back to that count before every append).
void BM_Append(benchmark::State& state) {
  const int S = static_cast<int>(state.range(0));
  const bool large = state.range(1) == 1;
  Shared& s = shared();
  std::unique_ptr<legacy::DTIPathwayDatabase> small;
  legacy::DTIPathwayDatabase* db = &s.database(S);
  if (!large) {
    small = makeDatabase(S, 2 * kPortion);
    db = small.get();
  }
  const std::string path = s.dir.file("append.pdb");
  if (!legacy::DTIPathwayIO::saveDatabase(db, nullptr, path.c_str())) state.SkipWithError("setup failed");
  // One portion short of the database: 1000 for the small case, 999,000 for the large one at the
  // default count.
  const int held = db->getNumFibers() - kPortion;
  const std::int64_t headerBytes = static_cast<std::int64_t>(legacy::DTIPathwayIO::headerSize(S));
  // Must agree with the layout saveDatabase writes, or the cut below would fall inside a record.
  // Beyond the 4 bytes and the record header, the 50 points take 1200 bytes for S = 0 and 3200 for
  // S = 6.
  const std::int64_t record = 4 + static_cast<std::int64_t>(legacy::DTIPathwayIO::recordHeaderSize(S)) +
                              kPoints * (24 + 8 * (S == 6 ? 5 : 0));
  double total = 0;
  QuietErrors quiet;
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::FILE* f = std::fopen(path.c_str(), "r+b");
      unsigned char count[4];
      kelvane::storeLE<std::int32_t>(count, held);
      // Restores the starting state that the previous append changed: the count after the header
      // is overwritten with held, and the file is cut after that many records. The flush has to
      // come before ftruncate, which works on the descriptor and knows nothing of stdio's buffer.
      const bool ok = f && std::fseek(f, static_cast<long>(headerBytes), SEEK_SET) == 0 &&
                      std::fwrite(count, 1, 4, f) == 4 && std::fflush(f) == 0 &&
                      ::ftruncate(::fileno(f), headerBytes + 4 + record * held) == 0;
      if (f) std::fclose(f);
      if (!ok) state.SkipWithError("setup failed");
    }
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (!legacy::DTIPathwayIO::appendDatabaseFile(db, nullptr, nullptr, path.c_str())) state.SkipWithError("append failed");
    total += seconds(t0);
  }
  state.counters["held"] = held;
  state.counters["ms_per_append"] = 1000.0 * total / state.iterations();
  std::remove(path.c_str());
}

void BM_PlainRead(benchmark::State& state) {
  const int S = static_cast<int>(state.range(0));
  const bool cold = state.range(1) == 1;
  Shared& s = shared();
  s.release();  // the load that follows is measured alone
  std::vector<char> buf(1 << 20);
  double total = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (cold && !kelvane::bench::dropFromPageCache(s.path(S))) state.SkipWithError("cannot drop cached pages");
    const auto t0 = std::chrono::steady_clock::now();
    std::ifstream f(s.path(S), std::ios::binary);
    bytes = 0;
    // The last, partial read fails yet still delivers bytes, so gcount() is tested as well. The
    // loop ends at the first read that brings nothing.
    while (f.read(buf.data(), static_cast<std::streamsize>(buf.size())) || f.gcount() > 0)
      bytes += static_cast<std::size_t>(f.gcount());
    benchmark::DoNotOptimize(bytes);
    total += seconds(t0);
  }
  // Cold times are filed 100 higher, so S = 6 is under 6 when warm and 106 when cold. BM_Load
  // builds the same key.
  s.plainRead[S + (cold ? 100 : 0)] = total / state.iterations();
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_Load(benchmark::State& state) {
  const int S = static_cast<int>(state.range(0));
  const bool cold = state.range(1) == 1;
  Shared& s = shared();
  double total = 0, peak = 0;
  int loaded = 0;
  for (auto _ : state) {
    if (cold && !kelvane::bench::dropFromPageCache(s.path(S))) state.SkipWithError("cannot drop cached pages");
    std::ifstream f(s.path(S), std::ios::binary);
    // Started just before the load, so that only the load's own growth is counted.
    kelvane::bench::PeakMeter meter;
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<legacy::DTIPathwayDatabase> db;
    {
      QuietErrors quiet;
      double origin[3];
      db = legacy::DTIPathwayIO::loadDatabase(f, origin, false);
    }
    total += seconds(t0);
    // Read while the database is still alive. Freeing it comes later, outside both timers.
    peak = std::max(peak, meter.growthMB());
    loaded = db ? db->getNumFibers() : 0;
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  // Checks the last iteration only; a null database counts as 0 pathways.
  if (loaded != s.count) state.SkipWithError("load failed");
  state.counters["peak_MB"] = peak;
  state.counters["peak_x_data"] = peak / dataMB(S, s.count);
  const int key = S + (cold ? 100 : 0);
  if (s.plainRead.count(key)) state.counters["x_plain"] = total / state.iterations() / s.plainRead[key];
  // The cold load is the last user of this file, so it can go.
  if (cold) std::remove(s.path(S).c_str());
}

constexpr int kWholeProcessPathways = 100000;
// 37 and 41 share no factor, so 41 successive pathways take each length from 80 to 120 once, in
// scattered order: 80, 117, 113 and so on. The average is 100.
int wholeProcessPoints(int k) { return 80 + (k * 37) % 41; }

void BM_WholeProcess(benchmark::State& state) {
  Shared& s = shared();
  const std::string path = s.dir.file("whole.pdb");
  std::uint64_t T = 0;
  {
    // The inner scope frees this database before any child process is measured.
    legacy::DTIPathwayDatabase db;
    for (int k = 0; k < kWholeProcessPathways; ++k) {
      auto p = std::make_shared<legacy::DTIPathway>(legacy::PATHWAY_ALGORITHM_METROPOLIS);
      auto& pts = p->store().points();
      const int n = wholeProcessPoints(k);
      T += static_cast<std::uint64_t>(n);
      for (int j = 0; j < n; ++j)
        pts.emplace_back(40 + 10 * std::cos(0.05f * j + k), 50 + 10 * std::sin(0.05f * j), 30 + 0.7f * j);
      p->initializePathStatistics(0, db.getStatisticHeaders(), true);
      db.addPathway(std::move(p));
    }
    if (!legacy::DTIPathwayIO::saveDatabase(&db, nullptr, path.c_str())) state.SkipWithError("setup failed");
  }
  kelvane::bench::WholeProcessFigures f;
  // T comes to 9,999,980 points here, so the floor run is given about 120 MB to fault in.
  for (auto _ : state)
    f = kelvane::bench::wholeProcessLoad(path, 12 * T, {"--load", path}, static_cast<int>(state.range(0)));
  kelvane::bench::reportWholeProcess(state, f);
  std::remove(path.c_str());
}

// The load of a whole-process run: "--load PATH".
void loadRequested(int argc, char** argv) {
  // Returns without effect for any other command line, so a normal start goes on to the
  // benchmarks.
  if (argc != 3 || std::strcmp(argv[1], "--load") != 0) return;
  std::ifstream f(argv[2], std::ios::binary);
  std::cerr.setstate(std::ios::badbit);
  double origin[3];
  const std::unique_ptr<legacy::DTIPathwayDatabase> db = legacy::DTIPathwayIO::loadDatabase(f, origin, false);
  // std::exit does not destroy local objects, so the run ends without freeing the database pathway
  // by pathway. The status is 0 only if every pathway arrived.
  std::exit(db && db->getNumFibers() == kWholeProcessPathways ? 0 : 1);
}

}  // namespace

// Registration order is running order: each plain figure comes before the benchmark that divides
// by it, and the cold load comes last because it deletes the file.
#define KELVANE_LEGACY_IO(S)                                                                                   \
  BENCHMARK(BM_PlainWrite)->ArgName("S")->Arg(S)->Unit(benchmark::kMillisecond)->Iterations(2);            \
  BENCHMARK(BM_Save)->ArgName("S")->Arg(S)->Unit(benchmark::kMillisecond)->Iterations(2);                  \
  BENCHMARK(BM_Append)->ArgNames({"S", "large"})->Args({S, 0})->Args({S, 1})->Unit(benchmark::kMillisecond) \
      ->Iterations(10);                                                                                    \
  BENCHMARK(BM_PlainRead)->ArgNames({"S", "cold"})->Args({S, 0})->Unit(benchmark::kMillisecond)->Iterations(3); \
  BENCHMARK(BM_Load)->ArgNames({"S", "cold"})->Args({S, 0})->Unit(benchmark::kMillisecond)->Iterations(2);        \
  BENCHMARK(BM_PlainRead)->ArgNames({"S", "cold"})->Args({S, 1})->Unit(benchmark::kMillisecond)->Iterations(2); \
  BENCHMARK(BM_Load)->ArgNames({"S", "cold"})->Args({S, 1})->Unit(benchmark::kMillisecond)->Iterations(2);

KELVANE_LEGACY_IO(0)
KELVANE_LEGACY_IO(6)
BENCHMARK(BM_WholeProcess)->ArgName("rounds")->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) { return kelvane::bench::wholeProcessMain(argc, argv, &loadRequested); }
