/*
 * A top-level window around one 3-D view that can be closed while code is still running inside it.
 * CloseNow marks the frame closed and tells the console at once, but destruction waits until the
 * busy count is back at zero. Either CloseNow or the last BusyScope calls Destroy, and
 * m_bDestroyed keeps the second from repeating it.
 */
#include "CClientFrame.h"

#include "C3DView.h"
#include "CServerConsole.h"

#include <wx/msgdlg.h>

CClientFrame::CClientFrame(CServerConsole* console, int id, const wxString& title, const wxPoint& pos,
                           const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, pos, size), m_pConsole(console), m_iClientID(id) {
  m_pView = new C3DView(this, wxPoint(0, 0), GetClientSize(), console);
  Bind(wxEVT_SIZE, &CClientFrame::OnSize, this);
  Bind(wxEVT_CLOSE_WINDOW, &CClientFrame::OnClose, this);
}

CClientFrame::~CClientFrame() = default;

void CClientFrame::OnSize(wxSizeEvent&) {
  const wxSize client = GetClientSize();
  m_pView->SetSize(wxDefaultCoord, wxDefaultCoord, client.GetWidth(), client.GetHeight(), wxSIZE_USE_EXISTING);
}

void CClientFrame::OnClose(wxCloseEvent& event) {
  if (m_bClosed) return;
  if (event.CanVeto()) {
    int answer = wxNO;
    {
      // The question runs the event loop; a forced close meanwhile must not
      // delete the window under this handler.
      BusyScope busy(this);
      answer = wxMessageBox("Client didn't request to close the window.Do you really want to close it now?",
                            "Warning!", wxYES_NO | wxCENTRE, this);
      // A forced close during the question has already told the console and hidden the frame;
      // leaving this block ends the scope, which may then destroy it.
      if (m_bClosed) return;
    }
    if (answer != wxYES) {
      event.Veto();
      return;
    }
  }
  CloseNow();
}

void CClientFrame::CloseNow() {
  m_bClosed = true;
  if (m_pConsole) m_pConsole->OnClientFrameClosed(m_iClientID);
  if (m_iBusy > 0) {
    Hide();  // destroyed when the last busy scope ends
    return;
  }
  m_bDestroyed = true;
  Destroy();
}

CClientFrame::BusyScope::BusyScope(CClientFrame* frame) : m_pFrame(frame) { ++m_pFrame->m_iBusy; }

CClientFrame::BusyScope::~BusyScope() {
  // Scopes can nest, so only the one that brings the count to zero acts.
  if (--m_pFrame->m_iBusy == 0 && m_pFrame->m_bClosed && !m_pFrame->m_bDestroyed) {
    m_pFrame->m_bDestroyed = true;
    m_pFrame->Destroy();
  }
}
