// Helpers of the pathway file benchmarks: the plain sequential read that
// loads are measured against, and the floor of a whole-process load; the
// peak memory of a call and dropping a file's cached pages for reads from
// the disk come from PeakMeter.h.
#pragma once

#include "PeakMeter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace kelvane::bench {

// The readers report progress on the error stream; it is not part of the figures.
struct QuietErrors {
  QuietErrors() { std::cerr.setstate(std::ios::badbit); }
  ~QuietErrors() { std::cerr.clear(); }
};

inline double fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return static_cast<double>(f.tellg());
}

// Seconds of one plain sequential read of the whole file in 1 MiB pieces.
// With out (memory the program already holds, faulted in), each piece is
// also followed by its share of out's bytes (out's size / the file's size of
// the piece) stored past the cache: the least any load that keeps that much
// data must do beyond the read, without decoding anything.
inline double plainReadSeconds(const std::string& path, std::vector<char>* out = nullptr, double fileBytes = 0) {
  std::vector<char> buf(1 << 20);
  const auto t0 = std::chrono::steady_clock::now();
  std::ifstream f(path, std::ios::binary);
  std::size_t total = 0, written = 0;
  while (f.read(buf.data(), static_cast<std::streamsize>(buf.size())) || f.gcount() > 0) {
    total += static_cast<std::size_t>(f.gcount());
    if (!out || fileBytes <= 0) continue;
    const std::size_t upTo =
        std::min(out->size(), static_cast<std::size_t>(static_cast<double>(out->size()) * total / fileBytes)) / 64 * 64;
    for (; written < upTo; written += 16) {
#if defined(__SSE2__)
      _mm_stream_si128(reinterpret_cast<__m128i*>(out->data() + written),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf.data() + written % buf.size())));
#else
      std::memcpy(out->data() + written, buf.data() + written % buf.size(), 16);
#endif
    }
  }
#if defined(__SSE2__)
  _mm_sfence();
#endif
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return total > 0 ? seconds : -1.0;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace kelvane::bench

// ---- whole-process loads beside their floor ----------------------------------
//
// A first touch of a fresh page costs microseconds, so no program that loads
// a file comes near a bare read of it. The floor of a whole-process load is
// a `cat` of the same warm file plus a process that only faults in fresh
// memory for the loaded points (12 bytes a point); the load is a run of the
// benchmark program itself that loads the file through the library, keeps
// it until it is whole, frees it and ends.

namespace kelvane::bench {

// Median seconds of interleaved rounds of the three runs.
struct WholeProcessFigures {
  double load = 0, cat = 0, faultIn = 0;
  bool ok = false;
  double floor() const { return cat + faultIn; }
};

// Seconds of one run of the program, its output streams on /dev/null. The
// program is spawned (posix_spawn: no copy of this process's page tables,
// which a fork of a benchmark holding a large database would time too).
inline double runSeconds(const std::vector<std::string>& argv, bool& ok) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int status = -1;
  const bool spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  if (spawned) ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  posix_spawn_file_actions_destroy(&actions);
  ok = ok && spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return seconds;
}

inline std::string selfPath() {
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return {};
  self[len] = 0;
  return self;
}

// loadArgs: the arguments that make this program load the file and end.
inline WholeProcessFigures wholeProcessLoad(const std::string& file, std::size_t freshBytes,
                                            const std::vector<std::string>& loadArgs, int rounds) {
  WholeProcessFigures f;
  const std::string self = selfPath();
  std::vector<std::string> load{self};
  load.insert(load.end(), loadArgs.begin(), loadArgs.end());
  const std::vector<std::string> cat{"/bin/cat", file};
  const std::vector<std::string> faultIn{self, "--fault-in", std::to_string(freshBytes)};
  std::vector<double> l, c, m;
  bool ok = !self.empty();
  runSeconds(cat, ok);  // the file warm in the page cache
  for (int r = 0; r < rounds; ++r) {
    c.push_back(runSeconds(cat, ok));
    m.push_back(runSeconds(faultIn, ok));
    l.push_back(runSeconds(load, ok));
  }
  f.load = median(l);
  f.cat = median(c);
  f.faultIn = median(m);
  f.ok = ok;
  return f;
}

// The floor's second process: "--fault-in BYTES" faults in that much fresh
// memory, a byte a page, and ends. True when argv asked for it.
inline bool faultInRequested(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--fault-in") != 0) return false;
  const std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
  auto* p = static_cast<volatile unsigned char*>(std::malloc(bytes));
  if (!p) std::exit(1);
  for (std::size_t i = 0; i < bytes; i += 4096) p[i] = 1;
  std::free(const_cast<unsigned char*>(p));
  return true;
}

// The figures as counters of the benchmark that measured them.
inline void reportWholeProcess(benchmark::State& state, const WholeProcessFigures& f) {
  if (!f.ok) state.SkipWithError("a run failed");
  state.counters["load_ms"] = 1000 * f.load;
  state.counters["floor_ms"] = 1000 * f.floor();
  state.counters["cat_ms"] = 1000 * f.cat;
  state.counters["fault_in_ms"] = 1000 * f.faultIn;
  state.counters["x_floor"] = f.load / f.floor();
}

// The main of a benchmark program with whole-process rows: the floor's
// fault-in run, the program's own load run (loadRequested ends the process
// when argv asks for it), else the benchmarks.
inline int wholeProcessMain(int argc, char** argv, void (*loadRequested)(int, char**)) {
  if (faultInRequested(argc, argv)) return 0;
  loadRequested(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kelvane::bench
