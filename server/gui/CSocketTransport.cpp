#include "CSocketTransport.h"

#include <wx/socket.h>

#include <algorithm>

namespace kelvane::transport {

bool ReadUnit(wxSocketBase* socket, void* data, std::uint32_t length) {
  socket->ReadMsg(data, length);
  // A message shorter than expected reads without error but leaves part of
  // the buffer unfilled: that is a failed read too.
  return !socket->Error() && socket->LastReadCount() == length;
}

bool WriteUnit(wxSocketBase* socket, const void* data, std::uint32_t length) {
  socket->WriteMsg(data, length);
  return !socket->Error() && socket->LastWriteCount() == length;
}

bool SendInParts(wxSocketBase* socket, const char* data, int length, int partSize) {
  if (length < 0 || partSize <= 0) return false;
  for (int done = 0; done < length;) {
    const int part = std::min(partSize, length - done);
    if (!WriteUnit(socket, data + done, static_cast<std::uint32_t>(part))) return false;
    done += part;
  }
  return true;
}

bool ReceiveInParts(wxSocketBase* socket, char* data, int length, int partSize) {
  SocketMessageSource source(socket);
  return ::ReceiveInParts(source, data, length, partSize);
}

bool SocketMessageSource::ReadUnit(void* data, std::uint32_t length) {
  return kelvane::transport::ReadUnit(m_socket, data, length);
}

}  // namespace kelvane::transport
