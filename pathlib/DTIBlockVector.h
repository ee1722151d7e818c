// A contiguous list of plain values with std::vector's interface, whose
// values live either in a buffer of its own or in a slice of a memory block
// that a whole-file reader shares among the pathways it loads
// (DTIMemoryBlock). A list keeps its slice for as long as its values fit in
// it; one that must grow past it moves them to a buffer of its own. Copies
// always get a buffer of their own, so no two lists ever share values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "DTIMemoryBlock.h"

template <typename T>
class DTIBlockVector {
  static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                "values are moved as bytes");

 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  DTIBlockVector() = default;
  explicit DTIBlockVector(size_type n, const T& v = T()) { assign(n, v); }
  DTIBlockVector(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  DTIBlockVector(It first, It last) {
    assign(first, last);
  }
  DTIBlockVector(const std::vector<T>& v) { assign(v.begin(), v.end()); }  // NOLINT: a drop-in for the vector
  DTIBlockVector(const DTIBlockVector& o) { assign(o.begin(), o.end()); }
  DTIBlockVector(DTIBlockVector&& o) noexcept { steal(o); }
  ~DTIBlockVector() { release(); }

  DTIBlockVector& operator=(const DTIBlockVector& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  DTIBlockVector& operator=(DTIBlockVector&& o) noexcept {
    if (this != &o) {
      release();
      steal(o);
    }
    return *this;
  }
  DTIBlockVector& operator=(const std::vector<T>& v) {
    assign(v.begin(), v.end());
    return *this;
  }
  DTIBlockVector& operator=(std::initializer_list<T> values) {
    assign(values.begin(), values.end());
    return *this;
  }
  // A copy as a plain vector, for code that keeps point lists of its own;
  // library code binds the list itself, so that no copy is made unseen.
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }  // NOLINT

  // ---- access
  size_type size() const { return _size; }
  bool empty() const { return _size == 0; }
  size_type capacity() const { return _capacity; }
  T* data() { return _data; }
  const T* data() const { return _data; }
  iterator begin() { return _data; }
  iterator end() { return _data + _size; }
  const_iterator begin() const { return _data; }
  const_iterator end() const { return _data + _size; }
  const_iterator cbegin() const { return _data; }
  const_iterator cend() const { return _data + _size; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  T& operator[](size_type i) { return _data[i]; }
  const T& operator[](size_type i) const { return _data[i]; }
  T& at(size_type i) { return i < _size ? _data[i] : outOfRange(); }
  const T& at(size_type i) const { return i < _size ? _data[i] : outOfRange(); }
  T& front() { return _data[0]; }
  const T& front() const { return _data[0]; }
  T& back() { return _data[_size - 1]; }
  const T& back() const { return _data[_size - 1]; }

  // ---- changes
  void reserve(size_type n) {
    if (n > _capacity) moveTo(n);
  }
  void shrink_to_fit() {}
  void clear() { _size = 0; }
  void push_back(const T& v) {
    if (_size == _capacity) {
      const T copy = v;  // v may be one of ours
      moveTo(grown(_size + 1));
      _data[_size++] = copy;
      return;
    }
    _data[_size++] = v;
  }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    push_back(T(std::forward<Args>(args)...));
    return back();
  }
  void pop_back() { --_size; }
  void resize(size_type n) { resize(n, T()); }
  void resize(size_type n, const T& v) {
    if (n > _size) {
      const T copy = v;
      reserveGrown(n);
      std::fill(_data + _size, _data + n, copy);
    }
    _size = n;
  }
  void assign(size_type n, const T& v) {
    const T copy = v;
    _size = 0;
    reserve(n);
    std::fill(_data, _data + n, copy);
    _size = n;
  }
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  void assign(It first, It last) {
    clear();
    insert(end(), first, last);
  }
  void assign(std::initializer_list<T> values) { assign(values.begin(), values.end()); }

  iterator insert(const_iterator pos, const T& v) { return insert(pos, size_type{1}, v); }
  iterator insert(const_iterator pos, size_type n, const T& v) {
    const size_type at = static_cast<size_type>(pos - _data);
    const T copy = v;
    openGap(at, n);
    std::fill(_data + at, _data + at + n, copy);
    return _data + at;
  }
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  iterator insert(const_iterator pos, It first, It last) {
    const size_type at = static_cast<size_type>(pos - _data);
    using Category = typename std::iterator_traits<It>::iterator_category;
    if constexpr (std::is_base_of<std::forward_iterator_tag, Category>::value) {
      if (overlaps(first, last)) {  // a range of our own values: copied out first
        const std::vector<T> copy(first, last);
        return insert(pos, copy.begin(), copy.end());
      }
      const size_type n = static_cast<size_type>(std::distance(first, last));
      openGap(at, n);
      T* out = _data + at;
      for (; first != last; ++first, ++out) *out = *first;
    } else {
      const std::vector<T> copy(first, last);
      return insert(pos, copy.begin(), copy.end());
    }
    return _data + at;
  }
  iterator insert(const_iterator pos, std::initializer_list<T> values) {
    return insert(pos, values.begin(), values.end());
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const size_type a = static_cast<size_type>(first - _data), b = static_cast<size_type>(last - _data);
    if (a < b) {
      std::memmove(static_cast<void*>(_data + a), _data + b, (_size - b) * sizeof(T));
      _size -= b - a;
    }
    return _data + a;
  }
  void swap(DTIBlockVector& o) noexcept {
    std::swap(_data, o._data);
    std::swap(_size, o._size);
    std::swap(_capacity, o._capacity);
    _block.swap(o._block);
  }

  // ---- slices of a shared block
  // Room for n values from the carver, for an empty list that a reader is
  // about to fill; the list keeps using the heap when the carver has none.
  void reserveFrom(DTIBlockCarver<T>& carver, size_type n) {
    if (_size != 0 || n <= _capacity) return reserve(n);
    // Nothing to keep: a buffer of our own goes before the slice is taken
    // (the slice's block replaces any earlier one).
    if (_data && !_block) std::allocator<T>().deallocate(_data, _capacity);
    _data = nullptr;
    _capacity = 0;
    T* at = carver.take(n, _block);
    if (!at) {
      _block.reset();
      return reserve(n);
    }
    _data = at;
    _capacity = n;
  }
  // Room for n more values that the caller writes at once through the
  // pointer returned, before anything reads them: a reader decoding a run
  // straight into the list, without filling it first. An empty list takes
  // its room from the carver when one is given and has a block.
  T* appendForWriting(DTIBlockCarver<T>* carver, size_type n) {
    if (carver && _size == 0 && n > _capacity) reserveFrom(*carver, n);
    reserveGrown(_size + n);
    T* at = _data + _size;
    _size += n;
    return at;
  }
  // n zeros in room from the carver. From a carver whose blocks are not
  // populated nothing is written, so the pages are not faulted in until a
  // value is set; a populating carver's room may hold a former load's values
  // and is zeroed.
  void assignZerosFrom(DTIBlockCarver<T>& carver, size_type n) {
    T* at = assignRoomFrom(carver, n);
    if (at && carver.populates()) std::fill(at, at + n, T());
  }
  // n values of no particular value in room from the carver (a former
  // load's, or zeros), for a reader that writes every one of them before
  // any is read. Returns their address.
  T* assignForWritingFrom(DTIBlockCarver<T>& carver, size_type n) {
    T* at = assignRoomFrom(carver, n);
    return at ? at : _data;
  }
  // Whether the values lie in a shared block (for tests and diagnostics).
  bool inSharedBlock() const { return _block != nullptr; }

  friend bool operator==(const DTIBlockVector& a, const DTIBlockVector& b) {
    return a._size == b._size && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator!=(const DTIBlockVector& a, const DTIBlockVector& b) { return !(a == b); }
  friend bool operator==(const DTIBlockVector& a, const std::vector<T>& b) {
    return a._size == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const std::vector<T>& a, const DTIBlockVector& b) { return b == a; }
  friend bool operator!=(const DTIBlockVector& a, const std::vector<T>& b) { return !(a == b); }
  friend bool operator!=(const std::vector<T>& a, const DTIBlockVector& b) { return !(b == a); }

 private:
  // Takes n values' room from the carver (their address), or makes n zeros
  // on the heap where it has none (null).
  T* assignRoomFrom(DTIBlockCarver<T>& carver, size_type n) {
    clear();
    std::shared_ptr<DTIMemoryBlock> block;
    T* at = n > 0 ? carver.take(n, block) : nullptr;
    if (!at) {
      assign(n, T());
      return nullptr;
    }
    release();
    _data = at;
    _size = _capacity = n;
    _block = std::move(block);
    return at;
  }
  [[noreturn]] static T& outOfRange() { throw std::out_of_range("DTIBlockVector::at"); }
  size_type grown(size_type need) const { return std::max(need, _capacity * 2); }
  void reserveGrown(size_type need) {
    if (need > _capacity) moveTo(grown(need));
  }
  template <typename It>
  bool overlaps(It first, It last) const {
    if constexpr (std::is_pointer<It>::value) {
      const T* a = &*first;
      return first != last && !(a + (last - first) <= _data || a >= _data + _size);
    } else {
      return false;
    }
  }
  // Room for n values at index at, the values from there on moved up.
  void openGap(size_type at, size_type n) {
    if (n == 0) return;
    reserveGrown(_size + n);
    std::memmove(static_cast<void*>(_data + at + n), _data + at, (_size - at) * sizeof(T));
    _size += n;
  }
  // The values into a buffer of our own of the given capacity.
  void moveTo(size_type capacity) {
    T* fresh = std::allocator<T>().allocate(capacity);
    if (_size) std::memcpy(static_cast<void*>(fresh), _data, _size * sizeof(T));
    const size_type size = _size;
    release();
    _data = fresh;
    _size = size;
    _capacity = capacity;
  }
  void release() {
    if (_data && !_block) std::allocator<T>().deallocate(_data, _capacity);
    _block.reset();
    _data = nullptr;
    _size = _capacity = 0;
  }
  void steal(DTIBlockVector& o) {
    _data = o._data;
    _size = o._size;
    _capacity = o._capacity;
    _block = std::move(o._block);
    o._data = nullptr;
    o._size = o._capacity = 0;
  }

  T* _data = nullptr;
  size_type _size = 0;
  size_type _capacity = 0;
  std::shared_ptr<DTIMemoryBlock> _block;  // null: _data is our own buffer
};
