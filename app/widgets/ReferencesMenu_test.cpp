/*
 * Checks the references menu against a fake project gateway: what it lists, which id it reports
 * and how it closes. Most tests put containers and their entries into the fake's node tree, build
 * a menu, whose constructor already sends the first request, and then let the gateway deliver. The
 * entries come back first, and the menu then asks for the containers they name. Between these
 * steps the tests compare the menu's rows and the gateway's call log. The remaining tests hand
 * replies or resize events straight to the menu, or call its path parser and label order directly.
 */
#include "app/widgets/ReferencesMenu.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTest>
#include <string>
#include <vector>

#include "app/qtsupport/FakeProjectGatewayTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// Takes the place of the menu's target object and keeps only the third slot argument, the
// container id. Because a Q_OBJECT class is defined in this .cpp, the file has to include its own
// .moc at the end.
class ReferencesReceiver : public QObject {
  Q_OBJECT

 public:
  // Every report is appended, so a test can tell one report from none or from a repeated one.
  std::vector<int> ids;

 public slots:
  void SubcueReferencesMenuResult(int, int, int id) { ids.push_back(id); }
};

// Builds the data of a container node. A null name leaves the o_name field out altogether, which
// is how the unnamed cue 12 comes to be listed as "#12: ".
korvel::MessageRef Named(const char* name) {
  korvel::MessageRef m(new korvel::Message(korvel::FourCC("obj ")));
  if (name != nullptr) (void)m->AddString("o_name", korvel::String(name));
  return m;
}
// The field name decides what the entry refers to: se_scid for a subcue used in a cue, ce_cueid
// for a cue played by a cue list.
korvel::MessageRef Entry(const char* idField, korvel::int32 id) {
  korvel::MessageRef m(new korvel::Message(korvel::FourCC("ent ")));
  (void)m->AddInt32(idField, id);
  return m;
}

struct Item {
  std::string text;
  int id;
  bool enabled;
  bool operator==(const Item& o) const {
    return (text == o.text) && (id == o.id) && (enabled == o.enabled);
  }
};
// Lets gtest print the rows of a failed comparison as text, id and enabled state.
std::ostream& operator<<(std::ostream& os, const Item& i) {
  return os << "{" << i.text << ", " << i.id << ", " << i.enabled << "}";
}

class ReferencesMenuTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so TestApplication() has run before the other
  // members and before a test body creates its first widget. The comma expression only gives the
  // field a value to hold.
  const bool appReady = (TestApplication(), true);
  FakeProjectGateway gateway;
  ReferencesReceiver receiver;
  // SLOT turns the signature into a string that Qt matches at run time, so it must stay in step
  // with the receiver's slot; a mismatch still compiles.
  const char* slot = SLOT(SubcueReferencesMenuResult(int, int, int));

  // A project where subcue 5 is used twice in cue 7 ('Act 1') and once in cue 3 ('Intro'),
  // subcue 6 once in unnamed cue 12, and subcue 8 nowhere.
  void FillSubcueUses() {
    // The nodes go in as one server message. Delivering it and then clearing the call log leaves
    // only the menu's own calls for the tests to count.
    gateway.BeginServerMessage();
    gateway.SetNode("default/cues/7", Named("Act 1"));
    gateway.SetNode("default/cues/7/I1", Entry("se_scid", 5));
    gateway.SetNode("default/cues/7/I2", Entry("se_scid", 5));
    gateway.SetNode("default/cues/3", Named("Intro"));
    gateway.SetNode("default/cues/3/4", Entry("se_scid", 5));
    gateway.SetNode("default/cues/12", Named(nullptr));
    gateway.SetNode("default/cues/12/I1", Entry("se_scid", 6));
    // Subcue 8000 begins with the digit 8, so a search for subcue 8 that matched only the start of
    // the number would wrongly list cue 13.
    gateway.SetNode("default/cues/13/I1", Entry("se_scid", 8000));
    gateway.EndServerMessage();
    gateway.Deliver();
    gateway.calls.clear();
  }
  // Finds each action's id by asking the menu for ids -1 to 99 and comparing pointers. An action
  // without an id in that range comes out as -2, so container ids in the test data must stay below
  // 100. The menu passed in must really be a VexoPopupMenu, as the cast is unchecked.
  static std::vector<Item> Items(const QMenu& menu) {
    std::vector<Item> out;
    for (QAction* a : menu.actions()) {
      const auto* m = static_cast<const VexoPopupMenu*>(&menu);
      int id = -2;
      for (int i = -1; i < 100 && id == -2; i++) {
        if (m->GetActionForID(i) == a) id = i;
      }
      out.push_back({a->text().toStdString(), id, a->isEnabled()});
    }
    return out;
  }
  const Item waiting{"Gathering data, please wait...", -1, false};
};

TEST_F(ReferencesMenuTest, ListsEachReferencingCueOnceSortedByName) {
  FillSubcueUses();
  ReferencesMenu menu(&gateway, false, 5, false, &receiver, slot, nullptr);
  EXPECT_EQ("default/cues/", std::string(menu.GetContainerPrefix().Cstr()));
  EXPECT_EQ(std::vector<Item>{waiting}, Items(menu));
  EXPECT_EQ((std::vector<std::string>{"subtrees rm_ent"}), gateway.Only("subtrees"));
  gateway.Deliver();  // the entries, then the containers they name
  EXPECT_EQ((std::vector<std::string>{"subtrees rm_ent", "subtrees rm_val"}),
            gateway.Only("subtrees"));
  // The order follows the text from the colon on: ": Act 1" sorts before ": Intro", although "#3"
  // would come before "#7". Cue 7 holds two entries for subcue 5 but gets one row.
  EXPECT_EQ((std::vector<Item>{{"#7: Act 1", 7, true}, {"#3: Intro", 3, true}}), Items(menu));
}

TEST_F(ReferencesMenuTest, UnnamedAndUnusedObjects) {
  FillSubcueUses();
  // Both menus wait on the same gateway under the same tags, so each must receive only the replies
  // to its own requests.
  ReferencesMenu unnamed(&gateway, false, 6, false, nullptr, nullptr, nullptr);
  ReferencesMenu unused(&gateway, false, 8, false, nullptr, nullptr, nullptr);
  gateway.Deliver();
  gateway.Deliver();
  EXPECT_EQ((std::vector<Item>{{"#12: ", 12, true}}), Items(unnamed));
  EXPECT_EQ((std::vector<Item>{{"No referencing cues found", -1, false}}), Items(unused));
  // Only one request each: the unused one asks for no containers.
  EXPECT_EQ(3u, gateway.Only("subtrees").size());
}

TEST_F(ReferencesMenuTest, CueReferencesWithEqualNamesKeepTheReplyOrder) {
  gateway.BeginServerMessage();
  gateway.SetNode("default/cuelists/2", Named("Main"));
  gateway.SetNode("default/cuelists/2/I1", Entry("ce_cueid", 40));
  gateway.SetNode("default/cuelists/10", Named("Main"));
  gateway.SetNode("default/cuelists/10/I3", Entry("ce_cueid", 40));
  gateway.SetNode("default/cuelists/11/I3", Entry("ce_cueid", 41));
  gateway.SetNode("default/cues/40/I3", Entry("se_scid", 40));  // a subcue entry, not looked at
  gateway.EndServerMessage();
  gateway.Deliver();
  // From the colon on, both labels read ": Main" and compare equal, so the sort has to be stable
  // for the reply order to survive.
  ReferencesMenu menu(&gateway, true, 40, false, nullptr, nullptr, nullptr);
  EXPECT_EQ("default/cuelists/", std::string(menu.GetContainerPrefix().Cstr()));
  gateway.Deliver();
  gateway.Deliver();
  // The fake replies in path order: 10 before 2.
  EXPECT_EQ((std::vector<Item>{{"#10: Main", 10, true}, {"#2: Main", 2, true}}), Items(menu));
}

TEST_F(ReferencesMenuTest, MissingAndPartialReplies) {
  ReferencesMenu menu(&gateway, false, 5, false, nullptr, nullptr, nullptr);
  // A missing "rm_val" reply leaves the waiting item; unknown tags are ignored.
  menu.AutomationNodesRequestReturned("rm_val", korvel::MessageRef());
  menu.AutomationNodesRequestReturned("other", korvel::MessageRef());
  EXPECT_EQ(std::vector<Item>{waiting}, Items(menu));
  // Containers without a node or without "data", or outside the prefix, are left out.
  korvel::MessageRef reply(new korvel::Message);
  // The same valid node is used again below under a cue list path, so there only the path can be
  // what excludes it.
  korvel::MessageRef good(new korvel::Message);
  (void)good->AddMessage("data", Named("Kept"));
  korvel::MessageRef noData(new korvel::Message);
  (void)noData->AddMessage("kids", Named("x"));
  (void)reply->AddMessage("default/cues/4", good);
  (void)reply->AddMessage("default/cues/5", noData);
  (void)reply->AddString("default/cues/6", "not a node");
  (void)reply->AddMessage("default/cuelists/7", good);
  // No entries reply came before this one; the containers reply alone is enough to replace the
  // waiting item.
  menu.AutomationNodesRequestReturned("rm_val", reply);
  EXPECT_EQ((std::vector<Item>{{"#4: Kept", 4, true}}), Items(menu));
  // A missing "rm_ent" reply means no references.
  menu.AutomationNodesRequestReturned("rm_ent", korvel::MessageRef());
  EXPECT_EQ((std::vector<Item>{{"No referencing cues found", -1, false}}), Items(menu));
}

TEST_F(ReferencesMenuTest, WithoutGatewayTheWaitingItemStays) {
  ReferencesMenu menu(nullptr, true, 1, false, nullptr, nullptr, nullptr);
  // Gives a queued reply the chance to arrive, so that the waiting item is not merely seen too
  // early.
  QCoreApplication::processEvents();
  EXPECT_EQ(std::vector<Item>{waiting}, Items(menu));
}

TEST_F(ReferencesMenuTest, ChoosingAnItemReportsItsID) {
  FillSubcueUses();
  // The menu deletes itself, and the QPointer turns null when that happens, which is how the test
  // notices it.
  QPointer<ReferencesMenu> menu = new ReferencesMenu(&gateway, false, 5, true, &receiver, slot, nullptr);
  menu->Go(0, 0, -1);
  gateway.Deliver();
  gateway.Deliver();
  ASSERT_TRUE(menu->isVisible()) << "the refilled menu shows again";
  QAction* intro = menu->GetActionForID(3);
  ASSERT_NE(nullptr, intro);
  QTest::mouseClick(menu.data(), Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(intro).center());
  // processEvents does not run deferred deletes by itself, so they are sent explicitly. The limit
  // of 100 rounds makes a menu that never goes fail the test instead of hanging it.
  for (int i = 0; i < 100 && !menu.isNull(); i++) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(std::vector<int>{3}, receiver.ids);
  EXPECT_TRUE(menu.isNull());
  EXPECT_TRUE(gateway.Only("cancel").empty());
}

TEST_F(ReferencesMenuTest, ClosedWithoutChoiceCancelsAndGoes) {
  FillSubcueUses();
  QPointer<ReferencesMenu> menu = new ReferencesMenu(&gateway, false, 5, true, &receiver, slot, nullptr);
  menu->Go(0, 0, -1);
  ASSERT_TRUE(menu->isVisible());
  menu->hide();
  for (int i = 0; i < 100 && !menu.isNull(); i++) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(menu.isNull());
  // Nothing was delivered, so only rm_ent had been sent, yet both tags are cancelled.
  EXPECT_EQ((std::vector<std::string>{"cancel rm_ent", "cancel rm_val"}),
            gateway.Only("cancel"));
  EXPECT_TRUE(receiver.ids.empty());
  gateway.Deliver();  // the late reply finds no subscriber
}

TEST_F(ReferencesMenuTest, ALateReplyNeverShowsAClosedMenu) {
  FillSubcueUses();
  // Not made to delete itself, so the menu can still be inspected after it has closed.
  ReferencesMenu menu(&gateway, false, 5, false, &receiver, slot, nullptr);
  menu.Go(0, 0, -1);
  menu.hide();
  QCoreApplication::processEvents();
  gateway.Deliver();
  EXPECT_FALSE(menu.isVisible());
  EXPECT_EQ((std::vector<std::string>{"subtrees rm_ent"}), gateway.Only("subtrees"));
  EXPECT_TRUE(menu.IsClosed());
  EXPECT_EQ(std::vector<Item>{waiting}, Items(menu));
}

TEST_F(ReferencesMenuTest, AGrownMenuMovesInsideTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    QRect before;
    QPoint after;
  };
  // QRect::right() is left + width - 1, so a menu 100 wide that ends at area.right() starts at
  // area.right() - 99, and one 80 high starts at area.bottom() - 79. A menu wholly outside the
  // area stays where it is.
  const std::vector<Case> cases = {
      {"past the bottom right", QRect(area.right() - 20, area.bottom() - 10, 100, 80),
       QPoint(area.right() - 99, area.bottom() - 79)},
      {"past the right only", QRect(area.right() - 20, area.top() + 5, 100, 80),
       QPoint(area.right() - 99, area.top() + 5)},
      {"wholly inside", QRect(area.left() + 5, area.top() + 5, 100, 80),
       QPoint(area.left() + 5, area.top() + 5)},
      {"wholly outside", QRect(area.right() + 50, area.bottom() + 50, 100, 80),
       QPoint(area.right() + 50, area.bottom() + 50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReferencesMenu menu(nullptr, false, 1, false, nullptr, nullptr, nullptr);
    menu.setGeometry(c.before);
    // The old size of 10 by 10 makes this a growth. The event is sent by hand because a widget
    // that is not shown gets no resize event from setGeometry.
    QResizeEvent e(c.before.size(), QSize(10, 10));
    QCoreApplication::sendEvent(&menu, &e);
    EXPECT_EQ(c.after, menu.geometry().topLeft());
    EXPECT_EQ(c.before.size(), menu.geometry().size());
  }
}

TEST(ReferencesMenuPaths, ReadsContainerAndEntryNumbers) {
  struct Case {
    const char* path;
    bool ok;
    int32 container;
    int32 entry;
  };
  // The "I" before the entry number is optional, and an entry part that is no number gives -1
  // without failing the path. 99999999999 is beyond the int32 maximum of 2147483647, so it is
  // refused, not wrapped.
  const std::vector<Case> cases = {
      {"default/cues/7/I5", true, 7, 5},
      {"default/cues/7/5", true, 7, 5},
      {"default/cues/12", true, 12, -1},
      {"default/cues/12/x", true, 12, -1},
      {"default/cuelists/7/I5", false, 0, 0},
      {"default/cues/", false, 0, 0},
      {"default/cues/abc/I1", false, 0, 0},
      {"default/cues/99999999999/I1", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int32 container = 0;
    int32 entry = 0;
    ASSERT_EQ(c.ok, references_menu::ParseReferencePath(c.path, "default/cues/", container, entry));
    if (c.ok) {
      EXPECT_EQ(c.container, container);
      EXPECT_EQ(c.entry, entry);
    }
  }
}

TEST(ReferencesMenuPaths, OrdersLabelsByNameThenWholly) {
  using references_menu::LabelLess;
  EXPECT_TRUE(LabelLess("#7: Act 1", "#3: Intro"));
  EXPECT_FALSE(LabelLess("#3: Intro", "#7: Act 1"));
  // Neither label is less than the other in this pair of checks, which makes them equivalent to a
  // sort.
  EXPECT_FALSE(LabelLess("#10: Main", "#2: Main"));
  EXPECT_FALSE(LabelLess("#2: Main", "#10: Main"));
  EXPECT_TRUE(LabelLess("#2: Zed", "#2: a")) << "byte order, case-sensitive";
  // Without a colon the whole labels are compared by byte, so '1' against '2' decides and "#10"
  // comes before "#2".
  EXPECT_TRUE(LabelLess("#10", "#2"));
}

}  // namespace
}  // namespace testing
}  // namespace vexo

#include "ReferencesMenu_test.moc"
