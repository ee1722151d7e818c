#include "DTIPointCodec.h"

#include "PortablePaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using DTIPointCodec::Store;

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

// The transform as the readers always computed it (this file is built
// without contraction into fused multiply-adds, like the codec).
Vector3<float> formula(const double* p, const double* m) {
  const double x = p[0], y = p[1], z = p[2];
  return Vector3<float>(static_cast<float>(m[0] * x + m[1] * y + m[2] * z + m[3]),
                        static_cast<float>(m[4] * x + m[5] * y + m[6] * z + m[7]),
                        static_cast<float>(m[8] * x + m[9] * y + m[10] * z + m[11]));
}

// The same float to the bit, or both NaN (which NaN the hardware returns
// where two NaNs meet is not fixed).
bool sameValue(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

std::vector<unsigned char> stored(const std::vector<double>& v) {
  std::vector<unsigned char> b(8 * v.size());
  for (std::size_t i = 0; i < v.size(); ++i) kelvane::storeLE<double>(b.data() + 8 * i, v[i]);
  return b;
}

// Coordinates of every kind: ordinary values of many magnitudes, signed
// zeros, subnormal values and, with nonFinite, infinities and NaNs, mixed
// so that runs of four points hold some of each.
std::vector<double> coordinates(std::size_t n, bool nonFinite, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1000, 1000);
  std::vector<double> special{0.0, -0.0, 4.9e-324, -1e-310, 1e300, -3.5e38, 1.0 / 3};
  if (nonFinite) special.insert(special.end(), {inf, -inf, nan});
  std::vector<double> v(3 * n);
  for (double& c : v)
    c = rng() % 9 == 0 ? special[rng() % special.size()] : u(rng) * std::pow(10.0, static_cast<int>(rng() % 24) - 12);
  return v;
}

// Each table runs through the path the processor chooses (vector code where
// it has AVX) and through the portable path.
class DTIPointCodecPaths : public ::testing::TestWithParam<bool> {
 protected:
  kelvane::ScopedPortablePaths m_paths{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(BothPaths, DTIPointCodecPaths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Portable" : "ProcessorChosen");
                         });

struct Transform {
  const char* what;
  double m[16];
};

// Rotating and scaling transforms, and transforms that only translate (by
// +0, by -0, by values of every size and by a non-finite value).
const Transform transforms[] = {
    {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"translation", {1, 0, 0, -11, 0, 1, 0, 20.5, 0, 0, 1, -31.25, 0, 0, 0, 1}},
    {"translation by -0", {1, 0, 0, -0.0, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}},
    {"tiny and huge translation", {1, 0, 0, 4.9e-324, 0, 1, 0, 1e300, 0, 0, 1, -1e-300, 0, 0, 0, 1}},
    {"negative zeros off the diagonal", {1, -0.0, -0.0, 7, -0.0, 1, 0, -7, 0, -0.0, 1, 0.5, 0, 0, 0, 1}},
    {"translation by infinity", {1, 0, 0, inf, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"scaling", {2, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0.5, -1, 0, 0, 0, 1}},
    {"rotation", {0.36, 0.48, -0.8, 10, -0.8, 0.6, 0, -5, 0.48, 0.64, 0.6, 2.5, 0, 0, 0, 1}},
    {"non-finite entry", {1, nan, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
};

// Every path of the codec (four points at a time or one by one, stored or
// streamed, from any alignment of the output) gives the formula's values,
// and writes nothing outside the points it was given.
TEST_P(DTIPointCodecPaths, PlacesEveryPointAsTheFormulaDoes) {
  for (const Transform& t : transforms) {
    for (bool nonFinite : {false, true}) {
      for (std::size_t n : {0u, 1u, 3u, 4u, 7u, 130u, 1001u}) {
        const std::vector<double> in = coordinates(n, nonFinite, static_cast<unsigned>(n));
        const std::vector<unsigned char> bytes = stored(in);
        for (Store store : {Store::Cached, Store::Streamed}) {
          for (std::size_t offset = 0; offset < 4; ++offset) {
            SCOPED_TRACE(std::string(t.what) + (nonFinite ? ", non-finite points" : "") + ", n " + std::to_string(n) +
                         (store == Store::Streamed ? ", streamed" : "") + ", offset " + std::to_string(offset));
            const Vector3<float> guard(-7, -7, -7);
            std::vector<Vector3<float>> out(n + offset + 1, guard);
            DTIPointCodec::placeFromDoublesLE(bytes.data(), n, t.m, out.data() + offset, store);
            DTIPointCodec::endStreaming();
            for (std::size_t j = 0; j < offset; ++j) ASSERT_EQ(out[j], guard);
            ASSERT_EQ(out[offset + n], guard);
            for (std::size_t j = 0; j < n; ++j) {
              const Vector3<float> want = formula(&in[3 * j], t.m), got = out[offset + j];
              ASSERT_TRUE(sameValue(got.x, want.x) && sameValue(got.y, want.y) && sameValue(got.z, want.z))
                  << "point " << j << ": " << got.x << " " << got.y << " " << got.z << " instead of " << want.x << " "
                  << want.y << " " << want.z;
            }
          }
        }
      }
    }
  }
}

TEST_P(DTIPointCodecPaths, WithoutTransformNarrowsEachCoordinate) {
  const std::vector<double> in = coordinates(37, true, 5);
  const std::vector<unsigned char> bytes = stored(in);
  std::vector<Vector3<float>> out(37);
  DTIPointCodec::placeFromDoublesLE(bytes.data(), out.size(), nullptr, out.data());
  for (std::size_t j = 0; j < out.size(); ++j) {
    const Vector3<float> want(static_cast<float>(in[3 * j]), static_cast<float>(in[3 * j + 1]),
                              static_cast<float>(in[3 * j + 2]));
    ASSERT_TRUE(sameValue(out[j].x, want.x) && sameValue(out[j].y, want.y) && sameValue(out[j].z, want.z)) << j;
  }
}

TEST_P(DTIPointCodecPaths, CopiesValuesToTheBitStoredOrStreamed) {
  for (std::size_t n : {0u, 1u, 2u, 9u, 257u}) {
    const std::vector<double> in = coordinates(n, true, 11);  // 3n values
    const std::vector<unsigned char> bytes = stored(in);
    for (Store store : {Store::Cached, Store::Streamed}) {
      for (std::size_t offset = 0; offset < 2; ++offset) {
        std::vector<double> out(in.size() + offset + 1, -7.0);
        DTIPointCodec::copyDoublesLE(bytes.data(), in.size(), out.data() + offset, store);
        DTIPointCodec::endStreaming();
        ASSERT_TRUE(offset == 0 || out[0] == -7.0);
        ASSERT_EQ(out[offset + in.size()], -7.0);
        for (std::size_t i = 0; i < in.size(); ++i)
          ASSERT_EQ(std::memcmp(&out[offset + i], &in[i], 8), 0) << n << " " << offset << " " << i;
      }
    }
  }
}

}  // namespace
