// Reading an actor colour sent by a client: 3 or 4 values, each truncated to
// an integer and kept in 8 bits (300 gives 44, -1 gives 255).
#pragma once

#include "CColor.h"

class CDoubleArray;

namespace kelvane {

// The low byte of a value truncated toward zero; non-finite and huge values
// are limited first so that the conversion is always defined.
unsigned char ColorByteFromValue(double value);
// False, *out untouched, unless the array holds 3 or 4 values; with 3 the
// alpha becomes 255.
bool ReadActorColor(const CDoubleArray& array, CColor* out);

}  // namespace kelvane
