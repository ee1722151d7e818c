// The server's own window: the log, the list of client windows, the (empty)
// task list, the listening socket with the request cycle of every connection,
// and the server's own command table.
#pragma once

#include "ServerSettings.h"

#include <wx/frame.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CClientFrame;
class CParametersMap;
class wxListBox;
class wxListCtrl;
class wxSocketBase;
class wxSocketEvent;
class wxSocketServer;
class wxTextCtrl;

// The console's record of one client window.
struct ClientIDData {
  CClientFrame* pFrame = nullptr;
};

class CServerConsole : public wxFrame {
 public:
  using HashMapClients = std::map<int, ClientIDData>;
  using ServerCommand = bool (*)(ClientIDData* client, CParametersMap& in, CParametersMap& out,
                                 CServerConsole* console);
  using HashMapCommandHandlers = std::unordered_map<std::string, ServerCommand>;

  CServerConsole(const wxString& title, const wxPoint& pos, const wxSize& size,
                 const kelvane::ServerSettings& settings = kelvane::ServerSettings());
  ~CServerConsole() override;

  // Creates a client window and returns its id; an id below 0 takes the next
  // free one. -1 when no window can be created under that id: it is already
  // open, or it is the largest int (the id after it would not exist).
  int CreateNewClient(int id);
  bool IsClientIDValid(int id) const;
  // Called by a closing client window: drops its list row and table entry.
  void OnClientFrameClosed(int id);

  // The log window keeps this many of the most recent lines, so that a long
  // session does not grow the server; the log mirror file gets every line.
  static constexpr long kLogLinesKept = 10000;

  // Appends the text and a line break to the log, dropping its oldest lines
  // beyond kLogLinesKept.
  void Log(const wxString& text);
  // The lines the log window holds.
  long GetLogLineCount() const { return m_lLogLines; }

  // The names of the server's own commands, in table order (without the
  // test-only commands).
  static std::vector<std::string> GetCommandNames();

  // The server's own table; false (with "Unknown command") for other names.
  bool ProcessClientCommand(ClientIDData* client, const char* name, CParametersMap& in, CParametersMap& out);

  // Command header, command, block, dispatch and reply for the window of that
  // id. True when the reply went out and the byte stream is still in step, so
  // that the connection can carry the next exchange.
  bool ReceiveClientCommand(int windowId, wxSocketBase* socket);

  int GetNumClients() const { return static_cast<int>(m_Clients.size()); }
  CClientFrame* GetClientFrame(int id) const;
  bool IsListening() const { return m_pServer != nullptr; }
  bool IsClosing() const { return m_bClosing; }
  wxTextCtrl* GetLogCtrl() const { return m_pLog; }
  wxListBox* GetClientsList() const { return m_pClientsList; }
  wxListCtrl* GetTasksList() const { return m_pTasksList; }

 private:
  // One accepted connection. It is destroyed only when no exchange runs on
  // it: a loss seen during one of its waits is only marked.
  struct Connection {
    wxSocketBase* socket = nullptr;
    bool busy = false;          // an exchange is running on it
    bool lost = false;          // gone; destroyed when its exchange returns
    bool deaf = false;          // named no window: later input is drained, never served
    bool inputPending = false;  // input arrived while it could not be served
  };

  // Counts the exchanges and questions that the call stack is inside. The
  // console is destroyed only when none is left, so no wait returns into a
  // deleted console.
  class BusyScope {
   public:
    explicit BusyScope(CServerConsole* console);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    CServerConsole* m_pConsole;
  };

  void SetupCommandHandlers();
  static bool CommandMessage(ClientIDData* client, CParametersMap& in, CParametersMap& out, CServerConsole* console);
  static bool CommandClose(ClientIDData* client, CParametersMap& in, CParametersMap& out, CServerConsole* console);
  static bool CommandGetNumWindows(ClientIDData* client, CParametersMap& in, CParametersMap& out,
                                   CServerConsole* console);
  static bool CommandTestEcho(ClientIDData* client, CParametersMap& in, CParametersMap& out, CServerConsole* console);
  static bool CommandTestLogLines(ClientIDData* client, CParametersMap& in, CParametersMap& out,
                                  CServerConsole* console);

  void OnServerEvent(wxSocketEvent& event);
  void AcceptConnection();
  void OnSocketEvent(wxSocketEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnClose(wxCloseEvent& event);

  Connection* FindConnection(long serial);
  void ServeInput(long serial);
  bool ServeExchange(Connection* connection);
  void FinishExchange(long serial, bool keepOpen);
  void ServePendingInput();
  void SchedulePendingInput();
  void DestroyConnection(long serial);
  bool RunCommand(int windowId, CClientFrame* frame, const std::string& name, CParametersMap& in,
                  CParametersMap& out);
  ClientIDData* FindClient(int id, const CClientFrame* frame);
  void BeginClose();
  void FinishClose();

  static const std::pair<const char*, ServerCommand> m_CommandHandlersArray[];

  wxTextCtrl* m_pLog = nullptr;
  wxListBox* m_pClientsList = nullptr;
  wxListCtrl* m_pTasksList = nullptr;
  wxSocketServer* m_pServer = nullptr;  // destroyed with the console
  HashMapClients m_Clients;
  HashMapCommandHandlers m_CommandHandlers;
  int m_iNextClientID = 0;
  long m_lLogLines = 0;  // line breaks in the log window

  kelvane::ServerSettings m_Settings;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_pLogMirror{nullptr, &std::fclose};
  std::map<long, std::unique_ptr<Connection>> m_Connections;
  long m_lNextConnectionSerial = 1;
  int m_iBusy = 0;
  bool m_bAsking = false;
  bool m_bClosing = false;
  bool m_bDestroyed = false;
  bool m_bPendingScheduled = false;
};
