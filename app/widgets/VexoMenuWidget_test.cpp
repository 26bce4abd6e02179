/*
 * Runs the object menu between two test gateways, one for control points and one for the project,
 * with each test playing the server. Make builds the menu, Put and Remove deliver project entries
 * straight to its subscription, and the checks read the menu's items and selection together with
 * the calls, sends and uploads the gateways recorded. What the menu sends does not come back by
 * itself: an object changes in the mirror only when the test delivers it. The records grow through
 * a test, so a step that wants only its own effects clears them or remembers their size first.
 */
#include "app/widgets/VexoMenuWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QSignalSpy>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/db/VexoCue.h"
#include "app/db/VexoCueList.h"
#include "app/gateways/LinkTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/widgets/ProjectWidgetTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// The control point that holds the selection: Make binds the menu to it, Sent checks the address
// of each recorded write against it, and Deliver on it plays a change made at the mixer.
const ControlPointAddress kSelectedList(kz::Automation, kz::Active, kz::CueList, kz::ID, 0);
// Differs from -1, the default recall right, so a test can refuse editing while recall stays
// allowed, and the other way round.
constexpr int32 kEditRight = 25;

// The smallest concrete menu: it supplies the two pure virtuals and fixes path, title and
// autoname, leaving the item flags to the test. The title "Cue List" shows up in item texts, batch
// names, the dialog title and the autoname field, so the expected strings below depend on it.
class CueListMenu : public VexoMenuWidget {
 public:
  CueListMenu(IControlPointValueUpdateGateway* mixer, IAutomationUpdateGateway* project,
              uint32 flags, QWidget* parent)
      : VexoMenuWidget(mixer, nullptr, 0, korvel::String("default/cuelists/*"),
                       QStringLiteral("Cue List"), true, project, flags, parent) {}
  // The type made here decides which archives the menu can unpack; a VexoCue archive under the
  // same path is rejected. The menu owns the objects it mirrors.
  VexoDBObject* CreateObject() const override { return new (std::nothrow) VexoCueList; }
  int32 GetEditAccessCode() const override { return kEditRight; }
};

// Packs a cue list as an entry value for the menu. The default mask has every bit set, so the
// object is unlocked, enabled and deletable; a test clears single bits to take these away. The
// check is an EXPECT because ASSERT macros cannot be used in a function that returns a value.
korvel::MessageRef ListArchive(const char* name, uint32 mask = 0xFFFFFFFF) {
  VexoCueList list;
  (void)list.SetName(korvel::String(name));
  list.SetPermissions(mask);
  korvel::MessageRef archive = korvel::GetMessageFromPool();
  EXPECT_EQ(korvel::B_NO_ERROR, list.SaveToArchive(*archive));
  return archive;
}

std::string Path(int id) { return "default/cuelists/" + std::to_string(id); }

class MenuWidgetTest : public ::testing::Test {
 protected:
  // May be called again within a test, as the flag table does. The new menu is constructed before
  // reset deletes the old one, so for a moment both exist on the same gateways.
  void Make(uint32 flags) {
    menu.reset(new CueListMenu(&mixer, &project, flags, &window));
    menu->SetBaseAddress(kSelectedList);
    changed.reset(new QSignalSpy(menu.get(), &VexoMenuWidget::SelectedObjectChanged));
  }
  // Plays the server adding or changing an object. It needs a menu first, since the subscriber
  // comes from the menu's subscription. The call is direct, so its effects can be checked on the
  // next line. A failed ASSERT leaves only this helper, not the calling test.
  void Put(int id, const char* name, uint32 mask = 0xFFFFFFFF) {
    ASSERT_NE(nullptr, project.subscriber);
    project.subscriber->AutomationEntryUpdated(korvel::String(Path(id).c_str()),
                                               ListArchive(name, mask));
  }
  // A null message reference as the entry's value means that the node is gone.
  void Remove(int id) {
    project.subscriber->AutomationEntryUpdated(korvel::String(Path(id).c_str()),
                                               korvel::MessageRef());
  }
  // The texts of the object items, in menu order.
  std::vector<QString> ObjectItems() const {
    std::vector<QString> out;
    for (QAction* a : menu->actions()) {
      bool ok = false;
      // Fixed items carry no data, and an empty QVariant converts to 0, which would pass for
      // object id 0. Only ok tells the two apart, and it is set by toInt, so the conversion has to
      // stand first in the condition.
      if ((a->data().toInt(&ok) >= 0) && ok) out.push_back(a->text());
    }
    return out;
  }
  // Matches the raw text, so callers must write the mnemonic ampersand and double a literal one.
  // Returns null when nothing matches; disabled items are found too.
  QAction* Item(const QString& text) const {
    for (QAction* a : menu->actions()) {
      if (a->text() == text) return a;
    }
    return nullptr;
  }
  // Selection writes since the start of the test, oldest first, one id for each send.
  std::vector<int32> Sent() const {
    std::vector<int32> out;
    for (const auto& c : mixer.Sends()) {
      EXPECT_EQ(kSelectedList, c.addresses.at(0));
      out.push_back(c.values.at(0).GetInt32());
    }
    return out;
  }
  // The rename dialog is a child of the menu, so finding one shows that it was created; null means
  // that no rename was offered.
  VexoInputDialog* OpenDialog() const { return menu->findChild<VexoInputDialog*>(); }

  QApplication& app = TestApplication();  // before any widget
  WidgetTestGateway mixer;
  ProjectGateway project;
  QWidget window;
  // Declared after the gateways and the window, so it is destroyed before them. The gateways must
  // outlive the menu, and the window, being its parent, would otherwise delete it first and leave
  // this pointer to delete it again.
  std::unique_ptr<CueListMenu> menu;
  std::unique_ptr<QSignalSpy> changed;
};

TEST_F(MenuWidgetTest, BuildsTheItemsOfItsFlagsInOrder) {
  // Flags add up bitwise: 0xF1 is New (0x1), Rename (0x10), Delete (0x20), Duplicate (0x40) and
  // Lock/Unlock (0x80), while 0xF5 adds Recall (0x4). The second row ends in a separator because
  // 0x8000 opens the object section, which is still empty here.
  const struct {
    uint32 flags;
    std::vector<const char*> items;  // "-" a separator
  } cases[] = {
      {0xF1,
       {"&New Cue List", "-", "Re&name Cue List", "-", "D&uplicate Cue List", "-",
        "&Delete Cue List", "-", "&Lock Cue List", "&Unlock Cue List"}},
      {0xF5 | 0x8 | 0x100 | 0x8000,
       {"&New Cue List", "-", "&Recall Cue List", "-", "&Instant Recall Cue List", "-",
        "Re&name Cue List", "-", "D&uplicate Cue List", "-", "&Delete Cue List", "-",
        "&Lock Cue List", "&Unlock Cue List", "-", "&Enable Cue List", "&Disable Cue List", "-"}},
      // Delete needs Rename and Duplicate; Instant Recall needs Recall; no leading separator.
      {0x20 | 0x8 | 0x8000, {}},
      {0x2 | 0x10, {"New Cue List", "-", "Re&name Cue List"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Make(c.flags);
    std::vector<std::string> got;
    for (QAction* a : menu->actions()) {
      got.push_back(a->isSeparator() ? "-" : a->text().toStdString());
      EXPECT_TRUE(a->shortcut().isEmpty());
    }
    EXPECT_EQ(std::vector<std::string>(c.items.begin(), c.items.end()), got);
  }
  // The menu of the last row, 0x2 | 0x10, is still in place: it has the submenu instead of the
  // plain New item, so kind 1 finds nothing. Kind 3 combines two bits and names no item.
  EXPECT_EQ(nullptr, menu->GetMenuItemID(1));
  ASSERT_NE(nullptr, menu->GetMenuItemID(16));
  EXPECT_EQ(QStringLiteral("Re&name Cue List"), menu->GetMenuItemID(16)->text());
  EXPECT_EQ(nullptr, menu->GetMenuItemID(3));
}

TEST_F(MenuWidgetTest, MirrorsThePathAndKeepsTheSelectionInTheControlPoint) {
  Make(0xF5 | 0x8000);
  // One subscription after construction; the end of the test checks that losing and regaining the
  // link adds no second one.
  EXPECT_EQ(std::vector<std::string>{"add default/cuelists/* -"}, project.Only("add"));
  EXPECT_EQ(1u, mixer.LiveCount(menu.get()));

  // The first object is selected and written; later ones change nothing.
  Put(7, "Seven");
  EXPECT_EQ(7, menu->GetSelectedObject());
  EXPECT_EQ(std::vector<int32>{7}, Sent());
  Put(3, "Rock & Roll");
  Put(12, "Twelve");
  Put(0, "Zero");
  // This node matches the wildcard, but its name is no id, so it must give neither an object nor
  // an item.
  project.subscriber->AutomationEntryUpdated(korvel::String("default/cuelists/index"),
                                             ListArchive("Index"));
  EXPECT_EQ(7, menu->GetSelectedObject());
  EXPECT_EQ(1u, mixer.Sends().size());
  // The objects arrived as 7, 3, 12, 0 but are listed by numeric id, so #12 follows #7 instead of
  // preceding #3 as text sorting would have it. The ampersand in the name is doubled because Qt
  // would take a single one as a mnemonic.
  const std::vector<QString> items = {QStringLiteral("#0: Zero"), QStringLiteral("#3: Rock && Roll"),
                                      QStringLiteral("#7: Seven"), QStringLiteral("#12: Twelve")};
  EXPECT_EQ(items, ObjectItems());
  EXPECT_TRUE(Item(QStringLiteral("#7: Seven"))->isChecked());
  EXPECT_FALSE(Item(QStringLiteral("#3: Rock && Roll"))->isChecked());

  // Screenshot of the open menu.
  window.show();
  menu->popup(QPoint(10, 10));
  EXPECT_TRUE(QTest::qWaitForWindowExposed(menu.get(), 5000));
  EXPECT_TRUE(menu->grab().save(ScreenshotPath(QStringLiteral("object-menu.png"))));
  menu->hide();

  // A new archive of the selected object tells of it; the item keeps its place.
  QSignalSpy renamed(menu.get(), &VexoMenuWidget::SelectedObjectRenamed);
  QSignalSpy updated(menu.get(), &VexoMenuWidget::SelectedObjectUpdated);
  Put(7, "Sieben");
  EXPECT_EQ(1, renamed.count());
  EXPECT_EQ(1, updated.count());
  // Index 2 is the third of the ids 0, 3, 7, 12, so the renamed item was put back in its old
  // place.
  EXPECT_EQ(QStringLiteral("#7: Sieben"), ObjectItems().at(2));

  // The operator's choice is written; the mixer's value is followed without writing back.
  QSignalSpy byUser(menu.get(), &VexoMenuWidget::UserSelectedObject);
  Item(QStringLiteral("#12: Twelve"))->trigger();
  EXPECT_EQ(12, menu->GetSelectedObject());
  EXPECT_EQ((std::vector<int32>{7, 12}), Sent());
  EXPECT_EQ(1, byUser.count());
  mixer.Deliver(kSelectedList, Int32Value(3));
  EXPECT_EQ(3, menu->GetSelectedObject());
  EXPECT_TRUE(Item(QStringLiteral("#3: Rock && Roll"))->isChecked());
  // 12.0 would name an existing object if it were converted. Getting 0 instead shows that the type
  // decides, not the number. Id 0 is a real object here, which the next step removes.
  mixer.Deliver(kSelectedList, FloatValue(12.0f));
  EXPECT_EQ(0, menu->GetSelectedObject()) << "a value that is no int32 selects id 0";
  EXPECT_EQ(2u, mixer.Sends().size());

  // Deleting the selected object elsewhere clears the selection and its item.
  Remove(0);
  EXPECT_EQ(-1, menu->GetSelectedObject());
  EXPECT_EQ(nullptr, menu->GetObjectByID(0));
  EXPECT_EQ(3u, ObjectItems().size());
  // Removing an id the menu does not hold must leave the items alone.
  Remove(99);
  EXPECT_EQ(3u, ObjectItems().size());

  // A lost link drops every object and item; they return on reconnection.
  mixer.Deliver(kSelectedList, Int32Value(3));
  // The selection was just moved to 3, so the loss has something to clear. The entries do not
  // return by themselves after reconnection; the Puts below play the server sending them again.
  project.SetConnected(false);
  EXPECT_EQ(0u, menu->GetNumObjects());
  EXPECT_TRUE(ObjectItems().empty());
  EXPECT_EQ(-1, menu->GetSelectedObject());
  project.SetConnected(true);
  Put(12, "Twelve");
  Put(3, "Rock & Roll");
  EXPECT_EQ(std::vector<QString>({QStringLiteral("#3: Rock && Roll"),
                                  QStringLiteral("#12: Twelve")}),
            ObjectItems());
  // 12 is chosen because it arrives first, although 3 sorts before it and was selected when the
  // link went down.
  EXPECT_EQ(12, menu->GetSelectedObject()) << "auto-selection of the first to return";
  EXPECT_EQ(1u, project.Only("add").size()) << "the subscription stays";
}

// The archive is well formed but holds a VexoCue, which a cue list cannot load. The old object may
// be given up only after the new one has unpacked, and the failure must not count as a removal.
TEST_F(MenuWidgetTest, AnArchiveThatDoesNotUnpackKeepsThePreviousObject) {
  Make(0xF1 | 0x8000);
  Put(4, "Kept");
  ScopedLogCatcher log;
  VexoCue cue;
  korvel::MessageRef archive = korvel::GetMessageFromPool();
  ASSERT_EQ(korvel::B_NO_ERROR, cue.SaveToArchive(*archive));
  project.subscriber->AutomationEntryUpdated(korvel::String("default/cuelists/4"), archive);
  EXPECT_TRUE(log.Saw("VexoMenuWidget: Error unpacking object [default/cuelists/4]!"));
  ASSERT_NE(nullptr, menu->GetObjectByID(4));
  EXPECT_STREQ("Kept", menu->GetObjectByID(4)->GetName().Cstr());
  EXPECT_EQ(std::vector<QString>{QStringLiteral("#4: Kept")}, ObjectItems());
}

TEST_F(MenuWidgetTest, NewWithAutonameSelectsTheArrivalAndAsksForItsName) {
  Make(0xF1 | 0x8000);
  Put(1, "First");
  project.calls.clear();
  menu->GetMenuItemID(1)->trigger();
  // The upload path ends at the slash: the menu picks no id, so it learns which object is new only
  // when that object arrives. This is why no dialog can be open yet.
  EXPECT_EQ((std::vector<std::string>{"begin New Cue List", "upload default/cuelists/", "end"}),
            project.calls);
  ASSERT_EQ(1u, project.uploads.size());
  const char* autoname = nullptr;
  ASSERT_EQ(korvel::B_NO_ERROR, project.uploads[0]->FindString("autoname", autoname));
  EXPECT_STREQ("Cue List", autoname);
  EXPECT_EQ(nullptr, OpenDialog());

  Put(5, "Cue List 5");
  EXPECT_EQ(5, menu->GetSelectedObject());
  // 1 was written when the first object was selected automatically, 5 when the new one arrived.
  EXPECT_EQ((std::vector<int32>{1, 5}), Sent());
  VexoInputDialog* dialog = OpenDialog();
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(QStringLiteral("Rename Cue List"), dialog->windowTitle());
  EXPECT_EQ(QStringLiteral("Cue List 5"), dialog->GetLineEdit()->text());
  Put(6, "Other");
  EXPECT_EQ(5, menu->GetSelectedObject()) << "only one arrival is taken for the new object";

  // The same name, an empty name or a cancelled dialog send nothing.
  project.calls.clear();
  const MessageRef none;
  // These direct calls do what the dialog's answer would: the first argument is 1 for OK and 0 for
  // cancel, the last is the object's id. The fourth call fails for another reason, since no object
  // 77 is mirrored. The dialog itself stays open for the real answer below.
  menu->RenameComplete(1, QStringLiteral("Cue List 5"), none, 0, 5);
  menu->RenameComplete(1, QString(), none, 0, 5);
  menu->RenameComplete(0, QStringLiteral("Other Name"), none, 0, 5);
  menu->RenameComplete(1, QStringLiteral("Other Name"), none, 0, 77);
  EXPECT_TRUE(project.calls.empty());
  dialog->GetLineEdit()->setText(QStringLiteral("Main Show"));
  dialog->GetOkayButton()->click();
  EXPECT_EQ((std::vector<std::string>{"begin Rename Cue List", "upload default/cuelists/5", "end"}),
            project.calls);
  VexoCueList sent;
  ASSERT_EQ(korvel::B_NO_ERROR, sent.SetFromArchive(*project.uploads.back()));
  EXPECT_STREQ("Main Show", sent.GetName().Cstr());
  // Only a new object carries this field; a rename sends the typed name in the archive and nothing
  // that asks for an automatic one.
  EXPECT_FALSE(project.uploads.back()->HasName("autoname"));
}

TEST_F(MenuWidgetTest, AnUpdateOfTheOnlyObjectWhileNewIsPendingLeavesTheNameToTheNewOne) {
  Make(0xF1 | 0x8000);
  Put(0, "Default");
  // With nothing selected, the next delivery is selected automatically even if the object is
  // already known. That selection must not be mistaken for the arrival of the requested object.
  menu->SetSelectedObject(-1);
  menu->GetMenuItemID(1)->trigger();
  // The only object changes on the server before the new one arrives: chosen again, not renamed.
  Put(0, "Default");
  EXPECT_EQ(0, menu->GetSelectedObject());
  EXPECT_EQ(nullptr, OpenDialog());
  Put(4, "Cue List 4");
  // Id 4 was not in the mirror, so it takes the pending request, although 0 is selected by now.
  EXPECT_EQ(4, menu->GetSelectedObject());
  VexoInputDialog* dialog = OpenDialog();
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(QStringLiteral("Cue List 4"), dialog->GetLineEdit()->text());
}

TEST_F(MenuWidgetTest, EachNewSubmenuEntryStartsFromItsOwnPrototype) {
  Make(0x2);
  EXPECT_EQ(0, menu->AddNewType(QStringLiteral("Empty"), ListArchive("Blank")));
  EXPECT_EQ(0, menu->AddNewType(QStringLiteral("Show"), ListArchive("Show Template")));
  korvel::MessageRef p;
  // Two entries have the indexes 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(korvel::B_ERROR, menu->GetNewTypePrototype(2, p));
  // Triggered in reverse order, so an entry that used the latest prototype, or counted the
  // triggers, would send the wrong name.
  for (int entry : {1, 0}) {
    menu->GetMenuItemID(2, static_cast<uint32>(entry))->trigger();
    VexoCueList sent;
    ASSERT_EQ(korvel::B_NO_ERROR, sent.SetFromArchive(*project.uploads.back()));
    EXPECT_STREQ(entry == 1 ? "Show Template" : "Blank", sent.GetName().Cstr());
  }
  EXPECT_EQ(nullptr, menu->GetMenuItemID(2, 2));
}

TEST_F(MenuWidgetTest, ItemsFollowTheSelectedObjectsMaskAndTheEditRight) {
  Make(0xF5 | 0x8 | 0x100 | 0x8000);
  const uint32 all = 0xFFFFFFFF;
  // The enable column stands for both Enable and Disable, which follow the unlocked bit and not
  // the enabled one. Delete follows the deletable bit alone: "locked" is 0xFFFFFFFF without 2, or
  // 0xFFFFFFFD, which still has 8, so Delete stays available while Rename does not.
  const struct {
    const char* name;
    uint32 mask;
    bool rename, del, lock, unlock, enable;
  } cases[] = {
      {"open", all, true, true, true, false, true},
      {"locked", all & ~kObjectMaskUnlocked, false, true, false, true, false},
      {"undeletable", all & ~kObjectMaskDeletable, true, false, true, false, true},
      {"locked, undeletable", all & ~(kObjectMaskUnlocked | kObjectMaskDeletable), false, false,
       false, true, false},
  };
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put(id, c.name, c.mask);
    menu->SetSelectedObject(id);
    EXPECT_EQ(c.rename, menu->GetMenuItemID(16)->isEnabled());
    EXPECT_EQ(c.del, menu->GetMenuItemID(32)->isEnabled());
    EXPECT_EQ(c.lock, Item(QStringLiteral("&Lock Cue List"))->isEnabled());
    EXPECT_EQ(c.unlock, Item(QStringLiteral("&Unlock Cue List"))->isEnabled());
    EXPECT_EQ(c.enable, Item(QStringLiteral("&Enable Cue List"))->isEnabled());
    EXPECT_EQ(c.enable, Item(QStringLiteral("&Disable Cue List"))->isEnabled());
    // New, Duplicate and Recall do not depend on the mask, so they are expected in each row.
    EXPECT_TRUE(menu->GetMenuItemID(1)->isEnabled());
    EXPECT_TRUE(menu->GetMenuItemID(64)->isEnabled());
    EXPECT_TRUE(menu->GetMenuItemID(4)->isEnabled());
    id++;
  }
  // Without the edit right on this object only New and Duplicate stay; without it at all,
  // those go too. Recall follows its own right.
  menu->SetSelectedObject(1);
  // A refusal is a pair of right and object id. Object 1 is the "open" one, whose mask allows
  // everything but Unlock, so Rename, Delete, Lock and Enable can be off only because of the
  // right.
  project.refused.insert({kEditRight, 1});
  menu->AccessPoliciesChanged();
  for (uint32 kind : {16u, 32u}) EXPECT_FALSE(menu->GetMenuItemID(kind)->isEnabled());
  for (const char* t : {"&Lock Cue List", "&Unlock Cue List", "&Enable Cue List"}) {
    EXPECT_FALSE(Item(QString::fromUtf8(t))->isEnabled()) << t;
  }
  EXPECT_TRUE(menu->GetMenuItemID(1)->isEnabled());
  EXPECT_TRUE(menu->GetMenuItemID(64)->isEnabled());
  // Here -1 is the id and means no particular object, which is what New and Duplicate are checked
  // against.
  project.refused.insert({kEditRight, -1});
  menu->AccessPoliciesChanged();
  EXPECT_FALSE(menu->GetMenuItemID(1)->isEnabled());
  EXPECT_FALSE(menu->GetMenuItemID(64)->isEnabled());
  EXPECT_TRUE(menu->GetMenuItemID(4)->isEnabled());
  // Here -1 is the right, the default one for recall, and 1 is the object.
  project.refused.insert({-1, 1});
  menu->AccessPoliciesChanged();
  EXPECT_FALSE(menu->GetMenuItemID(4)->isEnabled());
  EXPECT_FALSE(menu->GetMenuItemID(8)->isEnabled());
}

TEST_F(MenuWidgetTest, OperationsSendTheirCommandsInTheirBatches) {
  Make(0xF5 | 0x8 | 0x100 | 0x8000);
  using Slot = void (VexoMenuWidget::*)();
  // The slots are called directly and not through their actions, because a disabled QAction
  // ignores trigger. This reaches the checks inside the slots themselves.
  const Slot everySlot[] = {
      &VexoMenuWidget::RecallObjectRequested, &VexoMenuWidget::InstantRecallObjectRequested,
      &VexoMenuWidget::DuplicateObjectRequested, &VexoMenuWidget::DeleteObjectRequested,
      &VexoMenuWidget::LockObjectRequested, &VexoMenuWidget::UnlockObjectRequested,
      &VexoMenuWidget::EnableObjectRequested, &VexoMenuWidget::DisableObjectRequested};
  // Without a selection nothing is sent.
  for (Slot slot : everySlot) (menu.get()->*slot)();
  menu->RenameObjectRequested();
  // The subscription is still the only call, so without a selection not even an empty batch is
  // opened.
  EXPECT_EQ(std::vector<std::string>{"add default/cuelists/* -"}, project.calls);
  EXPECT_EQ(nullptr, OpenDialog());

  // The first arrival is selected, so the rows work on object 9, whose mask is 0xFFFFFFFD: locked,
  // enabled and deletable.
  Put(9, "Nine", 0xFFFFFFFF & ~kObjectMaskUnlocked);
  ASSERT_EQ(9, menu->GetSelectedObject());
  const char* key = nullptr;
  // Each row starts from the same mirrored mask, because no upload is delivered back. Disable
  // therefore gives 0xFFFFFFFD without 4, or 0xFFFFFFF9, still locked despite the Unlock row
  // before it. Lock and Enable would change no bit and so send nothing.
  const struct {
    const char* item;
    Slot slot;
    std::vector<std::string> calls;
    uint32 what;       // of the sent message; 0: an upload
    uint32 mask;       // of the uploaded archive
  } cases[] = {
      {"&Recall Cue List", &VexoMenuWidget::RecallObjectRequested, {"send"}, kProjectRecallCommand, 0},
      {"&Instant Recall Cue List", &VexoMenuWidget::InstantRecallObjectRequested, {"send"}, kProjectRecallCommand, 0},
      {"&Lock Cue List", &VexoMenuWidget::LockObjectRequested, {}, 0, 0},  // already locked: nothing, not even a batch
      {"&Unlock Cue List", &VexoMenuWidget::UnlockObjectRequested, {"begin Unlock Cue List", "upload default/cuelists/9", "end"}, 0,
       0xFFFFFFFF},
      {"&Enable Cue List", &VexoMenuWidget::EnableObjectRequested, {}, 0, 0},
      {"&Disable Cue List", &VexoMenuWidget::DisableObjectRequested,
       {"begin Disable Cue List", "upload default/cuelists/9", "end"}, 0,
       0xFFFFFFFF & ~(kObjectMaskUnlocked | kObjectMaskEnabled)},
      {"D&uplicate Cue List", &VexoMenuWidget::DuplicateObjectRequested, {"begin Duplicate Cue List", "send", "end"},
       kProjectDuplicateCommand, 0},
      {"&Delete Cue List", &VexoMenuWidget::DeleteObjectRequested, {"begin Delete Cue List", "upload default/cuelists/9", "end"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    project.calls.clear();
    // Cleared so that a message from an earlier row cannot satisfy this one; uploads are not
    // cleared, so their number is remembered instead.
    project.lastSent.Reset();
    const size_t uploads = project.uploads.size();
    (menu.get()->*c.slot)();
    EXPECT_EQ(c.calls, project.calls);
    // The row selects the check: a nonzero what expects a sent command, a nonzero mask an uploaded
    // archive, and a row with calls but neither of these is the deletion.
    if (c.what != 0) {
      ASSERT_TRUE(project.lastSent.IsValid());
      EXPECT_EQ(c.what, project.lastSent->what);
      ASSERT_EQ(korvel::B_NO_ERROR, project.lastSent->FindString("!SnKy", key));
      EXPECT_STREQ("default/cuelists/9", key);
      bool nodelay = false;
      // The presence of the field marks an instant recall, so it must be missing from the plain
      // recall and from the duplicate command.
      EXPECT_EQ(std::string(c.item) == "&Instant Recall Cue List",
                project.lastSent->FindBool("nodelay", nodelay) == korvel::B_NO_ERROR);
    } else if (c.mask != 0) {
      ASSERT_EQ(uploads + 1, project.uploads.size());
      VexoCueList sent;
      ASSERT_EQ(korvel::B_NO_ERROR, sent.SetFromArchive(*project.uploads.back()));
      EXPECT_EQ(c.mask, sent.GetPermissions());
      EXPECT_EQ(0xFFFFFFFF & ~kObjectMaskUnlocked, menu->GetObjectByID(9)->GetPermissions())
          << "the mirror waits for the server";
    } else if (!c.calls.empty()) {
      EXPECT_FALSE(project.uploads.back().IsValid()) << "an empty value removes the node";
    }
  }
  // The duplicate that arrives is selected and offered for renaming.
  Put(10, "Nine copy");
  // Object 9 is still mirrored, as its deletion was only sent, and the request left by the
  // Duplicate row is still waiting when 10 arrives.
  EXPECT_EQ(10, menu->GetSelectedObject());
  EXPECT_NE(nullptr, OpenDialog());
}

// A menu whose hook holds back every recall.
class GuardedMenu : public CueListMenu {
 public:
  using CueListMenu::CueListMenu;
  int AboutToSendRecallMessage(korvel::Message&) override {
    offered++;
    return 1;
  }
  int offered = 0;
};

// The fixture's own menu is never made here, so the project gateway's subscriber is the guarded
// menu. Its first object is selected on arrival, which gives both recalls a target.
TEST_F(MenuWidgetTest, TheRecallHookCanHoldBackARecall) {
  GuardedMenu guarded(&mixer, &project, 0xF5 | 0x8 | 0x8000, &window);
  project.subscriber->AutomationEntryUpdated(korvel::String("default/cuelists/2"),
                                             ListArchive("Two"));
  project.calls.clear();
  guarded.GetMenuItemID(4)->trigger();
  EXPECT_EQ(1, guarded.offered);
  EXPECT_TRUE(project.calls.empty());
  guarded.GetMenuItemID(8)->trigger();
  EXPECT_EQ(1, guarded.offered) << "instant recall passes no hook";
  EXPECT_EQ(std::vector<std::string>{"send"}, project.calls);
}

}  // namespace
}  // namespace testing
}  // namespace vexo
