// The interaction's view of a C3DView: its GL context, scene, size, log,
// repaint and pointer. Picking and unprojection are handed in by the view.
#pragma once

#include "CViewInteraction.h"

#include <functional>

class C3DView;

class CViewInteractionHost : public CViewInteraction::Host {
 public:
  using Picker = std::function<CActor*(int x, int y)>;
  using Unprojector = std::function<bool(int x, int y, double* ox, double* oy, double* oz)>;

  // The view must outlive this object (the view owns it).
  CViewInteractionHost(C3DView* view, Picker pick, Unprojector unproject);

  bool MakeCurrent() override;
  CScene* GetScene() override;
  wxSize GetViewSize() const override;
  CActor* FindClickedActor(int x, int y) override;
  bool UnProject(int x, int y, double* ox, double* oy, double* oz) override;
  // A line of the console's log (nothing when the console is gone).
  void Log(const wxString& text) override;
  void Repaint() override;
  void SetPointer(wxStockCursor shape) override;

 private:
  C3DView* m_pView;
  Picker m_Pick;
  Unprojector m_UnProject;
};
