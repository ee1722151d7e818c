/*
 * Fits a seven-coefficient log-linear model to each unmasked voxel and, given permutations,
 * repeats the fit per sample to measure its spread. fitTensors builds one Fitter, whose run calls
 * setUp to invert the design and size the buffers, then fitVoxel for one voxel after another.
 * Residual bootstrap relies on what prepareResidual leaves in the members, repetition bootstrap on
 * the weights left by rejectOutliers. These scratch vectors are reused between voxels, so the
 * order of the calls matters and one Fitter cannot process voxels concurrently.
 */
#include "TensorFitter.h"

#include "CheckedConversion.h"
#include "MexError.h"
#include "PseudoInverse.h"
#include "TensorSummary.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace kelvane::mex {

namespace {

constexpr int kCoefficients = 7;
// Upper bound on the refits of one voxel in rejectOutliers.
constexpr int kMaxPasses = 100;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each permutation entry as a 0-based volume index, checked once: an entry
// outside 1..N (NaN and infinities included) prints its place and ends the call.
std::vector<std::size_t> permutationIndices(const TensorFitInput& in, Reporter& reporter) {
  const std::size_t N = in.volumes;
  std::vector<std::size_t> indices(N * in.samples);
  for (std::size_t b = 0; b < in.samples; ++b)
    for (std::size_t j = 0; j < N; ++j) {
      const double value = in.permutations[j + N * b];
      long long index = 0;
      // index < 1 is tested before the cast to std::size_t, so a negative index cannot wrap into a
      // large unsigned value.
      if (!convertToInteger(value, Rounding::TowardZero, &index) || index < 1 || static_cast<std::size_t>(index) > N) {
        // %d serves only values that fit an int; NaN, infinities and larger magnitudes are printed
        // with %g.
        if (convertToInteger(value, Rounding::TowardZero, &index) && index >= INT_MIN && index <= INT_MAX)
          reporter.print("Out-of-range volume index (%d) in permutation array (%zu,%zu).", static_cast<int>(index),
                         j + 1, b + 1);
        else
          reporter.print("Out-of-range volume index (%g) in permutation array (%zu,%zu).", value, j + 1, b + 1);
        throw Error("Aborting.");
      }
      // Later loops use these entries as subscripts without another check, so each one must lie in
      // 0..N - 1 here.
      indices[j + N * b] = static_cast<std::size_t>(index - 1);
    }
  return indices;
}

// Holds references to the input, output and reporter, which must therefore outlive it. The
// matrices are column-major: design row j, column k is at j + N * k, while an inverse has its
// seven coefficients for volume j side by side at k + 7 * j.
class Fitter {
 public:
  Fitter(const TensorFitInput& in, const TensorFitOutput& out, Reporter& reporter)
      : m_in(in), m_out(out), m_reporter(reporter), N(in.volumes), M(in.samples) {}

  void run();

 private:
  void setUp();
  void fitVoxel(std::size_t i);
  // Refits without the volumes whose misfit exceeds the threshold; c in and out.
  bool rejectOutliers(double* c, std::size_t& count, bool& rejected);
  // Weights, leverages, refit and residuals of the residual bootstrap.
  bool prepareResidual(const double* c);
  bool residualSample(std::size_t b, double* c);
  bool repetitionSample(std::size_t b, bool rejected, double* c);
  bool sampleSummary(std::size_t b, const double* c);
  void failVoxel(std::size_t i);
  // c = inverse (7 x N) applied to y.
  void apply(const double* inverse, const double* y, double* c) const {
    std::fill(c, c + kCoefficients, 0.0);
    for (std::size_t j = 0; j < N; ++j)
      for (int k = 0; k < kCoefficients; ++k) c[k] += inverse[k + kCoefficients * j] * y[j];
  }
  // c = inverse (7 x N) applied to y. For the inverse of a full-rank design
  // whose first column holds ones, inverse * ones is exactly e1: the mean of y
  // is taken out first and goes to c[0] alone, so a constant y (a voxel of
  // zeros) gives a tensor of exact zeros instead of rounding noise.
  void applyToDesign(const double* inverse, bool fullRank, const double* y, double* c) {
    // Weighted designs go straight to apply, since their first column holds weights instead of
    // ones. Permuting rows keeps a column of ones intact, so the permuted inverses may take the
    // shortcut too.
    if (!(m_onesColumn && fullRank)) return apply(inverse, y, c);
    double mean = 0;
    for (std::size_t j = 0; j < N; ++j) mean += y[j];
    mean /= static_cast<double>(N);
    for (std::size_t j = 0; j < N; ++j) m_centred[j] = y[j] - mean;
    apply(inverse, m_centred.data(), c);
    c[0] += mean;
  }
  // The result is a log signal; callers take exp of it to compare with m_s or to form weights.
  double predicted(std::size_t j, const double* c) const {  // X_j . c
    double s = 0;
    for (int k = 0; k < kCoefficients; ++k) s += m_in.design[j + N * k] * c[k];
    return s;
  }

  const TensorFitInput& m_in;
  const TensorFitOutput& m_out;
  Reporter& m_reporter;
  const std::size_t N, M;
  // Rejection stops once the outlier count reaches this number.
  std::size_t m_maxOutliers = 0;
  double m_floorLog = 0;
  std::vector<double> m_xinv;           // 7 x N
  std::vector<std::size_t> m_perm;      // N x M, 0-based
  std::vector<double> m_permutedInv;    // M blocks of 7 x N (repetition bootstrap)
  // Shared scratch: m_design, m_inverse and m_y are overwritten by each weighted fit, whereas
  // m_weights has to survive from the voxel's own fit into its bootstrap samples.
  std::vector<double> m_s, m_logS, m_weights, m_e, m_design, m_inverse, m_y;
  std::vector<double> m_work;  // 7 x N: a per-sample inverse
  std::vector<double> m_leverage, m_predictedLog, m_residual;  // residual bootstrap
  std::vector<double> m_md, m_fa, m_dir;                       // per sample
  PseudoInverse m_pinv;
  double m_meanResidual = 0;
  bool m_onesColumn = false;
  bool m_xinvFullRank = false;
  std::vector<bool> m_permutedFullRank;
  std::vector<double> m_centred;
  long long m_outliers = 0;
  std::size_t m_voxelsWithOutliers = 0;
};

void Fitter::setUp() {
  // A tenth of the volumes, rounded to nearest: N = 64 gives 6. With N = 4 it is 0, and then no
  // volume can be rejected.
  m_maxOutliers = static_cast<std::size_t>(0.1 * static_cast<double>(N) + 0.5);
  double smallest = 1e-6;
  for (std::size_t k = 0; k < m_in.nVox * N; ++k)
    if (m_in.dw[k] > 0 && m_in.dw[k] < smallest) smallest = m_in.dw[k];
  m_floorLog = std::log(smallest);

  m_reporter.print("Inverting matrix for %zu volumes...\n", N);
  m_xinv.resize(kCoefficients * N);
  lapack::Int rank = 0;
  const lapack::Int info = m_pinv.compute(m_in.design, N, kCoefficients, m_xinv.data(), &rank);
  m_xinvFullRank = rank == kCoefficients;
  if (info != 0) throw Error("X cannot be pseudo-inverted (LAPACK info %d).", static_cast<int>(info));
  // The comparison is exact: a first column that is merely close to 1 does not qualify for the
  // centring in applyToDesign.
  m_onesColumn = std::all_of(m_in.design, m_in.design + N, [](double x) { return x == 1; });
  m_centred.resize(N);
  m_s.resize(N);
  m_logS.resize(N);
  m_weights.resize(N);
  m_e.resize(N);
  m_work.resize(kCoefficients * N);
  m_y.resize(N);
  m_design.resize(N * kCoefficients);
  m_inverse.resize(kCoefficients * N);

  if (M > 0) {
    m_md.resize(M);
    m_fa.resize(M);
    m_dir.resize(3 * M);
    if (m_in.residualBootstrap) {
      // Converting the permutations here reports a bad index before any voxel is fitted.
      m_perm = permutationIndices(m_in, m_reporter);
      m_leverage.resize(N);
      m_predictedLog.resize(N);
      m_residual.resize(N);
    } else {
      m_reporter.print("Inverting %zu permuted matrices for bootstrap...\n", M);
      m_perm = permutationIndices(m_in, m_reporter);
      // One inverse per sample is kept for the whole run, which spares an inversion per voxel and
      // sample. With N = 60 and M = 1000 this takes 420000 doubles.
      m_permutedInv.resize(M * kCoefficients * N);
      m_permutedFullRank.resize(M);
      for (std::size_t b = 0; b < M; ++b) {
        // Row j of sample b is design row perm[j]. repetitionSample orders the log signals by the
        // same permutation; the two must agree or signals would be paired with the wrong rows.
        for (std::size_t j = 0; j < N; ++j)
          for (int k = 0; k < kCoefficients; ++k) m_design[j + N * k] = m_in.design[m_perm[j + N * b] + N * k];
        lapack::Int permutedRank = 0;
        const lapack::Int pinvInfo = m_pinv.compute(m_design.data(), N, kCoefficients,
                                                    m_permutedInv.data() + b * kCoefficients * N, &permutedRank);
        m_permutedFullRank[b] = permutedRank == kCoefficients;
        if (pinvInfo != 0)
          throw Error("Permuted X %zu cannot be pseudo-inverted (LAPACK info %d).", b + 1, static_cast<int>(pinvInfo));
      }
    }
    m_reporter.print("Tensor fitting with %zu bootstrap iterations (%0.1f million tensor fits)...\n", M,
                     static_cast<double>(m_in.nVox) * static_cast<double>(M) / 1e6);
  } else {
    m_reporter.print("Tensor fitting for %zu voxels...\n", m_in.nVox);
  }
  m_reporter.print("Beginning to process %zu voxels.\n", m_in.nVox);
}

// Overwrites whatever fitVoxel has already stored for the voxel. The statistics pointers are null
// when there are no samples, hence the test on each.
void Fitter::failVoxel(std::size_t i) {
  const std::size_t n = m_in.nVox;
  for (int k = 0; k < kCoefficients; ++k) m_out.dt[i + n * k] = kNaN;
  for (int k = 0; k < 3; ++k) m_out.pdd[i + n * k] = kNaN;
  for (double* stat : {m_out.mdStdev, m_out.faStdev, m_out.dispersion})
    if (stat) stat[i] = kNaN;
}

// Stores the plain fit first, lets outlier rejection replace it, then derives the direction and
// finally the bootstrap statistics. Each early return therefore leaves a defined state: NaN from
// failVoxel, or the fit without statistics.
void Fitter::fitVoxel(std::size_t i) {
  const std::size_t n = m_in.nVox;
  for (std::size_t j = 0; j < N; ++j) {
    m_s[j] = m_in.dw[i + n * j];
    // A NaN sample fails the comparison as well and gets the floor.
    m_logS[j] = m_s[j] > 0 ? std::log(m_s[j]) : m_floorLog;
  }
  double c[kCoefficients];
  applyToDesign(m_xinv.data(), m_xinvFullRank, m_logS.data(), c);
  for (int k = 0; k < kCoefficients; ++k) m_out.dt[i + n * k] = c[k];

  std::size_t count = 0;
  bool rejected = false;
  // Residual bootstrap takes precedence: with samples present, the outlier threshold has no effect
  // in this mode. prepareResidual only reads c, so dt and pdd still come from the unweighted fit.
  if (M > 0 && m_in.residualBootstrap) {
    if (!prepareResidual(c)) return failVoxel(i);
  } else if (m_in.outlierThreshold2 != 0) {
    if (!rejectOutliers(c, count, rejected)) return failVoxel(i);
    for (int k = 0; k < kCoefficients; ++k) m_out.dt[i + n * k] = c[k];
    m_outliers += static_cast<long long>(count);
    if (count > 0) ++m_voxelsWithOutliers;
  }

  TensorSummary summary;
  // c[0] is the log intercept; the six tensor elements start at c + 1.
  if (!summariseTensor(c + 1, summary)) return failVoxel(i);
  for (int k = 0; k < 3; ++k) m_out.pdd[i + n * k] = summary.direction[k] * summary.fa;
  if (M == 0) return;

  bool ok = true;
  for (std::size_t b = 0; b < M && ok; ++b) {
    double cb[kCoefficients];
    if (m_in.residualBootstrap)
      ok = residualSample(b, cb);
    else
      ok = repetitionSample(b, rejected, cb);
    ok = ok && sampleSummary(b, cb);
  }
  // A failed sample ends the loop and costs the voxel its three statistics only; dt and pdd stay
  // valid.
  if (!ok) {
    m_out.mdStdev[i] = m_out.faStdev[i] = m_out.dispersion[i] = kNaN;
    return;
  }
  double sumMd = 0, sumFa = 0;
  for (std::size_t b = 0; b < M; ++b) sumMd += m_md[b], sumFa += m_fa[b];
  // Written as a negation so that a NaN sum returns here too, leaving the statistics at the
  // caller's zeros.
  if (!(sumMd > 0)) return;
  const double m = static_cast<double>(M);
  const double meanMd = sumMd / m, meanFa = sumFa / m;
  double varMd = 0, varFa = 0, dyadic[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (std::size_t b = 0; b < M; ++b) {
    varMd += (meanMd - m_md[b]) * (meanMd - m_md[b]);
    varFa += (meanFa - m_fa[b]) * (meanFa - m_fa[b]);
    // The outer product is the same for v and -v, so the arbitrary sign of an eigenvector cannot
    // make equal axes look different.
    const double* v = &m_dir[3 * b];
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) dyadic[r + 3 * q] += v[r] * v[q] / m;
  }
  m_out.mdStdev[i] = std::sqrt(varMd / m);
  m_out.faStdev[i] = std::sqrt(varFa / m);
  // Identical directions give M - M lmax a rounding error either side of 0:
  // clamp into asin's domain. One sample divides by M - 1 = 0: not a number.
  double spread = M == 1 ? kNaN : (m - m * largestEigenvalue(dyadic)) / (m - 1);
  if (spread < 0) spread = 0;
  if (spread > 1) spread = 1;
  m_out.dispersion[i] = std::asin(std::sqrt(spread));
}

// Misfits are squared differences of signals, not of logarithms, which is why the threshold
// arrives squared. Returns false only when a refit cannot be inverted; rejected tells
// repetitionSample whether the precomputed inverses still apply.
bool Fitter::rejectOutliers(double* c, std::size_t& count, bool& rejected) {
  const double t2 = m_in.outlierThreshold2;
  double eMax = 0;
  count = 0;
  for (std::size_t j = 0; j < N; ++j) {
    const double d = m_s[j] - std::exp(predicted(j, c));
    m_e[j] = d * d;
    if (m_e[j] > eMax) eMax = m_e[j];
    if (m_e[j] > t2) ++count;
    m_weights[j] = 1;
  }
  // Nothing above the threshold, or too much of it: c stays as it was and all weights stay 1.
  if (eMax <= t2 || count >= m_maxOutliers) return true;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    for (std::size_t j = 0; j < N; ++j) {
      // A dropped volume must stay dropped: its misfit is 0 from the next pass on, so testing m_e
      // alone would bring it back.
      m_weights[j] = (m_weights[j] == 0 || m_e[j] > t2) ? 0 : 1;
      for (int k = 0; k < kCoefficients; ++k) m_design[j + N * k] = m_in.design[j + N * k] * m_weights[j];
      m_y[j] = m_weights[j] * m_logS[j];
    }
    if (m_pinv.compute(m_design.data(), N, kCoefficients, m_inverse.data()) != 0) return false;
    apply(m_inverse.data(), m_y.data(), c);
    eMax = 0;
    for (std::size_t j = 0; j < N; ++j) {
      const double w = m_weights[j];
      // With w = 0 the exponent is 0 for a finite prediction, so d is exactly 0; without w inside
      // exp, an overflowing prediction would give 0 * infinity, a NaN.
      const double d = w * (m_s[j] - std::exp(w * predicted(j, c)));
      m_e[j] = d * d;
      if (m_e[j] > eMax) eMax = m_e[j];
      // count carries over between passes, and a dropped volume has no misfit, so no volume is
      // counted twice. With a limit of 6, 2 outliers at first and 4 new ones after the refit make
      // 6 and end the loop.
      if (m_e[j] > t2) ++count;
    }
    if (eMax <= t2 || count >= m_maxOutliers) break;
  }
  rejected = std::find(m_weights.begin(), m_weights.end(), 0.0) != m_weights.end();
  return true;
}

bool Fitter::prepareResidual(const double* c) {
  for (std::size_t j = 0; j < N; ++j) {
    // The weights are the signals predicted by the unweighted fit; they multiply both the design
    // rows and the logs.
    m_weights[j] = std::exp(predicted(j, c));
    for (int k = 0; k < kCoefficients; ++k) m_design[j + N * k] = m_in.design[j + N * k] * m_weights[j];
    m_y[j] = m_weights[j] * m_logS[j];
  }
  // XwInv stays in m_inverse for the samples.
  if (m_pinv.compute(m_design.data(), N, kCoefficients, m_inverse.data()) != 0) return false;
  double refit[kCoefficients];
  apply(m_inverse.data(), m_y.data(), refit);
  double meanResidual = 0;
  for (std::size_t j = 0; j < N; ++j) {
    double h = 0;
    for (int k = 0; k < kCoefficients; ++k) h += m_in.design[j + N * k] * m_inverse[k + kCoefficients * j];
    // Diagonal of the weighted fit's hat matrix. Dividing by sqrt(1 - leverage) below undoes the
    // shrinking of residuals at influential volumes: a leverage of 0.75 doubles the residual.
    m_leverage[j] = m_weights[j] * h;
    m_predictedLog[j] = predicted(j, refit);
    // A leverage of 1 (N = 7) divides by zero: the statistics are then not numbers.
    m_residual[j] = (m_logS[j] - m_predictedLog[j]) * m_weights[j] / std::sqrt(1 - m_leverage[j]);
    meanResidual += m_residual[j];
  }
  m_meanResidual = meanResidual / static_cast<double>(N);
  return true;
}

// Adds a permuted, mean-free residual to each predicted log signal. The residuals are in weighted
// units, so they are divided by the weight of the volume that receives them. The design does not
// change, so one inverse serves all samples of the voxel.
bool Fitter::residualSample(std::size_t b, double* c) {
  for (std::size_t j = 0; j < N; ++j) {
    const double resampled =
        m_predictedLog[j] + (m_residual[m_perm[j + N * b]] - m_meanResidual) / m_weights[j];
    m_y[j] = m_weights[j] * resampled;
  }
  apply(m_inverse.data(), m_y.data(), c);
  return true;
}

bool Fitter::repetitionSample(std::size_t b, bool rejected, double* c) {
  const std::size_t* perm = &m_perm[N * b];
  // Without rejected volumes the design is the same for each voxel, so the inverse from setUp
  // applies and a sample costs one matrix-vector product.
  if (!rejected) {
    for (std::size_t j = 0; j < N; ++j) m_y[j] = m_logS[perm[j]];
    applyToDesign(m_permutedInv.data() + b * kCoefficients * N, m_permutedFullRank[b], m_y.data(), c);
    return true;
  }
  // Rejected volumes: the voxel's weighted design in permuted order, inverted per sample.
  for (std::size_t j = 0; j < N; ++j) {
    // The weight moves with its volume, so a volume drawn twice is kept or dropped both times.
    const std::size_t p = perm[j];
    for (int k = 0; k < kCoefficients; ++k) m_design[j + N * k] = m_in.design[p + N * k] * m_weights[p];
    m_y[j] = m_weights[p] * m_logS[p];
  }
  if (m_pinv.compute(m_design.data(), N, kCoefficients, m_work.data()) != 0) return false;
  apply(m_work.data(), m_y.data(), c);
  return true;
}

bool Fitter::sampleSummary(std::size_t b, const double* c) {
  TensorSummary s;
  if (!summariseTensor(c + 1, s)) return false;
  m_md[b] = s.md;
  m_fa[b] = s.fa;
  // The direction is stored at unit length, not scaled by fa as in pdd, so each sample counts
  // equally in the dyadic mean.
  std::copy(s.direction, s.direction + 3, &m_dir[3 * b]);
  return true;
}

void Fitter::run() {
  setUp();
  const std::size_t n = m_in.nVox;
  // At least 1, since n / 10 is 0 for fewer than ten voxels and would be a zero divisor in the
  // loop.
  const std::size_t progressEvery = std::max<std::size_t>(1, n / 10);
  for (std::size_t i = 0; i < n; ++i) {
    if (i % progressEvery == 0) m_reporter.print("voxel %zu of %zu...\n", i, n);
    if (m_in.mask && !m_in.mask[i]) continue;
    fitVoxel(i);
  }
  if (m_in.outlierThreshold2 > 0)
    m_reporter.print("Outlier rejection threshold %0.2f rejected %lld outliers across %zu voxels.\n",
                     m_in.outlierThreshold2, m_outliers, m_voxelsWithOutliers);
}

}  // namespace

void fitTensors(const TensorFitInput& input, const TensorFitOutput& output, Reporter& reporter) {
  try {
    Fitter(input, output, reporter).run();
  } catch (const std::bad_alloc&) {
    throw Error("Out of memory!");  // the per-call buffers' own message
  }
}

}  // namespace kelvane::mex
