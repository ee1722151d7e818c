/*
 * Converts a statistic's description between its fields and a 528-byte little-endian record. Names
 * are cut and zero-filled when set from a string or read from a record, and again when written,
 * because the fields are public and can be changed without the setters.
 */
#include "DTIPathwayStatisticHeader.h"

#include <algorithm>
#include <cstring>

#include "ByteOrder.h"

namespace {

void setName(char* field, std::size_t size, const std::string& name) {
  // Clearing first removes the rest of a longer earlier name and leaves a terminator: of 255
  // bytes, at most 254 are copied over.
  std::memset(field, 0, size);
  std::memcpy(field, name.data(), std::min(name.size(), size - 1));
}

// Copies a name field up to its terminator and zeroes the rest, so that
// whatever followed the terminator in memory never reaches a file.
void putName(unsigned char* out, const char* field, std::size_t size) {
  // Stopping at size - 1 keeps the last output byte zero even if the field has no terminator.
  const std::size_t len = strnlen(field, size - 1);
  std::memset(out, 0, size);
  std::memcpy(out, field, len);
}

void getName(char* field, const unsigned char* in, std::size_t size) {
  std::memcpy(field, in, size);
  // Must come before strlen, which would run past the field if all 255 bytes read were nonzero.
  field[size - 1] = '\0';
  const std::size_t len = std::strlen(field);
  std::memset(field + len, 0, size - len);
}

}  // namespace

DTIPathwayStatisticHeader::DTIPathwayStatisticHeader() = default;

DTIPathwayStatisticHeader::DTIPathwayStatisticHeader(const std::string& pathName, const std::string& pointName,
                                                     bool perPoint, int statId)
    : _filter_flag_1(1), _per_point_flag(perPoint ? 1 : 0), _filter_flag_2(1), _stat_id(statId) {
  setPathName(pathName);
  setPointName(pointName);
}

void DTIPathwayStatisticHeader::setPathName(const std::string& name) { setName(_path_name, nameSize, name); }
void DTIPathwayStatisticHeader::setPointName(const std::string& name) { setName(_point_name, nameSize, name); }
// The bound keeps the read inside the field when no terminator is present.
std::string DTIPathwayStatisticHeader::getPathName() const { return std::string(_path_name, strnlen(_path_name, nameSize)); }
std::string DTIPathwayStatisticHeader::getPointName() const { return std::string(_point_name, strnlen(_point_name, nameSize)); }

void DTIPathwayStatisticHeader::serialize(unsigned char* out) const {
  kelvane::storeLE<std::int32_t>(out + 0, _filter_flag_1);
  kelvane::storeLE<std::int32_t>(out + 4, _per_point_flag);
  kelvane::storeLE<std::int32_t>(out + 8, _filter_flag_2);
  putName(out + 12, _path_name, nameSize);
  // The first name ends at 12 + 255 = 267 and this one at 522; two padding bytes then put the id
  // at 524, a multiple of 4.
  putName(out + 267, _point_name, nameSize);
  out[522] = 0;
  out[523] = 0;
  kelvane::storeLE<std::int32_t>(out + 524, _stat_id);
}

void DTIPathwayStatisticHeader::deserialize(const unsigned char* in) {
  _filter_flag_1 = kelvane::loadLE<std::int32_t>(in + 0);
  _per_point_flag = kelvane::loadLE<std::int32_t>(in + 4);
  _filter_flag_2 = kelvane::loadLE<std::int32_t>(in + 8);
  getName(_path_name, in + 12, nameSize);
  getName(_point_name, in + 267, nameSize);
  _padding[0] = _padding[1] = 0;
  _stat_id = kelvane::loadLE<std::int32_t>(in + 524);
}
