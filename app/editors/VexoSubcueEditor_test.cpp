/*
 * Checks the per-type functions directly and the editor base through TestSubcueEditor, whose
 * overrides call into the base and so exercise both halves together. The first two tests need no
 * widgets; the others call TestApplication before constructing one, because Qt requires an
 * application object first. Signals are checked by counting emissions, with counters reset once
 * setup has caused its own.
 */
#include "app/editors/VexoSubcueEditor.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include "app/db/TapeloomDeckData.h"
#include "app/editors/SubcueEditorTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoListWidget.h"

using namespace vexo;

TEST(VexoSubcueEditor, TypeNames) {
  const struct {
    korvel::uint32 type;
    const char* name;
  } cases[] = {{0, "Mixer Settings"}, {1, "Externals"}, {2, "SyncMap"},
               {3, "Tape Loom Deck"}, {4, "Unknown"},   {7, "Unknown"}};
  for (const auto& c : cases) {
    // With no translation installed, translate hands back its source text, so the plain names can
    // be compared.
    EXPECT_EQ(GetVexoSubcueEditorTypeName(c.type).toStdString(), c.name) << c.type;
  }
}

TEST(VexoSubcueEditor, PrototypesCarryTheTypeNumber) {
  for (int type = 0; type <= 2; type++) {
    korvel::MessageRef out;
    ASSERT_EQ(GetSubcueDataPrototype(type, out), korvel::B_NO_ERROR);
    ASSERT_TRUE(out.IsValid());
    EXPECT_EQ(out->what, static_cast<korvel::uint32>(type));
    EXPECT_FALSE(out->HasNames());
  }
  korvel::MessageRef deck;
  ASSERT_EQ(GetSubcueDataPrototype(3, deck), korvel::B_NO_ERROR);
  EXPECT_EQ(deck->what, 3u);  // not the deck archive's own code
  korvel::int32 onRecall = 0;
  EXPECT_EQ(deck->FindInt32("tld_ra", onRecall), korvel::B_NO_ERROR);
  EXPECT_EQ(onRecall, 6);
  EXPECT_TRUE(deck->HasName("tld_uni"));
  EXPECT_TRUE(deck->HasName("tld_dek"));
  EXPECT_FALSE(deck->HasName("tld_e"));
  TapeloomDeckData restored;
  // Reading the payload back shows that replacing the what code with 3 does not stop the deck data
  // from loading.
  ASSERT_EQ(restored.SetFromArchive(*deck), korvel::B_NO_ERROR);
  EXPECT_TRUE(restored.deckEnabled);
  ASSERT_EQ(restored.units.GetNumRanges(), 1u);
  EXPECT_EQ(restored.units.GetRangeAt(0), IndexRange(0, 0));
  ASSERT_EQ(restored.decks.GetNumRanges(), 1u);
  EXPECT_EQ(restored.decks.GetRangeAt(0), IndexRange(0, 0));

  // Starting from a message with code 42 makes an untouched out visible: a failing call that
  // assigned or cleared it would change what is read below.
  korvel::MessageRef kept(new korvel::Message(42));
  for (int type : {-1, 4, 7}) {
    EXPECT_EQ(GetSubcueDataPrototype(type, kept), korvel::B_ERROR) << type;
    EXPECT_EQ(kept->what, 42u);
  }
}

namespace {

using vexo::testing::TestSubcueEditor;

// Counts the emissions of one of the editor's signals into count.
void CountInto(VexoSubcueEditor& editor, void (VexoSubcueEditor::*signal)(), int& count) {
  // The lambda holds count by reference, so the counter must still exist at each emission. Passing
  // the editor as context ends the connection with it.
  QObject::connect(&editor, signal, [&count] { count++; });
}

TEST(VexoSubcueEditorBase, TakesOnlyPayloadsOfItsTypeAndSavesUnderIt) {
  (void)vexo::testing::TestApplication();
  TestSubcueEditor editor(2);
  EXPECT_EQ(-1, editor.subcueID);
  EXPECT_FALSE(editor.IsReadOnly());
  EXPECT_EQ(5u, editor.GetSMPTEDisplayFormat());
  const struct {
    korvel::uint32 what;
    korvel::status_t result;
  } cases[] = {{2, korvel::B_NO_ERROR}, {0, korvel::B_ERROR}, {3, korvel::B_ERROR},
               {korvel::FourCC("dbov"), korvel::B_ERROR}};
  // The accepted payload comes first on purpose. If a later refused one were kept, its mark of 0
  // or 3 would replace the 2 expected below.
  for (const auto& c : cases) {
    korvel::Message payload(c.what);
    (void)payload.AddInt32("mark", static_cast<korvel::int32>(c.what));
    EXPECT_EQ(c.result, editor.SetDataFromArchive(payload)) << c.what;
  }
  // Only the accepted one was kept; a saved payload carries the type whatever it held.
  korvel::int32 mark = -1;
  EXPECT_EQ(korvel::B_NO_ERROR, editor.shown.FindInt32("mark", mark));
  EXPECT_EQ(2, mark);
  editor.shown.what = 77;
  korvel::Message saved(99);
  // Saving copies shown over the target, so 99 gives way to 77, and then the base stamps 2.
  // Calling the base before the copy would leave 77.
  ASSERT_EQ(korvel::B_NO_ERROR, editor.SaveDataToArchive(saved));
  EXPECT_EQ(2u, saved.what);
  EXPECT_TRUE(saved.HasName("mark"));
}

TEST(VexoSubcueEditorBase, LayoutHoldsTheSizeAndEveryResizeIsReported) {
  (void)vexo::testing::TestApplication();
  TestSubcueEditor editor(0);
  int layouts = 0;
  CountInto(editor, &VexoSubcueEditor::LayoutChanged, layouts);
  editor.resize(310, 120);
  // Qt holds back the resize event of a hidden widget until it is shown, so without this call no
  // layout change would have been counted. The number of events can vary, hence the check for at
  // least one.
  editor.show();
  EXPECT_GE(layouts, 1);
  korvel::Message layout;
  ASSERT_EQ(korvel::B_NO_ERROR, editor.SaveLayoutToArchive(layout));
  korvel::int32 w = 0, h = 0;
  ASSERT_EQ(korvel::B_NO_ERROR, layout.FindInt32(VEXO_SUBCUE_EDITOR_FIELD_SIZE, 0, w));
  ASSERT_EQ(korvel::B_NO_ERROR, layout.FindInt32(VEXO_SUBCUE_EDITOR_FIELD_SIZE, 1, h));
  EXPECT_EQ(310, w);
  EXPECT_EQ(120, h);

  // One value alone changes nothing and still answers 0; both resize.
  korvel::Message half;
  (void)half.AddInt32(VEXO_SUBCUE_EDITOR_FIELD_SIZE, 500);
  EXPECT_EQ(korvel::B_NO_ERROR, editor.SetLayoutFromArchive(half));
  EXPECT_EQ(QSize(310, 120), editor.size());
  korvel::Message both;
  (void)both.AddInt32(VEXO_SUBCUE_EDITOR_FIELD_SIZE, 260);
  (void)both.AddInt32(VEXO_SUBCUE_EDITOR_FIELD_SIZE, 90);
  // The editor is visible now, so the restore below must itself report a change; the reset
  // discards what was counted earlier.
  layouts = 0;
  EXPECT_EQ(korvel::B_NO_ERROR, editor.SetLayoutFromArchive(both));
  EXPECT_EQ(QSize(260, 90), editor.size());
  EXPECT_GE(layouts, 1);
}

TEST(VexoSubcueEditorBase, ItemListFollowsReadOnlyAndFinalizesAndRelaysItsChanges) {
  (void)vexo::testing::TestApplication();
  TestSubcueEditor editor(0);
  editor.SetListWidget(nullptr);  // nothing to attach: finalizing is harmless
  editor.FinalizeEditsInProgress(true);
  EXPECT_EQ(nullptr, editor.GetListWidget());

  auto* list = new VexoListWidget(false, 2, {"Name", "Value"}, nullptr, &editor, nullptr);
  editor.SetListWidget(list);
  auto* row = new VexoListItem(list, {"a", "1"});
  int data = 0, layouts = 0;
  CountInto(editor, &VexoSubcueEditor::DataChanged, data);
  CountInto(editor, &VexoSubcueEditor::LayoutChanged, layouts);
  editor.resize(300, 200);
  editor.show();
  // Resizing and showing the editor emitted layout changes of their own. Clearing them lets the
  // relay check below expect exactly 1.
  layouts = 0;

  // An open cell edit is committed through the editor, and reported as a payload change.
  list->setCurrentItem(row, 0);
  list->edit(list->currentIndex());
  auto* cell = qobject_cast<QLineEdit*>(list->indexWidget(list->currentIndex()));
  ASSERT_NE(nullptr, cell);
  // This changes only the open cell editor. The row keeps "a" until finalizing commits the text,
  // which makes the list report one data change that the editor passes on.
  cell->setText("b");
  editor.FinalizeEditsInProgress(true);
  EXPECT_EQ(QStringLiteral("b"), row->text(0));
  EXPECT_EQ(1, data);

  emit list->LayoutChanged();
  EXPECT_EQ(1, layouts);

  editor.SetReadOnly(true);
  EXPECT_TRUE(editor.IsReadOnly());
  EXPECT_TRUE(list->IsReadOnly());
  editor.SetReadOnly(false);
  EXPECT_FALSE(list->IsReadOnly());
}

TEST(VexoSubcueEditorBase, FactoryMakesNoEditorYet) {
  (void)vexo::testing::TestApplication();
  QWidget parent;
  for (korvel::uint32 type : {0u, 1u, 2u, 3u, 7u}) {
    EXPECT_EQ(nullptr, CreateVexoSubcueEditor(type, nullptr, nullptr, &parent)) << type;
  }
  // The parent was offered to each call, so an empty child list shows that no widget was created
  // and left behind.
  EXPECT_TRUE(parent.children().isEmpty());
}

}  // namespace
