#include "CServerConsole.h"

#include "C3DView.h"
#include "CClientFrame.h"
#include "CParametersMap.h"
#include "CRequestReader.h"
#include "CSocketTransport.h"
#include "ByteOrder.h"
#include "FrameCodec.h"

#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/socket.h>
#include <wx/textctrl.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int kServerEventId = 0;
constexpr int kSocketEventId = 1;

// Exchanges nest: every socket wait runs the event loop, which may start
// another connection's exchange. Beyond this depth new input waits until an
// exchange ends, so that many slow clients cannot exhaust the stack.
constexpr int kMaxNestedExchanges = 32;

// Wire text is bytes; show it as UTF-8 when it is valid, else byte for byte.
wxString FromWire(const std::string& text) {
  if (text.empty()) return wxString();
  wxString s = wxString::FromUTF8(text.data(), text.size());
  if (s.empty()) s = wxString(text.data(), wxConvISO8859_1, text.size());
  return s;
}

long SerialOf(void* clientData) { return static_cast<long>(reinterpret_cast<std::intptr_t>(clientData)); }
void* ClientDataOf(long serial) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(serial)); }

// True when bytes (or, on the listening socket, connections) are already
// waiting. The toolkit reports input only when it arrives while input
// notifications are on, so bytes that came in during an exchange would
// otherwise wait for ever.
bool HasWaitingBytes(wxSocketBase* socket, bool listening = false) {
  if (listening) {
    pollfd p{static_cast<int>(socket->GetSocket()), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  }
  char byte;
  return ::recv(socket->GetSocket(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

}  // namespace

const std::pair<const char*, CServerConsole::ServerCommand> CServerConsole::m_CommandHandlersArray[] = {
    {"message", &CServerConsole::CommandMessage},
    {"close", &CServerConsole::CommandClose},
    {"get_num_windows", &CServerConsole::CommandGetNumWindows},
};

// ---------------------------------------------------------------------------
// Construction, layout and closing

CServerConsole::CServerConsole(const wxString& title, const wxPoint& pos, const wxSize& size,
                               const kelvane::ServerSettings& settings)
    : wxFrame(nullptr, wxID_ANY, title, pos, size), m_Settings(settings) {
  if (!m_Settings.logMirrorPath.empty()) m_pLogMirror.reset(std::fopen(m_Settings.logMirrorPath.c_str(), "a"));

  m_pLog = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                          wxTE_MULTILINE | wxTE_READONLY);
  m_pClientsList = new wxListBox(this, wxID_ANY);
  m_pTasksList = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxLC_REPORT | wxLC_NO_HEADER | wxLC_HRULES);
  m_pTasksList->InsertColumn(0, "Tasks", wxLIST_FORMAT_LEFT);

  SetupCommandHandlers();
  m_iNextClientID = 0;

  Bind(wxEVT_SOCKET, &CServerConsole::OnServerEvent, this, kServerEventId);
  Bind(wxEVT_SOCKET, &CServerConsole::OnSocketEvent, this, kSocketEventId);
  Bind(wxEVT_SIZE, &CServerConsole::OnSize, this);
  Bind(wxEVT_CLOSE_WINDOW, &CServerConsole::OnClose, this);

  // Loopback only: clients run on this machine, and nothing else may reach
  // the server. No address reuse, so a second server cannot take the port.
  wxIPV4address address;
  address.LocalHost();
  address.Service(m_Settings.port);
  m_pServer = new wxSocketServer(address, wxSOCKET_NONE);
  if (m_pServer->IsOk()) {
    // The toolkit listens with a queue of 5; a burst of clients would see
    // their connections dropped and retried a second later.
    ::listen(static_cast<int>(m_pServer->GetSocket()), SOMAXCONN);
    Log("Server started\n");
    m_pServer->SetEventHandler(*this, kServerEventId);
    m_pServer->SetNotify(wxSOCKET_CONNECTION_FLAG);
    m_pServer->Notify(true);
  } else {
    Log("Error starting server\n");
    m_pServer->Destroy();
    m_pServer = nullptr;
  }
}

CServerConsole::~CServerConsole() {
  // Connections still open end with the console; their events must never
  // reach it again.
  for (auto& entry : m_Connections) entry.second->socket->Destroy();
  m_Connections.clear();
  if (m_pServer) m_pServer->Destroy();
  m_pServer = nullptr;
  m_Clients.clear();
  m_CommandHandlers.clear();
}

void CServerConsole::SetupCommandHandlers() {
  m_CommandHandlers.clear();
  for (const auto& entry : m_CommandHandlersArray) m_CommandHandlers[entry.first] = entry.second;
  // Only for tests and benchmarks that need a reply of a chosen size.
  if (m_Settings.testCommands) {
    m_CommandHandlers["test_echo"] = &CServerConsole::CommandTestEcho;
    m_CommandHandlers["test_log_lines"] = &CServerConsole::CommandTestLogLines;
  }
}

void CServerConsole::OnSize(wxSizeEvent&) {
  const wxSize client = GetClientSize();
  const int w = client.GetWidth();
  const int h = client.GetHeight();
  m_pClientsList->SetSize(wxDefaultCoord, wxDefaultCoord, w / 2, h / 4, wxSIZE_USE_EXISTING);
  m_pTasksList->SetSize(w / 2, 0, w / 2, h / 4);
  m_pTasksList->SetColumnWidth(0, m_pTasksList->GetClientSize().GetWidth());
  m_pLog->SetSize(0, h / 4, w, 3 * h / 4);
}

void CServerConsole::OnClose(wxCloseEvent& event) {
  if (m_bClosing) return;  // already on its way; it ends when the last exchange returns
  if (!m_Clients.empty() && event.CanVeto()) {
    if (m_bAsking) {
      event.Veto();
      return;
    }
    int answer = wxNO;
    {
      BusyScope busy(this);
      m_bAsking = true;
      answer = wxMessageBox("Do you really want to quit?", "Warning!", wxYES_NO | wxCENTRE, this);
      m_bAsking = false;
      if (m_bClosing) return;  // closed by force meanwhile; the scope's end finishes it
    }
    if (answer != wxYES) {
      event.Veto();
      return;
    }
  }
  BeginClose();
}

void CServerConsole::BeginClose() {
  m_bClosing = true;
  Hide();
  if (m_pServer) m_pServer->Notify(false);
  // Take the set of windows first: each one leaves the table as it closes.
  std::vector<wxWeakRef<CClientFrame>> frames;
  for (const auto& entry : m_Clients) frames.emplace_back(entry.second.pFrame);
  for (auto& frame : frames)
    if (frame) frame->Close(true);
  // Exchanges waiting for bytes give up at once; each one then sees the
  // console closing and closes its connection.
  for (auto& entry : m_Connections)
    if (entry.second->busy) entry.second->socket->InterruptWait();
  if (m_iBusy == 0) FinishClose();
}

void CServerConsole::FinishClose() {
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  Destroy();
}

CServerConsole::BusyScope::BusyScope(CServerConsole* console) : m_pConsole(console) { ++m_pConsole->m_iBusy; }

CServerConsole::BusyScope::~BusyScope() {
  if (--m_pConsole->m_iBusy == 0 && m_pConsole->m_bClosing) m_pConsole->FinishClose();
}

// ---------------------------------------------------------------------------
// Client windows

int CServerConsole::CreateNewClient(int id) {
  const bool chosen = id < 0;
  if (chosen) id = m_iNextClientID;
  if (id == INT_MAX || m_Clients.count(id)) return -1;
  auto* frame = new CClientFrame(this, id, wxString::Format("Kelvane %d", id), wxDefaultPosition, wxDefaultSize);
  m_pClientsList->Append(wxString::Format("%d", id), ClientDataOf(id));
  frame->Show();
  m_Clients[id] = ClientIDData{frame};
  // A window created without an id never gets one that any window had before.
  if (chosen)
    ++m_iNextClientID;
  else if (id >= m_iNextClientID)
    m_iNextClientID = id + 1;
  return id;
}

bool CServerConsole::IsClientIDValid(int id) const { return m_Clients.count(id) != 0; }

CClientFrame* CServerConsole::GetClientFrame(int id) const {
  const auto it = m_Clients.find(id);
  return it == m_Clients.end() ? nullptr : it->second.pFrame;
}

ClientIDData* CServerConsole::FindClient(int id, const CClientFrame* frame) {
  const auto it = m_Clients.find(id);
  if (it == m_Clients.end() || !frame || it->second.pFrame != frame) return nullptr;
  return &it->second;
}

void CServerConsole::OnClientFrameClosed(int id) {
  if (!m_Clients.count(id)) return;
  for (unsigned int row = 0; row < m_pClientsList->GetCount(); ++row) {
    if (SerialOf(m_pClientsList->GetClientData(row)) == id) {
      m_pClientsList->Delete(row);
      break;
    }
  }
  m_Clients.erase(id);
}

// ---------------------------------------------------------------------------
// Log

void CServerConsole::Log(const wxString& text) {
  const wxString line = text + "\n";
  if (m_pLogMirror) {
    const wxScopedCharBuffer utf8 = line.utf8_str();
    if (std::fwrite(utf8.data(), 1, utf8.length(), m_pLogMirror.get()) != utf8.length() ||
        std::fflush(m_pLogMirror.get()) != 0)
      m_pLogMirror.reset();  // the mirror is a convenience; the log itself goes on
  }
  m_pLog->AppendText(line);
  m_lLogLines += static_cast<long>(line.Freq('\n'));
  if (m_lLogLines > kLogLinesKept) {
    // The first excess lines go, up to and with their line breaks.
    const long excess = m_lLogLines - kLogLinesKept;
    const long end = m_pLog->XYToPosition(0, excess);
    if (end > 0) {
      m_pLog->Remove(0, end);
      m_lLogLines = kLogLinesKept;
    }
  }
}

// ---------------------------------------------------------------------------
// Server commands

std::vector<std::string> CServerConsole::GetCommandNames() {
  std::vector<std::string> names;
  for (const auto& entry : m_CommandHandlersArray) names.emplace_back(entry.first);
  return names;
}

bool CServerConsole::ProcessClientCommand(ClientIDData* client, const char* name, CParametersMap& in,
                                          CParametersMap& out) {
  const auto it = m_CommandHandlers.find(name ? name : "");
  if (it == m_CommandHandlers.end()) {
    out.AppendString("error", "Unknown command");
    Log("Unknown command\n");
    return false;
  }
  return it->second(client, in, out, this);
}

bool CServerConsole::CommandMessage(ClientIDData* client, CParametersMap& in, CParametersMap& out,
                                    CServerConsole*) {
  std::string text;
  if (!in.GetString("message", &text)) {
    out.SetString("error", "No 'message' field");
    return false;
  }
  // The box runs the event loop: the window may close meanwhile (it stays
  // alive until this command returns), and the client record may go.
  CClientFrame* frame = client->pFrame;
  frame->Raise();
  wxMessageBox(FromWire(text), "Message", wxOK | wxCENTRE, frame);
  return true;
}

bool CServerConsole::CommandClose(ClientIDData* client, CParametersMap&, CParametersMap&, CServerConsole* console) {
  for (const auto& entry : console->m_Clients) {
    if (entry.second.pFrame == client->pFrame) {
      entry.second.pFrame->Close(true);  // takes the entry out of the table
      return true;
    }
  }
  return false;
}

bool CServerConsole::CommandGetNumWindows(ClientIDData*, CParametersMap&, CParametersMap& out,
                                          CServerConsole* console) {
  out.SetInt("n", console->GetNumClients());
  return true;
}

// The lines the log window holds: "lines" as counted while appending,
// "control_lines" as the text control itself counts them.
bool CServerConsole::CommandTestLogLines(ClientIDData*, CParametersMap&, CParametersMap& out,
                                         CServerConsole* console) {
  out.SetInt("lines", static_cast<int>(console->GetLogLineCount()));
  out.SetInt("control_lines", console->GetLogCtrl()->GetNumberOfLines());
  return true;
}

bool CServerConsole::CommandTestEcho(ClientIDData*, CParametersMap& in, CParametersMap& out, CServerConsole*) {
  for (const auto& entry : in.StringParams()) out.SetString(entry.first, entry.second);
  for (const auto& entry : in.ArrayParams())
    if (entry.second) out.SetArray(entry.first, std::make_unique<CDoubleArray>(*entry.second));
  // "fill" = n adds an array of n zeros, for replies of a chosen size.
  int fill = 0;
  if (in.GetInt("fill", &fill) && fill > 0) {
    auto array = std::make_unique<CDoubleArray>();
    if (!array->Create(1, fill)) {
      out.SetString("error", "Not enough memory");
      return false;
    }
    out.SetArray("fill", std::move(array));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Connections

CServerConsole::Connection* CServerConsole::FindConnection(long serial) {
  const auto it = m_Connections.find(serial);
  return it == m_Connections.end() ? nullptr : it->second.get();
}

void CServerConsole::DestroyConnection(long serial) {
  const auto it = m_Connections.find(serial);
  if (it == m_Connections.end()) return;
  it->second->socket->Destroy();  // deleted when idle, after its pending events
  m_Connections.erase(it);
}

void CServerConsole::OnServerEvent(wxSocketEvent&) {
  if (!m_pServer || m_bClosing) return;
  // One event may stand for several waiting connections; take them all, so
  // that the small listen queue does not fill up under many clients.
  do {
    AcceptConnection();
  } while (m_pServer && !m_bClosing && HasWaitingBytes(m_pServer, /*listening=*/true));
}

void CServerConsole::AcceptConnection() {
  wxSocketBase* socket = m_pServer->Accept(false);
  if (!socket) {
    Log("Error: couldn't accept a connection");
    return;
  }
  Log("New client connection accepted");
  const long serial = m_lNextConnectionSerial++;
  auto connection = std::make_unique<Connection>();
  connection->socket = socket;
  m_Connections[serial] = std::move(connection);
  socket->SetClientData(ClientDataOf(serial));
  socket->SetEventHandler(*this, kSocketEventId);
  socket->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
  socket->Notify(true);
  socket->SetFlags(wxSOCKET_WAITALL);
  socket->SetTimeout(m_Settings.timeoutSeconds);
  // Every message goes out as head, payload and tail; without this the
  // small writes wait for the client's delayed acknowledgements.
  const int noDelay = 1;
  socket->SetOption(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

void CServerConsole::OnSocketEvent(wxSocketEvent& event) {
  // The event names its connection by serial, never by socket pointer: the
  // socket may already be gone when a late event arrives.
  const long serial = SerialOf(event.GetClientData());
  Connection* connection = FindConnection(serial);
  if (!connection) return;
  switch (event.GetSocketEvent()) {
    case wxSOCKET_INPUT:
      ServeInput(serial);
      break;
    case wxSOCKET_LOST:
      Log("Client disconnected");
      if (connection->busy)
        connection->lost = true;
      else
        DestroyConnection(serial);
      break;
    default:
      break;
  }
}

void CServerConsole::ServeInput(long serial) {
  Connection* connection = FindConnection(serial);
  if (!connection || connection->busy || connection->lost || m_bClosing) return;
  if (connection->deaf) {
    connection->socket->Discard();
    return;
  }
  // Bytes that came in during the last exchange may be reported twice (by
  // the toolkit and by FinishExchange); the second report finds nothing to
  // read and must not leave the connection waiting inside an exchange.
  if (!HasWaitingBytes(connection->socket)) return;
  if (m_iBusy >= kMaxNestedExchanges) {
    connection->inputPending = true;
    return;
  }
  BusyScope busy(this);
  connection->busy = true;
  // Only loss is reported while serving; this connection's own later bytes
  // must not start a second exchange.
  connection->socket->SetNotify(wxSOCKET_LOST_FLAG);
  const bool keepOpen = ServeExchange(connection);
  connection->busy = false;
  FinishExchange(serial, keepOpen);
}

void CServerConsole::FinishExchange(long serial, bool keepOpen) {
  Connection* connection = FindConnection(serial);
  if (!connection) return;
  if (m_bClosing || connection->lost || !keepOpen) {
    // A failed read or write leaves the stream out of step: its leftovers
    // must never be served as a new handshake.
    if (!connection->lost && !m_bClosing) Log("Connection closed");
    DestroyConnection(serial);
  } else {
    connection->socket->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
    if (HasWaitingBytes(connection->socket)) connection->inputPending = true;
  }
  SchedulePendingInput();
}

void CServerConsole::SchedulePendingInput() {
  if (m_bPendingScheduled || m_bClosing) return;
  for (const auto& entry : m_Connections) {
    if (entry.second->inputPending) {
      m_bPendingScheduled = true;
      CallAfter(&CServerConsole::ServePendingInput);
      return;
    }
  }
}

void CServerConsole::ServePendingInput() {
  m_bPendingScheduled = false;
  std::vector<long> ready;
  for (auto& entry : m_Connections) {
    if (entry.second->inputPending && !entry.second->busy) {
      entry.second->inputPending = false;
      ready.push_back(entry.first);
    }
  }
  for (long serial : ready) ServeInput(serial);
}

bool CServerConsole::ServeExchange(Connection* connection) {
  using kelvane::transport::WriteUnit;
  wxSocketBase* socket = connection->socket;

  kelvane::transport::SocketMessageSource source(socket);
  std::int32_t id = 0;
  if (!CRequestReader(source).ReadHandshake(&id)) {
    Log("Error receiving client message");
    return false;
  }
  if (m_bClosing) return false;
  Log("Got a handshake");
  if (id == -1)
    id = CreateNewClient(-1);
  else if (id >= 1 && !IsClientIDValid(id))
    CreateNewClient(id);
  const bool exists = IsClientIDValid(id);

  const std::vector<unsigned char> reply = kelvane::frame::HandshakeReply(id, exists ? 1 : -1);
  if (!WriteUnit(socket, reply.data(), static_cast<std::uint32_t>(reply.size()))) {
    Log("Error sending a reply");
    return false;
  }
  if (m_bClosing) return false;
  Log("Sent a reply");
  if (!exists) {
    connection->deaf = true;
    return true;
  }
  return ReceiveClientCommand(id, socket);
}

// ---------------------------------------------------------------------------
// The request cycle

bool CServerConsole::ReceiveClientCommand(int windowId, wxSocketBase* socket) {
  CParametersMap in;
  CParametersMap out;
  // Every wait below runs the event loop: the window may close (and its id
  // even be taken again) meanwhile, so it is looked up again afterwards.
  const wxWeakRef<CClientFrame> frame = GetClientFrame(windowId);
  if (!frame) return false;

  kelvane::transport::SocketMessageSource source(socket);
  CRequestReader reader(source);
  int commandLength = 0, blockLength = 0;
  std::string refusal;
  const CRequestReader::HeaderResult header = reader.ReadCommandHeader(&commandLength, &blockLength, &refusal);
  if (header == CRequestReader::HeaderResult::ReadFailed) {
    Log("Failed to receive client message");
    return false;
  }
  if (m_bClosing) return false;
  Log("Received client message");
  if (header == CRequestReader::HeaderResult::Refused) {
    Log(wxString::Format("Refused command header (%s): command %d bytes, parameters %d bytes", refusal,
                         commandLength, blockLength));
    return false;
  }

  std::string name;
  if (commandLength != 0) {
    if (!reader.ReadCommandName(commandLength, &name)) {
      Log("Failed to receive client message");
      return false;
    }
    if (m_bClosing) return false;
    Log("Command = " + FromWire(name));
  }

  bool inStep = true;
  if (blockLength != 0) {
    std::unique_ptr<char[]> block;
    const CRequestReader::BlockResult received = reader.ReadBlock(blockLength, &block);
    if (received == CRequestReader::BlockResult::NoMemory) {
      Log(wxString::Format("Not enough memory for the parameters (%d bytes)", blockLength));
      return false;
    }
    if (m_bClosing) return false;
    if (received == CRequestReader::BlockResult::Received) {
      if (blockLength < 50) {
        const std::string text(block.get(), ::strnlen(block.get(), static_cast<std::size_t>(blockLength)));
        Log("Params\n********\n" + FromWire(text) + "********");
      } else {
        Log(wxString::Format("Params : %d bytes\n", blockLength));
      }
      CRequestReader::ParseBlock(block.get(), blockLength, in, out);
    } else {
      // What did arrive is never parsed: the command runs without input.
      Log("Error receiving client data");
      out.SetString("warning", "Invalid arguments string");
      inStep = false;
    }
  }

  bool handled = false;
  if (commandLength != 0)
    handled = RunCommand(windowId, frame.get(), name, in, out);
  else
    out.SetString("error", "No command");
  if (m_bClosing) return false;

  const int status = handled ? 1 : -1;
  int bodyLength = 0;
  std::unique_ptr<char[]> body = out.FormatString(&bodyLength);
  if (bodyLength < 0) {
    CParametersMap tooLarge;
    tooLarge.SetString("error", "Reply too large");
    body = tooLarge.FormatString(&bodyLength);
  }
  if (bodyLength <= 1) bodyLength = 0;  // the NUL alone is no body

  const std::vector<unsigned char> replyHeader =
      kelvane::frame::ReplyHeader(status, bodyLength);
  if (!kelvane::transport::WriteUnit(socket, replyHeader.data(), static_cast<std::uint32_t>(replyHeader.size()))) {
    Log("Failed to respond");
    return false;
  }
  if (bodyLength != 0 &&
      !kelvane::transport::SendInParts(socket, body.get(), bodyLength, kelvane::transport::kPartSize)) {
    Log(wxString::Format("Failed to send data (%d bytes)", bodyLength));
    inStep = false;
  }
  Log("\n");
  return inStep;
}

bool CServerConsole::RunCommand(int windowId, CClientFrame* frame, const std::string& name, CParametersMap& in,
                                CParametersMap& out) {
  if (!FindClient(windowId, frame)) {
    out.AppendString("error", "Window was closed");
    return false;
  }
  // Keeps the window alive while its handlers run, even when a nested
  // exchange or the user closes it meanwhile.
  CClientFrame::BusyScope windowBusy(frame);
  bool handled = false;
  if (frame->GetView()->ProcessCommand(name.c_str(), &handled, in, out)) return handled;
  ClientIDData* client = FindClient(windowId, frame);
  if (!client) {
    out.AppendString("error", "Window was closed");
    return false;
  }
  return ProcessClientCommand(client, name.c_str(), in, out);
}
