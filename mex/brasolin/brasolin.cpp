// [dt, pdd, mdStdev, faStdev, pddDispersion] =
//     brasolin(dwRaw, X, [bootstrapFlag], [permuteMatrix], [mask], [outlierThreshold])
// Log-linear least-squares tensor fit of every voxel, optional outlier
// rejection, optional bootstrap statistics.
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "TensorFitter.h"

#include <cmath>
#include <vector>

namespace mex = kelvane::mex;

namespace {

void printHelp(mex::Reporter& r) {
  r.print("\n[dt,pdd] = brasolin(dwRaw, X, [bootstrapFlag], [permuteMatrix], [mask], [outlierThreshold])\n");
  r.print("\n  dwRaw: XxYxZxN or PxN double array of raw DW data volumes\n");
  r.print("  X: Nx7 array specifying the DW scheme, where each row of X is:\n");
  r.print("     [1, -b_i gx_i gx_i, -b_i gy_i gy_i, -b_i gz_i gz_i, -2b_i gx_i gy_i, -2b gx_i gz_i, -2b_i gy_i gz_i]\n");
  r.print("     where b_i is the b-value and gx_i,gy_i,gz_i is the vector direction of the ith volume in dwRaw.\n");
  r.print("  bootstrapFlag (optional): 0 indicates residual bootstrap and 1 indicates repetition bootstrap (default).\n");
  r.print(
      "  permuteMatrix (optional): an NxM array of (1-indexed) volume indices into dwRaw specifying the M bootstrap "
      "permutations.\n");
  r.print("  mask (optional): an XxYxZ or P binary mask that specifies which voxels you want to fit.\n");
  r.print("Returns:\n");
  r.print(
      "  A: an XxYxZx7 (or Px7) volume of fits, where the first volume is the b=0 insity image and the remaining 6 "
      "are the\n");
  r.print("     6 unique tensor elements in [Dx Dy Dz Dxy Dxz Dyz] order.\n");
  r.print("  pdd: the first eigenvector scaled by fa. To show a nice RGB direction map, try\n");
  r.print("       montage(abs(pdd)). To recover fa, use fa=sqrt(sum(pdd.^2,4));\n");
  r.print("  If a permute matrix was sent in, you'll also get:\n");
  r.print("     arrays with the bootstrap stats volumes. Currently, we return the following stats:\n");
  r.print("       pdd dispersion, fa stdev, md stdev\n");
  r.print("\n");
}

// Dimensions without trailing singletons.
std::vector<std::size_t> significant(std::vector<std::size_t> dims) {
  while (!dims.empty() && dims.back() == 1) dims.pop_back();
  return dims;
}

// Any numeric class passes, not just double, so the value has to be read with mxGetScalar.
bool isRealNumericScalar(const mxArray* a) {
  return mxIsNumeric(a) && !mxIsComplex(a) && mex::numElements(a) == 1;
}

// An output the caller asked for, else a scratch buffer of the same size.
struct Output {
  double* data = nullptr;
  std::vector<double> scratch;
};

// With nlhs = 2, slots 0 and 1 become MATLAB arrays and slots 2 to 4 scratch buffers. fitTensors
// thus writes its results the same way however many outputs were requested.
double* outputOf(int slot, int nlhs, mxArray* plhs[], const std::vector<std::size_t>& dims, Output& o) {
  if (slot < std::max(nlhs, 1)) {
    plhs[slot] = mex::newDoubleArray(dims, "out of memory.");
    return o.data = mex::doubleData(plhs[slot]);
  }
  std::size_t n = 1;
  for (std::size_t d : dims) n *= d;
  o.scratch.assign(n, 0.0);
  return o.data = o.scratch.data();
}

// Checks the arguments, fills a TensorFitInput with pointers borrowed from the MATLAB arrays,
// allocates the outputs and runs the fit. The outputs are created only after all checks here have
// passed; the permutation entries themselves are checked later, inside fitTensors.
void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::HostReporter reporter;
  // A wrong number of inputs prints the help and returns without an error or an output.
  if (nrhs < 2 || nrhs > 6) {
    printHelp(reporter);
    return;
  }
  if (nlhs < 1) throw mex::Error("At least one output required.");
  if (nlhs > 5) throw mex::Error("At most five outputs: dt, pdd and three bootstrap statistics.");
  const mxArray* dwRaw = prhs[0];
  const std::size_t nDims = mex::numDims(dwRaw);
  // MATLAB drops trailing singleton dimensions, so X x Y x Z data with a single volume arrives
  // with three dimensions and is refused.
  if (!mex::isRealDouble(dwRaw) || (nDims != 4 && nDims != 2)) {
    reporter.print("%d\n", static_cast<int>(nDims));
    throw mex::Error("Raw data must be a real XxYxZxN or PxN array of doubles.");
  }
  const std::vector<std::size_t> dims = mex::dimensions(dwRaw);
  // The last dimension counts volumes and the others voxels: 64 x 64 x 40 x 30 data has N = 30 and
  // 163840 voxels. Being last, it varies slowest, which gives the i + nVox * j layout the fitter
  // reads.
  const std::size_t N = dims.back();
  const std::vector<std::size_t> voxelDims(dims.begin(), dims.end() - 1);
  std::size_t nVox = 1;
  for (std::size_t d : voxelDims) nVox *= d;

  const mxArray* X = prhs[1];
  if (!mxIsDouble(X) || mxIsComplex(X) || mxIsSparse(X)) throw mex::Error("X must be a real array.");
  if (mex::numDims(X) != 2 || mex::rows(X) != N || mex::columns(X) != 7) {
    reporter.print("nVox=%zu, nDims=%zu, N=%zu; X is %zux%zu\n", nVox, nDims, N, mex::rows(X), mex::columns(X));
    for (std::size_t k = 0; k < nDims; ++k) reporter.print("dim[%zu]=%zu\n", k, dims[k]);
    throw mex::Error("X must be an Nx7 array.");
  }

  mex::TensorFitInput in;
  in.nVox = nVox;
  in.volumes = N;
  if (nrhs > 2 && !mex::isEmpty(prhs[2])) {
    if (!isRealNumericScalar(prhs[2])) throw mex::Error("bootstrapFlag must be empty or a real numeric scalar.");
    // Anything below 1 selects the residual bootstrap, 0.5 included; without the flag the
    // repetition bootstrap stays in force.
    in.residualBootstrap = mxGetScalar(prhs[2]) < 1;
  }
  if (nrhs > 3 && !mex::isEmpty(prhs[3])) {
    const mxArray* perm = prhs[3];
    if (!mex::isRealDouble(perm) || mex::numDims(perm) != 2 || mex::rows(perm) != N)
      throw mex::Error("permuteMatrix must be an NxM array of volume indices into dwRaw.");
    in.permutations = mxGetPr(perm);
    // An empty or absent matrix leaves samples at 0, which switches the bootstrap off.
    in.samples = mex::columns(perm);
  }
  // The bootstrap outputs are allocated only when there are samples, so asking for them without a
  // matrix has to end here.
  if (nlhs > 2 && in.samples == 0)
    throw mex::Error("Outputs 3 to 5 (bootstrap statistics) need a permuteMatrix.");

  if (nrhs > 4 && !mex::isEmpty(prhs[4])) {
    const mxArray* mask = prhs[4];
    if (!mxIsUint8(mask)) throw mex::Error("mask must be empty (no mask) or an XxYxZ (or Px1) uint8 array.");
    // As many dimensions as a data volume (2 for P x N data) and as many
    // elements; or the same size once trailing singletons are dropped, so
    // that X x Y x 1 x N data takes an X x Y mask.
    const std::vector<std::size_t> m = significant(mex::dimensions(mask)), v = significant(voxelDims);
    // A P x 1 mask for P x N data matches directly, as both sides reduce to [P]. A 1 x P mask does
    // not, but it has two dimensions and P elements and so passes both tests below.
    if (m != v) {
      const std::size_t volumeDims = nDims == 4 ? 3 : 2;
      // The dimensionality is refused only if it differs both as given and after trailing
      // singletons are dropped; the element count must match in any case.
      if (mex::numDims(mask) != volumeDims && m.size() != v.size())
        throw mex::Error("mask is not the same dimensionality as a data volume!");
      if (mex::numElements(mask) != nVox) {
        reporter.print("mask = %zu, vol = %zu.\n", mex::numElements(mask), nVox);
        throw mex::Error("mask is not the same size as a data volume!");
      }
    }
    in.mask = static_cast<const unsigned char*>(mxGetData(mask));
    std::size_t used = 0;
    // Any non-zero byte selects a voxel, the same test the fitter applies.
    for (std::size_t i = 0; i < nVox; ++i) used += in.mask[i] != 0;
    reporter.print("Using data mask to process %zu of %zu voxels (%0.1f%%).\n", used, nVox,
                   nVox ? 100.0 * static_cast<double>(used) / static_cast<double>(nVox) : 0.0);
  }
  if (nrhs > 5 && !mex::isEmpty(prhs[5])) {
    const char* text = "outlier threshold must be empty (no outlier rejection) or a real numeric scalar.";
    if (!isRealNumericScalar(prhs[5])) throw mex::Error::verbatim(text);
    const double t = mxGetScalar(prhs[5]);
    if (std::isnan(t)) throw mex::Error::verbatim(text);  // NaN would refit every voxel 100 times for nothing
    // Squared to match the squared misfits, so the sign is lost: -3 and 3 both give 9. A threshold
    // of 0 stays 0 and means no rejection.
    in.outlierThreshold2 = t * t;
  }
  if (mex::isEmpty(dwRaw)) throw mex::Error("no real data in array dwRaw.");
  if (mex::isEmpty(X)) throw mex::Error("no real data in array X.");
  in.dw = mxGetPr(dwRaw);
  in.design = mxGetPr(X);

  std::vector<std::size_t> dtDims = dims, pddDims = dims;
  // Only the volume dimension is replaced, so 64 x 64 x 40 x 30 data gives a 64 x 64 x 40 x 7 fit,
  // with coefficient k of voxel i at i + nVox * k.
  dtDims.back() = 7;
  pddDims.back() = 3;
  std::vector<std::size_t> statDims = voxelDims;
  // P x N data leaves a single voxel dimension, and a MATLAB array has at least two.
  if (statDims.size() == 1) statDims.push_back(1);  // P x 1
  Output dt, pdd, md, fa, dispersion;
  mex::TensorFitOutput out;
  out.dt = outputOf(0, nlhs, plhs, dtDims, dt);
  out.pdd = outputOf(1, nlhs, plhs, pddDims, pdd);
  // Without samples the three pointers stay null; the fitter tests them before marking a failed
  // voxel and returns before computing statistics.
  if (in.samples > 0) {
    out.mdStdev = outputOf(2, nlhs, plhs, statDims, md);
    out.faStdev = outputOf(3, nlhs, plhs, statDims, fa);
    out.dispersion = outputOf(4, nlhs, plhs, statDims, dispersion);
  }
  mex::fitTensors(in, out, reporter);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
