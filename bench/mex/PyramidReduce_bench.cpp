// The edge-handled reduce kernel (reflect1, its edge bands included) against
// plain correlation of a copy padded beforehand: 1024^2 image, 5 x 5
// binomial filter, steps [1 1] and [2 2].
#include <random>
#include <vector>

#include "BaselineRatioReporter.h"
#include "convolve.h"

namespace {

// Times a filter-and-subsample step done two ways on one random image. The shared fixture holds
// the image and a mirrored, padded copy of it: the plain loop reads the copy and needs no edge
// tests, while the kernel reads the bare image and handles edges itself. Making the copy happens
// in the constructor and is not timed, so the baseline gets its padding for free.
constexpr std::size_t kSize = 1024, kTaps = 5, kHalf = kTaps / 2;

struct Fixture {
  std::vector<double> image, padded, filter, result;
  Fixture()
      : image(kSize * kSize),
        padded((kSize + kTaps - 1) * (kSize + kTaps - 1)),
        filter(kTaps * kTaps),
        result(kSize * kSize) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u;
    for (double& v : image) v = u(rng);
    // The taps sum to 16, so dividing the products by 16 * 16 = 256 makes the filter sum to 1; its
    // centre is 36 / 256.
    const double b[kTaps] = {1, 4, 6, 4, 1};
    for (std::size_t y = 0; y < kTaps; ++y)
      for (std::size_t x = 0; x < kTaps; ++x) filter[x + y * kTaps] = b[x] * b[y] / 256;
    // reflect1 padding: position -q reads q, position n - 1 + q reads n - 1 - q.
    auto mirror = [](long p) { return p < 0 ? -p : (p >= long(kSize) ? 2 * long(kSize) - 2 - p : p); };
    const std::size_t mp = kSize + kTaps - 1;
    for (std::size_t y = 0; y < mp; ++y)
      for (std::size_t x = 0; x < mp; ++x)
        padded[x + y * mp] = image[mirror(long(x) - long(kHalf)) + mirror(long(y) - long(kHalf)) * kSize];
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PlainCorrelationOfPaddedCopy(benchmark::State& state) {
  Fixture& f = fixture();
  // n rounds up, so a step that does not divide kSize still covers the last samples: 1024 outputs
  // a side for step 1, 512 for step 2. The result buffer is sized for step 1, and step 2 fills
  // just its front.
  const std::size_t step = state.range(0), n = (kSize + step - 1) / step, mp = kSize + kTaps - 1;
  for (auto _ : state) {
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) {
        // Padded index i * step is image position i * step - kHalf, so the window starting there
        // is centred on image sample i * step. For step 2 the last window spans columns 1022 to
        // 1026 of 1028.
        const double* window = &f.padded[i * step + j * step * mp];
        double sum = 0;
        for (std::size_t fy = 0; fy < kTaps; ++fy)
          for (std::size_t fx = 0; fx < kTaps; ++fx) sum += f.filter[fx + fy * kTaps] * window[fx + fy * mp];
        f.result[i + j * n] = sum;
      }
    benchmark::DoNotOptimize(f.result.data());
  }
}

void BM_ReduceKernel(benchmark::State& state) {
  Fixture& f = fixture();
  const long step = state.range(0);
  kelvane::mex::PyramidGrid grid;
  // The step and stop are set for both axes; other members of the grid keep their defaults.
  grid.step[0] = grid.step[1] = step;
  grid.stop[0] = grid.stop[1] = kSize;
  for (auto _ : state) {
    kelvane::mex::internal_reduce(f.image.data(), kSize, kSize, f.filter.data(), kTaps, kTaps, grid, f.result.data(),
                                  "reflect1");
    benchmark::DoNotOptimize(f.result.data());
  }
}

}  // namespace

BENCHMARK(BM_PlainCorrelationOfPaddedCopy)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReduceKernel)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainCorrelationOfPaddedCopy)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReduceKernel)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("PlainCorrelation", "plain correlation of a padded copy", {"median"});
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
