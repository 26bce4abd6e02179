/*
 * Checks the combo boxes through real widgets and simulated input. The first group drives a
 * VexoComboBox directly: item matching, disabled rows in an open popup, type-ahead, page keys,
 * keys left to the parent and the popup opened by a shortcut. The second group runs a
 * VexoQuickComboBox through its stored phase, compares a snapshot taken before the real box exists
 * with one taken after, and then checks the forwarding. Tests that open a popup or move focus wait
 * with a time limit, since windows appear and become active asynchronously.
 */
#include "app/qtsupport/VexoComboBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <vector>

#include "app/qtsupport/QtSupportTestSupport.h"

namespace vexo {
namespace {

class ComboBox : public ::testing::Test {
 protected:
  // Widgets need an application object, so it is requested before a test body makes its first one.
  void SetUp() override { (void)testing::TestApplication(); }
};

// A parent that records the keys its children leave to it, and moves focus itself (as a table
// does), so that Tab is not taken for focus changes before the box sees it.
class KeyRecorder : public QWidget {
 public:
  std::vector<int> keys;

 protected:
  void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
  // A child asks its parent before it moves the focus on Tab; the false from here makes Qt deliver
  // Tab to the child's keyPressEvent as an ordinary key.
  bool focusNextPrevChild(bool) override { return false; }
};

TEST_F(ComboBox, FindsItemsByBlankFreeLowerCaseTextAndNumberedNames) {
  VexoComboBox box(nullptr);
  // The bare "#" ends right where the digit scan starts, which checks that the scan stays within
  // the text.
  box.addItems({"#12. Main Mix", "Matrix", "#3 Aux 1", "Delay Line", "#"});
  const struct {
    const char* typed;
    // Here "3aux" matches the text after "#", while "aux" fails because "#3 Aux 1" has no "." to
    // start a second name. "delay l" fails on its blank, and "12.mainmixx" is one letter too long.
    int expected;
  } cases[] = {
      {"12", 0},     {"12.m", 0},     {"main", 0},  {"mainmix", 0}, {"mat", 1},
      {"3aux", 2},   {"aux", -1},     {"delayl", 3}, {"delay l", -1}, {"x", -1},
      {"", 0},       {"12.mainmixx", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, box.FindMatchingItem(QString::fromUtf8(c.typed))) << c.typed;
}

TEST_F(ComboBox, DisabledItemsAreGreyedAndCannotBeChosen) {
  VexoComboBox box(nullptr);
  box.addItems({"Alpha", "Beta", "Gamma"});
  box.SetItemEnabled(1, false);
  // Taken from the application's palette, since the box's own Disabled text colour equals its
  // Active one, as checked below.
  const QColor disabled = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
  EXPECT_TRUE(box.IsItemEnabled(0));
  EXPECT_FALSE(box.IsItemEnabled(1));
  EXPECT_EQ(disabled, box.itemData(1, Qt::ForegroundRole).value<QColor>());
  EXPECT_TRUE(box.IsItemEnabled(2)) << "an item without a text colour is enabled";
  box.SetItemEnabled(1, true);
  EXPECT_TRUE(box.IsItemEnabled(1));
  box.SetItemEnabled(1, false);
  EXPECT_EQ(box.palette().color(QPalette::Active, QPalette::Text),
            box.palette().color(QPalette::Disabled, QPalette::Text));

  std::vector<int> activated;
  QObject::connect(&box, &QComboBox::activated, [&](int i) { activated.push_back(i); });
  box.resize(200, 30);
  box.show();
  box.showPopup();
  VexoComboBoxListView* view = box.GetListView();
  ASSERT_EQ(view, box.view());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 5000));

  // Return on the highlighted disabled row: nothing, the popup stays open.
  view->setCurrentIndex(box.model()->index(1, 0));
  // The popup would choose on this key if the view's event filter let it through, so a popup that
  // stays open shows that the key was swallowed.
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(0, box.currentIndex());
  // A press while the disabled row is current does not even move the highlight.
  const QPoint gamma = view->visualRect(box.model()->index(2, 0)).center();
  // The pointer is over the enabled row 2 while row 1 is still current, and the filter judges by
  // the current row.
  QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, gamma);
  EXPECT_EQ(1, view->currentIndex().row());
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, gamma);
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(activated.empty());

  // An enabled row is chosen by Return.
  view->setCurrentIndex(box.model()->index(2, 0));
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }, 5000));
  EXPECT_EQ(2, box.currentIndex());
  // Comparing the whole vector also checks the number of signals: one Return brings a shortcut
  // override and a key press but may activate once.
  EXPECT_EQ(std::vector<int>({2}), activated);
}

TEST_F(ComboBox, TypeAheadInTheOpenPopupHighlightsAndRestarts) {
  VexoComboBox box(nullptr);
  box.addItems({"Alpha", "Mix", "Main Mix", "Xylo"});
  box.show();
  box.showPopup();
  VexoComboBoxListView* view = box.GetListView();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 5000));
  // The steps depend on their order, because the typed text carries over from one to the next:
  // "max" can fail at the third step only because "ma" is already there.
  const struct {
    char key;
    int row;
    const char* text;
  } steps[] = {
      {'m', 1, "m"},    // Mix
      {'a', 2, "ma"},   // Main Mix (blanks ignored)
      {'x', 3, "x"},    // no "max": restarts with x alone
      {'q', 3, ""},     // neither "xq" nor "q": the text empties, the highlight stays
      {'m', 1, "m"},
  };
  for (const auto& s : steps) {
    QTest::keyClick(view, s.key);
    EXPECT_EQ(s.row, view->currentIndex().row()) << s.key;
    EXPECT_EQ(QString(s.text), view->GetTypeAheadText()) << s.key;
  }
  // Adding items to an empty box makes item 0 current, and moving the highlight in the popup
  // leaves that alone.
  EXPECT_EQ(0, box.currentIndex()) << "highlighted, not chosen";
  box.hidePopup();
  EXPECT_EQ(QString("m"), view->GetTypeAheadText()) << "the text outlives the popup";
}

TEST_F(ComboBox, PageKeysStepAndStopAtTheEnds) {
  // From index 2 of 3, Page Down aims at 3, is held at 2 and so emits nothing. The empty box
  // starts at -1 and must stay there.
  const struct {
    int items, start, key;
    int expected;  // -1: nothing emitted, index unchanged
  } cases[] = {
      {3, 0, Qt::Key_PageDown, 1}, {3, 2, Qt::Key_PageDown, -1}, {3, 2, Qt::Key_PageUp, 1},
      {3, 0, Qt::Key_PageUp, -1},  {0, -1, Qt::Key_PageUp, -1},  {0, -1, Qt::Key_PageDown, -1},
  };
  for (const auto& c : cases) {
    // A new box per case keeps the counters and the index free of earlier steps.
    VexoComboBox box(nullptr);
    for (int i = 0; i < c.items; i++) box.addItem(QString::number(i));
    box.setCurrentIndex(c.start);
    int activations = 0, last = -1, texts = 0;
    QObject::connect(&box, &QComboBox::activated, [&](int i) { activations++, last = i; });
    QObject::connect(&box, &QComboBox::textActivated, [&](const QString&) { texts++; });
    QTest::keyClick(&box, Qt::Key(c.key));
    if (c.expected < 0) {
      EXPECT_EQ(0, activations) << c.items << " " << c.start << " " << c.key;
      EXPECT_EQ(c.start, box.currentIndex());
    } else {
      EXPECT_EQ(1, activations);
      EXPECT_EQ(c.expected, last);
      EXPECT_EQ(c.expected, box.currentIndex());
    }
    // MoveSelection emits the index signal itself, and that does not bring the text signal with
    // it.
    EXPECT_EQ(0, texts) << "only the index form of activated";
  }
}

TEST_F(ComboBox, NavigationAndFunctionKeysReachTheParent) {
  KeyRecorder parent;
  auto* box = new VexoComboBox(&parent);
  box->addItems({"a", "b", "c"});
  box->setCurrentIndex(1);
  const std::vector<int> passed = {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Left, Qt::Key_Up,
                                   Qt::Key_Right, Qt::Key_Down, Qt::Key_F5, Qt::Key_F6,
                                   Qt::Key_F7, Qt::Key_F8};
  for (int key : passed) {
    // Backtab is what Shift+Tab sends, hence the modifier. Sending the event straight to the box
    // needs no active window, and Qt still passes an ignored key press up to the parent.
    QKeyEvent e(QEvent::KeyPress, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(box, &e);
  }
  EXPECT_EQ(passed, parent.keys);
  EXPECT_EQ(1, box->currentIndex()) << "the arrows do not step the box";
  // Home is neither ignored nor stepped by VexoComboBox, so the base class handles it and moves
  // from item 1 to item 0.
  QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
  QApplication::sendEvent(box, &home);
  EXPECT_EQ(passed, parent.keys) << "the box's own keys stay with it";
  EXPECT_EQ(0, box->currentIndex());
}

TEST_F(ComboBox, AShortcutOpensThePopupAndTabDoesNot) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* edit = new QLineEdit(&window);
  auto* label = new QLabel("&Name", &window);
  auto* box = new VexoComboBox(&window);
  box->addItems({"one", "two"});
  // The "&" in the label makes Alt+N its shortcut, which gives the focus to the buddy with the
  // shortcut reason that focusInEvent looks for.
  label->setBuddy(box);
  layout->addWidget(edit);
  layout->addWidget(label);
  layout->addWidget(box);
  window.show();
  window.activateWindow();
  // Focus changes take effect only in an active window, so the rest depends on this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Tab);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }, 5000));
  EXPECT_FALSE(box->view()->isVisible());

  // The focus must leave the box first; a box that already has it would get no new focus event
  // from the shortcut.
  edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 5000));
  QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->view()->isVisible(); }, 5000));
  box->hidePopup();
}

// ---------------------------------------------------------------------------------------------

struct Snapshot {
  int count, current;
  QStringList texts;
  std::vector<bool> enabled;
  bool operator==(const Snapshot& o) const {
    return count == o.count && current == o.current && texts == o.texts && enabled == o.enabled;
  }
};

// Reads through the public interface alone, so the same snapshot works on the stored items and on
// the real box.
Snapshot Take(const VexoQuickComboBox& q) {
  Snapshot s{q.count(), q.currentIndex(), {}, {}};
  for (int i = 0; i < q.count(); i++) {
    s.texts.append(q.itemText(i));
    s.enabled.push_back(q.IsItemEnabled(i));
  }
  return s;
}

TEST_F(ComboBox, QuickBoxClampsItsStoredIndex) {
  const struct {
    int items, set, expected;
  } cases[] = {{0, 0, 0}, {0, 3, -1}, {3, 5, 2}, {3, -1, 0}, {3, 1, 1}, {3, -7, 0}};
  for (const auto& c : cases) {
    VexoQuickComboBox q(nullptr);
    // The case with no items and index 0 skips the setter and so checks the initial value. With no
    // items and 3 set, the upper limit is -1, which is the expected result.
    if (c.set != 0 || c.items != 0) {
      for (int i = 0; i < c.items; i++) q.addItem(QString::number(i));
      q.setCurrentIndex(c.set);
    }
    EXPECT_EQ(c.items, q.count());
    EXPECT_EQ(c.expected, q.currentIndex()) << c.items << " items, set " << c.set;
  }
}

TEST_F(ComboBox, QuickBoxStoresUntilShownThenHandsOverAndForwards) {
  VexoQuickComboBox q(nullptr);
  // Counts the forwarded signals together, except currentIndexChanged, whose values are kept in
  // their own vector.
  int emitted = 0;
  std::vector<int> changed;
  QObject::connect(&q, &VexoQuickComboBox::activated, [&](int) { emitted++; });
  QObject::connect(&q, &VexoQuickComboBox::textActivated, [&](const QString&) { emitted++; });
  QObject::connect(&q, &VexoQuickComboBox::currentIndexChanged, [&](int i) { changed.push_back(i); });
  QObject::connect(&q, &VexoQuickComboBox::currentTextChanged, [&](const QString&) { emitted++; });
  QObject::connect(&q, &VexoQuickComboBox::highlighted, [&](int) { emitted++; });

  q.addItems({"A", "B", "C"});
  q.addItem("D");
  q.SetItemEnabled(1, false);
  q.insertItem(0, "Z");  // B moves to 2 and stays disabled
  EXPECT_FALSE(q.IsItemEnabled(2));
  EXPECT_TRUE(q.IsItemEnabled(1));
  // The position becomes 0 and two texts go in, so the disabled mark of B moves from 2 to 4.
  q.insertItems(-4, {"Y", "X"});  // a negative index prepends, as the real box does
  EXPECT_EQ(QStringList({"Y", "X", "Z", "A", "B", "C", "D"}), Take(q).texts);
  EXPECT_FALSE(q.IsItemEnabled(4));
  q.removeItem(0);
  q.removeItem(9);  // out of range: nothing
  q.setItemText(9, "nothing");
  q.setItemText(0, "W");
  EXPECT_EQ(QString(), q.itemText(9));
  EXPECT_EQ(QString(), q.itemText(-1));
  EXPECT_FALSE(q.IsItemEnabled(3));
  q.SetItemEnabled(5, false);
  q.SetItemEnabled(5, true);
  q.setCurrentIndex(4);
  q.setEditable(true);
  q.setSizeAdjustPolicy(QComboBox::AdjustToContents);
  q.setMinimumContentsLength(7);
  EXPECT_TRUE(q.isEditable());
  EXPECT_EQ(QComboBox::AdjustToContents, q.sizeAdjustPolicy());
  EXPECT_EQ(nullptr, q.GetComboBox());

  const Snapshot before = Take(q);
  EXPECT_EQ(QStringList({"W", "Z", "A", "B", "C", "D"}), before.texts);
  EXPECT_EQ(4, before.current);
  // Showing the widget is what builds the real box, through showEvent.
  q.show();
  VexoComboBox* box = q.GetComboBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(&q, box->parentWidget());
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(Take(q) == before);
  EXPECT_FALSE(box->IsItemEnabled(3));
  EXPECT_TRUE(box->isEditable());
  EXPECT_EQ(7, box->minimumContentsLength());
  EXPECT_EQ(QComboBox::AdjustToContents, box->sizeAdjustPolicy());
  EXPECT_EQ(0, emitted);
  EXPECT_TRUE(changed.empty()) << "nothing reaches users before the real box exists";
  EXPECT_FALSE(q.EnsureComboBoxAllocated());

  // From now on the real box does the work and its emitted reach the quick box's users.
  q.setCurrentIndex(1);
  EXPECT_EQ(std::vector<int>({1}), changed);
  box->MoveSelection(1);
  EXPECT_EQ(2, q.currentIndex());
  // A lower bound, because several connected signals add to the same counter.
  EXPECT_GE(emitted, 1);
  q.SetItemEnabled(0, false);
  EXPECT_FALSE(box->IsItemEnabled(0));
  q.clear();
  EXPECT_EQ(0, q.count());
}

TEST_F(ComboBox, QuickBoxClearForgetsItemsAndDisabledStates) {
  VexoQuickComboBox q(nullptr);
  q.addItems({"a", "b", "c"});
  q.SetItemEnabled(2, false);
  q.setCurrentIndex(2);
  q.clear();
  EXPECT_EQ(0, q.count());
  EXPECT_EQ(0, q.currentIndex());
  // The new items reuse index 2, which was disabled before the clear and must not pass that on.
  q.addItems({"d", "e", "f"});
  EXPECT_TRUE(q.IsItemEnabled(2));
  // Builds the real box without showing the widget, the other way into the forwarding phase.
  EXPECT_TRUE(q.EnsureComboBoxAllocated());
  EXPECT_EQ(3, q.GetComboBox()->count());
  EXPECT_TRUE(q.GetComboBox()->IsItemEnabled(2));
  EXPECT_EQ(0, q.currentIndex());
}

}  // namespace
}  // namespace vexo
