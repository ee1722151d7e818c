/*
 * Checks how a "texture" array and its two size parameters are read into texels. Each table row
 * builds a parameter map, calls ReadTextureArray and compares the result, the exact error text
 * and, if accepted, the sizes and values.
 */
#include "CParametersMap.h"
#include "TextureArray.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Each value differs from the others, so a changed order of components would show.
std::unique_ptr<CDoubleArray> Array(int dims, int s1, int s2 = 1) {
  auto a = std::make_unique<CDoubleArray>();
  EXPECT_TRUE(a->Create(dims, s1, s2));
  for (int i = 0; i < a->nTotalItems; ++i) a->fValues[i] = i / 100.0;
  return a;
}

TEST(TextureArray, SizeChecksTable) {
  const std::string required = "'tex_width' and 'tex_height' parameters are required";
  const std::string invalid = "Invalid size of 'texture' array";
  struct Case {
    const char* name;
    int dims, s1, s2;
    std::optional<int> w, h;
    std::string error;  // empty: accepted
  };
  // The first dimension holds the components, 3 or 4, the second width * height texels. Rows that
  // nearly fit matter most: -4 * -3 is also 12, and 36 values in one dimension are the right
  // number in the wrong shape. 65536 * 65537 does not fit in 32 bits.
  const Case cases[] = {
      {"rgb 4x3", 2, 3, 12, 4, 3, ""},
      {"rgba 2x2", 2, 4, 4, 2, 2, ""},
      {"height too big", 2, 3, 12, 4, 4, invalid},
      {"no height", 2, 3, 12, 4, std::nullopt, required},
      {"no width", 2, 3, 12, std::nullopt, 3, required},
      {"two components", 2, 2, 12, 4, 3, invalid},
      {"one dimension", 1, 36, 1, 4, 3, invalid},
      {"negative sizes", 2, 3, 12, -4, -3, invalid},
      {"zero width", 2, 3, 1, 0, 1, invalid},
      {"overflowing product", 2, 3, 1, 65536, 65537, invalid},
  };
  for (const Case& c : cases) {
    CParametersMap in;
    in.SetArray("texture", Array(c.dims, c.s1, c.s2));
    // A missing size is left out of the map altogether, which gives a different error from a wrong
    // one.
    if (c.w) in.SetInt("tex_width", *c.w);
    if (c.h) in.SetInt("tex_height", *c.h);
    kelvane::TextureTexels texels;
    std::string error;
    const bool ok = kelvane::ReadTextureArray(in, &texels, &error);
    EXPECT_EQ(ok, c.error.empty()) << c.name;
    // Also holds for accepted rows, where the error must stay empty.
    EXPECT_EQ(error, c.error) << c.name;
    if (ok) {
      EXPECT_EQ(texels.width, *c.w);
      EXPECT_EQ(texels.height, *c.h);
      EXPECT_EQ(texels.components, c.s1);
      ASSERT_EQ(texels.values.size(), static_cast<std::size_t>(c.s1 * c.s2));
      // Components of one texel together, texel after texel.
      for (std::size_t i = 0; i < texels.values.size(); ++i) EXPECT_FLOAT_EQ(texels.values[i], i / 100.0f);
    }
  }
}

}  // namespace
