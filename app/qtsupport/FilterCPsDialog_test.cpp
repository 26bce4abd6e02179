// The batch control-point modification dialog alone (controls by operation, "Do it" enabling,
// pattern rewriting, keys) and through a cue table, which sends one 'Cuep' for its selection.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/qtsupport/FilterCPsDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/qtsupport/VexoWindow.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::CueArchive;
using testing::SelectRowsInOrder;
using testing::TestCueTable;

// Chooses operation op (-1 for "<Unset>") as the user does.
void Choose(FilterCPsDialog& dlg, int32 op) {
  dlg.GetOperationBox()->setCurrentIndex(op + 1);
  // Qt raises activated only for a user's choice, never for setCurrentIndex, so the helper emits
  // it by hand to set off the dialog's reaction. The index is one above the operation number: -1
  // selects entry 0, kFilterCPsSet (3) selects entry 4.
  emit dlg.GetOperationBox()->activated(op + 1);
}
// Types text into field and finishes the edit.
void Type(VexoLineEdit* field, const char* text) {
  field->setText(QString::fromUtf8(text));
  // Setting the text alone does not count as a finished edit; this signal does, and the dialog
  // answers it by rewriting the field. Callers that compare the field afterwards therefore see the
  // rewritten text, not what they passed in.
  emit field->TextUpdated(field->text());
}

// Three cue nodes are set up so that a table can select some of them and a test can tell that the
// others were left out of the command.
class FilterCPsDialogTest : public testing::FakeGatewayTableTest {
 protected:
  void SetUp() override {
    FakeGatewayTableTest::SetUp();
    gw.SetServerID(3);
    gw.SetNode("default/cues/1", CueArchive("Intro"));
    gw.SetNode("default/cues/2", CueArchive("Outro"));
    gw.SetNode("default/cues/3", CueArchive("Bows"));
  }
  // The keyword names of the frames, so that "Input 3 Level" reads.
  testing::ScopedDefaultTranslator keywords{&testing::KeywordTranslator()};
};

TEST_F(FilterCPsDialogTest, TheValueLabelAndFieldFollowTheOperation) {
  FilterCPsDialog dlg(QStringLiteral("Cues"));
  EXPECT_EQ(QStringLiteral("Batch Modify Control Points in Selected Cues"), dlg.windowTitle());
  // "<Unset>" plus the eight operations 0 to 7.
  ASSERT_EQ(9, dlg.GetOperationBox()->count());
  struct Case {
    int32 op;
    const char* label;  // null: label and field hidden
  };
  // The order makes the value controls go from hidden to shown, change label while shown, then
  // hide, show and hide again, so leftovers from the previous operation would be noticed.
  const Case cases[] = {{-1, nullptr}, {kFilterCPsSet, " to "},     {kFilterCPsMultiply, " by "},
                        {kFilterCPsDelete, nullptr}, {kFilterCPsIncrease, " by "},
                        {kFilterCPsEnable, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    Choose(dlg, c.op);
    EXPECT_EQ(c.op, dlg.GetOperation());
    // The dialog is never shown here, so isVisible() would be false for its children whatever
    // their state. isHidden() reports whether the control itself was hidden.
    EXPECT_EQ(c.label != nullptr, !dlg.GetValueLabel()->isHidden());
    EXPECT_EQ(c.label != nullptr, !dlg.GetValueField()->isHidden());
    if (c.label != nullptr) {
      EXPECT_EQ(QString::fromLatin1(c.label), dlg.GetValueLabel()->text());
    }
  }
}

TEST_F(FilterCPsDialogTest, DoItNeedsAnOperationAUsablePatternAndAValueWhereOneIsTaken) {
  FilterCPsDialog dlg(QStringLiteral("Cues"));
  struct Case {
    int32 op;
    const char* patterns;
    const char* value;
    bool enabled;
  };
  const Case cases[] = {
      {-1, "Input 3 Level", "", false},
      {kFilterCPsEnable, "Input 3 Level", "", true},
      {kFilterCPsEnable, "", "", false},
      {kFilterCPsEnable, "%% 3", "", false},                 // no such keyword
      {kFilterCPsEnable, "Input-3 Level", "", false},           // runs from keywords into indices
      {kFilterCPsEnable, "Input-3 Level; Input 2 Mute", "", true},  // one usable is enough
      {kFilterCPsSet, "Input 3 Level", "", false},
      {kFilterCPsSet, "Input 3 Level", "   ", false},
      {kFilterCPsSet, "Input 3 Level", "-6", true},
      {kFilterCPsDivide, "Input 3 Level", "2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.patterns) + " / " + c.value + " / " + std::to_string(c.op));
    Choose(dlg, c.op);
    Type(dlg.GetPatternField(), c.patterns);
    // The value is set last and without a finished edit, so the button has to follow the plain
    // text change. In the "-6" row the field still holds blanks while the operation and pattern
    // are entered, and only this line can enable "Do it".
    dlg.GetValueField()->setText(QString::fromUtf8(c.value));
    EXPECT_EQ(c.enabled, dlg.GetDoItButton()->isEnabled());
  }
}

TEST_F(FilterCPsDialogTest, FinishedPatternTextIsRewrittenInItsCanonicalForm) {
  FilterCPsDialog dlg(QStringLiteral("Cues"));
  struct Case {
    const char* typed;
    const char* shown;
    uint32 patterns;
  };
  const Case cases[] = {
      {"Input 3 Level;%% 9", "Input 3 Level", 1},
      {"Input 3 Level;Input 1-4 Mute", "Input 3 Level; Input 1-4 Mute", 2},
      {" ; ;", "", 0},
      {"Input 3 Level * *", "Input 3 Level", 1},  // empty trailing slots go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(dlg.GetPatternField(), c.typed);
    EXPECT_EQ(QString::fromUtf8(c.shown), dlg.GetPatternField()->text());
    // GetIBASQ() reads the field after its rewriting, so the count also shows that the canonical
    // text parses back into the same number of patterns.
    EXPECT_EQ(c.patterns, dlg.GetIBASQ().GetNumItems());
  }
}

// Reports a time-code format picked by the test, so that the "fcsmpte" number of a command can be
// traced to the window: 2 from this window against 5 for a table outside one.
class TimeCodeWindow : public VexoWindow {
 public:
  explicit TimeCodeWindow(uint32 format) : VexoWindow(nullptr, Qt::WindowFlags()), _format(format) {}
  uint32 TypeCode() const override { return korvel::FourCC("tcwn"); }
  bool GetTimeCodeDisplayFormat(uint32& out) const override {
    out = _format;
    return true;
  }

 private:
  uint32 _format;
};

// The batch command's fields.
struct Sent {
  std::vector<std::string> paths;
  std::vector<IndexedBlockAddressSet> patterns;
  // -9 is neither an operation number nor a format that these tests expect, so a field that was
  // not filled cannot pass for a real value.
  int32 op = -9, smpte = -9;
  bool invert = false;
  std::string value;
};
Sent Read(const MessageRef& msg) {
  Sent s;
  s.paths = testing::CommandPaths(msg);
  MessageRef archive;
  // The patterns are repeated entries under one name. The first index without an entry ends the
  // loop, so the vector keeps the order in which the command lists them.
  for (uint32 i = 0; msg->FindMessage("ibases", i, archive) == 0; i++) {
    IndexedBlockAddressSet set;
    EXPECT_EQ(0, set.SetFromArchive(*archive));
    s.patterns.push_back(set);
  }
  const char* value = "";
  EXPECT_EQ(0, msg->FindInt32("fcpop", s.op));
  EXPECT_EQ(0, msg->FindBool("fcnot", s.invert));
  EXPECT_EQ(0, msg->FindString("fcval", value));
  EXPECT_EQ(0, msg->FindInt32("fcsmpte", s.smpte));
  s.value = value;
  return s;
}

TEST_F(FilterCPsDialogTest, DoItSendsOneBatchCommandForTheSelection) {
  TestCueTable table(&gw);
  Show(table);
  SelectRowsInOrder(table, {1, 3});
  ASSERT_EQ(0, table.FilterCPsItemsRequested());
  FilterCPsDialog* dlg = table.GetFilterCPsDialog();
  ASSERT_NE(nullptr, dlg);
  EXPECT_TRUE(dlg->isVisible());
  Choose(*dlg, kFilterCPsSet);
  // Entry 1 is "don't match"; it has to arrive as true in "fcnot".
  dlg->GetMatchBox()->setCurrentIndex(1);
  Type(dlg->GetPatternField(), "Input 3 Level;Input 1-4 Mute");
  dlg->GetValueField()->setText(QStringLiteral("-6.5"));
  (void)dlg->grab().save(QDir::current().filePath("FilterCPsDialog.png"));
  // Emptied here so that the comparison below sees only the batch name that the click adds.
  gw.batchNames.clear();
  dlg->GetDoItButton()->click();
  EXPECT_TRUE(dlg->isHidden());
  ASSERT_EQ(1u, gw.Only("send").size());
  EXPECT_EQ(korvel::FourCC("Cuep"), gw.sent.back()->what);
  EXPECT_EQ(std::vector<std::string>{"Batch Modify Control Point Entries"}, gw.batchNames);
  const Sent s = Read(gw.sent.back());
  // Compared as sets because the order of the paths does not matter; what counts is that cue 2,
  // which was not selected, is absent.
  EXPECT_EQ(std::set<std::string>({"default/cues/1", "default/cues/3"}),
            std::set<std::string>(s.paths.begin(), s.paths.end()));
  // The dialog is hidden by now but keeps its settings, so its patterns can still be read and
  // compared with those in the command.
  const korvel::Queue<IndexedBlockAddressSet> expected = dlg->GetIBASQ();
  ASSERT_EQ(2u, s.patterns.size());
  EXPECT_TRUE(s.patterns[0] == expected[0]);
  EXPECT_TRUE(s.patterns[1] == expected[1]);
  EXPECT_EQ(kFilterCPsSet, s.op);
  EXPECT_TRUE(s.invert);
  EXPECT_EQ("-6.5", s.value);
  EXPECT_EQ(5, s.smpte);  // outside a window

  // The hidden value goes too; Unset and an empty selection send nothing.
  ASSERT_EQ(0, table.FilterCPsItemsRequested());
  // A second request reuses the same dialog, which is why the pattern and the value typed earlier
  // are still in place for the next click.
  EXPECT_EQ(dlg, table.GetFilterCPsDialog());
  Choose(*dlg, kFilterCPsEnable);
  dlg->GetDoItButton()->click();
  ASSERT_EQ(2u, gw.Only("send").size());
  EXPECT_EQ("-6.5", Read(gw.sent.back()).value);
  EXPECT_EQ(kFilterCPsEnable, Read(gw.sent.back()).op);
  Choose(*dlg, -1);
  // Called directly because "Do it" is disabled for "<Unset>" and a click on a disabled button
  // does nothing. This way the table's own check is exercised.
  table.DoFilterCPsOperation();
  Choose(*dlg, kFilterCPsEnable);
  table.clearSelection();
  table.DoFilterCPsOperation();
  // Still the two commands from the two clicks; neither direct call added one.
  EXPECT_EQ(2u, gw.Only("send").size());
}

TEST_F(FilterCPsDialogTest, ATableInAWindowSendsTheWindowsTimeCodeFormat) {
  TimeCodeWindow window(2);
  auto* table = new TestCueTable(&gw);
  // The window takes ownership of the table and deletes it at the end of the test, while the
  // fixture's gateway is still alive.
  window.setCentralWidget(table);
  Start(*table);
  SelectRowsInOrder(*table, {2});
  ASSERT_EQ(0, table->FilterCPsItemsRequested());
  FilterCPsDialog* dlg = table->GetFilterCPsDialog();
  Choose(*dlg, kFilterCPsDelete);
  Type(dlg->GetPatternField(), "Input 3 Level");
  table->DoFilterCPsOperation();
  ASSERT_EQ(1u, gw.Only("send").size());
  EXPECT_EQ(2, Read(gw.sent.back()).smpte);
  EXPECT_EQ(kFilterCPsDelete, Read(gw.sent.back()).op);
}

TEST_F(FilterCPsDialogTest, ReturnClicksDoItAndEscapeHides) {
  const struct {
    Qt::Key key;
    size_t sends;
  } cases[] = {{Qt::Key_Escape, 0}, {Qt::Key_Return, 1}, {Qt::Key_Enter, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The gateway outlives the table of each row, so its record is emptied to count the sends of
    // one row at a time.
    gw.calls.clear();
    TestCueTable table(&gw);
    Show(table);
    SelectRowsInOrder(table, {1});
    ASSERT_EQ(0, table.FilterCPsItemsRequested());
    FilterCPsDialog* dlg = table.GetFilterCPsDialog();
    Choose(*dlg, kFilterCPsDisable);
    Type(dlg->GetPatternField(), "Input 3 Level");
    // Activation is granted asynchronously by the window system, so it is requested again on each
    // poll for up to five seconds. The window handle is null until the native window exists.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      if (dlg->windowHandle() != nullptr) dlg->windowHandle()->requestActivate();
      return dlg->isActiveWindow();
    }, 5000));
    // The key goes to the pattern field, where the user would be typing, and has to take effect on
    // the dialog from there.
    QTest::keyClick(dlg->GetPatternField(), c.key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->isHidden(); }, 5000));
    // The animated click lands within its 100 ms.
    if (c.sends > 0) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return gw.Only("send").size() == c.sends; }, 5000));
    }
    // Holds the Escape row to no send at all, and the other rows to exactly one.
    EXPECT_EQ(c.sends, gw.Only("send").size());
  }
}

}  // namespace
}  // namespace vexo
