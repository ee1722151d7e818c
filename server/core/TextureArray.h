// The "texture" property of an image actor read into texel values ready for
// upload, with the checks that keep a client's sizes from reading past the
// array it sent.
#pragma once

#include <string>
#include <vector>

class CParametersMap;

namespace kelvane {

struct TextureTexels {
  int width = 0;
  int height = 0;
  int components = 0;         // 3 (RGB) or 4 (RGBA)
  std::vector<float> values;  // components of a texel together, first texture row first
};

// Reads "texture" with the ints "tex_width" and "tex_height" from `in`. The
// array must be two-dimensional, components (3 or 4) by tex_width * tex_height
// texels, both sizes positive. On refusal returns false and sets *error to
// "'tex_width' and 'tex_height' parameters are required" or "Invalid size of
// 'texture' array". The caller checks that "texture" is present.
bool ReadTextureArray(const CParametersMap& in, TextureTexels* out, std::string* error);

}  // namespace kelvane
