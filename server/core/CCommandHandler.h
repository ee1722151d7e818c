// Base of every object that accepts commands, and the static command tables
// that map a command name to a member function.
#pragma once

#include <functional>

class CParametersMap;

class CCommandHandler {
 public:
  // A handler is a small function that calls one member function of the
  // owning class on the object, cast down properly (the owner may have
  // CCommandHandler as a second base, as the GL view does).
  using Handler = bool (*)(CCommandHandler& self, CParametersMap& in, CParametersMap& out);
  struct CommandHandlerEntry {
    const char* name;  // lower case; null ends a table
    Handler handler;
  };

  virtual ~CCommandHandler() = default;

  // Searches this object's own table (case-insensitive, whole name). True when
  // an entry with a handler ran; its result goes to *handled. False, *handled
  // untouched, when nothing matched or the entry has no handler.
  virtual bool ProcessCommand(const char* name, bool* handled, CParametersMap& in, CParametersMap& out);
  virtual const CommandHandlerEntry* GetHandlersTable() const;

 protected:
  bool CommandTest(CParametersMap& in, CParametersMap& out);

 private:
  static const CommandHandlerEntry m_HandlersTable[];
};

namespace kelvane::detail {
template <typename T>
struct CommandOwner;
template <typename C>
struct CommandOwner<bool (C::*)(CParametersMap&, CParametersMap&)> {
  using type = C;
};
template <auto Method>
bool CallCommand(CCommandHandler& self, CParametersMap& in, CParametersMap& out) {
  using Owner = typename CommandOwner<decltype(Method)>::type;
  return (static_cast<Owner&>(self).*Method)(in, out);
}
}  // namespace kelvane::detail

// Builds a table entry from a member function of a class derived from CCommandHandler.
#define KELVANE_COMMAND(name, method) \
  CCommandHandler::CommandHandlerEntry { name, &kelvane::detail::CallCommand<&method> }
#define KELVANE_COMMAND_END \
  CCommandHandler::CommandHandlerEntry { nullptr, nullptr }

// The dispatch chain of one command, free of the GUI so that it can be tested
// with fake handlers: the view's table, then the scene's, then the actor named
// by "actor", then the server's own table.
namespace kelvane {

using ActorLookup = std::function<CCommandHandler*(int id)>;

// The scene's half: its own table, then the actor named by the integer
// "actor". An unknown id appends "Invalid actor id" to "error" and gives false.
bool DispatchSceneCommand(CCommandHandler& scene, const ActorLookup& findActor, const char* name,
                          bool* handled, CParametersMap& in, CParametersMap& out);

// The view's half: its own table, then the scene (through sceneDispatch);
// onSceneHandled runs (the view's repaint) whenever the scene took the command.
bool DispatchViewCommand(CCommandHandler& view,
                         const std::function<bool(const char*, bool*, CParametersMap&, CParametersMap&)>& sceneDispatch,
                         const std::function<void()>& onSceneHandled, const char* name, bool* handled,
                         CParametersMap& in, CParametersMap& out);

}  // namespace kelvane
