// Feeds arbitrary bytes to the parameter-block reader; whatever it accepts must
// format and read back to the same tables.
#include "CParametersMap.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
// The writer quotes only values with white space. An empty value ("name = "
// and a newline), one holding a quote, or an unquoted one that does not start
// like a bare value is written as the clients expect it but is not read back
// whole by this reader (it takes the next line as its value): such maps are
// not round-tripped.
bool WritesBackWhole(const std::string& value) {
  if (value.empty() || value.find('\'') != std::string::npos) return false;
  if (value.find_first_of(" \t\n\v\f\r") != std::string::npos) return true;
  const unsigned char first = static_cast<unsigned char>(value[0]);
  return std::isalnum(first) || first == '_' || first == '-' || first == '+' || first == '.';
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past `length` is caught.
  std::unique_ptr<char[]> block(new char[size ? size : 1]);
  if (size) std::memcpy(block.get(), data, size);
  CParametersMap map;
  map.CreateFromString(block.get(), static_cast<long long>(size));

  int length = 0;
  std::unique_ptr<char[]> text = map.FormatString(&length);
  if (!text) return 0;
  if (text[length - 1] != '\0') std::abort();
  for (const auto& entry : map.StringParams())
    if (!WritesBackWhole(entry.second)) return 0;
  if (!map.BinaryParams().empty()) return 0;  // blob bytes may hold anything

  CParametersMap again;
  if (!again.CreateFromString(text.get(), length)) std::abort();
  for (const auto& [name, array] : map.ArrayParams()) {
    const CDoubleArray* back = again.GetArray(name);
    if (!back || !back->CheckSizes(array->nDimensions, array->nSizes[0], array->nSizes[1], array->nSizes[2]) ||
        std::memcmp(back->fValues, array->fValues, sizeof(double) * array->nTotalItems) != 0)
      std::abort();
  }
  for (const auto& [name, value] : map.StringParams()) {
    std::string back;
    if (!again.GetString(name, &back) || back != value) std::abort();
  }
  return 0;
}
