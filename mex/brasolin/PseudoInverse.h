// Pseudo-inverses through LAPACK's dgelss: A Z = I (identity of order m,
// leading dimension max(m, n)) solved with rcond 1e-6; the n x m result is the
// first n rows of Z. Keeps its buffers between calls.
#pragma once

#include "LapackRoutines.h"

#include <cstddef>
#include <vector>

namespace kelvane::mex {

class PseudoInverse {
 public:
  // a: m x n column-major (left untouched); out: n x m column-major. Returns
  // dgelss's info (0 on success); a non-finite entry of a returns -1 without
  // calling LAPACK. rank, when given, receives the effective rank.
  lapack::Int compute(const double* a, std::size_t m, std::size_t n, double* out, lapack::Int* rank = nullptr);

 private:
  std::vector<double> m_a, m_b, m_s, m_work;
};

}  // namespace kelvane::mex
