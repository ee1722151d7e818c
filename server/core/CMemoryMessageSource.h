// Framed messages read from bytes in memory by the socket toolkit's rules
// (FrameCodec's format): the head's signature is checked, a message longer
// than the buffer loses its excess, a shorter one fails the read, and so do a
// wrong tail signature and the end of the bytes. Feeds the request reader
// without a socket, in tests and in the fuzz target.
#pragma once

#include "CRequestReader.h"

#include <cstddef>
#include <cstdint>

class CMemoryMessageSource : public CMessageSource {
 public:
  CMemoryMessageSource(const unsigned char* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}
  bool ReadUnit(void* data, std::uint32_t length) override;
  std::size_t Remaining() const { return m_size - m_pos; }

 private:
  bool Take(std::size_t n, const unsigned char** at);
  const unsigned char* m_bytes;
  std::size_t m_size;
  std::size_t m_pos = 0;
};
