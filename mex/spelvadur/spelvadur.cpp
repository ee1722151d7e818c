// spelvadur(command [, A [, B]]): one command applied to every page (the
// first two dimensions) of N-D arrays:
//   C = spelvadur('mult', A, B)        A * B
//   X = spelvadur('inv', A)            inv(A)
//   X = spelvadur('backslash', A, B)   A \ B
//   E = spelvadur('eig', A), [V, D] = spelvadur('eig', A)
//   P = spelvadur('mprod', A)          A(:,:,1) * A(:,:,2) * ... along the third dimension
//   spelvadur('version')
// A single page (a 2-D operand) is used for every page of the other.
#include <algorithm>
#include <string>
#include <vector>

#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "PageAlgebra.h"
#include "PageCommands.h"

namespace mex = kelvane::mex;

namespace {

// Takes head by value and appends to that copy, so the caller's lists stay as they were: {2, 3}
// joined with page dims {4, 5} gives {2, 3, 4, 5}.
std::vector<std::size_t> joined(std::vector<std::size_t> head, const std::vector<std::size_t>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

mex::OperandShape shapeOf(const mxArray* a, const char* which) {
  // Sparse storage holds just the nonzeros, so reading it as a full column-major array would
  // misplace them. Complex input passes here and is recorded in the shape instead.
  if (!mxIsDouble(a) || mxIsSparse(a)) throw mex::Error("%s must be a full double array.", which);
  mex::OperandShape s;
  s.dims = mex::dimensions(a);
  s.complex = mxIsComplex(a);
  return s;
}

void printVersion() {
  mex::HostReporter out;
  out.print("SPELVADUR MEX file\n");
  out.print("Page-wise linear algebra through LAPACK and BLAS, by the toolbox's maintainers.\n");
  out.print("$Revision: 1.3 $\n");
}

// Eigenvalues go out as one column per page, or as the diagonal of D with the vectors in V. Both
// forms use eigenPages and differ in the strides and extra pointers of EigenTargets. Outputs are
// complex because a real matrix can have complex eigenvalues.
void eig(int nlhs, mxArray* plhs[], const mxArray* a, const mex::OperandShape& sa, mex::Reporter& reporter) {
  const std::size_t n = sa.rows(), pages = sa.pages();
  if (nlhs < 2) {
    plhs[0] = mex::newDoubleArray(joined({n, 1}, sa.pageDims()), true, mex::kOutOfMemoryText);
    // Step 1 from one eigenvalue to the next, n from one page's column to the next page's.
    mex::EigenTargets out{mxGetPr(plhs[0]), mxGetPi(plhs[0]), 1, n};
    mex::eigenPages(mxGetPr(a), n, pages, out, reporter);
    return;
  }
  const std::vector<std::size_t> dims = joined({n, n}, sa.pageDims());
  plhs[0] = mex::newDoubleArray(dims, true, mex::kOutOfMemoryText);
  plhs[1] = mex::newDoubleArray(dims, true, mex::kOutOfMemoryText);
  // Step n + 1 walks a page's diagonal and n * n reaches the next page: with n = 3 the values land
  // at 0, 4, 8, then 9, 13, 17.
  mex::EigenTargets out{mxGetPr(plhs[1]), mxGetPi(plhs[1]), n + 1, n * n, mxGetPr(plhs[0]), mxGetPi(plhs[0])};
  mex::eigenPages(mxGetPr(a), n, pages, out, reporter);
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1) throw mex::Error("Not enough arguments");
  const char* commandText = "First argument must be the command to use";
  if (!mxIsChar(prhs[0])) throw mex::Error("%s", commandText);
  const mex::CommandRecord* command = mex::findCommand(mex::stringValue(prhs[0], commandText));
  if (!command) throw mex::Error("Unknown command");
  // nrhs counts the command name too, so two arrays mean nrhs == 3.
  if (command->arrays == 2 && nrhs != 3) throw mex::Error("Two arguments required");
  if (command->arrays == 1 && nrhs != 2) throw mex::Error("One argument required");
  // Has to return before prhs[1] is read, which need not exist when the command is the sole
  // argument.
  if (command->command == mex::PageCommand::Version) return printVersion();

  const mxArray* a = prhs[1];
  const mxArray* b = command->arrays == 2 ? prhs[2] : nullptr;
  // Tested ahead of the class checks, so an empty operand of whatever class gives a 0 x 0 result.
  if (mex::isEmpty(a) || (b && mex::isEmpty(b))) {
    plhs[0] = mex::newDoubleMatrix(0, 0);
    return;
  }
  // Operands are read as doubles: other classes and sparse arrays are refused.
  const mex::OperandShape sa = shapeOf(a, "A");
  mex::OperandShape sb;
  if (b) sb = shapeOf(b, "B");
  const mex::OperandShape* pb = b ? &sb : nullptr;
  mex::checkOperands(*command, sa, pb);

  mex::HostReporter reporter;
  const double eps = mxGetEps();
  const std::size_t pages = b ? std::max(sa.pages(), sb.pages()) : sa.pages();
  const std::vector<std::size_t> pageDims = mex::resultPageDims(sa, pb);
  switch (command->command) {
    case mex::PageCommand::Mult:
      // A of 2 x 3 x 4 with B of 3 x 5 gives 2 x 5 x 4.
      plhs[0] = mex::newDoubleArray(joined({sa.rows(), sb.cols()}, pageDims), false, mex::kOutOfMemoryText);
      mex::multiplyPages(mxGetPr(a), sa.rows(), sa.cols(), sa.pages(), mxGetPr(b), sb.cols(), sb.pages(),
                         mxGetPr(plhs[0]), pages);
      break;
    case mex::PageCommand::Inv: {
      plhs[0] = mex::newDoubleArray(sa.dims, false, mex::kOutOfMemoryText);
      double* out = mxGetPr(plhs[0]);
      // invertPages overwrites the array it is handed, and a MEX input must not be changed, so A
      // is copied into the output first.
      std::copy(mxGetPr(a), mxGetPr(a) + mex::numElements(a), out);
      mex::invertPages(out, sa.rows(), pages, eps, reporter);
      break;
    }
    case mex::PageCommand::Backslash:
      plhs[0] = mex::newDoubleArray(joined({sa.cols(), sb.cols()}, pageDims), false, mex::kOutOfMemoryText);
      // A's pages are described by a single size here, so they have to be square by this point.
      mex::solvePages(mxGetPr(a), sa.rows(), sa.pages(), mxGetPr(b), sb.cols(), sb.pages(), mxGetPr(plhs[0]), pages,
                      eps, reporter);
      break;
    case mex::PageCommand::Eig:
      eig(nlhs, plhs, a, sa, reporter);
      break;
    case mex::PageCommand::Mprod: {
      const mex::PageProductShape s = mex::pageProductShape(sa);
      // The imaginary part is allocated under the same sa.complex test that picks the overload, so
      // mxGetPi(plhs[0]) has storage when it is used.
      plhs[0] = mex::newDoubleArray(s.dims, sa.complex, mex::kOutOfMemoryText);
      if (sa.complex)
        mex::pageProducts(mxGetPr(a), mxGetPi(a), s.n, s.factors, s.products, mxGetPr(plhs[0]), mxGetPi(plhs[0]));
      else
        mex::pageProducts(mxGetPr(a), s.n, s.factors, s.products, mxGetPr(plhs[0]));
      break;
    }
    case mex::PageCommand::Version:
      break;
  }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
