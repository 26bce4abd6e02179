/*
 * Checks which windows receive a log line once they are added to a LogCallbackMultiplexer.
 * Recording windows keep the text and level of the lines they get, and the tests compare these
 * lists with what was logged through korvel's log calls. The first window added registers the
 * multiplexer for logging and the last one removed ends that, so the tests take their windows out
 * before these are destroyed. Tests that need an application object return at once where
 * RunInOwnProcess() answers true, and otherwise create it before any window.
 */
#include "app/windows/LogCallbackMultiplexer.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/ThreadLogTestSupport.h"
#include "app/windows/WindowsTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/Log.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::LOG_LEVEL_INFO;
using korvel::LOG_LEVEL_WARNING;
using testing::HookRecordingWindow;
using testing::MakeApplication;
using testing::RunInOwnProcess;
using testing::WaitFor;

using Lines = std::vector<std::string>;

// Additions are counted per window: two AddWindow calls give one window with a registration count
// of 2, so the first removal leaves it receiving and only the second takes it out.
TEST(LogCallbackMultiplexerTest, AWindowAddedTwiceLeavesOnlyWithTheSecondRemoval) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  LogCallbackMultiplexer mux;
  HookRecordingWindow w(true, "10.0.0.5");
  HookRecordingWindow never(true, "10.0.0.6");
  EXPECT_FALSE(mux.IsRegistered());
  ASSERT_EQ(mux.AddWindow(&w), korvel::B_NO_ERROR);
  ASSERT_EQ(mux.AddWindow(&w), korvel::B_NO_ERROR);
  EXPECT_EQ(mux.GetWindowCount(), 1u);
  EXPECT_EQ(mux.GetRegistrationCount(&w), 2u);
  EXPECT_TRUE(mux.IsRegistered());
  // The expected text is "one 1": the window gets the formatted line without its trailing newline.
  korvel::LogTime(LOG_LEVEL_WARNING, "one %d\n", 1);

  mux.RemoveWindow(&never);  // absent: ignored
  mux.RemoveWindow(&w);
  EXPECT_EQ(mux.GetRegistrationCount(&w), 1u);
  EXPECT_TRUE(mux.IsRegistered());
  korvel::LogTime(LOG_LEVEL_INFO, "two\n");

  mux.RemoveWindow(&w);
  EXPECT_EQ(mux.GetWindowCount(), 0u);
  EXPECT_EQ(mux.GetRegistrationCount(&w), 0u);
  EXPECT_FALSE(mux.IsRegistered());
  korvel::LogTime(LOG_LEVEL_INFO, "three\n");
  // "three" was logged while no window was registered, so it must be missing from the list below,
  // and this extra removal must not push the count below zero.
  mux.RemoveWindow(&w);  // no longer present: nothing happens
  EXPECT_EQ(w.lines, (Lines{"one 1", "two"}));
  EXPECT_EQ(w.levels, (std::vector<int>{LOG_LEVEL_WARNING, LOG_LEVEL_INFO}));

  // Coming back registers again.
  ASSERT_EQ(mux.AddWindow(&w), korvel::B_NO_ERROR);
  EXPECT_TRUE(mux.IsRegistered());
  korvel::LogTime(LOG_LEVEL_INFO, "four\n");
  mux.RemoveWindow(&w);
  EXPECT_EQ(w.lines, (Lines{"one 1", "two", "four"}));
  EXPECT_TRUE(never.lines.empty());
}

// One window to create: whether it counts as connected, and the server name it answers.
struct WindowSetup {
  bool connected;
  const char* server;  // null: the window answers a null name
};

// A set of windows, added in the order listed, and the ones expected to get each line. An empty
// receivers list means that no window gets it.
struct DistributionCase {
  const char* name;
  std::vector<WindowSetup> windows;
  std::vector<size_t> receivers;  // indices into windows
};

// Windows are grouped by server name, and in each group the first connected one in order of
// addition gets the line. For B, A, B, A, all connected, window 0 takes it for B and window 1 for
// A, while 2 and 3 get nothing. A disconnected window doesn't use up its server's turn.
TEST(LogCallbackMultiplexerTest, EachServerGetsALineThroughItsFirstConnectedWindow) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  const std::vector<DistributionCase> cases = {
      {"three on A, one on B", {{true, "A"}, {true, "A"}, {true, "A"}, {true, "B"}}, {0, 3}},
      {"B first", {{true, "B"}, {true, "A"}, {true, "B"}, {true, "A"}}, {0, 1}},
      {"no name, twice, is one server", {{true, ""}, {true, nullptr}, {true, "B"}}, {0, 2}},
      {"none connected", {{false, "A"}, {false, "B"}, {false, ""}}, {}},
      {"a disconnected window leaves the line to the next of its server",
       {{false, "A"}, {true, "A"}, {true, "A"}, {false, "B"}},
       {1}},
  };
  for (const DistributionCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogCallbackMultiplexer mux;
    std::vector<std::unique_ptr<HookRecordingWindow>> windows;
    for (const WindowSetup& s : c.windows) {
      windows.emplace_back(new HookRecordingWindow(s.connected, s.server));
      ASSERT_EQ(mux.AddWindow(windows.back().get()), korvel::B_NO_ERROR);
    }
    // The second line shows that the names seen are forgotten between lines.
    korvel::LogTime(LOG_LEVEL_INFO, "first\n");
    korvel::LogTime(LOG_LEVEL_INFO, "second\n");
    for (size_t i = 0; i < windows.size(); i++) {
      const bool receives =
          std::find(c.receivers.begin(), c.receivers.end(), i) != c.receivers.end();
      EXPECT_EQ(windows[i]->lines, (receives ? Lines({"first", "second"}) : Lines()))
          << "window " << i;
    }
    // The windows vector is declared after mux and so is destroyed before it. Removing each window
    // here keeps mux from holding pointers to windows that are gone.
    for (auto& w : windows) mux.RemoveWindow(w.get());
    EXPECT_FALSE(mux.IsRegistered());
  }
}

// Logs from a plain thread, from a pool I/O thread and from the GUI thread, and expects only the
// last to reach the window directly. The I/O line must instead show up once in the event filter on
// the application, which is installed before the session starts so that the event can't be missed.
TEST(LogCallbackMultiplexerTest, LinesOfOtherThreadsNeverReachAWindow) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  testing::ThreadLogEventRecorder recorder;
  app->installEventFilter(&recorder);
  LogCallbackMultiplexer mux;
  HookRecordingWindow w(true, "A");
  ASSERT_EQ(mux.AddWindow(&w), korvel::B_NO_ERROR);

  // A plain thread's line goes nowhere but the console and file outputs.
  std::thread([] { korvel::LogTime(LOG_LEVEL_INFO, "logged on a plain thread\n"); }).join();

  // A pool I/O thread's line travels as an event to the application object.
  korvel::testing::StorageServer server;
  ASSERT_TRUE(server.Start());
  VexoMessageTransceiverHandler handler;
  std::atomic<bool> logged{false};
  korvel::AbstractReflectSessionRef ref(
      new testing::ConnectHookSession(handler.GetTransferState(), [&] {
        korvel::LogTime(LOG_LEVEL_INFO, " logged on the I/O thread\n");
        logged.store(true);
      }));
  ASSERT_EQ(handler.SetupAsNewConnectSession(app->GetThreadPool(), korvel::KORVEL_LOOPBACK_IP,
                                             server.GetStoragePort(), ref),
            korvel::B_NO_ERROR);
  ASSERT_TRUE(WaitFor([&] { return !recorder.texts.empty(); }));
  // The event can arrive before the I/O thread is back from logging.
  EXPECT_TRUE(WaitFor([&] { return logged.load(); }));
  ASSERT_EQ(recorder.texts.size(), 1u);
  EXPECT_NE(recorder.texts[0].find(" logged on the I/O thread"), std::string::npos);

  // This line proves that the window is still receiving, so the absence of the other threads'
  // lines means something.
  korvel::LogTime(LOG_LEVEL_INFO, "logged on the GUI thread\n");
  // The link's own set-up lines were logged on the GUI thread too.
  ASSERT_FALSE(w.lines.empty());
  EXPECT_EQ(w.lines.back(), "logged on the GUI thread");
  for (const std::string& line : w.lines) {
    EXPECT_EQ(line.find("logged on the I/O thread"), std::string::npos) << line;
    EXPECT_EQ(line.find("logged on a plain thread"), std::string::npos) << line;
  }
  // The session is let go first, then the window and the filter are taken out while the
  // application still exists. The server stops last, after its client is gone.
  handler.Reset();
  ref.Reset();
  mux.RemoveWindow(&w);
  app->removeEventFilter(&recorder);
  app.reset();
  server.Stop();
}

// Guards against endless recursion: the hook on w logs a line for each line that w files, and that
// line must reach neither w nor other. Without the guard, each "sent" line would cause another
// one.
TEST(LogCallbackMultiplexerTest, ALineLoggedWhileAWindowFilesALineIsNotSentAgain) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  LogCallbackMultiplexer mux;
  HookRecordingWindow w(true, "A");
  HookRecordingWindow other(true, "B");
  // The window's send path logs about each line it files.
  w.onLogLine = [](const char* text) { korvel::LogTime(LOG_LEVEL_INFO, "sent <%s>\n", text); };
  ASSERT_EQ(mux.AddWindow(&w), korvel::B_NO_ERROR);
  ASSERT_EQ(mux.AddWindow(&other), korvel::B_NO_ERROR);

  korvel::LogTime(LOG_LEVEL_INFO, "whole line\n");
  // A partial line delivered by a flush reaches the windows outside any logging call, so the
  // window's own line comes straight back into the multiplexer.
  korvel::Log(LOG_LEVEL_INFO, "partial line");
  korvel::LogFlush();
  korvel::LogTime(LOG_LEVEL_INFO, "after\n");
  // A line a window files for itself (an I/O thread's, come as an event) is guarded the same way.
  LogCallbackMultiplexer::FileLine(&w, 0, LOG_LEVEL_WARNING, "filed directly");
  // No "sent <...>" text may appear in either list. The line filed directly is in w's list only,
  // because FileLine addresses one window rather than all the added ones.
  EXPECT_EQ(w.lines, (Lines{"whole line", "partial line", "after", "filed directly"}));
  EXPECT_EQ(w.levels.back(), LOG_LEVEL_WARNING);
  EXPECT_EQ(other.lines, (Lines{"whole line", "partial line", "after"}));
  mux.RemoveWindow(&w);
  mux.RemoveWindow(&other);
}

// The child exits with 0 only if AddWindow was refused, the mux is unregistered and its window
// count is 0. It also removes the window that was never accepted, which must do no harm.
TEST(LogCallbackMultiplexerDeathTest, WithoutTheGlobalLockNoWindowIsAdded) {
  EXPECT_EXIT(
      {
        korvel::testing::ReleaseTestSetup();
        LogCallbackMultiplexer mux;
        auto* window = reinterpret_cast<VexoStandardWindow*>(&mux);  // never dereferenced
        const bool refused = mux.AddWindow(window) == korvel::B_ERROR;
        mux.RemoveWindow(window);
        exit((refused && !mux.IsRegistered() && mux.GetWindowCount() == 0) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vexo
