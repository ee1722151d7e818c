/*
 * Finds the handler for a command name and passes the command along a chain until some object
 * takes it. ProcessCommand searches the table that the virtual GetHandlersTable returns. The two
 * dispatch functions try the view or the scene first and go further only when it did not take the
 * command. The return value tells whether the command was taken, and *handled carries the
 * handler's own result.
 */
#include "CCommandHandler.h"

#include "CParametersMap.h"

namespace {
// ASCII, whole-string, case-insensitive; a null name compares as "".
bool EqualsIgnoreCase(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  for (; *a && *b; ++a, ++b) {
    char ca = *a, cb = *b;
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  // At least one string has ended here, so they match only if both have: "set" against "sets"
  // compares the end with 's' and fails.
  return *a == *b;
}
}  // namespace

const CCommandHandler::CommandHandlerEntry CCommandHandler::m_HandlersTable[] = {
    KELVANE_COMMAND("test", CCommandHandler::CommandTest),
    KELVANE_COMMAND_END,
};

const CCommandHandler::CommandHandlerEntry* CCommandHandler::GetHandlersTable() const { return m_HandlersTable; }

bool CCommandHandler::CommandTest(CParametersMap&, CParametersMap&) { return true; }

bool CCommandHandler::ProcessCommand(const char* name, bool* handled, CParametersMap& in, CParametersMap& out) {
  const CommandHandlerEntry* table = GetHandlersTable();
  if (!table) return false;
  for (; table->name; ++table) {
    if (!EqualsIgnoreCase(table->name, name)) continue;
    if (!table->handler) return false;
    const bool result = table->handler(*this, in, out);
    if (handled) *handled = result;
    return true;
  }
  return false;
}

namespace kelvane {

bool DispatchSceneCommand(CCommandHandler& scene, const ActorLookup& findActor, const char* name,
                          bool* handled, CParametersMap& in, CParametersMap& out) {
  // The qualified call bypasses an override of ProcessCommand, so an override that itself calls
  // this function does not recurse; GetHandlersTable is still chosen by the object's class.
  if (scene.CCommandHandler::ProcessCommand(name, handled, in, out)) return true;
  int actorId = 0;
  if (!in.GetInt("actor", &actorId)) return false;
  CCommandHandler* actor = findActor ? findActor(actorId) : nullptr;
  if (!actor) {
    out.AppendString("error", "Invalid actor id");
    return false;
  }
  return actor->ProcessCommand(name, handled, in, out);
}

bool DispatchViewCommand(CCommandHandler& view,
                         const std::function<bool(const char*, bool*, CParametersMap&, CParametersMap&)>& sceneDispatch,
                         const std::function<void()>& onSceneHandled, const char* name, bool* handled,
                         CParametersMap& in, CParametersMap& out) {
  if (view.CCommandHandler::ProcessCommand(name, handled, in, out)) return true;
  if (!sceneDispatch || !sceneDispatch(name, handled, in, out)) return false;
  // Runs even when the scene's handler reported failure through *handled.
  if (onSceneHandled) onSceneHandled();
  return true;
}

}  // namespace kelvane
