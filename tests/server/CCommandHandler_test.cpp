/*
 * Sends commands through a chain of fake handlers and checks which one ran, what came back and how
 * many repaints were asked for. RunChain builds a view, a scene and two actors and gives the name
 * to DispatchViewCommand, whose callback passes it to the scene's ProcessCommand; that one calls
 * DispatchSceneCommand with a lookup for actors. The handlers note themselves in the global
 * g_calls, which RunChain clears first and copies into its Outcome. If the dispatcher reports the
 * command as not taken, a small branch in RunChain plays the server's table.
 */
#include "CCommandHandler.h"
#include "CParametersMap.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;  // which handler ran, in order

// A class without a table of its own answers the base table's "test".
class Bare : public CCommandHandler {};

// Shares the name "shared" with FakeScene, so the recorded call shows which of the two was asked
// first.
class FakeView : public CCommandHandler {
 public:
  // Replaces the base table instead of adding to it, which is why "test" is unknown to this class
  // but still answered by Bare.
  const CommandHandlerEntry* GetHandlersTable() const override { return m_table; }
  bool CommandSetSize(CParametersMap&, CParametersMap&) { g_calls.push_back("view.set_size"); return true; }
  bool CommandShared(CParametersMap&, CParametersMap&) { g_calls.push_back("view.shared"); return true; }
  static const CommandHandlerEntry m_table[];
};
// The table is handed over as a bare pointer without a length, so the end entry has to stay last.
const CCommandHandler::CommandHandlerEntry FakeView::m_table[] = {
    KELVANE_COMMAND("set_size", FakeView::CommandSetSize),
    KELVANE_COMMAND("shared", FakeView::CommandShared),
    CCommandHandler::CommandHandlerEntry{"no_handler", nullptr},
    KELVANE_COMMAND_END,
};

class FakeActor : public CCommandHandler {
 public:
  const CommandHandlerEntry* GetHandlersTable() const override { return m_table; }
  bool CommandGet(CParametersMap&, CParametersMap& out) { g_calls.push_back("actor.get"); out.SetInt("id", 32); return true; }
  // Returns false although the command was found: the chain must stop here and keep "bad" as the
  // only error.
  bool CommandFail(CParametersMap&, CParametersMap& out) { g_calls.push_back("actor.fail"); out.AppendString("error", "bad"); return false; }
  static const CommandHandlerEntry m_table[];
};
const CCommandHandler::CommandHandlerEntry FakeActor::m_table[] = {
    KELVANE_COMMAND("get", FakeActor::CommandGet),
    KELVANE_COMMAND("fail", FakeActor::CommandFail),
    KELVANE_COMMAND_END,
};

class FakeScene : public CCommandHandler {
 public:
  const CommandHandlerEntry* GetHandlersTable() const override { return m_table; }
  // The lookup answers null for an id that is not in the map; the dispatcher then notes "Invalid
  // actor id" and leaves the command untaken.
  bool ProcessCommand(const char* name, bool* handled, CParametersMap& in, CParametersMap& out) override {
    return kelvane::DispatchSceneCommand(*this, [this](int id) -> CCommandHandler* {
      auto it = actors.find(id);
      return it == actors.end() ? nullptr : it->second.get();
    }, name, handled, in, out);
  }
  bool CommandShared(CParametersMap&, CParametersMap&) { g_calls.push_back("scene.shared"); return true; }
  bool CommandGetNumActors(CParametersMap&, CParametersMap&) { g_calls.push_back("scene.get_num_actors"); return true; }
  std::map<int, std::unique_ptr<CCommandHandler>> actors;
  static const CommandHandlerEntry m_table[];
};
const CCommandHandler::CommandHandlerEntry FakeScene::m_table[] = {
    KELVANE_COMMAND("shared", FakeScene::CommandShared),
    KELVANE_COMMAND("get_num_actors", FakeScene::CommandGetNumActors),
    KELVANE_COMMAND_END,
};

// The request cycle's whole chain: view, scene, actor, then the server table.
struct Outcome {
  bool handled;
  std::vector<std::string> calls;
  std::string error;
  int repaints;
};

Outcome RunChain(const char* name, const std::map<std::string, std::string>& inputs) {
  g_calls.clear();
  FakeView view;
  FakeScene scene;
  scene.actors[32] = std::make_unique<FakeActor>();
  scene.actors[1] = std::make_unique<Bare>();
  int repaints = 0;
  CParametersMap in, out;
  for (const auto& [k, v] : inputs) in.SetString(k, v);
  // Starts false because a search without a match leaves the flag as it was.
  bool handled = false;
  const bool viewTook = kelvane::DispatchViewCommand(
      view, [&](const char* n, bool* h, CParametersMap& i, CParametersMap& o) { return scene.ProcessCommand(n, h, i, o); },
      [&] { ++repaints; }, name, &handled, in, out);
  // Being taken and being handled differ. "fail" is taken with handled false; a test of handled
  // here would add "Unknown command" to its "bad".
  if (!viewTook) {
    // The server's own table, as the console answers it.
    if (std::string(name) == "get_num_windows") {
      g_calls.push_back("server.get_num_windows");
      handled = true;
    } else {
      // Appends, so an earlier message survives: actor 999 gives "Invalid actor id, Unknown
      // command".
      out.AppendString("error", "Unknown command");
    }
  }
  std::string error;
  out.GetString("error", &error);
  return {handled, g_calls, error, repaints};
}

TEST(CommandChain, Table) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> in;
    bool handled;
    std::vector<std::string> calls;
    const char* error;
    int repaints;
  };
  // A repaint is expected once when the scene or an actor takes the command, even if the handler
  // fails, and not when the view or the server answers. An "actor" of "x" is no number and counts
  // as not given, hence no "Invalid actor id" there.
  const Case cases[] = {
      {"set_size", {}, true, {"view.set_size"}, "", 0},
      {"SET_SIZE", {}, true, {"view.set_size"}, "", 0},
      {"shared", {}, true, {"view.shared"}, "", 0},  // the view wins over the scene
      {"get_num_actors", {{"actor", "32"}}, true, {"scene.get_num_actors"}, "", 1},  // id ignored
      {"get", {{"actor", "32"}}, true, {"actor.get"}, "", 1},
      {"fail", {{"actor", "32"}}, false, {"actor.fail"}, "bad", 1},
      {"get", {{"actor", "999"}}, false, {}, "Invalid actor id, Unknown command", 0},
      {"get_num_windows", {{"actor", "999"}}, true, {"server.get_num_windows"}, "Invalid actor id", 0},
      {"get", {}, false, {}, "Unknown command", 0},
      {"test", {}, false, {}, "Unknown command", 0},             // every chain class has its own table
      {"test", {{"actor", "1"}}, true, {}, "", 1},               // a class without one answers "test"
      {"no_handler", {}, false, {}, "Unknown command", 0},       // an entry without handler: not taken
      {"get", {{"actor", "32.4"}}, true, {"actor.get"}, "", 1},  // "actor" read with GetInt
      {"get", {{"actor", "x"}}, false, {}, "Unknown command", 0},
  };
  for (const auto& c : cases) {
    const Outcome o = RunChain(c.name, c.in);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(o.handled, c.handled);
    EXPECT_EQ(o.calls, c.calls);
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(o.repaints, c.repaints);
  }
}

TEST(CommandChain, TableSearchLeavesTheFlagWhenNothingMatches) {
  FakeView view;
  CParametersMap in, out;
  // Starts true so that an untouched flag can be told from one set to false.
  bool handled = true;
  EXPECT_FALSE(view.ProcessCommand("nothing", &handled, in, out));
  EXPECT_TRUE(handled);
  EXPECT_FALSE(view.ProcessCommand(nullptr, &handled, in, out));  // null compares as ""
  // A longer name that merely begins like an entry must not match it.
  EXPECT_FALSE(view.ProcessCommand("set_sizeX", &handled, in, out));
}

}  // namespace
