// The real kelvaneSrv over TCP: handshake, request cycle, chunking, replies,
// the server's own commands and what happens when windows or connections go
// away in the middle of an exchange.
#include "KelvaneTestClient.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <climits>
#include <fstream>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sstream>
#include <string>

using kelvane::test::KelvaneTestClient;
using kelvane::test::Reply;
using kelvane::test::ServerOptions;
using kelvane::test::ServerProcess;

namespace {

constexpr std::size_t kMiB = 1048576;

ServerOptions WithTestCommands(long socketTimeoutSeconds = 0) {
  ServerOptions options;
  options.testCommands = true;
  options.socketTimeoutSeconds = socketTimeoutSeconds;
  return options;
}

// Block text with its terminating NUL.
std::string Block(const std::string& text) { return text + std::string(1, '\0'); }

class TransportTest : public ::testing::Test {
 protected:
  void Start(ServerOptions options = ServerOptions()) {
    ASSERT_TRUE(m_server.Start(options)) << m_server.LastError();
  }
  // Starts the server and opens window 0.
  void StartWithWindow(ServerOptions options = ServerOptions()) {
    Start(options);
    Reply reply;
    int window = -1;
    auto client = Connect();
    ASSERT_TRUE(client->Exchange(-1, "get_num_windows", "", &reply, &window)) << client->LastError();
    ASSERT_EQ(window, 0);
  }
  void TearDown() override {
    if (m_server.IsRunning()) {
      EXPECT_EQ(m_server.Stop(), 0) << m_server.Stderr();
    }
  }
  std::unique_ptr<KelvaneTestClient> Connect(double timeout = 60) {
    auto client = std::make_unique<KelvaneTestClient>(timeout);
    EXPECT_TRUE(client->Connect(m_server.Port())) << client->LastError();
    return client;
  }
  // One whole exchange on a new connection.
  void Exchange(int window, const std::string& command, const std::string& block, Reply* reply) {
    auto client = Connect();
    ASSERT_TRUE(client->Exchange(window, command, block, reply)) << client->LastError();
  }
  ServerProcess m_server;
};

TEST_F(TransportTest, HandshakeCreatesNamesOrRefusesWindows) {
  Start();
  struct Step {
    int asked, id, exists;
  };
  const Step steps[] = {
      {0, 0, -1},              // window 0 absent: no window, connection deaf
      {-1, 0, 1},              // first new window
      {-1, 1, 1},              // next new window
      {5, 5, 1},               // a free id of 1 or more is created as named
      {-1, 6, 1},              // new ids continue after the largest named one
      {5, 5, 1},               // an existing window
      {-2, -2, -1},            // below -1: nothing is created
      {INT_MAX, INT_MAX, -1},  // the id after it would overflow: refused
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("window " + std::to_string(step.asked));
    auto client = Connect();
    int id = 0, exists = 0;
    ASSERT_TRUE(client->Handshake(step.asked, &id, &exists)) << client->LastError();
    EXPECT_EQ(id, step.id);
    EXPECT_EQ(exists, step.exists);
    ASSERT_TRUE(client->SendCommand("get_num_windows", ""));
    if (step.exists == 1) {
      Reply reply;
      ASSERT_TRUE(client->ReadReply(&reply)) << client->LastError();
      EXPECT_EQ(reply.status, 1);
    } else {
      // Nothing more is served on that connection, and it is not closed.
      EXPECT_TRUE(client->StaysSilent(0.5));
      EXPECT_TRUE(client->IsConnected());
    }
  }
  Reply reply;
  Exchange(0, "get_num_windows", "", &reply);
  EXPECT_EQ(reply.String("n"), "4");
  const std::size_t n = sizeof steps / sizeof steps[0] + 1;
  EXPECT_TRUE(m_server.WaitForLog("\n\n\n", 10));
  EXPECT_EQ(m_server.CountInLog("Got a handshake\n"), n);
  EXPECT_EQ(m_server.CountInLog("Sent a reply\n"), n);
}

TEST_F(TransportTest, WindowIdsNearTheLimitAreRefused) {
  Start();
  auto client = Connect();
  int id = 0, exists = 0;
  ASSERT_TRUE(client->Handshake(INT_MAX - 1, &id, &exists));
  EXPECT_EQ(id, INT_MAX - 1);
  EXPECT_EQ(exists, 1);
  Reply reply;
  ASSERT_TRUE(client->SendCommand("get_num_windows", ""));
  ASSERT_TRUE(client->ReadReply(&reply));
  // The next free id would be INT_MAX, after which no id is left.
  auto second = Connect();
  ASSERT_TRUE(second->Handshake(-1, &id, &exists));
  EXPECT_EQ(exists, -1);
}

TEST_F(TransportTest, BlocksAndReplyBodiesTravelInPartsOfOneMebibyte) {
  StartWithWindow(WithTestCommands());
  for (const std::size_t size : {kMiB - 1, kMiB, kMiB + 1}) {
    SCOPED_TRACE(size);
    // An upload of exactly `size` bytes: "s = " + value + NUL.
    const std::string value(size - 5, 'x');
    const std::string block = Block("s = " + value);
    ASSERT_EQ(block.size(), size);
    Reply reply;
    Exchange(0, "test_echo", block, &reply);
    EXPECT_EQ(reply.status, 1);
    EXPECT_TRUE(reply.String("s") == value);
    EXPECT_TRUE(m_server.WaitForLog("Params : " + std::to_string(size) + " bytes\n", 10));

    // A reply body of exactly `size` bytes: "s = " + value + "\n" + NUL.
    const std::string echoed(size - 6, 'y');
    Exchange(0, "test_echo", Block("s = " + echoed), &reply);
    EXPECT_EQ(reply.bodyLength, static_cast<int>(size));
    const std::vector<std::size_t> expected =
        size <= kMiB ? std::vector<std::size_t>{size} : std::vector<std::size_t>{kMiB, size - kMiB};
    EXPECT_EQ(reply.partSizes, expected);
    EXPECT_TRUE(reply.String("s") == echoed);
  }
}

TEST_F(TransportTest, ABlockNotCutAtOneMebibyteNeverArrivesWhole) {
  Start(WithTestCommands(2));
  auto client = Connect();
  int id = 0, exists = 0;
  ASSERT_TRUE(client->Handshake(-1, &id, &exists));
  const std::string block = Block("s = " + std::string(kMiB - 4, 'z'));
  ASSERT_EQ(block.size(), kMiB + 1);
  // One message of 1,048,577 bytes: the server keeps the first 1,048,576,
  // drops the last byte and waits in vain for the second part.
  ASSERT_TRUE(client->SendCommand("test_echo", block, kMiB + 1));
  Reply reply;
  ASSERT_TRUE(client->ReadReply(&reply)) << client->LastError();
  EXPECT_EQ(reply.status, 1);
  EXPECT_FALSE(reply.Has("s"));  // what did arrive is never parsed
  EXPECT_EQ(reply.String("warning"), "Invalid arguments string");
  EXPECT_TRUE(client->WaitForClose(10));  // the stream is out of step
  EXPECT_TRUE(m_server.WaitForLog("Error receiving client data\n", 10));
  EXPECT_TRUE(m_server.WaitForLog("Connection closed\n", 10));
}

TEST_F(TransportTest, RepliesCarryStatusAndBody) {
  StartWithWindow();
  struct Case {
    const char* command;
    std::string block;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"GET_NUM_WINDOWS", "", 1, ""},
      {"no_such_command", "", -1, "Unknown command"},
      {"test", "", -1, "Unknown command"},  // every class on the chain has a table of its own
      {"get", Block("actor = 999"), -1, "Invalid actor id, Unknown command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Reply reply;
    Exchange(0, c.command, c.block, &reply);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.String("error"), c.error);
  }
  EXPECT_TRUE(m_server.WaitForLog("Command = get_num_windows\n", 10));
  EXPECT_TRUE(m_server.WaitForLog("Unknown command\n\n", 10));

  // The text holds quotes, which the block form cannot escape: the body
  // carries it as it stands.
  Reply noMessage;
  Exchange(0, "message", "", &noMessage);
  EXPECT_EQ(noMessage.status, -1);
  EXPECT_EQ(std::string(noMessage.body.begin(), noMessage.body.end()), Block("error = 'No 'message' field'\n"));

  // No command at all: status -1 and the 22-byte body.
  auto client = Connect();
  int id = 0, exists = 0;
  ASSERT_TRUE(client->Handshake(0, &id, &exists));
  ASSERT_TRUE(client->SendCommand("", ""));
  Reply reply;
  ASSERT_TRUE(client->ReadReply(&reply));
  EXPECT_EQ(reply.status, -1);
  ASSERT_EQ(reply.bodyLength, 22);
  EXPECT_EQ(std::string(reply.body.begin(), reply.body.end()), Block("error = 'No command'\n"));
}

TEST_F(TransportTest, CloseRepliesWithoutBodyAndTheWindowLeaves) {
  Start();
  Reply reply;
  Exchange(-1, "get_num_windows", "", &reply);  // window 0
  Exchange(-1, "get_num_windows", "", &reply);  // window 1
  EXPECT_EQ(reply.String("n"), "2");

  // The same connection carries the next exchange: no body message followed.
  auto client = Connect();
  ASSERT_TRUE(client->Exchange(1, "close", "", &reply));
  EXPECT_EQ(reply.status, 1);
  EXPECT_EQ(reply.bodyLength, 0);
  EXPECT_TRUE(reply.partSizes.empty());
  ASSERT_TRUE(client->Exchange(0, "get_num_windows", "", &reply)) << client->LastError();
  EXPECT_EQ(reply.String("n"), "1");

  // A closed id of 1 or more is created again when named; 0 is not.
  int id = 0, exists = 0;
  ASSERT_TRUE(client->Exchange(0, "close", "", &reply));
  auto other = Connect();
  ASSERT_TRUE(other->Handshake(0, &id, &exists));
  EXPECT_EQ(exists, -1);
  ASSERT_TRUE(client->Exchange(1, "get_num_windows", "", &reply));
  EXPECT_EQ(reply.String("n"), "1");
}

TEST_F(TransportTest, LogsEveryStepOfAnExchange) {
  Start();  // the first exchange opens window 0
  Reply reply;
  Exchange(-1, "Get_Num_Windows", Block("n = 1\n"), &reply);
  EXPECT_TRUE(m_server.WaitForLog(
      "Got a handshake\nSent a reply\nReceived client message\nCommand = get_num_windows\n"
      "Params\n********\nn = 1\n********\n\n\n",
      10))
      << m_server.Log();
  // 49 bytes are shown; 50 only counted.
  const std::string shown = Block("a = " + std::string(44, 'q'));
  ASSERT_EQ(shown.size(), 49u);
  Exchange(0, "get_num_windows", shown, &reply);
  EXPECT_TRUE(m_server.WaitForLog("Params\n********\na = " + std::string(44, 'q') + "********\n\n\n", 10));
  const std::string counted = Block("a = " + std::string(45, 'q'));
  Exchange(0, "get_num_windows", counted, &reply);
  EXPECT_TRUE(m_server.WaitForLog("Params : 50 bytes\n\n\n\n", 10)) << m_server.Log();
}

TEST_F(TransportTest, OneConnectionCarriesExchangesSentAllAtOnce) {
  ServerOptions options;
  options.socketTimeoutSeconds = 2;  // a read left waiting by mistake would fail soon
  Start(options);
  auto client = Connect();
  // Three exchanges written before any reply is read.
  std::string all;
  for (int i = 0; i < 3; ++i) {
    for (const auto& unit : {kelvane::frame::Handshake(-1), kelvane::frame::CommandHeader(16, 0)}) {
      const auto message = kelvane::frame::Encode(unit.data(), unit.size());
      all.append(message.begin(), message.end());
    }
    const auto command = kelvane::frame::Encode("get_num_windows", 16);
    all.append(command.begin(), command.end());
  }
  ASSERT_TRUE(client->SendRaw(all.data(), all.size()));
  for (int i = 0; i < 3; ++i) {
    std::vector<unsigned char> handshake;
    ASSERT_TRUE(client->ReadMessage(&handshake)) << client->LastError();
    Reply reply;
    ASSERT_TRUE(client->ReadReply(&reply)) << client->LastError();
    EXPECT_EQ(reply.String("n"), std::to_string(i + 1));
  }
  // Idle now: nothing waits on this connection, so nothing times out.
  EXPECT_TRUE(client->StaysSilent(3.5));
  EXPECT_EQ(m_server.CountInLog("Error receiving client message"), 0u) << m_server.Log();
  Reply reply;
  ASSERT_TRUE(client->Exchange(0, "get_num_windows", "", &reply)) << client->LastError();
  EXPECT_EQ(reply.String("n"), "3");
}

// Loopback addresses other than 127.0.0.1 and every other interface of the
// machine must refuse connections.
TEST_F(TransportTest, ListensOnTheLoopbackAddressOnly) {
  Start();
  KelvaneTestClient client;
  EXPECT_TRUE(client.Connect(m_server.Port(), "127.0.0.1")) << client.LastError();
  std::vector<std::string> others = {"127.0.0.2"};
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN];
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) && std::string(text).rfind("127.", 0) != 0)
        others.push_back(text);
    }
    ::freeifaddrs(list);
  }
  for (const std::string& address : others) {
    SCOPED_TRACE(address);
    KelvaneTestClient outsider(5);
    EXPECT_FALSE(outsider.Connect(m_server.Port(), address));
  }
  // The kernel's table shows the one listening socket bound to 127.0.0.1.
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char portHex[8];
  std::snprintf(portHex, sizeof portHex, ":%04X", m_server.Port());
  int listening = 0;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state != "0A" || local.size() < 5 || local.substr(local.size() - 5) != portHex) continue;
    ++listening;
    EXPECT_EQ(local.substr(0, 8), "0100007F");
  }
  EXPECT_EQ(listening, 1);
}

TEST_F(TransportTest, AWindowClosedDuringAWaitIsNeverReached) {
  Start();
  auto first = Connect();
  int id = 0, exists = 0;
  ASSERT_TRUE(first->Handshake(-1, &id, &exists));
  ASSERT_EQ(id, 0);
  // The command is sent, its block not yet: the server waits for it.
  const std::string block = Block("a = 1");
  ASSERT_TRUE(first->SendMessage(kelvane::frame::CommandHeader(16, static_cast<int>(block.size()))));
  ASSERT_TRUE(first->SendMessage("get_num_windows", 16));
  ASSERT_TRUE(m_server.WaitForLog("Command = get_num_windows\n", 10));
  // Meanwhile another client closes window 0.
  Reply reply;
  Exchange(0, "close", "", &reply);
  EXPECT_EQ(reply.status, 1);
  ASSERT_TRUE(first->SendMessage(block.data(), block.size()));
  ASSERT_TRUE(first->ReadReply(&reply)) << first->LastError();
  EXPECT_EQ(reply.status, -1);
  EXPECT_EQ(reply.String("error"), "Window was closed");
  EXPECT_FALSE(reply.Has("n"));
  // Still in step: the connection serves the next exchange.
  ASSERT_TRUE(first->Exchange(-1, "get_num_windows", "", &reply)) << first->LastError();
  EXPECT_EQ(reply.String("n"), "1");
}

TEST_F(TransportTest, AConnectionLostDuringANestedWaitEndsOnlyItsOwnExchange) {
  Start();
  auto outer = Connect();
  int id = 0, exists = 0;
  ASSERT_TRUE(outer->Handshake(-1, &id, &exists));
  ASSERT_TRUE(outer->SendMessage(kelvane::frame::CommandHeader(16, 1000)));
  ASSERT_TRUE(outer->SendMessage("get_num_windows", 16));
  ASSERT_TRUE(m_server.WaitForLog("Command = get_num_windows\n", 10));

  // A second exchange starts inside the first one's wait and waits itself.
  auto inner = Connect();
  ASSERT_TRUE(inner->Handshake(0, &id, &exists));
  const std::string block = Block("a = 1");
  ASSERT_TRUE(inner->SendMessage(kelvane::frame::CommandHeader(16, static_cast<int>(block.size()))));
  ASSERT_TRUE(inner->SendMessage("get_num_windows", 16));
  ASSERT_TRUE(m_server.WaitForCount("Command = get_num_windows\n", 2, 10));

  // The outer client goes away while the inner exchange waits.
  outer->Close();
  ASSERT_TRUE(m_server.WaitForLog("Client disconnected\n", 10));
  ASSERT_TRUE(inner->SendMessage(block.data(), block.size()));
  Reply reply;
  ASSERT_TRUE(inner->ReadReply(&reply)) << inner->LastError();
  EXPECT_EQ(reply.status, 1);
  EXPECT_EQ(reply.String("n"), "1");
  // Then the outer exchange fails at its own read and its socket goes.
  EXPECT_TRUE(m_server.WaitForLog("Error receiving client data\n", 10)) << m_server.Log();
  Exchange(0, "get_num_windows", "", &reply);
  EXPECT_EQ(reply.status, 1);
}

// Every exchange that waits holds a level of the call stack; beyond a fixed
// depth further clients wait their turn instead of nesting deeper.
TEST_F(TransportTest, ManyWaitingExchangesNestOnlySoDeepAndAllFinish) {
  StartWithWindow();
  constexpr int kClients = 40, kMaxNested = 32;
  const std::string block = Block("a = 1");
  std::vector<std::unique_ptr<KelvaneTestClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(Connect());
    // Everything but the block: each exchange then waits for it.
    ASSERT_TRUE(clients.back()->SendMessage(kelvane::frame::Handshake(0)));
    ASSERT_TRUE(clients.back()->SendMessage(kelvane::frame::CommandHeader(16, static_cast<int>(block.size()))));
    ASSERT_TRUE(clients.back()->SendMessage("get_num_windows", 16));
  }
  // One line per started exchange, plus the one that opened window 0.
  ASSERT_TRUE(m_server.WaitForCount("Command = get_num_windows\n", kMaxNested + 1, 20));
  EXPECT_TRUE(clients.back()->StaysSilent(0.5));
  EXPECT_EQ(m_server.CountInLog("Command = get_num_windows\n"), static_cast<std::size_t>(kMaxNested + 1));

  for (auto& client : clients) ASSERT_TRUE(client->SendMessage(block.data(), block.size()));
  for (auto& client : clients) {
    std::vector<unsigned char> handshake;
    ASSERT_TRUE(client->ReadMessage(&handshake)) << client->LastError();
    Reply reply;
    ASSERT_TRUE(client->ReadReply(&reply)) << client->LastError();
    EXPECT_EQ(reply.status, 1);
  }
  EXPECT_EQ(m_server.CountInLog("Command = get_num_windows\n"), static_cast<std::size_t>(kClients + 1));
}

}  // namespace
