// The cue list entries table against the simulator's cued run as a process, through the project
// gateway of a window connected to it: dropped cues become entries in the list's order, cue
// names edit the cue for every row that plays it, the time menu moves the selected entries, and a
// dropped subcue becomes a new cue holding it.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "app/db/VexoCueList.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/widgets/CueEntryTableWidget.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace {

using T = CueEntryTableWidget;

// Every cue list of the project, to learn the id the server gave a new one.
class CueListsTable : public VexoTableWidget {
 public:
  explicit CueListsTable(IAutomationUpdateGateway* gw)
      : VexoTableWidget(7, QStringLiteral("Cue List"), QStringLiteral("Cue Lists"), true, gw,
                        nullptr, false, nullptr, 0) {}
  korvel::String GetSubscriptionString() const override {
    return korvel::String("default/cuelists/*");
  }
  int32 GetNewItemDefaultColumn() const override { return 1; }
  VexoDBObject* CreateObject() const override { return new VexoCueList; }
  bool ItemsHaveChildren() const override { return true; }
  int32 GetEditTableRowsAccessCode() const override { return 26; }
  int32 IDOf(const char* name) const {
    for (uint32 r = 0; r < GetModelRowCount(); r++) {
      const VexoDBObject* o = GetObject(GetRowID(r));
      if (o != nullptr && o->GetName() == name) return GetRowID(r);
    }
    return -1;
  }
};

// The nodes of one path pattern read as objects of one class, to see what the server made.
template <typename Object>
class NodesTable : public VexoTableWidget {
 public:
  NodesTable(IAutomationUpdateGateway* gw, const char* pattern)
      : VexoTableWidget(7, QStringLiteral("Node"), QStringLiteral("Nodes"), false, gw, nullptr,
                        false, nullptr, 0),
        _pattern(pattern) {}
  korvel::String GetSubscriptionString() const override { return _pattern; }
  int32 GetNewItemDefaultColumn() const override { return 1; }
  VexoDBObject* CreateObject() const override { return new Object; }
  bool ItemsHaveChildren() const override { return false; }
  int32 GetEditTableRowsAccessCode() const override { return -1; }
  const Object* At(uint32 row) const { return dynamic_cast<const Object*>(GetObject(GetRowID(row))); }

 private:
  korvel::String _pattern;
};

class CueEntryTableCuedTest : public testing::WindowLinksTest {
 protected:
  bool Start(VexoTableWidget& t) {
    t.resize(1100, 240);
    t.show();
    t.ReadyToRun();
    return WaitUntil(*_servers, [&] { return t.GetServerID() != 0; });
  }
  // The cue ids the rows play, in row order.
  static std::vector<int32> RowCues(const T& t) {
    std::vector<int32> out;
    for (uint32 r = 0; r < t.GetModelRowCount(); r++) {
      const VexoCueEntry* e = t.GetEntry(t.GetRowID(r));
      out.push_back(e != nullptr ? e->GetCueID() : -2);
    }
    return out;
  }
  // Drops cues (by id, in that order) at position row, as the cue library's drag delivers them.
  static void DropCues(T& t, IAutomationUpdateGateway* gw, const std::vector<int32>& cues, int row) {
    korvel::Hashtable<int32, korvel::MessageRef> items;
    for (int32 id : cues) {
      korvel::MessageRef item(new korvel::Message);
      (void)item->AddMessage("data", testing::CueArchive("dropped"));
      (void)items.Put(id, item);
    }
    gw->BeginGatewayOperationBatch(korvel::String("Drop Cues"));
    t.MessageDropped(row, korvel::String("default/cues/"), items, false, true);
    (void)gw->EndGatewayOperationBatch();
  }
};

TEST_F(CueEntryTableCuedTest, DropsEditsAndTimeMovesComeBackFromTheServer) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->IsAccessPingAnswered(); }));
  IAutomationUpdateGateway* gw = _w->GetProjectGateway();

  testing::TestCueTable cues(gw);
  CueListsTable lists(gw);
  T t(gw, _w->GetMixerGatewayOrDummy(), nullptr, false, nullptr);
  ASSERT_TRUE(Start(cues));
  ASSERT_TRUE(Start(lists));
  ASSERT_TRUE(Start(t));

  ASSERT_EQ(0, testing::UploadNewCuesAndList(
                   gw, {"Entry Alpha", "Entry Bravo", "Entry Charlie", "Entry Delta"},
                   "Entries Test", "New Cues and List"));
  auto cueID = [&](const char* name) {
    for (uint32 r = 0; r < cues.GetModelRowCount(); r++) {
      const VexoDBObject* o = cues.GetObject(cues.GetRowID(r));
      if (o != nullptr && o->GetName() == name) return cues.GetRowID(r);
    }
    return -1;
  };
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return cueID("Entry Delta") >= 0 && lists.IDOf("Entries Test") >= 0;
  })) << _servers->Outputs();
  const int32 a = cueID("Entry Alpha"), b = cueID("Entry Bravo"), c = cueID("Entry Charlie"),
              d = cueID("Entry Delta");

  // The list shown; three cues dropped at the end, then one before the second entry.
  t.SetCueListID(lists.IDOf("Entries Test"));
  DropCues(t, gw, {c, a, b}, 0);
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return t.GetModelRowCount() == 3; })) << _servers->Outputs();
  EXPECT_EQ((std::vector<int32>{c, a, b}), RowCues(t));
  DropCues(t, gw, {d}, 1);
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return t.GetModelRowCount() == 4; }));
  EXPECT_EQ((std::vector<int32>{c, d, a, b}), RowCues(t));
  EXPECT_EQ("0", t.GetTextForCell(0, T::kColumnIndex).toStdString());
  EXPECT_EQ("Entry Charlie", t.GetTextForCell(0, T::kColumnCueName).toStdString());

  // A cue name edit: the row is pending until the cue's echo renames it.
  DropCues(t, gw, {a}, 99);
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return t.GetModelRowCount() == 5; }));
  const int32 first = t.GetRowID(2);
  t.CellContentsChanged(2, T::kColumnCueName, QStringLiteral("Entry Alpha Renamed"));
  EXPECT_TRUE(t.IsPending(first));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return t.GetTextForCell(4, T::kColumnCueName) == QStringLiteral("Entry Alpha Renamed") &&
           !t.IsPending(first);
  })) << _servers->Outputs();

  // Three entries moved forward by one second.
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return t.GetModelRowCount() == 5 && t.IsEditAllowed(); }));
  const QPoint p = t.visualRect(t.GetModel()->index(0, T::kColumnTime)).center();
  t.RightMouseButtonPressed(0, static_cast<int>(T::kColumnTime), p);
  ASSERT_EQ(3u, t.GetValueMenuItems().GetNumItems());
  testing::SelectRowsInOrder(t, {t.GetRowID(0), t.GetRowID(1), t.GetRowID(2)});
  t.PopupMenuItemChosen(static_cast<int>(T::kColumnTime), t.GetRowID(0), 0);
  for (VexoPopupMenu* m : t.findChildren<VexoPopupMenu*>()) m->hide();
  ASSERT_EQ(1, t.findChildren<VexoInputDialog*>().size());
  for (VexoInputDialog* dlg : t.findChildren<VexoInputDialog*>()) dlg->hide();
  t.TimeValueEntered(1, QStringLiteral("00:00:01:00"), MessageRef(), 0, t.GetRowID(0));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    for (uint32 r = 0; r < 3; r++) {
      if (t.GetEntry(t.GetRowID(r))->GetTimeStampFrames() != 30) return false;
    }
    return t.GetEntry(t.GetRowID(3))->GetTimeStampFrames() == 0;
  })) << _servers->Outputs();
  (void)t.grab().toImage().save(QDir::current().filePath("CueEntryTable_cued.png"));

  // One subcue named Intro dropped before the second entry: a cue named after it, holding one
  // entry of that subcue, with its entry in the list there.
  NodesTable<VexoSubcueHeader> subcues(gw, "default/subcues/*");
  ASSERT_TRUE(Start(subcues));
  VexoSubcueHeader intro;
  (void)intro.SetName(korvel::String("Intro"));
  korvel::MessageRef introMsg(new korvel::Message);
  ASSERT_EQ(0, intro.SaveToArchive(*introMsg));
  ASSERT_EQ(0, gw->UploadAutomationNodeValue(korvel::String("default/subcues/"), introMsg, 0,
                                             nullptr, nullptr));
  auto introID = [&] {
    for (uint32 r = 0; r < subcues.GetModelRowCount(); r++) {
      if (subcues.At(r)->GetName() == "Intro") return subcues.GetRowID(r);
    }
    return -1;
  };
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return introID() >= 0; })) << _servers->Outputs();
  korvel::Hashtable<int32, korvel::MessageRef> dropped;
  korvel::MessageRef item(new korvel::Message);
  (void)item->AddMessage("data", introMsg);
  (void)dropped.Put(introID(), item);
  gw->BeginGatewayOperationBatch(korvel::String("Drop Subcue"));
  t.MessageDropped(1, korvel::String("default/subcues/"), dropped, false, true);
  (void)gw->EndGatewayOperationBatch();
  // The server names the cue from "autoname" ("Intro" and a number).
  auto introCue = [&] {
    for (uint32 r = 0; r < cues.GetModelRowCount(); r++) {
      const VexoDBObject* o = cues.GetObject(cues.GetRowID(r));
      if (o != nullptr && o->GetName().StartsWith("Intro")) return cues.GetRowID(r);
    }
    return -1;
  };
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return t.GetModelRowCount() == 6 && introCue() >= 0; }))
      << t.GetModelRowCount() << " rows\n" << _servers->Outputs();
  EXPECT_EQ(introCue(), t.GetEntry(t.GetRowID(1))->GetCueID());
  EXPECT_EQ(0, t.GetTextForCell(1, T::kColumnCueName).indexOf(QStringLiteral("Intro")));
  NodesTable<VexoSubcueEntry> held(gw, ("default/cues/" + std::to_string(introCue()) + "/*").c_str());
  ASSERT_TRUE(Start(held));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return held.GetModelRowCount() == 1; }));
  EXPECT_EQ(introID(), held.At(0)->GetSubcueID());

  // No list: empty and no rows from the server.
  t.SetCueListID(-1);
  EXPECT_EQ(0u, t.GetModelRowCount());
}

}  // namespace
}  // namespace vexo
