// scripts/demo-server, the demo's server step, when another program holds its port.
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

using kelvane::test::ProcessOptions;
using kelvane::test::TempDir;

namespace {

// A listening socket of this process on a free port of the loopback interface,
// not passed on to children.
class Listener {
 public:
  // The port stays 0 if any step fails, so failure shows only through port(), which a caller must
  // check before using it.
  Listener() {
    // Close-on-exec keeps the descriptor out of the launched script, so the pid the script has to
    // report is that of this test process.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The steps depend on this order, and || stops at the first failure. The address still has
    // port 0 at bind, which lets the kernel pick a free one; getsockname then writes the chosen
    // port back into the same structure.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_fd, 1) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    m_port = ntohs(address.sin_port);
  }
  ~Listener() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor a second time.
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
};

TEST(DemoServer, StopsWithStatusOneNamingTheProgramThatHoldsThePort) {
  Listener holder;
  ASSERT_NE(holder.port(), 0);
  TempDir out;
  ProcessOptions options;
  options.env = {{"DEMO_OUT", out.path()}, {"DEMO_SERVER_PORT", std::to_string(holder.port())}};
  options.timeoutSeconds = 60;
  const auto result =
      kelvane::test::runProcess({kelvane::test::sourcePath("scripts/demo-server"), KELVANE_BINARY_DIR}, options);
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  const std::string port = std::to_string(holder.port());
  // The expected pid is this process's own, because the socket was opened here and not by a helper
  // program.
  EXPECT_NE(result.out.find("kelvaneSrv not started: another program holds port " + port + ": pid " +
                            std::to_string(::getpid()) + " ("),
            std::string::npos)
      << result.out << result.err;
  EXPECT_NE(result.out.find("DEMO_SERVER_PORT"), std::string::npos) << result.out;
  // Nothing was started.
  EXPECT_FALSE(kelvane::test::fileExists(out.file("kelvaneSrv/console.log")));
  EXPECT_FALSE(kelvane::test::fileExists(out.file("kelvaneSrv/stdout.txt")));
}

}  // namespace
