#include "FrontPropagation.h"

#include "MexError.h"
#include "fibheap.h"

#include <type_traits>

namespace kelvane::mex {

namespace {

constexpr double kFar = 1, kOpen = 0, kFinished = -1;

template <class Index>
bool rowInRange(Index row, std::size_t n) {
  if constexpr (std::is_signed_v<Index>) {
    if (row < 0) return false;
  }
  return static_cast<std::make_unsigned_t<Index>>(row) < n;
}

}  // namespace

template <class Index>
void propagateFront(const SparseColumns<Index>& W, const FrontPropagationInput& in, double* D, double* S,
                    Reporter& reporter) {
  const std::size_t n = W.n;
  for (std::size_t i = 0; i < n; ++i) {
    D[i] = kUnreached;
    S[i] = kFar;
  }
  std::vector<char> isEnd(n, 0);
  for (long long e : in.end)
    if (e >= 0 && static_cast<unsigned long long>(e) < n) isEnd[static_cast<std::size_t>(e)] = 1;

  fibheap heap(n, compare_points{D, in.H});
  std::vector<fibheap_el*> handle(n, nullptr);
  for (std::size_t s : in.start) {
    if (D[s] == 0) throw Error("start_points should not contain duplicates.");
    handle[s] = heap.fh_insert(s);
    D[s] = 0;
    S[s] = kOpen;
  }

  std::size_t extracted = 0;
  bool stop = false;
  while (!heap.fh_isempty() && extracted < in.maxExtracted && !stop) {
    const std::size_t a = heap.fh_extractmin();
    ++extracted;
    handle[a] = nullptr;
    S[a] = kFinished;
    if (isEnd[a]) stop = true;
    const std::size_t last = static_cast<std::size_t>(W.starts[a + 1]);
    for (std::size_t k = static_cast<std::size_t>(W.starts[a]); k < last; ++k) {
      if (!rowInRange(W.rows[k], n)) continue;
      const auto c = static_cast<std::size_t>(W.rows[k]);
      const double candidate = D[a] + W.values[k];
      if (S[c] == kFinished) {
        if (D[c] > candidate) {
          reporter.warn("The update is not monotone");
          D[c] = candidate;
        }
      } else if (S[c] == kOpen) {
        if (D[c] > candidate) {
          D[c] = candidate;
          if (!handle[c]) throw Error("Error in heap pool allocation.");
          heap.fh_replacedata(handle[c], c);
        }
      } else if (S[c] == kFar) {
        if (D[c] != kUnreached) throw Error("Distance must be initialized to Inf");
        S[c] = kOpen;
        D[c] = candidate;
        handle[c] = heap.fh_insert(c);
      } else {
        throw Error("Unkwnown state.");
      }
    }
  }
}

// The hosts' sparse index types: Octave's int64, MATLAB's size_t, and the
// older 32-bit interface's int.
template void propagateFront(const SparseColumns<int>&, const FrontPropagationInput&, double*, double*, Reporter&);
template void propagateFront(const SparseColumns<long>&, const FrontPropagationInput&, double*, double*, Reporter&);
template void propagateFront(const SparseColumns<long long>&, const FrontPropagationInput&, double*, double*,
                             Reporter&);
template void propagateFront(const SparseColumns<unsigned long>&, const FrontPropagationInput&, double*, double*,
                             Reporter&);
template void propagateFront(const SparseColumns<unsigned long long>&, const FrontPropagationInput&, double*, double*,
                             Reporter&);

}  // namespace kelvane::mex
