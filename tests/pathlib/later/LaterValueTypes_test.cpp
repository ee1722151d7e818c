// Text forms of the small value types and the pathway colour table.
#include <gtest/gtest.h>

#include <sstream>

#include "PathwayColors.h"
#include "Vector3Serialize.h"

namespace {

// Each value used here is exact in binary or short in decimal, so the text is predictable and the
// value read back can be compared with exact equality.
TEST(LaterValueTypes, VectorsWriteAndReadTheirTextForm) {
  std::ostringstream os;
  Serialize(os, Vector3<float>(1, 2.5f, -3));
  EXPECT_EQ(os.str(), "(1,2.5,-3)");
  Vector3<float> back;
  std::istringstream is(os.str());
  ASSERT_TRUE(Deserialize(is, back));
  EXPECT_EQ(back, Vector3<float>(1, 2.5f, -3));

  std::ostringstream od;
  Serialize(od, Vector3<double>(0.125, -7, 1e-3), 0);
  EXPECT_EQ(od.str(), "(0.125,-7,0.001)");
  // Several in a row read back one after the other.
  std::istringstream two("(1,2,3)(4,5,6)");
  Vector3<double> a, b;
  ASSERT_TRUE(Deserialize(two, a));
  // This second read succeeds only if the first stopped right after its closing parenthesis and
  // took nothing of "(4,5,6)".
  ASSERT_TRUE(Deserialize(two, b));
  EXPECT_EQ(a, Vector3<double>(1, 2, 3));
  EXPECT_EQ(b, Vector3<double>(4, 5, 6));
  // A vector stays plain data: three components, no table of functions.
  static_assert(sizeof(Vector3<float>) == 3 * sizeof(float), "three floats");
  // One virtual function would add a hidden table pointer to each object, and the size check above
  // would then fail too.
  static_assert(!std::is_polymorphic<Vector3<double>>::value, "no virtual functions");

  // Too few components, a component that is no number, empty text and a missing closing
  // parenthesis must all fail. The target starts at (9,9,9) to expose partial writes: storing
  // components as they are parsed would turn "(1,x,3)" into (1,9,9).
  for (const char* bad : {"(1,2)", "(1,x,3)", "", "(1,2,3"}) {
    SCOPED_TRACE(bad);
    Vector3<float> v(9, 9, 9);
    std::istringstream in(bad);
    EXPECT_FALSE(Deserialize(in, v));
    EXPECT_EQ(v, Vector3<float>(9, 9, 9));
  }
}

TEST(LaterValueTypes, ColoursWriteAndReadTheirTextForm) {
  std::ostringstream os;
  Serialize(os, _tColor<double>(0.5, 0.25, 1, 0.75));
  EXPECT_EQ(os.str(), "Color: 0.5 0.25 1 0.75\n");
  std::istringstream is(os.str() + "Color: 0 1 0 1\n");
  _tColor<double> a, b;
  ASSERT_TRUE(Deserialize(is, a));
  ASSERT_TRUE(Deserialize(is, b));
  EXPECT_EQ(a, _tColor<double>(0.5, 0.25, 1, 0.75));
  EXPECT_EQ(b, _tColor<double>(0, 1, 0, 1));
  _tColor<double> c(1, 1, 1, 1);
  std::istringstream bad("Color: 1 x\n");
  EXPECT_FALSE(Deserialize(bad, c));
  EXPECT_EQ(c, _tColor<double>(1, 1, 1, 1));
}

TEST(LaterValueTypes, PathwayColourTable) {
  const int rgb[17][3] = {{128, 128, 128}, {20, 90, 200},   {152, 78, 163},  {255, 255, 51},  {77, 175, 74},
                          {190, 40, 40},   {255, 127, 0},   {120, 180, 180}, {120, 100, 50},  {144, 180, 255},
                          {212, 174, 218}, {246, 246, 176}, {173, 223, 171}, {233, 155, 155}, {249, 200, 156},
                          {193, 225, 225}, {199, 188, 162}};
  // A fatal check, because the loop below indexes 17 entries and would run past the end of a
  // shorter table.
  ASSERT_EQ(PATHWAY_COLORS.size(), 17u);
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    // Components are stored as fractions of 255, so 128 is kept as about 0.50196. Multiplying back
    // can be off in the last bits, hence the comparison within a few units of rounding; alpha is
    // compared exactly.
    EXPECT_DOUBLE_EQ(PATHWAY_COLORS[i].r * 255, rgb[i][0]);
    EXPECT_DOUBLE_EQ(PATHWAY_COLORS[i].g * 255, rgb[i][1]);
    EXPECT_DOUBLE_EQ(PATHWAY_COLORS[i].b * 255, rgb[i][2]);
    EXPECT_EQ(PATHWAY_COLORS[i].a, 1.0);
  }
}

}  // namespace
