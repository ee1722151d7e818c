// dravoline's descent: n points with their n antipodes on the unit sphere,
// moved along the tangential Coulomb forces while the energy falls, then
// rotated so that the first lands on (1, 0, 0), and each of the n points
// flipped to its antipode where that lowers the energy of the n alone.
#pragma once

#include "Reporter.h"

#include <cstddef>
#include <vector>

namespace kelvane::mex {

// The sum over pairs of 1 / distance of `count` points (x, y, z each).
double coulombEnergy(const double* points, std::size_t count);

// n unit vectors from the C library's rand(): each coordinate
// 2 (rand() - 1073741823) / 1073741823.5, a zero vector drawn again.
std::vector<double> randomUnitVectors(std::size_t n);

// Spreads the n unit vectors of `start` (x, y, z each) and returns the n
// result points. `step` is the descent's step size, carried in and out (the
// module keeps it from call to call). Prints its progress: the point count,
// a tick every 100 steps and the final energies.
std::vector<double> spreadOnSphere(const std::vector<double>& start, double& step, Reporter& reporter);

}  // namespace kelvane::mex
