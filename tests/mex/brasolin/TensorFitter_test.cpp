/*
 * Fits diffusion tensors to synthetic signals whose coefficients are known and compares the
 * results, the progress text and the refusals. Scheme builds the design and the signals, Outputs
 * owns the result buffers, and both hand fitTensors plain pointers into their vectors, so they
 * must outlive the call. The reporter collects the text that the tests search afterwards. The
 * pseudoinverse is also tested alone, for tall, wide and non-finite matrices.
 */
#include "MexError.h"
#include "PseudoInverse.h"
#include "TensorFitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace kelvane::mex;

namespace {

// A design of N volumes (two b = 0, the rest b = 1000 in spread directions)
// and noise-free signals of known coefficients, in exactly sized buffers.
struct Scheme {
  // Both arrays are column-major: X holds volume j of coefficient k at j + N * k, and dw holds
  // voxel i of volume j at i + nVox * j. The fixed seed gives the same directions on every run.
  explicit Scheme(std::size_t n, std::size_t voxels) : N(n), nVox(voxels), X(n * 7), dw(voxels * n) {
    std::mt19937 rng(3);
    std::normal_distribution<double> g;
    for (std::size_t j = 0; j < N; ++j) {
      double v[3] = {g(rng), g(rng), g(rng)};
      const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (double& x : v) x /= len;
      const double b = j < 2 ? 0 : 1000;
      // One row of the log-linear model ln S = ln S0 - b g'Dg, in the order constant, xx, yy, zz,
      // xy, xz, yz. The off-diagonal terms carry a 2 because D is symmetric. With b = 0 the row is
      // 1 followed by zeros, so those volumes determine the constant alone.
      const double row[7] = {1, -b * v[0] * v[0], -b * v[1] * v[1], -b * v[2] * v[2], -2 * b * v[0] * v[1],
                             -2 * b * v[0] * v[2], -2 * b * v[1] * v[2]};
      for (int k = 0; k < 7; ++k) X[j + N * k] = row[k];
    }
    for (std::size_t i = 0; i < nVox; ++i)
      for (std::size_t j = 0; j < N; ++j) {
        double s = 0;
        for (int k = 0; k < 7; ++k) s += X[j + N * k] * coefficients(i)[k];
        // The model is linear in the logarithm, so the signal is its exponential. Without noise a
        // correct fit must return the coefficients up to rounding.
        dw[i + nVox * j] = std::exp(s);
      }
  }
  // The constant differs in every voxel while the tensor repeats every five, so a mixed-up voxel
  // index shows. Voxel 7, for example, has ln 870, xx = 1.7e-3 and zz = 0.4e-3.
  static std::vector<double> coefficients(std::size_t i) {
    const double d = 1e-4 * static_cast<double>(i % 5);
    return {std::log(800.0 + 10 * i), 1.5e-3 + d, 0.5e-3, 0.3e-3 + d / 2, 0.1e-3, -0.05e-3, 0.02e-3};
  }
  // Sets just the required fields; mask, permutations and thresholds keep the defaults of
  // TensorFitInput until a test changes them.
  TensorFitInput input() const {
    TensorFitInput in;
    in.dw = dw.data();
    in.nVox = nVox;
    in.volumes = N;
    in.design = X.data();
    return in;
  }
  std::size_t N, nVox;
  std::vector<double> X, dw;
};

struct Outputs {
  explicit Outputs(std::size_t nVox, bool stats)
      : dt(nVox * 7), pdd(nVox * 3), md(stats ? nVox : 0), fa(stats ? nVox : 0), dispersion(stats ? nVox : 0) {}
  TensorFitOutput view() {
    TensorFitOutput o;
    o.dt = dt.data();
    o.pdd = pdd.data();
    // The comma operators put all three assignments under the one condition. Without statistics
    // the vectors are empty and these pointers keep their defaults.
    if (!md.empty()) o.mdStdev = md.data(), o.faStdev = fa.data(), o.dispersion = dispersion.data();
    return o;
  }
  std::vector<double> dt, pdd, md, fa, dispersion;
};

// An N x M column-major array with one bootstrap sample per column, holding 1-based indices as
// doubles. The draws are independent, so an index may occur more than once in a column.
std::vector<double> randomPermutations(std::size_t N, std::size_t M, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(1, N);
  std::vector<double> p(N * M);
  for (double& x : p) x = static_cast<double>(pick(rng));
  return p;
}

}  // namespace

TEST(PseudoInverse, InvertsAndRefusesNonFiniteInput) {
  const double a[6] = {1, 1, 1, 0, 1, 2};  // 3 x 2
  double out[6];
  PseudoInverse p;
  ASSERT_EQ(p.compute(a, 3, 2, out), 0);
  // pinv(A) A = I
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += out[r + 2 * k] * a[k + 3 * c];
      // r == c converts to 1 on the diagonal and 0 elsewhere, which is the identity matrix.
      EXPECT_NEAR(v, r == c, 1e-13);
    }
  // Fewer rows than columns: the minimum-norm inverse, A pinv(A) = I.
  const double wide[6] = {1, 0, 0, 1, 1, 1};  // 2 x 3
  // The same object is used again with another shape, so nothing it keeps from the 3 x 2 call may
  // affect this one.
  ASSERT_EQ(p.compute(wide, 2, 3, out), 0);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += wide[r + 2 * k] * out[k + 3 * c];
      EXPECT_NEAR(v, r == c, 1e-13);
    }
  const double bad[6] = {1, 1, std::numeric_limits<double>::quiet_NaN(), 0, 1, 2};
  EXPECT_EQ(p.compute(bad, 3, 2, out), -1);
}

TEST(TensorFitter, RecoversNoiseFreeCoefficientsAndReportsProgress) {
  const Scheme s(30, 25);
  Outputs o(s.nVox, false);
  RecordingReporter r;
  fitTensors(s.input(), o.view(), r);
  // The constant is a logarithm near 6.7 and is allowed 1e-9; the tensor entries, near 1e-3, are
  // allowed 1e-13.
  for (std::size_t i = 0; i < s.nVox; ++i)
    for (int k = 0; k < 7; ++k)
      EXPECT_NEAR(o.dt[i + s.nVox * k], Scheme::coefficients(i)[k], 1e-10 * (k == 0 ? 10 : 1e-3));
  // rfind with position 0 can match only at the very start, so this compares a prefix.
  EXPECT_EQ(r.text.rfind("Inverting matrix for 30 volumes...\nTensor fitting for 25 voxels...\n"
                         "Beginning to process 25 voxels.\nvoxel 0 of 25...\nvoxel 2 of 25...\n",
                         0),
            0u);
  // Every max(1, nVox / 10) voxels: 0, 2, ..., 24.
  std::size_t lines = 0;
  // The trailing space keeps the heading lines out of the count, since they say "voxels".
  for (std::size_t at = r.text.find("voxel "); at != std::string::npos; at = r.text.find("voxel ", at + 1)) ++lines;
  EXPECT_EQ(lines, 13u);
}

TEST(TensorFitter, EveryModeStaysInsideItsBuffers) {
  // Bootstraps of both kinds, outlier rejection and a mask over odd voxels,
  // including voxels of zeros, NaN and infinite samples.
  Scheme s(12, 7);
  s.dw[3 + s.nVox * 4] *= 50;  // an outlier
  for (std::size_t j = 0; j < s.N; ++j) s.dw[5 + s.nVox * j] = 0;
  s.dw[6 + s.nVox * 2] = std::numeric_limits<double>::infinity();
  s.dw[2 + s.nVox * 3] = std::numeric_limits<double>::quiet_NaN();
  // Voxels 1 and 4 are masked out. The outlier (3), the zeros (5), the NaN (2) and the infinity
  // (6) all lie inside the mask, so the fit meets each of them.
  const std::vector<unsigned char> mask = {1, 0, 1, 1, 0, 1, 1};
  const std::vector<double> perm = randomPermutations(s.N, 9, 4);
  // Mode 1 is the residual bootstrap with threshold 0. Mode 3 has no permutations and so no
  // statistics buffers. The others resample with threshold 100.
  for (int mode = 0; mode < 4; ++mode) {
    TensorFitInput in = s.input();
    in.mask = mask.data();
    in.permutations = mode < 3 ? perm.data() : nullptr;
    in.samples = mode < 3 ? 9 : 0;
    in.residualBootstrap = mode == 1;
    in.outlierThreshold2 = mode == 1 ? 0 : 100.0;
    Outputs o(s.nVox, in.samples > 0);
    RecordingReporter r;
    fitTensors(in, o.view(), r);
    for (int k = 0; k < 7; ++k) {
      EXPECT_EQ(o.dt[1 + s.nVox * k], 0) << "masked-out voxels keep zeros";
      EXPECT_EQ(o.dt[4 + s.nVox * k], 0);
    }
    // k starts at 1 because the constant of an all-zero signal is left unchecked here.
    for (int k = 1; k < 7; ++k) EXPECT_EQ(o.dt[5 + s.nVox * k], 0) << "all-zero voxel: a zero tensor";
    for (int k = 0; k < 3; ++k) EXPECT_EQ(o.pdd[5 + s.nVox * k], 0) << "all-zero voxel: FA 0";
    EXPECT_TRUE(std::isnan(o.dt[6 + s.nVox * 1])) << "an infinite sample fails its voxel, mode " << mode;
    if (in.samples > 0) {
      EXPECT_GT(o.md[0], 0) << mode;
    }
  }
}

TEST(TensorFitter, RejectsTheCorruptedVolume) {
  Scheme s(30, 1);
  // With a single voxel the index is the volume itself: volume 7, one of those with b = 1000.
  s.dw[7] *= 3;
  Outputs o(1, false);
  TensorFitInput in = s.input();
  // The threshold is compared as a square, so 300 in signal units is passed, and reported, as
  // 90000.
  in.outlierThreshold2 = 300.0 * 300.0;  // above every residual of the plain fit but the corrupted one
  RecordingReporter r;
  fitTensors(in, o.view(), r);
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(o.dt[k], Scheme::coefficients(0)[k], 1e-9 * (k == 0 ? 10 : 1e-3));
  EXPECT_NE(r.text.find("Outlier rejection threshold 90000.00 rejected 1 outliers across 1 voxels.\n"),
            std::string::npos);
}

TEST(TensorFitter, RefusesPermutationIndicesOutside) {
  const Scheme s(8, 2);
  // With N = 8, 0 and 9 lie just outside 1..8. NaN fails every comparison, and 1e300 fits no
  // integer type, so the range has to be tested before any conversion.
  for (double bad : {0.0, 9.0, -3.0, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
    for (bool residual : {false, true}) {
      std::vector<double> perm = randomPermutations(s.N, 3, 1);
      // Zero-based row 5 of column 2, which the message gives 1-based as (6,3).
      perm[5 + s.N * 2] = bad;
      TensorFitInput in = s.input();
      in.permutations = perm.data();
      in.samples = 3;
      in.residualBootstrap = residual;
      Outputs o(s.nVox, true);
      RecordingReporter r;
      try {
        fitTensors(in, o.view(), r);
        // Records the failure without leaving the loop, so the remaining values are still tried.
        ADD_FAILURE() << bad << " accepted";
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Aborting.");
      }
      EXPECT_NE(r.text.find(") in permutation array (6,3)."), std::string::npos) << r.text;
      EXPECT_EQ(r.text.find("voxel 0"), std::string::npos) << "checked before any fit";
    }
  }
}
