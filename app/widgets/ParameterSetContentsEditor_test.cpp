// The control-point set contents editor: adding, deleting and retyping lines, what it reports to
// its owner, the ready-made patterns' menu, copy and paste through the clipboard, drops of sets
// and the read-only mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/db/DBObjectMessage.h"
#include "app/db/VexoParameterSet.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "app/widgets/ParameterSetContentsEditor.h"

namespace vexo {
namespace {

using korvel::Queue;
using korvel::String;

// Takes the text as a user would type it and returns the pattern in stored order, the form
// SetContents expects and GetContents returns. The parse status is dropped, so a misspelt text
// shows up only as a failed comparison later.
IndexedBlockAddressSet Pattern(const char* userText) {
  IndexedBlockAddressSet p;
  (void)p.FromString(String(userText), true);
  return p.FromUserFriendly();
}

Queue<IndexedBlockAddressSet> Patterns(std::initializer_list<const char*> texts) {
  Queue<IndexedBlockAddressSet> out;
  for (const char* t : texts) (void)out.AddTail(Pattern(t));
  return out;
}

// Each test gets a new editor, with a listener that counts the change reports and keeps the latest
// contents. Comparing reports before and after a step shows whether the editor took it for a
// change by the user.
class ParameterSetContentsEditorTest : public ::testing::Test {
 protected:
  // The application object must exist before the first widget is made, so it is requested ahead of
  // the editor.
  void SetUp() override {
    (void)testing::TestApplication();
    editor.reset(new ParameterSetContentsEditor);
    editor->resize(320, 260);
    QObject::connect(editor.get(), &ParameterSetContentsEditor::UserChangedContents,
                     [this](const Queue<IndexedBlockAddressSet>& c) {
                       reports++;
                       last = c;
                     });
  }
  // Returns the raw text of the lines, blank ones included. Texts() goes through patterns instead,
  // so a blank line appears here but not there.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (int i = 0; i < editor->GetList()->count(); i++) {
      out.push_back(editor->GetList()->item(i)->text().toStdString());
    }
    return out;
  }
  std::vector<std::string> Texts(const Queue<IndexedBlockAddressSet>& patterns) const {
    std::vector<std::string> out;
    for (uint32 i = 0; i < patterns.GetNumItems(); i++) {
      out.push_back(ParameterSetContentsEditor::GetDisplayText(patterns[i]).toStdString());
    }
    return out;
  }
  // Selects through the items, which also works while the list is disabled in read-only mode. Each
  // row must exist, since item() returns null otherwise.
  void Select(std::initializer_list<int> rows) {
    editor->GetList()->clearSelection();
    for (int r : rows) editor->GetList()->item(r)->setSelected(true);
  }
  uint32 Actions() const {
    // Both counters start at zero because the list adds to the first one and leaves the second
    // alone.
    uint32 selected = 0, marked = 0;
    return editor->GetList()->GetAvailableClipboardActions(selected, marked);
  }
  // Drag data of a database-object message holding sets, as a table drags them.
  static QMimeData* DragOfSets(const std::vector<Queue<IndexedBlockAddressSet>>& sets) {
    // The table holds plain pointers, so this vector keeps the sets alive until the message has
    // been built from them.
    std::vector<std::unique_ptr<VexoParameterSet>> objects;
    DBObjectTable table;
    // Every set needs a key of its own, or a later one would take the place of an earlier one in
    // the table.
    int32 id = 1;
    for (const auto& patterns : sets) {
      objects.emplace_back(new VexoParameterSet);
      objects.back()->GetSets() = patterns;
      (void)table.Put(id++, objects.back().get());
    }
    const korvel::MessageRef msg = MakeDBObjectMessage(table);
    return CreateMimeData(0, String("default/psets/"), *msg, QString());
  }

  // Keyword texts as the console shows them.
  testing::ScopedDefaultTranslator keywords{&testing::KeywordTranslator()};
  // Declared after the keyword translator, so the editor is destroyed first and the translator is
  // there for its whole life.
  std::unique_ptr<ParameterSetContentsEditor> editor;
  int reports = 0;
  Queue<IndexedBlockAddressSet> last;
};

TEST_F(ParameterSetContentsEditorTest, AddAppendsTheDefaultPatternOrCopiesOfTheSelection) {
  // Paste is masked out because it depends on what the clipboard happens to hold when the test
  // starts. An empty list may offer New and nothing else.
  EXPECT_EQ(0u, Actions() & ~kClipboardActionPaste & ~kClipboardActionNew);
  editor->GetAddButton()->click();
  EXPECT_EQ((std::vector<std::string>{"Input * Level"}), Lines());
  EXPECT_EQ(1, reports);
  ASSERT_EQ(1u, last.GetNumItems());
  // The reported pattern was parsed back from the line's text, so this also checks that "Input *
  // Level" returns to the stored form of the default.
  EXPECT_TRUE(last[0] == ParameterSetContentsEditor::GetDefaultPattern());

  editor->SetContents(Patterns({"Input 1 Level", "Output 2 Level", "Aux 3 Level"}));
  EXPECT_EQ(1, reports);  // SetContents reports nothing
  // Row 2 is selected before row 0, and the copies below are expected in that same order: Aux 3,
  // then Input 1.
  Select({2, 0});
  EXPECT_TRUE(editor->GetDeleteButton()->isEnabled());
  EXPECT_EQ(0, editor->GetList()->NewRequested());
  EXPECT_EQ((std::vector<std::string>{"Input 1 Level", "Output 2 Level", "Aux 3 Level",
                                      "Aux 3 Level", "Input 1 Level"}),
            Lines());
  EXPECT_EQ(2, reports);
  // The copies are not selected, so the delete that follows removes the originals in rows 0 and 2
  // and leaves the copies at the end.
  EXPECT_EQ(2, editor->GetList()->selectedItems().size());  // the selection as it was

  editor->GetDeleteButton()->click();
  EXPECT_EQ((std::vector<std::string>{"Output 2 Level", "Aux 3 Level", "Input 1 Level"}), Lines());
  EXPECT_EQ(3, reports);
  // The selected lines took the selection with them, which must switch the button off.
  EXPECT_FALSE(editor->GetDeleteButton()->isEnabled());
  editor->RemoveSelectedSets();  // nothing selected: nothing happens
  EXPECT_EQ(3, reports);
}

TEST_F(ParameterSetContentsEditorTest, SetContentsAndGetContentsRoundTripSilently) {
  // Covers a range, a pattern with two indices and a single index, as each must survive the change
  // of slot order in both directions.
  const Queue<IndexedBlockAddressSet> patterns =
      Patterns({"Input 1-4 Level", "Input * Aux * Level", "Output 3 Level"});
  editor->SetContents(patterns);
  EXPECT_EQ(0, reports);
  EXPECT_TRUE(editor->GetContents(false) == patterns);
  Select({1});
  const Queue<IndexedBlockAddressSet> selected = editor->GetContents(true);
  ASSERT_EQ(1u, selected.GetNumItems());
  EXPECT_TRUE(selected[0] == patterns[1]);
  editor->SetReadOnly(true);
  // Neither filling, selecting nor switching to read-only is a change to the contents, so the
  // count is still zero.
  EXPECT_EQ(0, reports);
}

TEST_F(ParameterSetContentsEditorTest, TypedLinesBecomeTheTextOfWhatParsed) {
  editor->SetContents(Patterns({"Input 1 Level", "Output 1 Level"}));
  // Setting the text outside the editor's own guard fires itemChanged just as finished typing
  // does, so this stands in for the user.
  editor->GetList()->item(0)->setText(QStringLiteral("   Input    2   Level  "));
  EXPECT_EQ("Input 2 Level", Lines()[0]);
  // The slot writes the tidied text back, which fires itemChanged a second time; a count of one
  // shows that the second signal was ignored.
  EXPECT_EQ(1, reports);
  // The line stays in the list as an empty one and the edit is reported, but the reported contents
  // hold only the other pattern.
  editor->GetList()->item(1)->setText(QStringLiteral("   "));
  EXPECT_EQ("", Lines()[1]);
  EXPECT_EQ(2, reports);
  EXPECT_EQ((std::vector<std::string>{"Input 2 Level"}), Texts(editor->GetContents(false)));
  EXPECT_EQ((std::vector<std::string>{"Input 2 Level"}), Texts(last));
}

TEST_F(ParameterSetContentsEditorTest, PasteAppendsReversedAndDropsAddOnlyNewPatterns) {
  editor->SetContents(Patterns({"Input 1 Level", "Input 2 Level", "Input 3 Level"}));
  Select({0, 1, 2});
  ASSERT_EQ(0, editor->GetList()->CopyRequested());
  // The plain text has the stored slot order, index last, unlike the lines, which read "Input 1
  // Level".
  EXPECT_EQ(QStringLiteral("Input Level 1\nInput Level 2\nInput Level 3"),
            QApplication::clipboard()->text());
  EXPECT_NE(0u, Actions() & kClipboardActionPaste);

  // A second editor is used so that the patterns can reach it only through the clipboard.
  ParameterSetContentsEditor target;
  int targetReports = 0;
  QObject::connect(&target, &ParameterSetContentsEditor::UserChangedContents,
                   [&](const Queue<IndexedBlockAddressSet>&) { targetReports++; });
  target.SetContents(Patterns({"Output 1 Level"}));
  ASSERT_EQ(0, target.GetList()->PasteRequested());
  // Pasting twice shows that duplicates are kept: one line plus three plus three makes seven, with
  // one report for each paste.
  ASSERT_EQ(0, target.GetList()->PasteRequested());
  EXPECT_EQ(2, targetReports);
  EXPECT_EQ((std::vector<std::string>{"Output 1 Level", "Input 3 Level", "Input 2 Level",
                                      "Input 1 Level", "Input 3 Level", "Input 2 Level",
                                      "Input 1 Level"}),
            Texts(target.GetContents(false)));

  // A drop appends what is not listed yet, from each set's last pattern to its first.
  ParameterSetContentsEditor dropped;
  int dropReports = 0;
  QObject::connect(&dropped, &ParameterSetContentsEditor::UserChangedContents,
                   [&](const Queue<IndexedBlockAddressSet>&) { dropReports++; });
  dropped.SetContents(Patterns({"Input 2 Level"}));
  // The first set is read backwards: Input 3 is added, Input 2 is listed already, Input 1 is
  // added. In the second set Input 3 has just been added by this drop, so only Aux 1 follows.
  std::unique_ptr<QMimeData> mime(DragOfSets(
      {Patterns({"Input 1 Level", "Input 2 Level", "Input 3 Level"}), Patterns({"Aux 1 Level", "Input 3 Level"})}));
  ASSERT_NE(nullptr, mime);
  EXPECT_TRUE(dropped.DoDragOperationAux(mime.get(), false));
  EXPECT_TRUE(dropped.DoDragOperationAux(mime.get(), true));
  // Two sets in one drop still make a single report, sent after the last of them.
  EXPECT_EQ(1, dropReports);
  EXPECT_EQ((std::vector<std::string>{"Input 2 Level", "Input 3 Level", "Input 1 Level",
                                      "Aux 1 Level"}),
            Texts(dropped.GetContents(false)));
  EXPECT_TRUE(dropped.DoDragOperationAux(mime.get(), true));  // all listed: nothing, no report
  EXPECT_EQ(1, dropReports);
  EXPECT_EQ(4u, dropped.GetContents(false).GetNumItems());
}

TEST_F(ParameterSetContentsEditorTest, DataOfOtherTypesIsIgnored) {
  editor->SetContents(Patterns({"Input 1 Level"}));
  korvel::Message other(korvel::FourCC("dbot"));
  (void)other.AddInt32("km_key", 1);
  std::unique_ptr<QMimeData> wrongType(CreateMimeData(0, String("default/kmaps/"), other, QString()));
  std::unique_ptr<QMimeData> text(new QMimeData);
  text->setText(QStringLiteral("Input 2 Level"));
  std::unique_ptr<QMimeData> garbage(new QMimeData);
  garbage->setData(QString::fromLatin1(VT4_DRAG_DROP_MIME_TYPE), QByteArray("v4ddxxxxyyyy"));
  // Another object type, plain text and bytes without a readable header must all be refused both
  // on entering and on dropping.
  for (QMimeData* mime : {wrongType.get(), text.get(), garbage.get()}) {
    ASSERT_NE(nullptr, mime);
    EXPECT_FALSE(editor->DoDragOperationAux(mime, false));
    EXPECT_FALSE(editor->DoDragOperationAux(mime, true));
  }
  // A set's header over bytes that are no message: a drag may enter, the drop is refused.
  korvel::Message setArchive(VEXO_DB_TYPE_PARAMETER_SET);
  std::unique_ptr<QMimeData> valid(CreateMimeData(0, String("ParameterSet"), setArchive, QString()));
  ASSERT_NE(nullptr, valid);
  const QString type = QString::fromLatin1(VT4_DRAG_DROP_MIME_TYPE);
  std::unique_ptr<QMimeData> corrupt(new QMimeData);
  // Keeps the front part of valid drag data and puts ordinary text where the message should
  // follow, so the header check passes and the message cannot be read.
  corrupt->setData(type, valid->data(type).left(static_cast<int>(kDragHeaderFixedSize) + 13) +
                             QByteArray("no message here"));
  EXPECT_TRUE(editor->DoDragOperationAux(corrupt.get(), false));
  EXPECT_FALSE(editor->DoDragOperationAux(corrupt.get(), true));
  // A set's message without objects is taken and adds nothing.
  EXPECT_TRUE(editor->DoDragOperationAux(valid.get(), true));
  // Replaces anything an earlier copy left on the clipboard, so the two checks below do not depend
  // on the order of the tests.
  QApplication::clipboard()->setText(QStringLiteral("Input 2 Level"));
  EXPECT_EQ(0u, Actions() & kClipboardActionPaste);
  EXPECT_EQ(-1, editor->GetList()->PasteRequested());
  // Covers the whole test: none of the refused data, nor the accepted message without objects, may
  // report a change or touch the line.
  EXPECT_EQ(0, reports);
  EXPECT_EQ((std::vector<std::string>{"Input 1 Level"}), Lines());
}

TEST_F(ParameterSetContentsEditorTest, PatternMenuOffersReadyMadePatternsByFirstKeyword) {
  editor->SetContents(Patterns({"Input 1 Level", "Output 1 Level"}));
  editor->show();
  // Calls the slot directly instead of sending a mouse event. Row 1 is the line that the chosen
  // pattern must replace at the end.
  editor->ShowContextMenu(1, *editor->GetList()->item(1));
  VexoPopupMenu* menu = editor->GetPatternMenu();
  ASSERT_NE(nullptr, menu);
  const QList<QAction*> submenus = menu->actions();
  ASSERT_FALSE(submenus.isEmpty());
  std::vector<std::string> titles;
  for (QAction* a : submenus) {
    ASSERT_NE(nullptr, a->menu());
    titles.push_back(a->text().toStdString());
  }
  EXPECT_NE(titles.end(), std::find(titles.begin(), titles.end(), "Input"));
  // A set drops repeats, so equal sizes mean that no keyword has two submenus.
  EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), titles.size());
  // Every item of a submenu starts with its title's keyword; ids count down from -1.
  int expectedID = -1;
  // The expected ID runs on from one submenu to the next. This holds only while the table yields
  // all patterns of one keyword together, since IDs are given in the table's order.
  for (QAction* a : submenus) {
    auto* sub = qobject_cast<VexoPopupMenu*>(a->menu());
    ASSERT_NE(nullptr, sub);
    for (QAction* item : sub->actions()) {
      EXPECT_TRUE(item->text().startsWith(a->text())) << item->text().toStdString();
      EXPECT_EQ(item, sub->GetActionForID(expectedID--));
    }
  }
  // The menu may appear only after events have been processed, so the test waits up to five
  // seconds instead of checking at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
  (void)editor->grab().save(QDir::current().filePath("ParameterSetContentsEditor.png"));
  QAction* choice = qobject_cast<VexoPopupMenu*>(submenus[0]->menu())->actions().first();
  const std::string chosen = choice->text().toStdString();
  choice->trigger();
  menu->hide();
  // The choice may reach the editor through the event loop, hence another wait. Exactly one report
  // is expected, although the line's text was changed by code.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reports == 1; }, 5000));
  EXPECT_EQ((std::vector<std::string>{"Input 1 Level", chosen}), Lines());
}

TEST_F(ParameterSetContentsEditorTest, ReadOnlyOffersOnlyCopyAndSelecting) {
  editor->SetReadOnly(true);
  // Paste is not masked here: a read-only list must not offer it whatever the clipboard holds.
  EXPECT_EQ(0u, Actions());
  // Read-only mode limits the user, not the owner, so SetContents still fills the list.
  editor->SetContents(Patterns({"Input 1 Level", "Output 1 Level"}));
  EXPECT_FALSE(editor->GetList()->isEnabled());
  EXPECT_FALSE(editor->GetAddButton()->isEnabled());
  EXPECT_FALSE(editor->GetDeleteButton()->isEnabled());
  EXPECT_FALSE(editor->acceptDrops());
  EXPECT_EQ(kClipboardActionSelectAll | kClipboardActionSelect, Actions());
  Select({0});
  EXPECT_EQ(kClipboardActionCopy | kClipboardActionSelectAll | kClipboardActionSelect, Actions());
  EXPECT_EQ(-1, editor->GetList()->SelectRequested());
  editor->SetReadOnly(false);
  EXPECT_TRUE(editor->acceptDrops());
  // Row 0 is still selected from before, so leaving read-only mode brings back the full set of
  // actions. Paste is masked again because it depends on the clipboard.
  EXPECT_EQ(kClipboardActionNew | kClipboardActionDuplicate | kClipboardActionDelete |
                kClipboardActionCut | kClipboardActionCopy | kClipboardActionSelectAll |
                kClipboardActionSelect,
            Actions() & ~kClipboardActionPaste);
}

}  // namespace
}  // namespace vexo
