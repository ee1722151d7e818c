/*
 * Passes the interaction's requests on to a C3DView, except picking and unprojection, which go to
 * the two callables given to the constructor.
 */
#include "CViewInteractionHost.h"

#include "C3DView.h"
#include "CServerConsole.h"

CViewInteractionHost::CViewInteractionHost(C3DView* view, Picker pick, Unprojector unproject)
    : m_pView(view), m_Pick(std::move(pick)), m_UnProject(std::move(unproject)) {}

bool CViewInteractionHost::MakeCurrent() { return m_pView->EnsureInitialized(); }

CScene* CViewInteractionHost::GetScene() { return m_pView->GetScene(); }

wxSize CViewInteractionHost::GetViewSize() const { return m_pView->GetClientSize(); }

// Without a picker every click counts as one on empty space.
CActor* CViewInteractionHost::FindClickedActor(int x, int y) { return m_Pick ? m_Pick(x, y) : nullptr; }

bool CViewInteractionHost::UnProject(int x, int y, double* ox, double* oy, double* oz) {
  return m_UnProject && m_UnProject(x, y, ox, oy, oz);
}

void CViewInteractionHost::Log(const wxString& text) {
  // Without a console the text is dropped.
  if (CServerConsole* console = m_pView->GetConsole()) console->Log(text);
}

// Refresh only queues a paint event, so drawing happens after the handler returns.
void CViewInteractionHost::Repaint() { m_pView->Refresh(false); }

void CViewInteractionHost::SetPointer(wxStockCursor shape) { m_pView->SetCursor(wxCursor(shape)); }
