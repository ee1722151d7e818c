/*
 * Runs the strided correlation on small integer data and recomputes each output value with plain
 * nested loops. The sizes and steps are set in one settings object, which gives the output size,
 * and only then is the output buffer allocated and filled.
 */
#include "ValidCorrelation.h"

#include <gtest/gtest.h>

#include <vector>

namespace mex = kelvane::mex;

// Against the definition, on a 4-D image with steps, in exactly sized buffers.
TEST(ValidCorrelation, MatchesTheSumOverTapsPerVolume) {
  mex::ValidCorrelation c;
  const std::size_t M = 7, N = 6, P = 5, T = 2, X = 3, Y = 2, Z = 3;
  c.image[0] = M;
  c.image[1] = N;
  c.image[2] = P;
  c.image[3] = T;
  c.filter[0] = X;
  c.filter[1] = Y;
  c.filter[2] = Z;
  c.step[0] = 2;
  c.step[1] = 3;
  c.step[2] = 1;
  std::vector<double> image(M * N * P * T), filter(X * Y * Z * T);
  // Whole numbers from -5 to 5 here and -3 to 3 in the filter keep the sums exact, so the order of
  // adding cannot matter.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<double>((i * 37) % 11) - 5;
  for (std::size_t i = 0; i < filter.size(); ++i) filter[i] = static_cast<double>((i * 13) % 7) - 3;
  std::size_t n[4];
  c.outputSize(n);
  ASSERT_EQ(n[0], 3u);  // (7 + 2 - 3) / 2
  ASSERT_EQ(n[1], 2u);  // (6 + 3 - 2) / 3
  ASSERT_EQ(n[2], 3u);
  ASSERT_EQ(n[3], T);
  std::vector<double> out(n[0] * n[1] * n[2] * n[3]);
  mex::correlateValid(image.data(), filter.data(), c, out.data());
  std::size_t o = 0;
  for (std::size_t t = 0; t < T; ++t)
    for (std::size_t k = 0; k < n[2]; ++k)
      for (std::size_t j = 0; j < n[1]; ++j)
        for (std::size_t i = 0; i < n[0]; ++i, ++o) {
          // The taps are not flipped. The last i reads column 2 * 2 + 2 = 6, the image's last; the
          // last j stops at row 3 + 1 = 4, so row 5 is unused.
          double sum = 0;
          for (std::size_t fz = 0; fz < Z; ++fz)
            for (std::size_t fy = 0; fy < Y; ++fy)
              for (std::size_t fx = 0; fx < X; ++fx)
                sum += filter[fx + X * (fy + Y * (fz + Z * t))] *
                       image[(i * 2 + fx) + M * ((j * 3 + fy) + N * ((k + fz) + P * t))];
          EXPECT_DOUBLE_EQ(out[o], sum);
        }
}
