/*
 * Checks the I/O threads at three depths. Some tests run real links against a StorageServer and
 * wait for connections, pongs, indicator changes or log events. Others feed NetworkEventSignalled
 * with CountingThread objects that are never started, to see how the application object merges
 * wake-ups into drains. The activity thresholds are tested on a bare session with made-up times.
 * Tests that create a VexoApplication start with RunInOwnProcess() and return at once when it
 * gives true; those with links let go of them before the application, and stop the server last.
 */
#include "app/qtsupport/VexoMessageTransceiverThread.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/ThreadLogTestSupport.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/qtsupport/VexoWindow.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::WaitFor;

using korvel::KORVEL_TIME_NEVER;
using korvel::MessageRef;
using korvel::QMessageTransceiverThread;
using korvel::testing::StorageServer;
using testing::MakeApplication;
using testing::RunInOwnProcess;

// The threads of this process whose system name is that of the console's I/O threads.
int CountIOThreadsByName() {
  int n = 0;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    // The system keeps 15 characters of the name and ends the file with a newline, hence the cut
    // name and trimmed(). A thread that ends after the listing fails to open and is not counted.
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Vantrel I/O thr") n++;
  }
  return n;
}

MessageRef Ping(const char* field = nullptr, int32 id = 0) {
  MessageRef m = korvel::GetMessageFromPool(korvel::PR_COMMAND_PING);
  if (field != nullptr) {
    EXPECT_EQ(m()->AddInt32(field, id), korvel::B_NO_ERROR);
  }
  return m;
}

TEST(VexoMessageTransceiverThreadTest, FortyLinksRunOnThreeThreadsAndReachTheServer) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  StorageServer server;
  ASSERT_TRUE(server.Start());
  std::vector<std::unique_ptr<VexoMessageTransceiverHandler>> handlers;
  int connected = 0;
  int pongs = 0;
  for (int i = 0; i < 40; i++) {
    handlers.emplace_back(new VexoMessageTransceiverHandler);
    VexoMessageTransceiverHandler* h = handlers.back().get();
    // Handlers emit on the GUI thread, which is the one that runs WaitFor, so plain ints are
    // enough for both counters.
    QObject::connect(h, &korvel::QMessageTransceiverHandler::SessionConnected, [&] { connected++; });
    QObject::connect(h, &korvel::QMessageTransceiverHandler::MessageReceived,
                     [&](const MessageRef& m) {
                       if (m()->what == korvel::PR_RESULT_PONG) pongs++;
                     });
    ASSERT_EQ(h->SetupAsNewConnectSession(app->GetThreadPool(), korvel::KORVEL_LOOPBACK_IP,
                                          server.GetStoragePort()),
              korvel::B_NO_ERROR);
  }
  // With at most 16 links per thread, 40 links fill two threads and put 8 on a third.
  EXPECT_EQ(app->GetThreadPool().GetNumThreads(), 3u);
  std::map<QMessageTransceiverThread*, int> perThread;
  for (const auto& h : handlers) perThread[h->GetThread()]++;
  std::vector<int> counts;
  for (const auto& [thread, n] : perThread) {
    counts.push_back(n);
    auto* vexoThread = qobject_cast<VexoMessageTransceiverThread*>(thread);
    ASSERT_NE(vexoThread, nullptr);
    EXPECT_STREQ(vexoThread->GetThreadName().Cstr(), "Vantrel I/O thread");
    EXPECT_EQ(vexoThread->GetLogTarget(), app.get());
  }
  // The map is ordered by thread address, not by creation, so the counts are sorted before they
  // are compared.
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<int>{8, 16, 16}));
  // Each thread sets its system name itself once it runs, so the names may appear later than the
  // thread objects.
  EXPECT_TRUE(WaitFor([&] { return CountIOThreadsByName() == 3; }));

  ASSERT_TRUE(WaitFor([&] { return connected == 40; }));
  for (const auto& h : handlers) ASSERT_EQ(h->SendMessageToSession(Ping()), korvel::B_NO_ERROR);
  EXPECT_TRUE(WaitFor([&] { return pongs == 40; }));
  handlers.clear();
  app.reset();
  server.Stop();
}

// A thread that is never started: it only counts the drains it is given, and runs the hook.
class CountingThread : public QMessageTransceiverThread {
 public:
  void HandleQueuedIncomingEvents() override {
    // Raised before the hook runs, so that a hook sees 1 during the first drain. The base is not
    // called: there are no queued events to deliver.
    drains++;
    if (hook) hook();
  }
  int drains = 0;
  std::function<void()> hook;
};

class WakeUpCounter : public QObject {
 public:
  int wakeUps = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == static_cast<QEvent::Type>(kNetworkEventType)) wakeUps++;
    // false lets the event go on to the application, which would otherwise not drain at all.
    return false;
  }
};

TEST(VexoMessageTransceiverThreadTest, ManyWakeUpsFromManyThreadsCostOneEventPerPass) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  WakeUpCounter counter;
  app->installEventFilter(&counter);  // sees the event before the application's own filter
  CountingThread threads[3];
  for (int round = 1; round <= 2; round++) {
    // Four threads send 300 signals each, 400 for each of the three targets, and are joined before
    // the GUI thread handles events. All 1200 must end in one event and one drain per target. The
    // second round shows that a finished pass lets the next signal post an event again.
    std::vector<std::thread> signallers;
    for (int s = 0; s < 4; s++) {
      signallers.emplace_back([&, s] {
        for (int i = 0; i < 300; i++) app->NetworkEventSignalled(&threads[(s + i) % 3]);
      });
    }
    for (std::thread& t : signallers) t.join();
    ASSERT_TRUE(WaitFor([&] { return threads[2].drains == round; }));
    // Gives a surplus event the chance to arrive before the counts are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.wakeUps, round);
    for (const CountingThread& t : threads) EXPECT_EQ(t.drains, round);
  }
  // A forgotten thread is not drained.
  app->NetworkEventSignalled(&threads[0]);
  app->NetworkEventSignalled(&threads[1]);
  app->ForgetNetworkThread(&threads[1]);
  // threads[0] serves as the control: its third drain proves that the pass took place, so the
  // count of threads[1] is not low merely because nothing has run yet.
  ASSERT_TRUE(WaitFor([&] { return threads[0].drains == 3; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(threads[1].drains, 2);
  app->removeEventFilter(&counter);
}

TEST(VexoMessageTransceiverThreadTest, ADestroyedThreadIsNeverDrained) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  WakeUpCounter counter;
  app->installEventFilter(&counter);
  CountingThread survivor;
  auto* doomed = new VexoMessageTransceiverThread(korvel::String(kVexoIOThreadName), app.get());
  app->NetworkEventSignalled(doomed);
  app->NetworkEventSignalled(&survivor);
  delete doomed;  // before the GUI thread runs: its pending wake-up must go with it
  ASSERT_TRUE(WaitFor([&] { return survivor.drains == 1; }));
  // The event posted for the first signal outlives doomed and serves survivor as well, so two
  // signals still cost one event.
  EXPECT_EQ(counter.wakeUps, 1);
  app->removeEventFilter(&counter);
}

TEST(VexoMessageTransceiverThreadTest, ANestedLoopDuringTheDrainMakesTheDrainRepeat) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  CountingThread first;
  CountingThread second;
  std::vector<std::string> order;
  int depth = 0;
  int maxDepth = 0;
  first.hook = [&] {
    depth++;
    maxDepth = std::max(maxDepth, depth);
    order.push_back("first begins");
    // Only the first drain signals again; otherwise each repeat would ask for another and the
    // drains would not end.
    if (first.drains == 1) {
      // A handler that opens a modal dialog: new wake-ups arrive inside a nested loop.
      app->NetworkEventSignalled(&second);
      app->NetworkEventSignalled(&first);
      QEventLoop nested;
      QTimer::singleShot(50, &nested, &QEventLoop::quit);
      nested.exec();
    }
    order.push_back("first ends");
    depth--;
  };
  second.hook = [&] {
    depth++;
    maxDepth = std::max(maxDepth, depth);
    order.push_back("second");
    depth--;
  };
  app->NetworkEventSignalled(&first);
  ASSERT_TRUE(WaitFor([&] { return second.drains == 1 && first.drains == 2; }));
  // A depth of 2 would mean that the nested loop had started a drain inside the running one. The
  // new signals must wait until the hook returns, and then give three more entries: "second" and
  // another begin and end of first, five in all.
  EXPECT_EQ(maxDepth, 1);
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], "first begins");
  EXPECT_EQ(order[1], "first ends");
  // The repeated round drains both, in either order.
  EXPECT_EQ(std::count(order.begin() + 2, order.end(), std::string("second")), 1);
}

// Activity bits under an injected clock: each case is a history of traffic and a time to look.
struct ActivityCase {
  const char* name;
  std::vector<std::pair<char, uint64>> traffic;  // 'c' connected, 'i' read, 'o' written, at time
  uint64 at;
  uint32 bits;
  uint64 next;  // the next time the bits change by themselves
};

// The bits of the two directions add up. After a connection at t0 and a read 20 s later, writing
// is silent with 0x28 and reading is active with 0x01, which makes 0x29, and the next change comes
// 0.2 s after the read.
TEST(InstrumentedThreadWorkerSessionTest, ActivityBitsFollowTheThresholds) {
  // Well away from 0, because a last traffic time of 0 stands for no traffic.
  const uint64 t0 = 1000000000;
  const std::vector<ActivityCase> cases = {
      {"never any traffic", {}, t0, 0, KORVEL_TIME_NEVER},
      {"just connected", {{'c', t0}}, t0, 0x03, t0 + 200000},
      {"0.2 s after the connection", {{'c', t0}}, t0 + 200000, 0, t0 + 4000001},
      {"4 s without output exactly", {{'o', t0}}, t0 + 4000000, 0, t0 + 4000001},
      {"one microsecond more", {{'o', t0}}, t0 + 4000001, 0x08, t0 + 10000001},
      {"10 s without output exactly", {{'o', t0}}, t0 + 10000000, 0x08, t0 + 10000001},
      {"more than 10 s without output", {{'o', t0}}, t0 + 10000001, 0x28, KORVEL_TIME_NEVER},
      {"silent both ways", {{'c', t0}}, t0 + 20000000, 0x3C, KORVEL_TIME_NEVER},
      {"a read after a long silence", {{'c', t0}, {'i', t0 + 20000000}}, t0 + 20000000, 0x29,
       t0 + 20200000},
      {"input idle, output busy", {{'c', t0}, {'o', t0 + 5000000}}, t0 + 5000000, 0x06,
       t0 + 5200000},
  };
  for (const ActivityCase& c : cases) {
    LinkTransferStateRef state(new LinkTransferState);
    // Without an owner a change of bits signals nobody, so no thread or application is needed.
    InstrumentedThreadWorkerSession session(state, nullptr);
    for (const auto& [kind, when] : c.traffic) {
      if (kind == 'c') session.NoteConnected(when);
      if (kind == 'i') session.NoteInput(when);
      if (kind == 'o') session.NoteOutput(when);
    }
    // The Note calls computed the bits for their own times; this moves the session on to the time
    // of the look.
    session.UpdateBits(c.at);
    EXPECT_EQ(state()->activityBits.load(), c.bits) << c.name;
    EXPECT_EQ(session.GetNextIndicatorTime(), c.next) << c.name;
    EXPECT_EQ(session.GetPulseTime(c.at, KORVEL_TIME_NEVER), c.next) << c.name;
  }
}

TEST(VexoMessageTransceiverThreadTest, AConnectedLinkShowsActivityAndThenCalmsDown) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  StorageServer server;
  ASSERT_TRUE(server.Start());
  VexoMessageTransceiverHandler handler;
  std::vector<uint32> shown;
  QObject::connect(&handler, &VexoMessageTransceiverHandler::UpdateNetworkActivityIndicators,
                   [&] { shown.push_back(handler.GetShownActivityBits()); });
  ASSERT_EQ(handler.SetupAsNewConnectSession(app->GetThreadPool(), korvel::KORVEL_LOOPBACK_IP,
                                             server.GetStoragePort()),
            korvel::B_NO_ERROR);
  // A connection lights both active bits, and they go out after 0.2 s without traffic, so waiting
  // for 0 catches the full rise and fall.
  ASSERT_TRUE(WaitFor([&] { return !shown.empty() && shown.back() == 0; }));
  EXPECT_EQ(shown.front(), 0x03u);
  for (size_t i = 1; i < shown.size(); i++) EXPECT_NE(shown[i], shown[i - 1]);  // changes only
  ASSERT_EQ(handler.SendMessageToSession(Ping()), korvel::B_NO_ERROR);
  // The read bit needs bytes from the server, so it is the answer to the ping that lights it, not
  // the sending.
  ASSERT_TRUE(WaitFor([&] { return (handler.GetShownActivityBits() & 0x01) != 0; }));
  // Must clear both words before it returns, as no events run before the checks. It also drops the
  // link while the application and its thread pool still exist.
  handler.Reset();
  EXPECT_EQ(handler.GetActivityBits(), 0u);
  EXPECT_EQ(handler.GetShownActivityBits(), 0u);
  app.reset();
  server.Stop();
}

// A visible window for the log test: a line posted to it instead of the application would be
// recorded with another receiver.
class SomeWindow : public VexoWindow {
 public:
  SomeWindow() : VexoWindow(nullptr, Qt::WindowFlags()) {}
  uint32 TypeCode() const override { return 0x76787733; }
};

TEST(VexoMessageTransceiverThreadTest, LinesLoggedOnAnIOThreadGoToTheApplicationOnly) {
  if (RunInOwnProcess()) return;
  EXPECT_EQ(VexoMessageTransceiverThread::PostThreadLogEvent(1, 4, "off a pool thread"),
            korvel::B_ERROR);
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  // Having an application is not enough: the GUI thread has no thread record, so the call fails as
  // it did before.
  EXPECT_EQ(VexoMessageTransceiverThread::PostThreadLogEvent(1, 4, "the GUI thread"),
            korvel::B_ERROR);
  testing::ThreadLogEventRecorder recorder;
  app->installEventFilter(&recorder);  // sees every event of every object
  std::unique_ptr<SomeWindow> window(new SomeWindow);
  window->show();
  StorageServer server;
  ASSERT_TRUE(server.Start());
  VexoMessageTransceiverHandler handler;
  // Starts at 1, which is neither success nor B_ERROR, and is atomic because the hook runs on the
  // I/O thread.
  std::atomic<int> result{1};
  // PostThreadLogEvent works only on a pool thread, so the call is made from a session of the
  // link. This one is passed to SetupAsNewConnectSession as the session to use.
  korvel::AbstractReflectSessionRef ref(new testing::ConnectHookSession(
      handler.GetTransferState(),
      [&] { result.store(VexoMessageTransceiverThread::PostThreadLogEvent(1234, 4, ": hello")); }));
  ASSERT_EQ(handler.SetupAsNewConnectSession(app->GetThreadPool(), korvel::KORVEL_LOOPBACK_IP,
                                             server.GetStoragePort(), ref),
            korvel::B_NO_ERROR);
  ASSERT_TRUE(WaitFor([&] { return !recorder.texts.empty(); }));
  EXPECT_EQ(result.load(), 0);
  ASSERT_EQ(recorder.texts.size(), 1u);
  EXPECT_EQ(recorder.texts[0], "Vantrel I/O thread: hello");
  EXPECT_EQ(recorder.receivers[0], app.get());
  EXPECT_EQ(recorder.when, 1234);
  EXPECT_EQ(recorder.level, 4);
  // The hook refers to local variables, so the link and the test's own reference to the session
  // are given up while these still exist.
  handler.Reset();
  ref.Reset();
  app->removeEventFilter(&recorder);
  window.reset();
  app.reset();
  server.Stop();
}

}  // namespace
}  // namespace vexo
