/*
 * Checks a texture array against its stated sizes, then copies the texels so that the result owns
 * them. The checks come before the first write to out, so a refusal leaves it unchanged.
 */
#include "TextureArray.h"

#include "CParametersMap.h"

namespace kelvane {

bool ReadTextureArray(const CParametersMap& in, TextureTexels* out, std::string* error) {
  int width = 0;
  int height = 0;
  if (!in.GetInt("tex_width", &width) || !in.GetInt("tex_height", &height)) {
    *error = "'tex_width' and 'tex_height' parameters are required";
    return false;
  }
  const CDoubleArray* array = in.GetArray("texture");
  // Widened before multiplying, because 65536 by 65536 does not fit an int.
  const long long texels = static_cast<long long>(width) * static_cast<long long>(height);
  // The null test must stay first, since the later ones dereference array.
  if (!array || width <= 0 || height <= 0 || array->nDimensions != 2 ||
      (array->nSizes[0] != 3 && array->nSizes[0] != 4) || array->nSizes[1] != texels ||
      static_cast<long long>(array->nTotalItems) != array->nSizes[0] * texels || !array->fValues) {
    *error = "Invalid size of 'texture' array";
    return false;
  }
  out->width = width;
  out->height = height;
  out->components = array->nSizes[0];
  out->values.assign(array->fValues, array->fValues + array->nTotalItems);
  return true;
}

}  // namespace kelvane
