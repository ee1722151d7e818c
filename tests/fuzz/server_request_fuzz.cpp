// Feeds arbitrary bytes, as framed messages, through the server's request
// reading (the code its sockets use): exchange after exchange of handshake,
// command header, command text and parameter block in parts, the block
// parsed into the input map and a reply formatted as the server formats it.
// Any input must give a refusal or a request, never a crash, a hang or an
// outsized allocation.
#include "CMemoryMessageSource.h"
#include "CParametersMap.h"
#include "CRequestReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMemoryMessageSource source(data, size);
  CRequestReader reader(source);
  // A connection carries exchanges until a read fails.
  for (;;) {
    std::int32_t window = 0;
    if (!reader.ReadHandshake(&window)) return 0;
    // The server reads on only for a window that exists; any id may.
    int commandLength = 0, blockLength = 0;
    std::string refusal;
    if (reader.ReadCommandHeader(&commandLength, &blockLength, &refusal) != CRequestReader::HeaderResult::Ok)
      return 0;
    if (commandLength < 0 || commandLength > CRequestReader::kMaxCommandLength || blockLength < 0 ||
        blockLength > CRequestReader::kMaxBlockLength)
      std::abort();  // refused above
    CParametersMap in, out;
    std::string name;
    if (commandLength != 0 && !reader.ReadCommandName(commandLength, &name)) return 0;
    bool inStep = true;
    if (blockLength != 0) {
      std::unique_ptr<char[]> block;
      switch (reader.ReadBlock(blockLength, &block)) {
        case CRequestReader::BlockResult::Received:
          CRequestReader::ParseBlock(block.get(), blockLength, in, out);
          break;
        case CRequestReader::BlockResult::NoMemory:
          return 0;
        case CRequestReader::BlockResult::Failed:
          out.SetString("warning", "Invalid arguments string");
          inStep = false;
          break;
      }
    }
    out.SetString("command", name);
    for (const auto& entry : in.StringParams()) out.SetString(entry.first, entry.second);
    int replyLength = 0;
    std::unique_ptr<char[]> reply = out.FormatString(&replyLength);
    if (!reply || replyLength < 1 || reply[replyLength - 1] != '\0') std::abort();
    if (!inStep) return 0;  // the stream is out of step: the server closes it
  }
}
