// A TCP client of kelvaneSrv for tests and benchmarks: the exchange a
// MATLAB-side client makes (handshake, command header, command, block in
// parts; handshake reply, reply header, body in parts), each step on its own
// so that tests can stop anywhere, and raw framed or unframed bytes for
// feeding the server bad input.
#pragma once

#include "CParametersMap.h"
#include "FrameCodec.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvane::test {

struct Reply {
  int status = 0;
  int bodyLength = 0;
  std::vector<std::size_t> partSizes;  // payload size of each body message as received
  std::vector<char> body;              // the body bytes (bodyLength of them)
  bool parsed = false;                 // CreateFromString accepted the body
  CParametersMap params;

  std::string String(const std::string& name) const;  // "" when absent
  bool Has(const std::string& name) const;
};

class KelvaneTestClient {
 public:
  // Every read and write gives up after this many seconds.
  explicit KelvaneTestClient(double timeoutSeconds = 60);
  ~KelvaneTestClient();
  KelvaneTestClient(const KelvaneTestClient&) = delete;
  KelvaneTestClient& operator=(const KelvaneTestClient&) = delete;

  bool Connect(unsigned short port, const std::string& address = "127.0.0.1");
  void Close();
  bool IsConnected() const { return m_fd >= 0; }
  // Why the last call failed.
  const std::string& LastError() const { return m_lastError; }

  // --- Raw access
  bool SendRaw(const void* data, std::size_t size);
  bool ReadRaw(void* data, std::size_t size);
  // One framed message around the payload.
  bool SendMessage(const void* payload, std::size_t size);
  bool SendMessage(const std::vector<unsigned char>& payload) { return SendMessage(payload.data(), payload.size()); }
  // Reads one whole framed message (refusing declared sizes above maxPayload).
  bool ReadMessage(std::vector<unsigned char>* payload, std::size_t maxPayload = std::size_t(1) << 31);
  // True when the server closes the connection within `seconds` (any bytes
  // still arriving are read and dropped).
  bool WaitForClose(double seconds);
  // True when nothing arrives and the connection stays open for `seconds`.
  bool StaysSilent(double seconds);

  // --- The steps of one exchange
  // Sends the handshake naming windowId and reads the server's answer.
  bool Handshake(int windowId, int* replyId, int* exists);
  // Command header, command text (with its NUL) and the block in parts.
  bool SendCommand(const std::string& command, const std::string& block,
                   std::size_t partSize = frame::kPartSize);
  bool SendCommand(const std::string& command, const CParametersMap& params);
  // Reply header and body; the body is parsed into reply->params unless
  // parsing is switched off (benchmarks of the transport alone).
  bool ReadReply(Reply* reply);
  void SetParseReplies(bool parse) { m_parseReplies = parse; }

  // A whole exchange with the window (creating it when windowId is -1 or a
  // free id of 1 or more). False when any step fails or the window does not
  // exist; *windowOut receives the id the server answered.
  bool Exchange(int windowId, const std::string& command, const std::string& block, Reply* reply,
                int* windowOut = nullptr);
  bool Exchange(int windowId, const std::string& command, const CParametersMap& params, Reply* reply,
                int* windowOut = nullptr);

  // The text form of a map, NUL included, as a client sends it.
  static std::string BlockOf(const CParametersMap& params);

 private:
  bool Fail(const std::string& message);
  // Reads one framed message of at most `capacity` bytes into dst.
  bool ReadMessageInto(char* dst, std::size_t capacity, std::size_t* size);
  bool WaitFor(short events, double seconds);

  int m_fd = -1;
  double m_timeoutSeconds;
  bool m_parseReplies = true;
  std::string m_lastError;
};

// A free TCP port on the loopback interface (bound once and released).
unsigned short FindFreePort();

}  // namespace kelvane::test
