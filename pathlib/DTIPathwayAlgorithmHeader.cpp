/*
 * Moves an algorithm name between a string, a fixed zero-padded field and its on-disk record,
 * keeping the field terminated on every path.
 */
#include "DTIPathwayAlgorithmHeader.h"

#include <algorithm>
#include <cstring>

DTIPathwayAlgorithmHeader::DTIPathwayAlgorithmHeader() = default;

DTIPathwayAlgorithmHeader::DTIPathwayAlgorithmHeader(const std::string& name) { setName(name); }

void DTIPathwayAlgorithmHeader::setName(const std::string& name) {
  std::memset(_algo_name, 0, nameSize);
  // At most 254 bytes are copied, so the last zero set above survives as terminator: a
  // 300-character name keeps its first 254.
  std::memcpy(_algo_name, name.data(), std::min(name.size(), nameSize - 1));
}

std::string DTIPathwayAlgorithmHeader::getName() const {
  return std::string(_algo_name, strnlen(_algo_name, nameSize));
}

void DTIPathwayAlgorithmHeader::serialize(unsigned char* out) const {
  std::memset(out, 0, recordSize);
  std::memcpy(out, _algo_name, strnlen(_algo_name, nameSize - 1));
}

void DTIPathwayAlgorithmHeader::deserialize(const unsigned char* in) {
  std::memcpy(_algo_name, in, nameSize);
  _algo_name[nameSize - 1] = '\0';
  const std::size_t len = std::strlen(_algo_name);
  std::memset(_algo_name + len, 0, nameSize - len);
  std::memset(_reserved, 0, sizeof _reserved);
}
