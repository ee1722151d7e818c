// Feeds arbitrary text to the observation's b-value and b-vector readers:
// the bytes up to the first NUL are the b-value file, the rest the b-vector
// file. Any text must give K b-values with K b-vectors and q from the first
// positive one, or be refused with a message naming the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "quorData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const char* nul = static_cast<const char*>(std::memchr(text, 0, size));
  const std::size_t cut = nul ? static_cast<std::size_t>(nul - text) : size;
  std::istringstream bvals(std::string(text, cut));
  std::istringstream bvecs(nul ? std::string(nul + 1, size - cut - 1) : std::string());
  quorData I;
  const std::string why = I.readBValues(bvals, "bvals");
  if (!why.empty()) {
    if (why.find("bvals") == std::string::npos || why.find("All bvals <= 0.") == std::string::npos) std::abort();
    return 0;
  }
  if (!(I.dQ > 0) || !std::isfinite(I.dQ)) std::abort();
  const std::string vecWhy = I.readBVectors(bvecs, "bvecs");
  if (!vecWhy.empty()) {
    if (vecWhy.find("bvecs") == std::string::npos || !I.vQVecs.empty()) std::abort();
    return 0;
  }
  if (I.vQVecs.size() != I.vBVals.size()) std::abort();
  return 0;
}
