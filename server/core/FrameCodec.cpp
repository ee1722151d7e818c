/*
 * Builds and checks the byte images of messages in memory, without doing any input or output. The
 * unit builders return bare payloads, which Encode wraps in a head and a tail. A receiver goes the
 * other way: DecodeHead on the first 8 bytes, then the declared number of payload bytes, then
 * CheckTail. Builders start from zeroed buffers, so bytes they do not set are sent as zero.
 */
#include "FrameCodec.h"

#include "ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace kelvane::frame {

std::vector<unsigned char> Encode(const void* payload, std::size_t size) {
  // A 3-byte payload gives 19 bytes: head at 0 to 7, payload at 8 to 10, tail signature at 11 to
  // 14 and zeros at 15 to 18.
  std::vector<unsigned char> out(kHeadSize + size + kTailSize, 0);
  std::memcpy(out.data(), kHeadSignature, 4);
  // The length field has 32 bits, so the payload must be shorter than 4 GiB.
  storeLE<std::uint32_t>(out.data() + 4, static_cast<std::uint32_t>(size));
  // An empty payload may come with a null pointer, which must not reach memcpy.
  if (size) std::memcpy(out.data() + kHeadSize, payload, size);
  std::memcpy(out.data() + kHeadSize + size, kTailSignature, 4);
  return out;
}

bool DecodeHead(const unsigned char head[kHeadSize], std::uint32_t* payloadSize) {
  // On a wrong signature *payloadSize is left untouched.
  if (std::memcmp(head, kHeadSignature, 4) != 0) return false;
  *payloadSize = loadLE<std::uint32_t>(head + 4);
  return true;
}

bool CheckTail(const unsigned char tail[kTailSize]) { return std::memcmp(tail, kTailSignature, 4) == 0; }

std::vector<unsigned char> Handshake(std::int32_t windowId) {
  std::vector<unsigned char> out(kHandshakeSize, 0);
  storeLE<std::int32_t>(out.data() + 64, windowId);
  return out;
}

std::vector<unsigned char> HandshakeReply(std::int32_t windowId, std::int32_t exists) {
  std::vector<unsigned char> out(kHandshakeReplySize, 0);
  storeLE<std::int32_t>(out.data(), windowId);
  storeLE<std::int32_t>(out.data() + 4, exists);
  return out;
}

std::vector<unsigned char> CommandHeader(std::int32_t commandLength, std::int32_t blockLength) {
  std::vector<unsigned char> out(kCommandHeaderSize, 0);
  storeLE<std::int32_t>(out.data(), commandLength);
  storeLE<std::int32_t>(out.data() + 4, blockLength);
  return out;
}

std::vector<unsigned char> ReplyHeader(std::int32_t status, std::int32_t bodyLength) {
  std::vector<unsigned char> out(kReplyHeaderSize, 0);
  storeLE<std::int32_t>(out.data(), status);
  storeLE<std::int32_t>(out.data() + 4, bodyLength);
  return out;
}

std::vector<std::size_t> PartSizes(std::size_t length, std::size_t partSize) {
  std::vector<std::size_t> parts;
  // A zero part size would never advance the loop. Otherwise 10 bytes in parts of 4 give 4, 4 and
  // 2, and a zero length gives no parts.
  if (partSize == 0) return parts;
  for (std::size_t done = 0; done < length; done += partSize) parts.push_back(std::min(partSize, length - done));
  return parts;
}

}  // namespace kelvane::frame
