// The fixed 516-byte record that names the algorithm that made a pathway.
// Only the name (first 255 bytes) is interpreted; the rest is written as zeros.
#pragma once

#include <cstddef>
#include <string>

class DTIPathwayAlgorithmHeader {
 public:
  static constexpr std::size_t recordSize = 516;
  static constexpr std::size_t nameSize = 255;

  DTIPathwayAlgorithmHeader();
  explicit DTIPathwayAlgorithmHeader(const std::string& name);

  // Names longer than nameSize-1 characters are cut; the rest of the field is zeroed.
  void setName(const std::string& name);
  std::string getName() const;

  // Writes the record's 516 bytes; every byte after the name's terminator is zero.
  void serialize(unsigned char* out) const;
  // Reads a record from 516 bytes; the name is forced to be terminated and the
  // uninterpreted bytes are not kept.
  void deserialize(const unsigned char* in);

  char _algo_name[nameSize] = {};
  unsigned char _reserved[recordSize - nameSize] = {};
};

static_assert(offsetof(DTIPathwayAlgorithmHeader, _algo_name) == 0, "algorithm header layout");
static_assert(offsetof(DTIPathwayAlgorithmHeader, _reserved) == 255, "algorithm header layout");
static_assert(sizeof(DTIPathwayAlgorithmHeader) == DTIPathwayAlgorithmHeader::recordSize,
              "algorithm header record is 516 bytes");
