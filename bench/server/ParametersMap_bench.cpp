// Parse and format a block holding a 3x1,000,000 and a 4x1,000,000 double
// array plus 100 strings, beside a memcpy of the same bytes in the same run.
#include "CParametersMap.h"

#include "BaselineRatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ostream>
#include <memory>
#include <random>
#include <vector>

namespace {

// One sample map, filled once from a fixed seed, feeds all three benchmarks. Formatting it yields
// the block that is then copied and parsed, so memcpy and parser handle identical bytes and their
// rates compare directly. Each benchmark fetches its sample before the timing loop, which keeps
// the costly construction out of the measurement.
CParametersMap& SampleMap() {
  static CParametersMap map;
  static bool built = false;
  if (!built) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1000, 1000);
    for (int rows : {3, 4}) {
      auto a = std::make_unique<CDoubleArray>();
      a->Create(2, rows, 1000000);
      for (int i = 0; i < a->nTotalItems; ++i) a->fValues[i] = u(rng);
      map.SetArray(rows == 3 ? "vertices" : "colors", std::move(a));
    }
    for (int i = 0; i < 100; ++i) map.SetString("key_" + std::to_string(i), "value " + std::to_string(i));
    built = true;
  }
  return map;
}

const std::vector<char>& SampleBlock() {
  static std::vector<char> block;
  if (block.empty()) {
    int length = 0;
    auto text = SampleMap().FormatString(&length);
    // The copy goes by the reported length and not by a terminator, so zero bytes inside the block
    // would be kept.
    block.assign(text.get(), text.get() + length);
  }
  return block;
}

void BM_Memcpy(benchmark::State& state) {
  const auto& block = SampleBlock();
  std::unique_ptr<char[]> dst(new char[block.size()]);
  for (auto _ : state) {
    std::memcpy(dst.get(), block.data(), block.size());
    benchmark::DoNotOptimize(dst.get());
    // Makes the compiler assume the copied bytes are read, so it can't drop the memcpy as a dead
    // store.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

void BM_Parse(benchmark::State& state) {
  const auto& block = SampleBlock();
  for (auto _ : state) {
    // A fresh map on each pass keeps entries from piling up; its destruction falls inside the
    // timed loop too.
    CParametersMap map;
    benchmark::DoNotOptimize(map.CreateFromString(block.data(), static_cast<long long>(block.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

void BM_Format(benchmark::State& state) {
  const auto& map = SampleMap();
  std::size_t bytes = 0;
  for (auto _ : state) {
    int length = 0;
    auto text = map.FormatString(&length);
    benchmark::DoNotOptimize(text.get());
    // Passes format the same unchanged map, so the last length stands for all of them in the byte
    // total.
    bytes = static_cast<std::size_t>(length);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("Memcpy", "memcpy");
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
