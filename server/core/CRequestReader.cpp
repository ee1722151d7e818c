/*
 * Reads the client's units of one exchange from framed messages and turns them into a window id,
 * two lengths, a lowered command name and a block of bytes. The reader keeps nothing between calls
 * except the reference to its source, so the caller must make the calls in the order of the units
 * and carry the lengths from the header to the later reads. Name and block reads check their
 * length again before allocating.
 */
#include "CRequestReader.h"

#include "ByteOrder.h"
#include "CParametersMap.h"
#include "FrameCodec.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

bool ReceiveInParts(CMessageSource& source, char* data, int length, int partSize) {
  // A zero length succeeds without reading a message. A part size of zero has to be refused
  // because the loop would never advance.
  if (length < 0 || partSize <= 0) return false;
  for (int done = 0; done < length;) {
    // For example, 2500000 bytes in parts of 1048576 arrive as 1048576, 1048576 and 402848.
    const int part = std::min(partSize, length - done);
    if (!source.ReadUnit(data + done, static_cast<std::uint32_t>(part))) return false;
    done += part;
  }
  return true;
}

bool CRequestReader::ReadHandshake(std::int32_t* windowId) {
  unsigned char handshake[kelvane::frame::kHandshakeSize];
  if (!m_source.ReadUnit(handshake, sizeof handshake)) return false;
  *windowId = kelvane::loadLE<std::int32_t>(handshake + 64);
  return true;
}

CRequestReader::HeaderResult CRequestReader::ReadCommandHeader(int* commandLength, int* blockLength,
                                                               std::string* refusal) {
  unsigned char header[kelvane::frame::kCommandHeaderSize];
  if (!m_source.ReadUnit(header, sizeof header)) return HeaderResult::ReadFailed;
  *commandLength = kelvane::loadLE<std::int32_t>(header);
  *blockLength = kelvane::loadLE<std::int32_t>(header + 4);
  *refusal = CheckCommandHeader(*commandLength, *blockLength);
  // Both lengths have already been stored at this point, so they hold the announced values even
  // when the result is Refused.
  return refusal->empty() ? HeaderResult::Ok : HeaderResult::Refused;
}

bool CRequestReader::ReadCommandName(int commandLength, std::string* name) {
  if (commandLength <= 0 || commandLength > kMaxCommandLength) return false;
  std::vector<char> text(static_cast<std::size_t>(commandLength));
  if (!m_source.ReadUnit(text.data(), static_cast<std::uint32_t>(commandLength))) return false;
  // The text need not contain a NUL, so the search is bounded by the buffer's size.
  name->assign(text.data(), ::strnlen(text.data(), text.size()));
  for (char& c : *name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return true;
}

CRequestReader::BlockResult CRequestReader::ReadBlock(int blockLength, std::unique_ptr<char[]>* block) {
  // Zero is refused here although CheckCommandHeader accepts it, so a caller must not ask for a
  // block when the header announces none.
  if (blockLength <= 0 || blockLength > kMaxBlockLength) return BlockResult::Failed;
  // The non-throwing new lets a failed allocation come back as NoMemory. After a later Failed,
  // *block still owns the partly filled buffer.
  block->reset(new (std::nothrow) char[static_cast<std::size_t>(blockLength)]);
  if (!*block) return BlockResult::NoMemory;
  return ReceiveInParts(m_source, block->get(), blockLength, kPartSize) ? BlockResult::Received
                                                                          : BlockResult::Failed;
}

std::string CRequestReader::CheckCommandHeader(int commandLength, int blockLength) {
  if (commandLength < 0 || commandLength > kMaxCommandLength) return "command length out of range";
  if (blockLength < 0 || blockLength > kMaxBlockLength) return "parameters length out of range";
  return std::string();
}

void CRequestReader::ParseBlock(const char* block, int length, CParametersMap& in, CParametersMap& out) {
  if (!in.CreateFromString(block, length)) out.SetString("warning", "Invalid arguments string");
}
