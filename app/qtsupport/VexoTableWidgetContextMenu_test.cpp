// The project table's value menus, Edit-menu actions, permission changes, recall, share and
// individualize against the fake project gateway.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <string>
#include <vector>

#include "app/qtsupport/VexoPopupMenu.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/qtsupport/VexoTableValueMenuTestSupport.h"

namespace vexo {
namespace {

using korvel::Hashtable;
using korvel::MessageRef;
using testing::CueArchive;
using testing::TestCueTable;

// Each test puts cues into the fake gateway, shows a table on them, selects rows and calls the
// menu or action under test, then reads the gateway's record of uploads, sent messages and batch
// names. The rows hold their old values until Deliver brings the gateway's updates back, so a test
// checks what was sent before that call and what the table shows after it. A refusal comes either
// from a cue's own permission mask or from a right denied on the gateway.
constexpr uint32 kAll = VEXO_DB_PERMISSIONS_ALL;
// Clears two bits, 0x02 and 0x08. A cue with only 0x08 cleared loses Delete and Cut but can still
// be locked and disabled, as case {5} of the Edit-menu test shows.
constexpr uint32 kLocked = kAll & ~0x0Au;
constexpr uint32 kDisabled = kAll & ~0x04u;

// A cue table whose rows are recalled with right 36 and that counts the drags a press starts.
class RecallCueTable : public TestCueTable {
 public:
  using TestCueTable::TestCueTable;
  int32 GetRecallTableRowsAccessCode() const override { return 36; }
  // Replaces the base method, which would build drag data and run the drag. The base's own checks
  // for a missing server id or an empty set are bypassed too, so drags counts every call the press
  // handler makes.
  void StartObjectsDrag(int32 pressedID, const Hashtable<int32, VexoDBObject*>& objects) override {
    drags++;
    pressed = pressedID;
    dragged = objects.GetNumItems();
  }
  int drags = 0;
  int32 pressed = -1;
  uint32 dragged = 0;
};

class VexoTableContextMenuTest : public testing::FakeGatewayTableTest {
 protected:
  // Cues 1..n named "Cue 1".. with the given permission masks; the table shown and told the
  // server id.
  void ShowWith(VexoTableWidget& t, const std::vector<uint32>& masks) {
    // Set ahead of Show, because a table without a server id opens no value menu and starts no
    // drag.
    gw.SetServerID(77);
    gw.BeginServerMessage();
    for (size_t i = 0; i < masks.size(); i++) {
      // Ids start at 1 while the masks start at 0: {kAll, kLocked} makes cue 1 free and cue 2
      // locked.
      gw.SetNode("default/cues/" + std::to_string(i + 1),
                 CueArchive("Cue " + std::to_string(i + 1), "", masks[i]));
    }
    gw.EndServerMessage();
    Show(t, 620, 300);
  }
  static void Select(VexoTableWidget& t, std::initializer_list<int> ids) {
    testing::SelectRowsInOrder(t, ids);
  }
  // Right press on id's cell in col; the value menu it opened, or null.
  static VexoPopupMenu* RightPress(VexoTableWidget& t, int id, int col) {
    return testing::RightPressValueMenu(t, id, col);
  }
  static std::vector<std::string> Items(QMenu* menu) { return testing::MenuItems(menu); }
  static void Choose(VexoPopupMenu* menu, const QString& text) {
    testing::ChooseMenuItem(menu, text);
  }
  uint32 Actions(const VexoTableWidget& t) {
    uint32 selected = 0, marked = 0;
    return t.GetAvailableClipboardActions(selected, marked);
  }
};

TEST_F(VexoTableContextMenuTest, TheEnabledCellOffersItsValuesAndChangesTheSelection) {
  RecallCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(ShowWith(t, {kAll, kAll, kLocked, kAll}));
  Select(t, {1, 2, 3});

  VexoPopupMenu* menu = RightPress(t, 1, kTableColumnEnabled);
  ASSERT_NE(nullptr, menu);
  EXPECT_EQ((std::vector<std::string>{"*Enabled", "Disabled"}), Items(menu));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
  (void)menu->grab().save(QDir::current().filePath("VexoTableWidget_value_menu.png"));
  // Uploads are only ever compared with this count, so earlier entries in the record don't matter.
  const size_t uploads = gw.Only("upload").size();
  Choose(menu, QStringLiteral("Disabled"));
  // The wait ends at the first new upload, yet the comparison below expects both, so the two must
  // go out together.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gw.Only("upload").size() > uploads; }, 5000));
  // The two modifiable selected cues, in one batch; the locked one is left alone.
  const std::vector<std::string> up = gw.Only("upload");
  EXPECT_EQ((std::vector<std::string>{"upload default/cues/1", "upload default/cues/2"}),
            std::vector<std::string>(up.begin() + static_cast<long>(uploads), up.end()));
  EXPECT_EQ("Modify Cues", gw.batchNames.back());
  // Until this call the table still holds the old objects, and the checks below would see both
  // cues enabled.
  gw.Deliver();
  EXPECT_FALSE(t.GetObject(1)->IsEnabled());
  EXPECT_FALSE(t.GetObject(2)->IsEnabled());
  EXPECT_TRUE(t.GetObject(3)->IsEnabled());
  EXPECT_EQ(0, t.drags);

  // The locked cue's Enabled cell: no menu, a drag; its Locked cell offers Locked (ticked).
  Select(t, {3});
  EXPECT_EQ(nullptr, RightPress(t, 3, kTableColumnEnabled));
  EXPECT_EQ(1, t.drags);
  EXPECT_EQ(3, t.pressed);
  EXPECT_EQ(1u, t.dragged);
  menu = RightPress(t, 3, kTableColumnLocked);
  ASSERT_NE(nullptr, menu);
  EXPECT_EQ((std::vector<std::string>{"*Locked", "Unlocked"}), Items(menu));
  Choose(menu, QStringLiteral("Unlocked"));
  // Waits for a path instead of a count. The last upload so far was cue 2's, so the condition
  // can't be true before the choice takes effect.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gw.Only("upload").back() == "upload default/cues/3"; }, 5000));
  gw.Deliver();
  EXPECT_TRUE(t.GetObject(3)->IsChangeable());

  // A column without a value menu starts a drag.
  EXPECT_EQ(nullptr, RightPress(t, 3, kTableColumnName));
  // The counter runs through the whole test: one drag from the Enabled cell of the locked cue, one
  // from this name cell.
  EXPECT_EQ(2, t.drags);

  // A selected row drags the whole selection.
  Select(t, {1, 2});
  EXPECT_EQ(nullptr, RightPress(t, 2, kTableColumnName));
  EXPECT_EQ(3, t.drags);
  EXPECT_EQ(2u, t.dragged);

  // An unselected row: that row alone, the selection left as it was.
  menu = RightPress(t, 4, kTableColumnEnabled);
  ASSERT_NE(nullptr, menu);
  EXPECT_EQ(2u, t.selectionModel()->selectedRows().size());
  const size_t before = gw.Only("upload").size();
  Choose(menu, QStringLiteral("Disabled"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return gw.Only("upload").size() > before; }, 5000));
  EXPECT_EQ("upload default/cues/4", gw.Only("upload").back());
  // Exactly one more upload shows that the selected cues 1 and 2 were not changed along with cue
  // 4.
  EXPECT_EQ(before + 1, gw.Only("upload").size());
}

TEST_F(VexoTableContextMenuTest, ARightPressDoesNothingWithoutServerConnectionOrWrites) {
  // No server id yet.
  {
    RecallCueTable t(&gw);
    gw.SetNode("default/cues/1", CueArchive("Cue 1"));
    ASSERT_NO_FATAL_FAILURE(Show(t));
    EXPECT_EQ(0u, t.GetServerID());
    EXPECT_EQ(nullptr, RightPress(t, 1, kTableColumnEnabled));
    // The counting override doesn't look at the server id, so zero here means that the press was
    // turned away before StartObjectsDrag was called.
    EXPECT_EQ(0, t.drags);
  }
  // Read-only; disconnected.
  RecallCueTable readOnly(&gw, true);
  ASSERT_NO_FATAL_FAILURE(ShowWith(readOnly, {kAll}));
  EXPECT_EQ(nullptr, RightPress(readOnly, 1, kTableColumnEnabled));
  RecallCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(Start(t));
  t.resize(400, 200);
  t.show();
  // Cut only after the table has started with its server id set, so the lost connection is the
  // only reason left for refusing the press.
  gw.SetConnected(false);
  EXPECT_EQ(nullptr, RightPress(t, 1, kTableColumnEnabled));
  EXPECT_EQ(0, readOnly.drags + t.drags);
}

TEST_F(VexoTableContextMenuTest, TheEditMenuActionsFollowTheSelectedObjects) {
  RecallCueTable t(&gw);
  // 1 free, 2 locked, 3 disabled, 4 free but refused, 5 undeletable.
  ASSERT_NO_FATAL_FAILURE(ShowWith(t, {kAll, kLocked, kDisabled, kAll, kAll & ~0x08u}));
  // Cue 4 keeps the full mask, so whatever its cases lack is due to the denied right alone.
  gw.Deny(25, 4);
  const uint32 base = kClipboardActionNew | kClipboardActionSelectAll | kClipboardActionSelect;
  const uint32 some = base | kClipboardActionCopy | kClipboardActionDuplicate;
  const uint32 del = kClipboardActionDelete | kClipboardActionCut;
  // One suitable object is enough for Lock or Unlock: {1, 2} offers both. Delete, Cut, Enable and
  // Disable go as soon as one selected object can't take the change, so {1, 4} keeps Lock from cue
  // 1 but loses Disable and Delete.
  struct Case {
    std::vector<int> ids;
    uint32 expected;
  } cases[] = {
      {{}, base},
      {{1}, some | del | kClipboardActionLock | kClipboardActionDisable},
      {{1, 2}, some | kClipboardActionLock | kClipboardActionUnlock},
      {{2}, some | kClipboardActionUnlock},
      {{3}, some | del | kClipboardActionLock | kClipboardActionEnable},
      {{1, 3}, some | del | kClipboardActionLock | kClipboardActionEnable | kClipboardActionDisable},
      {{4}, some},
      {{1, 4}, some | kClipboardActionLock},
      {{5}, some | kClipboardActionLock | kClipboardActionDisable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids.size() ? std::to_string(c.ids.back()) : "none");
    t.clearSelection();
    for (int id : c.ids) {
      t.selectionModel()->select(t.GetModel()->index(t.GetRowForID(id), 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Starts at 1 to show that the method adds to the caller's counter and doesn't overwrite it:
    // {1, 3} must give 3.
    uint32 selected = 1, marked = 0;
    EXPECT_EQ(c.expected, t.GetAvailableClipboardActions(selected, marked));
    EXPECT_EQ(1 + c.ids.size(), selected);
  }

  // A read-only table copies and selects only; an empty one offers New alone.
  RecallCueTable readOnly(&gw, true);
  ASSERT_NO_FATAL_FAILURE(Start(readOnly));
  readOnly.selectAll();
  EXPECT_EQ(kClipboardActionCopy | kClipboardActionSelectAll | kClipboardActionSelect,
            Actions(readOnly));
  gw.RemoveNode("default/cues/1");
  gw.RemoveNode("default/cues/2");
  gw.RemoveNode("default/cues/3");
  gw.RemoveNode("default/cues/4");
  gw.RemoveNode("default/cues/5");
  gw.Deliver();
  EXPECT_EQ(kClipboardActionNew, Actions(t));
}

TEST_F(VexoTableContextMenuTest, PermissionChangesUploadChangedMasksOfTheAllowedObjects) {
  RecallCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(ShowWith(t, {kAll, kAll, kAll}));
  gw.Deny(25, 2);
  Select(t, {1, 2, 3});
  // Success although cue 2 is refused; -1 is returned only when no selected object could be
  // changed, as at the end of this test.
  EXPECT_EQ(0, t.LockItemsRequested());
  EXPECT_EQ("Lock Cues", gw.batchNames.back());
  const std::vector<std::string> up = gw.Only("upload");
  // Guards the end() - 2 below, which would be invalid on a shorter list.
  ASSERT_GE(up.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{"upload default/cues/1", "upload default/cues/3"}),
            std::vector<std::string>(up.end() - 2, up.end()));
  uint32 mask = 0;
  VexoCue sent;
  // Reads the mask out of the last message sent, cue 3's, before any delivery, so it checks the
  // request itself and not the server's answer.
  ASSERT_EQ(0, sent.SetFromArchive(*gw.sent.back()));
  EXPECT_EQ(kLocked, sent.GetPermissions());
  EXPECT_TRUE(t.IsPending(1));
  EXPECT_FALSE(t.IsPending(2));
  EXPECT_TRUE(t.IsPending(3));
  gw.Deliver();
  EXPECT_FALSE(t.IsPending(1));
  mask = t.GetObject(3)->GetPermissions();
  EXPECT_EQ(kLocked, mask);

  struct Case {
    status_t (VexoTableWidget::*op)();
    std::initializer_list<int> ids;
    const char* batch;
    uint32 mask1;  // cue 1's mask afterwards
  } cases[] = {
      {&VexoTableWidget::UnlockItemsRequested, {1}, "Unlock Cue", kAll},
      {&VexoTableWidget::DisableItemsRequested, {1, 3}, "Disable Cues", kDisabled},
      {&VexoTableWidget::EnableItemsRequested, {1}, "Enable Cue", kAll},
  };
  // The cases build on each other and must stay in this order: cue 1 arrives locked, is unlocked
  // to kAll, disabled to kDisabled and enabled back to kAll.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.batch);
    Select(t, c.ids);
    EXPECT_EQ(0, (t.*c.op)());
    EXPECT_EQ(c.batch, gw.batchNames.back());
    gw.Deliver();
    EXPECT_EQ(c.mask1, t.GetObject(1)->GetPermissions());
  }

  // Only refused objects: nothing uploaded, -1, the empty batch still closed.
  Select(t, {2});
  const size_t uploads = gw.Only("upload").size();
  EXPECT_EQ(-1, t.DisableItemsRequested());
  EXPECT_EQ(uploads, gw.Only("upload").size());
  EXPECT_EQ("Disable Cue", gw.batchNames.back());
}

TEST_F(VexoTableContextMenuTest, RecallShareAndIndividualizeSendSelectionCommands) {
  RecallCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(ShowWith(t, {kAll, kAll, kDisabled}));
  const std::string recall = "send " + std::to_string(korvel::FourCC("CueG"));

  Select(t, {1, 2});
  // Counts calls of every kind, so a batch begun or ended around the command would show up as
  // well.
  size_t first = gw.calls.size();
  t.RecallItemRequested();
  ASSERT_EQ(first + 1, gw.calls.size());  // no batch around it
  EXPECT_EQ(recall, gw.calls.back());
  // The cue selected last comes first.
  EXPECT_EQ((std::vector<std::string>{"default/cues/2", "default/cues/1"}), testing::CommandPaths(gw.sent.back()));
  EXPECT_FALSE(gw.sent.back()->HasName("nodelay"));
  t.InstantRecallItemRequested();
  EXPECT_EQ(recall, gw.calls.back());
  bool nodelay = false;
  EXPECT_EQ(0, gw.sent.back()->FindBool("nodelay", nodelay));
  EXPECT_TRUE(nodelay);

  // A disabled cue: recall sends nothing, instant recall still goes.
  Select(t, {1, 3});
  first = gw.calls.size();
  // One disabled cue holds back the whole recall, enabled cue 1 included.
  t.RecallItemRequested();
  EXPECT_EQ(first, gw.calls.size());
  t.InstantRecallItemRequested();
  EXPECT_EQ(first + 1, gw.calls.size());

  // Without the recall right neither goes.
  gw.Deny(36, 1);
  Select(t, {1});
  first = gw.calls.size();
  t.RecallItemRequested();
  t.InstantRecallItemRequested();
  EXPECT_EQ(first, gw.calls.size());

  Select(t, {2, 3});
  EXPECT_EQ(0, t.ShareifyItemsRequested());
  EXPECT_EQ(korvel::FourCC("Cueo"), gw.sent.back()->what);
  EXPECT_EQ("Share Subcues", gw.batchNames.back());
  EXPECT_EQ(0, t.UniquifyItemsRequested());
  EXPECT_EQ(korvel::FourCC("Cuen"), gw.sent.back()->what);
  EXPECT_EQ("Individualize Subcues", gw.batchNames.back());
  EXPECT_EQ((std::vector<std::string>{"default/cues/3", "default/cues/2"}), testing::CommandPaths(gw.sent.back()));

  t.clearSelection();
  first = gw.calls.size();
  EXPECT_EQ(-1, t.ShareifyItemsRequested());
  EXPECT_EQ(-1, t.UniquifyItemsRequested());
  t.RecallItemRequested();
  t.InstantRecallItemRequested();
  // With nothing selected not even an empty batch is opened, unlike a permission change whose
  // objects are all refused.
  EXPECT_EQ(first, gw.calls.size());
}

TEST_F(VexoTableContextMenuTest, ControlMenusFollowTheSelection) {
  RecallCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(ShowWith(t, {kAll, kDisabled}));
  QMenu* menu = t.CreateEmptyControlMenu();
  ASSERT_NE(nullptr, menu);
  // The table is the menu's parent, so Qt deletes the menu with it and the test must not.
  EXPECT_EQ(&t, menu->parent());
  // Ids are added in order from 0, so actions()[n] below is the action whose data is n.
  for (int id = 0; id <= 4; id++) menu->addAction(QString::number(id))->setData(id);
  Select(t, {1});
  t.CallUpdateTableState();
  EXPECT_TRUE(menu->actions()[3]->isEnabled());  // recall
  Select(t, {2});
  t.CallUpdateTableState();
  // Cue 2 lacks only bit 0x04, which stops recall but leaves deletion allowed.
  EXPECT_FALSE(menu->actions()[3]->isEnabled());
  EXPECT_TRUE(menu->actions()[2]->isEnabled());  // delete
}

}  // namespace
}  // namespace vexo
