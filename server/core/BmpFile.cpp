/*
 * Encodes an RGB raster as a complete bitmap file in memory, then writes it to disk. The encoder
 * checks all sizes before it emits a byte and signals refusal by an empty vector, which the saver
 * turns into an error text. Headers go through a little-endian writer, and the pixel rows are
 * appended to that writer's own buffer.
 */
#include "BmpFile.h"

#include "AtomicFileWriter.h"
#include "ByteOrder.h"

#include <cstdint>
#include <limits>

namespace kelvane {

std::vector<unsigned char> EncodeBmp24(const RgbRaster& raster) {
  if (raster.width <= 0 || raster.height <= 0) return {};
  const std::uint64_t width = static_cast<std::uint64_t>(raster.width);
  const std::uint64_t height = static_cast<std::uint64_t>(raster.height);
  if (raster.rgb.size() != width * height * 3) return {};
  // Rounds the row up to a multiple of 4: 5 pixels take 15 bytes, (15 + 3) / 4 * 4 = 16, so one
  // padding byte follows.
  const std::uint64_t rowBytes = (width * 3 + 3) / 4 * 4;
  const std::uint64_t imageBytes = rowBytes * height;
  const std::uint64_t headerBytes = 14 + 40;
  if (headerBytes + imageBytes > std::numeric_limits<std::int32_t>::max()) return {};

  ByteWriter out(Endian::Little);
  out.put<std::uint8_t>('B');
  out.put<std::uint8_t>('M');
  out.put(static_cast<std::uint32_t>(headerBytes + imageBytes));
  out.put<std::uint16_t>(0);
  out.put<std::uint16_t>(0);
  out.put(static_cast<std::uint32_t>(headerBytes));
  out.put<std::uint32_t>(40);
  out.put(static_cast<std::int32_t>(raster.width));
  out.put(static_cast<std::int32_t>(raster.height));  // positive: rows bottom-up
  out.put<std::uint16_t>(1);                          // planes
  out.put<std::uint16_t>(24);                         // bits a pixel
  out.put<std::uint32_t>(0);                          // no compression
  out.put(static_cast<std::uint32_t>(imageBytes));
  out.put<std::int32_t>(2835);  // 72 dots an inch
  out.put<std::int32_t>(2835);
  out.put<std::uint32_t>(0);
  out.put<std::uint32_t>(0);

  std::vector<unsigned char>& bytes = out.bytes();
  bytes.reserve(static_cast<std::size_t>(headerBytes + imageBytes));
  const std::size_t padding = static_cast<std::size_t>(rowBytes - width * 3);
  // The test comes before the decrement, so the unsigned counter runs from height - 1 down to 0
  // and the loop ends without using a wrapped value.
  for (std::uint64_t row = height; row-- > 0;) {
    const unsigned char* src = raster.rgb.data() + row * width * 3;
    for (std::uint64_t x = 0; x < width; ++x, src += 3) {
      bytes.push_back(src[2]);
      bytes.push_back(src[1]);
      bytes.push_back(src[0]);
    }
    bytes.insert(bytes.end(), padding, 0);
  }
  return bytes;
}

bool SaveBmp24(const RgbRaster& raster, const std::string& path, std::string* error) {
  const std::vector<unsigned char> bytes = EncodeBmp24(raster);
  // Empty can only mean refusal, as an accepted raster yields at least the 54 header bytes.
  if (bytes.empty()) {
    if (error) *error = "invalid picture size";
    return false;
  }
  AtomicFileWriter file(path);
  if (!file.write(bytes.data(), bytes.size()) || !file.commit()) {
    if (error) *error = file.error().empty() ? "cannot write " + path : file.error();
    return false;
  }
  return true;
}

}  // namespace kelvane
