// Uncompressed 24-bit Windows bitmaps, the format of the server's font sheet.
#pragma once

#include "RgbRaster.h"

#include <string>
#include <vector>

namespace kelvane {

// The whole file: the 14-byte file header, the 40-byte information header and
// the rows bottom-up in B, G, R order, each padded to a multiple of 4 bytes.
// Empty when the raster's sizes are not positive, do not match its bytes, or
// the file would not fit the format's 32-bit sizes.
std::vector<unsigned char> EncodeBmp24(const RgbRaster& raster);

// Writes the file through a temporary name, so a failed save leaves any old
// file in place. False with a reason in *error.
bool SaveBmp24(const RgbRaster& raster, const std::string& path, std::string* error);

}  // namespace kelvane
