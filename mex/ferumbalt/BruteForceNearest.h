// ferumbalt's search: every point of A against every query point of B.
#pragma once

#include <cstddef>

namespace kelvane::mex {

// The squared distance no farther point can beat: a query farther than its
// root (about 3162.3) from every point of A gets index 1 and this value.
inline constexpr double kNearestCap = 9999999;

// For each of the N query points of B (3 x N) the first point of A (3 x K)
// at the smallest squared distance below kNearestCap: index[i] (1-based, 1
// when none is below the cap) and sqDist[i] (kNearestCap then). An A of no
// points is refused: index 1 would name none. Coordinates far from 1 are
// compared scaled by a power of two (DoubleRange.h), so the index is right
// at any scale.
void nearestByBruteForce(const double* A, std::size_t K, const double* B, std::size_t N, double* index,
                         double* sqDist);

}  // namespace kelvane::mex
