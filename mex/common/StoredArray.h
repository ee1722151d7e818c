// A copy of an argument that a module keeps from one call to the next (the
// host frees its own arrays when a call ends), with the dimensions it had.
// Module statics hold these; the module's unload hook releases them.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

namespace kelvane::mex {

template <class T>
class StoredArray {
 public:
  bool empty() const { return !m_stored; }
  const T* data() const { return m_values.data(); }
  std::size_t size() const { return m_values.size(); }
  const std::vector<std::size_t>& dims() const { return m_dims; }
  std::size_t dim(std::size_t k) const { return k < m_dims.size() ? m_dims[k] : 1; }

  // Copies count values and takes dims as the new dimensions. False, with the
  // old copy and dimensions kept, when memory runs out (or no vector can hold
  // count values).
  [[nodiscard]] bool replace(const T* values, std::size_t count, std::vector<std::size_t> dims) {
    try {
      if (count <= m_values.capacity()) {
        m_values.assign(values, values + count);  // within capacity: cannot fail
      } else {
        std::vector<T> copy;
        copy.reserve(count);  // fails before anything is read or changed
        copy.assign(values, values + count);
        m_values.swap(copy);
      }
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
    m_dims.swap(dims);
    m_stored = true;
    return true;
  }

  // Frees the copy; the array is empty again.
  void release() {
    std::vector<T>().swap(m_values);
    m_dims.clear();
    m_stored = false;
  }

 private:
  std::vector<T> m_values;
  std::vector<std::size_t> m_dims;
  bool m_stored = false;
};

}  // namespace kelvane::mex
