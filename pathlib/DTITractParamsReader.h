// Reads the values of a tracking-parameters file one key after another, as
// DTITractParamsFile's value readers do (skip to the next word holding a
// colon, then read the value), and refuses any value its key cannot hold.
// A refusal names the file, the key as the file writes it, and the value
// (or the key it expected, when the file ends early); it is printed on the
// error stream once, and every later read fails.
#pragma once

#include "Vector3.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class DTITractParamsReader {
 public:
  // What a real value must be.
  enum class Range {
    Any,          // any finite number
    Positive,     // above 0
    NonNegative,  // 0 or above
    OpenAngle,    // above 0 and below 180 (degrees)
  };

  DTITractParamsReader(std::istream& is, std::string filename);

  // expected: the key's usual text, named when the file ends before it.
  bool text(const char* expected, std::string& value);
  bool whole(const char* expected, std::uint32_t& value, std::uint32_t least = 0);
  bool real(const char* expected, double& value, Range range = Range::Any);
  // "true" or "TRUE" is true, "false" or "FALSE" false. Another spelling of
  // either word reads as false (with a warning); any other word is refused.
  bool flag(const char* expected, bool& value);
  bool vector3(const char* expected, Vector3<float>& value);
  // A bracketed list (as DTITractParamsFile::getLine reads it).
  bool list(const char* expected, std::vector<double>& value);

  bool failed() const { return _failed; }

 private:
  // Skips to the next key; false (file ends early) when there is none.
  bool nextKey(const char* expected);
  bool refuse(const std::string& value, const std::string& why);
  bool endsEarly(const char* expected);

  std::istream& _is;
  std::string _file;
  std::string _key;  // the key as found in the file, colon included
  bool _failed = false;
};
