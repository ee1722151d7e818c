// An RGB picture in memory, three bytes a pixel, the top row first.
#pragma once

#include <vector>

namespace kelvane {

struct RgbRaster {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // width * height * 3 bytes
};

}  // namespace kelvane
