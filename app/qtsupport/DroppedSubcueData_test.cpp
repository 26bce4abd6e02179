/*
 * Checks the way from drag data to gateway commands, using a fake project gateway that records
 * calls and the Messages sent. The parsing tests wrap hand-built Messages in the program's drag
 * format and look at acceptance, out parameters and the inflated payload. The upload tests compare
 * recorded call sequences, command codes and fields, so a changed order or an extra command shows
 * up. The last test joins both halves by uploading what the parser made from a widget drop.
 */
#include "app/qtsupport/DroppedSubcueData.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <memory>
#include <string>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/DroppedSubcueDataTestSupport.h"
#include "app/qtsupport/FakeProjectGatewayTestSupport.h"
#include "app/util/SetsCommand.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

using namespace vexo;
using vexo::testing::Drag;
using vexo::testing::StoredPayload;
using vexo::testing::WidgetValueArchive;

namespace {

// The starting values of batch, suffix and deck differ from what a successful parse writes, so a
// parser that forgets to set one of them is caught. After a failure, "untouched" shows that the
// batch name was left alone.
struct Material {
  status_t status = korvel::B_ERROR;
  QString batch = "untouched";
  korvel::String suffix = "x", name = "x";
  korvel::MessageRef payload;
  bool deck = true, dragged = false;
};

// The unit passed as 0 has no effect, as the parser ignores that parameter.
Material Parse(const QMimeData& mime) {
  Material m;
  m.status = ParseDroppedSubcueData(mime, m.batch, m.suffix, m.name, m.payload, 0, m.deck,
                                    m.dragged);
  return m;
}

std::string Field(const korvel::Message& msg, const char* name) {
  korvel::String s;
  return msg.FindString(name, s) == korvel::B_NO_ERROR ? s.Cstr() : "<none>";
}

}  // namespace

// Each row pairs the code a drop arrives with and the type it must leave with: 'dbou' and 1 both
// end as type 1, and only the dragged flag tells them apart. The externals and SyncMap rows also
// guard the order of the kind tests in the parser, since the mixer settings test would accept them
// too.
TEST(DroppedSubcueData, EachKindBecomesItsDeflatedPayload) {
  struct Case {
    const char* label;
    korvel::Message dropped;
    const char* batch;
    uint32 type;
    bool dragged;
    const char* name;  // null: not checked
  };
  const Case cases[] = {
      {"widget values", WidgetValueArchive(), "Create Mixer Settings Subcue", 0, true, nullptr},
      {"dragged externals", StoredPayload(korvel::FourCC("dbou")), "Create Externals Subcue", 1,
       true, "Externals"},
      {"stored externals", StoredPayload(1), "Create Externals Subcue", 1, false, "Externals"},
      {"dragged SyncMap", StoredPayload(korvel::FourCC("dbov")), "Create SyncMap Subcue", 2, true,
       "SyncMap Data"},
      {"stored SyncMap", StoredPayload(2), "Create SyncMap Subcue", 2, false, "SyncMap Data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto mime = Drag(c.dropped);
    ASSERT_NE(mime, nullptr);
    bool canDragged = !c.dragged;
    EXPECT_TRUE(CanParseAsDroppedSubcueData(*mime, canDragged));
    const Material m = Parse(*mime);
    // An ASSERT leaves the whole test, so rows after a failed one are not run; the trace label
    // names the row that stopped it.
    ASSERT_EQ(m.status, korvel::B_NO_ERROR);
    EXPECT_EQ(m.batch.toStdString(), c.batch);
    EXPECT_EQ(m.dragged, c.dragged);
    EXPECT_FALSE(m.deck);
    EXPECT_TRUE(m.suffix.IsEmpty());
    if (c.name != nullptr) {
      EXPECT_STREQ(m.name.Cstr(), c.name);
    }
    ASSERT_TRUE(m.payload.IsValid());
    EXPECT_EQ(m.payload->what, c.type);
    EXPECT_TRUE(m.payload->HasName(korvel::GetZLibFieldName().Cstr()));  // kept deflated
    // Inflating must give back the same type. For mixer settings the restore below also shows that
    // the values, and not just the code, survived deflating.
    const korvel::MessageRef plain = korvel::InflateMessage(m.payload);
    ASSERT_TRUE(plain.IsValid());
    EXPECT_EQ(plain->what, c.type);
    if (c.type == kSubcueTypeMixerSettings) {
      MixerParameterSubcueData restored;
      ASSERT_EQ(restored.SetFromArchive(*plain), korvel::B_NO_ERROR);
      EXPECT_EQ(restored.GetSize(), 2u);  // both faders, the short value set repeating
    }
  }
}

TEST(DroppedSubcueData, MixerSettingsTestDependsOnHeaderOnly) {
  // Whatever the code, a valid header accepts; only 'vt4v' and 'dbon' count as dragged.
  korvel::Message odd(korvel::FourCC("zzzz"));
  (void)odd.AddInt32("n", 1);
  // Starts true so that the false expected for 'zzzz' must have been written by the call.
  bool dragged = true;
  auto mime = Drag(odd);
  EXPECT_TRUE(CanParseMixerSettingsFrom(*mime, dragged));
  EXPECT_FALSE(dragged);
  // The temporary drag data lives until the end of the full expression, so it outlasts the call
  // that reads it.
  EXPECT_TRUE(CanParseMixerSettingsFrom(*Drag(WidgetValueArchive()), dragged));
  EXPECT_TRUE(dragged);
  // The externals and SyncMap tests refuse it and leave the flag alone.
  dragged = true;
  // The same drag data that passed as mixer settings is used again, since these two tests compare
  // the Message's code and know nothing of 'zzzz'.
  EXPECT_FALSE(CanParseSysexSubcueDataFrom(*mime, dragged));
  EXPECT_FALSE(CanParseSyncMapDataFrom(*mime, dragged));
  EXPECT_TRUE(dragged);
}

TEST(DroppedSubcueData, RefusesWhatCannotBecomeASubcue) {
  korvel::Message noValues(korvel::FourCC("zzzz"));
  (void)noValues.AddInt32("n", 1);
  QMimeData plainText;
  plainText.setText("hello");
  QMimeData badHeader;
  // The format name is the right one here, so the refusal has to come from the header bytes
  // themselves.
  badHeader.setData(VT4_DRAG_DROP_MIME_TYPE, QByteArray("v4dx0123456789012345678", 23));
  QMimeData truncated;
  const auto good = Drag(WidgetValueArchive());
  const QByteArray bytes = good->data(VT4_DRAG_DROP_MIME_TYPE);
  // Cutting 20 bytes off the end leaves the header whole but the Message unreadable. That is why
  // this case is acceptable to the header test and still fails to parse.
  truncated.setData(VT4_DRAG_DROP_MIME_TYPE, bytes.left(bytes.size() - 20));

  // The two acceptable rows pass the mixer settings test and fail in its parser, one for want of
  // values and the other for want of a readable Message. The other two rows match no kind at all.
  const struct {
    const char* label;
    const QMimeData* mime;
    bool acceptable;  // CanParseAsDroppedSubcueData's answer
  } cases[] = {
      {"unknown code without values", Drag(noValues).release(), true},
      {"not our format", &plainText, false},
      {"bad header", &badHeader, false},
      {"truncated message", &truncated, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    bool dragged = false;
    EXPECT_EQ(CanParseAsDroppedSubcueData(*c.mime, dragged), c.acceptable);
    const Material m = Parse(*c.mime);
    EXPECT_EQ(m.status, korvel::B_ERROR);
    EXPECT_EQ(m.batch, QString("untouched"));
    EXPECT_FALSE(m.payload.IsValid());
  }
  // The table holds plain pointers and the first one was released from its owner, so it is deleted
  // here. The loop uses only EXPECT checks, which do not return early and skip this line.
  delete cases[0].mime;
}

TEST(DroppedSubcueData, LowestTapeloomUnit) {
  EXPECT_EQ(GetLowestTapeloomUnitFromConfig(nullptr, 5), 5);
  Config empty;
  EXPECT_EQ(GetLowestTapeloomUnitFromConfig(&empty, 5), 5);
  Config config;
  IndexRangeSet units;
  ASSERT_EQ(units.AddRange(IndexRange(3, 4)), korvel::B_NO_ERROR);
  // The lowest unit sits in the range added second, so reading only the first range added would
  // give 3 and fail.
  ASSERT_EQ(units.AddRange(IndexRange(1, 1)), korvel::B_NO_ERROR);
  ASSERT_EQ(config.GetSingleMappings().Put(ControlPointAddress(kz::Tapeloom), units),
            korvel::B_NO_ERROR);
  EXPECT_EQ(GetLowestTapeloomUnitFromConfig(&config, 0), 1);
  // Here the address is mapped but its set has no ranges, which takes a different condition from
  // the missing mapping above and must also yield the default.
  Config noRanges;
  ASSERT_EQ(noRanges.GetSingleMappings().Put(ControlPointAddress(kz::Tapeloom), IndexRangeSet()),
            korvel::B_NO_ERROR);
  EXPECT_EQ(GetLowestTapeloomUnitFromConfig(&noRanges, 2), 2);
}

TEST(DroppedSubcueData, SubcueWithEntrySendsItsCommandsInOneBatch) {
  // The payloads are empty Messages, because the upload looks only at their what code and passes
  // the content on.
  const korvel::MessageRef mixer = korvel::DeflateMessage(
      korvel::MessageRef(new korvel::Message(kSubcueTypeMixerSettings)), 6, true);
  const korvel::MessageRef sync = korvel::DeflateMessage(
      korvel::MessageRef(new korvel::Message(kSubcueTypeSyncMap)), 6, true);
  vexo::testing::FakeProjectGateway gateway;
  ASSERT_EQ(UploadNewSubcueWithEntry(&gateway, "Create Mixer Settings Subcue", "", "Vox", mixer,
                                     12, false, false),
            korvel::B_NO_ERROR);
  // The numbers are the codes of 'CueL' and 'CueU' written out, so the test also pins the values
  // of the command constants.
  const std::vector<std::string> mixerCalls = {"begin Create Mixer Settings Subcue",
                                               "send " + std::to_string(0x4375654c),
                                               "send " + std::to_string(0x43756555), "end"};
  EXPECT_EQ(gateway.calls, mixerCalls);
  ASSERT_EQ(gateway.sent.size(), 2u);
  const korvel::Message& add = *gateway.sent[0];
  EXPECT_EQ(Field(add, "!SnKy"), "default/cues/12");
  EXPECT_EQ(Field(add, "ststr"), "Mixer Settings");
  EXPECT_EQ(Field(add, "autoname"), "Vox");
  EXPECT_FALSE(add.HasName("replacesubbytype"));
  korvel::MessageRef capdata;
  ASSERT_EQ(add.FindMessage("capdata", capdata), korvel::B_NO_ERROR);
  // Compares pointers: the command carries the very Message that was passed in, not a rebuilt one.
  EXPECT_EQ(capdata(), mixer());
  const korvel::Message& update = *gateway.sent[1];
  EXPECT_EQ(Field(update, "!SnKy"), "default/subcues/%lgid=default_subcues%");
  bool quiet = false, blanks = false;
  EXPECT_EQ(update.FindBool("uquiet", quiet), korvel::B_NO_ERROR);
  EXPECT_EQ(update.FindBool("ublanks", blanks), korvel::B_NO_ERROR);
  EXPECT_TRUE(quiet && blanks);
  EXPECT_EQ(gateway.batchNames, std::vector<std::string>{"Create Mixer Settings Subcue"});

  // SyncMap into the cue made last in the batch, replacing by type: 'CueL' alone.
  vexo::testing::FakeProjectGateway second;
  // deckFlag is true here, yet no 'Cuei' follows, because that command needs a deck payload as
  // well as the flag.
  ASSERT_EQ(UploadNewSubcueWithEntry(&second, "Create SyncMap Subcue", "", "SyncMap Data", sync,
                                     -1, true, true),
            korvel::B_NO_ERROR);
  ASSERT_EQ(second.sent.size(), 1u);
  EXPECT_EQ(second.sent[0]->what, PROJECT_COMMAND_NEW_SUBCUE_WITH_ENTRY);
  EXPECT_EQ(Field(*second.sent[0], "!SnKy"), "default/cues/%lgid=default_cues%");
  EXPECT_EQ(Field(*second.sent[0], "ststr"), "SyncMap");
  bool replace = true;
  EXPECT_EQ(second.sent[0]->FindBool("replacesubbytype", replace), korvel::B_NO_ERROR);
  EXPECT_FALSE(replace);

  // A deck payload with the deck flag initialises the new subcue's deck node; the suffix follows
  // the type name.
  const korvel::MessageRef deck = korvel::DeflateMessage(
      korvel::MessageRef(new korvel::Message(kSubcueTypeTapeloomDeck)), 9, true);
  vexo::testing::FakeProjectGateway third;
  ASSERT_EQ(UploadNewSubcueWithEntry(&third, "Create Tape Loom Deck Subcue", " (2,*)", "Deck",
                                     deck, 3, true, false),
            korvel::B_NO_ERROR);
  ASSERT_EQ(third.sent.size(), 2u);
  EXPECT_EQ(Field(*third.sent[0], "ststr"), "Tape Loom Deck (2,*)");
  EXPECT_EQ(third.sent[1]->what, PROJECT_COMMAND_INIT_DECK_DATA);
  // The deck node is addressed below the subcue made by the first command, so the placeholder path
  // gets "/scd" appended.
  EXPECT_EQ(Field(*third.sent[1], "!SnKy"), "default/subcues/%lgid=default_subcues%/scd");
}

TEST(DroppedSubcueData, SendFailureStillEndsTheBatch) {
  vexo::testing::FakeProjectGateway gateway;
  gateway.SetConnected(false);
  const korvel::MessageRef mixer = korvel::DeflateMessage(
      korvel::MessageRef(new korvel::Message(kSubcueTypeMixerSettings)), 6, true);
  EXPECT_EQ(UploadNewSubcueWithEntry(&gateway, "B", "", "", mixer, 1, false, false),
            korvel::B_ERROR);
  // Nothing was sent, yet begin is matched by end; a batch left open would show up as a missing
  // "end".
  EXPECT_EQ(gateway.calls, (std::vector<std::string>{"begin B", "end"}));
  EXPECT_EQ(UploadNewCueWithSubcue(&gateway, "C", "", "", mixer, 4, 0, false), korvel::B_ERROR);
  // Two begins in total, one for each upload. In the second call the cue upload fails, so the
  // nested subcue upload with its own begin is not reached.
  EXPECT_EQ(gateway.Only("begin").size(), 2u);
  EXPECT_EQ(gateway.Only("end").size(), 2u);
}

TEST(DroppedSubcueData, NewCueWithSubcue) {
  // A real drop: a widget's values become a new cue, auto-named, placed before entry 0 of list 4.
  const auto mime = Drag(WidgetValueArchive());
  const Material m = Parse(*mime);
  ASSERT_EQ(m.status, korvel::B_NO_ERROR);
  vexo::testing::FakeProjectGateway gateway;
  ASSERT_EQ(UploadNewCueWithSubcue(&gateway, m.batch, m.suffix, "", m.payload, 4, 0, m.deck),
            korvel::B_NO_ERROR);
  // The second begin and first end belong to the nested subcue upload. 'CueM' comes after that
  // inner end but before the outer one, so placing the cue stays in the same batch, and only one
  // batch name is recorded.
  const std::vector<std::string> calls = {
      "begin Create Mixer Settings Subcue", "upload default/cues/",
      "begin Create Mixer Settings Subcue", "send " + std::to_string(0x4375654c),
      "send " + std::to_string(0x43756555), "end",
      "send " + std::to_string(0x4375654d), "end"};
  EXPECT_EQ(gateway.calls, calls);
  EXPECT_EQ(gateway.batchNames, std::vector<std::string>{"Create Mixer Settings Subcue"});
  // The uploaded cue archive is counted in sent too: it is entry 0, followed by 'CueL', 'CueU' and
  // 'CueM'.
  ASSERT_EQ(gateway.sent.size(), 4u);
  EXPECT_EQ(Field(*gateway.sent[0], "autoname"), "Cue");
  EXPECT_EQ(gateway.uploadFlags, std::vector<uint32>{0});
  EXPECT_EQ(gateway.uploadBefore, std::vector<std::string>{""});
  EXPECT_EQ(Field(*gateway.sent[3], "addbefore"), "I0");
  EXPECT_EQ(Field(*gateway.sent[3], "!SnKy"), "default/cuelists/4");
  // The server made the cue.
  EXPECT_NE(gateway.Node("default/cues/1"), nullptr);

  // Named, in no cue list, no position: no 'CueM', no "autoname", success after the subcue.
  vexo::testing::FakeProjectGateway other;
  ASSERT_EQ(UploadNewCueWithSubcue(&other, m.batch, m.suffix, "Lead", m.payload, -1, -1, false),
            korvel::B_NO_ERROR);
  // The cue archive, 'CueL' and 'CueU' make three; a fourth would mean that a negative list ID
  // still placed the cue.
  ASSERT_EQ(other.sent.size(), 3u);
  EXPECT_EQ(Field(*other.sent[0], "autoname"), "<none>");
  EXPECT_EQ(other.Only("send " + std::to_string(0x4375654d)).size(), 0u);

  // In a list, no position: 'CueM' without "addbefore".
  vexo::testing::FakeProjectGateway third;
  ASSERT_EQ(UploadNewCueWithSubcue(&third, m.batch, m.suffix, "Lead", m.payload, 9, -1, false),
            korvel::B_NO_ERROR);
  // The cue is named and the list ID is 9, so 'CueM' is again entry 3, now without a position
  // field.
  ASSERT_EQ(third.sent.size(), 4u);
  EXPECT_FALSE(third.sent[3]->HasName("addbefore"));
  EXPECT_EQ(Field(*third.sent[3], "!SnKy"), "default/cuelists/9");
}
