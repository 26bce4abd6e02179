/*
 * Checks what the entries table does with drops by driving it against a recording gateway. Some
 * tests call MessageDropped directly with built items, while others send Qt drag events to the
 * viewport so that accepting, the drop line and the drop itself run together. The results are read
 * from the messages and uploads the gateway recorded, or from the table's rows after Deliver has
 * brought the changes back. Most expectations rest on the shown list, cue list 4, whose entries
 * stand in the order 12, 11, 13, 14, so row numbers and entry IDs must not be confused.
 */
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <memory>

#include "app/controlpoints/ControlPointValue.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/gateways/SingleAddressSubscriber.h"
#include "app/qtsupport/DragDropData.h"
#include "app/widgets/CueEntryTableTestSupport.h"

namespace vexo {
namespace testing {
namespace {

using T = CueEntryTableWidget;
using Items = korvel::Hashtable<int32, korvel::MessageRef>;

// The bare archive is also the form in which some objects travel, without a "data" message around
// it.
korvel::MessageRef Archive(const VexoDBObject& object) {
  korvel::MessageRef data(new korvel::Message);
  (void)object.SaveToArchive(*data);
  return data;
}

// An item of a deep drop: the object's archive under "data".
korvel::MessageRef Item(const VexoDBObject& object) {
  // The wrapper message has no type code of its own, so the table has to look inside "data" to
  // learn what was dropped.
  korvel::MessageRef item(new korvel::Message);
  (void)item->AddMessage("data", Archive(object));
  return item;
}

// The name matters because a single dropped subcue passes it on to the new cue.
korvel::MessageRef SubcueItem(const char* name) {
  VexoSubcueHeader h;
  (void)h.SetName(korvel::String(name));
  return Item(h);
}

VexoSubcueEntry SubcueEntry(int32 subcue, float wait) {
  VexoSubcueEntry e;
  e.SetSubcueID(subcue);
  e.SetWaitTime(wait);
  return e;
}
korvel::MessageRef SubcueEntryItem(int32 subcue, float wait) { return Item(SubcueEntry(subcue, wait)); }

std::string StringField(const korvel::MessageRef& m, const char* name) {
  const char* s = nullptr;
  return (m.IsValid() && m->FindString(name, s) == 0) ? s : "<none>";
}

class CueEntryDropsTest : public CueEntryTableTest {
 protected:
  // Drags data into the table at `at`, moves it there when move (the drop line follows), then
  // drops it there.
  bool DropAt(T& t, QMimeData& mime, QPoint at, bool move = true) {
    // The events go to the viewport, as Qt delivers them to a scrolling view, so the table's own
    // handlers run in their usual order.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(t.viewport(), &enter);
    // Without the move no drop line is set, which lets a test reach the table's fallback for a
    // missing line.
    if (move) {
      QDragMoveEvent over(at, Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(t.viewport(), &over);
    }
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(t.viewport(), &drop);
    return drop.isAccepted();
  }
  QPoint RowPoint(T& t, int32 id, uint32 col = 0, int dy = 0) {
    // The point lies two pixels below the row's top edge, so a drop there aims at the place before
    // the row.
    const QRect r = t.visualRect(t.GetModel()->index(t.GetRowForID(id), static_cast<int>(col)));
    return QPoint(r.center().x(), r.top() + 2 + dy);
  }
  // The viewport point over the track cell (0-based among all cells) of id's channel cell.
  QPoint TrackPoint(T& t, int32 id, int cell) {
    // The x lies three pixels into the wanted cell. The cell width comes from the table's painter,
    // so the point follows its layout.
    const QRect r = t.visualRect(t.GetModel()->index(t.GetRowForID(id), T::kColumnChannels));
    return QPoint(r.left() + cell * t.GetChannelPainter().GetCellWidth() + 3, r.center().y());
  }
  // The messages sent since mark.
  std::vector<korvel::MessageRef> SentSince(size_t mark) const {
    // The mark is the size of the sent list taken before the action, which keeps messages of
    // earlier cases out of the result.
    return std::vector<korvel::MessageRef>(gw.sent.begin() + static_cast<long>(mark), gw.sent.end());
  }
};

TEST_F(CueEntryDropsTest, DroppedCuesBecomeEntriesAtTheDropPosition) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  struct Case {
    int row;
    const char* before;
  };
  // Row 2 holds entry 13, so the new entries must go before I13. Row 99 lies past the end and must
  // name no entry.
  for (const Case& c : std::vector<Case>{{2, "I13"}, {99, ""}}) {
    SCOPED_TRACE(c.row);
    Items items;
    // The IDs are out of numeric order on purpose: the entries must follow the order of the items,
    // not that of the IDs.
    for (int32 id : {3, 1, 2}) (void)items.Put(id, Item(VexoCue()));
    (void)items.Put(8, Item(VexoCueEntry()));  // not a cue: skipped
    const size_t mark = gw.uploadBefore.size();
    gw.BeginGatewayOperationBatch(korvel::String("Drop"));
    t.MessageDropped(c.row, korvel::String("default/cues/"), items, false, true);
    const std::vector<std::string> before(gw.uploadBefore.begin() + static_cast<long>(mark), gw.uploadBefore.end());
    // Three uploads, not four, show that the item that is no cue was skipped, and all three carry
    // the same entry to go before.
    EXPECT_EQ(std::vector<std::string>(3, c.before), before);
    std::vector<int32> cues;
    // The last three messages are the uploaded entries, read back to see which cue each one points
    // to.
    for (size_t i = gw.sent.size() - 3; i < gw.sent.size(); i++) {
      VexoCueEntry e;
      ASSERT_EQ(0, e.SetFromArchive(*gw.sent[i]));
      cues.push_back(e.GetCueID());
    }
    EXPECT_EQ((std::vector<int32>{3, 1, 2}), cues);
    (void)gw.EndGatewayOperationBatch();
    // Delivering inside the loop means the second case starts from a list that already holds the
    // first three new entries.
    gw.Deliver();
  }
  // The first drop made entries 1 to 3 and the second 4 to 6, so the order shows both the
  // insertion before 13 and the appending.
  EXPECT_EQ((std::vector<int32>{12, 11, 1, 2, 3, 13, 14, 4, 5, 6}), RowIDs(t))
      << "the first three before 13, the next three appended";
}

TEST_F(CueEntryDropsTest, DroppedSubcuesBecomeANewCueWithItsEntry) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::pair<int32, korvel::MessageRef>> items;
    int row;
    const char* autoname;
    const char* before;
    std::vector<std::pair<int32, float>> subcues;  // id and wait of each new subcue entry
  };
  // With rows in the order 12, 11, 13, 14, row 1 means I11 and row 0 means I12, while row 9 is
  // past the end and leaves "addbefore" out. In the entry cases the item keys 5 and 6 differ from
  // the subcue IDs, so a mix-up of the two would show.
  const std::vector<Case> cases = {
      {"one subcue", "default/subcues/", {{7, SubcueItem("Intro")}}, 1, "Intro", "I11", {{7, 0.0f}}},
      {"two subcues", "default/subcues/", {{7, SubcueItem("Intro")}, {8, SubcueItem("Outro")}}, 9,
       "Cue", "<none>", {{7, 0.0f}, {8, 0.0f}}},
      {"subcue entries of a cue", "default/cues/1/",
       {{5, SubcueEntryItem(40, 1.5f)}, {6, SubcueEntryItem(41, 0.0f)}}, 0, "Cue", "I12",
       {{40, 1.5f}, {41, 0.0f}}},
      {"subcue entries as flat archives", "default/cues/1/",
       {{5, Archive(SubcueEntry(42, 2.0f))}}, 0, "Cue", "I12", {{42, 2.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Items items;
    for (const auto& i : c.items) (void)items.Put(i.first, i.second);
    const size_t mark = gw.sent.size();
    t.MessageDropped(c.row, korvel::String(c.source), items, false, true);
    const std::vector<korvel::MessageRef> sent = SentSince(mark);
    // Each drop sends the cue, the command that adds it to the list and one message per item, so
    // two subcues make four messages.
    ASSERT_EQ(2 + c.subcues.size(), sent.size());
    EXPECT_EQ(VEXO_DB_TYPE_CUE, sent[0]->what);
    EXPECT_EQ(c.autoname, StringField(sent[0], "autoname"));
    EXPECT_EQ(korvel::FourCC("CueM"), sent[1]->what);
    // The command names the list to change; the new cue itself is not in the fields checked here.
    EXPECT_EQ("default/cuelists/4", StringField(sent[1], "!SnKy"));
    EXPECT_EQ(c.before, StringField(sent[1], "addbefore"));
    for (size_t i = 0; i < c.subcues.size(); i++) {
      VexoSubcueEntry e;
      ASSERT_EQ(0, e.SetFromArchive(*sent[2 + i]));
      EXPECT_EQ(c.subcues[i].first, e.GetSubcueID());
      EXPECT_EQ(c.subcues[i].second, e.GetWaitTime());
    }
    const std::vector<std::string> uploads = gw.Only("upload");
    // A search that starts at position 0 and finds 0 is a test for a prefix. The next check rules
    // out the bare cue path, so the last upload went below a cue rather than making another one.
    EXPECT_EQ(0u, uploads.back().rfind("upload default/cues/", 0));
    EXPECT_NE("upload default/cues/", uploads.back()) << "into the cue made last";
  }
}

// A path under "default/cuelists/" matches none of the table's own cases, so MessageDropped hands
// the items to the base.
TEST_F(CueEntryDropsTest, OtherListsEntriesAreTheBasesCopies) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  // Entries travel flat: each item is the entry's archive.
  Items items;
  VexoCueEntry e;
  e.SetCueID(3);
  (void)items.Put(21, Archive(e));
  // Row 4 is the position after the four entries shown, so the copy must come out as the fifth
  // row.
  t.MessageDropped(4, korvel::String("default/cuelists/5/"), items, false, false);
  gw.Deliver();
  ASSERT_EQ(5u, t.GetModelRowCount());
  // The copy has to keep the cue of its source, 3, and not take the item key 21 for it.
  EXPECT_EQ(3, t.GetEntry(t.GetRowID(4))->GetCueID());
}

TEST_F(CueEntryDropsTest, NoListOrReadOnlyRefusesEveryDrop) {
  struct Case {
    const char* name;
    bool readOnly;
    int32 list;
  };
  for (const Case& c : std::vector<Case>{{"no list", false, -1}, {"read-only", true, 4}}) {
    SCOPED_TRACE(c.name);
    T t(&gw, &mixer, nullptr, c.readOnly, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowList(t, c.list));
    // The base's own entry type is in the loop too, because the table must refuse before the base
    // is asked.
    for (uint32 what : {VEXO_DB_TYPE_CUE, VEXO_DB_TYPE_SUBCUE_HEADER, VEXO_DB_TYPE_SUBCUE_ENTRY,
                        VEXO_DB_TYPE_CUE_ENTRY}) {
      EXPECT_FALSE(t.AcceptsDropTypeCode(what, korvel::String("default/cues/")));
    }
    EXPECT_FALSE(t.AcceptsDropTypeCode(SINGLE_ADDRESS_VALUE_ARCHIVE_CODE, korvel::String("s39")));
    // MessageDropped makes its own test for a missing list, so even a direct call must leave the
    // gateway untouched.
    if (c.list < 0) {
      Items items;
      (void)items.Put(1, Item(VexoCue()));
      const size_t sent = gw.sent.size();
      t.MessageDropped(0, korvel::String("default/cues/"), items, false, true);
      t.MessageDropped(0, korvel::String("default/subcues/"), items, false, true);
      EXPECT_EQ(sent, gw.sent.size());
    }
  }
  // An editable table with a list takes the same kinds of data, which shows that the refusals
  // above come from the missing list and the read-only flag.
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  EXPECT_TRUE(t.AcceptsDropTypeCode(VEXO_DB_TYPE_SUBCUE_ENTRY, korvel::String("default/cues/1/")));
  EXPECT_TRUE(t.AcceptsDropTypeCode(SINGLE_ADDRESS_VALUE_ARCHIVE_CODE, korvel::String("s39")));
  // "s3" is only the beginning of the time-code key, so it must not pass for it.
  EXPECT_FALSE(t.AcceptsDropTypeCode(SINGLE_ADDRESS_VALUE_ARCHIVE_CODE, korvel::String("s3")));
}

TEST_F(CueEntryDropsTest, MixerSettingsDroppedOnARowMakeACueBeforeIt) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  // Mixer settings are neither a cue nor a subcue from the database, so this drop has to get past
  // the base to the subcue data step.
  MixerParameterSubcueData settings;
  korvel::Message archive;
  ASSERT_EQ(0, settings.SaveToArchive(archive));
  std::unique_ptr<QMimeData> mime(CreateMimeData(9, korvel::String("mixer"), archive, QString()));
  ASSERT_NE(nullptr, mime);
  const size_t mark = gw.sent.size();
  EXPECT_TRUE(DropAt(t, *mime, RowPoint(t, 13)));
  // The cue comes first and the add command last; what is sent between them is left open.
  const std::vector<korvel::MessageRef> sent = SentSince(mark);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(VEXO_DB_TYPE_CUE, sent[0]->what);
  EXPECT_EQ(korvel::FourCC("CueM"), sent.back()->what);
  EXPECT_EQ("I13", StringField(sent.back(), "addbefore"));
  EXPECT_EQ("default/cuelists/4", StringField(sent.back(), "!SnKy"));
}

TEST_F(CueEntryDropsTest, ATimeCodeValueStartsTheEntryAboveTheDropLine) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  ControlPointValue v;
  // The fields are packed as hours, minutes, seconds and frames, here 1, 2, 3 and 4, with the low
  // eight bits left at zero.
  v.SetInt32(static_cast<int32>((1u << 25) | (2u << 19) | (3u << 13) | (4u << 8)));
  korvel::Message archive(SINGLE_ADDRESS_VALUE_ARCHIVE_CODE);
  ASSERT_EQ(0, archive.AddFlat(SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES, v));
  std::unique_ptr<QMimeData> mime(CreateMimeData(9, korvel::String("s39"), archive, QString()));
  ASSERT_NE(nullptr, mime);
  // Under the second row (entry 11): the drop line lies above the third.
  EXPECT_TRUE(DropAt(t, *mime, RowPoint(t, 13)));
  gw.Deliver();
  // The drop must switch the trigger mode as well as the time; 2 is the forward-only time-code
  // mode.
  EXPECT_EQ(2, t.GetEntry(11)->GetTriggerMode());
  // At 30 frames a second an hour is 108000 frames and a minute 1800, so 01:02:03:04 comes to
  // 111694 frames.
  EXPECT_EQ(static_cast<uint32>(1 * 108000 + 2 * 1800 + 3 * 30 + 4), t.GetEntry(11)->GetTimeStampFrames());
  EXPECT_EQ("01:02:03:04", t.GetTextForCell(T::kColumnTime, 11, *t.GetObject(11)).toStdString());
  // Without a drop line the first row.
  v.SetInt32(static_cast<int32>(5u << 13));
  korvel::Message later(SINGLE_ADDRESS_VALUE_ARCHIVE_CODE);
  ASSERT_EQ(0, later.AddFlat(SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES, v));
  std::unique_ptr<QMimeData> second(CreateMimeData(9, korvel::String("s39"), later, QString()));
  // The pointer is over entry 14, but no move was sent, so the value must go to entry 12 in the
  // first row. Five seconds make 150 frames.
  EXPECT_TRUE(DropAt(t, *second, RowPoint(t, 14), false));
  gw.Deliver();
  EXPECT_EQ(150u, t.GetEntry(12)->GetTimeStampFrames());
  // A value that is not an integer is refused.
  ControlPointValue text("01:00:00:00");
  korvel::Message wrong(SINGLE_ADDRESS_VALUE_ARCHIVE_CODE);
  ASSERT_EQ(0, wrong.AddFlat(SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES, text));
  std::unique_ptr<QMimeData> third(CreateMimeData(9, korvel::String("s39"), wrong, QString()));
  const size_t uploads = gw.Only("upload").size();
  // The refusal is checked twice, by the event left unaccepted and by an upload count that does
  // not grow.
  EXPECT_FALSE(DropAt(t, *third, RowPoint(t, 14)));
  EXPECT_EQ(uploads, gw.Only("upload").size());
}

TEST_F(CueEntryDropsTest, TrackDragsSwapWithinTheDraggedRowsUnit) {
  CountingCueEntryTable t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  // Cells: unit 1 tracks 0..7 are cells 0..7 (keys 256..263), unit 2 cells 8..15 (512..519).
  const QPoint press = TrackPoint(t, 13, 2);
  // The entry is selected before the press so that the press acts on row 13 alone.
  SelectRowsInOrder(t, {13});
  t.RightMouseButtonPressed(t.GetRowForID(13), static_cast<int>(T::kColumnChannels), press);
  // The table used here counts drags, so the test can check that one started and then play the
  // events itself.
  ASSERT_EQ(1, t.drags);
  EXPECT_EQ(13, t.GetDraggedEntryID());
  // Cell 2 is the third track of unit 1, whose keys start at 256, hence 258.
  EXPECT_EQ(258, t.GetDraggedTrack());
  EXPECT_TRUE(t.findChildren<QMenu*>().isEmpty()) << "no value menu";

  struct Case {
    const char* name;
    QPoint at;
    bool sent;
  };
  // Each refused case breaks one condition for a swap. Cell 12 belongs to unit 2, cell 17 lies
  // past the sixteen tracks, and entry 11 is another row.
  const std::vector<Case> cases = {
      {"onto another unit", TrackPoint(t, 13, 12), false},
      {"onto itself", TrackPoint(t, 13, 2), false},
      {"past the tracks", TrackPoint(t, 13, 17), false},
      {"in another row", TrackPoint(t, 11, 4), false},
      {"onto track 5 of the unit", TrackPoint(t, 13, 4), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QMimeData mime;
    // The data stays empty because the table takes the entry and the track from its own drag
    // state; only the format has to be there.
    mime.setData(QString::fromLatin1(TrackAssignmentDrag::kMimeFormat), QByteArray());
    const size_t before = SentWhat(korvel::FourCC("Cueh")).size();
    // The drop is accepted even where no swap follows, so only the count of messages tells the
    // cases apart.
    EXPECT_TRUE(DropAt(t, mime, c.at, false)) << "taken in every case";
    EXPECT_EQ(before + (c.sent ? 1 : 0), SentWhat(korvel::FourCC("Cueh")).size());
  }
  const korvel::MessageRef swap = SentWhat(korvel::FourCC("Cueh")).back();
  int32 cue = -1, from = -1, to = -1;
  EXPECT_EQ(0, swap->FindInt32("cueid", cue));
  // The two values of the field are the dragged track and the target: cell 2 is 258 and cell 4 is
  // 260.
  EXPECT_EQ(0, swap->FindInt32("tplmchn", 0, from));
  EXPECT_EQ(0, swap->FindInt32("tplmchn", 1, to));
  EXPECT_EQ((std::vector<int32>{1, 258, 260}), (std::vector<int32>{cue, from, to}));
  EXPECT_EQ("Move Track Assignment", gw.batchNames.back());

  // Over the table the other rows dim; outside the dragged row no drop is offered; leaving ends it.
  QMimeData mime;
  mime.setData(QString::fromLatin1(TrackAssignmentDrag::kMimeFormat), QByteArray());
  QDragEnterEvent enter(TrackPoint(t, 13, 4), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(t.IsTrackDragOver());
  EXPECT_EQ(-1, t.GetDropRow()) << "no drop line";
  Save(t, "CueEntryTable_track_drag.png");
  // The pointer is still over the table but in the row of entry 11, so the move must be left
  // unaccepted while the drag stays alive for the next move.
  QDragMoveEvent outside(TrackPoint(t, 11, 4), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.viewport(), &outside);
  EXPECT_FALSE(outside.isAccepted());
  QDragMoveEvent inside(TrackPoint(t, 13, 5), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.viewport(), &inside);
  EXPECT_TRUE(inside.isAccepted());
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(t.viewport(), &leave);
  EXPECT_FALSE(t.IsTrackDragOver());

  // No drag from an unused track, a missing cue or a locked cue.
  struct NoDrag {
    const char* name;
    int32 id;
    int cell;
  };
  // Entry 11 is pointed at cue 3, the locked one, and delivered before the presses, so the table
  // already knows the new cue when they come.
  gw.SetNode("default/cuelists/4/I11", CueEntryArchive(3));
  gw.Deliver();
  for (const NoDrag& c : std::vector<NoDrag>{{"no track there", 13, 3},
                                            {"a cue not mirrored", 14, 2},
                                            {"a locked cue", 11, 2}}) {
    SCOPED_TRACE(c.name);
    const int drags = t.drags;
    SelectRowsInOrder(t, {c.id});
    t.RightMouseButtonPressed(t.GetRowForID(c.id), static_cast<int>(T::kColumnChannels),
                              TrackPoint(t, c.id, c.cell));
    // The count is taken anew for each case, so it must stay as it was before the press.
    EXPECT_EQ(drags, t.drags);
  }
}

}  // namespace
}  // namespace testing
}  // namespace vexo
