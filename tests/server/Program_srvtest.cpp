// kelvaneSrv as a program: how it starts, ends and fails.
#include "KelvaneTestClient.h"
#include "ServerProcess.h"
#include "Subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using kelvane::test::KelvaneTestClient;
using kelvane::test::ProcessOptions;
using kelvane::test::Reply;
using kelvane::test::ServerOptions;
using kelvane::test::ServerProcess;

namespace {

TEST(ServerProgram, EndsWithStatusZeroOnATerminationRequestClosingItsWindows) {
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.LastError();
  KelvaneTestClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  Reply reply;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(client.Exchange(-1, "get_num_windows", "", &reply)) << client.LastError();
  EXPECT_EQ(reply.String("n"), "2");
  // Windows are open, yet nobody is asked: the request ends the program.
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
  EXPECT_TRUE(client.WaitForClose(10));
}

TEST(ServerProgram, KeepsRunningWithoutASocketWhenThePortIsTaken) {
  ServerProcess first;
  ASSERT_TRUE(first.Start()) << first.LastError();
  ServerOptions options;
  options.port = first.Port();
  ServerProcess second;
  ASSERT_TRUE(second.Start(options)) << second.LastError();
  EXPECT_TRUE(second.WaitForLog("Error starting server\n\n", 10));
  EXPECT_TRUE(second.IsRunning());
  // Clients still reach the first server.
  KelvaneTestClient client;
  ASSERT_TRUE(client.Connect(first.Port()));
  Reply reply;
  EXPECT_TRUE(client.Exchange(-1, "get_num_windows", "", &reply));
  EXPECT_EQ(second.Stop(), 0);
  EXPECT_EQ(first.Stop(), 0);
}

// A long session keeps only the console's most recent lines, while the log
// mirror receives them all.
TEST(ServerProgram, TheConsoleLogStopsAtItsBound) {
  ServerOptions options;
  options.testCommands = true;
  ServerProcess server;
  ASSERT_TRUE(server.Start(options)) << server.LastError();
  KelvaneTestClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  Reply reply;
  int window = -1;
  ASSERT_TRUE(client.Exchange(-1, "get_num_windows", "", &reply, &window)) << client.LastError();
  // Each request logs several lines: enough of them to pass the bound.
  constexpr int kRequests = 2000;
  for (int i = 0; i < kRequests; ++i)
    ASSERT_TRUE(client.Exchange(window, "get_num_windows", "", &reply)) << i << ": " << client.LastError();
  ASSERT_TRUE(client.Exchange(window, "test_log_lines", "", &reply)) << client.LastError();
  EXPECT_EQ(reply.String("lines"), "10000");
  // The text control counts the empty line after the last break too.
  const int controlLines = std::stoi(reply.String("control_lines"));
  EXPECT_GE(controlLines, 10000);
  EXPECT_LE(controlLines, 10001);

  const std::string mirror = server.Log();
  EXPECT_GT(std::count(mirror.begin(), mirror.end(), '\n'), 10000 + kRequests / 2);
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}

// Every fatal failure ends the program with status 1.
TEST(ServerProgram, FatalFailuresExitWithStatusOne) {
  const std::string program = kelvane::test::programPath("server/kelvaneSrv");
  const std::string wrapper = kelvane::test::sourcePath("scripts/with-xvfb");
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"no display",
       {program},
       {{"DISPLAY", ""}, {"GDK_BACKEND", "x11"}, {"WAYLAND_DISPLAY", ""}},
       {"Unable to initialize GTK+", "needs an X display", "scripts/with-xvfb kelvaneSrv"}},
      {"bad test port", {wrapper, program}, {{"KELVANE_TEST_PORT", "70000"}}, {"KELVANE_TEST_PORT"}},
      {"bad socket timeout", {wrapper, program}, {{"KELVANE_TEST_SOCKET_TIMEOUT", "soon"}},
       {"KELVANE_TEST_SOCKET_TIMEOUT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options;
    options.env = c.env;
    options.timeoutSeconds = 60;
    const auto result = kelvane::test::runProcess(c.argv, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    for (const std::string& message : c.messages) EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
  }
}

}  // namespace
