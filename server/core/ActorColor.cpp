/*
 * Turns the numbers of a client's colour array into the four bytes of a CColor, after checking the
 * array's length.
 */
#include "ActorColor.h"

#include "CDoubleArray.h"

#include <cmath>

namespace kelvane {

unsigned char ColorByteFromValue(double value) {
  // Tested first, since fmin would drop a NaN and return the upper limit, whose low byte is 255.
  if (std::isnan(value)) return 0;
  const double limited = std::fmax(-2147483648.0, std::fmin(2147483647.0, value));
  return static_cast<unsigned char>(static_cast<long long>(limited) & 0xFF);
}

bool ReadActorColor(const CDoubleArray& array, CColor* out) {
  if ((array.nTotalItems != 3 && array.nTotalItems != 4) || !array.fValues) return false;
  out->r = ColorByteFromValue(array.fValues[0]);
  out->g = ColorByteFromValue(array.fValues[1]);
  out->b = ColorByteFromValue(array.fValues[2]);
  out->a = array.nTotalItems == 4 ? ColorByteFromValue(array.fValues[3]) : 255;
  return true;
}

}  // namespace kelvane
