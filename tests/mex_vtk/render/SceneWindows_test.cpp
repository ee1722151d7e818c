// orvistane's table of window threads, with stand-in window bodies in place
// of VTK windows: what a window's thread throws stays in it and is reported,
// requests reach the thread in order, and closing never waits longer than
// its bound for a thread that does not end.
#include "SceneWindows.h"

#include "MeshWindow.h"
#include "MexError.h"

#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace kelvane::mexvtk {
namespace {

using namespace std::chrono_literals;

vtkSmartPointer<vtkPolyData> Mesh() { return vtkSmartPointer<vtkPolyData>::New(); }

// A gate a body waits at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int finished = 0;
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return open; });
  }
  void Finish() {
    std::lock_guard<std::mutex> lock(mutex);
    ++finished;
    changed.notify_all();
  }
  void WaitFinished(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return finished >= count; });
  }
};

// Serves its mailbox as a window would, keeping the first byte of each
// colour request, until it is asked to close.
WindowBody Serving(std::vector<int>& seen, std::mutex& seenMutex) {
  return [&seen, &seenMutex](int, vtkSmartPointer<vtkPolyData>, WindowMailbox& mailbox) {
    std::vector<ColorRequest> requests;
    for (;;) {
      pollfd fd{mailbox.WakeFd(), POLLIN, 0};
      poll(&fd, 1, -1);
      char buffer[64];
      while (read(mailbox.WakeFd(), buffer, sizeof buffer) > 0) {
      }
      const bool goOn = mailbox.Take(requests);
      std::lock_guard<std::mutex> lock(seenMutex);
      for (const ColorRequest& r : requests) seen.push_back(r.rgba.at(0));
      if (!goOn) return;
    }
  };
}

ColorRequest Colors(unsigned char first) { return ColorRequest{{first, 0, 0, 255}, true}; }

TEST(SceneWindows, WhatAWindowThrowsIsReportedAndClosesThatWindowAlone) {
  struct Case {
    WindowBody body;
    std::string report;  // empty: none
  };
  const std::vector<Case> cases = {
      {[](int, vtkSmartPointer<vtkPolyData>, WindowMailbox&) { throw std::bad_alloc(); },
       "window 0 could not be shown: Out of memory."},
      {[](int, vtkSmartPointer<vtkPolyData>, WindowMailbox&) { throw mex::Error("no room for %d", 7); },
       "window 0 could not be shown: no room for 7"},
      {[](int, vtkSmartPointer<vtkPolyData>, WindowMailbox&) { throw 42; },
       "window 0 could not be shown: an unknown failure"},
      // Asked to close before it opened: not a failure.
      {[](int, vtkSmartPointer<vtkPolyData>, WindowMailbox&) { throw MeshWindow::Abandoned(); }, ""},
  };
  for (const Case& c : cases) {
    SceneWindows windows(c.body);
    ASSERT_EQ(windows.Add(Mesh(), 3, 1), 0);
    ASSERT_EQ(windows.Start(0), 0);
    EXPECT_TRUE(windows.End(0));  // the thread has ended, or ends at once
    EXPECT_TRUE(windows.Closed(0));
    const std::vector<std::string> reports = windows.TakeReports();
    if (c.report.empty()) {
      EXPECT_TRUE(reports.empty());
    } else {
      EXPECT_EQ(reports, std::vector<std::string>{c.report});
    }
    EXPECT_TRUE(windows.TakeReports().empty());  // each report once
    windows.Recolor(0, Colors(1));               // a closed window: nothing happens
  }
}

TEST(SceneWindows, RequestsReachTheWindowInOrderAndEndClosesIt) {
  std::vector<int> seen;
  std::mutex seenMutex;
  SceneWindows windows(Serving(seen, seenMutex));
  ASSERT_EQ(windows.Add(Mesh(), 3, 1), 0);
  ASSERT_EQ(windows.Add(Mesh(), 3, 1), 1);
  ASSERT_EQ(windows.Start(0), 0);
  ASSERT_EQ(windows.Start(1), 0);
  for (unsigned char k = 1; k <= 20; ++k) windows.Recolor(0, Colors(k));
  EXPECT_FALSE(windows.Closed(0));
  EXPECT_TRUE(windows.End(0));
  EXPECT_TRUE(windows.Closed(0));
  EXPECT_FALSE(windows.Closed(1));  // the other stays
  std::vector<int> expected;
  for (int k = 1; k <= 20; ++k) expected.push_back(k);
  {
    std::lock_guard<std::mutex> lock(seenMutex);
    EXPECT_EQ(seen, expected);
  }
  EXPECT_TRUE(windows.End(0));  // again: nothing to wait for
  EXPECT_TRUE(windows.CloseAll().empty());
  EXPECT_TRUE(windows.Closed(1));
  EXPECT_TRUE(windows.TakeReports().empty());
}

TEST(SceneWindows, AWindowThatDoesNotEndIsLeftAfterTheCloseWait) {
  Gate gate;
  std::vector<int> seen;
  std::mutex seenMutex;
  const WindowBody serving = Serving(seen, seenMutex);
  // Windows 1 and 3 hang (as a window stuck in its first render does); they
  // end only when the test opens the gate, after the table is gone.
  const WindowBody body = [&](int number, vtkSmartPointer<vtkPolyData> mesh, WindowMailbox& mailbox) {
    if (number % 2 == 1) {
      gate.Wait();
      gate.Finish();
      return;
    }
    serving(number, mesh, mailbox);
  };
  {
    SceneWindows windows(body, 200ms);
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(windows.Add(Mesh(), 3, 1), k);
      ASSERT_EQ(windows.Start(k), 0);
    }
    EXPECT_FALSE(windows.End(3));
    EXPECT_FALSE(windows.Closed(3));
    EXPECT_TRUE(windows.End(3));  // left: not waited for again
    windows.Recolor(3, Colors(9));  // handed over, though nobody reads it
    EXPECT_EQ(windows.CloseAll(), std::vector<int>{1});
    EXPECT_TRUE(windows.Closed(0));
    EXPECT_TRUE(windows.Closed(2));
    EXPECT_TRUE(windows.CloseAll().empty());
  }
  // The left threads finish after their table is gone, on what they own.
  gate.Open();
  gate.WaitFinished(2);
}

// What the exit hook relies on: whether any window's thread still runs, and
// waits that keep a slow thread to be waited for again, or leave it.
TEST(SceneWindows, RunningThreadsAreToldAndWaitedForInSteps) {
  Gate gate;
  std::vector<int> seen;
  std::mutex seenMutex;
  const WindowBody serving = Serving(seen, seenMutex);
  // Window 1 is slow to close: it ends once the gate opens.
  const WindowBody body = [&](int number, vtkSmartPointer<vtkPolyData> mesh, WindowMailbox& mailbox) {
    serving(number, mesh, mailbox);
    if (number == 1) gate.Wait();
  };
  SceneWindows windows(body, 200ms);
  for (int k = 0; k < 2; ++k) ASSERT_EQ(windows.Add(Mesh(), 3, 1), k);
  EXPECT_FALSE(windows.AnyRunning());  // none started yet
  for (int k = 0; k < 2; ++k) ASSERT_EQ(windows.Start(k), 0);
  EXPECT_TRUE(windows.AnyRunning());
  windows.AskAllToClose();
  // Window 1 cannot have ended (window 0 may have, or not yet).
  auto running = windows.WaitForAll(20ms, false);
  EXPECT_NE(std::find(running.begin(), running.end(), 1), running.end());
  running = windows.WaitForAll(20ms, false);  // waited for again
  EXPECT_NE(std::find(running.begin(), running.end(), 1), running.end());
  EXPECT_TRUE(windows.AnyRunning());
  EXPECT_FALSE(windows.Closed(1));
  gate.Open();
  EXPECT_TRUE(windows.WaitForAll(60s, true).empty());  // returns once both have ended
  EXPECT_TRUE(windows.Closed(0));
  EXPECT_TRUE(windows.Closed(1));
  EXPECT_FALSE(windows.AnyRunning());
  EXPECT_TRUE(windows.CloseAll().empty());
}

TEST(SceneWindows, ThirtyTwoWindowsALoad) {
  SceneWindows windows([](int, vtkSmartPointer<vtkPolyData>, WindowMailbox&) {});
  for (int k = 0; k < SceneWindows::kMaxWindows; ++k) EXPECT_EQ(windows.Add(Mesh(), 3, 1), k);
  EXPECT_TRUE(windows.Full());
  EXPECT_THROW(windows.Add(Mesh(), 3, 1), mex::Error);
  EXPECT_EQ(windows.Current(), SceneWindows::kMaxWindows - 1);
  // Never started: closed as they are.
  EXPECT_TRUE(windows.CloseAll().empty());
}

}  // namespace
}  // namespace kelvane::mexvtk
