/*
 * Converts between a block of bytes and three name-keyed maps holding strings, binary blobs and
 * arrays of doubles. CreateFromString walks the block with a state machine and fills the maps;
 * FormatString writes them back as blobs, then strings, then arrays, closed by a NUL. Numbers have
 * no map of their own: they are kept as text, formatted by the setters and parsed again by the
 * getters. Formatting and parsing go through std::to_chars and std::from_chars, so the process
 * locale has no effect on them.
 */
#include "CParametersMap.h"

#include "ByteOrder.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

const char* const CParametersMap::pszFloatFormat = "%g";

namespace kelvane {

// "%g": six significant digits, shortest of fixed and exponent form, written
// with '.' whatever the process locale.
std::string FormatG(double value) {
  // Six digits with sign, point and exponent fit easily: 1234567 becomes 1.23457e+06. A value
  // stored this way comes back with six digits only, while array items keep all their bits.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

std::string FormatInt(int value) {
  // The longest int, -2147483648, takes 11 characters.
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading white space and one sign are accepted; the rest must be consumed whole.
const char* SkipSpaceAndPlus(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  // std::from_chars reads a minus sign but not a plus, so one plus is stepped over here. In "+-5"
  // and "++5" it stays in place, which makes the conversion refuse them.
  if (p < end && *p == '+' && p + 1 < end && *(p + 1) != '-' && *(p + 1) != '+') ++p;
  return p;
}
}  // namespace

bool ParseLong(const std::string& text, long long* out) {
  const char* end = text.data() + text.size();
  const char* p = SkipSpaceAndPlus(text.data(), end);
  if (p == end) return false;
  long long v = 0;
  const auto r = std::from_chars(p, end, v, 10);
  // Anything left after the digits is a failure, even a trailing space, and so is a value too
  // large for long long. "12.5" stops at the point and fails, which is how GetInt knows to try
  // ParseDouble. *out is written only on success.
  if (r.ec != std::errc() || r.ptr != end) return false;
  *out = v;
  return true;
}

bool ParseDouble(const std::string& text, double* out) {
  const char* end = text.data() + text.size();
  const char* p = SkipSpaceAndPlus(text.data(), end);
  if (p == end) return false;
  double v = 0;
  // The general format takes "2.5" and "1e3" and also "inf" and "nan", so callers that need a
  // finite value must test for it. A number out of range such as "1e999" is refused.
  const auto r = std::from_chars(p, end, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != end) return false;
  *out = v;
  return true;
}

}  // namespace kelvane

// ---------------------------------------------------------------------------
// Reading a block

namespace {

// These tests compare byte ranges instead of calling the <cctype> functions, so they do not depend
// on the locale.
bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(unsigned char c) { return IsAlpha(c) || IsDigit(c) || c == '_'; }
bool IsSpaceByte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Applied to the names of strings and blobs read from a block; array names keep their case.
std::string Lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The first character after a name picks the kind of entry: '=' a string, ':' a blob, '[' an
// array. Done and Failed end the loop, and only Failed makes the parse return false.
enum class State {
  SeekName, ReadName, AfterName, ValueStart, BareValue, QuotedValue,
  BlobLength, BlobData, ArraySizes, ArrayOpenQuote, ArrayData, Done, Failed
};

constexpr std::int64_t kSizeLimit = INT_MAX;

// Decimal digits as a 64-bit value, saturating above the int range so that a
// long run of digits can never overflow.
std::int64_t DigitsValue(const std::string& digits) {
  // Stopping just above the limit keeps v * 10 far inside 64 bits, and the result still compares
  // greater than kSizeLimit, so callers see it as too large. No digits give 0.
  std::int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > kSizeLimit) return kSizeLimit + 1;
  }
  return v;
}

}  // namespace

bool CParametersMap::CreateFromString(const char* text, long long length) {
  // A null block leaves the present contents alone; any other call empties the maps first. After a
  // failure the entries completed before it remain.
  if (!text) return false;
  Clear();
  if (length <= 0) return true;

  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const std::size_t size = static_cast<std::size_t>(length);
  // The end of the block reads as NUL: no byte at or past `size` is touched.
  auto at = [&](std::size_t i) -> unsigned char { return i < size ? bytes[i] : 0; };

  State state = State::SeekName;
  std::size_t pos = 0;
  std::string name, value;
  int sizesRead = 0;
  std::int64_t sizes[3] = {0, 0, 0};
  std::size_t blobLength = 0;
  CDoubleArray* array = nullptr;
  std::string arrayName;

  // The position may lie at or past the end here, so the byte is read through at(), which makes
  // the end of the block finish the parse like a NUL.
  auto afterData = [&]() { return at(pos) == 0 ? State::Done : State::SeekName; };

  // A string is stored when its terminator is met. A block that ends in the middle of a name or
  // value therefore drops that entry and still returns true.
  while (state != State::Done && state != State::Failed && pos < size) {
    const unsigned char c = bytes[pos];
    switch (state) {
      case State::SeekName:
        // The position does not move, because ReadName has to see this character as the first of
        // the name. ValueStart hands over to BareValue in the same way.
        if (IsAlpha(c) || c == '_') state = State::ReadName;
        else if (c == 0) state = State::Done;
        else ++pos;
        break;

      case State::ReadName:
        if (c == 0) state = State::Failed;
        else if (IsNameChar(c)) { name.push_back(static_cast<char>(c)); ++pos; }
        else state = State::AfterName;
        break;

      case State::AfterName:
        if (c == 0) state = State::Failed;
        else if (c == '=') { value.clear(); ++pos; state = State::ValueStart; }
        else if (c == ':') { blobLength = 0; ++pos; state = State::BlobLength; }
        else if (c == '[') { value.clear(); sizesRead = 0; ++pos; state = State::ArraySizes; }
        else ++pos;
        break;

      case State::ValueStart:
        // A bare value may begin with a sign or a decimal point: "-1" and ".5"
        // keep their first character.
        if (c == 0) state = State::Failed;
        else if (c == '\'') { ++pos; state = State::QuotedValue; }
        else if (IsNameChar(c) || c == '-' || c == '+' || c == '.') state = State::BareValue;
        else ++pos;
        break;

      case State::BareValue:
        if (c != 0 && !IsSpaceByte(c)) { value.push_back(static_cast<char>(c)); ++pos; }
        else {
          // Lower-casing means that "FileName=a" is found under "filename"; the value keeps its
          // case. A repeated name replaces the earlier value.
          m_StringParams[Lowered(name)] = value;
          name.clear();
          ++pos;
          state = (c == 0) ? State::Done : State::SeekName;
        }
        break;

      case State::QuotedValue:
        // White space is part of a quoted value, which runs up to the next quote; there is no
        // escape for a quote inside it.
        if (c != '\'' && c != 0) { value.push_back(static_cast<char>(c)); ++pos; }
        else {
          m_StringParams[Lowered(name)] = value;
          name.clear();
          ++pos;
          state = (c == 0) ? State::Done : State::SeekName;
        }
        break;

      case State::BlobLength: {
        if (c == 0) { state = State::Failed; break; }
        while (pos < size && bytes[pos] != 0 && !IsDigit(bytes[pos])) ++pos;
        std::string digits;
        while (pos < size && IsDigit(bytes[pos])) digits.push_back(static_cast<char>(bytes[pos++]));
        // No length in the rest of the entry ends the parse without an error.
        if (digits.empty()) { state = State::Done; break; }
        if (pos >= size) break;  // the block ended inside the entry: dropped
        if (bytes[pos] == 0) { state = State::Failed; break; }
        ++pos;  // the one separator byte
        const std::int64_t n = DigitsValue(digits);
        // Data that would run past the end of the block is malformed.
        if (n > kSizeLimit || static_cast<std::uint64_t>(n) > size - pos) { state = State::Failed; break; }
        blobLength = static_cast<std::size_t>(n);
        state = State::BlobData;
        if (blobLength == 0 && pos >= size) state = State::Done;
        break;
      }

      case State::BlobData:
        if (c == 0) { state = State::Failed; break; }
        m_BinaryParams[Lowered(name)] = std::vector<unsigned char>(bytes + pos, bytes + pos + blobLength);
        name.clear();
        pos += blobLength;
        state = afterData();
        break;

      case State::ArraySizes:
        if (c == 0) state = State::Failed;
        else if (IsSpaceByte(c)) ++pos;
        else if (IsDigit(c)) { value.push_back(static_cast<char>(c)); ++pos; }
        else if (c == ',' || c == ']') {
          if (sizesRead < 3) {
            sizes[sizesRead++] = DigitsValue(value);
            value.clear();
          }
          if (c == ',') { ++pos; break; }
          // Sizes are checked in 64 bits before anything is allocated: each and
          // their product must fit an int and the bytes that remain.
          std::int64_t total = sizesRead > 0 ? 1 : 0;
          // "[3, 4]" gives 12 items, which need 96 bytes. Both factors are at most INT_MAX when
          // multiplied, so the product cannot overflow 64 bits. A size of 0 makes the total 0,
          // which is refused below.
          for (int d = 0; d < sizesRead && total > 0; ++d) {
            if (sizes[d] > kSizeLimit) { total = -1; break; }
            total *= sizes[d];
            if (total > kSizeLimit) { total = -1; break; }
          }
          // Counts the bytes after the ']'. This is only an upper bound, as the opening quote is
          // still to come, so ArrayData compares again with the exact position.
          const std::size_t left = size - pos - 1;
          if (total <= 0 || static_cast<std::uint64_t>(total) > left / 8) { state = State::Failed; break; }
          auto created = std::make_unique<CDoubleArray>();
          // The items need no initial value because ArrayData overwrites all of them. Sizes that
          // were not given are passed as 0.
          if (!created->CreateUninitialized(sizesRead, static_cast<int>(sizes[0]), static_cast<int>(sizes[1]),
                               static_cast<int>(sizes[2]))) {
            state = State::Failed;
            break;
          }
          // The map takes ownership, and the object does not move when its unique_ptr does, so
          // this pointer stays usable. The name is kept apart because `name` is cleared for the
          // next entry.
          array = created.get();
          arrayName = name;
          m_ArrayParams[name] = std::move(created);
          name.clear();
          ++pos;
          state = State::ArrayOpenQuote;
        } else ++pos;
        break;

      case State::ArrayOpenQuote:
        if (c == 0) state = State::Failed;
        else if (c == '\'') { ++pos; state = State::ArrayData; }
        else ++pos;
        break;

      case State::ArrayData: {
        const std::size_t bytesNeeded = static_cast<std::size_t>(array->nTotalItems) * 8;
        // The subtraction cannot wrap, since the loop runs only while pos is below size.
        if (bytesNeeded > size - pos) {
          // The values never arrived: an array of made-up values is not kept.
          m_ArrayParams.erase(arrayName);
          array = nullptr;
          state = State::Failed;
          break;
        }
        kelvane::loadArray(array->fValues, bytes + pos, static_cast<std::size_t>(array->nTotalItems),
                           kelvane::Endian::Little);
        value.clear();
        // When the data ends exactly at the end of the block this puts pos one past it, which the
        // loop condition and at() both allow.
        pos += bytesNeeded + 1;  // the data and the closing quote (not examined)
        array = nullptr;
        state = afterData();
        break;
      }

      case State::Done:
      case State::Failed:
        break;
    }
  }
  // An array whose values were cut off by the end of the block is dropped too.
  if (array && state != State::Failed) m_ArrayParams.erase(arrayName);
  return state != State::Failed;
}

// ---------------------------------------------------------------------------
// Writing a block

void CParametersMap::FormatBinaryMap(std::string& out) const {
  for (const auto& [name, blob] : m_BinaryParams) {
    out += name;
    out += " : ";
    out += kelvane::FormatInt(static_cast<int>(blob.size()));
    // The reader skips exactly one byte after the length, so there must be exactly one space here.
    // Nothing follows the data, because its end is known from the count.
    out += ' ';
    out.append(reinterpret_cast<const char*>(blob.data()), blob.size());
  }
}

void CParametersMap::FormatStringsMap(std::string& out) const {
  for (const auto& [name, value] : m_StringParams) {
    bool hasSpace = false;
    // The reader ends a bare value at white space, so a value containing any has to be quoted to
    // come back whole.
    for (char c : value) hasSpace = hasSpace || IsSpaceByte(static_cast<unsigned char>(c));
    out += name;
    out += " = ";
    if (hasSpace) out += '\'';
    out += value;
    if (hasSpace) out += '\'';
    out += '\n';
  }
}

namespace {
// Makes, for example, "coords[3,5] = '". The writer adds the closing quote after the data.
// FormatString calls this once to measure and once to write, so both calls must give the same
// text.
std::string ArrayHeader(const std::string& name, const CDoubleArray& a) {
  std::string h = name + "[";
  for (int d = 0; d < a.nDimensions; ++d) {
    if (d) h += ',';
    h += kelvane::FormatInt(a.nSizes[d]);
  }
  h += "] = '";
  return h;
}

void PutDoubles(char* dst, const CDoubleArray& a) {
  kelvane::storeArray(reinterpret_cast<unsigned char*>(dst), a.fValues, static_cast<std::size_t>(a.nTotalItems),
                      kelvane::Endian::Little);
}
}  // namespace

void CParametersMap::FormatArraysMapBinary(std::string& out) const {
  for (const auto& [name, array] : m_ArrayParams) {
    if (!array) continue;
    out += ArrayHeader(name, *array);
    // An offset and not a pointer, because resize may move the string's storage.
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(array->nTotalItems) * 8);
    PutDoubles(out.data() + at, *array);
    out += "'\n";
  }
}

std::unique_ptr<char[]> CParametersMap::FormatString(int* length) const {
  *length = 0;
  if (m_StringParams.empty() && m_BinaryParams.empty() && m_ArrayParams.empty()) return nullptr;

  // Text sections are small; array data is written once, straight into the block.
  std::string head;
  FormatBinaryMap(head);
  FormatStringsMap(head);
  // The extra byte is the closing NUL, which the returned length includes.
  std::uint64_t total = head.size() + 1;
  for (const auto& [name, array] : m_ArrayParams)
    if (array) total += ArrayHeader(name, *array).size() + static_cast<std::uint64_t>(array->nTotalItems) * 8 + 2;
  // The length is returned as an int. Length -1 with a null block means too large, while 0 with
  // null means there was nothing to write.
  if (total > static_cast<std::uint64_t>(INT_MAX)) {
    *length = -1;
    return nullptr;
  }
  // The block is not cleared, so the sum above must match what is written below byte for byte. A
  // change to the array layout has to be made in both places.
  std::unique_ptr<char[]> block(new char[total]);
  char* p = block.get();
  std::memcpy(p, head.data(), head.size());
  p += head.size();
  for (const auto& [name, array] : m_ArrayParams) {
    if (!array) continue;
    const std::string h = ArrayHeader(name, *array);
    std::memcpy(p, h.data(), h.size());
    p += h.size();
    PutDoubles(p, *array);
    p += static_cast<std::size_t>(array->nTotalItems) * 8;
    *p++ = '\'';
    *p++ = '\n';
  }
  *p = '\0';
  *length = static_cast<int>(total);
  return block;
}

// ---------------------------------------------------------------------------
// Getters and setters

bool CParametersMap::GetString(const std::string& name, std::string* out) const {
  // The name is looked up as given. Since parsing lower-cases string names, a parsed one has to be
  // asked for in lower case.
  const auto it = m_StringParams.find(name);
  if (it == m_StringParams.end()) return false;
  *out = it->second;
  return true;
}

bool CParametersMap::GetInt(const std::string& name, int* out) const {
  const auto it = m_StringParams.find(name);
  if (it == m_StringParams.end()) return false;
  long long whole = 0;
  if (kelvane::ParseLong(it->second, &whole)) {
    // A whole number outside the int range fails at once. One too long even for ParseLong goes on
    // to ParseDouble and is refused by the range test there.
    if (whole < INT_MIN || whole > INT_MAX) return false;
    *out = static_cast<int>(whole);
    return true;
  }
  double real = 0;
  if (!kelvane::ParseDouble(it->second, &real)) return false;
  // "2.4" gives 2 and "2.5" gives 3.
  const double rounded = std::trunc(real + 0.5);  // add 0.5, truncate toward zero
  // Tested before the cast, because converting a double that does not fit an int is undefined.
  if (!std::isfinite(rounded) || rounded < INT_MIN || rounded > INT_MAX) return false;
  *out = static_cast<int>(rounded);
  return true;
}

int CParametersMap::GetInt(const std::string& name, int defaultValue) const {
  int v = defaultValue;
  // A missing name, unreadable text and a value out of range all give the default, so callers
  // cannot tell them apart.
  return GetInt(name, &v) ? v : defaultValue;
}

bool CParametersMap::GetFloat(const std::string& name, double* out) const {
  const auto it = m_StringParams.find(name);
  if (it == m_StringParams.end()) return false;
  return kelvane::ParseDouble(it->second, out);
}

double CParametersMap::GetFloat(const std::string& name, double defaultValue) const {
  double v = defaultValue;
  return GetFloat(name, &v) ? v : defaultValue;
}

CDoubleArray* CParametersMap::GetArray(const std::string& name) const {
  const auto it = m_ArrayParams.find(name);
  // The map keeps ownership; the pointer must not be used after the entry is replaced or cleared.
  return it == m_ArrayParams.end() ? nullptr : it->second.get();
}

const std::vector<unsigned char>* CParametersMap::GetBinary(const std::string& name) const {
  const auto it = m_BinaryParams.find(name);
  // Points at the map's own vector, not a copy.
  return it == m_BinaryParams.end() ? nullptr : &it->second;
}

// Names are stored as given, without the lower-casing that parsing applies.
void CParametersMap::SetString(const std::string& name, const std::string& value) { m_StringParams[name] = value; }
void CParametersMap::SetInt(const std::string& name, int value) { SetString(name, kelvane::FormatInt(value)); }
void CParametersMap::SetFloat(const std::string& name, double value) { SetString(name, kelvane::FormatG(value)); }
void CParametersMap::SetArray(const std::string& name, std::unique_ptr<CDoubleArray> array) {
  m_ArrayParams[name] = std::move(array);
}
void CParametersMap::SetBinary(const std::string& name, std::vector<unsigned char> bytes) {
  m_BinaryParams[name] = std::move(bytes);
}

void CParametersMap::AppendString(const std::string& name, const std::string& text) {
  // operator[] creates an empty entry for a new name, so the first text goes in without a
  // separator. Appending "a" and then "b" leaves "a, b", which lets several messages share the
  // name "error".
  std::string& v = m_StringParams[name];
  if (!v.empty()) v += ", ";
  v += text;
}

void CParametersMap::Clear() {
  CleanupStringParams();
  CleanupBinaryParams();
  CleanupArrayParams();
}
