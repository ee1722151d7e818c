#include "DTITractParamsReader.h"

#include "DTITractParamsFile.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>
#include <sstream>
#include <utility>

namespace {

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The whole word as a finite double, or false.
bool parseReal(const std::string& word, double& value) {
  std::istringstream in(word);
  in.imbue(std::locale::classic());
  double v;
  if (!(in >> v) || in.peek() != std::char_traits<char>::eof() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace

DTITractParamsReader::DTITractParamsReader(std::istream& is, std::string filename)
    : _is(is), _file(std::move(filename)) {}

bool DTITractParamsReader::nextKey(const char* expected) {
  if (_failed) return false;
  // The words of the key's own line up to the word holding the colon: the key
  // as the file writes it, for the messages.
  std::string line;
  for (;;) {
    bool newLine = false;
    for (int c = _is.peek(); c != std::char_traits<char>::eof() && std::isspace(c); c = _is.peek()) {
      if (c == '\n') newLine = true;
      _is.get();
    }
    if (newLine) line.clear();
    std::string word;
    if (!(_is >> word)) return endsEarly(expected);
    line += (line.empty() ? "" : " ") + word;
    if (word.find(':') != std::string::npos) {
      _key = line;
      return true;
    }
  }
}

bool DTITractParamsReader::endsEarly(const char* expected) {
  std::cerr << "Tracking parameters file " << _file << " ends early: there is no value for \"" << expected
            << "\"." << std::endl;
  _failed = true;
  return false;
}

bool DTITractParamsReader::refuse(const std::string& value, const std::string& why) {
  if (value.empty())
    std::cerr << "Tracking parameters file " << _file << " ends early: \"" << _key << "\" " << why << "." << std::endl;
  else
    std::cerr << "Tracking parameters file " << _file << " holds a bad value for \"" << _key << "\": \"" << value
              << "\" " << why << "." << std::endl;
  _failed = true;
  return false;
}

bool DTITractParamsReader::text(const char* expected, std::string& value) {
  if (!nextKey(expected)) return false;
  if (!(_is >> value)) return refuse("", "has no value");
  return true;
}

bool DTITractParamsReader::whole(const char* expected, std::uint32_t& value, std::uint32_t least) {
  if (!nextKey(expected)) return false;
  std::string word;
  if (!(_is >> word)) return refuse("", "has no value");
  unsigned long long v = 0;
  const auto r = std::from_chars(word.data(), word.data() + word.size(), v);
  if (r.ec != std::errc() || r.ptr != word.data() + word.size() || v > UINT32_MAX || v < least)
    return refuse(word, "is not a whole number from " + std::to_string(least) + " to 4294967295");
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool DTITractParamsReader::real(const char* expected, double& value, Range range) {
  if (!nextKey(expected)) return false;
  std::string word;
  if (!(_is >> word)) return refuse("", "has no value");
  double v = 0;
  if (!parseReal(word, v)) return refuse(word, "is not a number");
  switch (range) {
    case Range::Any: break;
    case Range::Positive:
      if (!(v > 0)) return refuse(word, "is not above 0");
      break;
    case Range::NonNegative:
      if (!(v >= 0)) return refuse(word, "is below 0");
      break;
    case Range::OpenAngle:
      if (!(v > 0 && v < 180)) return refuse(word, "is not an angle above 0 and below 180 degrees");
      break;
  }
  value = v;
  return true;
}

bool DTITractParamsReader::flag(const char* expected, bool& value) {
  if (!nextKey(expected)) return false;
  std::string word;
  if (!(_is >> word)) return refuse("", "has no value");
  if (word == "true" || word == "TRUE") {
    value = true;
    return true;
  }
  if (word == "false" || word == "FALSE") {
    value = false;
    return true;
  }
  const std::string lower = lowered(word);
  if (lower == "true" || lower == "false") {
    // Files have always read these as false; they still do, said aloud.
    std::cerr << "Warning: tracking parameters file " << _file << ": \"" << _key << "\" " << word
              << " reads as false (only true and TRUE mean true)." << std::endl;
    value = false;
    return true;
  }
  return refuse(word, "is neither true nor false");
}

bool DTITractParamsReader::vector3(const char* expected, Vector3<float>& value) {
  if (!nextKey(expected)) return false;
  float x, y, z;
  char sep;
  if (!(_is >> x) || !_is.get(sep) || !(_is >> y) || !_is.get(sep) || !(_is >> z) || !std::isfinite(x) ||
      !std::isfinite(y) || !std::isfinite(z)) {
    _is.clear();
    std::string rest;
    std::getline(_is, rest);
    return refuse(rest, "is not three numbers");
  }
  value = Vector3<float>(x, y, z);
  return true;
}

bool DTITractParamsReader::list(const char* expected, std::vector<double>& value) {
  if (!nextKey(expected)) return false;
  // The word after the key is the opening bracket; numbers follow until a
  // word holds a closing bracket (DTITractParamsFile::getLine's steps).
  value.clear();
  std::string word;
  if (!(_is >> word)) return refuse("", "has no value");
  while (word.find(']') == std::string::npos && word.find(')') == std::string::npos) {
    double v;
    if (!(_is >> v) || !std::isfinite(v)) {
      _is.clear();
      std::string bad;
      if (!(_is >> bad)) return refuse("", "has no closing bracket");
      return refuse(bad, "is not a number of the list");
    }
    value.push_back(v);
    if (!(_is >> word)) return refuse("", "has no closing bracket");
  }
  return true;
}
