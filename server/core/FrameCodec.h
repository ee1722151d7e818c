// The framed-message format of the server's socket (head signature, 32-bit
// little-endian payload length, payload, tail signature, four zero bytes) and
// the fixed units of one exchange. Shared by the server's transport tests and
// the C++ test client; the server itself frames through its socket toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvane::frame {

constexpr unsigned char kHeadSignature[4] = {0xAD, 0xDE, 0xED, 0xFE};
constexpr unsigned char kTailSignature[4] = {0xED, 0xFE, 0xAD, 0xDE};
constexpr std::size_t kHeadSize = 8;
constexpr std::size_t kTailSize = 8;
constexpr std::size_t kPartSize = 1048576;  // blocks travel in messages of at most this many bytes

constexpr std::size_t kHandshakeSize = 68;
constexpr std::size_t kHandshakeReplySize = 32;
constexpr std::size_t kCommandHeaderSize = 32;
constexpr std::size_t kReplyHeaderSize = 8;

// One whole framed message around the payload.
std::vector<unsigned char> Encode(const void* payload, std::size_t size);

// Parses a message head; false on a wrong signature. *payloadSize is the declared length.
bool DecodeHead(const unsigned char head[kHeadSize], std::uint32_t* payloadSize);
// True when the tail's signature is right (the last four bytes are not examined).
bool CheckTail(const unsigned char tail[kTailSize]);

// Payloads of the fixed units.
std::vector<unsigned char> Handshake(std::int32_t windowId);
std::vector<unsigned char> HandshakeReply(std::int32_t windowId, std::int32_t exists);
std::vector<unsigned char> CommandHeader(std::int32_t commandLength, std::int32_t blockLength);
std::vector<unsigned char> ReplyHeader(std::int32_t status, std::int32_t bodyLength);

// Sizes of the consecutive messages that carry a block of `length` bytes.
std::vector<std::size_t> PartSizes(std::size_t length, std::size_t partSize = kPartSize);

}  // namespace kelvane::frame
