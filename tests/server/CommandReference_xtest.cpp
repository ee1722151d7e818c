// docs/server-commands.md against the server itself: every command table and
// every property an actor's "get" replies must be listed there, and nothing
// that is not in them.
#include "CCursor.h"
#include "CServerConsole.h"
#include "GuiTestSupport.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kelvane::test::ViewWindow;
using Names = std::set<std::string>;

// One listed name, with what its line says of it.
struct Listed {
  bool setOnly = false;
  bool getOnly = false;
};

// The lists of the reference, by their markers ("commands: view",
// "properties: light", ...): the backquoted names at the start of each item,
// before its first " (" or " —".
std::map<std::string, std::map<std::string, Listed>> readReference() {
  std::map<std::string, std::map<std::string, Listed>> lists;
  std::istringstream text(kelvane::test::readFileText(kelvane::test::sourcePath("docs/server-commands.md")));
  std::string line, current;
  while (std::getline(text, line)) {
    if (line.rfind("<!-- ", 0) == 0 && line.size() > 9 && line.compare(line.size() - 4, 4, " -->") == 0) {
      current = line.substr(5, line.size() - 9);
      lists[current];
      continue;
    }
    if (current.empty()) continue;
    if (line.empty()) {
      current.clear();
      continue;
    }
    if (line.rfind("- ", 0) != 0) continue;
    std::string head = line.substr(2);
    for (const char* end : {" (", " \xE2\x80\x94"}) {
      const std::size_t at = head.find(end);
      if (at != std::string::npos) head = head.substr(0, at);
    }
    Listed what;
    what.setOnly = line.find("(`set` only)") != std::string::npos;
    what.getOnly = line.find("(`get` only)") != std::string::npos;
    for (std::size_t open = head.find('`'); open != std::string::npos; open = head.find('`', open)) {
      const std::size_t close = head.find('`', open + 1);
      if (close == std::string::npos) break;
      lists[current][head.substr(open + 1, close - open - 1)] = what;
      open = close + 1;
    }
  }
  return lists;
}

Names namesOf(const std::map<std::string, Listed>& list) {
  Names names;
  for (const auto& entry : list) names.insert(entry.first);
  return names;
}

Names tableNames(const CCommandHandler::CommandHandlerEntry* table) {
  Names names;
  for (const auto* e = table; e && e->name; ++e) names.insert(e->name);
  return names;
}

class CommandReference : public ::testing::Test {
 protected:
  // Text actors load their font from data/font.bmp, which the build puts
  // beside the server.
  void SetUp() override {
    reference = readReference();
    saved = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(kelvane::test::programPath("server")));
    window = std::make_unique<ViewWindow>(64, 64);
    ASSERT_TRUE(window->ready());
  }

  // The properties a "get" with "get_all" replies for the actor.
  Names replied(int actor) {
    CParametersMap in, out;
    in.SetInt("actor", actor);
    in.SetInt("get_all", 1);
    EXPECT_TRUE(window->Command("get", in, out)) << actor;
    Names names;
    for (const auto& entry : out.StringParams())
      if (entry.first != "error" && entry.first != "warning") names.insert(entry.first);
    for (const auto& entry : out.ArrayParams()) names.insert(entry.first);
    return names;
  }
  // What the reference says "get" replies for a class: the common
  // properties and its own, less those "set" alone takes.
  Names documentedGet(const std::string& className) {
    Names names;
    for (const std::string& list : {std::string("properties: common"), "properties: " + className})
      for (const auto& [name, what] : reference.at(list))
        if (!what.setOnly) names.insert(name);
    return names;
  }
  bool set(int actor, const std::string& name, const std::string& value) {
    CParametersMap in, out;
    in.SetInt("actor", actor);
    in.SetString(name, value);
    std::string error;
    return window->Command("set", in, out) && !out.GetString("error", &error);
  }

  void TearDown() override {
    window.reset();
    wxSetWorkingDirectory(saved);
  }

  std::map<std::string, std::map<std::string, Listed>> reference;
  wxString saved;
  std::unique_ptr<ViewWindow> window;
};

TEST_F(CommandReference, EveryCommandTableIsListed) {
  for (const char* list : {"commands: server", "commands: view", "commands: scene", "commands: actor",
                           "commands: mesh", "commands: cursor"})
    ASSERT_EQ(reference.count(list), 1u) << list;

  const std::vector<std::string> server = CServerConsole::GetCommandNames();
  EXPECT_EQ(namesOf(reference["commands: server"]), Names(server.begin(), server.end()));
  EXPECT_EQ(namesOf(reference["commands: view"]), tableNames(window->view()->GetHandlersTable()));
  EXPECT_EQ(namesOf(reference["commands: scene"]), tableNames(window->scene()->GetHandlersTable()));
  EXPECT_EQ(namesOf(reference["commands: cursor"]), tableNames(window->scene()->GetCursor()->GetHandlersTable()));
  // The camera and every class a client adds answer the actor commands; the
  // mesh has a table of its own.
  EXPECT_EQ(namesOf(reference["commands: actor"]), tableNames(window->scene()->GetActor(0)->GetHandlersTable()));
  for (const char* className : {"light", "polyline", "image", "text"}) {
    const int id = window->AddActor(className);
    ASSERT_GE(id, 0) << className;
    EXPECT_EQ(namesOf(reference["commands: actor"]), tableNames(window->scene()->GetActor(id)->GetHandlersTable()))
        << className;
  }
  const int mesh = window->AddActor("mesh");
  ASSERT_GE(mesh, 0);
  EXPECT_EQ(namesOf(reference["commands: mesh"]), tableNames(window->scene()->GetActor(mesh)->GetHandlersTable()));
}

TEST_F(CommandReference, EveryPropertyAGetRepliesIsListed) {
  EXPECT_EQ(replied(0), documentedGet("camera"));
  for (const char* className : {"light", "image", "text"}) {
    const int id = window->AddActor(className);
    ASSERT_GE(id, 0) << className;
    EXPECT_EQ(replied(id), documentedGet(className)) << className;
  }
  // A polyline replies its points, and a mesh its arrays, once they have some.
  const int line = window->AddActor("polyline");
  ASSERT_GE(line, 0);
  {
    CParametersMap in, out;
    in.SetInt("actor", line);
    in.SetArray("points", kelvane::test::MakeArray({0, 0, 0, 1, 1, 1}, 3));
    ASSERT_TRUE(window->Command("set", in, out));
  }
  EXPECT_EQ(replied(line), documentedGet("polyline"));
  const int mesh = window->AddActor("mesh");
  ASSERT_GE(mesh, 0);
  {
    CParametersMap in, out;
    in.SetInt("actor", mesh);
    ASSERT_TRUE(window->Command("cube", in, out));
  }
  EXPECT_EQ(replied(mesh), documentedGet("mesh"));
}

TEST_F(CommandReference, TheSetOnlyPropertiesAreTakenBySet) {
  EXPECT_TRUE(set(0, "frustum_height", "120"));
  const int light = window->AddActor("light");
  ASSERT_GE(light, 0);
  EXPECT_TRUE(set(light, "cutoff", "30"));
  const int image = window->AddActor("image");
  ASSERT_GE(image, 0);
  // A texture file that cannot be loaded is reported: the property is read.
  CParametersMap in, out;
  in.SetInt("actor", image);
  in.SetString("texture_file", "/nonexistent/picture.bmp");
  window->Command("set", in, out);
  std::string error;
  EXPECT_TRUE(out.GetString("error", &error));
  EXPECT_EQ(error, "Failed to load file");
}

}  // namespace
KELVANE_GUI_TEST_MAIN()
