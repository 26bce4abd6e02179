// The control-point sets table and the index sets table against the fake project gateway: new
// sets, their columns and editing rules, the index set texts and parsers, sorting, the index type
// choice list, the Edit-menu actions, deletes with their reference check and the control menus.
#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/db/VexoChannelSet.h"
#include "app/db/VexoParameterSet.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/qtsupport/VexoTableValueMenuTestSupport.h"
#include "app/widgets/ChannelSetsTableWidget.h"
#include "app/widgets/ParameterSetsTableWidget.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using C = ChannelSetsTableWidget;

// Separators become "-", so a comparison covers the grouping of the menu as well as its texts. The
// "&" shortcut marks stay in.
std::vector<std::string> MenuTexts(QMenu* menu) {
  std::vector<std::string> out;
  for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  return out;
}

// Builds an index set and returns it in its archived form, ready to be placed in the fake gateway
// as a node under default/csets. The range texts go through the set's own parser, so they are
// written the way an operator would type them.
MessageRef ChannelSetArchive(const std::string& name, const ControlPointAddress& category,
                             const char* defaults = "", const char* allowed = "") {
  VexoChannelSet set;
  (void)set.SetName(korvel::String(name.c_str()));
  set.SetCategory(category);
  (void)set.GetDefaultRanges().FromString(korvel::String(defaults), true);
  (void)set.GetAllowedRanges().FromString(korvel::String(allowed), true);
  MessageRef msg(new korvel::Message);
  (void)set.SaveToArchive(*msg);
  return msg;
}

// Holds what the tests of both tables share. An edit or a new set goes to the fake gateway as a
// message, and the table is checked after gw.Deliver() has brought the server's echo back.
class SetTablesTest : public testing::FakeGatewayTableTest {
 protected:
  // The row is looked up from the id on every call, so the result stays right after a sort or an
  // echo has moved the rows.
  QString Cell(const VexoTableWidget& t, int id, int col) const {
    return t.GetModel()->index(t.GetRowForID(id), col).data().toString();
  }
  // Gives null when the object is not an index set. The tests ask again after each change and do
  // not keep the pointer across an echo.
  const VexoChannelSet* Set(const VexoTableWidget& t, int id) const {
    return dynamic_cast<const VexoChannelSet*>(t.GetObject(id));
  }
  // Types text into id's cell and lets the server's echo come back; the number of uploads made.
  size_t Type(VexoTableWidget& t, int id, int col, const char* text) {
    // The gateway's log keeps growing over a test, so the uploads are counted as a difference:
    // with 4 before and 5 after, the result is 1.
    const size_t before = gw.Only("upload").size();
    t.CellContentsChanged(static_cast<uint32>(t.GetRowForID(id)), static_cast<uint32>(col),
                          QString::fromUtf8(text));
    gw.Deliver();
    return gw.Only("upload").size() - before;
  }
  // Keyword texts as the console shows them.
  testing::ScopedDefaultTranslator keywords{&testing::KeywordTranslator()};
  // The two counts are required output arguments that these tests do not need; only the returned
  // bit mask is passed on.
  static uint32 Actions(const VexoTableWidget& t) {
    uint32 selected = 0, marked = 0;
    return t.GetAvailableClipboardActions(selected, marked);
  }
};

TEST_F(SetTablesTest, NewControlPointSetIsNamedEmptyAndCurrent) {
  ParameterSetsTableWidget t(&gw, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(Show(t));
  EXPECT_EQ(7, t.GetModel()->columnCount());
  EXPECT_EQ(0, t.NewRequested());
  EXPECT_EQ("Create Control Point Set", gw.batchNames.back());
  const char* autoName = nullptr;
  ASSERT_EQ(0, gw.sent.back()->FindString("autoname", autoName));  // the server names it so
  EXPECT_STREQ("Control Point Set", autoName);
  // The tests look for the new row only after this delivery, since the set comes back as a message
  // from the server.
  gw.Deliver();
  ASSERT_EQ(1u, t.GetModelRowCount());
  const int id = t.GetRowID(0);
  const auto* set = dynamic_cast<const VexoParameterSet*>(t.GetObject(id));
  ASSERT_NE(nullptr, set);
  EXPECT_TRUE(set->GetSets().IsEmpty());
  EXPECT_EQ((std::set<int>{id}), testing::SelectedIDs(t));
  // The current cell may follow the selection a little later, so the test waits for it, for at
  // most 5 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.currentIndex().row() == 0; }, 5000));
  EXPECT_EQ(0, t.currentIndex().column());  // the first shown column

  // Created and Modified are hidden and, like ID #, never editable; the others are.
  for (uint32 col : {kTableColumnCreated, kTableColumnModified}) {
    EXPECT_TRUE(t.isColumnHidden(static_cast<int>(col))) << col;
  }
  // Runs over all seven columns, the two hidden ones included, because hiding a column says
  // nothing about whether its cells can be edited.
  for (uint32 col = 0; col < 7; col++) {
    const bool editable = col != kTableColumnID && col != kTableColumnCreated && col != kTableColumnModified;
    EXPECT_EQ(editable, t.IsCellEffectivelyEditable(0, col)) << col;
  }
  (void)t.grab().save(QDir::current().filePath("ParameterSetsTable.png"));

  // Deleting asks the server to check the sets' references.
  t.DeleteItemRequested();
  // Starts as null and is filled from the last message sent. The value names the kind of set to
  // check: psets here, csets for the index sets.
  const char* refs = nullptr;
  ASSERT_EQ(0, gw.sent.back()->FindString("checkrefs", refs));
  EXPECT_STREQ("psets", refs);
  EXPECT_EQ("Delete Control Point Set", gw.batchNames.back());
}

TEST_F(SetTablesTest, SetTablesControlMenusAreEmptyWhenReadOnly) {
  ParameterSetsTableWidget psets(&gw, nullptr, false, nullptr);
  C csets(&gw, nullptr, false, nullptr);
  for (QMenu* menu : {psets.CreateControlMenu(), csets.CreateControlMenu()}) {
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ((std::vector<std::string>{"&New Set", "&Duplicate Set", "-", "&Delete Set"}),
              MenuTexts(menu));
  }
  // The third constructor argument makes the table read-only. A menu is still returned then, only
  // without actions, so the caller gets an object in both cases.
  ParameterSetsTableWidget roPsets(&gw, nullptr, true, nullptr);
  C roCsets(&gw, nullptr, true, nullptr);
  for (QMenu* menu : {roPsets.CreateControlMenu(), roCsets.CreateControlMenu()}) {
    ASSERT_NE(nullptr, menu);
    EXPECT_TRUE(menu->actions().isEmpty());
  }
}

TEST_F(SetTablesTest, NewIndexSetHasAnAutomaticNameAndAllIndices) {
  C t(&gw, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(Show(t, 760, 260));
  ASSERT_EQ(9, t.GetModel()->columnCount());
  std::vector<std::string> titles;
  // Titles are collected in column order, so a column that moved fails the comparison even when
  // all nine are still there.
  for (uint32 c = 0; c < 9; c++) titles.push_back(t.GetColumnName(c).toStdString());
  EXPECT_EQ((std::vector<std::string>{"ID #", "Name", "Index Type", "Default Indices",
                                      "Allowed Indices", "Comment", "Created", "Modified", "Locked"}),
            titles);
  EXPECT_EQ(0, t.NewRequested());
  const char* autoName = nullptr;
  ASSERT_EQ(0, gw.sent.back()->FindString("autoname", autoName));
  EXPECT_STREQ("Index Set", autoName);
  gw.Deliver();
  ASSERT_EQ(1u, t.GetModelRowCount());
  const int id = t.GetRowID(0);
  EXPECT_EQ(C::GetIndexTypeText(VexoChannelSet::GetDefaultCategory()), Cell(t, id, C::kColumnIndexType));
  EXPECT_EQ(QStringLiteral("*"), Cell(t, id, C::kColumnDefaultIndices));
  EXPECT_EQ(QStringLiteral("*"), Cell(t, id, C::kColumnAllowedIndices));

  // No Enable or Disable for index sets, whatever the selection's enabled state.
  testing::SelectRowsInOrder(t, {id});
  // The mask keeps just these two bits, so the table may offer other actions without failing the
  // check.
  EXPECT_EQ(0u, Actions(t) & (kClipboardActionEnable | kClipboardActionDisable));
  // Lock has to be offered, which shows that the mask is not simply empty and that the missing
  // Enable and Disable mean something.
  EXPECT_NE(0u, Actions(t) & kClipboardActionLock);
  t.DeleteItemRequested();
  const char* refs = nullptr;
  ASSERT_EQ(0, gw.sent.back()->FindString("checkrefs", refs));
  EXPECT_STREQ("csets", refs);
}

TEST_F(SetTablesTest, IndexSetTextsParseIntoTheSetAndEveryTextIsUploaded) {
  const auto& categories = GetAllIndexCategories();
  // Guards the use of categories[1] below; an assertion stops the test here instead of reading
  // past the list.
  ASSERT_GE(categories.GetNumItems(), 2u);
  C t(&gw, nullptr, false, nullptr);
  gw.SetNode("default/csets/1", ChannelSetArchive("Inputs", categories[0], "1-4"));
  ASSERT_NO_FATAL_FAILURE(Show(t, 760, 260));

  // Pairs the typed text with what the cell shows after the round trip. The keyword is accepted in
  // either case, so "NONE" comes back as "None", and a list keeps its typed order: "3,1-2" is
  // neither sorted nor merged into "1-3".
  const struct {
    const char* text;
    const char* shown;
  } ranges[] = {{"*", "*"}, {"", "*"}, {"none", "None"}, {"NONE", "None"}, {"3,1-2", "3,1-2"}};
  // Each text must cause exactly one upload, even when the cell does not change: "NONE" typed over
  // "None" still sends the set.
  for (const auto& c : ranges) {
    EXPECT_EQ(1u, Type(t, 1, C::kColumnDefaultIndices, c.text)) << c.text;
    EXPECT_EQ(QString::fromLatin1(c.shown), Cell(t, 1, C::kColumnDefaultIndices)) << c.text;
    EXPECT_EQ(1u, Type(t, 1, C::kColumnAllowedIndices, c.text)) << c.text;
    EXPECT_EQ(QString::fromLatin1(c.shown), Cell(t, 1, C::kColumnAllowedIndices)) << c.text;
  }

  // A category's text sets the type; text that does not parse, or parses to a first slot 0,
  // keeps it (and the set still goes up).
  const QString second = C::GetIndexTypeText(categories[1]);
  // The two leading spaces check that blanks before the category text do not stop it from being
  // recognised.
  EXPECT_EQ(1u, Type(t, 1, C::kColumnIndexType, (QStringLiteral("  ") + second).toUtf8().constData()));
  EXPECT_TRUE(Set(t, 1)->GetCategory() == categories[1]);
  // Each of these starts from the second category set above, so a text that wrongly changed the
  // type would show up at once.
  for (const char* bad : {"", "   ", "NoSuchKeyword", "0"}) {
    EXPECT_EQ(1u, Type(t, 1, C::kColumnIndexType, bad)) << bad;
    EXPECT_TRUE(Set(t, 1)->GetCategory() == categories[1]) << bad;
  }
  EXPECT_EQ(second, Cell(t, 1, C::kColumnIndexType));
}

TEST_F(SetTablesTest, IndexSetsSortByTypeTokensAndByIndexTextsWithoutCase) {
  const auto& categories = GetAllIndexCategories();
  ASSERT_GE(categories.GetNumItems(), 3u);
  C t(&gw, nullptr, false, nullptr);
  gw.BeginServerMessage();
  // Ids 1, 2 and 3 get categories 2, 0 and 1, so the ids do not run in step with the category list
  // and an unsorted table is less likely to pass by chance.
  gw.SetNode("default/csets/1", ChannelSetArchive("a", categories[2], "2-4"));
  gw.SetNode("default/csets/2", ChannelSetArchive("b", categories[0], "10-12"));
  gw.SetNode("default/csets/3", ChannelSetArchive("c", categories[1], "None"));
  gw.EndServerMessage();
  ASSERT_NO_FATAL_FAILURE(Show(t, 760, 260));

  // The expected order from the slots alone, whatever the texts say.
  std::vector<int> byType = {1, 2, 3};
  // The first of the eight slots that differs decides. Equal categories return false, as std::sort
  // needs a strict order.
  std::sort(byType.begin(), byType.end(), [&](int a, int b) {
    const ControlPointAddress& x = Set(t, a)->GetCategory();
    const ControlPointAddress& y = Set(t, b)->GetCategory();
    for (uint32 i = 0; i < 8; i++) {
      if (x.GetSlot(i) != y.GetSlot(i)) return x.GetSlot(i) < y.GetSlot(i);
    }
    return false;
  });
  t.SortColumn(C::kColumnIndexType, true);
  EXPECT_EQ(byType, testing::ShownIDs(t));
  // Index texts are compared character by character, not as numbers: '1' comes before '2', so set
  // 2 with "10-12" leads set 1 with "2-4".
  t.SortColumn(C::kColumnDefaultIndices, true);
  EXPECT_EQ((std::vector<int>{2, 1, 3}), testing::ShownIDs(t));  // "10-12" < "2-4" < "none"
}

TEST_F(SetTablesTest, IndexTypeChoicesListTheCategoriesAndMarkTheSetsOwn) {
  const auto& categories = GetAllIndexCategories();
  ASSERT_GE(categories.GetNumItems(), 2u);
  // A category that matches none of the listed choices, so the menu for set 2 must not mark an
  // item.
  ControlPointAddress unknown;
  unknown.SetSlot(0, 1234);
  C t(&gw, nullptr, false, nullptr);
  gw.SetServerID(77);
  gw.BeginServerMessage();
  gw.SetNode("default/csets/1", ChannelSetArchive("known", categories[1]));
  gw.SetNode("default/csets/2", ChannelSetArchive("unknown", unknown));
  gw.EndServerMessage();
  ASSERT_NO_FATAL_FAILURE(Show(t, 760, 260));

  // Without a selection the column has no choices (a press starts a drag instead).
  t.clearSelection();
  EXPECT_EQ(nullptr, testing::RightPressValueMenu(t, 1, C::kColumnIndexType));

  // The value menu opens only for a selected row, so the row is selected before the press.
  testing::SelectRowsInOrder(t, {1});
  VexoPopupMenu* menu = testing::RightPressValueMenu(t, 1, C::kColumnIndexType);
  ASSERT_NE(nullptr, menu);
  const std::vector<std::string> items = testing::MenuItems(menu);
  // Must hold before the loop, which reads items by category index.
  ASSERT_EQ(categories.GetNumItems(), items.size());
  for (uint32 i = 0; i < categories.GetNumItems(); i++) {
    // Menu texts have their special characters escaped, so the expected text has to pass through
    // the same function before the comparison.
    const std::string text = EscapeMenuChars(C::GetIndexTypeText(categories[i])).toStdString();
    EXPECT_EQ((i == 1 ? "*" : "") + text, items[i]) << i;
  }
  (void)menu->grab().save(QDir::current().filePath("ChannelSetsTable_type_menu.png"));
  testing::ChooseMenuItem(menu, C::GetIndexTypeText(categories[0]));
  // The upload may follow the choice with a delay. Delivering before it was made would bring no
  // echo, and the set would still hold its old category.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !gw.Only("upload").empty(); }, 5000));
  gw.Deliver();
  EXPECT_TRUE(Set(t, 1)->GetCategory() == categories[0]);

  testing::SelectRowsInOrder(t, {2});
  menu = testing::RightPressValueMenu(t, 2, C::kColumnIndexType);
  ASSERT_NE(nullptr, menu);
  for (const std::string& item : testing::MenuItems(menu)) EXPECT_NE('*', item[0]) << item;
  // Nothing was chosen this time, so the popup is closed by hand before the table's picture is
  // taken.
  menu->hide();
  (void)t.grab().save(QDir::current().filePath("ChannelSetsTable.png"));
}

}  // namespace
}  // namespace vexo
