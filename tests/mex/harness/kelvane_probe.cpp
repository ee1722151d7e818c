// A test-only module that exercises the host layer and the argument helpers
// through Octave: kelvane_probe(mode, ...) with the modes below.
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace mex = kelvane::mex;

namespace {

// Kept at file scope because the unload callback takes no arguments and runs after the gateway
// call that set the path has returned.
std::string g_unloadMarker;

// Leaves an empty file whose existence shows that the callback ran. Without a path it does
// nothing, and a file that can't be opened is silently skipped.
void writeUnloadMarker() {
  if (g_unloadMarker.empty()) return;
  if (std::FILE* f = std::fopen(g_unloadMarker.c_str(), "w")) std::fclose(f);
}

// Stands for a kernel whose allocation fails: no mx call, a plain C++ failure.
double allocateTooMuch() {
  // 2^58 doubles are 2^61 bytes: the size still fits a 64-bit size_t, but no host can supply it,
  // so the allocation itself throws std::bad_alloc.
  auto block = std::make_unique<double[]>(std::size_t(1) << 58);
  return block[0];
}

// Maps the script's word to a rounding mode; the match is exact and case-sensitive, and other
// words are refused.
kelvane::Rounding roundingNamed(const std::string& name) {
  if (name == "trunc") return kelvane::Rounding::TowardZero;
  if (name == "round") return kelvane::Rounding::HalfAwayFromZero;
  if (name == "floor") return kelvane::Rounding::Down;
  throw mex::Error("Unknown rounding '%s'.", name.c_str());
}

// Picks the template instance from a type name given at run time. The result returns as a double,
// which is exact for int and uint8 but may round an int64 beyond 2^53.
double integerAs(const mxArray* value, kelvane::Rounding r, const std::string& type) {
  const char* refusal = "Value must be a number that fits the integer type.";
  if (type == "int") return mex::integerValue<int>(value, r, refusal);
  if (type == "uint8") return mex::integerValue<std::uint8_t>(value, r, refusal);
  if (type == "int64") return static_cast<double>(mex::integerValue<std::int64_t>(value, r, refusal));
  throw mex::Error("Unknown type '%s'.", type.c_str());
}

// Gives a 1 by N double row, so sizes can be compared directly in a script.
mxArray* rowOf(const std::vector<std::size_t>& values) {
  mxArray* out = mex::newDoubleMatrix(1, values.size());
  double* d = mex::doubleData(out);
  for (std::size_t k = 0; k < values.size(); ++k) d[k] = static_cast<double>(values[k]);
  return out;
}

// Runs one mode per call, chosen by the first argument. Modes with a result set plhs[0] without
// looking at nlhs, since a MEX function may return one value even when none is requested; the
// others leave plhs untouched.
void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  if (nrhs < 1) throw mex::Error("Mode required.");
  const std::string mode = mex::stringValue(prhs[0], "Mode must be a string.");
  // Index 0 is the mode itself, so k is also the number of arguments needed after it: arg(2) with
  // only one given reports that 2 are needed.
  auto arg = [&](int k) -> const mxArray* {
    if (nrhs <= k) throw mex::Error("Mode '%s' needs %d arguments.", mode.c_str(), k);
    return prhs[k];
  };
  mex::HostReporter reporter;
  if (mode == "error") {
    // The text comes from the script, so it must not serve as a format string: a percent sign in
    // it has to come out unchanged.
    throw mex::Error::verbatim(mex::stringValue(arg(1), "Text must be a string."));
  } else if (mode == "format") {
    // Mixes an integer, a string, a double and an escaped percent sign; the text should read "Arg
    // 3 must be a scalar (12.5%)."
    throw mex::Error("Arg %d must be %s (%0.1f%%).", 3, "a scalar", 12.5);
  } else if (mode == "badalloc") {
    // The exception leaves allocateTooMuch first, so no output is created.
    plhs[0] = mex::newDoubleScalar(allocateTooMuch());
  } else if (mode == "octave_error") {
    // The host's own failure (2^43 bytes: representable, too large to have)
    // must pass through run().
    plhs[0] = mex::newDoubleMatrix(std::size_t(1) << 20, std::size_t(1) << 20);
  } else if (mode == "sized") {
    // An output of the given dimensions and kind, through the checked path.
    const std::vector<std::size_t> dims = mex::integerElements<std::size_t>(
        arg(1), mex::numElements(arg(1)), kelvane::Rounding::TowardZero, "Dims must be doubles.", "", "Bad dims.");
    const std::string kind = mex::stringValue(arg(2), "Kind must be a string.");
    const char* refusal = "Too large for this probe.";
    // Logical and cell outputs exist only as matrices here; with any other number of dimensions
    // they fall through to the unknown kind error.
    if (kind == "double")
      plhs[0] = mex::newDoubleArray(dims, refusal);
    else if (kind == "complex")
      plhs[0] = mex::newDoubleArray(dims, true, refusal);
    else if (kind == "uint8")
      plhs[0] = mex::newNumericArray(dims, mxUINT8_CLASS, refusal);
    else if (kind == "logical" && dims.size() == 2)
      plhs[0] = mex::newLogicalMatrix(dims[0], dims[1], refusal);
    else if (kind == "cell" && dims.size() == 2)
      plhs[0] = mex::newCellMatrix(dims[0], dims[1], refusal);
    else
      throw mex::Error("Unknown kind '%s'.", kind.c_str());
  } else if (mode == "call_error") {
    // An error raised by the host inside a callback, also the host's own.
    mexCallMATLAB(0, nullptr, 0, nullptr, "kelvane_probe_no_such_function");
  } else if (mode == "print") {
    reporter.print("%s", mex::stringValue(arg(1), "Text must be a string.").c_str());
  } else if (mode == "ticks") {
    // A zero or negative count gives no ticks, only the closing newline.
    const int n = mex::integerValue<int>(arg(1), kelvane::Rounding::TowardZero, "Count must be a number.");
    for (int k = 0; k < n; ++k) reporter.tick();
    reporter.print("\n");
  } else if (mode == "warn") {
    reporter.warn(mex::stringValue(arg(1), "Text must be a string."));
  } else if (mode == "doubles") {
    const std::size_t k = mex::integerValue<std::size_t>(arg(2), kelvane::Rounding::TowardZero, "Bad count.");
    // The count is only the minimum that doubleData checks for; the sum below still runs over
    // every element of the array.
    const double* d = mex::doubleData(arg(1), k, "X must be a real double array of enough elements.");
    double sum = 0;
    for (std::size_t i = 0; i < mex::numElements(arg(1)); ++i) sum += d[i];
    plhs[0] = mex::newDoubleScalar(sum);
  } else if (mode == "first") {
    plhs[0] = mex::newDoubleScalar(mex::firstElement(arg(1), "Value must be a non-empty number."));
  } else if (mode == "integer") {
    // Resolved in its own statement, so an unknown rounding is reported before the type or the
    // value is examined.
    const kelvane::Rounding r = roundingNamed(mex::stringValue(arg(2), "Rounding must be a string."));
    plhs[0] = mex::newDoubleScalar(integerAs(arg(1), r, mex::stringValue(arg(3), "Type must be a string.")));
  } else if (mode == "dims") {
    plhs[0] = rowOf(mex::dimensions(arg(1)));
  } else if (mode == "sizes") {
    const mxArray* a = arg(1);
    // The order is fixed for the script that reads it; the two closing flags arrive as 0 or 1.
    plhs[0] = rowOf({mex::numDims(a), mex::numElements(a), mex::rows(a), mex::columns(a), mex::dimension(a, 5),
                     mex::isRealDouble(a), mex::isRealNumeric(a)});
  } else if (mode == "same_size") {
    plhs[0] = mxCreateLogicalScalar(
        mex::sameSizeIgnoringTrailingOnes(mex::dimensions(arg(1)), mex::dimensions(arg(2))));
  } else if (mode == "unload_marker") {
    // A later call with this mode replaces the path, and the callback uses whichever was stored
    // last.
    g_unloadMarker = mex::stringValue(arg(1), "File name must be a string.");
    mex::atUnload(writeUnloadMarker);
  } else {
    throw mex::Error("Unknown mode '%s'.", mode.c_str());
  }
}

}  // namespace

// The whole dispatch runs inside run(), so refusals, failed allocations and host errors raised in
// gateway all leave by the same route.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
