// Reads the values of a tracking-parameters file one key after another, as
// DTITractParamsFile's value readers do (skip to the next word holding a
// colon, then read the value), and refuses any value its key cannot hold.
// A refusal names the file, the key as the file writes it, and the value
// (or the key it expected, when the file ends early); it is printed on the
// error stream (or the log given) once, kept as error(), and every later
// read fails.
//
// Key texts are not compared as such (files of other revisions word them
// otherwise), with one exception: given the keys of its layout (setLayout),
// the reader refuses a key that is another key of the layout, "VOI" and
// "ROI" taken alike, where it expected a different one: the expected key is
// missing or out of place, and that key is named.
#pragma once

#include "Vector3.h"

enum DTIMCMethod : int;

#include <cstdint>
#include <iostream>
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
    Probability,  // 0 to 1
    Extent,       // (three numbers) all above 0, or all exactly 0
  };

  // log: where the refusal is printed; null: nowhere (error() keeps it).
  DTITractParamsReader(std::istream& is, std::string filename, std::ostream* log = &std::cerr);

  // The layout's keys in file order, as the canonical file writes them
  // (without the colon).
  void setLayout(std::vector<std::string> keys);

  // expected: the key's usual text, named when the file ends before it.
  bool text(const char* expected, std::string& value);
  bool whole(const char* expected, std::uint32_t& value, std::uint32_t least = 0);
  bool real(const char* expected, double& value, Range range = Range::Any);
  // "true" or "TRUE" is true, "false" or "FALSE" false. Another spelling of
  // either word reads as false (with a warning); any other word is refused.
  bool flag(const char* expected, bool& value);
  bool vector3(const char* expected, Vector3<float>& value, Range range = Range::Any);
  // A bracketed list (as DTITractParamsFile::getLine reads it).
  bool list(const char* expected, std::vector<double>& value);
  // A sampler kind: its name (FORWARD_STEP, MCMC, OLA, KEEP_ALL, SISR), a
  // leading part of it, or Metropolis for MCMC; any other word is refused.
  bool method(const char* expected, DTIMCMethod& value);

  bool failed() const { return _failed; }
  const std::string& error() const { return _error; }
  // The key as the file writes it (colon included) of the last value read.
  const std::string& key() const { return _key; }
  const std::string& file() const { return _file; }

 private:
  // Skips to the next key; false (file ends early) when there is none.
  bool nextKey(const char* expected);
  bool refuse(const std::string& value, const std::string& why);
  bool endsEarly(const char* expected);
  bool report(const std::string& message);

  std::istream& _is;
  std::string _file;
  std::ostream* _log;
  std::vector<std::string> _layout;  // compared forms of the layout's keys
  std::string _key;  // the key as found in the file, colon included
  std::string _error;
  bool _failed = false;
};
