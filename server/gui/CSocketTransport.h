// The server's side of the wire: framed units read and written through the
// toolkit's message calls, blocks cut into parts, and the limits on what a
// command header may announce.
#pragma once

#include <cstdint>
#include <string>

class wxSocketBase;

namespace kelvane::transport {

constexpr int kPartSize = 1048576;  // no single message of a block exceeds this

// Limits on what a command header may announce. A command name is a short
// word; a block may be large (meshes, volumes) but never more than this.
constexpr int kMaxCommandLength = 4096;
constexpr int kMaxBlockLength = 1 << 30;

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

// Why a command header is refused; empty when its lengths are acceptable.
std::string CheckCommandHeader(int commandLength, int blockLength);

}  // namespace kelvane::transport
