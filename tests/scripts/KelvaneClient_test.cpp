// scripts/kelvane-client started before the server it talks to.
#include "KelvaneTestClient.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>

using kelvane::test::ProcessOptions;
using kelvane::test::TempDir;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The client is started first; once it has said that it waits (read through
// a pipe, so nothing depends on timing), the server is started, and the
// client's request goes through.
TEST(KelvaneClient, WaitsForAServerThatIsStillStarting) {
  TempDir dir;
  const std::string script = R"(
set -e
mkfifo "$DIR/said"
"$CLIENT" --wait 120 -1 get_num_windows > "$DIR/client.out" 2> "$DIR/said" &
client=$!
exec 3< "$DIR/said"
read -r line <&3
echo "client said: $line"
"$WRAPPER" "$SERVER" > "$DIR/server.log" 2>&1 &
server=$!
status=0
wait $client || status=$?
echo "client status $status"
cat "$DIR/client.out"
kill $(pgrep -x -P $server kelvaneSrv) 2> /dev/null || true
wait $server || true
)";
  ProcessOptions options;
  const unsigned short port = kelvane::test::FindFreePort();
  options.env = {{"DIR", dir.path()},
                 {"CLIENT", kelvane::test::sourcePath("scripts/kelvane-client")},
                 {"WRAPPER", kelvane::test::sourcePath("scripts/with-xvfb")},
                 {"SERVER", kelvane::test::programPath("server/kelvaneSrv")},
                 {"KELVANE_TEST_PORT", std::to_string(port)}};
  options.timeoutSeconds = 180;
  const auto r = kelvane::test::runProcess({"bash", "-c", script}, options);
  ASSERT_FALSE(r.timedOut) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "client said: kelvane-client: waiting up to 120 s for kelvaneSrv on port " +
                             std::to_string(port)))
      << r.out;
  EXPECT_TRUE(has(r.out, "client status 0\n")) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "window 0  get_num_windows  status 1\n  n = 1\n")) << r.out;
}

// Without a server, the client gives up after its wait with status 1; with
// --wait 0 it tries once and says nothing of waiting.
TEST(KelvaneClient, GivesUpWithStatusOneWhenNothingListens) {
  const unsigned short port = kelvane::test::FindFreePort();
  ProcessOptions options;
  options.timeoutSeconds = 60;
  const auto once = kelvane::test::runProcess(
      {kelvane::test::sourcePath("scripts/kelvane-client"), "--port", std::to_string(port), "--wait", "0", "-1",
       "get_num_windows"},
      options);
  EXPECT_EQ(once.exitCode, 1);
  EXPECT_TRUE(has(once.err, "Connection refused")) << once.err;
  EXPECT_FALSE(has(once.err, "waiting")) << once.err;
  const auto bad = kelvane::test::runProcess(
      {kelvane::test::sourcePath("scripts/kelvane-client"), "--wait", "-1", "-1", "get_num_windows"}, options);
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_TRUE(has(bad.err, "--wait must be 0 or more seconds")) << bad.err;
}

}  // namespace
