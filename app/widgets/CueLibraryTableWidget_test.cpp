/*
 * Checks the cue library table against a fake gateway: its columns, menus, track drags, references
 * menu, select dialog and the drops it takes. Most tests build a table, let ShowLibrary fill, show
 * and paint it, act on it through Press, the drag helpers or the dialog, and then read the
 * messages, calls and batch names the gateway recorded. Rows are looked up by cue id through
 * GetRowForID, so no test relies on the row order. Case tables often run on one widget and one
 * gateway, so what a case leaves behind is still there for the next.
 */
#include "app/widgets/CueLibraryTableWidget.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QMimeData>
#include <functional>
#include <memory>
#include <QSignalSpy>
#include <QTest>

#include "app/controlpoints/KZTokens.h"
#include "app/db/DBObjectMessage.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/qtsupport/DroppedSubcueDataTestSupport.h"
#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/widgets/CueEntryTableTestSupport.h"
#include "app/widgets/CueLibraryTestSupport.h"
#include "app/widgets/ReferencesMenu.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

constexpr uint32 kAll = VEXO_DB_PERMISSIONS_ALL;
// Clears bits 1 and 3 of the permissions; cue 3 gets this value, so its tracks can't be dragged.
constexpr uint32 kLocked = kAll & ~0x0Au;

// The save results are dropped, so a failed save would only show later, in a test that looks for
// the name.
korvel::MessageRef SubcueArchive(const char* name) {
  VexoSubcueHeader subcue;
  (void)subcue.SetName(korvel::String(name));
  korvel::MessageRef msg(new korvel::Message);
  (void)subcue.SaveToArchive(*msg);
  return msg;
}

// tracks lists key:number items, each led by a comma. A key is unit * 256 + track, so 258 is track
// 2 of unit 1 and 513 is track 1 of unit 2, counting tracks from 0.
korvel::MessageRef CueWith(const std::string& name, uint32 flags, int32 uses, const char* tracks,
                           uint32 permissions = kAll) {
  return testing::MirroredCueArchive(name, flags, uses, tracks, permissions);
}

// Holds only the se_scid field, the one the subcue select filters compare.
korvel::MessageRef SubcueEntryArchive(int32 subcueID) {
  korvel::MessageRef m(new korvel::Message(korvel::FourCC("ent ")));
  (void)m->AddInt32("se_scid", subcueID);
  return m;
}

// Adds a mixer gateway, which supplies the track layout, to the base's gw, which holds the
// project's nodes and records what the table sends. ShowLibrary must run before a test reads a
// row, a cell or a column width.
class CueLibraryTableTest : public FakeGatewayTableTest {
 protected:
  WidgetTestGateway mixer;
  // The channel column's size hint from before the explicit paint, kept for CueColumns to compare
  // with the later one.
  int widthBeforePaint = 0;

  // Units 1 and 2 with eight tracks each; cues 1 (tracks 258 and 260 of unit 1, 513 of unit 2),
  // 2 (none) and 3 (locked, track 258).
  void ShowLibrary(CueLibraryTableWidget& t) {
    // The ranges 1-2 and 0-7 span 2 units by 8 tracks, so each channel cell has 16 track cells,
    // numbered 0 to 15.
    mixer.Deliver(ConfigBuilder::Address(),
                  ConfigBuilder()
                      .Double(ControlPointAddress(kz::Tapeloom, kz::Channel), {{"1-2", "0-7"}})
                      .BuildValue());
    // The mime data built by hand in the subcue drop test carries this same id, 77; keep the two
    // equal.
    gw.SetServerID(77);
    gw.BeginServerMessage();
    // Flags 5 has bit 0 set, which the Overlap column shows as Yes; cues 2 and 3 have flags 0 and
    // show No.
    gw.SetNode("default/cues/1", CueWith("Opening", 5, 2, ",258:1,260:2,513:1"));
    gw.SetNode("default/cues/2", CueWith("Storm", 0, 0, ""));
    gw.SetNode("default/cues/3", CueWith("Finale", 0, 1, ",258:1", kLocked));
    gw.EndServerMessage();
    Show(t, 900, 200);
    // The column is hidden by default, and a hidden column has no visible rectangle, so TrackPoint
    // would have nothing to measure from.
    t.setColumnHidden(CueLibraryTableWidget::kColumnChannels, false);
    // Must be read before the grab below, since painting changes the hint.
    widthBeforePaint = t.sizeHintForColumn(9);
    (void)t.grab();  // the first paint measures the track cells
    // Widened to the measured hint so that all 16 track cells fit and the points the tests press
    // lie inside the column.
    t.setColumnWidth(CueLibraryTableWidget::kColumnChannels, t.sizeHintForColumn(9));
  }
  // Calls the press handler directly, with no mouse event. A null point means the centre of the
  // cell, so the point (0, 0), which is also null to Qt, can't be asked for.
  void Press(CueLibraryTableWidget& t, int id, int col, QPoint at = QPoint()) {
    if (at.isNull()) at = t.visualRect(t.GetModel()->index(t.GetRowForID(id), col)).center();
    t.RightMouseButtonPressed(t.GetRowForID(id), col, at);
  }
  // The what codes of what was sent and uploaded, in order, and the paths of the uploads.
  std::vector<std::string> SentCodes() const {
    std::vector<std::string> out;
    for (const auto& m : gw.sent) {
      // Invalid refs are skipped, so the result can be shorter than gw.sent.
      if (!m.IsValid()) continue;
      char code[5] = {};
      // Takes the bytes from the highest down: i = 0 shifts by 24 and i = 3 by 0. The fifth byte
      // stays zero and ends the string.
      for (int i = 0; i < 4; i++) code[i] = static_cast<char>((m->what >> (24 - 8 * i)) & 0xFF);
      out.push_back(code);
    }
    return out;
  }
  // Forgets what showing the table or an earlier case recorded, so that the exact comparisons that
  // follow see one step only.
  void ClearRecords() {
    gw.calls.clear();
    gw.sent.clear();
    gw.batchNames.clear();
  }
  // Keeps the order of sending, so back() is the latest message with that code.
  std::vector<korvel::MessageRef> SentWhat(uint32 what) const {
    std::vector<korvel::MessageRef> out;
    for (const auto& m : gw.sent) {
      if (m.IsValid() && (m->what == what)) out.push_back(m);
    }
    return out;
  }
};

TEST_F(CueLibraryTableTest, CueColumns) {
  CueLibraryTableWidget t(&gw, &mixer, nullptr, false, nullptr);
  // A fatal failure inside a helper only returns from the helper; this macro ends the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(ShowLibrary(t));
  struct Case {
    uint32 col;
    const char* name;
    bool shown;
    const char* text;  // of cue 1
  };
  // A null text skips the text check, as for Enabled; the name and the default visibility are
  // still compared.
  const std::vector<Case> cases = {
      {0, "ID #", true, "1"},
      {1, "Name", true, "Opening"},
      {2, "Overlap", true, "Yes"},
      {3, "Refs", true, "2"},
      {4, "Comment", true, ""},
      {7, "Enabled", true, nullptr},
      {9, "Tape Loom Channel Assignments", false, ",258:1,260:2,513:1"},
  };
  const VexoDBObject& cue = *t.GetObject(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.name, t.GetColumnName(c.col).toStdString());
    EXPECT_EQ(c.shown, t.IsColumnVisibleByDefault(c.col));
    if (c.text != nullptr) {
      EXPECT_EQ(c.text, t.GetTextForCell(c.col, 1, cue).toStdString());
    }
  }
  // The mask removes any vertical alignment bits, which would otherwise spoil the comparison.
  EXPECT_EQ(Qt::AlignRight, t.GetAlignmentForColumn(3) & Qt::AlignHorizontal_Mask);
  EXPECT_EQ(Qt::ElideRight, t.GetTextElideModeForColumn(9));
  // "Refs" is never editable, "Overlap" always, the channel cells never outside painting.
  EXPECT_FALSE(t.IsCellEditable(0, 3));
  EXPECT_TRUE(t.IsCellEditable(0, 2));
  EXPECT_FALSE(t.IsCellEditable(0, 9));
  // "Overlap" toggles only bit 0.
  VexoCue copy;
  // Starts with bits 1 and 2 set and bit 0 clear, so a write that disturbed the other bits would
  // show: Yes gives 0x7 and No gives 0x6 again.
  copy.SetFlags(0x6);
  ASSERT_EQ(0, t.UpdateObjectFromText(2, copy, QStringLiteral("Yes")));
  EXPECT_EQ(0x7u, copy.GetFlags());
  ASSERT_EQ(0, t.UpdateObjectFromText(2, copy, QStringLiteral("No")));
  EXPECT_EQ(0x6u, copy.GetFlags());
  // A typed count reads as a number (for the select dialog).
  ASSERT_EQ(0, t.UpdateObjectFromText(3, copy, QStringLiteral(" 12 ")));
  // The spaces around the typed number are ignored.
  EXPECT_EQ(12, copy.GetUseCount());
  // Counts compare unsigned; channel texts byte-wise.
  VexoCue many;
  // Read as unsigned, -1 is 4294967295, so the count of 12 sorts before it; a signed comparison
  // would put it after.
  many.SetUseCount(-1);
  EXPECT_LT(t.CompareFields(1, copy, 2, many, 3, nullptr), 0);
  // Cue 1 has track text and cue 2 has none, so cue 1 sorts after it.
  EXPECT_GT(t.CompareFields(1, *t.GetObject(1), 2, *t.GetObject(2), 9, nullptr), 0);
  // The channel column is as wide as its cells once painted, 200 before.
  EXPECT_EQ(200, widthBeforePaint);
  // 16 is the 2 units times 8 tracks that ShowLibrary sets up.
  EXPECT_EQ(16 * t.GetChannelPainter().GetCellWidth(), t.sizeHintForColumn(9));
  (void)t.grab().save(QDir::current().filePath("CueLibraryTable_channels.png"));
}

TEST_F(CueLibraryTableTest, ControlMenuAndEditActions) {
  struct Case {
    bool readOnly;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {false,
       {"&Recall Cue|Ctrl+Shift+R", "&Instant Recall Cue|Ctrl+Shift+T", "|", "&New Cue|",
        "&Duplicate Cue|", "|", "&Delete Cue|"}},
      {true, {"&Recall Cue|Ctrl+Shift+R", "&Instant Recall Cue|Ctrl+Shift+T"}},
  };
  for (const auto& c : cases) {
    CueLibraryTableWidget t(&gw, &mixer, nullptr, c.readOnly, nullptr);
    QMenu* m = t.CreateControlMenu();
    std::vector<std::string> items;
    for (QAction* a : m->actions()) {
      // A separator has neither text nor shortcut and so reads as a lone bar; an action without a
      // shortcut ends in the bar.
      items.push_back(a->text().toStdString() + "|" + a->shortcut().toString().toStdString());
    }
    EXPECT_EQ(c.items, items);
  }
  CueLibraryTableWidget t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowLibrary(t));
  SelectRowsInOrder(t, {2});
  uint32 selected = 0, marked = 0;
  const uint32 actions = t.GetAvailableClipboardActions(selected, marked);
  ASSERT_TRUE(actions & kClipboardActionDelete);
  // Masks out the other actions, so the check holds only if all three bits are set, whatever else
  // is offered.
  EXPECT_EQ(kClipboardActionUniquify | kClipboardActionShareify | kClipboardActionFilter,
            actions & (kClipboardActionUniquify | kClipboardActionShareify | kClipboardActionFilter));
  // A double click outside column 0 recalls nothing.
  const size_t sends = gw.Only("send").size();
  t.DoubleClicked(t.GetRowForID(2), 2, Qt::LeftButton);
  EXPECT_EQ(sends, gw.Only("send").size());
}

TEST_F(CueLibraryTableTest, TrackDragsSwapWithinOneUnit) {
  TrackCueLibrary t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowLibrary(t));
  // Cells: unit 1 tracks 0..7 are cells 0..7 (key 256..263), unit 2 cells 8..15 (512..519).
  Press(t, 1, 9, TrackPoint(t, 1, 2));
  ASSERT_EQ(1, t.drags);
  EXPECT_EQ(1, t.GetDraggedCueID());
  EXPECT_EQ(258, t.GetDraggedTrack());
  // No drag events arrive in this test, so the pointer's place is set by hand for the saved
  // picture.
  t.SetTrackDragOver(true, t.GetChansDragX(TrackPoint(t, 1, 4).x()));
  (void)t.grab().save(QDir::current().filePath("CueLibraryTable_track_drag.png"));

  struct Case {
    const char* name;
    QPoint at;
    bool sent;
  };
  // All cases drop the track picked up above, cell 2. Cell 12 is key 512 + 4 = 516, in the other
  // unit, and cell 17 lies beyond the last cell, 15. The accepted drop comes last, and its message
  // is the one read after the loop.
  const std::vector<Case> cases = {
      {"onto another unit", TrackPoint(t, 1, 12), false},
      {"onto itself", TrackPoint(t, 1, 2), false},
      {"past the tracks", TrackPoint(t, 1, 17), false},
      {"in another row", TrackPoint(t, 2, 4), false},
      {"onto track 5 of the unit", TrackPoint(t, 1, 4), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = SentWhat(korvel::FourCC("Cueh")).size();
    EXPECT_EQ(c.sent ? 0 : -1, t.DropTrackAt(c.at));
    EXPECT_EQ(before + (c.sent ? 1 : 0), SentWhat(korvel::FourCC("Cueh")).size());
  }
  const korvel::MessageRef swap = SentWhat(korvel::FourCC("Cueh")).back();
  int32 cue = -1, from = -1, to = -1;
  EXPECT_EQ(0, swap->FindInt32("cueid", cue));
  // One field holds both keys: index 0 is the track dragged from, 258 for cell 2, and index 1 the
  // track dropped on, 260 for cell 4.
  EXPECT_EQ(0, swap->FindInt32("tplmchn", 0, from));
  EXPECT_EQ(0, swap->FindInt32("tplmchn", 1, to));
  EXPECT_EQ((std::vector<int32>{1, 258, 260}), (std::vector<int32>{cue, from, to}));
  EXPECT_EQ("Move Track Assignment", gw.batchNames.back());
}

TEST_F(CueLibraryTableTest, NoTrackDragWithoutAnAssignedTrackOrTheRight) {
  struct Case {
    const char* name;
    int id;
    int cell;
    bool deny;
  };
  // Each case has one reason to refuse. Cue 3 does hold track 258, so only its lock stops the
  // drag; cell 3 of cue 1 is key 259, which it lacks; the last case presses the very spot that
  // starts a drag in the swap test.
  const std::vector<Case> cases = {
      {"a locked cue", 3, 2, false},
      {"no assigned track there", 1, 3, false},
      {"a cue with no tracks", 2, 2, false},
      {"the edit right denied", 1, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table for each case, so drags starts at 0 and no menu of an earlier case can be found.
    TrackCueLibrary t(&gw, &mixer, nullptr, false, nullptr);
    if (c.deny) gw.Deny(25, 1);
    ASSERT_NO_FATAL_FAILURE(ShowLibrary(t));
    Press(t, c.id, 9, TrackPoint(t, c.id, c.cell));
    EXPECT_EQ(0, t.drags);
    EXPECT_EQ(-1, t.GetDraggedTrack());
    EXPECT_TRUE(t.findChildren<QMenu*>().isEmpty()) << "no value menu either";
    // The gateway is shared by the cases, so the right is given back before the next one.
    gw.Allow(25, 1);
  }
}

TEST_F(CueLibraryTableTest, ReferencesMenuShowsTheChosenCueList) {
  CueLibraryTableWidget t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowLibrary(t));
  gw.BeginServerMessage();
  // Cue list 4 refers to cue 1 through its entry 9; the signal checked below must carry both ids,
  // the list first.
  gw.SetNode("default/cuelists/4", CueArchive("Act One"));
  gw.SetNode("default/cuelists/4/I9", EntryArchive(1));
  gw.EndServerMessage();
  gw.Deliver();
  QSignalSpy shown(&t, &CueLibraryTableWidget::ShowCueList);
  Press(t, 1, CueLibraryTableWidget::kColumnRefs);
  QList<ReferencesMenu*> menus = t.findChildren<ReferencesMenu*>();
  ASSERT_EQ(1, menus.size());
  // Lets the gateway answer the menu just opened before its item is looked up.
  gw.Deliver();
  QAction* item = menus[0]->GetActionForID(4);
  ASSERT_NE(nullptr, item);
  EXPECT_EQ("#4: Act One", item->text().toStdString());
  item->trigger();
  menus[0]->hide();
  ASSERT_EQ(1, shown.count());
  EXPECT_EQ(4, shown[0][0].toInt());
  EXPECT_EQ(9, shown[0][1].toInt());
  // Disconnected, a press on "Refs" opens no references menu.
  gw.SetConnected(false);
  // Objects left to deleteLater go only when such events are processed, and no event loop runs
  // here. Sending them now removes the closed menu, which findChildren could otherwise still find.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Press(t, 1, CueLibraryTableWidget::kColumnRefs);
  EXPECT_TRUE(t.findChildren<ReferencesMenu*>().isEmpty());
}

TEST(CueLibrarySubcueSelect, MapsComparisonsToSubcueEntryFilters) {
  auto entry = [](int32 subcue) {
    korvel::Message m;
    (void)m.AddInt32("se_scid", subcue);
    return m;
  };
  struct Case {
    const char* value;
    uint32 match;
    bool negated;
    std::vector<int32> matching;  // among 3..8
  };
  // Spaces, commas and tabs all separate ids. For the last two comparisons on 6 the filter matches
  // the opposite set and negate comes back true: matching 3, 4, 5 with negate set stands for 6 and
  // above.
  const std::vector<Case> cases = {
      {"5", kTableMatchEqual, false, {5}},
      {" 5, 7\t8 ", kTableMatchEqual, false, {5, 7, 8}},
      {"5 6", kTableMatchContains, false, {5, 6}},
      {"6,4", kTableMatchWildcard, false, {4, 6}},
      {"6", kTableMatchLessThan, false, {3, 4, 5}},
      {"6", kTableMatchGreaterThan, false, {7, 8}},
      {"6", kTableMatchStartsWith, true, {3, 4, 5}},
      {"6", kTableMatchEndsWith, true, {7, 8}},
      {"x", kTableMatchEqual, false, {}},  // reads as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    bool negate = false;
    const korvel::QueryFilterRef f = MakeSubcueSelectFilter(QString::fromUtf8(c.value), c.match, negate);
    ASSERT_TRUE(f.IsValid());
    EXPECT_EQ(c.negated, negate);
    std::vector<int32> matching;
    // Ids are tried in rising order, so the expected lists are sorted however the value was typed:
    // "6,4" gives 4, 6.
    for (int32 id = 3; id <= 8; id++) {
      if (f->Matches(entry(id), nullptr)) matching.push_back(id);
    }
    EXPECT_EQ(c.matching, matching);
  }
}

TEST_F(CueLibraryTableTest, SelectsBySubcueOnTheServer) {
  CueLibraryTableWidget t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowLibrary(t));
  gw.BeginServerMessage();
  // Cue 1 holds subcue 40, cue 3 holds 41 and 42, and cue 2 holds none, so a search for 41 and 40
  // must find cues 1 and 3.
  gw.SetNode("default/cues/1/I1", SubcueEntryArchive(40));
  gw.SetNode("default/cues/3/I1", SubcueEntryArchive(41));
  gw.SetNode("default/cues/3/I2", SubcueEntryArchive(42));
  gw.EndServerMessage();
  gw.Deliver();
  ASSERT_EQ(0, t.SelectRequested());
  SelectFilterDialog* dlg = t.GetSelectFilterDialog();
  const int fields = dlg->GetColumnBox()->count();
  // Items 0 to 9 line up with the table's column numbers; items 10 and 11 come after them.
  ASSERT_EQ(12, fields);
  EXPECT_EQ("Subcues", dlg->GetColumnBox()->itemText(10).toStdString());
  EXPECT_EQ("Control Points", dlg->GetColumnBox()->itemText(11).toStdString());
  dlg->GetColumnBox()->setCurrentIndex(10);
  dlg->GetFilterBox()->setCurrentIndex(kTableMatchEqual);
  dlg->GetValueField()->setText(QStringLiteral("41 40"));
  t.DoSelectOperation();
  // The search is only requested at this point; the selection follows once Deliver has brought the
  // answer.
  EXPECT_EQ(1u, gw.Only("subtrees CL_DSO_0").size());
  gw.Deliver();
  EXPECT_EQ((std::set<int>{1, 3}), SelectedIDs(t));
  // A column of the table is matched here, with no request.
  dlg->GetColumnBox()->setCurrentIndex(1);
  dlg->GetValueField()->setText(QStringLiteral("Storm"));
  t.DoSelectOperation();
  // Still the one request of the subcue search. The shorter prefix would also count a request with
  // another number at its end.
  EXPECT_EQ(1u, gw.Only("subtrees CL_DSO").size());
  EXPECT_EQ((std::set<int>{2}), SelectedIDs(t));
}

TEST_F(CueLibraryTableTest, ATrackDragOverTheTableDimsTheOtherRowsAndDropsInItsRow) {
  TrackCueLibrary t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowLibrary(t));
  QMimeData track;
  // The payload can stay empty, since the table itself remembers the dragged cue and track.
  track.setData(QStringLiteral("data/x-vnd.okv-vt4-tlchans"), QByteArray());
  auto cell = [&](int id) {
    return t.viewport()->grab(t.visualRect(t.GetModel()->index(t.GetRowForID(id), 9))).toImage();
  };
  // Taken before any drag, as the reference for the dimmed, lit and restored pictures.
  const QImage idleOther = cell(3), idleDragged = cell(1);
  // From another table a track drag is refused.
  EXPECT_FALSE(SendEnter(t, &track, TrackPoint(t, 1, 2)));

  // Each flag starts as the opposite of what is expected, so a callback that never ran would fail
  // the checks.
  bool entered = false, overOtherRow = true, overOwnRow = false, dropped = false;
  QImage dimmed, lit;
  // Runs inside Press, through StartTrackDrag, so the flags and pictures captured by reference are
  // filled when Press returns.
  t.during = [&] {
    entered = SendEnter(t, &track, TrackPoint(t, 1, 2));
    overOtherRow = SendMove(t, &track, TrackPoint(t, 3, 4));
    overOwnRow = SendMove(t, &track, TrackPoint(t, 1, 4));
    // Both pictures are taken with the pointer over the dragged cue's own row and before the drop,
    // which ends the dimming.
    dimmed = cell(3);
    lit = cell(1);
    (void)t.grab().save(QDir::current().filePath("CueLibraryTable_track_drag_over.png"));
    dropped = SendDrop(t, &track, TrackPoint(t, 1, 4));
  };
  ClearRecords();
  Press(t, 1, 9, TrackPoint(t, 1, 2));
  ASSERT_EQ(1, t.drags);
  EXPECT_TRUE(entered);
  EXPECT_FALSE(overOtherRow) << "the drop goes in the dragged cue's row only";
  EXPECT_TRUE(overOwnRow);
  EXPECT_TRUE(dropped);
  EXPECT_NE(idleOther, dimmed) << "the other rows dim";
  EXPECT_NE(idleDragged, lit) << "the cells under the press and the pointer light up";
  EXPECT_EQ(idleOther, cell(3)) << "the drop ends the dimming";
  EXPECT_EQ((std::vector<std::string>{"Cueh"}), SentCodes());
  EXPECT_EQ((std::vector<std::string>{"Move Track Assignment"}), gw.batchNames);

  // A drag that leaves the table undims it and sends nothing.
  QImage afterLeave;
  t.during = [&] {
    EXPECT_TRUE(SendEnter(t, &track, TrackPoint(t, 1, 2)));
    EXPECT_TRUE(SendMove(t, &track, TrackPoint(t, 1, 4)));
    SendLeave(t);
    // Taken while the drag is still running, so it is the leave, not the end of the drag, that
    // must restore the row.
    afterLeave = cell(3);
  };
  ClearRecords();
  Press(t, 1, 9, TrackPoint(t, 1, 2));
  // The count goes on from the first drag, hence 2.
  ASSERT_EQ(2, t.drags);
  EXPECT_EQ(idleOther, afterLeave);
  EXPECT_TRUE(gw.sent.empty());
}

TEST_F(CueLibraryTableTest, DroppedSubcuesOrSubcueEntriesMakeOneCueHoldingThem) {
  FakeProjectGateway host;
  gw.SetNode("default/subcues/12", SubcueArchive("Low Strings"));
  gw.SetNode("default/subcues/12/scd", korvel::MessageRef(new korvel::Message(0)));
  gw.SetNode("default/subcues/13", SubcueArchive(""));
  gw.SetNode("default/subcues/14", SubcueArchive("High Strings"));
  TestSubcueTable subcues(&gw, &host);
  CueLibraryTableWidget other(&gw, &mixer, &host, false, nullptr);
  CueLibraryTableWidget t(&gw, &mixer, &host, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowLibrary(t));
  Start(subcues);
  Start(other);

  // Two entries of cue 5 (as its subcue-entries table drags them), copied whole.
  VexoSubcueEntry first, second;
  first.SetSubcueID(40);
  first.SetWaitTime(1.5f);
  second.SetSubcueID(41);
  // The table is given the addresses of the two local entries, so they are declared before it and
  // outlive it.
  DBObjectTable entryTable;
  (void)entryTable.Put(1, &first);
  (void)entryTable.Put(2, &second);
  const korvel::MessageRef entries = MakeDBObjectMessage(entryTable);
  ASSERT_TRUE(entries.IsValid());

  struct Case {
    const char* name;
    std::function<QMimeData*()> drag;
    const char* batch;
    const char* autoName;                              // of the new cue; null: no new cue
    // Empty when no new cue is expected to be built from entries; the wait is 0 unless the dragged
    // entry carried one.
    std::vector<std::pair<int32, float>> newEntries;  // subcue and wait of each, in order
  };
  // A single named subcue gives the new cue its name, while two dropped items give the name "Cue".
  // Dropping a cue copies that cue instead of wrapping it in a new one.
  const Case cases[] = {
      {"two subcues",
       [&] {
         SelectRowsInOrder(subcues, {13, 14});
         return CaptureObjectsDrag(subcues, 13);
       },
       "Drop Cues", "Cue", {{13, 0.0f}, {14, 0.0f}}},
      {"one named subcue",
       [&] {
         // Drops the selection of the case before, so that the drag from row 12 takes that subcue
         // alone.
         subcues.clearSelection();
         return CaptureObjectsDrag(subcues, 12);
       },
       "Drop Cue", "Low Strings", {{12, 0.0f}}},
      {"two subcue entries of a cue",
       [&] { return CreateMimeData(77, "default/cues/5/", *entries, QString()); },
       "Drop Cues", "Cue", {{40, 1.5f}, {41, 0.0f}}},
      {"cues of another cue library",
       [&] {
         other.clearSelection();
         return CaptureObjectsDrag(other, 2);
       },
       "Drop Cue", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QMimeData> mime(c.drag());
    ASSERT_TRUE(mime);
    // Comes after the drag was captured, so only what the drop itself sends is compared.
    ClearRecords();
    ASSERT_TRUE(DragAndDrop(t, mime.get(), TrackPoint(t, 2, 1)));
    gw.Deliver();  // a subtree drag's subtrees reach its source, which hands them to the drop
    EXPECT_EQ(std::vector<std::string>{c.batch}, gw.batchNames);
    if (c.autoName == nullptr) {
      EXPECT_EQ(1u, gw.Only("uploadvalues default/cues/").size()) << "the base's copy";
      EXPECT_TRUE(gw.Only("upload default/cues/").empty());
      continue;
    }
    // The new cue is uploaded first, then each entry beneath it, with a placeholder in the path
    // where the cue's id belongs. Two entries thus make three paths.
    std::vector<std::string> paths = {"upload default/cues/"};
    paths.resize(1 + c.newEntries.size(), "upload default/cues/%lgid=default_cues%/");
    EXPECT_EQ(paths, gw.Only("upload "));
    // Guards the indexing below: message 0 is the cue and message i + 1 is entry i.
    ASSERT_EQ(paths.size(), gw.sent.size());
    const char* autoName = nullptr;
    EXPECT_EQ(0, gw.sent[0]->FindString("autoname", autoName));
    EXPECT_STREQ(c.autoName, autoName);
    for (size_t i = 0; i < c.newEntries.size(); i++) {
      VexoSubcueEntry entry;
      ASSERT_EQ(0, entry.SetFromArchive(*gw.sent[i + 1]));
      EXPECT_EQ(c.newEntries[i].first, entry.GetSubcueID());
      // Exact comparison works here, as 1.5 and 0 have exact float values.
      EXPECT_EQ(c.newEntries[i].second, entry.GetWaitTime());
    }
  }
}

TEST_F(CueLibraryTableTest, DroppedSubcueDataMakesANewCueHoldingOneSubcue) {
  CueLibraryTableWidget t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowLibrary(t));
  korvel::Message noValues(korvel::FourCC("zzzz"));
  (void)noValues.AddInt32("x", 1);
  struct Case {
    const char* name;
    korvel::Message dropped;
    bool taken;
    const char* batch;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"a widget's values", WidgetValueArchive(), true, "Create Mixer Settings Subcue",
       {"dbod", "CueL", "CueU"}},
      {"a dragged externals subcue", StoredPayload(korvel::FourCC("dbou")), true,
       "Create Externals Subcue", {"dbod", "CueL"}},
      {"a stored externals payload", StoredPayload(kSubcueTypeExternals), true,
       "Create Externals Subcue", {"dbod", "CueL"}},
      {"a SyncMap", StoredPayload(kSubcueTypeSyncMap), true, "Create SyncMap Subcue",
       {"dbod", "CueL"}},
      {"an unknown what code holding no values", noValues, false, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecords();
    const std::unique_ptr<QMimeData> mime = Drag(c.dropped);
    // Every case is let in, even the unknown payload; whether the data can be used is decided only
    // at the drop.
    ASSERT_TRUE(SendEnter(t, mime.get(), TrackPoint(t, 2, 1)));
    EXPECT_EQ(c.taken, SendDrop(t, mime.get(), TrackPoint(t, 2, 1)));
    EXPECT_EQ(c.sent, SentCodes());
    // A null batch marks the refused payload, which must also have sent nothing.
    if (c.batch != nullptr) {
      EXPECT_EQ(std::vector<std::string>{c.batch}, gw.batchNames);
      EXPECT_EQ(1u, gw.Only("upload default/cues/").size());
    }
  }
  // Drag data that is not the program's own, or any drag over a read-only table, is refused.
  QMimeData text;
  text.setText(QStringLiteral("Cue 1"));
  EXPECT_FALSE(SendEnter(t, &text, TrackPoint(t, 2, 1)));
  CueLibraryTableWidget readOnly(&gw, &mixer, nullptr, true, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowLibrary(readOnly));
  // The editable table took these same values above, so only the read-only state can be the reason
  // for refusing them.
  const std::unique_ptr<QMimeData> values = Drag(WidgetValueArchive());
  EXPECT_FALSE(SendEnter(readOnly, values.get(), TrackPoint(readOnly, 2, 1)));
}

TEST_F(CueLibraryTableTest, TheSelectDialogMatchesEachColumnAsShown) {
  CueLibraryTableWidget t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowLibrary(t));
  gw.BeginServerMessage();
  gw.SetNode("default/cues/4", CueArchive("Coda", "low strings"));
  gw.EndServerMessage();
  gw.Deliver();
  ASSERT_EQ(0, t.SelectRequested());
  SelectFilterDialog* dlg = t.GetSelectFilterDialog();
  struct Case {
    int column;
    uint32 match;
    const char* value;
    std::set<int> selected;
  };
  // The prefix "co" finds Coda, so case is ignored. Cue 1 has 2 references and cue 3 has 1, so
  // "greater than 1" leaves cue 1 alone.
  const Case cases[] = {
      {CueLibraryTableWidget::kColumnOverlap, kTableMatchEqual, "No", {2, 3}},
      {4, kTableMatchContains, "string", {4}},  // Comment, a base column moved
      {1, kTableMatchStartsWith, "co", {4}},
      {CueLibraryTableWidget::kColumnRefs, kTableMatchGreaterThan, "1", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    dlg->GetColumnBox()->setCurrentIndex(c.column);
    dlg->GetFilterBox()->setCurrentIndex(static_cast<int>(c.match));
    dlg->GetValueField()->setText(QString::fromUtf8(c.value));
    t.DoSelectOperation();
    // Comparing the whole set also shows that each selection replaces the one before instead of
    // adding to it.
    EXPECT_EQ(c.selected, SelectedIDs(t));
  }
}

}  // namespace
}  // namespace testing
}  // namespace vexo
