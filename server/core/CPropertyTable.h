// The "set" / "get" convention of every actor, built once per request from a
// list of properties.
//
// "get" writes a property when the request holds "get_<name>" or "get_all" as
// a nonzero int; "set" applies, in list order, each property the request
// holds. A rejected value keeps the old one, appends its reason to "error" and
// does not stop the others.
#pragma once

#include "CMatrix3x3.h"
#include "CVector.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDoubleArray;
class CParametersMap;

class CPropertyTable {
 public:
  // Puts the property into the reply. False only when memory ran out.
  using Writer = std::function<bool(CParametersMap& out)>;
  // Reads the property from the request (doing nothing when it is absent).
  using Reader = std::function<void(const CParametersMap& in, CParametersMap& out)>;

  // The general form: a null writer is never written, a null reader never read.
  CPropertyTable& Add(std::string name, Writer write, Reader read);

  // An array property; `accept` returns false to reject the value, and then
  // `rejection` (when not empty) is appended to "error".
  CPropertyTable& Array(std::string name, std::function<std::unique_ptr<CDoubleArray>()> make,
                        std::function<bool(const CDoubleArray&)> accept, std::string rejection);
  // Any array of exactly 3 values.
  CPropertyTable& Vector3(std::string name, std::function<CVector()> get, std::function<void(const CVector&)> set,
                          std::string rejection);
  // A two-dimensional 3x3 array, copied value by value.
  CPropertyTable& Matrix3x3(std::string name, std::function<CMatrix3x3()> get,
                            std::function<void(const CMatrix3x3&)> set, std::string rejection);
  // An int written as 0 or 1; any nonzero int sets true.
  CPropertyTable& Bool(std::string name, std::function<bool()> get, std::function<void(bool)> set);
  // A real; a null `get` is never written. `accept` false rejects the value.
  CPropertyTable& Double(std::string name, std::function<double()> get, std::function<bool(double)> accept,
                         std::string rejection);

  // False, with "Not enough memory" appended to "error", when a reply value
  // could not be made; the other requested properties are still written.
  bool Get(const CParametersMap& in, CParametersMap& out) const;
  void Set(const CParametersMap& in, CParametersMap& out) const;

  // "get_<name>" or "get_all" is a nonzero int.
  static bool Requested(const CParametersMap& in, const std::string& name);

  // Reply arrays of the common shapes; null when memory ran out.
  static std::unique_ptr<CDoubleArray> MakeVector(const double* values, int n);
  static std::unique_ptr<CDoubleArray> MakeMatrix3x3(const CMatrix3x3& m);

 private:
  struct Property {
    std::string name;
    Writer write;
    Reader read;
  };
  std::vector<Property> m_Properties;
};
