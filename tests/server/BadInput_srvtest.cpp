// The real kelvaneSrv fed bad input: short, broken and oversized units, lost
// connections mid-block and a bounded run of random frames. After each one the
// server is alive and serves the next client.
#include "ByteOrder.h"
#include "KelvaneTestClient.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using kelvane::test::KelvaneTestClient;
using kelvane::test::Reply;
using kelvane::test::ServerOptions;
using kelvane::test::ServerProcess;
namespace frame = kelvane::frame;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Framed(const Bytes& payload) { return frame::Encode(payload.data(), payload.size()); }
Bytes Framed(const std::string& payload) { return frame::Encode(payload.data(), payload.size()); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions options;
    options.socketTimeoutSeconds = 3;  // a client that stops sending is given up quickly
    ASSERT_TRUE(m_server.Start(options)) << m_server.LastError();
    Reply reply;
    KelvaneTestClient client;
    ASSERT_TRUE(client.Connect(m_server.Port()));
    ASSERT_TRUE(client.Exchange(-1, "get_num_windows", "", &reply)) << client.LastError();  // window 0
  }
  void TearDown() override {
    if (m_server.IsRunning()) {
      EXPECT_EQ(m_server.Stop(), 0) << m_server.Stderr();
    }
  }
  // A fresh client completes an exchange with window 0.
  void ExpectServing() {
    KelvaneTestClient client(30);
    ASSERT_TRUE(client.Connect(m_server.Port())) << client.LastError();
    Reply reply;
    ASSERT_TRUE(client.Exchange(0, "get_num_windows", "", &reply)) << client.LastError();
    EXPECT_EQ(reply.status, 1);
    EXPECT_EQ(reply.String("n"), "1");
  }
  ServerProcess m_server;
};

const Bytes kHandshake0 = Framed(frame::Handshake(0));
const Bytes kHeader16 = Framed(frame::CommandHeader(16, 0));
const Bytes kCommand = Framed(std::string("get_num_windows", 16));

Bytes BrokenTail(Bytes message) {
  message[message.size() - 8] ^= 0xFF;
  return message;
}

TEST_F(BadInputTest, RefusesBrokenUnitsAndKeepsServing) {
  enum class Then { ServerCloses, ClientCloses, Reply };
  struct Case {
    const char* name;
    bool handshakeFirst;  // a valid handshake with window 0 is made before the bytes are sent
    Bytes bytes;
    Then then;
    const char* logLine;
    int status = 0;  // of the reply, when there is one
  };
  const int kMaxBlock = 1 << 30;
  const Case cases[] = {
      {"short handshake", false, Framed(Bytes(10, 0)), Then::ServerCloses, "Error receiving client message\n"},
      {"bad head signature", false, Bytes(16, 0), Then::ServerCloses, "Error receiving client message\n"},
      {"bad tail signature", false, BrokenTail(kHandshake0), Then::ServerCloses, "Error receiving client message\n"},
      {"unframed text", false, Text("GET / HTTP/1.0\r\n\r\n"), Then::ServerCloses,
       "Error receiving client message\n"},
      {"handshake cut off", false, Bytes(kHandshake0.begin(), kHandshake0.begin() + 30), Then::ClientCloses,
       "Error receiving client message\n"},
      {"short command header", true, Framed(Bytes(4, 0)), Then::ServerCloses, "Failed to receive client message\n"},
      {"negative command length", true, Framed(frame::CommandHeader(-5, 0)), Then::ServerCloses,
       "Refused command header (command length out of range): command -5 bytes, parameters 0 bytes\n"},
      {"huge command length", true, Framed(frame::CommandHeader(0x7FFFFFFF, 0)), Then::ServerCloses,
       "Refused command header (command length out of range)"},
      {"negative block length", true, Framed(frame::CommandHeader(16, -1)), Then::ServerCloses,
       "Refused command header (parameters length out of range): command 16 bytes, parameters -1 bytes\n"},
      {"huge block length", true, Framed(frame::CommandHeader(16, kMaxBlock + 1)), Then::ServerCloses,
       "Refused command header (parameters length out of range)"},
      {"short command text", true, kHeader16 + Framed(std::string("get")), Then::ServerCloses,
       "Failed to receive client message\n"},
      {"disconnect mid-command", true, kHeader16, Then::ClientCloses, "Failed to receive client message\n"},
      {"command without NUL", true, Framed(frame::CommandHeader(3, 0)) + Framed(std::string("abc")), Then::Reply,
       "Command = abc\n", -1},
      {"short block part", true, Framed(frame::CommandHeader(16, 100)) + kCommand + Framed(std::string(50, 'a')),
       Then::Reply, "Error receiving client data\n", 1},
      {"block part with a bad tail", true,
       Framed(frame::CommandHeader(16, 6)) + kCommand + BrokenTail(Framed(std::string("a = 1", 6))), Then::Reply,
       "Error receiving client data\n", 1},
      {"disconnect mid-block", true,
       Framed(frame::CommandHeader(16, 3 << 20)) + kCommand + Framed(std::string(1 << 20, 'a')), Then::ClientCloses,
       "Error receiving client data\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = m_server.CountInLog(c.logLine);
    KelvaneTestClient client(30);
    ASSERT_TRUE(client.Connect(m_server.Port()));
    if (c.handshakeFirst) {
      int id = 0, exists = 0;
      ASSERT_TRUE(client.Handshake(0, &id, &exists)) << client.LastError();
      ASSERT_EQ(exists, 1);
    }
    ASSERT_TRUE(client.SendRaw(c.bytes.data(), c.bytes.size())) << client.LastError();
    switch (c.then) {
      case Then::ServerCloses:
        EXPECT_TRUE(client.WaitForClose(10));
        break;
      case Then::ClientCloses:
        client.Close();
        break;
      case Then::Reply: {
        Reply reply;
        ASSERT_TRUE(client.ReadReply(&reply)) << client.LastError();
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.Has("error") || reply.Has("warning"));
        break;
      }
    }
    EXPECT_TRUE(m_server.WaitForCount(c.logLine, before + 1, 10)) << m_server.Log();
    ExpectServing();
  }
}

// A block that did not arrive whole is never parsed; the command still runs,
// without input, and the connection is closed after the reply.
TEST_F(BadInputTest, ABlockCutShortRunsTheCommandWithoutItsInput) {
  KelvaneTestClient client(30);
  ASSERT_TRUE(client.Connect(m_server.Port()));
  int id = 0, exists = 0;
  ASSERT_TRUE(client.Handshake(0, &id, &exists));
  // Parsed, this block would make the error "Invalid actor id, Unknown command".
  const std::string block = std::string("actor = 999") + '\0';
  ASSERT_TRUE(client.SendMessage(frame::CommandHeader(4, static_cast<int>(block.size()) + 10)));
  ASSERT_TRUE(client.SendMessage("get", 4));
  ASSERT_TRUE(client.SendMessage(block.data(), block.size()));  // ten bytes short; the server gives up waiting
  Reply reply;
  ASSERT_TRUE(client.ReadReply(&reply)) << client.LastError();
  EXPECT_EQ(reply.status, -1);
  EXPECT_EQ(reply.String("error"), "Unknown command");
  EXPECT_EQ(reply.String("warning"), "Invalid arguments string");
  EXPECT_TRUE(client.WaitForClose(10));
  EXPECT_TRUE(m_server.WaitForLog("Error receiving client data\n", 10));
  ExpectServing();
}

// Random bytes, random frames and valid exchanges with random damage, each on
// its own connection that the client then drops.
TEST_F(BadInputTest, SurvivesABoundedRunOfRandomFrames) {
  std::mt19937 random(20240611);
  auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto randomBytes = [&](int n) {
    Bytes b(static_cast<std::size_t>(n));
    for (auto& x : b) x = static_cast<unsigned char>(uniform(0, 255));
    return b;
  };
  const int kRuns = 1000;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    Bytes bytes;
    switch (uniform(0, 3)) {
      case 0:  // noise
        bytes = randomBytes(uniform(0, 300));
        break;
      case 1:  // frames of random payloads after a valid handshake
        bytes = kHandshake0;
        for (int i = uniform(1, 4); i > 0; --i) bytes = bytes + Framed(randomBytes(uniform(0, 64)));
        break;
      case 2: {  // a header announcing random lengths, then some of the data
        const int command = uniform(-20, 40), block = uniform(-1000, 5000);
        bytes = kHandshake0 + Framed(frame::CommandHeader(command, block)) + Framed(randomBytes(uniform(0, 40))) +
                Framed(randomBytes(uniform(0, 6000)));
        break;
      }
      default: {  // a valid exchange with a few bytes changed after the handshake
        const std::string text = std::string("a = 1 b = 'x y' c[2] = '") + std::string(16, '\x01') + "'\n" + '\0';
        bytes = Framed(frame::CommandHeader(16, static_cast<int>(text.size()))) + kCommand + Framed(text);
        for (int i = uniform(1, 4); i > 0; --i)
          bytes[static_cast<std::size_t>(uniform(0, static_cast<int>(bytes.size()) - 1))] =
              static_cast<unsigned char>(uniform(0, 255));
        bytes = kHandshake0 + bytes;
        break;
      }
    }
    KelvaneTestClient client(30);
    ASSERT_TRUE(client.Connect(m_server.Port())) << client.LastError();
    (void)client.SendRaw(bytes.data(), bytes.size());  // the server may close before all is sent
    client.Close();
    if (run % 25 == 24) ExpectServing();
  }
  ExpectServing();
  EXPECT_TRUE(m_server.IsRunning());
}

}  // namespace
