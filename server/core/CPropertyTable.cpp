/*
 * Turns typed getters and setters into a uniform list of writers and readers, then runs that list
 * against a request. Vector3 and Matrix3x3 wrap their callbacks for Array; Array, Bool and Double
 * build the closures and hand them to Add. Get runs the writers of the requested properties, Set
 * runs the readers, and both report trouble by appending to "error" in the reply. The closures
 * keep copies of the callbacks, so whatever those refer to must outlive the last Get or Set.
 */
#include "CPropertyTable.h"

#include "CDoubleArray.h"
#include "CParametersMap.h"

#include <new>

// Returns the table so that calls can be chained. Names are not checked for duplicates: two
// entries of one name both run.
CPropertyTable& CPropertyTable::Add(std::string name, Writer write, Reader read) {
  m_Properties.push_back({std::move(name), std::move(write), std::move(read)});
  return *this;
}

CPropertyTable& CPropertyTable::Array(std::string name, std::function<std::unique_ptr<CDoubleArray>()> make,
                                      std::function<bool(const CDoubleArray&)> accept, std::string rejection) {
  Writer write;
  // A null callback must leave the writer null too. A lambda around it would count as present, and
  // calling the empty function inside would throw.
  if (make) {
    write = [name, make](CParametersMap& out) {
      std::unique_ptr<CDoubleArray> value = make();
      if (!value) return false;
      out.SetArray(name, std::move(value));
      return true;
    };
  }
  Reader read;
  if (accept) {
    read = [name, accept, rejection](const CParametersMap& in, CParametersMap& out) {
      const CDoubleArray* value = in.GetArray(name);
      if (!value) return;
      // The array still belongs to the request, so `accept` has to copy what it wants to keep.
      if (!accept(*value) && !rejection.empty()) out.AppendString("error", rejection);
    };
  }
  // The closures captured their own copies of the name, so it can be moved away here.
  return Add(std::move(name), std::move(write), std::move(read));
}

CPropertyTable& CPropertyTable::Vector3(std::string name, std::function<CVector()> get,
                                        std::function<void(const CVector&)> set, std::string rejection) {
  std::function<std::unique_ptr<CDoubleArray>()> make;
  if (get) {
    make = [get] {
      const CVector v = get();
      const double values[3] = {v.x, v.y, v.z};
      return MakeVector(values, 3);
    };
  }
  std::function<bool(const CDoubleArray&)> accept;
  if (set) {
    accept = [set](const CDoubleArray& a) {
      // Only the item count is tested, not the shape, so a 1x3 array passes as well as a plain
      // vector.
      if (a.nTotalItems != 3 || !a.fValues) return false;
      set(CVector(a.fValues[0], a.fValues[1], a.fValues[2]));
      return true;
    };
  }
  return Array(std::move(name), std::move(make), std::move(accept), std::move(rejection));
}

CPropertyTable& CPropertyTable::Matrix3x3(std::string name, std::function<CMatrix3x3()> get,
                                          std::function<void(const CMatrix3x3&)> set, std::string rejection) {
  std::function<std::unique_ptr<CDoubleArray>()> make;
  if (get) make = [get] { return MakeMatrix3x3(get()); };
  std::function<bool(const CDoubleArray&)> accept;
  if (set) {
    accept = [set](const CDoubleArray& a) {
      // The shape is tested as well as the count: a flat array of 9 values is rejected.
      if (a.nDimensions != 2 || a.nSizes[0] != 3 || a.nSizes[1] != 3 || a.nTotalItems != 9 || !a.fValues)
        return false;
      CMatrix3x3 m;
      for (int i = 0; i < 9; ++i) m.m[i] = a.fValues[i];  // both first-index-fastest
      set(m);
      return true;
    };
  }
  return Array(std::move(name), std::move(make), std::move(accept), std::move(rejection));
}

CPropertyTable& CPropertyTable::Bool(std::string name, std::function<bool()> get, std::function<void(bool)> set) {
  Writer write;
  if (get) {
    write = [name, get](CParametersMap& out) {
      out.SetInt(name, get() ? 1 : 0);
      return true;
    };
  }
  Reader read;
  if (set) {
    read = [name, set](const CParametersMap& in, CParametersMap&) {
      int value = 0;
      // When GetInt fails, `set` is not called and the current value stays. The reader has no
      // rejection path; -1 sets true just as 1 does.
      if (in.GetInt(name, &value)) set(value != 0);
    };
  }
  return Add(std::move(name), std::move(write), std::move(read));
}

CPropertyTable& CPropertyTable::Double(std::string name, std::function<double()> get,
                                       std::function<bool(double)> accept, std::string rejection) {
  Writer write;
  if (get) {
    write = [name, get](CParametersMap& out) {
      out.SetFloat(name, get());
      return true;
    };
  }
  Reader read;
  if (accept) {
    read = [name, accept, rejection](const CParametersMap& in, CParametersMap& out) {
      double value = 0;
      // Leaving here keeps the initial 0 from reaching `accept` as if it had been sent.
      if (!in.GetFloat(name, &value)) return;
      if (!accept(value) && !rejection.empty()) out.AppendString("error", rejection);
    };
  }
  return Add(std::move(name), std::move(write), std::move(read));
}

bool CPropertyTable::Requested(const CParametersMap& in, const std::string& name) {
  // Absent keys count as 0. Either key is enough: "get_all" = 1 writes the property even when its
  // own key is 0.
  return in.GetInt("get_" + name, 0) != 0 || in.GetInt("get_all", 0) != 0;
}

bool CPropertyTable::Get(const CParametersMap& in, CParametersMap& out) const {
  bool ok = true;
  for (const Property& p : m_Properties) {
    if (!p.write || !Requested(in, p.name)) continue;
    bool written = false;
    // Memory can run out in two ways, a writer returning false or an allocation throwing; both end
    // in the same message, and the loop goes on.
    try {
      written = p.write(out);
    } catch (const std::bad_alloc&) {
      written = false;
    }
    if (!written) {
      out.AppendString("error", "Not enough memory");
      ok = false;
    }
  }
  return ok;
}

// Readers run in the order of the Add calls, so a setter that depends on another property must be
// added after it.
void CPropertyTable::Set(const CParametersMap& in, CParametersMap& out) const {
  for (const Property& p : m_Properties)
    if (p.read) p.read(in, out);
}

// Reads n doubles from `values`. A failed Create gives null, which the writer in Array turns into
// false.
std::unique_ptr<CDoubleArray> CPropertyTable::MakeVector(const double* values, int n) {
  auto a = std::make_unique<CDoubleArray>();
  if (!a->Create(1, n)) return nullptr;
  for (int i = 0; i < n; ++i) a->fValues[i] = values[i];
  return a;
}

std::unique_ptr<CDoubleArray> CPropertyTable::MakeMatrix3x3(const CMatrix3x3& m) {
  auto a = std::make_unique<CDoubleArray>();
  if (!a->Create(2, 3, 3)) return nullptr;
  // Copied in storage order, matching the reader in Matrix3x3, so a matrix read back comes out the
  // same.
  for (int i = 0; i < 9; ++i) a->fValues[i] = m.m[i];
  return a;
}
