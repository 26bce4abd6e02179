/*
 * Tests the table against a fake gateway that plays the server and records what the widget sends.
 * ShowTypes stages three types as one server message and shows the widget; the tests then call its
 * methods or use its menu. Results are checked in two ways: by the recorded uploads and batch
 * names, or by reading cells back. An edit made through the widget is followed by gw.Deliver()
 * before its cells are read.
 */
#include "app/widgets/SubcueTypeHeadersTableWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>

#include "app/db/VexoSubcueTypeData.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/qtsupport/VexoTableValueMenuTestSupport.h"

namespace vexo {
namespace testing {
namespace {

class SubcueTypesTableTest : public FakeGatewayTableTest {
 protected:
  // The widget must already exist on the same gateway. Callers wrap this in
  // ASSERT_NO_FATAL_FAILURE, because a fatal failure inside a helper ends only the helper and not
  // the test.
  void ShowTypes(SubcueTypeHeadersTableWidget& t) {
    gw.SetServerID(3);
    gw.BeginServerMessage();
    // Types 1 and 3 share "Fx" so that the category menu has a duplicate to merge, and the display
    // orders include a fraction and a negative number.
    gw.SetNode("default/stypes/1", SubcueTypeArchive("Lead", "Fx", 2.0f));
    gw.SetNode("default/stypes/2", SubcueTypeArchive("Drums", "Band", 1.5f));
    gw.SetNode("default/stypes/3", SubcueTypeArchive("Echo & Hall", "Fx", -1.0f));
    gw.EndServerMessage();
    Show(t, 760, 200);
  }
};

TEST_F(SubcueTypesTableTest, ColumnsAndTheirTexts) {
  SubcueTypeHeadersTableWidget t(&gw, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowTypes(t));
  // The position in this list is the column index, so the loop checks the order of the columns as
  // well as their names.
  const std::vector<std::string> names = {"ID #",     "Name",     "Category", "Display Order",
                                          "Comment",  "Created",  "Modified", "Enabled", "Locked"};
  for (uint32 c = 0; c < names.size(); c++) {
    SCOPED_TRACE(names[c]);
    EXPECT_EQ(names[c], t.GetColumnName(c).toStdString());
    // "Created" and "Modified", at 5 and 6, are hidden by default and are also not editable; "ID
    // #" is visible but not editable.
    EXPECT_EQ((c != 5) && (c != 6), t.IsColumnVisibleByDefault(c));
    EXPECT_EQ((c != 0) && (c != 5) && (c != 6), t.IsCellEditable(0, c));
  }
  EXPECT_EQ("Band", t.GetTextForCell(2, 2, *t.GetObject(2)).toStdString());
  EXPECT_EQ("1.5", t.GetTextForCell(3, 2, *t.GetObject(2)).toStdString());
  // The column's alignment also holds a vertical flag, which the mask removes before the
  // comparison.
  EXPECT_EQ(Qt::AlignRight, t.GetAlignmentForColumn(3) & Qt::AlignHorizontal_Mask);
  EXPECT_EQ("My Category Name", t.GetExpectedCellContents(2).toStdString());
  EXPECT_EQ("88.88", t.GetExpectedCellContents(3).toStdString());
  // Display order sorts as a number, an object with itself equal.
  EXPECT_LT(t.CompareFields(3, *t.GetObject(3), 2, *t.GetObject(2), 3, nullptr), 0);
  EXPECT_EQ(0, t.CompareFields(1, *t.GetObject(1), 1, *t.GetObject(1), 2, nullptr));
  (void)t.grab().save(QDir::current().filePath("SubcueTypesTable.png"));
}

TEST_F(SubcueTypesTableTest, TypedDisplayOrdersAndCategories) {
  SubcueTypeHeadersTableWidget t(&gw, nullptr, false, nullptr);
  struct Case {
    const char* typed;
    bool accepted;
    const char* shown;  // starting from 7
  };
  // "x" and the empty text have no leading number and are accepted as 0. The two cases around the
  // float limit of about 3.4028e38 are "3.4e38", which fits, and "1e39", which is finite only as a
  // double.
  const std::vector<Case> cases = {
      {"2.5", true, "2.5"},   {"x", true, "0"},        {"1e3", true, "1000"},
      {" -4 apples", true, "-4"}, {"", true, "0"},     {"nan", false, "7"},
      {"inf", false, "7"},    {"-INFINITY", false, "7"}, {"1e39", false, "7"},
      {"-1e39", false, "7"},  {"3.4e38", true, "3.4e+38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    VexoSubcueTypeHeader h;
    // No accepted case ends at 7, so a shown "7" proves that a refused text left the object alone.
    h.SetDisplayOrder(7.0f);
    EXPECT_EQ(c.accepted ? 0 : -1, t.UpdateObjectFromText(3, h, QString::fromUtf8(c.typed)));
    EXPECT_EQ(c.shown, t.GetTextForCell(3, 1, h).toStdString());
  }
  VexoSubcueTypeHeader h;
  // The blanks at both ends and the non-ASCII letter have to survive the way through UTF-8
  // unchanged.
  EXPECT_EQ(0, t.UpdateObjectFromText(2, h, QStringLiteral(" Bänd ")));
  EXPECT_STREQ(" Bänd ", h.GetCategory().Cstr());

  // A refused text sends nothing; an accepted one uploads the type.
  ASSERT_NO_FATAL_FAILURE(ShowTypes(t));
  // Counted after the table is shown, so that the comparisons below measure the two edits alone.
  const size_t uploads = gw.Only("upload").size();
  // The row is looked up from the ID, as the sort order decides where a type stands.
  t.CellContentsChanged(static_cast<uint32>(t.GetRowForID(1)), 3, QStringLiteral("nan"));
  EXPECT_EQ(uploads, gw.Only("upload").size());
  t.CellContentsChanged(static_cast<uint32>(t.GetRowForID(1)), 3, QStringLiteral("1e3"));
  EXPECT_EQ(uploads + 1, gw.Only("upload").size());
  gw.Deliver();
  EXPECT_EQ("1000", t.GetTextForCell(t.GetRowForID(1), 3).toStdString());
}

TEST_F(SubcueTypesTableTest, CategoriesSortCaseSensitively) {
  SubcueTypeHeadersTableWidget t(&gw, nullptr, false, nullptr);
  gw.SetServerID(3);
  gw.BeginServerMessage();
  gw.SetNode("default/stypes/1", SubcueTypeArchive("A", "alpha", 0));
  gw.SetNode("default/stypes/2", SubcueTypeArchive("B", "Zeta", 0));
  gw.SetNode("default/stypes/3", SubcueTypeArchive("C", "beta", 0));
  gw.EndServerMessage();
  ASSERT_NO_FATAL_FAILURE(Show(t));
  t.SortColumn(SubcueTypeHeadersTableWidget::kColumnCategory, true);
  // By bytes "Zeta" (2) precedes "alpha" (1) and "beta" (3). A sort that ignored case would give
  // 1, 3, 2.
  EXPECT_EQ((std::vector<int>{2, 1, 3}), ShownIDs(t));
}

TEST_F(SubcueTypesTableTest, CategoryChoicesOfferEachCategoryOnce) {
  SubcueTypeHeadersTableWidget t(&gw, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowTypes(t));
  gw.BeginServerMessage();
  // The ampersand in this category lets the cases below check that labels double it, as in "R&&B".
  gw.SetNode("default/stypes/4", SubcueTypeArchive("Verb", "R&B", 0));
  gw.EndServerMessage();
  gw.Deliver();
  const int kCategory = SubcueTypeHeadersTableWidget::kColumnCategory;
  // With nothing selected "Category" has the base's (no) choices.
  t.clearSelection();
  // Type 1 is passed as the pressed object although nothing is selected, which shows that the
  // selection alone decides whether categories are offered.
  korvel::Hashtable<int32, VexoDBObject*> pressed;
  (void)pressed.Put(1, const_cast<VexoDBObject*>(t.GetObject(1)));
  korvel::Hashtable<korvel::String, QString> items;
  int32 current = -1;
  EXPECT_NE(0, t.GetContextMenu(pressed, kCategory, items, current, QPoint()));
  EXPECT_TRUE(items.IsEmpty());

  struct Case {
    std::vector<int> selected;
    int pressedID;
    std::vector<std::string> shown;
  };
  // The star marks the pressed type's category. The first two cases select the same types in
  // opposite order and press a different one, so the mark moves from "Fx" to "Band" while the
  // choices stay the same.
  const std::vector<Case> cases = {
      {{1, 2}, 1, {"Band", "*Fx", "R&&B"}},
      {{2, 1}, 2, {"*Band", "Fx", "R&&B"}},
      {{4}, 4, {"Band", "Fx", "*R&&B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressedID);
    SelectRowsInOrder(t, c.selected);
    VexoPopupMenu* menu = RightPressValueMenu(t, c.pressedID, kCategory);
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(c.shown, MenuItems(menu));
    menu->hide();
  }
  // A choice applies the category to every selected type.
  SelectRowsInOrder(t, {1, 3});
  VexoPopupMenu* menu = RightPressValueMenu(t, 1, kCategory);
  ASSERT_NE(nullptr, menu);
  (void)menu->grab().save(QDir::current().filePath("SubcueTypes_category_menu.png"));
  ChooseMenuItem(menu, QStringLiteral("Band"));
  gw.Deliver();
  EXPECT_EQ("Band", t.GetTextForCell(t.GetRowForID(1), kCategory).toStdString());
  EXPECT_EQ("Band", t.GetTextForCell(t.GetRowForID(3), kCategory).toStdString());
  // Type 4 was not selected, so it must keep its category.
  EXPECT_EQ("R&B", t.GetTextForCell(t.GetRowForID(4), kCategory).toStdString());
}

TEST_F(SubcueTypesTableTest, NewTypeComesWithItsDataInOneBatch) {
  SubcueTypeHeadersTableWidget t(&gw, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowTypes(t));
  // Messages from this index on belong to the new type; those before it come from the setup.
  const size_t from = gw.sent.size();
  const size_t batches = gw.batchNames.size();
  EXPECT_EQ(0, t.NewRequested());
  ASSERT_EQ(batches + 1, gw.batchNames.size());
  EXPECT_EQ("Create Subcue Type", gw.batchNames.back());
  const std::vector<std::string> uploads = gw.Only("upload");
  ASSERT_GE(uploads.size(), 2u);
  // The type's own upload must come before the one for its child, which is the last.
  EXPECT_EQ("upload default/stypes/", uploads[uploads.size() - 2]);
  EXPECT_EQ("upload default/stypes/%lgid=default_stypes%/stdata", uploads.back());
  ASSERT_EQ(from + 2, gw.sent.size());
  korvel::String autoname;
  // The type is sent with a name to build on, the singular item name given to the base
  // constructor, and not with a finished one.
  EXPECT_EQ(0, gw.sent[from]->FindString("autoname", autoname));
  EXPECT_STREQ("Subcue Type", autoname.Cstr());
  VexoSubcueTypeData data;
  // The second message must read back as a default VexoSubcueTypeData.
  ASSERT_EQ(0, data.SetFromArchive(*gw.sent[from + 1]));
  EXPECT_TRUE(data.IsEqualTo(VexoSubcueTypeData()));
  gw.Deliver();
  // After delivery the new type is the single selected row, which is how the test learns its ID.
  ASSERT_EQ(1u, SelectedIDs(t).size());
  const int id = *SelectedIDs(t).begin();
  EXPECT_EQ("", t.GetTextForCell(t.GetRowForID(id), 2).toStdString());
  EXPECT_EQ("0", t.GetTextForCell(t.GetRowForID(id), 3).toStdString());
}

TEST_F(SubcueTypesTableTest, ControlMenu) {
  struct Case {
    bool readOnly;
    std::vector<std::string> items;
  };
  // "|" stands for a separator in the expected lists.
  for (const Case& c : {Case{false, {"&New Type", "&Duplicate Type", "|", "&Delete Type"}},
                        Case{true, {}}}) {
    // A fresh widget per case, since read-only is fixed in the constructor.
    SubcueTypeHeadersTableWidget t(&gw, nullptr, c.readOnly, nullptr);
    std::vector<std::string> items;
    // The result is used without a null check, so a read-only table too must return a menu, only
    // one without actions.
    for (QAction* a : t.CreateControlMenu()->actions()) {
      items.push_back(a->isSeparator() ? "|" : a->text().toStdString());
    }
    EXPECT_EQ(c.items, items);
  }
}

}  // namespace
}  // namespace testing
}  // namespace vexo
