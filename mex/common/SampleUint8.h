// Trilinear sample of a uint8 volume at 1-based coordinates, as the
// registration histograms use it: the eight voxels around (x, y, z) weighted
// by (1 - dx or dx) * (1 - dy or dy) * (1 - dz or dz).
//
// Callers keep 1 <= x <= X (likewise y, z). A coordinate on the last plane
// (also one rounded onto it) reads that plane alone: its weight is the whole;
// nothing beyond the last plane is ever read. Other modules' samplers treat
// borders differently on purpose; this one is not a general interpolator.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kelvane::mex {

// A uint8 volume of dims[0] x dims[1] x dims[2] voxels, first index fastest.
struct Uint8Volume {
  const std::uint8_t* data = nullptr;
  std::size_t dims[3] = {0, 0, 0};
};

namespace detail {
// 0-based low corner of a coordinate in [1, n]: floor(c) - 1, kept on the
// last plane should rounding have pushed c just past it.
template <class T>
std::size_t lowCorner(T floored, std::size_t n) {
  const std::size_t i = static_cast<std::size_t>(floored) - 1;
  return i < n ? i : n - 1;
}
}  // namespace detail

template <class T>
T sampleUint8(const Uint8Volume& v, T x, T y, T z) {
  const T fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  const T dx = x - fx, dy = y - fy, dz = z - fz;
  const std::size_t xi = detail::lowCorner(fx, v.dims[0]);
  const std::size_t yi = detail::lowCorner(fy, v.dims[1]);
  const std::size_t zi = detail::lowCorner(fz, v.dims[2]);
  const std::size_t plane = v.dims[0] * v.dims[1];
  const std::size_t ox = xi + 1 < v.dims[0] ? 1 : 0;
  const std::size_t oy = yi + 1 < v.dims[1] ? v.dims[0] : 0;
  const std::size_t oz = zi + 1 < v.dims[2] ? plane : 0;
  const std::uint8_t* p = v.data + xi + v.dims[0] * yi + plane * zi;
  const T ex = 1 - dx, ey = 1 - dy, ez = 1 - dz;
  const T low = (ex * p[0] + dx * p[ox]) * ey + (ex * p[oy] + dx * p[oy + ox]) * dy;
  const T high = (ex * p[oz] + dx * p[oz + ox]) * ey + (ex * p[oz + oy] + dx * p[oz + oy + ox]) * dy;
  return low * ez + high * dz;
}

}  // namespace kelvane::mex
