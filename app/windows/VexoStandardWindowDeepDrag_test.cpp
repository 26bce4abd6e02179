// Deep drags of cue tables through a real host daemon (the built console executable in its
// daemon mode), offscreen: the source table stores the subtrees at the daemon through its window's
// host link and the drop target picks them up on its own window's link, or, on the same link,
// which the daemon does not tell of its own nodes, from the source. The project server is the
// fake project gateway.
#include <gtest/gtest.h>

#include <QMimeData>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace {

using testing::ApplicationDeleter;
using testing::CueArchive;
using testing::EntryArchive;
using testing::FakeProjectGateway;
using testing::HostSetup;
using testing::TestCueTable;
using testing::WaitFor;

// The drag data of the last drag the runner saw (a copy, held by the test).
std::unique_ptr<QMimeData> gDragged;
status_t KeepDrag(QWidget*, QMimeData* mime) {
  gDragged.reset(new QMimeData);
  for (const QString& f : mime->formats()) gDragged->setData(f, mime->data(f));
  delete mime;
  return korvel::B_NO_ERROR;
}

bool HostConnected(const VexoStandardWindow& w) {
  return w.IsLinkConnected(kHostDaemonLinkTag) && w.GetWindowID() >= 0;
}

TEST(VexoStandardWindowDeepDragTest, ADeepDropCompletesThroughTheHostDaemonOnEitherLink) {
  if (testing::RunInOwnProcess()) return;
  HostSetup setup(false);
  ApplicationDeleter deleter;
  ASSERT_TRUE(setup.StartAndWait());
  std::unique_ptr<VexoStandardWindow> a = testing::MakeWindow(false);
  std::unique_ptr<VexoStandardWindow> b = testing::MakeWindow(false);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->ScheduleUpdateWindowStatus();
  b->ScheduleUpdateWindowStatus();
  ASSERT_TRUE(WaitFor([&] { return HostConnected(*a) && HostConnected(*b); }));
  ASSERT_NE(a->GetWindowID(), b->GetWindowID());

  VexoTableWidget::SetDragRunner(KeepDrag);
  struct Case {
    const char* name;
    bool sameWindow;      // the target on the source's window (and host link)
    bool dropFirst;       // dropped before the subtrees reach the daemon
  };
  const Case cases[] = {
      {"other window, drop first", false, true},
      {"other window, subtrees first", false, false},
      {"same window, drop first", true, true},
      {"same window, subtrees first", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProjectGateway gw;
    gw.SetServerID(77);
    gw.SetNode("default/cues/1", CueArchive("Intro"));
    gw.SetNode("default/cues/1/4", EntryArchive(9));
    gw.SetNode("default/cues/2", CueArchive("Outro"));
    gw.nextID = 100;
    TestCueTable source(&gw, false, a->GetHostProjectGateway());
    TestCueTable target(&gw, false, (c.sameWindow ? a : b)->GetHostProjectGateway());
    source.ReadyToRun();
    target.ReadyToRun();
    gw.Deliver();
    gw.batchNames.clear();
    testing::SelectRowsInOrder(source, {1, 2});
    gDragged.reset();
    source.RightMouseButtonPressed(source.GetRowForID(1), 0, QPoint());
    ASSERT_TRUE(gDragged);

    if (c.dropFirst) {
      ASSERT_TRUE(target.DoDragOperationAux(false, -1, gDragged.get(), true));
      EXPECT_EQ(1u, target.GetPendingDropCount());
      gw.Deliver();  // the subtrees reach the source, which stores them at the daemon
    } else {
      gw.Deliver();
      // The daemon has the node once another link sees it there.
      TestCueTable watcher(&gw, false, b->GetHostProjectGateway());
      ASSERT_TRUE(watcher.DoDragOperationAux(false, -1, gDragged.get(), true));
      ASSERT_TRUE(WaitFor([&] { return watcher.GetPendingDropCount() == 0; }));
      gw.batchNames.clear();
      gw.calls.clear();
      ASSERT_TRUE(target.DoDragOperationAux(false, -1, gDragged.get(), true));
    }
    ASSERT_TRUE(WaitFor([&] { return target.GetPendingDropCount() == 0; }))
        << "the drop never heard of the node";
    EXPECT_EQ(2u, gw.Only("uploadvalues").size());
    EXPECT_EQ(std::vector<std::string>{"Drop Cues"}, gw.batchNames);
  }
  VexoTableWidget::SetDragRunner(nullptr);
  gDragged.reset();
}

}  // namespace
}  // namespace vexo
