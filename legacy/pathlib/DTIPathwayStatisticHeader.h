// The 520-byte statistic header of the version-less database: three one-byte
// flags (luminance encoding, computed per point, viewable), the aggregate and
// local names (char[255] each, NUL-terminated), 3 bytes of padding and the
// int32 id. It holds the same fields as the current library's 528-byte
// header, whose flags are int32 and whose padding is 2 bytes, so it is that
// header in memory and differs only in its record: the database filters
// (luminance, viewable) read the same flags.
#pragma once

#include <cstddef>
#include <string>

#include "pathlib/DTIPathwayStatisticHeader.h"

namespace legacy {

class DTIPathwayStatisticHeader : public ::DTIPathwayStatisticHeader {
 public:
  static constexpr std::size_t recordSize = 520;

  DTIPathwayStatisticHeader() = default;
  DTIPathwayStatisticHeader(const std::string& aggregateName, const std::string& localName, bool luminance,
                            bool perPoint, bool viewable, int id);
  explicit DTIPathwayStatisticHeader(const ::DTIPathwayStatisticHeader& current)
      : ::DTIPathwayStatisticHeader(current) {}

  bool luminanceFlag() const { return _filter_flag_1 != 0; }
  bool viewableFlag() const { return _filter_flag_2 != 0; }

  // The 520-byte record (names zero after their terminator, padding zero).
  void serialize(unsigned char* out) const;
  // From a 520-byte record; each name is forced to end in NUL.
  void deserialize(const unsigned char* in);

  // Field-by-field conversion between the two records: flag byte to int32 of
  // the same value and back (the low byte), names and id unchanged.
  static void to528(const unsigned char* in520, unsigned char* out528);
  static void to520(const unsigned char* in528, unsigned char* out520);
};

}  // namespace legacy
