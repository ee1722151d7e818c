/*
 * Turns doubles into ints, colour bytes and mix factors, testing for NaN and range before each
 * cast; the colour blend builds on the clamping conversion.
 */
#include "NumberConversion.h"

#include <climits>
#include <cmath>

namespace kelvane {

bool TruncateToInt(double value, int* out) {
  if (!std::isfinite(value)) return false;
  const double t = std::trunc(value);
  // The range test looks at the truncated value, so 2147483647.9 still passes as INT_MAX.
  if (t < static_cast<double>(INT_MIN) || t > static_cast<double>(INT_MAX)) return false;
  *out = static_cast<int>(t);
  return true;
}

bool TruncateToColorByte(double value, unsigned char* out) {
  int whole = 0;
  if (!TruncateToInt(value, &whole)) return false;
  *out = static_cast<unsigned char>(static_cast<unsigned int>(whole) & 0xFFu);
  return true;
}

bool ClampToColorByte(double value, unsigned char* out) {
  // NaN would fail both comparisons below and reach the cast; infinities simply clamp to 0 or 255.
  if (std::isnan(value)) return false;
  if (value < 0) value = 0;
  if (value > 255) value = 255;
  *out = static_cast<unsigned char>(value);  // in 0..255 here: truncation is defined
  return true;
}

bool ClampMixFactor(double value, double* out) {
  if (std::isnan(value)) return false;
  *out = value < 0 ? 0 : (value > 1 ? 1 : value);
  return true;
}

unsigned char BlendColorChannel(unsigned char old, double colour, double mix) {
  unsigned char result = old;
  // Old 100, colour 200 and mix 0.25 give 50 + 75 = 125.
  if (!ClampToColorByte(colour * mix + old * (1.0 - mix), &result)) return old;
  return result;
}

}  // namespace kelvane
