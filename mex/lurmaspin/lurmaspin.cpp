// values = lurmaspin(volume, sagSize, numSlices, samp [, badval]): trilinear
// samples of a sagSize(1) x sagSize(2) x numSlices slice stack (stored flat)
// at the rows of samp.
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "SliceStackSampling.h"

namespace mex = kelvane::mex;

namespace {

const char* const kHelp =
    "lurmaspin(volume,sagSize,numSlices,samp,badval)\n"
    "\n  volume: volume anatomy data with size 1xprod(sagSize)*numSlices\n"
    "  sagSize: size of sagittal anatomy slices\n"
    "  numSlices: number of sagittal anatomy slices\n"
    "  samp:  data points to interpolate with size prod(sagSize)x3\n"
    "  badval (optional): returned for points outside anatomy cube.  0.0 is default\n";

// Rounds toward zero, so 3.9 counts as 3; the caller supplies the error text, which lets all three
// sizes share one message.
std::size_t sizeValue(double v, const char* refusal) {
  return mex::toInteger<std::size_t>(v, kelvane::Rounding::TowardZero, refusal);
}

// Every check on the arguments comes before plhs[0] is created, because the kernel itself tests no
// pointer, shape or length.
void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  if (nrhs == 0) {
    mex::HostReporter().write(kHelp);
    return;
  }
  // prhs holds only nrhs entries, so this must precede the reads of prhs[0] to prhs[3].
  if (nrhs < 4) throw mex::Error("lurmaspin needs at least four arguments.");
  const mxArray* volume = prhs[0];
  if (!mex::isRealDouble(volume)) throw mex::Error("volume must be a real double array.");
  if (mex::isEmpty(volume)) throw mex::Error("lurmaspin: null ptr for input matrix.");
  const double* sagSize = mex::doubleData(prhs[1], 2, "sagSize must be a real double array of two sizes.");
  const double numSlices = *mex::doubleData(prhs[2], 1, "numSlices must be a real double scalar.");
  const char* badSize = "sagSize and numSlices must be sizes of at least 0.";
  const std::size_t dims[3] = {sizeValue(sagSize[0], badSize), sizeValue(sagSize[1], badSize),
                               sizeValue(numSlices, badSize)};
  const mxArray* samp = prhs[3];
  if (!mex::isRealDouble(samp) || mex::numDims(samp) != 2 || mex::columns(samp) != 3)
    throw mex::Error("samp must be a real double P x 3 array.");
  const double badval = nrhs == 5 ? *mex::doubleData(prhs[4], 1, "badval must be a real double scalar.") : 0.0;
  // The volume arrives flat, so only its element count can be held against the sizes: 4 x 5 x 3
  // needs at least 60 values, and any beyond those are ignored. With fewer, the kernel would read
  // past the end.
  if (mex::numElements(volume) < mex::checkedProduct({dims[0], dims[1], dims[2]}, badSize))
    throw mex::Error("volume must hold sagSize(1)*sagSize(2)*numSlices values.");

  const std::size_t count = mex::rows(samp);
  // The result is a row with one value per row of samp, although the points themselves run down
  // the columns.
  plhs[0] = mex::newDoubleMatrix(1, count);
  mex::sampleSliceStack(mxGetPr(volume), dims, mxGetPr(samp), count, badval, mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // The gateway refuses bad arguments by throwing, so it is handed to mex::run as a callable
  // instead of being called directly.
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
