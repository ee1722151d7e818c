/*
 * Turns a stream of blank-separated words into typed values, one key at a time. Each typed reader
 * first calls nextKey, which moves the stream past the next word holding a colon, then parses what
 * follows and checks it against its range. The calls must therefore come in the order of the file,
 * after setLayout if misplaced keys are to be caught. Failures end in report, whose _failed flag
 * makes nextKey turn down all later reads, so a caller may chain reads and test once.
 */
#include "DTITractParamsReader.h"

#include "DTITractParamsFile.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>
#include <locale>
#include <sstream>
#include <utility>

namespace {

std::string lowered(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for a negative char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The whole word as a finite double, or false.
bool parseReal(const std::string& word, double& value) {
  // The classic locale keeps the decimal point a dot whatever the global locale is. The peek
  // demands that nothing follows the number, so "1.5x" fails, and value is written only on
  // success.
  std::istringstream in(word);
  in.imbue(std::locale::classic());
  double v;
  if (!(in >> v) || in.peek() != std::char_traits<char>::eof() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// The form in which keys are compared: letters and digits only, lower case,
// up to the colon, with "voi" read as "roi" (the revisions' two wordings).
std::string comparedKey(const std::string& key) {
  std::string s;
  // Without a colon, find gives npos and the whole text is taken, so expected keys and file keys
  // share this path: "Start VOI Size:" and "Start ROI Size" both become "startroisize".
  for (char c : key.substr(0, key.find(':')))
    if (std::isalnum(static_cast<unsigned char>(c))) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t at = s.find("voi"); at != std::string::npos; at = s.find("voi", at + 3)) s.replace(at, 3, "roi");
  return s;
}

}  // namespace

// The stream and the log are kept by reference and by pointer, so both must outlive the reader.
DTITractParamsReader::DTITractParamsReader(std::istream& is, std::string filename, std::ostream* log)
    : _is(is), _file(std::move(filename)), _log(log) {}

// Replaces any earlier layout. While it is empty, nextKey accepts whatever key it finds.
void DTITractParamsReader::setLayout(std::vector<std::string> keys) {
  _layout.clear();
  for (const std::string& k : keys) _layout.push_back(comparedKey(k));
}

// Returns false so that a reader can hand the result straight to its caller.
bool DTITractParamsReader::report(const std::string& message) {
  _error = message;
  if (_log) *_log << message << std::endl;
  _failed = true;
  return false;
}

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
    // A line break drops the words gathered so far, such as a unit left behind the previous value:
    // after "10 mm", a new line "Step Size: 2" gives the key "Step Size:".
    if (newLine) line.clear();
    std::string word;
    if (!(_is >> word)) return endsEarly(expected);
    line += (line.empty() ? "" : " ") + word;
    if (word.find(':') != std::string::npos) {
      _key = line;
      const std::string found = comparedKey(_key), wanted = comparedKey(expected);
      // A mismatch alone is no error. Only a key that equals another entry of the layout is
      // refused; an unknown wording passes and its value is read as the expected one.
      if (found != wanted)
        for (const std::string& k : _layout)
          if (k == found)
            return report("Tracking parameters file " + _file + " lacks the key \"" + expected +
                          ":\" where it should stand (the key found there is \"" + _key +
                          "\"): it is missing or out of place.");
      return true;
    }
  }
}

bool DTITractParamsReader::endsEarly(const char* expected) {
  return report("Tracking parameters file " + _file + " ends early: there is no value for \"" + expected + "\".");
}

// An empty value stands for a stream that ran out. The messages quote _key, so nextKey must have
// succeeded first.
bool DTITractParamsReader::refuse(const std::string& value, const std::string& why) {
  if (value.empty()) return report("Tracking parameters file " + _file + " ends early: \"" + _key + "\" " + why + ".");
  return report("Tracking parameters file " + _file + " holds a bad value for \"" + _key + "\": \"" + value + "\" " +
                why + ".");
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
  // Parsing in 64 bits lets 4294967296 be seen and refused by the bound instead of wrapping to 0.
  // A sign or a tail, as in "-1" or "10.5", fails as well.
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
    case Range::Probability:
      if (!(v >= 0 && v <= 1)) return refuse(word, "is not a probability from 0 to 1");
      break;
    // A lone number has no all-zero triple to allow, so 0 is refused here, unlike in vector3.
    case Range::Extent:
      if (!(v > 0)) return refuse(word, "is not above 0");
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
    if (_log)
      *_log << "Warning: tracking parameters file " << _file << ": \"" << _key << "\" " << word
            << " reads as false (only true and TRUE mean true)." << std::endl;
    value = false;
    return true;
  }
  return refuse(word, "is neither true nor false");
}

bool DTITractParamsReader::vector3(const char* expected, Vector3<float>& value, Range range) {
  if (!nextKey(expected)) return false;
  // Number, one separator character (a comma or a blank), number, separator,
  // number, as the stream has always read them; each number is read whole:
  // "1.0abc, 2, 3" is refused, not read as 1.
  std::string text;
  float v[3];
  for (int a = 0; a < 3; ++a) {
    // Blanks before the first number are the key's; later ones are shown.
    for (int c = _is.peek(); c != std::char_traits<char>::eof() && std::isspace(c); c = _is.peek()) {
      _is.get();
      if (a > 0) text += static_cast<char>(c);
    }
    std::string number;
    // The first two numbers stop at a comma, but the third runs on to a blank, so "1,2,3,4" yields
    // "3,4" and is refused rather than cut to three values.
    for (int c = _is.peek(); c != std::char_traits<char>::eof() && !std::isspace(c) && (a == 2 || c != ',');
         c = _is.peek())
      number += static_cast<char>(_is.get());
    text += number;
    double d = 0;
    // A number such as 1e39 is finite as a double but not as a float, hence the second test.
    if (!parseReal(number, d) || !std::isfinite(static_cast<float>(d)))
      return refuse(text, text.empty() ? "is missing" : "is not three numbers");
    v[a] = static_cast<float>(d);
    if (a < 2) {
      // Takes exactly one character. In "1, 2, 3" that is the comma, and the blank after it is
      // skipped on the next round.
      const int sep = _is.get();
      if (sep == std::char_traits<char>::eof()) return refuse(text, "is not three numbers");
      text += static_cast<char>(sep);
    }
  }
  // With Extent, "0 0 0" passes while "0 5 5" is refused.
  const bool allZero = v[0] == 0 && v[1] == 0 && v[2] == 0;
  for (float c : v) {
    if (range == Range::Positive && !(c > 0)) return refuse(text, "is not three numbers above 0");
    if (range == Range::NonNegative && !(c >= 0)) return refuse(text, "holds a number below 0");
    if (range == Range::Extent && !allZero && !(c > 0))
      return refuse(text, "is not three sizes above 0 (nor all three 0)");
  }
  value = Vector3<float>(v[0], v[1], v[2]);
  return true;
}

bool DTITractParamsReader::list(const char* expected, std::vector<double>& value) {
  if (!nextKey(expected)) return false;
  // The word after the key is the opening bracket; numbers follow until a
  // word holds a closing bracket (DTITractParamsFile::getLine's steps).
  value.clear();
  // In "[ 1, 2 ]" the words are "[", "," and "]", with the numbers read between them. The opening
  // word and the word after a number are examined only for a closing bracket, so the format needs
  // a blank after the bracket and after each comma. An empty list must be written as one word,
  // "[]".
  std::string word;
  if (!(_is >> word)) return refuse("", "has no value");
  while (word.find(']') == std::string::npos && word.find(')') == std::string::npos) {
    double v;
    if (!(_is >> v) || !std::isfinite(v)) {
      // The failed read blocks the stream; clearing it lets the text still there be read for the
      // message.
      _is.clear();
      std::string bad;
      if (!(_is >> bad)) return refuse("", "has no closing bracket");
      return refuse(bad, "is not a number of the list");
    }
    // The number read whole: "1x, 2 ]" is no list of numbers.
    const int next = _is.peek();
    if (next != std::char_traits<char>::eof() && !std::isspace(next) && next != ',' && next != ']' && next != ')') {
      std::string bad;
      _is >> bad;
      std::ostringstream shown;
      shown.imbue(std::locale::classic());
      // The number is already consumed, so it is printed again before the rest: 1 and "x," show as
      // "1x,".
      shown << v << bad;
      return refuse(shown.str(), "is not a number of the list");
    }
    // Values are stored as they are read, so a refused list leaves the earlier ones in value.
    value.push_back(v);
    if (!(_is >> word)) return refuse("", "has no closing bracket");
  }
  return true;
}

bool DTITractParamsReader::method(const char* expected, DTIMCMethod& value) {
  if (!nextKey(expected)) return false;
  std::string word;
  if (!(_is >> word)) return refuse("", "has no value");
  static const struct {
    const char* name;
    DTIMCMethod method;
  } names[] = {{"FORWARD_STEP", FORWARD_STEP}, {"MCMC", MCMC},         {"Metropolis", MCMC},
               {"OLA", OLA},                   {"KEEP_ALL", KEEP_ALL}, {"SISR", SISR}};
  // Matching is case-sensitive and the first hit wins: "KEEP" gives KEEP_ALL, and "M" fits both
  // MCMC and Metropolis, which mean the same. A word longer than the name never matches.
  for (const auto& n : names)
    if (std::string(n.name).compare(0, word.size(), word) == 0) {
      value = n.method;
      return true;
    }
  return refuse(word, "is no sampler kind (FORWARD_STEP, MCMC, OLA, KEEP_ALL, SISR)");
}
