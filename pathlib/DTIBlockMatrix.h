// C-style block matrices, as the NIfTI conversions and the direction and
// lookup tables hand them out: one malloc'd block of values, the last index
// fastest, with a malloc'd level of pointers for each index above it, so that
// m[i][j]...[k] reads the block. A failed allocation is a null result, never
// the end of the process.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace DTIBlockMatrix {

// T behind Indirections pointers (Nested<float, 2>::type is float**).
template <class T, std::size_t Indirections>
struct Nested {
  using type = typename Nested<T, Indirections - 1>::type*;
};
template <class T>
struct Nested<T, 0> {
  using type = T;
};

// Frees a matrix of make() (null does nothing): every level from the top
// down to the block.
template <class T, std::size_t Indirections>
void release(typename Nested<T, Indirections>::type m) {
  static_assert(Indirections >= 1, "a matrix is at least its block");
  if (!m) return;
  if constexpr (Indirections > 1) release<T, Indirections - 1>(m[0]);
  std::free(m);
}

namespace detail {

// below, the level of sizes[0] x ... x sizes[Index] entries (the block when
// Index is N - 1), gets the level above it, one entry per run of sizes[Index]
// of its entries, and so on up to the top. Null, with below freed, when a
// level cannot be had.
template <class T, std::size_t N, std::size_t Index>
typename Nested<T, N>::type raise(typename Nested<T, N - Index>::type below, const std::size_t (&sizes)[N],
                                  std::size_t count) {
  using Entry = typename Nested<T, N - Index>::type;
  const std::size_t run = sizes[Index];
  const std::size_t entries = count / run;
  auto* level = static_cast<Entry*>(std::malloc(entries * sizeof(Entry)));
  if (!level) {
    release<T, N - Index>(below);
    return nullptr;
  }
  for (std::size_t e = 0; e < entries; ++e) level[e] = below + e * run;
  if constexpr (Index == 1) {
    return level;
  } else {
    return raise<T, N, Index - 1>(level, sizes, entries);
  }
}

}  // namespace detail

// A new matrix of sizes[0] x ... x sizes[N-1] values (not initialised), with
// N - 1 levels of pointers above the block; null when a size is 0, the bytes
// of the block do not fit in a size_t, or an allocation fails.
template <class T, std::size_t N>
typename Nested<T, N>::type make(const std::size_t (&sizes)[N]) {
  static_assert(N >= 1, "at least one size");
  std::size_t count = 1;
  for (std::size_t s : sizes) {
    if (s == 0 || count > std::numeric_limits<std::size_t>::max() / sizeof(T) / s) return nullptr;
    count *= s;
  }
  auto* block = static_cast<T*>(std::malloc(count * sizeof(T)));
  if (!block) return nullptr;
  if constexpr (N == 1) {
    return block;
  } else {
    return detail::raise<T, N, N - 1>(block, sizes, count);
  }
}

// The sizes of the old interfaces' highest indices (the size is one more);
// false when one is negative.
template <std::size_t N>
bool sizesOfHighest(const int (&highest)[N], std::size_t (&sizes)[N]) {
  for (std::size_t a = 0; a < N; ++a) {
    if (highest[a] < 0) return false;
    sizes[a] = static_cast<std::size_t>(highest[a]) + 1;
  }
  return true;
}

}  // namespace DTIBlockMatrix
