/*
 * Drives a real SubcueEntryTableWidget against a recording project gateway and checks both the
 * cells shown and the calls made. Node changes reach the table at gw.Deliver(), so a test sets
 * nodes, acts, delivers and then looks. The fixture's cue 7 has entries 1 and 2 on subcue 10,
 * entry 3 on 11, entry 4 on 12 and entry 5 on the unknown 99; cue 8 holds entries 6 and 7.
 * Recorded calls pile up within a test, so the counts checked are totals since its start.
 */
#include "app/widgets/SubcueEntryTableWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <memory>
#include <QMenu>
#include <QSignalSpy>

#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/DroppedSubcueData.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/qtsupport/VexoTableValueMenuTestSupport.h"
#include "app/widgets/ReferencesMenu.h"
#include "app/widgets/SubcueEntryTableTestSupport.h"

namespace vexo {
namespace testing {
namespace {

using Table = SubcueEntryTableWidget;

// Looks the row up by entry id, so the checks do not depend on the order in which the table has
// sorted its rows.
QString Cell(const Table& t, int id, int col) { return t.GetTextForCell(t.GetRowForID(id), col); }

// Pictures go to the current working directory. The callers drop the result of save(), so a
// directory that cannot be written does not fail a test.
std::string Screenshot(const char* name) { return QDir::current().filePath(QLatin1String(name)).toStdString(); }

TEST_F(SubcueEntryTableTest, ShowsTheEntriesOfTheCueSetAndNothingWithoutOne) {
  Table t(&gw, nullptr, &mixer, false, nullptr);
  QSignalSpy changed(&t, &Table::CueIDChanged);
  Show(t, 900, 260);
  EXPECT_EQ(0u, t.GetModelRowCount());
  // The headers are in before a cue is set: their subscription does not hang on the cue, so the
  // rows of the first cue can be joined at once.
  EXPECT_EQ(3u, t.GetNumSubcueHeaders());
  const QColor greyed = QApplication::palette().color(QPalette::Disabled, QPalette::Base);
  EXPECT_EQ(greyed, t.viewport()->palette().color(QPalette::Base));

  t.SetCueID(7);
  gw.Deliver();
  EXPECT_EQ(5u, t.GetModelRowCount());
  EXPECT_EQ(1, gw.Only("add default/cues/7/*").size());
  ASSERT_EQ(1, changed.count());
  EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Base),
            t.viewport()->palette().color(QPalette::Base));

  // The same cue again changes nothing.
  const size_t calls = gw.calls.size();
  // Setting the shown id again must neither renew the subscription nor emit CueIDChanged; the
  // total of recorded calls would betray either a removal or a second add.
  t.SetCueID(7);
  EXPECT_EQ(calls, gw.calls.size());
  EXPECT_EQ(1, changed.count());

  EXPECT_EQ(QStringLiteral("Choir"), Cell(t, 3, Table::kColumnName));
  EXPECT_EQ(QStringLiteral("Mixer (9-16)"), Cell(t, 3, Table::kColumnType));
  EXPECT_EQ(QStringLiteral("1.5s"), Cell(t, 3, Table::kColumnWaitTime));
  EXPECT_EQ(QStringLiteral("2"), Cell(t, 1, Table::kColumnRefs));
  (void)t.grab().save(QString::fromStdString(Screenshot("subcue-entries-cue7.png")));

  t.SetCueID(-1);
  gw.Deliver();
  EXPECT_EQ(0u, t.GetModelRowCount());
  // Asserted, not just expected, because at(1) below needs a second emission; index 0 is the
  // change to cue 7.
  ASSERT_EQ(2, changed.count());
  EXPECT_EQ(-1, changed.at(1).at(0).toInt());
  EXPECT_EQ(greyed, t.viewport()->palette().color(QPalette::Base));
  EXPECT_TRUE(t.GetSubscriptionString().IsEmpty());

  // A cue table's selection: one cue shows it, two show none.
  VexoCue a, b;
  // The keys are the cue ids and are what the table goes by here. With {8} it shows cue 8; with
  // {8, 7} it must fall back to -1 and not keep the cue it had.
  korvel::Hashtable<int32, VexoDBObject*> cues;
  (void)cues.Put(8, &a);
  t.CueIDsChanged(cues);
  EXPECT_EQ(8, t.GetCueID());
  (void)cues.Put(7, &b);
  t.CueIDsChanged(cues);
  EXPECT_EQ(-1, t.GetCueID());
}

TEST_F(SubcueEntryTableTest, SharedAndMissingSubcuesArePaintedUntilTheyChange) {
  Table t(&gw, nullptr, &mixer, false, nullptr);
  ShowCue7(t);
  EXPECT_EQ(t.GetSharedColor(), t.GetRowColor(1));
  EXPECT_EQ(t.GetSharedColor(), t.GetRowColor(2));
  EXPECT_FALSE(t.GetRowColor(3).isValid());
  EXPECT_EQ(t.GetMissingColor(), t.GetRowColor(5));
  EXPECT_EQ(QColor(Qt::red).lighter(150), t.GetMissingColor());
  // These four columns belong to the subcue, so without a header they read "--", refuse edits and
  // take the disabled background. The row's missing colour is left to the entry's own cells, as
  // the check of the ID column below shows.
  for (int col : {Table::kColumnName, Table::kColumnType, Table::kColumnRefs, Table::kColumnComment}) {
    EXPECT_EQ(QStringLiteral("--"), Cell(t, 5, col)) << col;
    EXPECT_FALSE(t.IsCellEffectivelyEditable(t.GetRowForID(5), col)) << col;
    const QColor bg = t.GetModel()->index(t.GetRowForID(5), col).data(Qt::BackgroundRole).value<QColor>();
    EXPECT_EQ(t.palette().color(QPalette::Disabled, QPalette::Base), bg) << col;
  }
  EXPECT_EQ(t.GetMissingColor(),
            t.GetModel()->index(t.GetRowForID(5), Table::kColumnSubcueID).data(Qt::BackgroundRole).value<QColor>());
  (void)t.grab().save(QString::fromStdString(Screenshot("subcue-entries-colours.png")));

  // With entry 2 gone, subcue 10 is played once in this cue, so entry 1 must lose the shared
  // colour although nothing about entry 1 itself has changed.
  gw.RemoveNode("default/cues/7/2");
  gw.Deliver();
  EXPECT_FALSE(t.GetRowColor(1).isValid());
  // The missing subcue arrives: the row loses its colour and shows the header.
  gw.SetNode("default/subcues/99", SubcueHeaderArchive("Late", "Mixer"));
  gw.Deliver();
  EXPECT_FALSE(t.GetRowColor(5).isValid());
  EXPECT_EQ(QStringLiteral("Late"), Cell(t, 5, Table::kColumnName));
}

// A text is rejected when it holds no number and clamped when the number is out of range: " -3"
// gives 0 and "5000" gives 999. "nan" needs its own case because the C library's number parsers
// accept it.
TEST_F(SubcueEntryTableTest, WaitTimeTextsParseAndClamp) {
  struct Case {
    const char* text;
    bool parsed;
    float seconds;
  } cases[] = {{"2.5", true, 2.5f}, {"2.5s", true, 2.5f}, {" -3", true, 0.0f},
               {"5000", true, 999.0f}, {"nan", false, 0.0f}, {"0.1s", true, 0.1f}};
  for (const Case& c : cases) {
    // Starts outside the range 0 to 999, so a parse that returns true without writing its result
    // cannot pass by luck.
    float seconds = -1.0f;
    EXPECT_EQ(c.parsed, Table::ParseWaitTime(QString::fromUtf8(c.text), seconds)) << c.text;
    if (c.parsed) {
      EXPECT_FLOAT_EQ(c.seconds, seconds) << c.text;
    }
  }

  Table t(&gw, nullptr, &mixer, false, nullptr);
  ShowCue7(t);
  const int row = t.GetRowForID(3);
  t.CellContentsChanged(row, Table::kColumnWaitTime, QStringLiteral("5000"));
  ASSERT_EQ(1, gw.Only("upload default/cues/7/3").size());
  EXPECT_FLOAT_EQ(999.0f, EntryOf(gw.sent.back()).GetWaitTime());
  // The upload carries the entire entry, so the subcue id must come through an edit of the wait
  // unchanged; losing it would point the entry at another subcue.
  EXPECT_EQ(11, EntryOf(gw.sent.back()).GetSubcueID());
  // Not a number: the wait stays, nothing goes.
  t.CellContentsChanged(row, Table::kColumnWaitTime, QStringLiteral("nan"));
  EXPECT_EQ(1, gw.Only("upload default/cues/7/3").size());
}

// Each edit is typed into a cell of entry 3 but must be uploaded to subcue 11. The key names the
// entry, default/cues/7/3, which tells the server whose use of the subcue keeps the edited one.
TEST_F(SubcueEntryTableTest, SubcueEditsGoToTheSubcueWithTheEntrysCopyOnWriteKey) {
  Table t(&gw, nullptr, &mixer, false, nullptr);
  ShowCue7(t);
  struct Case {
    int col;
    const char* text;
  } cases[] = {{Table::kColumnName, "Chorus"}, {Table::kColumnType, "Mixer (17-24)"},
               {Table::kColumnComment, "softer"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(t.IsCellEffectivelyEditable(t.GetRowForID(3), c.col));
    // Taken anew for each case, since the gateway keeps the keys of the earlier edits; exactly one
    // upload per edit is wanted.
    const size_t before = gw.uploadCOWKeys.size();
    t.CellContentsChanged(t.GetRowForID(3), c.col, QString::fromUtf8(c.text));
    ASSERT_EQ(before + 1, gw.uploadCOWKeys.size());
    EXPECT_EQ("default/cues/7/3", gw.uploadCOWKeys.back());
    EXPECT_EQ("Modify Subcue", gw.batchNames.back());
    EXPECT_EQ("upload default/subcues/11", gw.Only("upload").back());
    // The server's echo brings the new header back. After it the cell must show the new text and
    // the entry must no longer be pending.
    gw.Deliver();
    EXPECT_EQ(QString::fromUtf8(c.text), Cell(t, 3, c.col));
    EXPECT_FALSE(t.IsPending(3));
  }
  // A locked subcue or a refused right 24 keeps its cells.
  gw.SetNode("default/subcues/11", SubcueHeaderArchive("Choir", "Mixer", 0, 1, VEXO_DB_PERMISSIONS_ALL & ~0x0Au));
  gw.Deliver();
  EXPECT_FALSE(t.IsCellEffectivelyEditable(t.GetRowForID(3), Table::kColumnName));
  gw.Deny(24, 10);
  // The refused right concerns subcue 10, which entry 1 plays. The name belongs to that subcue and
  // closes; the wait time belongs to the entry and stays open.
  EXPECT_FALSE(t.IsCellEffectivelyEditable(t.GetRowForID(1), Table::kColumnName));
  EXPECT_TRUE(t.IsCellEffectivelyEditable(t.GetRowForID(1), Table::kColumnWaitTime));
}

// The table notes the type of the selected entry, and after a change of cue selects the first
// entry of that type once the new rows arrive. An exact type is looked for, or one that is equal
// up to the first bracket. A choice made by the user in between must win.
TEST_F(SubcueEntryTableTest, AChangeOfCueReselectsTheEntryOfTheSameType) {
  struct Case {
    const char* name;
    int selectInCue7;
    bool userChoosesFirst;
    int expected;
  } cases[] = {
      // Exact type "Lights": entry 6 in cue 8.
      {"exact", 4, false, 6},
      // "Mixer (1-8)" matches "Mixer (9-16)" without the suffix: entry 7.
      {"suffix", 1, false, 7},
      {"user first", 1, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A table of its own for each case, so the type remembered in one cannot select a row in the
    // next.
    Table t(&gw, nullptr, &mixer, false, nullptr);
    ShowCue7(t);
    SelectRowsInOrder(t, {c.selectInCue7});
    t.SetCueID(8);
    if (c.userChoosesFirst) {
      // Reports a selection after the change of cue but before its entries are delivered. From
      // then on the table must leave the selection alone, so no row is selected at the end.
      korvel::Hashtable<int32, VexoDBObject*> chosen;
      VexoSubcueEntry any;
      (void)chosen.Put(6, &any);
      t.SelectedEntriesChanged(chosen);
    }
    gw.Deliver();
    ASSERT_EQ(2u, t.GetModelRowCount());
    if (c.expected < 0) {
      EXPECT_TRUE(SelectedIDs(t).empty());
    } else {
      EXPECT_EQ(std::set<int>({c.expected}), SelectedIDs(t));
    }
  }
}

// Choosing from a value menu points the entry at another subcue; it does not edit the subcue.
// Subcue 13 is added with the plain type "Mixer", which must be offered beside "Mixer (1-8)" and
// "Mixer (9-16)" since the bracketed part does not count.
TEST_F(SubcueEntryTableTest, ValueMenusOfferSubcuesOfTheSameBaseTypeAndWaits) {
  gw.SetNode("default/subcues/13", SubcueHeaderArchive("Alto", "Mixer"));
  Table t(&gw, nullptr, &mixer, false, nullptr);
  ShowCue7(t);

  // The star marks the current subcue. The ID column lists by number, "10. Band" first, and the
  // Name column by name, "Alto (13)" first.
  struct MenuCase {
    int entry;
    int col;
    std::vector<std::string> items;
    const char* choice;
    int32 subcue;
  } menus[] = {
      {3, Table::kColumnSubcueID, {"10. Band", "*11. Choir", "13. Alto"}, "13. Alto", 13},
      {1, Table::kColumnName, {"Alto (13)", "*Band (10)", "Choir (11)"}, "Choir (11)", 11},
  };
  for (const MenuCase& c : menus) {
    SCOPED_TRACE(c.choice);
    VexoPopupMenu* m = RightPressValueMenu(t, c.entry, c.col);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(c.items, MenuItems(m));
    ChooseMenuItem(m, QString::fromUtf8(c.choice));
    ASSERT_EQ(1, gw.Only("upload default/cues/7/" + std::to_string(c.entry)).size());
    EXPECT_EQ(c.subcue, EntryOf(gw.sent.back()).GetSubcueID());
    // Lets the upload come back before the next menu opens, so that each case starts from a
    // settled table.
    gw.Deliver();
  }

  // "&" is escaped; the lights subcue lists only its own type.
  VexoPopupMenu* lights = RightPressValueMenu(t, 4, Table::kColumnSubcueID);
  ASSERT_NE(nullptr, lights);
  // Qt takes a single ampersand in a menu text as the mark of a shortcut letter and hides it;
  // doubled, it is drawn once.
  EXPECT_EQ(std::vector<std::string>({"*12. Amber && Blue"}), MenuItems(lights));
  lights->hide();

  // Entry 2 has a wait that is not among the 22 offered, so nothing may be ticked for it. The wait
  // of entry 1 has no exact binary form, so comparing a float 0.1 with a double 0.1 would leave
  // its item unticked.
  struct WaitCase {
    int id;
    const char* marked;
  } waits[] = {{1, "0.1s"}, {2, ""}, {3, "1.5s"}};
  for (const WaitCase& w : waits) {
    VexoPopupMenu* m = RightPressValueMenu(t, w.id, Table::kColumnWaitTime);
    ASSERT_NE(nullptr, m);
    const std::vector<std::string> items = MenuItems(m);
    ASSERT_EQ(22u, items.size());
    EXPECT_EQ(w.id == 1 ? "*0.1s" : "0.1s", items[1]);
    EXPECT_EQ("10.0s", items.back().substr(items.back().size() - 5));
    int ticked = 0;
    for (const std::string& s : items) ticked += (s[0] == '*');
    EXPECT_EQ(w.marked[0] ? 1 : 0, ticked) << w.id;
    m->hide();
  }
}

TEST_F(SubcueEntryTableTest, RefsOpensTheReferencesMenuWhoseChoiceShowsTheCue) {
  Table t(&gw, nullptr, &mixer, false, nullptr);
  ShowCue7(t);
  QSignalSpy shown(&t, &Table::ShowCue);
  // The missing subcue still has its references.
  t.RightMouseButtonPressed(t.GetRowForID(5), Table::kColumnRefs, QPoint());
  auto* menu = t.findChild<ReferencesMenu*>();
  ASSERT_NE(nullptr, menu);
  // The menu is about the subcue, so it gets 99 and not the entry id 5.
  EXPECT_EQ(99, menu->GetObjectID());
  EXPECT_EQ(korvel::String("default/cues/"), menu->GetContainerPrefix());
  // Deleted here because the menu is a child of the table: left alive, it would be found again by
  // the last check, which wants none.
  delete menu;
  t.SubcueReferencesMenuResult(0, 0, 8);
  // A negative id stands for a menu closed without a choice and must emit nothing.
  t.SubcueReferencesMenuResult(0, 0, -1);
  ASSERT_EQ(1, shown.count());
  EXPECT_EQ(8, shown.at(0).at(0).toInt());
  // Without the project link the press goes to the base (no menu).
  gw.SetConnected(false);
  t.RightMouseButtonPressed(t.GetRowForID(3), Table::kColumnRefs, QPoint());
  EXPECT_EQ(nullptr, t.findChild<ReferencesMenu*>());
}

TEST_F(SubcueEntryTableTest, ControlMenuStatesFollowRightsAndCaptures) {
  Table t(&gw, nullptr, &mixer, false, nullptr);
  ShowCue7(t);
  QMenu* m = t.CreateControlMenu();
  std::vector<std::string> texts;
  for (QAction* a : m->actions()) {
    // Separators become "-" and items get their shortcut after a space, so an item without a
    // shortcut ends in a space in the list below.
    texts.push_back(a->isSeparator() ? "-" : a->text().toStdString() + " " + a->shortcut().toString().toStdString());
  }
  EXPECT_EQ(std::vector<std::string>({"&Recall Subcue Entry Ctrl+R", "&Instant Recall Subcue Entry Ctrl+T",
                                      "-", "&New Subcue Entry ", "&Duplicate Subcue Entry ", "-",
                                      "&Delete Subcue Entry ", "-", "&Capture Differences Ctrl+I",
                                      "&Update Subcues Ctrl+U"}),
            texts);
  auto enabled = [&](int id) { return FindMenuItem(m, id)->isEnabled(); };
  SelectRowsInOrder(t, {1, 3});
  t.CallUpdateTableState();
  EXPECT_TRUE(enabled(Table::kMenuCaptureDiffs));
  EXPECT_TRUE(enabled(Table::kMenuUpdate));
  EXPECT_TRUE(enabled(3));

  // Update Subcues writes into the selected subcues themselves, so one refusal among them, here
  // subcue 11 of entry 3, closes it. Capture Differences makes new subcues and stays open.
  gw.Deny(24, 11);
  t.CallUpdateTableState();
  EXPECT_TRUE(enabled(Table::kMenuCaptureDiffs));
  EXPECT_FALSE(enabled(Table::kMenuUpdate));
  // Items 3 and 4 are the two recalls. Refusing right 23 on subcue 10 alone closes both, though
  // entry 3 is selected as well.
  gw.Deny(23, 10);
  t.CallUpdateTableState();
  EXPECT_FALSE(enabled(3));
  EXPECT_FALSE(enabled(4));
  // The rights are given back first, so the closed items below can be put down to the running
  // capture.
  gw.Allow(24, 11);
  gw.Allow(23, 10);

  // While a capture runs the capture, update and recall items wait.
  gw.SetNode("default/subcues/10/scd", MixerPayload({{MuteAddress(1), BoolValue(false)}}));
  // Runs the first half of an update: the payload request is answered by Deliver, and the table
  // then asks the mixer for the values. That answer is not given here, so one capture stays
  // pending.
  t.UpdateItemsRequested();
  gw.Deliver();
  ASSERT_EQ(1u, t.GetNumPendingCaptures());
  EXPECT_FALSE(enabled(Table::kMenuCaptureDiffs));
  EXPECT_FALSE(enabled(Table::kMenuUpdate));
  EXPECT_FALSE(enabled(3));

  // The Edit menu's extra operations come with Delete.
  uint32 selectedCount = 0, markedCount = 0;
  const uint32 actions = t.GetAvailableClipboardActions(selectedCount, markedCount);
  EXPECT_TRUE(actions & kClipboardActionDelete);
  EXPECT_EQ(kClipboardActionUniquify | kClipboardActionShareify | kClipboardActionFilter,
            actions & (kClipboardActionUniquify | kClipboardActionShareify | kClipboardActionFilter));
  delete m;
}

// A drop makes entries that refer to the dragged subcues; the subcues are not copied. Nodes 11 and
// 12 give one entry each, while node 13 holds a cue's archive instead of a subcue header and must
// be passed over.
TEST_F(SubcueEntryTableTest, DroppedLibrarySubcuesBecomeEntriesOfTheShownCue) {
  Table t(&gw, nullptr, &mixer, false, nullptr);
  // The deep form of a subcue library drag: each subtree's "data" a subcue header.
  korvel::MessageRef drop(new korvel::Message(VEXO_DB_TYPE_SUBCUE_HEADER));
  (void)drop->AddBool("__deep", true);
  for (int id : {11, 12}) {
    korvel::MessageRef node(new korvel::Message);
    (void)node->AddMessage("data", SubcueHeaderArchive("x", "Mixer"));
    (void)drop->AddMessage(("default/subcues/" + std::to_string(id)).c_str(), node);
  }
  korvel::MessageRef junk(new korvel::Message);
  (void)junk->AddMessage("data", CueArchive("not a subcue"));
  (void)drop->AddMessage("default/subcues/13", junk);

  Show(t, 900, 260);
  // Without a shown cue there is nothing to add entries to: the drop is refused and nothing is
  // sent.
  EXPECT_FALSE(t.HandleDropMessageAux(drop, korvel::String("default/subcues/"), 0, false));
  EXPECT_TRUE(gw.Only("upload").empty());

  t.SetCueID(7);
  gw.Deliver();
  EXPECT_TRUE(t.HandleDropMessageAux(drop, korvel::String("default/subcues/"), 0, false));
  const std::vector<std::string> uploads = gw.Only("upload");
  ASSERT_EQ(2u, uploads.size());
  // The path ends after the cue, with no entry id, since the new entry has none yet.
  EXPECT_EQ("upload default/cues/7/", uploads[0]);
  // The two uploads are the last messages sent and keep the order of the nodes in the drop: 11,
  // then 12.
  EXPECT_EQ(11, EntryOf(gw.sent[gw.sent.size() - 2]).GetSubcueID());
  EXPECT_EQ(12, EntryOf(gw.sent.back()).GetSubcueID());
  EXPECT_EQ("Drop Subcue Entries", gw.batchNames.back());
  gw.Deliver();
  EXPECT_EQ(7u, t.GetModelRowCount());
}

TEST_F(SubcueEntryTableTest, DroppedMixerSettingsBecomeANewSubcueWithItsEntry) {
  Table t(&gw, nullptr, &mixer, false, nullptr);
  MixerParameterSubcueData settings;
  MixerParameterValueTarget target;
  target.value = BoolValue(true);
  target.hasValue = true;
  (void)settings.entries.AddTail(NewMixerParameterEntry(IndexedBlockAddressSet(MuteAddress(2)), target));
  korvel::Message archive;
  ASSERT_EQ(0, settings.SaveToArchive(archive));
  std::unique_ptr<QMimeData> mime(CreateMimeData(5, korvel::String("k"), archive, QString()));
  ASSERT_NE(nullptr, mime);
  // Sends the enter before the drop, as in a real drag, and to the viewport, where a scroll area
  // receives them. The result is whether the table accepted the drop.
  auto drop = [&] {
    const QPoint at = t.viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(t.viewport(), &enter);
    QDropEvent e(QPointF(at), Qt::CopyAction, mime.get(), Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(t.viewport(), &e);
    return e.isAccepted();
  };
  Show(t, 900, 260);
  EXPECT_FALSE(drop());
  EXPECT_TRUE(gw.Only("send").empty());

  t.SetCueID(7);
  gw.Deliver();
  EXPECT_TRUE(drop());
  // One drop takes two commands in this order: the first creates the subcue and its entry in cue
  // 7, the second brings the values, which need the subcue to be there.
  ASSERT_EQ(2u, gw.Only("send").size());
  EXPECT_EQ(PROJECT_COMMAND_NEW_SUBCUE_WITH_ENTRY, gw.sent[gw.sent.size() - 2]->what);
  EXPECT_EQ(PROJECT_COMMAND_UPDATE_SUBCUE_VALUES, gw.sent.back()->what);
  EXPECT_EQ(std::vector<std::string>({"default/cues/7"}), CommandPaths(gw.sent[gw.sent.size() - 2]));
}

TEST_F(SubcueEntryTableTest, SelectByControlPointsAsksTheServerAndSelectsWhatItNames) {
  Table t(&gw, nullptr, &mixer, false, nullptr);
  ShowCue7(t);
  ASSERT_EQ(0, t.SelectRequested());
  SelectFilterDialog* dlg = t.GetSelectFilterDialog();
  ASSERT_NE(nullptr, dlg);
  // "Control Points" is the last field of the box, after the table's columns, so it is reached
  // through the count.
  const int fields = dlg->GetColumnBox()->count();
  EXPECT_EQ("Control Points", dlg->GetColumnBox()->itemText(fields - 1).toStdString());
  dlg->GetColumnBox()->setCurrentIndex(fields - 1);
  dlg->GetValueField()->setText(QStringLiteral("Input 1 Mute"));
  t.DoSelectOperation();
  ASSERT_EQ(1u, gw.Only("subtrees SE_DSO_0").size());
  // cued names the entries whose subcues hold the control point.
  korvel::MessageRef reply(new korvel::Message);
  // The ids to select are read from the paths, 1 and 3. The data is the same in both nodes and
  // does not tell them apart.
  for (const char* path : {"default/cues/7/1", "default/cues/7/3"}) {
    korvel::MessageRef node(new korvel::Message);
    (void)node->AddMessage("data", SubcueEntryArchive(10));
    (void)reply->AddMessage(path, node);
  }
  t.AutomationNodesRequestReturned(korvel::String("SE_DSO_0"), reply);
  EXPECT_EQ((std::set<int>{1, 3}), SelectedIDs(t));
  // Another column is matched here, with no request.
  dlg->GetColumnBox()->setCurrentIndex(Table::kColumnName);
  dlg->GetFilterBox()->setCurrentIndex(kTableMatchEqual);
  dlg->GetValueField()->setText(QStringLiteral("choir"));
  t.DoSelectOperation();
  // The shorter prefix counts requests under any number, so a second one would show here. The
  // match ignores case, "choir" finding "Choir", and replaces the earlier selection of 1 and 3.
  EXPECT_EQ(1u, gw.Only("subtrees SE_DSO").size());
  EXPECT_EQ((std::set<int>{3}), SelectedIDs(t));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
