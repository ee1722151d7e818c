/*
 * Encodes small generated rasters as 24-bit BMP and checks the result byte by byte, then checks
 * refusals and saving to disk. Gradient supplies the pixels, and ReadHeaders decodes the 54 header
 * bytes independently of the encoder, so the tests can compare fields and then walk the pixel rows
 * behind them. The save test relies on the encoder's output as its reference for the file
 * contents.
 */
#include "BmpFile.h"
#include "ByteOrder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using kelvane::RgbRaster;

struct DecodedBmp {
  std::uint32_t fileSize = 0, dataOffset = 0, infoSize = 0, compression = 0, imageSize = 0;
  std::int32_t width = 0, height = 0;
  std::uint16_t planes = 0, bits = 0;
};

// Reads the fields strictly in file order, since each get advances the reader; a skipped or
// wrongly sized field would shift all that follow. The file header takes 14 bytes and the info
// header 40, hence the final position of 54.
DecodedBmp ReadHeaders(const std::vector<unsigned char>& bytes) {
  DecodedBmp d;
  kelvane::ByteReader in(bytes.data(), bytes.size(), kelvane::Endian::Little);
  std::uint8_t b = 0, m = 0;
  std::uint16_t reserved = 0;
  std::int32_t resolution = 0;
  std::uint32_t colours = 0;
  EXPECT_TRUE(in.get(b) && in.get(m));
  EXPECT_EQ(b, 'B');
  EXPECT_EQ(m, 'M');
  EXPECT_TRUE(in.get(d.fileSize) && in.get(reserved) && in.get(reserved) && in.get(d.dataOffset));
  EXPECT_TRUE(in.get(d.infoSize) && in.get(d.width) && in.get(d.height) && in.get(d.planes) && in.get(d.bits));
  EXPECT_TRUE(in.get(d.compression) && in.get(d.imageSize) && in.get(resolution) && in.get(resolution));
  EXPECT_TRUE(in.get(colours) && in.get(colours));
  EXPECT_EQ(in.position(), 54u);
  return d;
}

// Each channel follows a different formula, so swapped channels, rows or columns change the bytes.
// Pixel (0, 0) is 1, 2, 3 and pixel (1, 0) is 11, 2, 4.
RgbRaster Gradient(int w, int h) {
  RgbRaster r;
  r.width = w;
  r.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      r.rgb.push_back(static_cast<unsigned char>(x * 10 + 1));
      r.rgb.push_back(static_cast<unsigned char>(y * 20 + 2));
      r.rgb.push_back(static_cast<unsigned char>(x + y + 3));
    }
  return r;
}

TEST(BmpFile, HeadersRowsBottomUpInBgrOrderWithPadding) {
  struct Case {
    int w, h, rowBytes;
  };
  // Rows are padded to a multiple of four bytes: width 5 needs 15 bytes and takes 16, width 7
  // needs 21 and takes 24, while width 4 needs 12 and gets no padding.
  for (const Case& c : {Case{1, 1, 4}, Case{3, 2, 12}, Case{5, 3, 16}, Case{4, 1, 12}, Case{7, 2, 24}}) {
    const RgbRaster raster = Gradient(c.w, c.h);
    const std::vector<unsigned char> bytes = kelvane::EncodeBmp24(raster);
    ASSERT_EQ(bytes.size(), 54u + static_cast<std::size_t>(c.rowBytes) * c.h);
    const DecodedBmp d = ReadHeaders(bytes);
    EXPECT_EQ(d.fileSize, bytes.size());
    EXPECT_EQ(d.dataOffset, 54u);
    EXPECT_EQ(d.infoSize, 40u);
    EXPECT_EQ(d.width, c.w);
    EXPECT_EQ(d.height, c.h);
    EXPECT_EQ(d.planes, 1);
    EXPECT_EQ(d.bits, 24);
    EXPECT_EQ(d.compression, 0u);
    EXPECT_EQ(d.imageSize, static_cast<std::uint32_t>(c.rowBytes * c.h));
    for (int fileRow = 0; fileRow < c.h; ++fileRow) {
      const int y = c.h - 1 - fileRow;  // the file starts with the bottom row
      const unsigned char* row = bytes.data() + 54 + fileRow * c.rowBytes;
      for (int x = 0; x < c.w; ++x) {
        const unsigned char* src = raster.rgb.data() + (y * c.w + x) * 3;
        EXPECT_EQ(row[x * 3 + 0], src[2]);
        EXPECT_EQ(row[x * 3 + 1], src[1]);
        EXPECT_EQ(row[x * 3 + 2], src[0]);
      }
      // Padding bytes must be zero, not leftover data.
      for (int p = c.w * 3; p < c.rowBytes; ++p) EXPECT_EQ(row[p], 0);
    }
  }
}

TEST(BmpFile, RefusesRastersWhoseSizesDoNotMatchTheirBytes) {
  RgbRaster r = Gradient(3, 3);
  // A 3x3 raster needs 27 bytes; this leaves 26.
  r.rgb.pop_back();
  EXPECT_TRUE(kelvane::EncodeBmp24(r).empty());
  RgbRaster empty;
  EXPECT_TRUE(kelvane::EncodeBmp24(empty).empty());
  RgbRaster negative = Gradient(2, 2);
  // Two negative sizes multiply to a positive count, -2 * -2 * 3 = 12, which matches the bytes
  // held, so the signs must be checked separately.
  negative.width = -2;
  negative.height = -2;
  EXPECT_TRUE(kelvane::EncodeBmp24(negative).empty());
}

TEST(BmpFile, SaveWritesTheEncodedBytesAndAFailedSaveKeepsTheOldFile) {
  kelvane::test::TempDir dir;
  const std::string path = dir.path() + "/font.bmp";
  std::string error;
  ASSERT_TRUE(kelvane::SaveBmp24(Gradient(3, 2), path, &error)) << error;
  const std::vector<unsigned char> written = kelvane::test::readFileBytes(path);
  EXPECT_EQ(written, kelvane::EncodeBmp24(Gradient(3, 2)));

  RgbRaster bad;
  // The refused raster must leave the file from the first save untouched.
  EXPECT_FALSE(kelvane::SaveBmp24(bad, path, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(kelvane::test::readFileBytes(path), written);
  EXPECT_FALSE(kelvane::SaveBmp24(Gradient(3, 2), dir.path() + "/missing/dir/font.bmp", &error));
}

}  // namespace
