/*
 * Tests a combo box that lists project objects by id and ties the chosen id to one control point.
 * Two fake gateways surround it: project feeds nodes to the chooser through its recorded
 * subscriber, and mixer delivers control-point values and records what is sent. Make builds the
 * chooser and must run before Batch, Put or the spies are used. The tests compare items, selected
 * id, current index, signals and sends separately, since an id can be selected without being
 * listed.
 */
#include "app/widgets/VexoChooserWidget.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

// The project fixtures' recording subscriber shares its name with the control-point one.
#define RecordingSubscriber RecordingAutomationSubscriber
#include "app/automation/AutomationTestSupport.h"
#undef RecordingSubscriber
#include "app/db/VexoCue.h"
#include "app/db/VexoCueList.h"
#include "app/qtsupport/BoundControlTestSupport.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/VexoCheckBoxWidget.h"
#include "app/widgets/VexoComboBoxWidget.h"
#include "app/widgets/VexoStub.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kChosenList(kz::Automation, kz::Active, kz::CueList, kz::ID, 0);

// The archive of a cue list with that name.
korvel::MessageRef CueListArchive(const char* name) {
  VexoCueList list;
  (void)list.SetName(korvel::String(name));
  korvel::MessageRef archive = korvel::GetMessageFromPool();
  // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so does not
  // compile in a function that returns one.
  EXPECT_EQ(korvel::B_NO_ERROR, list.SaveToArchive(*archive));
  return archive;
}

// The fixed items that come before the objects. They shift the objects' indexes: with none set and
// two extras the first object is at index 3, with neither it is at index 0.
struct ChooserSetup {
  bool none = true;
  std::vector<const char*> extras;
};

// The fixture owns both fake gateways, the parent window and the chooser under test. Members are
// destroyed in reverse order, so the chooser goes before the window that is its Qt parent and
// before the gateways it was given. Deleting a child first takes it off its parent's list, which
// prevents a second delete.
class ChooserWidgetTest : public ::testing::Test {
 protected:
  // May run several times in one test; the window and gateways are then reused, and the chooser
  // and its spies are replaced.
  void Make(const ChooserSetup& setup) {
    chooser.reset(new VexoChooserWidget(korvel::String("default/cuelists/*"), &project, &mixer,
                                        nullptr, setup.none ? QStringLiteral("<none>") : QString(),
                                        &window));
    for (const char* e : setup.extras) chooser->AddExtraItem(QString::fromUtf8(e));
    chooser->SetBaseAddress(kChosenList);
    window.show();
    // On a second call the window is already visible, and Qt does not show a child added to a
    // visible parent by itself.
    chooser->show();
    // The spies are attached last, so signals from the set-up above are not counted.
    changed.reset(new QSignalSpy(chooser.get(), &VexoChooserWidget::SelectedObjectChanged));
    byUser.reset(new QSignalSpy(chooser.get(), &VexoChooserWidget::UserSelectedObject));
  }
  // One project batch that stores (or, with a null name, removes) the nodes.
  void Batch(const std::vector<std::pair<std::string, const char*>>& nodes) {
    // A failed ASSERT leaves this helper, not the calling test.
    ASSERT_NE(nullptr, project.subscriber);
    project.subscriber->AutomationUpdateBatchBeginning();
    for (const auto& n : nodes) {
      project.subscriber->AutomationEntryUpdated(
          korvel::String(n.first.c_str()),
          (n.second != nullptr) ? CueListArchive(n.second) : korvel::MessageRef());
    }
    project.subscriber->AutomationUpdateBatchEnding();
  }
  void Put(int id, const char* name) { Batch({{Path(id), name}}); }
  void Remove(int id) { Batch({{Path(id), nullptr}}); }
  static std::string Path(int id) { return "default/cuelists/" + std::to_string(id); }
  std::vector<QString> Items() const {
    std::vector<QString> out;
    for (int i = 0; i < chooser->count(); i++) out.push_back(chooser->itemText(i));
    return out;
  }
  // The values the chooser sent, as int32s.
  std::vector<int32> Sent() const {
    // Reads the first address and value of each send and expects the address to be kChosenList, so
    // a test with a chooser bound elsewhere reads mixer.Sends() itself.
    std::vector<int32> out;
    for (const auto& c : mixer.Sends()) {
      EXPECT_EQ(kChosenList, c.addresses.at(0));
      out.push_back(c.values.at(0).GetInt32());
    }
    return out;
  }
  // The SelectedObjectChanged ids so far (the spy is then emptied).
  static std::vector<int32> Taken(QSignalSpy& spy) {
    std::vector<int32> out;
    for (const auto& args : spy) out.push_back(args.at(0).value<int32>());
    spy.clear();
    return out;
  }

  QApplication& app = TestApplication();  // before any widget
  WidgetTestGateway mixer;
  RecordingGateway project;
  QWidget window;
  std::unique_ptr<VexoChooserWidget> chooser;
  std::unique_ptr<QSignalSpy> changed;
  std::unique_ptr<QSignalSpy> byUser;
};

// Covers the list itself: order, lookup by id, renaming, removal of an unlisted id, and hiding. No
// object gets selected here, which is why the end expects neither a send nor a signal.
TEST_F(ChooserWidgetTest, ListsObjectsInIdOrderAfterTheFixedItems) {
  Make({true, {"New...", "Import..."}});
  EXPECT_EQ(std::vector<std::string>{"add default/cuelists/* -"}, project.Only("add"))
      << "shown: the path is subscribed, not quietly and without a filter";
  EXPECT_EQ(1u, mixer.LiveCount(chooser.get()));
  EXPECT_EQ("s1", std::string(chooser->GetDataTypeKeyString().Cstr()));
  EXPECT_EQ(0, chooser->currentIndex());

  // The nodes arrive out of order: the expected 3, 7, 12 is neither the order of arrival nor the
  // text order, which would put 12 first.
  Put(7, "Seven");
  Put(3, "Three");
  Put(12, "B\xC3\xBChne");
  const std::vector<QString> expected = {
      QStringLiteral("<none>"),    QStringLiteral("New..."),
      QStringLiteral("Import..."), QStringLiteral("#3. Three"),
      QStringLiteral("#7. Seven"), QString::fromUtf8("#12. B\xC3\xBChne")};
  EXPECT_EQ(expected, Items());
  // Three fixed items take indexes 0 to 2, so the ids 3, 7 and 12 follow at 3, 4 and 5.
  EXPECT_EQ(3, chooser->GetIndexOfItem(3));
  EXPECT_EQ(4, chooser->GetIndexOfItem(7));
  EXPECT_EQ(5, chooser->GetIndexOfItem(12));
  EXPECT_EQ(-1, chooser->GetIndexOfItem(4));
  ASSERT_NE(nullptr, chooser->GetObjectByID(7));
  EXPECT_STREQ("Seven", chooser->GetObjectByID(7)->GetName().Cstr());
  EXPECT_EQ(nullptr, chooser->GetObjectByID(4));
  EXPECT_EQ(-1, chooser->GetSelectedObject()) << "a none item: nothing is chosen by itself";
  EXPECT_EQ(0, chooser->currentIndex());

  // A renamed item keeps its place; the archive of any kind of item is read for its name.
  VexoCue cue;
  (void)cue.SetName(korvel::String("Renamed"));
  korvel::MessageRef archive = korvel::GetMessageFromPool();
  ASSERT_EQ(korvel::B_NO_ERROR, cue.SaveToArchive(*archive));
  project.subscriber->AutomationEntryUpdated(korvel::String("default/cuelists/7"), archive);
  EXPECT_EQ(6, chooser->count());
  EXPECT_EQ(QStringLiteral("#7. Renamed"), chooser->itemText(4));

  // Removing an id that is not listed changes nothing.
  Remove(4);
  EXPECT_EQ(6, chooser->count());

  // Hiding drops the control point, not the path; showing again does not subscribe it twice.
  window.hide();
  EXPECT_EQ(0u, mixer.LiveCount(chooser.get()));
  window.show();
  EXPECT_EQ(1u, mixer.LiveCount(chooser.get()));
  EXPECT_EQ(1u, project.Only("add").size());
  EXPECT_TRUE(project.Only("remove").empty());
  EXPECT_TRUE(mixer.Sends().empty());
  EXPECT_EQ(0, changed->count());
}

// Checks which node names count as ids; the others give -1 and add no item. The cases lie on both
// sides of the int32 limit and include leading zeros, where 007 gives 7.
TEST_F(ChooserWidgetTest, NodeNamesThatAreNoIdAreIgnored) {
  Make({true, {}});
  const struct {
    const char* name;
    int id;  // -1: ignored
  } cases[] = {
      {"-5", -1},          {"abc", -1}, {"", -1}, {"2147483648", -1},
      {"99999999999", -1}, {"x12", -1}, {"0", 0}, {"2147483647", 2147483647},
      {"007", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.id, chooser->GetIDFromNodeName(korvel::String(c.name)));
    const int before = chooser->count();
    Batch({{std::string("default/cuelists/") + c.name, "Item"}});
    // The accepted ids 0, 2147483647 and 7 differ from one another, so each adds exactly one item.
    EXPECT_EQ(before + ((c.id < 0) ? 0 : 1), chooser->count());
    if (c.id >= 0) {
      EXPECT_NE(nullptr, chooser->GetObjectByID(c.id));
    }
  }
  // The id is read from what follows the last slash, or from the whole path when there is none.
  EXPECT_EQ(7, chooser->GetIDFromPath(korvel::String("a/b/7")));
  EXPECT_EQ(7, chooser->GetIDFromPath(korvel::String("7")));
  EXPECT_STREQ("default/cuelists/12", chooser->GetPathForID(12).Cstr());
  EXPECT_STREQ("12", chooser->GetNodeNameForID(12).Cstr());
  EXPECT_STREQ("", chooser->GetNodeNameForID(-1).Cstr());
}

// A chooser that unpacks into cue lists only, so other archives fail.
class CueListChooser : public VexoChooserWidget {
 public:
  using VexoChooserWidget::VexoChooserWidget;
  // The base chooser accepts a cue's archive, as the rename in the first test shows; the concrete
  // type made here is what makes that archive fail.
  VexoDBObject* CreateObject() const override { return new VexoCueList; }
};

// Uses its own chooser without fixed items instead of Make, so listed objects start at index 0. It
// is a local, so it is destroyed before the window that is its parent.
TEST_F(ChooserWidgetTest, AnObjectThatDoesNotUnpackIsLoggedAndNotListed) {
  CueListChooser lists(korvel::String("default/cuelists/*"), &project, &mixer, nullptr, QString(),
                       &window);
  lists.show();
  ScopedLogCatcher log;
  ASSERT_NE(nullptr, project.subscriber);
  project.subscriber->AutomationEntryUpdated(korvel::String("default/cuelists/2"),
                                             CueListArchive("Kept"));
  VexoCue cue;
  korvel::MessageRef archive = korvel::GetMessageFromPool();
  ASSERT_EQ(korvel::B_NO_ERROR, cue.SaveToArchive(*archive));
  project.subscriber->AutomationEntryUpdated(korvel::String("default/cuelists/4"), archive);
  EXPECT_TRUE(log.Saw("VexoChooserWidget: Error unpacking object [default/cuelists/4]!"));
  EXPECT_EQ(1, lists.count());
  EXPECT_EQ(nullptr, lists.GetObjectByID(4));
  // A changed node that does not unpack leaves the listed one as it was.
  project.subscriber->AutomationEntryUpdated(korvel::String("default/cuelists/2"), archive);
  ASSERT_NE(nullptr, lists.GetObjectByID(2));
  EXPECT_STREQ("Kept", lists.GetObjectByID(2)->GetName().Cstr());
  EXPECT_EQ(QStringLiteral("#2. Kept"), lists.itemText(0));
}

// Without fixed items, 7 is alone when it arrives and is taken; 3 comes later and does not
// displace it. A none item or an extra item leaves the selection at -1.
TEST_F(ChooserWidgetTest, OnlyAChooserWithoutFixedItemsTakesAnObjectThatIsAlone) {
  const struct {
    ChooserSetup setup;
    int32 selected;  // after 7 then 3 arrive
  } cases[] = {
      {{false, {}}, 7},
      {{true, {}}, -1},
      {{false, {"New..."}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.setup.none) + " " + std::to_string(c.setup.extras.size()));
    mixer.calls.clear();
    Make(c.setup);
    Put(7, "Seven");
    Put(3, "Three");
    EXPECT_EQ(c.selected, chooser->GetSelectedObject());
    if (c.selected >= 0) {
      // One signal for the two arrivals. Object 3 sorts before 7, so 7 moves from index 0 to 1 and
      // the current index has to follow it.
      EXPECT_EQ(std::vector<int32>{7}, Taken(*changed));
      EXPECT_EQ(chooser->GetIndexOfItem(7), chooser->currentIndex());
    } else {
      EXPECT_EQ(0, changed->count());
      EXPECT_EQ(0, chooser->currentIndex()) << "the first fixed item stays current";
    }
    EXPECT_TRUE(mixer.Sends().empty());
    EXPECT_EQ(0, byUser->count());
  }
}

// Removing the selected object has to pick another: the next higher id, or the lowest when the
// highest was removed. With 3, 7 and 12 listed, removing 7 gives 12 and removing 12 gives 3.
TEST_F(ChooserWidgetTest, DeletingTheSelectedObjectSelectsItsNeighbourWithoutSending) {
  Make({true, {"New..."}});
  Batch({{Path(3), "Three"}, {Path(7), "Seven"}, {Path(12), "Twelve"}});
  const struct {
    int32 selected;
    int32 removed;
    int32 then;
  } cases[] = {
      {7, 7, 12},   // the next higher id
      {12, 12, 3},  // the highest: the lowest
      {3, 7, 3},    // another one: the selection stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed);
    // This call emits a signal of its own when the id changes, which Taken discards so that the
    // check below sees the removal alone.
    chooser->SetSelectedObject(c.selected);
    (void)Taken(*changed);
    Remove(c.removed);
    EXPECT_EQ(c.then, chooser->GetSelectedObject());
    EXPECT_EQ(chooser->GetIndexOfItem(c.then), chooser->currentIndex());
    EXPECT_EQ(-1, chooser->GetIndexOfItem(c.removed));
    EXPECT_EQ((c.then != c.selected) ? std::vector<int32>{c.then} : std::vector<int32>{},
              Taken(*changed));
    // Puts the object back, so the next case starts with 3, 7 and 12 again.
    Put(c.removed, "Back");
  }
  // The last object gone: no selection, the none item current.
  Batch({{Path(7), nullptr}, {Path(12), nullptr}});
  chooser->SetSelectedObject(3);
  Remove(3);
  EXPECT_EQ(-1, chooser->GetSelectedObject());
  EXPECT_EQ(0, chooser->currentIndex());
  EXPECT_EQ(2, chooser->count());
  EXPECT_TRUE(mixer.Sends().empty());
  EXPECT_EQ(0, byUser->count());
}

// Emitting activated stands for an operator's choice, since Qt emits it for user actions and not
// for setCurrentIndex. The items are the none item at 0, New... at 1, then 3 and 7 at 2 and 3.
TEST_F(ChooserWidgetTest, TheOperatorsChoicesSendTheIdOnce) {
  Make({true, {"New..."}});
  Batch({{Path(3), "Three"}, {Path(7), "Seven"}});
  // Both signals write to one vector, because two spies would not show which signal came first.
  std::vector<std::string> order;
  QObject::connect(chooser.get(), &VexoChooserWidget::UserSelectedObject,
                   [&](int32 id) { order.push_back("user " + std::to_string(id)); });
  QObject::connect(chooser.get(), &VexoChooserWidget::SelectedObjectChanged,
                   [&](int32 id) { order.push_back("changed " + std::to_string(id)); });

  emit chooser->activated(chooser->GetIndexOfItem(7));
  EXPECT_EQ(std::vector<int32>{7}, Sent());
  EXPECT_EQ((std::vector<std::string>{"user 7", "changed 7"}), order);
  EXPECT_EQ(chooser->GetIndexOfItem(7), chooser->currentIndex());

  emit chooser->activated(chooser->GetIndexOfItem(7));  // already chosen
  emit chooser->activated(1);                           // the extra item is its owner's
  EXPECT_EQ(std::vector<int32>{7}, Sent());
  EXPECT_EQ(7, chooser->GetSelectedObject());
  EXPECT_EQ(2u, order.size());

  emit chooser->activated(0);  // none
  EXPECT_EQ((std::vector<int32>{7, -1}), Sent());
  EXPECT_EQ(-1, chooser->GetSelectedObject());

  // Page Down steps to the next item like a click.
  chooser->SetSelectedObject(3);
  // Selecting 3 in code sent nothing; the key then steps from index 2 to 3, and the one new send
  // is 7.
  SendKey(chooser.get(), Qt::Key_PageDown);
  EXPECT_EQ((std::vector<int32>{7, -1, 7}), Sent());
  EXPECT_EQ(7, chooser->GetSelectedObject());
}

// The selected id and the shown item are separate: an unlisted 99 is kept as the selection while
// index 0 is shown. A string or an unset value gives -1 instead.
TEST_F(ChooserWidgetTest, ArrivingValuesSelectWithoutSending) {
  Make({true, {}});
  Batch({{Path(3), "Three"}, {Path(7), "Seven"}});
  // No case repeats the id before it, so the six deliveries give six signals. The second 7 gives
  // the unset value a selection to clear.
  const struct {
    ControlPointValue value;
    int32 selected;
    int index;
  } cases[] = {
      {Int32Value(7), 7, 2},           {Int32Value(3), 3, 1},
      {Int32Value(99), 99, 0},          // not listed: the none item
      {ControlPointValue("7"), -1, 0},  // a value the chooser cannot show
      {Int32Value(7), 7, 2},           {ControlPointValue(), -1, 0},  // unset
  };
  for (const auto& c : cases) {
    mixer.Deliver(kChosenList, c.value);
    EXPECT_EQ(c.selected, chooser->GetSelectedObject());
    EXPECT_EQ(c.index, chooser->currentIndex());
  }
  EXPECT_TRUE(mixer.Sends().empty()) << "shown values are never sent back";
  EXPECT_EQ(0, byUser->count());
  EXPECT_EQ((std::vector<int32>{7, 3, 99, -1, 7, -1}), Taken(*changed));

  // Read-only: disabled, and a right press drags nothing.
  DragRecorder drags;
  mixer.Deliver(kChosenList, Int32Value(7));
  SendMouse(chooser.get(), QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  // The first press proves that a drag can start here, which gives the unchanged count after
  // SetReadOnly its meaning.
  ASSERT_EQ(1u, drags.drags.size());
  chooser->SetReadOnly(true);
  EXPECT_FALSE(chooser->isEnabled());
  SendMouse(chooser.get(), QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  EXPECT_EQ(1u, drags.drags.size());
}

// Drags the value of one chooser onto another and checks that the drop counts as a choice: it
// selects the id and sends it to the target's own address.
TEST_F(ChooserWidgetTest, ADroppedValueChoosesAndSendsTheId) {
  Make({true, {}});
  Put(7, "Seven");
  mixer.Deliver(kChosenList, Int32Value(7));
  DragRecorder drags;
  SendMouse(chooser.get(), QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  ASSERT_EQ(1u, drags.drags.size());
  EXPECT_STREQ("s1", DragOpData(kDragOpEnter, *drags.drags[0]).typeKey.Cstr());

  const ControlPointAddress otherList(kz::Automation, kz::Active, kz::CueList, kz::ID, 1);
  VexoChooserWidget target(chooser->GetPath(), &project, &mixer, nullptr, QStringLiteral("-"),
                           &window);
  target.SetBaseAddress(otherList);
  target.show();
  // project.subscriber holds one subscriber, by now the second chooser, so object 7 has to be
  // stored again to reach it. It lands at index 1, after the - item.
  Put(7, "Seven");
  ASSERT_TRUE(target.acceptDrops());
  EXPECT_TRUE(SendDragEnter(&target, drags.drags[0].get()));
  EXPECT_TRUE(SendDrop(&target, drags.drags[0].get()));
  ASSERT_EQ(1u, mixer.Sends().size());
  EXPECT_EQ(otherList, mixer.Sends()[0].addresses.at(0));
  EXPECT_EQ(Int32Value(7), mixer.Sends()[0].values.at(0));
  EXPECT_EQ(7, target.GetSelectedObject());
  EXPECT_EQ(1, target.currentIndex());

  // Without a control-point gateway of its own a chooser takes no drops.
  VexoChooserWidget bare(chooser->GetPath(), &project, nullptr, nullptr, QString(), &window);
  EXPECT_FALSE(bare.acceptDrops());
}

// A control point can name an object before its node arrives. The id is kept as the selection, and
// the item becomes current when the batch that brings it ends.
TEST_F(ChooserWidgetTest, AnIdNotYetListedBecomesCurrentAtTheEndOfTheBatchThatBringsIt) {
  Make({false, {}});
  mixer.Deliver(kChosenList, Int32Value(12));
  Put(3, "Three");
  EXPECT_EQ(12, chooser->GetSelectedObject()) << "an id was chosen: nothing is taken by itself";
  // Qt makes the first item added to an empty combo box current, so the chooser has to undo that
  // for an object that is not selected.
  EXPECT_EQ(-1, chooser->currentIndex()) << "an object that is not chosen is not shown";
  mixer.Deliver(kChosenList, Int32Value(3));
  EXPECT_EQ(0, chooser->currentIndex());
  mixer.Deliver(kChosenList, Int32Value(12));
  EXPECT_EQ(12, chooser->GetSelectedObject());
  EXPECT_EQ(0, chooser->currentIndex()) << "without a none item the previous item stays";

  // The batch is driven by hand here, because Batch gives no chance to look between the entry and
  // the end.
  project.subscriber->AutomationUpdateBatchBeginning();
  project.subscriber->AutomationEntryUpdated(korvel::String("default/cuelists/12"),
                                             CueListArchive("Twelve"));
  EXPECT_EQ(0, chooser->currentIndex());
  project.subscriber->AutomationUpdateBatchEnding();
  EXPECT_EQ(1, chooser->currentIndex());
  EXPECT_TRUE(mixer.Sends().empty());
}

// An unlisted id otherwise brings up the none item, whose text would replace what was typed;
// keepText stops that.
TEST_F(ChooserWidgetTest, AnEditableChooserWithKeepTextKeepsTheTypedText) {
  Make({true, {}});
  chooser->setEditable(true);
  chooser->keepText = true;
  Put(3, "Three");
  chooser->setEditText(QStringLiteral("typed"));
  mixer.Deliver(kChosenList, Int32Value(99));
  EXPECT_EQ(QStringLiteral("typed"), chooser->currentText());
  chooser->keepText = false;
  mixer.Deliver(kChosenList, Int32Value(98));
  EXPECT_EQ(QStringLiteral("<none>"), chooser->currentText());
}

// A lost link takes the objects and the selection away but keeps the fixed items. The none item
// then becomes current; without it nothing is current, even if an extra item remains.
TEST_F(ChooserWidgetTest, LosingTheProjectLinkLeavesTheFixedItems) {
  const struct {
    ChooserSetup setup;
    std::vector<QString> items;
    int current;
  } cases[] = {
      {{true, {"New..."}}, {QStringLiteral("<none>"), QStringLiteral("New...")}, 0},
      {{false, {"New..."}}, {QStringLiteral("New...")}, -1},
      {{false, {}}, {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items.size());
    mixer.calls.clear();
    Make(c.setup);
    project.SetConnected(true);
    Batch({{Path(3), "Three"}, {Path(7), "Seven"}});
    chooser->SetSelectedObject(7);
    (void)Taken(*changed);
    project.SetConnected(false);
    EXPECT_EQ(c.items, Items());
    EXPECT_EQ(c.current, chooser->currentIndex());
    EXPECT_EQ(-1, chooser->GetSelectedObject());
    EXPECT_EQ(0u, chooser->GetNumObjects());
    // No signal although the selection goes from 7 to -1, unlike the removal of a selected object,
    // which emits one.
    EXPECT_EQ(0, changed->count()) << "no signal";
    EXPECT_TRUE(mixer.Sends().empty());
    // The link back: the objects come again through the kept subscription.
    project.SetConnected(true);
    Put(3, "Three");
    EXPECT_EQ(c.items.size() + 1, Items().size());
  }
}

// The gateways outlive the chooser, so its destruction has to take it off both; a pointer left
// behind would dangle at the next update.
TEST_F(ChooserWidgetTest, ADestroyedChooserLeavesTheProjectGateway) {
  Make({true, {}});
  Put(3, "Three");
  ASSERT_NE(nullptr, project.subscriber);
  chooser.reset();
  EXPECT_EQ(nullptr, project.subscriber);
  EXPECT_TRUE(mixer.live.empty());
}

// The hook the window layer installs to refresh its Edit menu.
IClipboardTarget* gRefreshed = nullptr;
void RecordRefresh(IClipboardTarget& t) { gRefreshed = &t; }

TEST_F(ChooserWidgetTest, GainingTheFocusRefreshesTheEditMenu) {
  if (RunInOwnProcess()) return;  // the hook is the process's
  Make({true, {}});
  auto* check = new VexoCheckBoxWidget(QStringLiteral("On"), &mixer, nullptr, &window);
  auto* box = new VexoComboBoxWidget(QStringLiteral("mode"), &mixer, nullptr, &window);
  IClipboardTarget::SetEditMenuUpdateHook(&RecordRefresh);
  // Each pair is one object seen as two bases. Converting here gives the IClipboardTarget address
  // that the hook receives, so the pointers can be compared directly.
  const std::vector<std::pair<QWidget*, IClipboardTarget*>> cases = {
      {chooser.get(), chooser.get()}, {check, check}, {box, box}};
  for (const auto& c : cases) {
    gRefreshed = nullptr;
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    // Sent straight to the widget, so the test does not depend on the window system giving it the
    // focus.
    QApplication::sendEvent(c.first, &in);
    EXPECT_EQ(c.second, gRefreshed) << c.first->metaObject()->className();
  }
  IClipboardTarget::SetEditMenuUpdateHook(nullptr);
}

TEST(VexoStubTest, TakesTheArchiveOfAnyProjectItem) {
  VexoStub stub;
  EXPECT_EQ(VEXO_DB_TYPE_PLACEHOLDER, stub.TypeCode());
  EXPECT_STREQ("VexoStub", stub.GetClassName());
  EXPECT_FALSE(stub.SupportsCreationDate());
  VexoCue cue;
  (void)cue.SetName(korvel::String("Intro"));
  korvel::MessageRef archive = korvel::GetMessageFromPool();
  ASSERT_EQ(korvel::B_NO_ERROR, cue.SaveToArchive(*archive));
  ASSERT_EQ(korvel::B_NO_ERROR, stub.SetFromArchive(*archive));
  EXPECT_STREQ("Intro", stub.GetName().Cstr());

  VexoStub same;
  (void)same.SetName(korvel::String("Intro"));
  EXPECT_TRUE(stub.IsEqualTo(same));
  (void)same.SetName(korvel::String("Other"));
  EXPECT_FALSE(stub.IsEqualTo(same));
  // Both are named Intro, so the type is what makes them unequal.
  EXPECT_FALSE(stub.IsEqualTo(cue)) << "only another stub is equal";
}

}  // namespace
}  // namespace testing
}  // namespace vexo
