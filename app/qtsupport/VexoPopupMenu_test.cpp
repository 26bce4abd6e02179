/*
 * Drives real menus without user input: actions are triggered in code, and a receiver object
 * records each result signal for comparison. The first tests follow a choice through showing,
 * triggering and hiding, then the empty menu and the menu that never went. The later ones turn
 * generated number trees into text, so that grouping, labels and check marks are compared in one
 * string.
 */
#include "app/qtsupport/VexoPopupMenu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <vector>

#include "app/qtsupport/QtSupportTestSupport.h"

namespace vexo {
namespace {

// Its slot takes the same argument types as PopupMenuResult, as the string-based connect requires.
// Q_OBJECT in a .cpp file is why the .moc file is included at the end.
class MenuReceiver : public QObject {
  Q_OBJECT

 public:
  struct Result {
    int a, b, id;
    QAction* action;
  };
  std::vector<Result> results;

 public slots:
  void Chosen(int a, int b, int id, QAction* action) { results.push_back({a, b, id, action}); }
};

class PopupMenu : public ::testing::Test {
 protected:
  // Qt widgets need an application object before the first of them is constructed.
  void SetUp() override { (void)testing::TestApplication(); }
  MenuReceiver receiver;
  const char* slot = SLOT(Chosen(int, int, int, QAction*));
};

TEST_F(PopupMenu, AChoiceIsReportedWithTheRootsValuesOnceTheMenuCloses) {
  VexoPopupMenu menu(false, &receiver, slot, nullptr);
  menu.InsertItem("Copy", 10);
  menu.InsertSeparator();
  QAction* paste = menu.InsertItem("Paste", 11, true, true);
  // Shares id 11 with "Paste", so the lookup below shows that the first item with an id wins.
  menu.InsertItem("Twin", 11);
  auto* sub = new VexoPopupMenu(false, &receiver, slot, &menu);
  QAction* deep = sub->InsertItem("Deep", 42);
  menu.InsertSubmenu("More", sub);
  EXPECT_EQ(paste, menu.GetActionForID(11));
  // Checked before the trigger, because triggering a checkable action toggles it.
  EXPECT_TRUE(paste->isChecked());

  menu.Go(5, 6, 11);
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(paste, menu.activeAction());
  // The menu is visible here, so the choice is only marked as pending; hide() below sends it
  // through hideEvent.
  paste->trigger();
  EXPECT_TRUE(receiver.results.empty()) << "reported only once the menu is hidden";
  menu.hide();
  ASSERT_EQ(1u, receiver.results.size());
  EXPECT_EQ(5, receiver.results[0].a);
  EXPECT_EQ(6, receiver.results[0].b);
  EXPECT_EQ(11, receiver.results[0].id);
  EXPECT_EQ(paste, receiver.results[0].action);

  // From the submenu: its own signal, the root's a and b.
  deep->trigger();
  // The submenu was never shown, so its trigger reports at once. It had no Go either, so the
  // values 5 and 6 come from its parent.
  ASSERT_EQ(2u, receiver.results.size());
  EXPECT_EQ(5, receiver.results[1].a);
  EXPECT_EQ(42, receiver.results[1].id);

  // Closed without a choice: nothing.
  menu.Go(1, 2);
  // The last chosen action is still remembered from before, but nothing is pending, so hiding
  // stays silent.
  menu.hide();
  EXPECT_EQ(2u, receiver.results.size());
}

TEST_F(PopupMenu, AnEmptyMenuReportsMinusOneWithoutShowing) {
  QPointer<VexoPopupMenu> menu = new VexoPopupMenu(true, &receiver, slot, nullptr);
  menu->Go(3, 4);
  EXPECT_FALSE(menu->isVisible());
  ASSERT_EQ(1u, receiver.results.size());
  EXPECT_EQ(3, receiver.results[0].a);
  EXPECT_EQ(-1, receiver.results[0].id);
  EXPECT_EQ(nullptr, receiver.results[0].action);
  // deleteLater only posts an event, so deferred deletions are delivered explicitly; the bound
  // ends the loop if the menu is never deleted.
  for (int i = 0; i < 100 && !menu.isNull(); i++)
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(menu.isNull());
}

TEST_F(PopupMenu, ASubmenuOutsideAnyMenuThatWentReportsMinusOnes) {
  VexoPopupMenu loose(false, &receiver, slot, nullptr);
  // The menu is hidden, so the trigger reports immediately. The id is still found although no menu
  // in the parent chain has values.
  loose.InsertItem("x", 3)->trigger();
  ASSERT_EQ(1u, receiver.results.size());
  EXPECT_EQ(-1, receiver.results[0].a);
  EXPECT_EQ(-1, receiver.results[0].b);
  EXPECT_EQ(3, receiver.results[0].id);
  loose.Clear();
  EXPECT_EQ(nullptr, loose.GetActionForID(3));
}

// Describes a menu tree as text: items as their labels, submenus as "label[...]".
QString Tree(const QMenu* m) {
  // Recurses depth first through submenus; a "*" after a label marks a checked item.
  QStringList parts;
  for (QAction* a : m->actions()) {
    if (a->menu() != nullptr)
      parts << a->text() + "[" + Tree(a->menu()) + "]";
    else
      parts << a->text() + (a->isChecked() ? "*" : "");
  }
  return parts.join(",");
}

TEST_F(PopupMenu, NumericTreesSplitARangeIntoLabelledGroups) {
  VexoPopupMenu root(false, nullptr, nullptr, nullptr);
  const korvel::Queue<uint32> none;
  korvel::Queue<uint32> three;
  for (uint32 v : {10u, 20u, 30u}) three.AddTail(v);
  // The checked number is compared with the id, not with the label shown: 120 matches idOffset 100
  // plus label 20, whose text is 21 because labelOffset is 1. An empty queue acts like no labels.
  // With nine values and three labels, items past the labels show their own position, while group
  // titles use the last label.
  const struct {
    uint32 first, end;
    int32 checked;
    uint32 idOffset, labelOffset, maxItems;
    const korvel::Queue<uint32>* labels;
    const char* tree;
  } cases[] = {
      {0, 8, 3, 0, 1, 8, nullptr, "1,2,3,4*,5,6,7,8"},
      {0, 3, 120, 100, 1, 8, &three, "11,21*,31"},
      {0, 3, -1, 0, 0, 8, &none, "0,1,2"},
      {0, 9, -1, 0, 0, 8, &three,
       "10-30[10,20,30,3,4,5,6,7],30-30[8]"},
      {0, 70, 66, 0, 1, 8, nullptr,
       "1-64[1-8[1,2,3,4,5,6,7,8],9-16[9,10,11,12,13,14,15,16],17-24[17,18,19,20,21,22,23,24],"
       "25-32[25,26,27,28,29,30,31,32],33-40[33,34,35,36,37,38,39,40],"
       "41-48[41,42,43,44,45,46,47,48],49-56[49,50,51,52,53,54,55,56],"
       "57-64[57,58,59,60,61,62,63,64]],65-70[65,66,67*,68,69,70]"},
      {5, 5, -1, 0, 0, 8, nullptr, ""},
  };
  // Each tree is a child of root and is freed with it; the builder does not insert it into root's
  // actions.
  for (const auto& c : cases) {
    VexoPopupMenu* m = CreateNumericSubmenuTree(&root, c.first, c.end, c.checked, c.idOffset,
                                                c.labelOffset, c.maxItems, c.labels, &receiver,
                                                slot);
    EXPECT_EQ(&root, m->parent());
    EXPECT_EQ(QString(c.tree), Tree(m)) << c.first << ".." << c.end;
  }
  VexoPopupMenu* m = CreateNumericSubmenuTree(&root, 0, 64, -1, 1000, 1, 8, nullptr, &receiver,
                                              slot);
  ASSERT_EQ(8, int(m->actions().size()));
  for (QAction* a : m->actions()) ASSERT_EQ(8, int(a->menu()->actions().size()));
  // A choice deep in the tree reaches the receiver with its id.
  m->Go(9, 8);
  m->hide();
  // The third block holds the values 16 to 23, so id 1019 is in it. Its parent chain leads to m,
  // where Go was called with 9 and 8.
  auto* block = static_cast<VexoPopupMenu*>(m->actions()[2]->menu());
  block->GetActionForID(1000 + 19)->trigger();
  ASSERT_EQ(1u, receiver.results.size());
  EXPECT_EQ(9, receiver.results[0].a);
  EXPECT_EQ(8, receiver.results[0].b);
  EXPECT_EQ(1019, receiver.results[0].id);
}

TEST_F(PopupMenu, NumericTreesWithATinyGroupSizeStillEnd) {
  VexoPopupMenu root(false, nullptr, nullptr, nullptr);
  // A group size of 0 is raised to 2. Five values then give a step of 4, so the blocks are 0-3,
  // split again into pairs, and 4 alone.
  VexoPopupMenu* m = CreateNumericSubmenuTree(&root, 0, 5, -1, 0, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ("0-3[0-1[0,1],2-3[2,3]],4-4[4]", Tree(m));
}

}  // namespace
}  // namespace vexo

#include "VexoPopupMenu_test.moc"
