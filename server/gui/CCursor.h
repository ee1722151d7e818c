// The 3-D cursor (actor id 1): a point drawn as six short axes, and the actor
// and mesh vertex the user selected with it.
#pragma once

#include "CActor.h"

class CCursor : public CActor {
 public:
  static const char* const pszClassName;  // "cursor"

  CCursor(const SceneInfo* info, int id);

  // Its own table ("get_selection", "set_selection") replaces "set" and "get".
  const CommandHandlerEntry* GetHandlersTable() const override;
  const char* GetClassName() const override { return pszClassName; }
  void Render() override { DrawArrows(); }

  // Called after the cursor moved to a clicked point: remembers the actor and,
  // for a mesh, the vertex nearest to the cursor in the mesh's own coordinates.
  // Null clears the selection.
  void OnSelectActor(CActor* actor);

  int GetSelectedActor() const { return m_iSelectedActor; }
  int GetSelectedVertex() const { return m_iSelectedVertex; }

 private:
  bool CommandGetSelection(CParametersMap& in, CParametersMap& out);
  bool CommandSetSelection(CParametersMap& in, CParametersMap& out);
  void DrawArrows();

  int m_iSelectedActor = -1;
  int m_iSelectedVertex = -1;

  static const CommandHandlerEntry m_HandlersTable[];
};
