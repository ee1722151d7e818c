// kivelmarn's front propagation: Dijkstra, or A* with a heuristic, over a
// graph given as a sparse weight matrix, with the Fibonacci heap.
#pragma once

#include "Reporter.h"

#include <cstddef>
#include <vector>

namespace kelvane::mex {

// A sparse n x n matrix by columns: column a's entries are values[k] at
// 0-based rows rows[k] for k in starts[a] .. starts[a + 1] - 1. Column a
// holds the edges that leave point a. Index is the host's index type.
template <class Index>
struct SparseColumns {
  std::size_t n;
  const double* values;
  const Index* rows;
  const Index* starts;
};

// Distance of a point not reached (the module's infinity).
inline constexpr double kUnreached = 1e9;

struct FrontPropagationInput {
  std::vector<std::size_t> start;  // 0-based, each below n
  std::vector<long long> end;      // 0-based; values outside 0..n-1 match no point
  std::size_t maxExtracted;        // points to extract at most
  const double* H = nullptr;       // n heuristic values, or none
};

// Fills D and S (n each): D the distance (kUnreached when never reached), S
// the state (1 far, 0 open, -1 finished). Stops when the heap is empty, after
// maxExtracted extractions or after the iteration that extracts an end point.
// A finished point that a later route improves draws the warning "The update
// is not monotone" and takes the shorter distance. A start point listed twice
// is refused.
template <class Index>
void propagateFront(const SparseColumns<Index>& W, const FrontPropagationInput& in, double* D, double* S,
                    Reporter& reporter);

}  // namespace kelvane::mex
