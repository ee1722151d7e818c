#include "ValidCorrelation.h"

#include <algorithm>
#include <vector>

namespace kelvane::mex {

void ValidCorrelation::outputSize(std::size_t out[4]) const {
  for (int d = 0; d < 3; ++d) out[d] = (image[d] + step[d] - filter[d]) / step[d];
  out[3] = image[3];
}

void correlateValid(const double* image, const double* filter, const ValidCorrelation& c, double* out) {
  std::size_t n[4];
  c.outputSize(n);
  const std::size_t M = c.image[0], N = c.image[1], P = c.image[2];
  const std::size_t X = c.filter[0], Y = c.filter[1], Z = c.filter[2];
  const std::size_t sx = c.step[0], sy = c.step[1], sz = c.step[2];
  // One output line (all i) at a time: for each filter tap the inner loop
  // runs along the image's first dimension, contiguous when sx is 1.
  std::vector<double> line(n[0]);
  double* o = out;
  for (std::size_t t = 0; t < n[3]; ++t) {
    const double* volume = image + M * N * P * t;
    const double* taps = filter + X * Y * Z * t;
    for (std::size_t k = 0; k < n[2]; ++k) {
      for (std::size_t j = 0; j < n[1]; ++j) {
        std::fill(line.begin(), line.end(), 0.0);
        for (std::size_t fz = 0; fz < Z; ++fz) {
          for (std::size_t fy = 0; fy < Y; ++fy) {
            const double* row = volume + M * ((j * sy + fy) + N * (k * sz + fz));
            const double* w = taps + X * (fy + Y * fz);
            for (std::size_t fx = 0; fx < X; ++fx) {
              const double weight = w[fx];
              const double* in = row + fx;
              if (sx == 1) {
                for (std::size_t i = 0; i < n[0]; ++i) line[i] += weight * in[i];
              } else {
                for (std::size_t i = 0; i < n[0]; ++i) line[i] += weight * in[i * sx];
              }
            }
          }
        }
        std::copy(line.begin(), line.end(), o);
        o += n[0];
      }
    }
  }
}

}  // namespace kelvane::mex
