// The server's side of the wire: framed units read and written through the
// toolkit's message calls, blocks cut into parts, and the limits on what a
// command header may announce.
#pragma once

#include <cstdint>
#include <string>

#include "CRequestReader.h"

class wxSocketBase;

namespace kelvane::transport {

constexpr int kPartSize = CRequestReader::kPartSize;  // no single message of a block exceeds this

// The socket as the request reader's source of framed messages.
class SocketMessageSource : public CMessageSource {
 public:
  explicit SocketMessageSource(wxSocketBase* socket) : m_socket(socket) {}
  bool ReadUnit(void* data, std::uint32_t length) override;

 private:
  wxSocketBase* m_socket;
};

// Reads one framed message that must carry exactly `length` bytes. A message
// longer than that loses its excess (the toolkit discards it); a shorter one,
// a wrong signature or a lost connection fail the read.
bool ReadUnit(wxSocketBase* socket, void* data, std::uint32_t length);
// Writes one framed message; false unless every byte was written.
bool WriteUnit(wxSocketBase* socket, const void* data, std::uint32_t length);

// Writes `length` bytes as consecutive messages of min(partSize, bytes left).
bool SendInParts(wxSocketBase* socket, const char* data, int length, int partSize);
// Reads `length` bytes sent that way into consecutive stretches of data.
bool ReceiveInParts(wxSocketBase* socket, char* data, int length, int partSize);

}  // namespace kelvane::transport
