/*
 * Checks the glyph patterns first and then the sheet drawn from them. FontGlyphPixel answers for
 * single pattern positions, and SheetPixelSet reads the rendered raster, so the layout test can
 * compare the two pixel by pixel. Most sheet tests use 16-pixel cells, which put the 256 codes on
 * a raster of 256 by 256.
 */
#include "BmpFile.h"
#include "ByteOrder.h"
#include "FontSheet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kelvane::FontGlyphPixel;
using kelvane::RenderFontSheet;
using kelvane::RgbRaster;

bool SheetPixelSet(const RgbRaster& sheet, int x, int y) {
  // Rows follow each other without padding, three bytes to a pixel: at width 256, x = 2 and y = 1
  // give (256 + 2) * 3 = 774.
  const std::size_t at = (static_cast<std::size_t>(y) * sheet.width + x) * 3;
  return sheet.rgb[at] == 255 && sheet.rgb[at + 1] == 255 && sheet.rgb[at + 2] == 255;
}

int CountGlyphPixels(int code) {
  int n = 0;
  for (int r = 0; r < kelvane::kFontGlyphRows; ++r)
    for (int c = 0; c < kelvane::kFontGlyphColumns; ++c) n += FontGlyphPixel(code, c, r);
  return n;
}

TEST(FontSheet, EveryPrintableCodeHasAGlyphAndOthersAreBlank) {
  for (int code = 0; code < 256; ++code) {
    const int n = CountGlyphPixels(code);
    // The space, code 32, and code 127 fall on the blank side.
    if (code > 32 && code < 127) {
      EXPECT_GT(n, 0) << "code " << code;
    } else {
      EXPECT_EQ(n, 0) << "code " << code;
    }
  }
}

TEST(FontSheet, GlyphsAreDistinct) {
  // Starting `b` after `a` compares each pair once and never a glyph with itself.
  for (int a = 33; a < 127; ++a) {
    for (int b = a + 1; b < 127; ++b) {
      bool same = true;
      for (int r = 0; r < kelvane::kFontGlyphRows && same; ++r)
        for (int c = 0; c < kelvane::kFontGlyphColumns && same; ++c)
          same = FontGlyphPixel(a, c, r) == FontGlyphPixel(b, c, r);
      EXPECT_FALSE(same) << "codes " << a << " and " << b;
    }
  }
}

TEST(FontSheet, PatternPositionsOutsideTheGlyphAreNeverSet) {
  for (int code : {65, 87, 103, 124}) {
    EXPECT_FALSE(FontGlyphPixel(code, -1, 0));
    EXPECT_FALSE(FontGlyphPixel(code, kelvane::kFontGlyphColumns, 0));
    EXPECT_FALSE(FontGlyphPixel(code, 0, kelvane::kFontGlyphRows));
  }
}

TEST(FontSheet, SheetPutsCodeKInRowKDiv16FromTheTopAndColumnKMod16) {
  const RgbRaster sheet = RenderFontSheet(16);
  ASSERT_EQ(sheet.width, 256);
  ASSERT_EQ(sheet.height, 256);
  ASSERT_EQ(sheet.rgb.size(), 256u * 256u * 3u);
  for (int code = 0; code < 256; ++code) {
    // Code 65, for example, has column 1 and row 4, so its cell starts at (16, 64).
    const int cellX = (code % 16) * 16, cellY = (code / 16) * 16;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Doubled glyph one pixel from the cell's left edge, filling its height.
        const bool expected = x >= 1 && x < 11 && FontGlyphPixel(code, (x - 1) / 2, y / 2);
        // Columns 1 and 2 of the cell both read pattern column 0. The range check has to come
        // first: at x = 0, (0 - 1) / 2 truncates to 0 and would also read column 0.
        ASSERT_EQ(SheetPixelSet(sheet, cellX + x, cellY + y), expected)
            << "code " << code << " at " << x << "," << y;
      }
    }
  }
}

TEST(FontSheet, GlyphsStayInsideTheAdvanceOfTwelvePixels) {
  const RgbRaster sheet = RenderFontSheet(16);
  for (int code = 0; code < 256; ++code) {
    const int cellX = (code % 16) * 16, cellY = (code / 16) * 16;
    for (int y = 0; y < 16; ++y) {
      // Ink may lie only in columns 1 to 10, so an advance of twelve leaves one blank column on
      // either side.
      EXPECT_FALSE(SheetPixelSet(sheet, cellX, cellY + y));
      for (int x = 11; x < 16; ++x) EXPECT_FALSE(SheetPixelSet(sheet, cellX + x, cellY + y));
    }
  }
}

TEST(FontSheet, CellsTooSmallForTheGlyphGiveNoSheet) {
  // An unusable cell size, zero and negative included, is reported by an empty pixel array.
  EXPECT_TRUE(RenderFontSheet(10).rgb.empty());
  EXPECT_TRUE(RenderFontSheet(0).rgb.empty());
  EXPECT_TRUE(RenderFontSheet(-16).rgb.empty());
  const RgbRaster big = RenderFontSheet(20);
  // Sixteen cells of 20 pixels make 320, so cells larger than the glyph are accepted.
  EXPECT_EQ(big.width, 320);
}

TEST(FontSheet, GenerationIsDeterministic) {
  EXPECT_EQ(kelvane::EncodeBmp24(RenderFontSheet(16)), kelvane::EncodeBmp24(RenderFontSheet(16)));
}

}  // namespace
