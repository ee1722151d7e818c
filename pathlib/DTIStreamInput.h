// A seekable binary input stream read at absolute positions, with every read
// checked against the stream's size, so that no count read from a file can
// make a reader run past its end. Whole-file readers read ahead in large
// pieces (one copy out of the kernel, records decoded in place); a
// single-record reader reads exactly what it uses, so the stream stays at the
// next record.
#pragma once

#include "ByteOrder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <vector>

class DTIStreamInput {
 public:
  // Whole-file readers read ahead in pieces of this size.
  static constexpr std::size_t chunkSize = 1u << 20;

  explicit DTIStreamInput(std::istream& is, bool readAhead = false) : _is(is), _readAhead(readAhead) {}

  bool open() {
    if (!_is) return false;
    const std::streampos here = _is.tellg();
    if (here < 0) return false;
    _is.seekg(0, std::ios::end);
    const std::streampos end = _is.tellg();
    _is.seekg(here);
    if (end < 0 || !_is) return false;
    _start = _pos = _streamPos = static_cast<std::uint64_t>(static_cast<std::streamoff>(here));
    _size = static_cast<std::uint64_t>(static_cast<std::streamoff>(end));
    return _pos <= _size;
  }
  std::uint64_t start() const { return _start; }  // where the stream stood when opened
  std::uint64_t pos() const { return _pos; }
  std::uint64_t size() const { return _size; }
  std::uint64_t remaining() const { return _size - _pos; }

  // The next n bytes, or null when the stream ends first. The pointer stays
  // valid until the next call.
  const unsigned char* take(std::uint64_t n) {
    if (n > remaining()) return nullptr;
    if (!_readAhead || n > chunkSize) {
      _scratch.resize(static_cast<std::size_t>(n));
      if (!readInto(_scratch.data(), n)) return nullptr;
      return _scratch.data();
    }
    if (_end - _begin < n && !refill(n)) return nullptr;
    const unsigned char* p = _chunk.data() + _begin;
    _begin += static_cast<std::size_t>(n);
    _pos += n;
    return p;
  }
  bool read(void* dst, std::uint64_t n) {
    if (n == 0) return true;
    // What would not come from the read-ahead piece goes straight to dst.
    if (!_readAhead || n > chunkSize) return n <= remaining() && readInto(static_cast<unsigned char*>(dst), n);
    const unsigned char* p = take(n);
    if (!p) return false;
    if (n) std::memcpy(dst, p, static_cast<std::size_t>(n));
    return true;
  }
  bool seek(std::uint64_t at) {
    if (at > _size) return false;
    _begin = _end = 0;
    _is.clear();
    _is.seekg(static_cast<std::streamoff>(at));
    if (!_is) return false;
    _pos = _streamPos = at;
    return true;
  }
  template <typename T>
  bool get(T& v) {
    const unsigned char* p = take(sizeof(T));
    if (!p) return false;
    v = kelvane::loadLE<T>(p);
    return true;
  }

 private:
  // Reads n bytes past whatever the read-ahead piece still holds.
  bool readInto(unsigned char* dst, std::uint64_t n) {
    const std::uint64_t buffered = std::min<std::uint64_t>(n, _end - _begin);
    if (buffered) std::memcpy(dst, _chunk.data() + _begin, static_cast<std::size_t>(buffered));
    _begin += static_cast<std::size_t>(buffered);
    const std::uint64_t rest = n - buffered;
    if (rest) {
      _is.read(reinterpret_cast<char*>(dst + buffered), static_cast<std::streamsize>(rest));
      if (static_cast<std::uint64_t>(_is.gcount()) != rest) return false;
      _streamPos += rest;
    }
    _pos += n;
    return true;
  }
  // Keeps the unread bytes and reads on, so that at least n bytes are held.
  bool refill(std::uint64_t n) {
    const std::size_t kept = _end - _begin;
    // No larger than what is left of the file: small files stay cheap.
    const std::uint64_t wanted = std::min<std::uint64_t>(chunkSize, kept + (_size - _streamPos));
    if (_chunk.size() < wanted) _chunk.resize(static_cast<std::size_t>(wanted));
    if (kept) std::memmove(_chunk.data(), _chunk.data() + _begin, kept);
    _begin = 0;
    _end = kept;
    const std::uint64_t want = std::min<std::uint64_t>(_chunk.size() - kept, _size - _streamPos);
    if (want) {
      _is.read(reinterpret_cast<char*>(_chunk.data() + kept), static_cast<std::streamsize>(want));
      const std::uint64_t got = static_cast<std::uint64_t>(_is.gcount());
      _end += static_cast<std::size_t>(got);
      _streamPos += got;
    }
    return _end >= n;
  }

  std::istream& _is;
  bool _readAhead;
  std::uint64_t _start = 0;
  std::uint64_t _pos = 0;        // the reader's position
  std::uint64_t _streamPos = 0;  // the stream's position (past the read-ahead)
  std::uint64_t _size = 0;
  std::vector<unsigned char> _chunk;
  std::size_t _begin = 0, _end = 0;
  std::vector<unsigned char> _scratch;
};
