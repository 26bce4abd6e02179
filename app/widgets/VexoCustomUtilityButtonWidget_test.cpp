/*
 * Drives a real button with synthetic mouse events and checks what reaches two recording gateways,
 * one for control values and one for project commands. The fixture owns the gateways, a window and
 * the button; its helpers click, echo sent values back as the point's new value, and set up a
 * value list. The tests then cover stepping, commands and rights, lighting, the context menu, the
 * archive round trip and the editor. Settings are written straight into the button's public
 * fields, so SettingsChanged has to follow before the parsed values match them.
 */
#include "app/widgets/VexoCustomUtilityButtonWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoColorPane.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "app/widgets/ProjectWidgetTestSupport.h"
#include "app/widgets/VexoCustomUtilityButtonEditor.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kMute(kz::Input, kz::Mute, 3);    // a switch
const ControlPointAddress kPatch(kz::Input, kz::Patch, 3);  // typed 1.., stored 0..

// Members are destroyed in reverse order, so the spy goes before the button, and the button before
// the window that is its parent and the gateways it uses. Moving the button above any of these
// would break that.
class CustomButtonTest : public ::testing::Test {
 protected:
  CustomButtonTest() {
    button.reset(new VexoCustomUtilityButtonWidget(&mixer, &project, &window));
    window.show();
    stateChanged.reset(new QSignalSpy(button.get(),
                                      &VexoCustomUtilityButtonWidget::ButtonStateChanged));
  }
  void Click() {
    SendMouse(button.get(), QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton);
    SendMouse(button.get(), QEvent::MouseButtonRelease, QPoint(2, 2), Qt::LeftButton);
  }
  // Clicks and feeds every sent value back as the point's value; the values sent.
  std::vector<ControlPointValue> ClickAndEcho(int clicks) {
    // The echo is what moves the button on: the next click looks for the delivered value in its
    // list.
    std::vector<ControlPointValue> out;
    for (int i = 0; i < clicks; i++) {
      const size_t before = mixer.Sends().size();
      Click();
      const std::vector<GatewayCall> sends = mixer.Sends();
      // A click that sent nothing adds no entry, so the result can be shorter than clicks.
      if (sends.size() == before) continue;
      out.push_back(sends.back().values.at(0));
      mixer.Deliver(button->GetBaseAddress(), out.back());
    }
    return out;
  }
  void SetValueAction(const ControlPointAddress& address, const char* values) {
    button->actions[0].action = kCubSetValue;
    button->actions[0].valueText = QString::fromUtf8(values);
    // The address comes before SettingsChanged, which parses the texts for the kind of the current
    // address. Only the click action is set; the release keeps whatever it had.
    button->SetBaseAddress(address);
    button->SettingsChanged(false);
  }
  std::vector<std::string> ProjectSends() const { return project.Only("send"); }

  QApplication& app = TestApplication();  // before any widget
  WidgetTestGateway mixer;
  ProjectGateway project;
  QWidget window;
  std::unique_ptr<VexoCustomUtilityButtonWidget> button;
  std::unique_ptr<QSignalSpy> stateChanged;
};

TEST_F(CustomButtonTest, ANewButtonLightsOnlyWhilePressedAndDoesNothing) {
  EXPECT_EQ(QStringLiteral("New Button"), button->text());
  EXPECT_TRUE(button->isCheckable());
  EXPECT_FALSE(button->acceptDrops());
  EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Button), button->colors[0]);
  EXPECT_EQ(QColor(Qt::green), button->colors[1]);
  EXPECT_FALSE(button->IsLit());
  // Press and release are sent separately here so that the state in between can be checked.
  SendMouse(button.get(), QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton);
  EXPECT_TRUE(button->IsLit());
  SendMouse(button.get(), QEvent::MouseButtonRelease, QPoint(2, 2), Qt::LeftButton);
  EXPECT_FALSE(button->IsLit());
  EXPECT_TRUE(mixer.Sends().empty());
  EXPECT_TRUE(ProjectSends().empty());
  EXPECT_TRUE(button->isEnabled()) << "a button that may do nothing is not greyed out";
  // Pressing changes the lighting but no setting, so the owner is told nothing.
  EXPECT_EQ(0, stateChanged->count());
}

TEST_F(CustomButtonTest, SetValueStepsThroughItsList) {
  const ControlPointValue unset;
  // Values on kPatch are stored one lower than typed, so "1, 2, 3" is the list 0, 1, 2. Starting
  // at 1, the clicks send 2, 0 and 1; starting at 9, which is not in the list, they begin at its
  // first entry and wrap on the fourth click. In the last case only "true" parses, so the second
  // click picks the same value again and two clicks send one.
  const struct {
    const char* name;
    ControlPointAddress address;
    const char* values;
    ControlPointValue start;  // unset: the point has no value yet
    int clicks;
    std::vector<ControlPointValue> sent;
  } cases[] = {
      {"toggle", kMute, "true, false", Bool(false), 3, {Bool(true), Bool(false), Bool(true)}},
      {"three", kPatch, "1;2 ,, 3", Int32Value(1), 3, {Int32Value(2), Int32Value(0), Int32Value(1)}},
      {"from outside the list", kPatch, "1, 2, 3", Int32Value(9), 4,
       {Int32Value(0), Int32Value(1), Int32Value(2), Int32Value(0)}},
      // An equal value is not sent again.
      {"bad tokens dropped", kMute, "maybe, true", unset, 2, {Bool(true)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mixer.calls.clear();
    SetValueAction(c.address, c.values);
    // Delivered only after the button has been moved to the address, so it arrives as that point's
    // value.
    if (c.start.GetType() != CPV_TYPE_UNSET) mixer.Deliver(c.address, c.start);
    EXPECT_EQ(c.sent, ClickAndEcho(c.clicks));
  }
  // No value that parses, or no address: Set Value is refused.
  for (const auto& setup : {std::make_pair(kMute, "maybe"), std::make_pair(ControlPointAddress(),
                                                                            "true, false")}) {
    mixer.calls.clear();
    SetValueAction(setup.first, setup.second);
    // In the first pair no token parses, which leaves the list empty; in the second the address
    // has no significant slots.
    EXPECT_FALSE(button->ShouldAcceptUserInputFor(0));
    EXPECT_TRUE(ClickAndEcho(2).empty());
    EXPECT_TRUE(button->isEnabled());
  }
}

TEST_F(CustomButtonTest, RecallAndUpdateSendTheirCommandsUnlessTheRightIsRefused) {
  // The rows pair each command with both item types, since the right asked for depends on both.
  // The third uses the highest item ID and player the button allows.
  const struct {
    uint8 action, itemType;
    uint16 id;
    uint8 player;
    uint32 what;
    const char* path;
    int32 right;
  } cases[] = {
      {kCubRecall, kCubSubcue, 12, 2, kCubRecallCommand, "default/subcues/12", 23},
      {kCubRecall, kCubCue, 7, 0, kCubRecallCommand, "default/cues/7", 22},
      {kCubUpdate, kCubSubcue, 16383, 126, kCubUpdateCommand, "default/subcues/16383", 24},
      {kCubUpdate, kCubCue, 1, 5, kCubUpdateCommand, "default/cues/1", 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    button->actions[1] = VexoCustomUtilityButtonWidget::Action();  // the release does nothing
    button->actions[0].action = c.action;
    button->actions[0].itemType = c.itemType;
    button->actions[0].itemID = c.id;
    button->actions[0].playerID = c.player;
    button->SettingsChanged(false);
    // Cleared after the settings are in place, so that the exact comparison below sees only what
    // the click causes.
    project.calls.clear();
    Click();
    // Exactly one call: the press sends and the release does nothing. The assert stops the test
    // before lastSent is dereferenced when nothing was sent.
    ASSERT_EQ(std::vector<std::string>{"send"}, project.calls);
    EXPECT_EQ(c.what, project.lastSent->what);
    const char* path = nullptr;
    int32 player = -1;
    ASSERT_EQ(korvel::B_NO_ERROR, project.lastSent->FindString("!SnKy", path));
    ASSERT_EQ(korvel::B_NO_ERROR, project.lastSent->FindInt32("clplayerid", player));
    EXPECT_STREQ(c.path, path);
    EXPECT_EQ(c.player, player);

    // The refusal names one right on one item ID, so the click is blocked only if the button asks
    // for exactly that pair.
    project.refused.insert({c.right, c.id});
    button->AccessPoliciesChanged();
    project.calls.clear();
    Click();
    EXPECT_TRUE(project.calls.empty());
    EXPECT_TRUE(button->isEnabled());
    // Lifts the refusal so that it cannot carry over into the next row.
    project.refused.clear();
  }
  // Set Value needs the right to set the point.
  SetValueAction(kMute, "true, false");
  // The entry is keyed by the first slot of the address, as the item ID is above.
  project.refused.insert({kAccessRightSetControlPoints, kMute[0]});
  button->AccessPoliciesChanged();
  mixer.calls.clear();
  Click();
  EXPECT_TRUE(mixer.Sends().empty());
  EXPECT_TRUE(button->isEnabled());
}

TEST_F(CustomButtonTest, LightsByItsRule) {
  button->labels[1] = QStringLiteral("ON AIR");
  // No SettingsChanged is needed yet, since each row calls it before checking anything.
  button->SetBaseAddress(kPatch);
  // The match text is typed from 1 while value is in stored form: match "2" is compared as 1, so a
  // value of 1 is equal to it, 0 is less and 2 is greater. With match "1" the less-than rows
  // compare against 0, which makes -1 the only one that holds.
  const struct {
    uint8 when, comparison;
    const char* match;
    int32 value;
    bool lit;
  } cases[] = {
      {kCubNever, kCubEqualTo, "1", 0, false},
      {kCubAlways, kCubEqualTo, "1", 0, true},
      {kCubValueIs, kCubEqualTo, "2", 1, true},
      {kCubValueIs, kCubEqualTo, "2", 2, false},
      {kCubValueIsNot, kCubEqualTo, "2", 2, true},
      {kCubValueIs, kCubLessThan, "2", 0, true},
      {kCubValueIs, kCubLessThan, "2", 1, false},
      {kCubValueIs, kCubGreaterThan, "2", 2, true},
      // Value is not Less Than: lit from the match value up.
      {kCubValueIsNot, kCubLessThan, "1", -1, false},
      {kCubValueIsNot, kCubLessThan, "1", 0, true},
      {kCubValueIsNot, kCubLessThan, "1", 5, true},
      {kCubValueIs, 7, "1", 0, false},   // unknown comparison: never holds
      {9, kCubEqualTo, "1", 0, false},   // unknown rule
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.when) + "/" + std::to_string(c.comparison) + " " + c.match +
                 " " + std::to_string(c.value));
    button->activeWhen = c.when;
    button->comparison = c.comparison;
    button->matchText = QString::fromUtf8(c.match);
    button->SettingsChanged(false);
    // The light is worked out again on delivery; SettingsChanged had judged it against the value
    // of the row before.
    mixer.Deliver(kPatch, Int32Value(c.value));
    EXPECT_EQ(c.lit, button->IsLit());
    // The label switches with the light because the active label is not empty here.
    EXPECT_EQ(c.lit ? QStringLiteral("ON AIR") : QStringLiteral("New Button"), button->text());
  }
}

TEST_F(CustomButtonTest, TheRightClickMenuEditsMovesAndRemoves) {
  VexoCustomUtilityButtonWidget other1(&mixer, &project, &window);
  VexoCustomUtilityButtonWidget other2(&mixer, &project, &window);
  const struct {
    std::vector<VexoCustomUtilityButtonWidget*> siblings;  // empty: no list
    bool left, right;
  } placements[] = {
      {{}, false, false},
      {{button.get(), &other1, &other2}, false, true},
      {{&other1, button.get(), &other2}, true, true},
      {{&other1, &other2, button.get()}, true, false},
  };
  QSignalSpy left(button.get(), &VexoCustomUtilityButtonWidget::MoveButtonLeft);
  QSignalSpy right(button.get(), &VexoCustomUtilityButtonWidget::MoveButtonRight);
  QSignalSpy remove(button.get(), &VexoCustomUtilityButtonWidget::RemoveButton);
  QSignalSpy removeAll(button.get(), &VexoCustomUtilityButtonWidget::RemoveAllButtons);
  // The button keeps a pointer to this list and reads it when the menu is built, so refilling it
  // between rounds is enough.
  korvel::Queue<VexoCustomUtilityButtonWidget*> list;
  // The menu opens on the press; the release is sent to complete the click and is ignored by the
  // button. The menu is found as a child because the button is its parent.
  const auto open = [&]() {
    SendMouse(button.get(), QEvent::MouseButtonPress, QPoint(2, 2), Qt::RightButton);
    SendMouse(button.get(), QEvent::MouseButtonRelease, QPoint(2, 2), Qt::RightButton);
    return button->findChild<VexoPopupMenu*>();
  };
  // Triggers the item's action directly instead of clicking at a position in the menu, then closes
  // the menu.
  const auto choose = [](VexoPopupMenu* menu, int id) {
    menu->GetActionForID(id)->trigger();
    menu->hide();
  };
  for (const auto& p : placements) {
    list.Clear();
    for (auto* b : p.siblings) (void)list.AddTail(b);
    button->SetSiblingList(p.siblings.empty() ? nullptr : &list);
    VexoPopupMenu* menu = open();
    ASSERT_NE(nullptr, menu);
    EXPECT_FALSE(button->IsLit()) << "a right press is no press of the button";
    EXPECT_EQ(QStringLiteral("Edit Button..."), menu->GetActionForID(0)->text());
    EXPECT_TRUE(menu->GetActionForID(0)->isEnabled());
    EXPECT_EQ(p.left, menu->GetActionForID(1)->isEnabled());
    EXPECT_EQ(p.right, menu->GetActionForID(2)->isEnabled());
    EXPECT_TRUE(menu->GetActionForID(3)->isEnabled());
    EXPECT_TRUE(menu->GetActionForID(4)->isEnabled());
    // Deleted so that findChild cannot return this menu in the next round.
    delete menu;
  }
  list.Clear();
  // The middle place of three, where both moves are enabled.
  for (auto* b : placements[2].siblings) (void)list.AddTail(b);
  button->SetSiblingList(&list);
  // Each ID must raise its own signal once; the counts below would show an ID wired to the wrong
  // signal.
  for (int id : {1, 2, 3, 4}) choose(open(), id);
  EXPECT_EQ(1, left.count());
  EXPECT_EQ(1, right.count());
  EXPECT_EQ(1, remove.count());
  EXPECT_EQ(1, removeAll.count());
  // None of the four items so far opens the editor; only ID 0 does.
  EXPECT_EQ(nullptr, button->GetEditor());
  choose(open(), 0);
  EXPECT_NE(nullptr, button->GetEditor());
  VexoPopupMenu* dismissed = open();
  dismissed->hide();
  // Moving, removing and opening the editor are not changes of settings, and neither is dismissing
  // the menu.
  EXPECT_EQ(0, stateChanged->count());
}

TEST_F(CustomButtonTest, TheArchiveCarriesEverySettingAndIsClampedOnRestore) {
  // The values differ from the defaults, so a field lost on the way shows up as a difference.
  button->labels[0] = QStringLiteral("Go");
  button->labels[1] = QStringLiteral("Going");
  button->colors[0] = QColor(10, 20, 30);
  button->colors[1] = QColor(200, 100, 50);
  button->actions[0] = {kCubRecall, kCubSubcue, 300, 4, QStringLiteral("1, 2")};
  button->actions[1] = {kCubSetValue, kCubCue, 16383, 126, QStringLiteral("3")};
  button->activeWhen = kCubValueIsNot;
  button->comparison = kCubGreaterThan;
  button->matchText = QStringLiteral("2");
  button->keyString = QStringLiteral("show/go");
  button->SetBaseAddress(kPatch);
  korvel::Message archive;
  ASSERT_EQ(korvel::B_NO_ERROR, button->SaveToArchive(archive));
  // Seven paired fields make 14, and address, rule, comparison, match text and key make 19. A new
  // archive field has to raise this count.
  EXPECT_EQ(19u, archive.CountNames());

  VexoCustomUtilityButtonWidget copy(&mixer, &project, &window);
  ASSERT_EQ(korvel::B_NO_ERROR, copy.SetFromArchive(archive));
  korvel::Message again;
  ASSERT_EQ(korvel::B_NO_ERROR, copy.SaveToArchive(again));
  // Comparing two archives covers the saved fields at once, including those not checked one by one
  // below.
  EXPECT_TRUE(archive == again);
  EXPECT_EQ(kPatch, copy.GetBaseAddress());
  EXPECT_EQ(QStringLiteral("show/go"), copy.keyString);
  // "1, 2" parses only for the restored address, so this also shows that the address is set before
  // the lists are built.
  EXPECT_EQ(2u, copy.GetValueList(0).GetNumItems());

  // Missing, mistyped and out-of-range fields.
  korvel::Message odd;
  (void)odd.AddInt16("cub_iid", -5);
  (void)odd.AddInt16("cub_iid1", 30000);
  (void)odd.AddInt8("cub_pid", -1);
  (void)odd.AddInt8("cub_pid1", 127);
  (void)odd.AddInt8("cub_act", 9);
  (void)odd.AddInt8("cub_itype1", 2);
  (void)odd.AddString("cub_act1", "Recall");
  (void)odd.AddString("cub_addr", "not an address");
  (void)odd.AddInt32("cub_lab0", 5);
  // Restored into copy, which still holds the settings from above, so the checks also show that
  // absent fields are reset and not left as they were.
  ASSERT_EQ(korvel::B_NO_ERROR, copy.SetFromArchive(odd));
  EXPECT_EQ(0, copy.actions[0].itemID);
  // Item IDs and players move to the nearest limit: 30000 becomes 16383 and a player of 127
  // becomes 126.
  EXPECT_EQ(kCubMaxItemID, copy.actions[1].itemID);
  EXPECT_EQ(0, copy.actions[0].playerID);
  EXPECT_EQ(kCubMaxPlayerID, copy.actions[1].playerID);
  // Codes fall back instead of being clamped: 9 is no action, the release action was stored as a
  // string, and item type 2 is one past the last.
  EXPECT_EQ(kCubDoNothing, copy.actions[0].action);
  EXPECT_EQ(kCubDoNothing, copy.actions[1].action);
  EXPECT_EQ(kCubCue, copy.actions[1].itemType);
  EXPECT_EQ(ControlPointAddress(), copy.GetBaseAddress());
  EXPECT_EQ(QStringLiteral("New Button"), copy.labels[0]);
  // These fallbacks belong to the archive and are not the colours a new button starts with.
  EXPECT_EQ(QColor(Qt::green), copy.colors[0]);
  EXPECT_EQ(QColor(Qt::lightGray), copy.colors[1]);
  EXPECT_EQ(kCubMouseDown, copy.activeWhen);
  EXPECT_EQ(QStringLiteral("true, false"), copy.actions[0].valueText);
  EXPECT_EQ(QStringLiteral("true"), copy.matchText);
  EXPECT_TRUE(copy.keyString.isEmpty());
}

// Types text into an edit and commits it as the operator does.
void Edit(VexoLineEdit* e, const QString& text) {
  e->setText(text);
  // Has to follow setText, which clears the modified flag in Qt. Neither call emits
  // editingFinished, so it is raised by hand.
  e->setModified(true);
  emit e->editingFinished();
}

void Choose(VexoComboBox* c, int index) {
  // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user. The tests
  // pass codes such as kCubRecall as the index, so the entries must stand in the order of the
  // codes.
  c->setCurrentIndex(index);
  emit c->activated(index);
}

TEST_F(CustomButtonTest, TheEditorAppliesLiveAndCancelRestoresEverything) {
  ScopedDefaultTranslator keywords{&KeywordTranslator()};
  button->keyString = QStringLiteral("k1");
  button->SetBaseAddress(kMute);
  button->SettingsChanged(false);
  // A snapshot of the settings, compared field for field after Cancel.
  korvel::Message before;
  ASSERT_EQ(korvel::B_NO_ERROR, button->SaveToArchive(before));
  button->ShowEditDialog();
  VexoCustomUtilityButtonEditor* editor = button->GetEditor();
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ(QStringLiteral("Custom Utility Button Properties Editor"), editor->windowTitle());
  // A reference into the editor, valid only as long as the editor exists.
  const auto& click = editor->GetActionControls(0);
  // The last slot of kMute is 3 and is shown counted from 1.
  EXPECT_EQ(QStringLiteral("Input 4 Mute"), editor->GetAddressEdit()->text());
  EXPECT_FALSE(click.itemID->isEnabled()) << "Do Nothing takes no item";
  EXPECT_FALSE(click.values->isEnabled());

  Edit(click.label, QStringLiteral("Stage"));
  EXPECT_EQ(QStringLiteral("Stage"), button->text());
  EXPECT_GE(stateChanged->count(), 1);
  Choose(click.action, kCubRecall);
  EXPECT_TRUE(click.itemID->isEnabled());
  EXPECT_TRUE(click.player->isEnabled());
  // Item IDs are shown as stored, players one higher. A typed player of 0 is raised to 1 and
  // stored as 0; 200 is lowered to 127 and stored as 126; 3 is stored as 2.
  const struct {
    const char* typedID;
    const char* typedPlayer;
    const char* shownID;
    const char* shownPlayer;
    uint16 id;
    uint8 player;
  } clamps[] = {
      {"20000", "0", "16383", "1", 16383, 0},
      {"-4", "200", "0", "127", 0, 126},
      {"12", "3", "12", "3", 12, 2},
  };
  for (const auto& c : clamps) {
    SCOPED_TRACE(c.typedID);
    Edit(click.itemID, QString::fromUtf8(c.typedID));
    Edit(click.player, QString::fromUtf8(c.typedPlayer));
    EXPECT_EQ(QString::fromUtf8(c.shownID), click.itemID->text());
    EXPECT_EQ(QString::fromUtf8(c.shownPlayer), click.player->text());
    EXPECT_EQ(c.id, button->actions[0].itemID);
    EXPECT_EQ(c.player, button->actions[0].playerID);
  }
  Choose(click.action, kCubSetValue);
  // "T" and "0" are read as true and false and "nonsense" is dropped, so the field shows the two
  // values in their standard form.
  Edit(click.values, QStringLiteral("T;nonsense 0"));
  EXPECT_EQ(QStringLiteral("true, false"), click.values->text()) << "reprinted by the parser";
  EXPECT_EQ(2u, button->GetValueList(0).GetNumItems());
  Edit(editor->GetAddressEdit(), QStringLiteral("Input 5 Patch"));
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Patch, 4), button->GetBaseAddress());
  Edit(editor->GetKeyEdit(), QStringLiteral("  new key "));
  EXPECT_EQ(QStringLiteral("new key"), editor->GetKeyEdit()->text());
  EXPECT_EQ(QStringLiteral("new key"), button->keyString);
  // The rule is still the mouse-held one, which uses no match value.
  EXPECT_FALSE(editor->GetMatchEdit()->isEnabled());
  Choose(editor->GetActiveWhenCombo(), kCubValueIs);
  EXPECT_TRUE(editor->GetMatchEdit()->isEnabled());
  EXPECT_EQ(kCubValueIs, button->activeWhen);

  editor->adjustSize();
  EXPECT_TRUE(editor->grab().save(ScreenshotPath(QStringLiteral("custom-button-editor.png"))));

  // Cleared so that the count below belongs to Cancel and not to the edits before it.
  stateChanged->clear();
  editor->GetCancelButton()->click();
  // The button has let go of the editor here, so the test uses neither editor nor click after this
  // point.
  EXPECT_EQ(nullptr, button->GetEditor());
  EXPECT_GE(stateChanged->count(), 1);
  korvel::Message after;
  ASSERT_EQ(korvel::B_NO_ERROR, button->SaveToArchive(after));
  EXPECT_TRUE(before == after);
  EXPECT_EQ(kMute, button->GetBaseAddress());
  EXPECT_EQ(QStringLiteral("k1"), button->keyString);
  EXPECT_EQ(QStringLiteral("New Button"), button->text());

  // Accept keeps the edits; Escape cancels.
  button->ShowEditDialog();
  Edit(button->GetEditor()->GetActionControls(0).label, QStringLiteral("Kept"));
  // Return goes to the editor itself and stands for its Accept button.
  SendKey(button->GetEditor(), Qt::Key_Return);
  EXPECT_EQ(nullptr, button->GetEditor());
  EXPECT_EQ(QStringLiteral("Kept"), button->labels[0]);
  button->ShowEditDialog();
  Edit(button->GetEditor()->GetActionControls(0).label, QStringLiteral("Dropped"));
  // This editor was opened after "Kept" had been accepted, so Escape goes back to that label and
  // not to the original one.
  SendKey(button->GetEditor(), Qt::Key_Escape);
  EXPECT_EQ(QStringLiteral("Kept"), button->labels[0]);
}

}  // namespace
}  // namespace testing
}  // namespace vexo
