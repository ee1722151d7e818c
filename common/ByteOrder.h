// Explicit byte-order helpers. Every binary format of the system is read and
// written through these: no struct is ever copied to or from a file as raw memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvane {

enum class Endian { Little, Big };

namespace detail {
template <typename T>
using UIntOf = std::conditional_t<sizeof(T) == 1, std::uint8_t,
               std::conditional_t<sizeof(T) == 2, std::uint16_t,
               std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
}  // namespace detail

constexpr bool kHostIsLittleEndian =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    true;
#else
    false;
#endif

// Stores v at dst in the given byte order. T: any arithmetic type of 1, 2, 4 or 8 bytes.
template <typename T>
inline void storeBytes(unsigned char* dst, T v, Endian order) {
  static_assert(std::is_arithmetic_v<T>, "arithmetic types only");
  // The host's own order is a plain copy (compilers do not always merge
  // the byte loop below into one access).
  if ((order == Endian::Little) == kHostIsLittleEndian) {
    std::memcpy(dst, &v, sizeof(T));
    return;
  }
  using U = detail::UIntOf<T>;
  U u;
  std::memcpy(&u, &v, sizeof(T));
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    const std::size_t shift = (order == Endian::Little ? i : sizeof(T) - 1 - i) * 8;
    dst[i] = static_cast<unsigned char>((u >> shift) & 0xFFu);
  }
}

template <typename T>
inline T loadBytes(const unsigned char* src, Endian order) {
  static_assert(std::is_arithmetic_v<T>, "arithmetic types only");
  T v;
  if ((order == Endian::Little) == kHostIsLittleEndian) {
    std::memcpy(&v, src, sizeof(T));
    return v;
  }
  using U = detail::UIntOf<T>;
  U u = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    const std::size_t shift = (order == Endian::Little ? i : sizeof(T) - 1 - i) * 8;
    u = static_cast<U>(u | (static_cast<U>(src[i]) << shift));
  }
  std::memcpy(&v, &u, sizeof(T));
  return v;
}

template <typename T> inline void storeLE(unsigned char* dst, T v) { storeBytes(dst, v, Endian::Little); }
template <typename T> inline void storeBE(unsigned char* dst, T v) { storeBytes(dst, v, Endian::Big); }
template <typename T> inline T loadLE(const unsigned char* src) { return loadBytes<T>(src, Endian::Little); }
template <typename T> inline T loadBE(const unsigned char* src) { return loadBytes<T>(src, Endian::Big); }

// Whole arrays at once: a plain copy when the host already has the order.
template <typename T>
inline void loadArray(T* dst, const unsigned char* src, std::size_t count, Endian order) {
  if ((order == Endian::Little) == kHostIsLittleEndian) {
    if (count) std::memcpy(dst, src, count * sizeof(T));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) dst[i] = loadBytes<T>(src + i * sizeof(T), order);
}

template <typename T>
inline void storeArray(unsigned char* dst, const T* src, std::size_t count, Endian order) {
  if ((order == Endian::Little) == kHostIsLittleEndian) {
    if (count) std::memcpy(dst, src, count * sizeof(T));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) storeBytes(dst + i * sizeof(T), src[i], order);
}

// Appends values to a growing byte buffer.
class ByteWriter {
 public:
  explicit ByteWriter(Endian order) : m_order(order) {}

  template <typename T>
  void put(T v) {
    const std::size_t at = m_bytes.size();
    m_bytes.resize(at + sizeof(T));
    storeBytes(m_bytes.data() + at, v, m_order);
  }
  void putBytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    m_bytes.insert(m_bytes.end(), p, p + n);
  }
  void putZeros(std::size_t n) { m_bytes.resize(m_bytes.size() + n, 0); }

  const std::vector<unsigned char>& bytes() const { return m_bytes; }
  std::vector<unsigned char>& bytes() { return m_bytes; }
  std::size_t size() const { return m_bytes.size(); }

 private:
  Endian m_order;
  std::vector<unsigned char> m_bytes;
};

// Reads values from a bounded byte range. Every read checks the bytes that
// remain; a read past the end fails and leaves the reader failed.
class ByteReader {
 public:
  ByteReader(const void* data, std::size_t size, Endian order)
      : m_data(static_cast<const unsigned char*>(data)), m_size(size), m_order(order) {}

  template <typename T>
  bool get(T& out) {
    if (!has(sizeof(T))) return fail();
    out = loadBytes<T>(m_data + m_pos, m_order);
    m_pos += sizeof(T);
    return true;
  }
  bool getBytes(void* out, std::size_t n) {
    if (!has(n)) return fail();
    if (n) std::memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return true;
  }
  bool skip(std::size_t n) {
    if (!has(n)) return fail();
    m_pos += n;
    return true;
  }
  bool has(std::size_t n) const { return m_ok && n <= m_size - m_pos; }
  std::size_t remaining() const { return m_size - m_pos; }
  std::size_t position() const { return m_pos; }
  bool ok() const { return m_ok; }

 private:
  bool fail() { m_ok = false; return false; }
  const unsigned char* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
  Endian m_order;
  bool m_ok = true;
};

}  // namespace kelvane
