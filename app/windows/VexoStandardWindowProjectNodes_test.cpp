// The console window's own nodes on the simulator's project server, offscreen: a second storage
// client (another console window on the same server) writes the dirty, log-alert and
// project-path nodes of this console and of another one; only this console's change the status
// line, the log alert and the project file.
#include <gtest/gtest.h>

#include <QDir>
#include <QStatusBar>
#include <memory>
#include <string>

#include "app/db/VexoLogEntry.h"
#include "app/windows/BlinkyStatusBarWidget.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using korvel::String;

class VexoStandardWindowProjectNodesTest : public testing::WindowLinksTest {
 protected:
  // Put: the second client uploads node (null: removes it) at path.
  void Put(const String& path, const MessageRef& node) {
    ASSERT_EQ(
        0, _other->GetProjectGateway()->UploadAutomationNodeValue(path, node, 0, nullptr, nullptr));
  }
  static MessageRef LogEntry(korvel::uint8 severity, const char* text) {
    VexoLogEntry entry(severity, text, 0);
    MessageRef archive = korvel::GetMessageFromPool();
    EXPECT_EQ(0, entry.SaveToArchive(*archive()));
    return archive;
  }
  std::unique_ptr<VexoStandardWindow> _other;
};

TEST_F(VexoStandardWindowProjectNodesTest,
       OnlyThisConsolesNodesChangeItsStatusAlertAndProjectFile) {
  if (testing::RunInOwnProcess()) return;
  // The templates check has nothing to find here; its critical line would be this console's log
  // alert before the test begins.
  VexoStandardWindow::SetTemplatesFolderCheckPending(false);
  StartServers();
  StartWindow(true);
  ConnectAndWait();
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->GetClientHostText().HasChars(); }));
  const String me = _w->GetClientHostText();
  const String someoneElse = "10.0.0.9";
  ASSERT_NE(me, someoneElse);

  _other = testing::MakeWindow(false);
  ASSERT_NE(_other, nullptr);
  testing::BatchCounter otherBatches(*_other);
  _other->ConnectTo(testing::Text(_servers->Instance()).c_str());
  ASSERT_TRUE(WaitUntilBothDelivered(*_servers, *_other, otherBatches));

  // Another console's nodes change nothing here.
  Put("dirty/" + someoneElse, korvel::GetMessageFromPool());
  Put("logi/" + someoneElse, LogEntry(1, "Frame 2 lost"));
  MessageRef path = korvel::GetMessageFromPool();
  ASSERT_EQ(0, path()->AddString("saveto", "/shows/Other.okvProject"));
  Put("default/ppath/" + someoneElse, path);
  // This console's dirty node follows them, so once it has arrived the others have too.
  Put("dirty/" + me, korvel::GetMessageFromPool());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->IsProjectModified(); }));
  EXPECT_TRUE(_w->GetStatusString().startsWith(QStringLiteral("* ")));
  EXPECT_EQ(_w->GetUnseenLogSeverity(), 4u);
  EXPECT_FALSE(_w->GetLogAlert()->IsBlinking());
  EXPECT_TRUE(_w->GetProjectFileName().IsEmpty());
  Put("dirty/" + me, MessageRef());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return !_w->IsProjectModified(); }));

  // "Blink on Error" ignores a warning and blinks for an error; the entry's removal resets it.
  _w->SetLogNotifierThreshold(2, false);
  Put("logi/" + me, LogEntry(3, "Cue 12 has no subcues"));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->GetUnseenLogSeverity() == 3; }));
  EXPECT_FALSE(_w->GetLogAlert()->IsBlinking());
  Put("logi/" + me, LogEntry(2, "Frame 1 lost"));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->GetUnseenLogSeverity() == 2; }));
  EXPECT_TRUE(_w->GetLogAlert()->IsBlinking());
  _w->resize(640, 240);
  ASSERT_TRUE(QDir().mkpath(QStringLiteral("widget-screenshots")));
  EXPECT_TRUE(
      _w->grab().save(QStringLiteral("widget-screenshots/VexoStandardWindow_log_alert.png")));
  Put("logi/" + me, MessageRef());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->GetUnseenLogSeverity() == 4; }));
  EXPECT_FALSE(_w->GetLogAlert()->IsBlinking());

  // The project path: from "saveto", and empty once the node has none.
  MessageRef mine = korvel::GetMessageFromPool();
  ASSERT_EQ(0, mine()->AddString("saveto", "/shows/Opening.okvProject"));
  Put("default/ppath/" + me, mine);
  ASSERT_TRUE(WaitUntil(*_servers,
                        [&] { return _w->GetProjectFileName() == "/shows/Opening.okvProject"; }));
  Put("default/ppath/" + me, korvel::GetMessageFromPool());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->GetProjectFileName().IsEmpty(); }));
  _other->AboutToDelete();
}

}  // namespace
}  // namespace vexo
