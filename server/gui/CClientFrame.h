// A client window: a top-level frame (not a child of the console) holding
// one 3-D view, addressed by clients through its id.
#pragma once

#include <wx/frame.h>
#include <wx/weakref.h>

class C3DView;
class CServerConsole;

class CClientFrame : public wxFrame {
 public:
  CClientFrame(CServerConsole* console, int id, const wxString& title, const wxPoint& pos, const wxSize& size);
  ~CClientFrame() override;

  int GetClientID() const { return m_iClientID; }
  C3DView* GetView() const { return m_pView; }
  // True once the window has left the console's table (it may still be on
  // its way to destruction).
  bool IsClosed() const { return m_bClosed; }

  // Held while a command or a question runs in this window. A close meanwhile
  // takes the window off the console at once and hides it, but destroys it
  // only when the last scope ends, so nothing returns into a deleted window.
  class BusyScope {
   public:
    explicit BusyScope(CClientFrame* frame);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    CClientFrame* m_pFrame;
  };

 private:
  void OnSize(wxSizeEvent& event);
  void OnClose(wxCloseEvent& event);
  void CloseNow();

  wxWeakRef<CServerConsole> m_pConsole;
  int m_iClientID;
  C3DView* m_pView = nullptr;  // child window, destroyed with the frame
  int m_iBusy = 0;
  bool m_bClosed = false;
  bool m_bDestroyed = false;
};
