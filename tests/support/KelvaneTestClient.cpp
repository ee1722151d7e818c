/*
 * Drives one blocking TCP connection through framed messages, so that a test can run a whole
 * exchange or stop between its steps. Exchange goes through Handshake, SendCommand and ReadReply
 * in that order; these rest on SendMessage and ReadMessage, which in turn use SendRaw and ReadRaw,
 * the loops that move exact byte counts over the socket. After a failed send or read the stream
 * may stand in mid-message, so the next step needs a fresh Connect. Failures reported through Fail
 * leave their text in m_lastError, which a later success does not clear.
 */
#include "KelvaneTestClient.h"

#include "ByteOrder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvane::test {

std::string Reply::String(const std::string& name) const {
  std::string value;
  params.GetString(name, &value);
  return value;
}

bool Reply::Has(const std::string& name) const {
  std::string value;
  return params.GetString(name, &value);
}

KelvaneTestClient::KelvaneTestClient(double timeoutSeconds) : m_timeoutSeconds(timeoutSeconds) {}

KelvaneTestClient::~KelvaneTestClient() { Close(); }

// Returns false so that a caller can record the reason and give up in one return statement.
bool KelvaneTestClient::Fail(const std::string& message) {
  m_lastError = message;
  return false;
}

// Drops any earlier connection first, so one client can be used again. The address must be numeric
// IPv4, since inet_pton resolves no host names. The connect itself blocks and is not bounded by
// m_timeoutSeconds.
bool KelvaneTestClient::Connect(unsigned short port, const std::string& address) {
  Close();
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return Fail(std::string("socket: ") + std::strerror(errno));
  const int one = 1;
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    Close();
    return Fail("bad address " + address);
  }
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // The text is taken before Close, because ::close may overwrite errno.
    const std::string why = std::strerror(errno);
    Close();
    return Fail("connect: " + why);
  }
  return true;
}

void KelvaneTestClient::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

// Any positive poll result counts as ready, hang-ups and errors included, so the send or recv that
// follows is what finds out the cause. Fractions of a millisecond are cut off: 0.0005 seconds
// becomes 0 and poll returns at once. An interrupted poll starts again with the full time.
bool KelvaneTestClient::WaitFor(short events, double seconds) {
  pollfd p{m_fd, events, 0};
  const int ms = static_cast<int>(seconds * 1000);
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

bool KelvaneTestClient::SendRaw(const void* data, std::size_t size) {
  if (m_fd < 0) return Fail("not connected");
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    if (!WaitFor(POLLOUT, m_timeoutSeconds)) return Fail("send timed out");
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it SIGPIPE
    // would end the test program.
    const ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Fail(std::string("send: ") + std::strerror(errno));
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The timeout starts anew with each chunk, so a slow transfer that keeps moving may take longer in
// total. On failure the bytes already received stay in data and are gone from the stream.
bool KelvaneTestClient::ReadRaw(void* data, std::size_t size) {
  if (m_fd < 0) return Fail("not connected");
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    if (!WaitFor(POLLIN, m_timeoutSeconds)) return Fail("read timed out");
    const ssize_t n = ::recv(m_fd, p, size, 0);
    if (n == 0) return Fail("connection closed by the server");
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Fail(std::string("recv: ") + std::strerror(errno));
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The size travels as 32 bits, so a payload must stay below 4 GiB. An empty payload still sends a
// head and a tail.
bool KelvaneTestClient::SendMessage(const void* payload, std::size_t size) {
  unsigned char head[frame::kHeadSize];
  std::memcpy(head, frame::kHeadSignature, 4);
  storeLE<std::uint32_t>(head + 4, static_cast<std::uint32_t>(size));
  unsigned char tail[frame::kTailSize] = {};
  std::memcpy(tail, frame::kTailSignature, 4);
  // Written in place, without copying large payloads.
  return SendRaw(head, sizeof head) && (size == 0 || SendRaw(payload, size)) && SendRaw(tail, sizeof tail);
}

bool KelvaneTestClient::ReadMessage(std::vector<unsigned char>* payload, std::size_t maxPayload) {
  unsigned char head[frame::kHeadSize];
  if (!ReadRaw(head, sizeof head)) return false;
  std::uint32_t size = 0;
  if (!frame::DecodeHead(head, &size)) return Fail("bad message head signature");
  // Checked before the resize, so that a wrong size in the head cannot cause a huge allocation.
  if (size > maxPayload) return Fail("message larger than expected: " + std::to_string(size));
  payload->resize(size);
  if (size && !ReadRaw(payload->data(), size)) return false;
  unsigned char tail[frame::kTailSize];
  if (!ReadRaw(tail, sizeof tail)) return false;
  if (!frame::CheckTail(tail)) return Fail("bad message tail signature");
  return true;
}

// A reset or other receive error counts as closed, as does a client that was not connected. The
// deadline is fixed at the start, so a server that keeps sending cannot extend the wait. The
// client's own descriptor stays open, and IsConnected() stays true until Close.
bool KelvaneTestClient::WaitForClose(double seconds) {
  if (m_fd < 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buf[65536];
  for (;;) {
    const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    if (!WaitFor(POLLIN, left)) return false;
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}

// The end of the stream is readable too, so a close by the server gives false just as data does.
// Nothing is consumed: bytes that broke the silence are still there for the next read.
bool KelvaneTestClient::StaysSilent(double seconds) {
  if (m_fd < 0) return false;
  return !WaitFor(POLLIN, seconds);
}

bool KelvaneTestClient::Handshake(int windowId, int* replyId, int* exists) {
  if (!SendMessage(frame::Handshake(windowId))) return false;
  std::vector<unsigned char> reply;
  if (!ReadMessage(&reply, 1 << 16)) return false;
  if (reply.size() != frame::kHandshakeReplySize)
    return Fail("handshake reply of " + std::to_string(reply.size()) + " bytes");
  *replyId = loadLE<std::int32_t>(reply.data());
  *exists = loadLE<std::int32_t>(reply.data() + 4);
  return true;
}

// The header announces both lengths, and an empty command or block then gets no message of its
// own. The command's length counts its NUL, so "abc" is announced as 4. A block of 10 bytes with
// partSize 4 goes out as messages of 4, 4 and 2; partSize must be above 0 for the loop to advance.
bool KelvaneTestClient::SendCommand(const std::string& command, const std::string& block, std::size_t partSize) {
  const std::int32_t commandLength = command.empty() ? 0 : static_cast<std::int32_t>(command.size() + 1);
  if (!SendMessage(frame::CommandHeader(commandLength, static_cast<std::int32_t>(block.size())))) return false;
  if (commandLength && !SendMessage(command.c_str(), command.size() + 1)) return false;
  for (std::size_t done = 0; done < block.size();) {
    const std::size_t part = std::min(partSize, block.size() - done);
    if (!SendMessage(block.data() + done, part)) return false;
    done += part;
  }
  return true;
}

bool KelvaneTestClient::SendCommand(const std::string& command, const CParametersMap& params) {
  return SendCommand(command, BlockOf(params));
}

// Does the work of ReadMessage without a buffer between, for bodies put together in place. *size
// is set only once the tail has been checked, though dst may already have been written by then.
bool KelvaneTestClient::ReadMessageInto(char* dst, std::size_t capacity, std::size_t* size) {
  unsigned char head[frame::kHeadSize];
  if (!ReadRaw(head, sizeof head)) return false;
  std::uint32_t n = 0;
  if (!frame::DecodeHead(head, &n)) return Fail("bad message head signature");
  if (n > capacity) return Fail("message larger than expected: " + std::to_string(n));
  if (n && !ReadRaw(dst, n)) return false;
  unsigned char tail[frame::kTailSize];
  if (!ReadRaw(tail, sizeof tail)) return false;
  if (!frame::CheckTail(tail)) return Fail("bad message tail signature");
  *size = n;
  return true;
}

// The fields are reset first, so that a reused Reply does not show an earlier status or parameters
// after a failure. A body that does not parse is no failure here: the call returns true with
// parsed false.
bool KelvaneTestClient::ReadReply(Reply* reply) {
  reply->status = 0;
  reply->bodyLength = 0;
  reply->partSizes.clear();
  reply->parsed = false;
  reply->params.Clear();
  std::vector<unsigned char> header;
  if (!ReadMessage(&header, 1 << 16)) return false;
  if (header.size() != frame::kReplyHeaderSize)
    return Fail("reply header of " + std::to_string(header.size()) + " bytes");
  reply->status = loadLE<std::int32_t>(header.data());
  reply->bodyLength = loadLE<std::int32_t>(header.data() + 4);
  if (reply->bodyLength < 0) return Fail("negative reply body length");
  // Parts are read straight into their place in the body.
  reply->body.resize(static_cast<std::size_t>(reply->bodyLength));
  std::size_t done = 0;
  while (done < reply->body.size()) {
    std::size_t part = 0;
    // The room left in the body is the capacity, so parts that add up to more than the header
    // announced are refused before they can overrun it.
    if (!ReadMessageInto(reply->body.data() + done, reply->body.size() - done, &part)) return false;
    // An empty part would leave done unchanged, and a server sending nothing else would keep this
    // loop going forever.
    if (part == 0) return Fail("empty body message");
    reply->partSizes.push_back(part);
    done += part;
  }
  if (reply->bodyLength > 0 && m_parseReplies)
    reply->parsed = reply->params.CreateFromString(reply->body.data(), reply->bodyLength);
  return true;
}

bool KelvaneTestClient::Exchange(int windowId, const std::string& command, const std::string& block, Reply* reply,
                                 int* windowOut) {
  int id = 0, exists = 0;
  if (!Handshake(windowId, &id, &exists)) return false;
  // Stored before the check of exists, so the caller learns the answered id even when the window
  // does not exist.
  if (windowOut) *windowOut = id;
  if (exists != 1) return Fail("window " + std::to_string(id) + " does not exist");
  return SendCommand(command, block) && ReadReply(reply);
}

bool KelvaneTestClient::Exchange(int windowId, const std::string& command, const CParametersMap& params,
                                 Reply* reply, int* windowOut) {
  return Exchange(windowId, command, BlockOf(params), reply, windowOut);
}

std::string KelvaneTestClient::BlockOf(const CParametersMap& params) {
  int length = 0;
  const std::unique_ptr<char[]> text = params.FormatString(&length);
  // A map that gives no text becomes an empty block, which SendCommand announces as length 0.
  if (!text || length <= 0) return std::string();
  return std::string(text.get(), static_cast<std::size_t>(length));
}

// Binding to port 0 makes the kernel pick an unused port, which getsockname then reads back.
// Returns 0 when any step fails.
unsigned short FindFreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = 0;
  socklen_t len = sizeof sa;
  unsigned short port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    port = ntohs(sa.sin_port);
  ::close(fd);
  return port;
}

}  // namespace kelvane::test
