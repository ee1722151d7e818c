/*
 * Grows a front from the start points: the heap yields the open point of smallest key, and the
 * edges in that point's column then open far neighbours or lower the distance of open ones. D is
 * at once the output and the array the heap compares by. A point goes from far to open to finished
 * and never back, so it is inserted once at most and a pool of n elements is enough.
 */
#include "FrontPropagation.h"

#include "MexError.h"
#include "fibheap.h"

#include <cstdint>
#include <type_traits>

namespace kelvane::mex {

namespace {

// The sign is tested first because the cast would wrap: a 32-bit -1 becomes 4294967295, which a
// larger n would accept.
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
  // States in a byte each while the front moves (S is written at the end).
  enum : std::int8_t { Finished = -1, Open = 0, Far = 1 };
  std::vector<std::int8_t> state(n, Far);
  for (std::size_t i = 0; i < n; ++i) D[i] = kUnreached;
  std::vector<char> isEnd(n, 0);
  for (long long e : in.end)
    if (e >= 0 && static_cast<unsigned long long>(e) < n) isEnd[static_cast<std::size_t>(e)] = 1;

  fibheap heap(n, compare_points{D, in.H});
  std::vector<fibheap_el*> handle(n, nullptr);
  for (std::size_t s : in.start) {
    // D was just filled with kUnreached, so a 0 here means s came earlier in the list.
    if (D[s] == 0) throw Error("start_points should not contain duplicates.");
    handle[s] = heap.fh_insert(s);
    D[s] = 0;
    state[s] = Open;
  }

  std::size_t extracted = 0;
  bool stop = false;
  while (!heap.fh_isempty() && extracted < in.maxExtracted && !stop) {
    const std::size_t a = heap.fh_extractmin();
    ++extracted;
    state[a] = Finished;
    handle[a] = nullptr;
    // Takes effect at the loop test, so the edges of the end point are still followed.
    if (isEnd[a]) stop = true;
    const std::size_t last = static_cast<std::size_t>(W.starts[a + 1]);
    for (std::size_t k = static_cast<std::size_t>(W.starts[a]); k < last; ++k) {
      if (!rowInRange(W.rows[k], n)) continue;
      const auto c = static_cast<std::size_t>(W.rows[k]);
      const double candidate = D[a] + W.values[k];
      if (state[c] == Finished) {
        // Possible with a negative weight: D[a] = 6 and weight -2 lower a finished 5 to 4. The
        // point is not queued again, so distances already derived from the 5 stay.
        if (D[c] > candidate) {
          reporter.warn("The update is not monotone");
          D[c] = candidate;
        }
      } else if (state[c] == Open) {
        if (D[c] > candidate) {
          // Lowered before fh_replacedata, which reads the new key from D.
          D[c] = candidate;
          if (!handle[c]) throw Error("Error in heap pool allocation.");
          heap.fh_replacedata(handle[c], c);
        }
      } else if (state[c] == Far) {
        if (D[c] != kUnreached) throw Error("Distance must be initialized to Inf");
        state[c] = Open;
        // Set before the insertion, since fh_insert compares the new key with the minimum.
        D[c] = candidate;
        handle[c] = heap.fh_insert(c);
      } else {
        throw Error("Unkwnown state.");
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) S[i] = state[i];
}

// The hosts' sparse index types: Octave's int64, MATLAB's size_t, and the
// older 32-bit interface's int.
template void propagateFront(const SparseColumns<int>&, const FrontPropagationInput&, double*, double*, Reporter&);
// long and long long are distinct types even at equal width, so each needs its own instantiation.
template void propagateFront(const SparseColumns<long>&, const FrontPropagationInput&, double*, double*, Reporter&);
template void propagateFront(const SparseColumns<long long>&, const FrontPropagationInput&, double*, double*,
                             Reporter&);
template void propagateFront(const SparseColumns<unsigned long>&, const FrontPropagationInput&, double*, double*,
                             Reporter&);
template void propagateFront(const SparseColumns<unsigned long long>&, const FrontPropagationInput&, double*, double*,
                             Reporter&);

}  // namespace kelvane::mex
