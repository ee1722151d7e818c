// The fixed 528-byte record that names and describes one statistic of a
// pathway database. Its layout is part of the .pdb format; it is written and
// read field by field in little-endian order, never as raw memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class DTIPathwayStatisticHeader {
 public:
  static constexpr std::size_t recordSize = 528;
  static constexpr std::size_t nameSize = 255;

  DTIPathwayStatisticHeader();
  // A header as the programs create them: both filter flags set.
  DTIPathwayStatisticHeader(const std::string& pathName, const std::string& pointName,
                            bool perPoint, int statId);

  // Names longer than nameSize-1 characters are cut; the rest of the field is zeroed.
  void setPathName(const std::string& name);
  void setPointName(const std::string& name);
  std::string getPathName() const;
  std::string getPointName() const;
  bool isPerPoint() const { return _per_point_flag != 0; }

  // Writes the record's 528 bytes to out; bytes after each name's terminator
  // and the padding are zero.
  void serialize(unsigned char* out) const;
  // Reads a record from 528 bytes; each name is forced to be terminated.
  void deserialize(const unsigned char* in);

  std::int32_t _filter_flag_1 = 0;
  std::int32_t _per_point_flag = 0;
  std::int32_t _filter_flag_2 = 0;
  char _path_name[nameSize] = {};
  char _point_name[nameSize] = {};
  char _padding[2] = {};
  std::int32_t _stat_id = 0;
};

static_assert(offsetof(DTIPathwayStatisticHeader, _filter_flag_1) == 0, "statistic header layout");
static_assert(offsetof(DTIPathwayStatisticHeader, _per_point_flag) == 4, "statistic header layout");
static_assert(offsetof(DTIPathwayStatisticHeader, _filter_flag_2) == 8, "statistic header layout");
static_assert(offsetof(DTIPathwayStatisticHeader, _path_name) == 12, "statistic header layout");
static_assert(offsetof(DTIPathwayStatisticHeader, _point_name) == 267, "statistic header layout");
static_assert(offsetof(DTIPathwayStatisticHeader, _padding) == 522, "statistic header layout");
static_assert(offsetof(DTIPathwayStatisticHeader, _stat_id) == 524, "statistic header layout");
static_assert(sizeof(DTIPathwayStatisticHeader) == DTIPathwayStatisticHeader::recordSize,
              "statistic header record is 528 bytes");
