/*
 * Stores the older 520-byte header record by way of the current library's 528-byte one: serialize
 * lets the base class write its record and narrows it with to520, while deserialize widens with
 * to528 and lets the base class parse the result.
 */
#include "legacy/pathlib/DTIPathwayStatisticHeader.h"

#include <cstdint>
#include <cstring>

#include "ByteOrder.h"

namespace legacy {

namespace {
constexpr std::size_t kCurrent = ::DTIPathwayStatisticHeader::recordSize;
constexpr std::size_t kName = ::DTIPathwayStatisticHeader::nameSize;
}  // namespace

DTIPathwayStatisticHeader::DTIPathwayStatisticHeader(const std::string& aggregateName, const std::string& localName,
                                                     bool luminance, bool perPoint, bool viewable, int id)
    : ::DTIPathwayStatisticHeader(aggregateName, localName, perPoint, id) {
  _filter_flag_1 = luminance ? 1 : 0;
  _filter_flag_2 = viewable ? 1 : 0;
}

void DTIPathwayStatisticHeader::to528(const unsigned char* in, unsigned char* out) {
  // Clearing first zeroes the padding at bytes 522 and 523, which no copy below reaches.
  std::memset(out, 0, kCurrent);
  for (int f = 0; f < 3; ++f) kelvane::storeLE<std::int32_t>(out + 4 * f, in[f]);
  // Both names move as one block, from offset 3 to offset 12; the id then follows its own padding,
  // at 516 and 524.
  std::memcpy(out + 12, in + 3, 2 * kName);
  std::memcpy(out + 524, in + 516, 4);
}

void DTIPathwayStatisticHeader::to520(const unsigned char* in, unsigned char* out) {
  std::memset(out, 0, recordSize);
  for (int f = 0; f < 3; ++f) out[f] = static_cast<unsigned char>(kelvane::loadLE<std::int32_t>(in + 4 * f) & 0xFF);
  std::memcpy(out + 3, in + 12, 2 * kName);
  std::memcpy(out + 516, in + 524, 4);
}

void DTIPathwayStatisticHeader::serialize(unsigned char* out) const {
  unsigned char current[kCurrent];
  ::DTIPathwayStatisticHeader::serialize(current);
  to520(current, out);
}

void DTIPathwayStatisticHeader::deserialize(const unsigned char* in) {
  unsigned char current[kCurrent];
  to528(in, current);
  ::DTIPathwayStatisticHeader::deserialize(current);
}

}  // namespace legacy
