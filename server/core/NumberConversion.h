// Checked conversions of client doubles into ints and colour bytes. NaN,
// infinities and values outside the target's range are refused instead of
// reaching a float-to-int conversion whose result would be undefined.
#pragma once

namespace kelvane {

// Truncates toward zero. False, *out untouched, for NaN, infinities and
// values whose truncation does not fit an int.
bool TruncateToInt(double value, int* out);

// Truncates toward zero and keeps the result modulo 256 (300 -> 44, -1 -> 255,
// 256 -> 0). False as for TruncateToInt.
bool TruncateToColorByte(double value, unsigned char* out);

// Clamps into 0..255 and truncates toward zero. False only for NaN.
bool ClampToColorByte(double value, unsigned char* out);

// The mix factor of colour blends, clamped into [0, 1]. False for NaN.
bool ClampMixFactor(double value, double* out);

// One channel of a colour blend: colour x mix + old x (1 - mix), clamped and
// truncated. `mix` must come from ClampMixFactor and `colour` be finite.
unsigned char BlendColorChannel(unsigned char old, double colour, double mix);

}  // namespace kelvane
