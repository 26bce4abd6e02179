#include "app/windows/AppEventWatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <memory>
#include <utility>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/windows/WindowsTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::HookRecordingWindow;
using testing::MakeApplication;
using testing::RunInOwnProcess;

constexpr QEvent::Type kPassed = QEvent::User;
constexpr QEvent::Type kStopped = static_cast<QEvent::Type>(QEvent::User + 1);

// A widget that records the test's event types it is given.
class ProbeWidget : public QWidget {
 public:
  explicit ProbeWidget(QWidget* parent) : QWidget(parent) {}
  std::vector<int> got;

 protected:
  bool event(QEvent* e) override {
    if (e->type() >= QEvent::User) got.push_back(e->type());
    return QWidget::event(e);
  }
};

void Send(QObject* to, QEvent::Type type) {
  QEvent e(type);
  QCoreApplication::sendEvent(to, &e);
}

TEST(AppEventWatcherTest, TheWindowSeesEventsOfItselfAndItsWidgetsFirst) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  HookRecordingWindow w;
  HookRecordingWindow other;
  ProbeWidget* deep = new ProbeWidget(new QWidget(w.GetContentArea()));
  ProbeWidget* elsewhere = new ProbeWidget(other.GetContentArea());
  std::vector<std::pair<QObject*, int>> seen;
  w.filter = [&](QObject* o, QEvent* e) {
    if (e->type() >= QEvent::User) seen.emplace_back(o, e->type());
    return e->type() == kStopped;
  };
  // The window made its watcher when it was made.
  QPointer<AppEventWatcher> watcher(w.GetAppEventWatcher());
  ASSERT_FALSE(watcher.isNull());
  EXPECT_EQ(watcher->parent(), &w);

  Send(deep, kPassed);
  Send(deep, kStopped);
  Send(&w, kPassed);
  Send(elsewhere, kStopped);  // another window's widget: not this window's business
  EXPECT_EQ(seen, (std::vector<std::pair<QObject*, int>>{
                      {deep, kPassed}, {deep, kStopped}, {&w, kPassed}}));
  EXPECT_EQ(deep->got, (std::vector<int>{kPassed}));
  EXPECT_EQ(elsewhere->got, (std::vector<int>{kStopped}));

  // Gone from the application's filters with the watcher.
  delete watcher.data();
  seen.clear();
  Send(deep, kStopped);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(deep->got, (std::vector<int>{kPassed, kStopped}));
}

// An object that sends itself an event while it is being destroyed.
class NoisyChild : public QObject {
 public:
  explicit NoisyChild(QObject* parent) : QObject(parent) {}
  ~NoisyChild() override {
    Send(this, kStopped);
    sentWhileDying = true;
  }
  static bool sentWhileDying;
};
bool NoisyChild::sentWhileDying = false;

TEST(AppEventWatcherTest, EventsDuringTheWindowsTeardownPassWithoutAskingIt) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  HookRecordingWindow* w = new HookRecordingWindow;
  int filterCalls = 0;
  w->filter = [&](QObject*, QEvent* e) {
    if (e->type() == kStopped) filterCalls++;
    return false;
  };
  // The window deletes its own watcher first thing when destroyed; a watcher made later by
  // someone else goes with the children. Children are deleted in the order they were made: this
  // one goes while that watcher still filters, after the window's own destructor has run.
  delete w->GetAppEventWatcher();
  NoisyChild* noisy = new NoisyChild(w);
  QPointer<AppEventWatcher> watcher(new AppEventWatcher(w));
  Send(noisy, kStopped);
  EXPECT_EQ(filterCalls, 1);
  delete w;
  EXPECT_TRUE(NoisyChild::sentWhileDying);
  EXPECT_TRUE(watcher.isNull());
  EXPECT_EQ(filterCalls, 1);
}

}  // namespace
}  // namespace vexo
