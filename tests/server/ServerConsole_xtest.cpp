// The console, client windows and views in-process under a virtual display.
// Modal boxes are answered through the toolkit's modal-dialog test hook.
#include "C3DView.h"
#include "CCamera.h"
#include "CClientFrame.h"
#include "CParametersMap.h"
#include "CScene.h"
#include "CServerConsole.h"
#include "KelvaneTestClient.h"

// Failed expectations of modal boxes become test failures.
#define wxTEST_DIALOG_HOOK_CLASS GTestModalHook
#include <wx/evtloop.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/socket.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/wx.h>

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <thread>

using kelvane::test::KelvaneTestClient;
using kelvane::test::Reply;

// wxTEST_DIALOG creates an object of the class named by the macro above, which therefore has to be
// defined before wx/testing.h is included. The toolkit reports a dialog that was not expected, or
// an expected one that did not appear, through ReportFailure.
class GTestModalHook : public wxTestingModalHook {
 public:
  // The parameters are those the macro passes: the place of the check in the test.
  GTestModalHook(const char* file, int line, const char* func) : wxTestingModalHook(file, line, func) {}

 protected:
  // ADD_FAILURE records the failure and goes on, so the test can still close its windows.
  void ReportFailure(const wxString& message) override { ADD_FAILURE() << message.utf8_string(); }
};

namespace {

// Replaces the toolkit's own assertion handling, which could put up a dialog and hold the run. The
// test is marked as failed and continues.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " in " << func.utf8_string() << " at "
                << file.utf8_string() << ":" << line << ": " << msg.utf8_string();
}

// The toolkit, started once for the whole test program, with an event loop
// that the tests run by hand.
class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static, because wxEntryStart takes argc by reference and argv as modifiable, and the toolkit
    // may use them for as long as it runs.
    static int argc = 1;
    static char name[] = "ServerConsole_xtest";
    static char* argv[] = {name, nullptr};
    // The application object has to be set before wxEntryStart, which otherwise looks for one made
    // by an application class of the program.
    wxApp::SetInstance(new wxApp());
    ASSERT_TRUE(wxEntryStart(argc, argv));
    wxSetAssertHandler(&FailOnAssert);
    // Done once on the main thread, before any console opens its listening socket.
    ASSERT_TRUE(wxSocketBase::Initialize());
    m_loop = std::make_unique<wxGUIEventLoop>();
    // The loop is made active but is not run: code that asks for the active loop finds it, while
    // the tests dispatch events themselves.
    wxEventLoopBase::SetActive(m_loop.get());
  }
  void TearDown() override {
    // The reverse of the start: the loop is withdrawn before it is freed, and both happen before
    // the toolkit is cleaned up.
    wxEventLoopBase::SetActive(nullptr);
    m_loop.reset();
    wxSocketBase::Shutdown();
    wxEntryCleanup();
  }
  // Valid between SetUp and TearDown; the environment keeps ownership.
  static wxGUIEventLoop* Loop() { return m_loop.get(); }

 private:
  static std::unique_ptr<wxGUIEventLoop> m_loop;
};
std::unique_ptr<wxGUIEventLoop> WxEnvironment::m_loop;
::testing::Environment* const kWx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// Runs the event loop (events, pending events, deferred deletions) until
// `done` holds or the time is up.
bool RunEventsUntil(const std::function<bool()>& done, double seconds = 20) {
  // A steady clock, so a change of the system time neither shortens nor extends the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    wxTheApp->ProcessPendingEvents();
    // The condition is tested before the deadline, so one that becomes true in the last round
    // still counts. It runs on the main thread and may look at windows.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    // Waits at most 10 ms for an event, so a flag set by another thread is noticed even when no
    // event arrives.
    WxEnvironment::Loop()->DispatchTimeout(10);
  }
}
void RunEventsFor(double seconds) {
  // A condition that is never true makes the loop use up its time, and the false it returns is
  // expected. Used to give unwanted late effects a chance to happen.
  RunEventsUntil([] { return false; }, seconds);
}

// Expects one message box with this text, caption and buttons, answers it,
// and optionally does something while it is up (as the event loop would).
class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox> {
 public:
  // Without `whileShown` the box is simply answered. The function is called inside the modal call,
  // so whatever it captures has to live until the box is gone.
  ExpectMessageBox(const wxString& message, const wxString& caption, long buttons, int answer,
                   std::function<void()> whileShown = {})
      : m_message(message), m_caption(caption), m_buttons(buttons), m_answer(answer), m_whileShown(whileShown) {}

 protected:
  // Runs in place of the real dialog, and its return value is what ShowModal gives the caller, for
  // instance wxID_NO for a question.
  int OnInvoked(wxMessageDialog* dialog) const override {
    EXPECT_EQ(dialog->GetMessage(), m_message);
    EXPECT_EQ(dialog->GetCaption(), m_caption);
    const long style = dialog->GetMessageDialogStyle();
    // The style also holds icon and placement bits. The mask keeps the buttons alone, so a
    // wxYES_NO box with an added Cancel would fail.
    EXPECT_EQ(style & (wxOK | wxYES_NO | wxCANCEL), m_buttons);
    EXPECT_TRUE(style & wxCENTRE);
    // The code that opened the box is still on the stack here, so events dispatched by this
    // function are nested inside it, as with a real modal dialog.
    if (m_whileShown) m_whileShown();
    return m_answer;
  }

 private:
  wxString m_message, m_caption;
  long m_buttons;
  int m_answer;
  std::function<void()> m_whileShown;
};

// Compared in full with the box's message, so the text and its spacing have to match the
// console's.
const char* const kCloseWindowQuestion =
    "Client didn't request to close the window.Do you really want to close it now?";

// Rows in the order the list box shows them, each being the id of a client window as text.
std::vector<std::string> ListRows(const CServerConsole* console) {
  std::vector<std::string> rows;
  for (unsigned int i = 0; i < console->GetClientsList()->GetCount(); ++i)
    rows.push_back(console->GetClientsList()->GetString(i).utf8_string());
  return rows;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvane::ServerSettings settings;
    // A port of its own for each test, so that a console does not meet a socket still held by an
    // earlier one.
    settings.port = kelvane::test::FindFreePort();
    // No owner is needed: a closed frame deletes itself through the event loop, and the weak
    // reference then becomes null.
    m_console = new CServerConsole("Kelvane server", wxDefaultPosition, wxSize(400, 300), settings);
    m_console->Show();
  }
  void TearDown() override {
    // Some tests close the console themselves, and then nothing is left to do.
    if (m_console) {
      // Forced, so that client windows still open do not raise the question about quitting.
      // Waiting for the deletion keeps this console out of the next test.
      m_console->Close(true);
      EXPECT_TRUE(RunEventsUntil([this] { return !m_console; }));
    }
  }
  wxWeakRef<CServerConsole> m_console;
};

TEST_F(ConsoleTest, ShowsItsLogListsAndListens) {
  EXPECT_EQ(m_console->GetTitle(), "Kelvane server");
  EXPECT_TRUE(m_console->IsListening());
  // The whole log is compared, so nothing else may have been written at the start.
  EXPECT_EQ(m_console->GetLogCtrl()->GetValue(), "Server started\n\n");
  EXPECT_TRUE(m_console->GetLogCtrl()->IsMultiLine());
  EXPECT_FALSE(m_console->GetLogCtrl()->IsEditable());
  EXPECT_TRUE(ListRows(m_console).empty());
  wxListCtrl* tasks = m_console->GetTasksList();
  EXPECT_TRUE(tasks->InReportView());
  EXPECT_TRUE(tasks->HasFlag(wxLC_NO_HEADER));
  EXPECT_TRUE(tasks->HasFlag(wxLC_HRULES));
  ASSERT_EQ(tasks->GetColumnCount(), 1);
  wxListItem column;
  // GetColumn fills in just the fields named in the mask, so text and alignment have to be
  // requested first.
  column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT);
  ASSERT_TRUE(tasks->GetColumn(0, column));
  EXPECT_EQ(column.GetText(), "Tasks");
  EXPECT_EQ(column.GetAlign(), wxLIST_FORMAT_LEFT);
  EXPECT_EQ(tasks->GetItemCount(), 0);
}

TEST_F(ConsoleTest, LaysOutItsControlsOverTheClientArea) {
  m_console->SetClientSize(400, 300);
  // A window system may apply the new size later, so the test waits for it before measuring.
  ASSERT_TRUE(RunEventsUntil([this] { return m_console->GetClientSize() == wxSize(400, 300); }));
  // A size event sent by hand makes the layout run now for this size, whether or not the native
  // event has been handled yet.
  wxSizeEvent size(m_console->GetSize(), m_console->GetId());
  size.SetEventObject(m_console);
  m_console->ProcessWindowEvent(size);
  // At 400 x 300 the two lists share the top quarter, 75 high and 200 wide each, and the log takes
  // the remaining 225 over the full width.
  EXPECT_EQ(m_console->GetClientsList()->GetRect(), wxRect(0, 0, 200, 75));
  EXPECT_EQ(m_console->GetTasksList()->GetRect(), wxRect(200, 0, 200, 75));
  EXPECT_EQ(m_console->GetLogCtrl()->GetRect(), wxRect(0, 75, 400, 225));
  // The column follows the list's client width, which borders can make smaller than the 200 of its
  // rectangle.
  EXPECT_EQ(m_console->GetTasksList()->GetColumnWidth(0), m_console->GetTasksList()->GetClientSize().GetWidth());
}

TEST_F(ConsoleTest, CreatesWindowsUnderTheIdRules) {
  struct Step {
    int asked, created;
  };
  // Asking for -1 gives one more than the highest id so far, starting at 0: 7 is followed by 8,
  // and naming the lower 3 does not pull the count back, so 9 comes next. The steps build on each
  // other and their order matters.
  const Step steps[] = {
      {-1, 0}, {7, 7}, {-1, 8}, {3, 3}, {-1, 9},
      {7, -1},                     // already open
      {INT_MAX, -1},               // no id would be left after it
      {INT_MAX - 1, INT_MAX - 1},  // the last id that can be named
      {-1, -1},                    // the next free id would be INT_MAX
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.asked);
    EXPECT_EQ(m_console->CreateNewClient(step.asked), step.created);
    if (step.created >= 0) {
      // Fatal, since the next lines use the frame.
      ASSERT_NE(m_console->GetClientFrame(step.created), nullptr);
      EXPECT_EQ(m_console->GetClientFrame(step.created)->GetTitle(), wxString::Format("Kelvane %d", step.created));
      EXPECT_TRUE(m_console->GetClientFrame(step.created)->IsShown());
    }
  }
  // The rows keep the order of creation and are not sorted, and the refused requests leave no row.
  EXPECT_EQ(ListRows(m_console), (std::vector<std::string>{"0", "7", "8", "3", "9", "2147483646"}));
  EXPECT_EQ(m_console->GetNumClients(), 6);
  // Client windows stand on their own.
  EXPECT_EQ(m_console->GetClientFrame(0)->GetParent(), nullptr);
}

TEST_F(ConsoleTest, ClosingAWindowByHandAsksFirst) {
  ASSERT_EQ(m_console->CreateNewClient(3), 3);
  wxWeakRef<CClientFrame> frame = m_console->GetClientFrame(3);
  // Close(false) lets the window refuse. After No it must still be registered and listed.
  wxTEST_DIALOG(frame->Close(false), ExpectMessageBox(kCloseWindowQuestion, "Warning!", wxYES_NO, wxID_NO));
  EXPECT_TRUE(m_console->IsClientIDValid(3));
  EXPECT_EQ(ListRows(m_console), std::vector<std::string>{"3"});

  wxTEST_DIALOG(frame->Close(false), ExpectMessageBox(kCloseWindowQuestion, "Warning!", wxYES_NO, wxID_YES));
  // The id is given up at once, whereas the frame object goes later, when the event loop runs its
  // deferred deletions. Hence the weak reference and the wait.
  EXPECT_FALSE(m_console->IsClientIDValid(3));
  EXPECT_TRUE(ListRows(m_console).empty());
  EXPECT_TRUE(RunEventsUntil([&] { return !frame; }));
}

TEST_F(ConsoleTest, AForcedCloseAsksNothing) {
  ASSERT_EQ(m_console->CreateNewClient(-1), 0);
  ASSERT_EQ(m_console->CreateNewClient(-1), 1);
  wxWeakRef<CClientFrame> frame = m_console->GetClientFrame(0);
  {
    // A hook with no expectations turns any modal box into a failure. It is active until the end
    // of the block.
    GTestModalHook noDialog(__FILE__, __LINE__, "");
    // True means the close cannot be refused, so there is nothing to ask.
    frame->Close(true);
    noDialog.CheckUnmetExpectations();
  }
  EXPECT_EQ(ListRows(m_console), std::vector<std::string>{"1"});
  EXPECT_TRUE(RunEventsUntil([&] { return !frame; }));
  // An id that is not open changes nothing.
  m_console->OnClientFrameClosed(42);
  EXPECT_EQ(m_console->GetNumClients(), 1);
}

TEST_F(ConsoleTest, ClosingTheConsoleWithWindowsOpenAsksOnce) {
  ASSERT_EQ(m_console->CreateNewClient(-1), 0);
  ASSERT_EQ(m_console->CreateNewClient(-1), 1);
  wxWeakRef<CClientFrame> first = m_console->GetClientFrame(0), second = m_console->GetClientFrame(1);
  wxTEST_DIALOG(m_console->Close(false),
                ExpectMessageBox("Do you really want to quit?", "Warning!", wxYES_NO, wxID_NO));
  // Gives a deletion or close that was wrongly scheduled time to happen before the windows are
  // counted.
  RunEventsFor(0.2);
  // Fatal, because the following lines use the console.
  ASSERT_TRUE(m_console);
  EXPECT_EQ(m_console->GetNumClients(), 2);
  EXPECT_TRUE(first && second);

  // Yes closes both windows without a question each, then the console.
  wxTEST_DIALOG(m_console->Close(false),
                ExpectMessageBox("Do you really want to quit?", "Warning!", wxYES_NO, wxID_YES));
  // Just one box was expected above, so a question from either window would have failed the test.
  // All three objects have to be gone.
  EXPECT_TRUE(RunEventsUntil([&] { return !m_console && !first && !second; }));
}

TEST_F(ConsoleTest, ClosingTheConsoleWithoutWindowsAsksNothing) {
  {
    GTestModalHook noDialog(__FILE__, __LINE__, "");
    // Not forced, so the console is free to ask; with no client windows it does not.
    m_console->Close(false);
    noDialog.CheckUnmetExpectations();
  }
  EXPECT_TRUE(RunEventsUntil([this] { return !m_console; }));
}

TEST_F(ConsoleTest, AnswersTheServerCommands) {
  ASSERT_EQ(m_console->CreateNewClient(-1), 0);
  ASSERT_EQ(m_console->CreateNewClient(-1), 1);
  // Stands for the client that sends the commands and ties them to window 0, which is the one
  // \"close\" removes below.
  ClientIDData client{m_console->GetClientFrame(0)};
  {
    CParametersMap in, out;
    in.SetString("message", "hello there");
    bool result = false;
    // The result is assigned inside the macro because the command does not return until the hook
    // has answered the box.
    wxTEST_DIALOG(result = m_console->ProcessClientCommand(&client, "message", in, out),
                  ExpectMessageBox("hello there", "Message", wxOK, wxID_OK));
    EXPECT_TRUE(result);
    int length = -1;
    // No text at all for an empty reply: success is told by the return value.
    EXPECT_EQ(out.FormatString(&length), nullptr);
  }
  {
    CParametersMap in, out;
    // No hook is set here, as the missing field has to be found before any box is shown.
    EXPECT_FALSE(m_console->ProcessClientCommand(&client, "message", in, out));
    std::string error;
    EXPECT_TRUE(out.GetString("error", &error));
    EXPECT_EQ(error, "No 'message' field");
  }
  {
    CParametersMap in, out;
    EXPECT_TRUE(m_console->ProcessClientCommand(&client, "get_num_windows", in, out));
    // The default of -1 cannot be a count, so a missing field would fail.
    EXPECT_EQ(out.GetInt("n", -1), 2);
  }
  {
    CParametersMap in, out;
    EXPECT_FALSE(m_console->ProcessClientCommand(&client, "test", in, out));
    std::string error;
    EXPECT_TRUE(out.GetString("error", &error));
    EXPECT_EQ(error, "Unknown command");
    // The error goes to the log as well as to the client.
    EXPECT_TRUE(m_console->GetLogCtrl()->GetValue().EndsWith("Unknown command\n\n"));
  }
  {
    CParametersMap in, out;
    GTestModalHook noDialog(__FILE__, __LINE__, "");
    // The client itself asked for this, so the question for windows closed by hand must not
    // appear.
    EXPECT_TRUE(m_console->ProcessClientCommand(&client, "close", in, out));
    noDialog.CheckUnmetExpectations();
    EXPECT_FALSE(m_console->IsClientIDValid(0));
    EXPECT_EQ(ListRows(m_console), std::vector<std::string>{"1"});
  }
}

// A client exchange over a real socket, run on its own thread while this
// thread runs the event loop.
class ClientThread {
 public:
  // The arguments are copied into the lambda because the thread can outlast the caller's strings.
  // It also uses `this`, so the object must stay where it is while the thread runs.
  ClientThread(unsigned short port, const std::string& command, const std::string& block)
      : m_thread([this, port, command, block] {
          KelvaneTestClient client(30);
          m_ok = client.Connect(port) && client.Exchange(-1, command, block, &m_reply, &m_window);
          // Waits for the server to hang up after a failed connection or exchange; when the
          // exchange succeeds, ClosedByServer stays false.
          if (!m_ok) m_closedByServer = client.WaitForClose(10);
          // Set last. The other results are plain members, and this atomic store makes them
          // visible to a thread that has seen Done() return true.
          m_done = true;
        }) {}
  // Joining blocks the main thread without running events, and the server needs those events to
  // answer. The tests therefore wait for Done() before the object goes out of scope.
  ~ClientThread() { m_thread.join(); }
  bool Done() const { return m_done; }
  // Like the other results, to be read after Done() is true.
  bool Ok() const { return m_ok; }
  bool ClosedByServer() const { return m_closedByServer; }
  const Reply& GetReply() const { return m_reply; }

 private:
  Reply m_reply;
  int m_window = -1;
  bool m_ok = false;
  bool m_closedByServer = false;
  std::atomic<bool> m_done{false};
  // Declared last so that the flags and the reply are initialised before the thread starts writing
  // to them.
  std::thread m_thread;
};

class ConsoleExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvane::ServerSettings settings;
    settings.port = kelvane::test::FindFreePort();
    m_port = settings.port;
    m_console = new CServerConsole("Kelvane server", wxDefaultPosition, wxSize(400, 300), settings);
    m_console->Show();
    // Fatal, because a client thread would otherwise try to connect to a port that nobody serves.
    ASSERT_TRUE(m_console->IsListening());
  }
  void TearDown() override {
    // The console may already be gone; the wait then ends at its first check.
    if (m_console) m_console->Close(true);
    EXPECT_TRUE(RunEventsUntil([this] { return !m_console; }));
  }
  wxWeakRef<CServerConsole> m_console;
  unsigned short m_port = 0;
};

// The closing zero byte is part of the block. A string built from a literal leaves it out, so it
// is added here: 23 characters and the zero make 24 bytes.
const std::string kMessageBlock = std::string("message = 'hello there'") + '\0';

TEST_F(ConsoleExchangeTest, TheMessageCommandShowsItsBoxAndReplies) {
  // The thread may connect before the hook below exists, but the box cannot appear until this
  // thread runs events, which happens inside the macro.
  ClientThread client(m_port, "message", kMessageBlock);
  wxTEST_DIALOG(RunEventsUntil([&] { return client.Done(); }),
                ExpectMessageBox("hello there", "Message", wxOK, wxID_OK));
  ASSERT_TRUE(client.Ok());
  EXPECT_EQ(client.GetReply().status, 1);
  // A status of 1 with no body is what an accepted command without output fields looks like to the
  // client.
  EXPECT_EQ(client.GetReply().bodyLength, 0);
}

// The window that a "message" box stands over goes away while the box is up
// (a nested "close", or the user); the exchange still ends soundly, and the
// window is deleted only afterwards.
TEST_F(ConsoleExchangeTest, AWindowClosedWhileItsMessageBoxIsUpIsDeletedAfterTheExchange) {
  struct Case {
    const char* name;
    bool byHand;
  };
  for (const Case& c : {Case{"closed by force", false}, Case{"closed by hand", true}}) {
    SCOPED_TRACE(c.name);
    wxWeakRef<CClientFrame> frame;
    // Recorded inside the box and checked afterwards, when the exchange is over.
    bool aliveDuringBox = false;
    ClientThread client(m_port, "message", kMessageBlock);
    auto closeWindow = [&] {
      // An ASSERT here leaves the lambda alone; aliveDuringBox then stays false and fails the test
      // further down. One window is expected because the client's request made it.
      ASSERT_EQ(m_console->GetNumClients(), 1);
      const int id = std::stoi(ListRows(m_console).at(0));
      frame = m_console->GetClientFrame(id);
      ASSERT_TRUE(frame);
      // By hand means Close(false), which raises the question as a second box while the first is
      // still up. By force, no second box is expected.
      frame->Close(!c.byHand);
      RunEventsFor(0.1);  // deferred deletions would run here
      // The window has to be closed and unregistered, yet still exist, because the exchange that
      // opened the box returns into it.
      aliveDuringBox = frame && frame->IsClosed() && !m_console->IsClientIDValid(id);
    };
    if (c.byHand) {
      // Expectations are listed in the order the boxes open: the message first, then the question
      // from inside it.
      wxTEST_DIALOG(RunEventsUntil([&] { return client.Done(); }),
                    ExpectMessageBox("hello there", "Message", wxOK, wxID_OK, closeWindow),
                    ExpectMessageBox(kCloseWindowQuestion, "Warning!", wxYES_NO, wxID_YES));
    } else {
      wxTEST_DIALOG(RunEventsUntil([&] { return client.Done(); }),
                    ExpectMessageBox("hello there", "Message", wxOK, wxID_OK, closeWindow));
    }
    EXPECT_TRUE(aliveDuringBox);
    ASSERT_TRUE(client.Ok());
    EXPECT_EQ(client.GetReply().status, 1);
    // With the exchange over, the postponed deletion has to take place. The next round also relies
    // on no window being left.
    EXPECT_TRUE(RunEventsUntil([&] { return !frame; }));
    EXPECT_EQ(m_console->GetNumClients(), 0);
  }
}

// Closing the console while an exchange waits inside it: the console goes
// only after the exchange has returned, and the connection is closed.
TEST_F(ConsoleExchangeTest, TheConsoleClosedDuringAnExchangeOutlivesIt) {
  bool aliveDuringBox = false;
  ClientThread client(m_port, "message", kMessageBlock);
  auto closeConsole = [&] {
    m_console->Close(true);
    RunEventsFor(0.1);
    // The client windows are unregistered at once, while the console object itself has to stay
    // until the exchange on the stack has returned.
    aliveDuringBox = m_console && m_console->IsClosing() && m_console->GetNumClients() == 0;
  };
  wxTEST_DIALOG(RunEventsUntil([&] { return client.Done(); }),
                ExpectMessageBox("hello there", "Message", wxOK, wxID_OK, closeConsole));
  EXPECT_TRUE(aliveDuringBox);
  // The box was answered, but the client gets no reply: it sees its connection closed instead.
  EXPECT_FALSE(client.Ok());
  EXPECT_TRUE(client.ClosedByServer());
  EXPECT_TRUE(RunEventsUntil([this] { return !m_console; }));
}

// Each view has its own context; all share with the first context of the
// group, which outlives the view that made it.
TEST_F(ConsoleTest, ViewsHaveTheirOwnContextsInOneShareGroup) {
  ASSERT_EQ(m_console->CreateNewClient(-1), 0);
  ASSERT_EQ(m_console->CreateNewClient(-1), 1);
  C3DView* first = m_console->GetClientFrame(0)->GetView();
  C3DView* second = m_console->GetClientFrame(1)->GetView();
  ASSERT_NE(first->GetContext(), nullptr);
  ASSERT_NE(second->GetContext(), nullptr);
  EXPECT_NE(first->GetContext(), second->GetContext());
  EXPECT_EQ(first->GetShareGroupContext(), first->GetContext());
  EXPECT_EQ(second->GetShareGroupContext(), first->GetContext());
  // Kept for comparison alone. The view that made it is destroyed below, and a later view must
  // still report the same context.
  const wxGLContext* group = first->GetShareGroupContext();

  wxWeakRef<CClientFrame> firstFrame = m_console->GetClientFrame(0);
  firstFrame->Close(true);
  // Wait for the real deletion; a window that is merely closed could still be keeping the context
  // alive.
  ASSERT_TRUE(RunEventsUntil([&] { return !firstFrame; }));
  ASSERT_EQ(m_console->CreateNewClient(-1), 2);
  EXPECT_EQ(m_console->GetClientFrame(2)->GetView()->GetShareGroupContext(), group);
}

TEST_F(ConsoleTest, AViewBuildsGLStateAndSceneAtItsFirstCommand) {
  ASSERT_EQ(m_console->CreateNewClient(-1), 0);
  C3DView* view = m_console->GetClientFrame(0)->GetView();
  // No paint has run yet: a command may come right after the handshake.
  EXPECT_FALSE(view->IsGLInitialized());
  EXPECT_EQ(view->GetScene(), nullptr);
  CParametersMap in, out;
  // An id that no actor has in the empty scene, so the command fails inside the scene and leaves a
  // recognisable error.
  in.SetInt("actor", 999);
  bool handled = true;
  EXPECT_FALSE(view->ProcessCommand("get", &handled, in, out));
  EXPECT_TRUE(view->IsGLInitialized());
  ASSERT_NE(view->GetScene(), nullptr);
  std::string error;
  EXPECT_TRUE(out.GetString("error", &error));
  EXPECT_EQ(error, "Invalid actor id");  // the scene saw the command

  // The camera took the canvas size of that moment: one world unit a pixel.
  const wxSize size = view->GetClientSize();
  const CCamera* camera = view->GetScene()->GetCamera();
  EXPECT_EQ(camera->GetViewportWidth(), size.GetWidth());
  EXPECT_EQ(camera->GetViewportHeight(), size.GetHeight());
  EXPECT_EQ(camera->GetFrustumWidth(), size.GetWidth());
  EXPECT_EQ(camera->GetFrustumHeight(), size.GetHeight());
  // The depth range lies evenly around zero, so geometry on both sides of the origin is in view.
  EXPECT_EQ(camera->GetNear(), -2000);
  EXPECT_EQ(camera->GetFar(), 2000);

  // The pixel format asked for, and the GL state the view sets up.
  ASSERT_TRUE(view->MakeCurrent());
  // Start values that would fail their checks, so a query that writes nothing does not pass.
  GLint depthBits = 0, sampleBuffers = -1;
  GLboolean doubleBuffer = GL_FALSE, rgba = GL_FALSE;
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
  glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffer);
  glGetBooleanv(GL_RGBA_MODE, &rgba);
  // A driver may give more depth bits than were asked for, hence a lower bound and not an exact
  // value.
  EXPECT_GE(depthBits, 24);
  EXPECT_EQ(sampleBuffers, 0);
  EXPECT_TRUE(doubleBuffer);
  EXPECT_TRUE(rgba);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  GLint shininess = 0;
  glGetMaterialiv(GL_FRONT, GL_SHININESS, &shininess);
  EXPECT_EQ(shininess, 50);
}

// Size events reach the camera only once the scene exists; then the viewport
// follows the canvas and the frustum keeps its height.
TEST_F(ConsoleTest, AViewResizedAfterItsFirstCommandMovesTheCameraViewport) {
  ASSERT_EQ(m_console->CreateNewClient(-1), 0);
  CClientFrame* frame = m_console->GetClientFrame(0);
  C3DView* view = frame->GetView();
  frame->SetClientSize(320, 240);
  ASSERT_TRUE(RunEventsUntil([&] { return view->GetClientSize() == wxSize(320, 240); }));
  // Resizing alone does not build the scene; there is no camera yet to be told.
  EXPECT_EQ(view->GetScene(), nullptr);
  // Builds the scene without a command. The camera starts from the canvas as it is now, 320 x 240,
  // and not from the size the window was created with.
  ASSERT_TRUE(view->EnsureInitialized());
  const CCamera* camera = view->GetScene()->GetCamera();
  EXPECT_EQ(camera->GetViewportWidth(), 320);
  EXPECT_EQ(camera->GetFrustumHeight(), 240);

  frame->SetClientSize(400, 300);
  // Waits on the camera and not on the window, since the viewport changes when the view handles
  // its size event.
  ASSERT_TRUE(RunEventsUntil([&] { return camera->GetViewportWidth() == 400; }));
  EXPECT_EQ(camera->GetViewportHeight(), 300);
  // Still 240 world units over 300 pixels, so a pixel now covers 0.8 units in height: enlarging
  // the window magnifies the picture.
  EXPECT_EQ(camera->GetFrustumHeight(), 240);
}

}  // namespace
