// The typed parameter block of one command or one reply: three independent
// tables of named values (strings, byte blobs, arrays of doubles), with the
// block's text form on the wire (CreateFromString / FormatString).
//
// Names and values are byte strings (std::string): wire bytes map to them and
// back losslessly, and nothing here depends on the process locale.
#pragma once

#include "CDoubleArray.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CParametersMap {
 public:
  using HashMapStringParams = std::unordered_map<std::string, std::string>;
  using HashMapBinaryParams = std::unordered_map<std::string, std::vector<unsigned char>>;
  using HashMapArrayParams = std::unordered_map<std::string, std::unique_ptr<CDoubleArray>>;

  // Format of reals stored as text: six significant digits.
  static const char* const pszFloatFormat;

  CParametersMap() = default;
  virtual ~CParametersMap() = default;
  CParametersMap(const CParametersMap&) = delete;
  CParametersMap& operator=(const CParametersMap&) = delete;

  // Replaces the whole content with the parsed block of `length` bytes. Null
  // text: false, the map untouched. False when the block is malformed; entries
  // read before the fault stay. No byte at or past `length` is ever read.
  bool CreateFromString(const char* text, long long length);

  // The block text of the whole map; *length counts its bytes including the
  // final NUL. Every table empty: null and 0. A block that would not fit the
  // wire's 32-bit length: null and -1.
  std::unique_ptr<char[]> FormatString(int* length) const;

  bool GetString(const std::string& name, std::string* out) const;
  bool GetInt(const std::string& name, int* out) const;
  int GetInt(const std::string& name, int defaultValue) const;
  bool GetFloat(const std::string& name, double* out) const;
  double GetFloat(const std::string& name, double defaultValue) const;
  CDoubleArray* GetArray(const std::string& name) const;  // lent; the map keeps it
  const std::vector<unsigned char>* GetBinary(const std::string& name) const;

  void SetString(const std::string& name, const std::string& value);
  void SetInt(const std::string& name, int value);
  void SetFloat(const std::string& name, double value);
  void SetArray(const std::string& name, std::unique_ptr<CDoubleArray> array);
  void SetBinary(const std::string& name, std::vector<unsigned char> bytes);
  // new value = old value, ", " when the old one was not empty, then text.
  void AppendString(const std::string& name, const std::string& text);

  void FormatStringsMap(std::string& out) const;
  void FormatArraysMapBinary(std::string& out) const;
  // Appends the blob section (name, " : ", length, blank, bytes).
  void FormatBinaryMap(std::string& out) const;

  void CleanupStringParams() { m_StringParams.clear(); }
  void CleanupBinaryParams() { m_BinaryParams.clear(); }
  void CleanupArrayParams() { m_ArrayParams.clear(); }
  void Clear();

  const HashMapStringParams& StringParams() const { return m_StringParams; }
  const HashMapBinaryParams& BinaryParams() const { return m_BinaryParams; }
  const HashMapArrayParams& ArrayParams() const { return m_ArrayParams; }

 private:
  HashMapStringParams m_StringParams;
  HashMapBinaryParams m_BinaryParams;
  HashMapArrayParams m_ArrayParams;
};

// Locale-independent number text, as the wire form uses it.
namespace kelvane {
std::string FormatG(double value);     // "%g"
std::string FormatInt(int value);      // "%d"
bool ParseLong(const std::string& text, long long* out);  // whole text, base 10
bool ParseDouble(const std::string& text, double* out);   // whole text, '.' decimal point
}  // namespace kelvane
