/*
 * Computes a pseudo-inverse as the least-squares solution against an identity matrix. The input is
 * copied into member buffers because dgelss overwrites its arguments, and out and rank are written
 * only after it has succeeded.
 */
#include "PseudoInverse.h"

#include <algorithm>
#include <cmath>

namespace kelvane::mex {

lapack::Int PseudoInverse::compute(const double* a, std::size_t m, std::size_t n, double* out, lapack::Int* rank) {
  for (std::size_t k = 0; k < m * n; ++k)
    if (!std::isfinite(a[k])) return -1;
  // dgelss reads m right-hand-side rows and returns n solution rows in the same array, so the
  // leading dimension must cover both. For a 60 x 7 input ldb is 60, and rows 0 to 6 of each
  // column are copied out.
  const std::size_t ldb = std::max(m, n), small = std::min(m, n);
  m_a.assign(a, a + m * n);
  m_b.assign(ldb * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) m_b[i + ldb * i] = 1.0;
  m_s.resize(std::max<std::size_t>(small, 1));
  // 30 m n as the original sizing, never below LAPACK's own minimum.
  const std::size_t minimum = 3 * small + std::max({2 * small, ldb, m});
  m_work.resize(std::max(30 * m * n, minimum));
  lapack::Int effectiveRank = 0;
  const lapack::Int info =
      lapack::dgelss(static_cast<lapack::Int>(m), static_cast<lapack::Int>(n), static_cast<lapack::Int>(m),
                     m_a.data(), static_cast<lapack::Int>(std::max<std::size_t>(m, 1)), m_b.data(),
                     static_cast<lapack::Int>(ldb), m_s.data(), 1e-6, &effectiveRank, m_work.data(),
                     static_cast<lapack::Int>(m_work.size()));
  if (info != 0) return info;
  if (rank) *rank = effectiveRank;
  for (std::size_t j = 0; j < m; ++j)
    for (std::size_t i = 0; i < n; ++i) out[i + n * j] = m_b[i + ldb * j];
  return 0;
}

}  // namespace kelvane::mex
