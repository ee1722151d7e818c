#include "CMemoryMessageSource.h"

#include "FrameCodec.h"

#include <algorithm>
#include <cstring>

bool CMemoryMessageSource::Take(std::size_t n, const unsigned char** at) {
  if (n > m_size - m_pos) {
    m_pos = m_size;  // a short read leaves the stream out of step for good
    return false;
  }
  *at = m_bytes + m_pos;
  m_pos += n;
  return true;
}

bool CMemoryMessageSource::ReadUnit(void* data, std::uint32_t length) {
  const unsigned char* head = nullptr;
  std::uint32_t payload = 0;
  if (!Take(kelvane::frame::kHeadSize, &head) || !kelvane::frame::DecodeHead(head, &payload)) return false;
  const unsigned char* body = nullptr;
  if (!Take(payload, &body)) return false;
  std::memcpy(data, body, std::min(payload, length));  // the excess is read and dropped
  const unsigned char* tail = nullptr;
  if (!Take(kelvane::frame::kTailSize, &tail) || !kelvane::frame::CheckTail(tail)) return false;
  return payload >= length;  // a shorter message leaves part of the buffer unfilled
}
