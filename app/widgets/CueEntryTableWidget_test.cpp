/*
 * Tests the cue entry table against the fixture's gateway: rows, cell texts, parsing, edits,
 * selection, recall and the loss of the link. The table joins two sources, the entries of the
 * chosen cue list and a mirror of the cues, and cue columns look up the entry's cue in that
 * mirror. Edits travel as uploads and show only when gw.Deliver() brings the server's echo, so the
 * order is change, check pending, deliver, check the result. Most tests start from ShowList, with
 * list 4 holding entries 12, 11, 13 and 14 in that order; entries 11 and 13 share cue 1, and entry
 * 14 names a cue that is not mirrored.
 */
#include "app/widgets/CueEntryTableWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/CueEntryTableTestSupport.h"

namespace vexo {
namespace testing {
namespace {

using T = CueEntryTableWidget;

// The background of a table that has no list or no link; tests compare the viewport's base colour
// with it.
QColor DisabledBase() { return QApplication::palette().color(QPalette::Disabled, QPalette::Base); }

TEST_F(CueEntryTableTest, ShowsTheChosenListInIndexOrder) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  Populate();
  Show(t, 1200, 240);
  // No list: no rows, no subscription string, the disabled background.
  EXPECT_EQ("", std::string(t.GetSubscriptionString().Cstr()));
  EXPECT_EQ(0u, t.GetModelRowCount());
  EXPECT_EQ(DisabledBase(), t.viewport()->palette().color(QPalette::Base));
  EXPECT_EQ(3u, t.GetMirroredCueCount()) << "the cue mirror fills without a list";

  QSignalSpy changed(&t, &T::CueListIDChanged);
  t.SetCueListID(4);
  gw.Deliver();
  // The order comes from the list's index and not from the IDs, which would put 11 before 12.
  EXPECT_EQ((std::vector<int32>{12, 11, 13, 14}), RowIDs(t));
  ASSERT_EQ(1, changed.count());
  EXPECT_EQ(4, changed[0][0].toInt());
  EXPECT_EQ(1u, gw.Only("add default/cuelists/4/*").size());
  // The list's own node is subscribed apart from its entries, and each subscription must be made
  // just once.
  EXPECT_EQ(1, std::count(gw.calls.begin(), gw.calls.end(), "add default/cuelists/4"));
  EXPECT_NE(DisabledBase(), t.viewport()->palette().color(QPalette::Base));
  EXPECT_EQ("0", t.GetTextForCell(0, 0).toStdString());
  // This overload takes the row first and then the column, while the one with an entry, used
  // below, takes the column first and then the ID.
  EXPECT_EQ("3", t.GetTextForCell(3, 0).toStdString());

  // The same list again does nothing.
  t.SetCueListID(4);
  EXPECT_EQ(1, changed.count());
  EXPECT_EQ(1u, gw.Only("add default/cuelists/4/*").size());

  // An entry not yet in the index has no position.
  VexoCueEntry loose;
  EXPECT_EQ("", t.GetTextForCell(T::kColumnIndex, 99, loose).toStdString());

  // Late entries of a list shown before are not taken.
  t.SetCueListID(5);
  gw.Deliver();
  EXPECT_EQ((std::vector<int32>{21}), RowIDs(t));
  // The update is handed to the table directly, inside a batch as the gateway would send it, to
  // imitate an entry of list 4 that arrives after the switch to list 5.
  t.AutomationUpdateBatchBeginning();
  t.AutomationEntryUpdated(korvel::String("default/cuelists/4/I16"), CueEntryArchive(1));
  t.AutomationUpdateBatchEnding();
  EXPECT_EQ(nullptr, t.GetObject(16));

  // -1 empties and greys the table.
  t.SetCueListID(-1);
  gw.Deliver();
  EXPECT_EQ(0u, t.GetModelRowCount());
  EXPECT_EQ(-1, changed.back()[0].toInt());
  EXPECT_EQ(DisabledBase(), t.viewport()->palette().color(QPalette::Base));
  // The mirror does not depend on the chosen list, so dropping the list leaves its three cues in
  // place.
  EXPECT_EQ(3u, t.GetMirroredCueCount());
}

TEST_F(CueEntryTableTest, CellTexts) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  struct Case {
    int32 id;
    uint32 col;
    const char* text;
  };
  // The Time column is filled only for the two time code triggers, and Auto Follow shows "Next", a
  // position or nothing. Entry 13 stores the ID 11 as its target but shows "1", the position of
  // entry 11 counted from 0.
  const std::vector<Case> cases = {
      {12, T::kColumnIndex, "0"},
      {14, T::kColumnIndex, "3"},
      {12, T::kColumnTrigger, "Time Code"},
      {11, T::kColumnTrigger, "Manual"},
      {13, T::kColumnTrigger, "Auto Follow"},
      {14, T::kColumnTrigger, "TC-Fwd ONLY"},
      {12, T::kColumnTime, "01:02:03:04"},
      {14, T::kColumnTime, "00:00:02:00"},
      {11, T::kColumnTime, ""},  // manual
      {13, T::kColumnTime, ""},  // auto follow, though it holds a time
      {12, T::kColumnCueID, "2"},
      {12, T::kColumnCueName, "Storm"},
      {11, T::kColumnOverlap, "Yes"},
      {12, T::kColumnOverlap, "No"},
      {12, T::kColumnAutoFollow, "Next"},
      {13, T::kColumnAutoFollow, "1"},  // entry 11 is second
      {11, T::kColumnAutoFollow, ""},
      {12, T::kColumnWait, "1.50s"},
      {11, T::kColumnWait, "0.00s"},  // the select dialog still reads it
      {11, T::kColumnRefs, "2"},
      {11, T::kColumnChannels, ",258:1,260:2,513:1"},
      {11, T::kColumnEnabled, "Enabled"},
      {11, T::kColumnLocked, "Unlocked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " column " + std::to_string(c.col));
    EXPECT_EQ(c.text, t.GetTextForCell(c.col, c.id, *t.GetObject(c.id)).toStdString());
  }
  // On screen a wait without a target is empty.
  t.RaisePaintDepth(1);
  EXPECT_EQ("", t.GetTextForCell(T::kColumnWait, 11, *t.GetObject(11)).toStdString());
  // Entry 13 has a target, so its wait of 100 ms stays visible while painting.
  EXPECT_EQ("0.10s", t.GetTextForCell(T::kColumnWait, 13, *t.GetObject(13)).toStdString());
  t.RaisePaintDepth(-1);

  // Entry 14's cue is not mirrored: "--" in every cue column, and its cue cells are read-only.
  const uint32 row14 = static_cast<uint32>(t.GetRowForID(14));
  for (uint32 col : {T::kColumnCueName, T::kColumnOverlap, T::kColumnRefs, T::kColumnCueComment,
                     T::kColumnCueCreated, T::kColumnCueModified, T::kColumnChannels}) {
    SCOPED_TRACE(col);
    EXPECT_EQ("--", t.GetTextForCell(col, 14, *t.GetObject(14)).toStdString());
  }
  const uint32 row11 = static_cast<uint32>(t.GetRowForID(11));
  for (uint32 col : {T::kColumnCueName, T::kColumnOverlap, T::kColumnCueComment}) {
    EXPECT_FALSE(t.IsCellEffectivelyEditable(row14, col)) << col;
    EXPECT_TRUE(t.IsCellEffectivelyEditable(row11, col)) << col;
  }
  // Cue cells take their colour from the cue alone: disabled without one.
  bool asIs = false;
  // asIs is an output: it is set to false before each cue cell, so a true afterwards must come
  // from the call.
  EXPECT_EQ(DisabledBase(), t.GetColorForCell(t.GetModel()->index(static_cast<int>(row14), T::kColumnCueName),
                                              *t.GetObject(14), asIs));
  EXPECT_TRUE(asIs);
  asIs = false;
  EXPECT_NE(DisabledBase(), t.GetColorForCell(t.GetModel()->index(static_cast<int>(row11), T::kColumnCueName),
                                              *t.GetObject(11), asIs));
  EXPECT_TRUE(asIs);
  (void)t.GetColorForCell(t.GetModel()->index(static_cast<int>(row11), T::kColumnTrigger), *t.GetObject(11), asIs);
  // asIs was still true before this call, so the check also shows that the call clears it for
  // entry cells.
  EXPECT_FALSE(asIs) << "entry cells keep the model's rules";
  EXPECT_FALSE(t.IsCellEffectivelyEditable(row11, T::kColumnIndex));
  EXPECT_FALSE(t.IsCellEffectivelyEditable(row11, T::kColumnRefs));
  EXPECT_FALSE(t.IsCellEffectivelyEditable(row11, T::kColumnChannels));
  // The edit right on the cue decides too.
  gw.Deny(25, 1);
  EXPECT_FALSE(t.IsCellEffectivelyEditable(row11, T::kColumnCueName));
  // The right is given back so that the denial of cue 1 does not reach the checks that follow.
  gw.Allow(25, 1);

  struct Column {
    uint32 col;
    const char* name;
    bool shown;
  };
  const std::vector<Column> columns = {
      {0, "Index", true},          {1, "Trigger", true},        {2, "Time", true},
      {3, "Cue ID", true},         {4, "Cue Name", true},       {5, "Overlap", true},
      {6, "Auto Follow", true},    {7, "Wait", true},           {8, "Refs", true},
      {9, "Cue Comment", true},    {10, "Cue Created", false},  {11, "Cue Modified", false},
      {12, "Enabled", true},       {13, "Locked", true},
      {14, "Tape Loom Channel Assignments", false},             {15, "???", true},
  };
  for (const auto& c : columns) {
    EXPECT_EQ(c.name, t.GetColumnName(c.col).toStdString());
    EXPECT_EQ(c.shown, t.IsColumnVisibleByDefault(c.col)) << c.name;
  }
  EXPECT_EQ(16 * t.GetChannelPainter().GetCellWidth(), t.sizeHintForColumn(14));
  // None of the columns 0 to 14 can be sorted; the rows keep the order of the list's index.
  for (int c = 0; c < 15; c++) EXPECT_FALSE(t.IsColumnSortable(static_cast<uint32>(c)));
  Save(t, "CueEntryTable_list.png");
}

// The parsers are static, so they are tested without a gateway or a table. Text they cannot read
// gives a fixed fallback, not an error: -1 for IDs and dialog times, 0 for waits and triggers.
TEST(CueEntryTextForms, ParsersFollowTheirRules) {
  struct IDCase {
    const char* text;
    int32 id;
  };
  // Surrounding blanks are skipped and reading stops at the first character that is no digit, so
  // "12abc" gives 12. A negative number gives -1 whatever its value, and so does one above
  // 2147483647, which must not wrap around.
  for (const IDCase& c : std::vector<IDCase>{{" 42 ", 42}, {"12abc", 12}, {"-3", -1}, {"x1", -1},
                                             {"", -1}, {"2147483647", 2147483647},
                                             {"2147483648", -1}, {"99999999999", -1}}) {
    EXPECT_EQ(c.id, T::ParseIDString(c.text)) << c.text;
  }
  struct TimeCase {
    const char* text;
    int32 ms;
  };
  // Seconds become whole milliseconds with the rest cut off: 1.2345 gives 1234. 4.35 has no exact
  // binary form and must still give 4350, not 4349. Negative numbers and "nan" give 0, hexadecimal
  // is not read, and results too large for int32 stop at its maximum: 3000000 s would be
  // 3000000000 ms.
  for (const TimeCase& c : std::vector<TimeCase>{{"1.2345", 1234}, {" 1.5s", 1500}, {"0.1s", 100},
                                                 {"4.35", 4350}, {"s", 0}, {"", 0}, {"-2", 0},
                                                 {".5", 500}, {"1e3", 1000000}, {"0x10", 0},
                                                 {"inf", std::numeric_limits<int32>::max()},
                                                 {"nan", 0}, {"1e300", std::numeric_limits<int32>::max()},
                                                 {"3000000", std::numeric_limits<int32>::max()}}) {
    EXPECT_EQ(c.ms, T::ParseTimeString(c.text)) << c.text;
  }
  struct TriggerCase {
    const char* text;
    int32 trigger;
  };
  // The codes are 0 for Manual, 1 for Auto Follow, 2 for TC-Fwd ONLY and 3 for Time Code. Parts of
  // a name are enough, in either case, and unknown text falls back to Manual.
  for (const TriggerCase& c : std::vector<TriggerCase>{{"Manual", 0}, {"Time Code", 3}, {"time", 3},
                                                       {"TC-Fwd ONLY", 2}, {"Forward", 2},
                                                       {"Auto Follow", 1}, {"auto", 1},
                                                       {"xyz", 0}, {"", 0}}) {
    EXPECT_EQ(c.trigger, T::ParseTriggerString(c.text)) << c.text;
  }
  EXPECT_EQ("1.50s", T::MakeTimeString(1500).toStdString());
  EXPECT_EQ("", T::MakeIDString(-1).toStdString());
  EXPECT_EQ("???", T::MakeTriggerString(7).toStdString());

  struct DialogCase {
    const char* text;
    int32 frames;
  };
  // Fields missing on the right count as zero, so "1:2" is one hour and two minutes, 111600
  // frames. A field past its limit makes the whole text invalid instead of carrying over: frame 30
  // does not become one second.
  for (const DialogCase& c : std::vector<DialogCase>{{"01:02:03:04", 1 * 108000 + 2 * 1800 + 3 * 30 + 4},
                                                     {" 00:00:01:00 ", 30},
                                                     {"1:2", 108000 + 3600},
                                                     {"23:59:59:29", kCueEntryLatestTimeCode},
                                                     {"", -1}, {"   ", -1}, {"abc", -1},
                                                     {"24:00:00:00", -1}, {"300:00:00:00", -1},
                                                     {"00:60:00:00", -1}, {"00:00:00:30", -1}}) {
    EXPECT_EQ(c.frames, T::ParseDialogTimeCode(QString::fromUtf8(c.text))) << c.text;
  }
  struct AdjustCase {
    int32 time, value;
    int mode;
    int32 result;
  };
  // Results are held between 0 and the last frame of the day, so 100 - 130 gives 0. A time of -1
  // means that none is set and counts as 0 when added to: 30 comes out, not 29.
  for (const AdjustCase& c : std::vector<AdjustCase>{{100, 30, T::kTimeAdd, 130},
                                                     {100, 130, T::kTimeSubtract, 0},
                                                     {100, 30, T::kTimeSubtract, 70},
                                                     {100, 30, T::kTimeSet, 30},
                                                     {-1, 30, T::kTimeAdd, 30},
                                                     {kCueEntryLatestTimeCode, 30, T::kTimeAdd,
                                                      kCueEntryLatestTimeCode}}) {
    EXPECT_EQ(c.result, T::AdjustTimeCode(c.time, c.value, c.mode)) << c.time << " " << c.mode;
  }
}

TEST_F(CueEntryTableTest, TypedTextsParseIntoTheEntry) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  struct Case {
    uint32 col;
    const char* text;
    int32 trigger, cue, follow;
    uint32 time, wait;
  };
  // Entry 11 is cue 1, manual, time 0, no target, no wait.
  const std::vector<Case> cases = {
      {T::kColumnTrigger, "auto follow", 1, 1, -1, 0, 0},
      {T::kColumnTime, "00:00:02:00", 0, 1, -1, 60, 0},
      {T::kColumnTime, "", 0, 1, -1, 0xFFFFFFFFu, 0},
      {T::kColumnCueID, " 3 ", 0, 3, -1, 0, 0},
      {T::kColumnAutoFollow, "next", 0, 1, -2, 0, 0},
      {T::kColumnAutoFollow, "0", 0, 1, 12, 0, 0},
      {T::kColumnAutoFollow, "4", 0, 1, -1, 0, 0},  // the list holds four
      {T::kColumnWait, "2.5s", 0, 1, -1, 0, 2500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case parses into its own copy of entry 11, so the cases cannot affect each other and
    // the table's entry stays as it was.
    VexoCueEntry e(*t.GetEntry(11));
    ASSERT_EQ(0, t.UpdateObjectFromText(c.col, e, QString::fromUtf8(c.text)));
    EXPECT_EQ(c.trigger, e.GetTriggerMode());
    EXPECT_EQ(c.cue, e.GetCueID());
    // The typed number is a position but the stored value is an entry ID: "0" becomes 12, the
    // first entry. "4" is one past the last position and gives -1, no target, while "next" is
    // stored as -2.
    EXPECT_EQ(c.follow, e.GetAutoFollowID());
    EXPECT_EQ(c.time, e.GetTimeStampFrames());
    EXPECT_EQ(c.wait, e.GetAutoFollowDelay());
  }
  // Comparisons follow the list, the cue mirror and the typed text.
  const VexoDBObject& e11 = *t.GetObject(11);
  const VexoDBObject& e12 = *t.GetObject(12);
  const VexoDBObject& e14 = *t.GetObject(14);
  // Entry 11 stands at position 1 and entry 12 at 0, so the result is positive although 11 is the
  // smaller ID.
  EXPECT_GT(t.CompareFields(11, e11, 12, e12, T::kColumnIndex, nullptr), 0);
  const QString one = QStringLiteral("1");
  // Typed text takes the place of the second entry's value, which is why ID 99, absent from the
  // list, does no harm here.
  EXPECT_EQ(0, t.CompareFields(11, e11, 99, e12, T::kColumnIndex, &one));
  EXPECT_LT(t.CompareFields(11, e11, 12, e12, T::kColumnCueName, nullptr), 0);  // opening < storm
  const QString opening = QStringLiteral("OPENING");
  // Names are compared without regard to case, so the typed "OPENING" equals the cue's "Opening".
  EXPECT_EQ(0, t.CompareFields(11, e11, 12, e12, T::kColumnCueName, &opening));
  // An entry without a mirrored cue sorts before one that has it, from either side of the
  // comparison.
  EXPECT_EQ(-1, t.CompareFields(14, e14, 11, e11, T::kColumnCueName, nullptr));  // no cue A
  EXPECT_EQ(1, t.CompareFields(11, e11, 14, e14, T::kColumnCueName, nullptr));   // no cue B
  EXPECT_LT(t.CompareFields(11, e11, 12, e12, T::kColumnTrigger, nullptr), 0);
}

TEST_F(CueEntryTableTest, CueEditsUploadTheCueAndItsEchoClearsEveryRow) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  t.MarkObjectAsPending(13);  // another row of cue 1, pending for its own reason
  const uint32 row11 = static_cast<uint32>(t.GetRowForID(11));
  const size_t before = gw.Only("upload").size();
  t.CellContentsChanged(row11, T::kColumnCueName, QStringLiteral("Overture"));
  ASSERT_EQ(before + 1, gw.Only("upload").size());
  EXPECT_EQ("upload default/cues/1", gw.Only("upload").back());
  EXPECT_EQ("Modify Cue", gw.batchNames.back());
  EXPECT_TRUE(t.IsPending(11));
  EXPECT_EQ("Opening", t.GetTextForCell(T::kColumnCueName, 11, *t.GetObject(11)).toStdString())
      << "the mirror waits for the server";
  gw.Deliver();
  // The echo of cue 1 clears the pending mark on both rows that use the cue, including entry 13,
  // whose mark was set separately above.
  EXPECT_FALSE(t.IsPending(11));
  EXPECT_FALSE(t.IsPending(13));
  EXPECT_EQ("Overture", t.GetTextForCell(T::kColumnCueName, 13, *t.GetObject(13)).toStdString());

  // Overlap and comment edit their own fields only.
  t.CellContentsChanged(row11, T::kColumnOverlap, QStringLiteral("No"));
  gw.Deliver();
  EXPECT_FALSE(t.GetMirroredCue(1)->IsOverlap());
  // The upload carries the whole cue, so this checks that changing the overlap did not bring back
  // the old name.
  EXPECT_EQ("Overture", std::string(t.GetMirroredCue(1)->GetName().Cstr()));
  t.CellContentsChanged(row11, T::kColumnCueComment, QStringLiteral("loud"));
  gw.Deliver();
  EXPECT_EQ("loud", std::string(t.GetMirroredCue(1)->GetComment().Cstr()));

  // A cue that is not mirrored is not edited; a removed cue leaves the mirror.
  const size_t uploads = gw.Only("upload").size();
  t.CellContentsChanged(static_cast<uint32>(t.GetRowForID(14)), T::kColumnCueName, QStringLiteral("x"));
  EXPECT_EQ(uploads, gw.Only("upload").size());
  EXPECT_FALSE(t.IsPending(14));
  gw.RemoveNode("default/cues/2");
  gw.Deliver();
  EXPECT_EQ(nullptr, t.GetMirroredCue(2));
  // Removing the cue leaves its entry in the list; only the cue columns of entry 12 lose their
  // text.
  EXPECT_EQ("--", t.GetTextForCell(T::kColumnCueName, 12, *t.GetObject(12)).toStdString());
  // A cue archive that does not restore is not mirrored.
  gw.SetNode("default/cues/7", EntryArchive(1));
  gw.Deliver();
  EXPECT_EQ(nullptr, t.GetMirroredCue(7));
}

TEST_F(CueEntryTableTest, SelectedEntriesReportTheirCuesOnce) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  QSignalSpy cues(&t, &T::SelectedCueIDsChanged);
  korvel::Hashtable<int32, VexoDBObject*> selection;
  auto select = [&](std::initializer_list<int32> ids) {
    selection.Clear();
    // GetObject hands out const pointers while the selection table holds mutable ones, hence the
    // cast.
    for (int32 id : ids) (void)selection.Put(id, const_cast<VexoDBObject*>(t.GetObject(id)));
    t.SelectedCueEntryIDsChanged(selection);
  };
  // The signal follows the set of mirrored cues and not the set of rows. Entries 11 and 13 give
  // {1}, and so do 13 alone and 13 with 14, so neither of those signals again. Entries 12 and 11
  // give {1, 2}, the second signal.
  select({11, 13});
  ASSERT_EQ(1, cues.count());
  EXPECT_EQ(1u, t.GetReportedCueIDs().GetNumItems());
  EXPECT_TRUE(t.GetReportedCueIDs().ContainsKey(1));
  select({13});  // the same cue
  EXPECT_EQ(1, cues.count());
  select({13, 14});  // cue 9 is not mirrored
  EXPECT_EQ(1, cues.count());
  select({12, 11});
  EXPECT_EQ(2, cues.count());
  EXPECT_EQ(2u, t.GetReportedCueIDs().GetNumItems());
  // The real selection reports through the base's signal.
  SelectRowsInOrder(t, {12});
  // The base's signal may come only after the selection call has returned, so the test waits for
  // the third report.
  ASSERT_TRUE(WaitFor([&] { return cues.count() == 3; }));
  EXPECT_TRUE(t.GetReportedCueIDs().ContainsKey(2));
  EXPECT_EQ(1u, t.GetReportedCueIDs().GetNumItems());
}

TEST_F(CueEntryTableTest, RecallFollowsTheCuesRecallRight) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  QMenu* menu = t.CreateControlMenu();
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  // The menu items change state only when the table updates it, so the update has to run before
  // they are read. Both recall items must agree.
  auto recallOffered = [&] {
    t.CallUpdateTableState();
    return FindMenuItem(menu, 3)->isEnabled() && FindMenuItem(menu, 4)->isEnabled();
  };
  SelectRowsInOrder(t, {11, 12});
  EXPECT_TRUE(recallOffered());
  korvel::Hashtable<int32, VexoDBObject*> selected;
  (void)t.GetSelectedIDs(selected);
  EXPECT_TRUE(t.CanRecallItems(selected));
  // Entry 12 uses cue 2. One denied cue blocks recall for the whole selection, and leaving entry
  // 12 out of it brings recall back.
  gw.Deny(22, 2);
  EXPECT_FALSE(recallOffered());
  EXPECT_FALSE(t.CanRecallItems(selected));
  SelectRowsInOrder(t, {11});
  EXPECT_TRUE(recallOffered());
  // A double click recalls only in Index.
  const size_t sends = gw.Only("send").size();
  t.DoubleClicked(t.GetRowForID(11), T::kColumnCueID, Qt::LeftButton);
  EXPECT_EQ(sends, gw.Only("send").size());
  t.DoubleClicked(t.GetRowForID(11), T::kColumnIndex, Qt::LeftButton);
  ASSERT_EQ(1u, SentWhat(korvel::FourCC("CueG")).size());
  // The command addresses the entry by its path in the list, not the cue it refers to.
  EXPECT_EQ((std::vector<std::string>{"default/cuelists/4/I11"}),
            CommandPaths(SentWhat(korvel::FourCC("CueG")).back()));
}

TEST_F(CueEntryTableTest, ReadOnlyTablesOfferOnlyRecall) {
  struct Case {
    bool readOnly;
    std::vector<std::string> items;
  };
  // Each item is written as its text, a bar and its shortcut, so a separator, which has neither,
  // appears as a lone "|".
  const std::vector<Case> cases = {
      {false,
       {"&Recall Cue Entry|Ctrl+Shift+R", "&Instant Recall Cue Entry|Ctrl+Shift+T", "|",
        "&New Cue Entry|", "&Duplicate Cue Entry|", "|", "&Delete Cue Entry|"}},
      {true, {"&Recall Cue Entry|Ctrl+Shift+R", "&Instant Recall Cue Entry|Ctrl+Shift+T", "|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.readOnly);
    T t(&gw, &mixer, nullptr, c.readOnly, nullptr);
    QMenu* m = t.CreateControlMenu();
    std::vector<std::string> items;
    for (QAction* a : m->actions()) {
      items.push_back(a->text().toStdString() + "|" + a->shortcut().toString().toStdString());
    }
    EXPECT_EQ(c.items, items);
    ASSERT_NO_FATAL_FAILURE(ShowList(t));
    SelectRowsInOrder(t, {11});
    uint32 selected = 0, marked = 0;
    const uint32 actions = t.GetAvailableClipboardActions(selected, marked);
    if (c.readOnly) {
      EXPECT_EQ(0u, actions);
    } else {
      EXPECT_TRUE(actions & kClipboardActionDelete);
      EXPECT_TRUE(actions & kClipboardActionUniquify);
      EXPECT_TRUE(actions & kClipboardActionFilter);
    }
    int32 id = -1;
    // The edit right is asked for the list, ID 4, and not for an entry; the start value of -1
    // shows that the call sets the ID. Both modes give the same answer.
    EXPECT_EQ(26, t.GetEditTableObjectAccessCode(id));
    EXPECT_EQ(4, id);
  }
}

TEST_F(CueEntryTableTest, ControlPointSelectAsksTheServer) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  ASSERT_EQ(0, t.SelectRequested());
  SelectFilterDialog* dlg = t.GetSelectFilterDialog();
  // "Control Points" is the last field of the dialog, so it is found from the count and its name
  // is checked before it is chosen.
  const int fields = dlg->GetColumnBox()->count();
  EXPECT_EQ("Control Points", dlg->GetColumnBox()->itemText(fields - 1).toStdString());
  dlg->GetColumnBox()->setCurrentIndex(fields - 1);
  t.DoSelectOperation();
  // The table does not work out this selection itself: it sends a request under a tag, and the
  // rows are selected when a reply with the same tag arrives.
  ASSERT_EQ(1u, gw.Only("subtrees CE_DSO_0").size());
  // The server's answer names entries 13 and 14.
  korvel::MessageRef reply(new korvel::Message(korvel::FourCC("sres")));
  for (const char* path : {"default/cuelists/4/I13", "default/cuelists/4/I14"}) {
    // The nodes are empty messages, so the paths alone decide which rows are selected.
    korvel::MessageRef node(new korvel::Message);
    (void)reply->AddMessage(path, node);
  }
  t.AutomationNodesRequestReturned(korvel::String("CE_DSO_0"), reply);
  EXPECT_EQ((std::set<int>{13, 14}), SelectedIDs(t));
}

TEST_F(CueEntryTableTest, ALostLinkEmptiesTheMirrorUntilTheServerResends) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  gw.SetConnected(false);
  // The mirror is emptied as soon as the link drops, with no delivery needed, so no stale cue
  // stays on show.
  EXPECT_EQ(0u, t.GetMirroredCueCount());
  EXPECT_EQ(DisabledBase(), t.viewport()->palette().color(QPalette::Base));
  gw.SetConnected(true);
  gw.Deliver();
  EXPECT_EQ(3u, t.GetMirroredCueCount());
  // The list was not chosen again: the table keeps its list ID over the break, and the resent data
  // restores the rows in the same order.
  EXPECT_EQ((std::vector<int32>{12, 11, 13, 14}), RowIDs(t));
  EXPECT_NE(DisabledBase(), t.viewport()->palette().color(QPalette::Base));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
