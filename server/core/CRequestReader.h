// The client-to-server half of one exchange of the server's request cycle:
// the handshake, the command header, the command text and the parameter
// block in parts, read in that order from a source of framed messages. The
// console reads its sockets through it; tests and the fuzz target feed it
// bytes from memory. Free of wxWidgets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CParametersMap;

// Framed messages as the socket toolkit reads them: one message into a
// buffer of a given capacity; a longer message loses its excess, a shorter
// one (or a lost connection, or a wrong signature) fails the read.
class CMessageSource {
 public:
  virtual ~CMessageSource() = default;
  virtual bool ReadUnit(void* data, std::uint32_t length) = 0;
};

// Reads `length` bytes sent as consecutive messages of min(partSize, bytes
// left) into consecutive stretches of data; false at the first failed read.
bool ReceiveInParts(CMessageSource& source, char* data, int length, int partSize);

class CRequestReader {
 public:
  // Limits on what a command header may announce. A command name is a short
  // word; a block may be large (meshes, volumes) but never more than this.
  static constexpr int kMaxCommandLength = 4096;
  static constexpr int kMaxBlockLength = 1 << 30;
  static constexpr int kPartSize = 1048576;  // no single message of a block exceeds this

  explicit CRequestReader(CMessageSource& source) : m_source(source) {}

  // Unit 1: the window id the handshake names (at offset 64). False when no
  // whole handshake could be read.
  bool ReadHandshake(std::int32_t* windowId);

  enum class HeaderResult { Ok, ReadFailed, Refused };
  // Unit 3: the command and block lengths; Refused (with the reason) when
  // either lies outside the limits.
  HeaderResult ReadCommandHeader(int* commandLength, int* blockLength, std::string* refusal);

  // Unit 4: the command text up to its first NUL, its letters A to Z lowered.
  // False when the text could not be read.
  bool ReadCommandName(int commandLength, std::string* name);

  enum class BlockResult { Received, Failed, NoMemory };
  // Unit 5: the parameter block in parts of kPartSize into a new buffer of
  // blockLength bytes. Failed: a part did not arrive (what did is never to be
  // parsed as data).
  BlockResult ReadBlock(int blockLength, std::unique_ptr<char[]>* block);

  // Why a command header is refused; empty when its lengths are acceptable.
  static std::string CheckCommandHeader(int commandLength, int blockLength);
  // Parses a received block into in; a block that is not valid text puts the
  // warning "Invalid arguments string" into out.
  static void ParseBlock(const char* block, int length, CParametersMap& in, CParametersMap& out);

 private:
  CMessageSource& m_source;
};
