// Helpers of the extension modules' kernel tests.
#pragma once

#include "MexError.h"

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace kelvane::test {

// The text of the mex::Error that f() throws, or "(accepted)" when it throws
// none.
template <class F>
std::string refusalOf(F&& f) {
  try {
    f();
  } catch (const kelvane::mex::Error& e) {
    return e.what();
  }
  return "(accepted)";
}

// n values drawn uniformly from [-1, 1), the same for the same seed.
inline std::vector<double> randomValues(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  return v;
}

}  // namespace kelvane::test
