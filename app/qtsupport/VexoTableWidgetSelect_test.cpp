// The select dialog evaluated on the project table's rows, the server-side select's request and
// reply, and Select All, against the fake project gateway.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <set>
#include <string>
#include <vector>

#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "korvel/regex/StringQueryFilter.h"

namespace vexo {
namespace {

using korvel::Hashtable;
using korvel::MessageRef;
using testing::CueArchive;
using testing::TestCueTable;

// A cue table that applies the replies of its server-side selects.
class ServerSelectCueTable : public TestCueTable {
 public:
  using TestCueTable::TestCueTable;
  // The tag check keeps replies to other requests from changing the selection.
  void AutomationNodesRequestReturned(const korvel::String& tag, const MessageRef& msg) override {
    if (tag.StartsWith("CL_DSO")) SelectControlPointServerSideIDs(this, tag, msg);
  }
};

class VexoTableSelectTest : public testing::FakeGatewayTableTest {
 protected:
  // Cues 1..12 with these names.
  void ShowCues(VexoTableWidget& t) {
    // The names mix upper and lower case and include "a", "A" and "aa", so the cases below can
    // tell equal, prefix and wildcard matches apart and show that case is ignored. Ids are the
    // array index plus one: "Main Mix" is 1 and "Echo" is 12.
    const char* names[] = {"Main Mix", "mixdown", "Alpha", "a", "A", "Bravo",
                           "Alphabet", "Remix", "Charlie", "aa", "Delta", "Echo"};
    gw.BeginServerMessage();
    for (int i = 0; i < 12; i++) gw.SetNode("default/cues/" + std::to_string(i + 1), CueArchive(names[i]));
    gw.EndServerMessage();
    Show(t, 620, 400);
  }
  static std::set<int> Selected(const VexoTableWidget& t) { return testing::SelectedIDs(t); }
  // Selection goes by id, so null objects will do. Highlighting is off here, which leaves the
  // highlights checked later to the operation under test.
  static void Select(VexoTableWidget& t, const std::set<int>& ids) {
    Hashtable<int32, VexoDBObject*> h;
    for (int id : ids) (void)h.Put(id, nullptr);
    (void)t.SetSelectedIDs(h, false);
  }
};

// Runs a table of dialog settings against the same twelve cues, calling DoSelectOperation directly
// so that the dialog stays open between cases.
TEST_F(VexoTableSelectTest, TheDialogSelectsByColumnSenseAndFilter) {
  TestCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(ShowCues(t));
  ASSERT_EQ(0, t.SelectRequested());
  SelectFilterDialog* dlg = t.GetSelectFilterDialog();
  ASSERT_NE(nullptr, dlg);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(QStringLiteral("Select Cues In Table"), dlg->windowTitle());
  EXPECT_EQ(7, dlg->GetColumnBox()->count());
  EXPECT_EQ(7, dlg->GetFilterBox()->count());

  const std::set<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Sense 0 keeps the rows that match and 1 those that do not. "Before" is the selection the
  // operation starts from, and "after" the one it must leave.
  struct Case {
    int operation, column, sense, filter;
    const char* value;
    std::set<int> before, after;
  } cases[] = {
      {kSelectOnly, kTableColumnName, 0, kTableMatchContains, "mix", {3}, {1, 2, 8}},
      {kSelectOnly, kTableColumnName, 0, kTableMatchContains, "  MIX ", {}, {1, 2, 8}},
      {kSelectMore, kTableColumnName, 0, kTableMatchEqual, "Bravo", {1}, {1, 6}},
      {kSelectDeselect, kTableColumnName, 1, kTableMatchEqual, "Alpha", {1, 3, 6}, {3}},
      {kSelectOnly, kTableColumnName, 0, kTableMatchWildcard, "A*", {}, {3, 4, 5, 7, 10}},
      {kSelectOnly, kTableColumnName, 0, kTableMatchWildcard, "A", {}, {4, 5}},
      {kSelectOnly, kTableColumnName, 0, kTableMatchStartsWith, "al", {}, {3, 7}},
      {kSelectOnly, kTableColumnName, 0, kTableMatchEndsWith, "X", {}, {1, 8}},
      {kSelectOnly, kTableColumnName, 1, kTableMatchStartsWith, "a", {}, {1, 2, 6, 8, 9, 11, 12}},
      {kSelectOnly, kTableColumnID, 0, kTableMatchLessThan, "10", {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {kSelectOnly, kTableColumnID, 0, kTableMatchGreaterThan, "10", {}, {11, 12}},
      {kSelectOnly, kTableColumnID, 0, kTableMatchEqual, "7", {}, {7}},
      // The id column parses no text: the text filters compare the cells' texts.
      {kSelectOnly, kTableColumnID, 0, kTableMatchContains, "1", {}, {1, 10, 11, 12}},
      {kSelectOnly, kTableColumnID, 0, kTableMatchEqual, "junk", {}, {}},
      {kSelectDeselect, kTableColumnName, 0, kTableMatchContains, "", all, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " op " + std::to_string(c.operation) + " col " +
                 std::to_string(c.column));
    // The starting selection has to be in place before the operation runs, since selecting more
    // and deselecting both build on it.
    Select(t, c.before);
    // The enumeration values are used directly as box indexes, so the entries of each box must
    // keep the order of its enumeration.
    dlg->GetOperationBox()->setCurrentIndex(c.operation);
    dlg->GetColumnBox()->setCurrentIndex(c.column);
    dlg->GetSenseBox()->setCurrentIndex(c.sense);
    dlg->GetFilterBox()->setCurrentIndex(c.filter);
    dlg->GetValueField()->setText(QString::fromUtf8(c.value));
    t.DoSelectOperation();
    EXPECT_EQ(c.after, Selected(t));
    // DoSelectOperation asks for highlighting, so the highlighted ids must equal the selected ones
    // after every case, including the empty results.
    std::set<int> marked;
    for (uint32 i = 0; i < t.GetHighlightIDs().GetNumItems(); i++) {
      marked.insert(*t.GetHighlightIDs().GetKeyAt(i));
    }
    EXPECT_EQ(c.after, marked);
  }
}

// The dialog shown and made the active window.
static void Activate(SelectFilterDialog* dlg) {
  // Activation is requested again on each poll, because the native window may not exist at first
  // and the window system may take its time. A failed assertion leaves just this function, so
  // callers wrap it in ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    if (dlg->windowHandle() != nullptr) dlg->windowHandle()->requestActivate();
    return dlg->isActiveWindow();
  }, 5000));
}

// The operation and sense boxes are left alone here, so the result also depends on the dialog's
// initial entries.
TEST_F(VexoTableSelectTest, ReturnRunsTheDialogWhichKeepsItsSettings) {
  TestCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(ShowCues(t));
  ASSERT_EQ(0, t.SelectRequested());
  SelectFilterDialog* dlg = t.GetSelectFilterDialog();
  dlg->GetColumnBox()->setCurrentIndex(kTableColumnName);
  dlg->GetFilterBox()->setCurrentIndex(kTableMatchStartsWith);
  dlg->GetValueField()->setText(QStringLiteral("Ch"));
  ASSERT_NO_FATAL_FAILURE(Activate(dlg));
  (void)dlg->grab().save(QDir::current().filePath("SelectFilterDialog.png"));
  QTest::keyClick(dlg->GetValueField(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->isHidden(); }, 5000));
  // "Charlie", cue 9, is the one name that starts with "Ch".
  EXPECT_EQ(std::set<int>{9}, Selected(t));

  // Hidden, it leaves the keys alone; shown again, it is the same dialog with its settings.
  t.setFocus();
  QTest::keyClick(&t, Qt::Key_Escape);
  EXPECT_TRUE(dlg->isHidden());
  ASSERT_EQ(0, t.SelectRequested());
  // The same pointer shows that SelectRequested reused the dialog, which is why the value and
  // filter checked below are still set.
  EXPECT_EQ(dlg, t.GetSelectFilterDialog());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(QStringLiteral("Ch"), dlg->GetValueText());
  EXPECT_EQ(static_cast<int>(kTableMatchStartsWith), dlg->GetFilterIndex());
}

TEST_F(VexoTableSelectTest, EscapeHidesTheDialogWithoutRunningIt) {
  TestCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(ShowCues(t));
  ASSERT_EQ(0, t.SelectRequested());
  SelectFilterDialog* dlg = t.GetSelectFilterDialog();
  // "Al" occurs in "Alpha" and "Alphabet", so the empty selection below means that Escape did not
  // run the operation.
  dlg->GetValueField()->setText(QStringLiteral("Al"));
  ASSERT_NO_FATAL_FAILURE(Activate(dlg));
  QTest::keyClick(dlg->GetValueField(), Qt::Key_Escape);
  EXPECT_TRUE(dlg->isHidden());
  EXPECT_TRUE(Selected(t).empty());

  // Hiding the table hides its dialog.
  ASSERT_EQ(0, t.SelectRequested());
  EXPECT_TRUE(dlg->isVisible());
  // Hiding the table reaches the dialog through hideEvent and HideLocalDialogs.
  t.hide();
  EXPECT_TRUE(dlg->isHidden());
}

// Covers the path from request to selection first, then feeds hand-made replies straight to the
// handler.
TEST_F(VexoTableSelectTest, AServerSideSelectSendsOneTaggedRequestAndSelectsTheReply) {
  ServerSelectCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(ShowCues(t));
  const korvel::QueryFilterRef byName(
      new korvel::StringQueryFilter(korvel::String("o_name"), korvel::SQF_OP_STARTS_WITH, korvel::String("Al")));

  // An empty filter reference is refused before the gateway is used.
  EXPECT_EQ(-1, StartControlPointServerSideQuery(&t, "CL_DSO", korvel::QueryFilterRef(), 0, &gw,
                                                 korvel::String("default/cues/*"), false));
  ASSERT_EQ(0, StartControlPointServerSideQuery(&t, "CL_DSO", byName, 0, &gw,
                                                korvel::String("default/cues/*"), false));
  // The trailing 0 is the operation, appended to the prefix by the query function.
  EXPECT_EQ("subtrees CL_DSO_0", gw.calls.back());
  // The reply is applied during Deliver, through the table's AutomationNodesRequestReturned. Names
  // starting with "Al" belong to cues 3 and 7.
  gw.Deliver();
  EXPECT_EQ((std::set<int>{3, 7}), Selected(t));

  // "is not": the server evaluates the negation.
  ASSERT_EQ(0, StartControlPointServerSideQuery(&t, "CL_DSO", byName, 2, &gw,
                                                korvel::String("default/cues/*"), true));
  // The selection is set after the request went out, yet it is what the deselect works on. The
  // negated filter returns every cue except 3 and 7, so of {1, 3, 7} just cue 1 is removed.
  Select(t, {1, 3, 7});
  gw.Deliver();
  EXPECT_EQ((std::set<int>{3, 7}), Selected(t));

  // Replies as the server may send them.
  struct Case {
    // These tags start with "SE_DSO", which the table's override would ignore, but the loop calls
    // the handler itself. A tag without digits acts as operation 0, and the unknown id 99 leaves
    // cue 1 selected.
    const char* tag;
    std::vector<std::string> fields;
    std::set<int> before, after;
  } cases[] = {
      {"SE_DSO_0", {"default/cues/5"}, {1, 2}, {5}},
      {"SE_DSO_1", {"default/cues/5"}, {1, 2}, {1, 2, 5}},
      {"SE_DSO_2", {"default/cues/2", "default/cues/9"}, {1, 2}, {1}},
      {"SE_DSO_0", {"default/cues/I12", "default/cues/11"}, {}, {11, 12}},
      {"SE_DSO_0", {"default/other/3", "default/cues/x", "default/cues/"}, {1}, {}},
      {"SE_DSO_1", {"default/cues/99"}, {1}, {1}},
      {"SE_DSO", {"default/cues/4"}, {1}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag + (c.fields.empty() ? std::string() : " " + c.fields[0]));
    MessageRef reply(new korvel::Message);
    // The handler reads field names alone, so empty messages serve as values.
    for (const std::string& f : c.fields) ASSERT_EQ(0, reply->AddMessage(f.c_str(), MessageRef(new korvel::Message)));
    Select(t, c.before);
    SelectControlPointServerSideIDs(&t, korvel::String(c.tag), reply);
    EXPECT_EQ(c.after, Selected(t));
  }
}

TEST_F(VexoTableSelectTest, SelectAllTakesEveryRowAndRefusesAnEmptyTable) {
  TestCueTable empty(&gw);
  // This part has to come before ShowCues, which fills the gateway that both tables share.
  ASSERT_NO_FATAL_FAILURE(Start(empty));
  EXPECT_EQ(-1, empty.SelectAllRequested());
  EXPECT_TRUE(Selected(empty).empty());

  TestCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(ShowCues(t));
  EXPECT_EQ(0, t.SelectAllRequested());
  // The count is of distinct ids, not cells: twelve rows give twelve, however many columns each
  // one has.
  EXPECT_EQ(12u, Selected(t).size());
}

}  // namespace
}  // namespace vexo
