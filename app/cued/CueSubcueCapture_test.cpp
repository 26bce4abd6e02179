// Subcue capture from the mixer: request keys, answers written in place or for one cue, the
// search for an identical payload, the payload merge and the batch modification of one subcue.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/cued/CueCaptureTestSupport.h"
#include "app/db/SysexSubcueData.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::CaptureFixture;
using testing::LevelsOf;
using testing::LevelsPayload;

using Levels = std::map<korvel::int16, float>;
using Keys = std::vector<std::string>;

// Drives captures through a project session and checks what they leave behind. A capture test
// first puts subcues, cues and entries into the project, then starts a capture and reads the
// request keys that the transmitter recorded. Answers come back through AnswerAll, or straight
// through ControlPointValuesRequestResultsReturned where the key or the sets must be odd. The
// checks look at which subcue an entry plays, the levels in the payloads and the lines logged.
// Other tests call the key parser, the payload search, the merge and the batch modification
// directly, with no mixer answer involved.
class SubcueCaptureTest : public CaptureFixture {
 protected:
  // Subcue 1 "Band" (two levels) and 2 "Vox" (one), both type string "Levels"; subcue 7 an
  // externals subcue; cue 5 "Verse" plays 1, 2, 1 again and 7.
  void PutVerse() {
    PutSubcue(1, "Band", "Levels", LevelsPayload({{1, 0.1f}, {2, 0.2f}}));
    PutSubcue(2, "Vox", "Levels", LevelsPayload({{3, 0.3f}}));
    PutSubcue(7, "Lights", "Ext", LevelsPayload({}), 1);
    PutCue(5, "Verse");
    PutEntry(5, 1, 1);
    PutEntry(5, 2, 2);
    PutEntry(5, 3, 1);
    PutEntry(5, 4, 7);
  }
};

TEST_F(SubcueCaptureTest, CueRecaptureInPlaceAsksOncePerSubcueThenEndsAndLogsTheSummary) {
  PutVerse();
  ASSERT_EQ(0, project->UpdateAllSubcuesInCue(5, true, true, false));
  // Four entries give two requests: the second use of subcue 1 is folded into the first, and
  // subcue 7, an externals subcue, is not asked for. In US1:-1:5:-1: the fields are subcue 1, no
  // cue to copy for, counted for cue 5 and no requester.
  EXPECT_EQ((Keys{"US1:-1:5:-1:", "US2:-1:5:-1:", "ENDUCU5"}), transmitter.RequestKeys());
  // The end marker is queued as a request like the others, so two subcues leave three outstanding.
  EXPECT_EQ(3u, project->GetOutstandingRequests().GetNumItems());

  AnswerAll({{1, 0.9f}, {2, 0.8f}, {3, 0.7f}});
  EXPECT_EQ((Levels{{1, 0.9f}, {2, 0.8f}}), LevelsOf(Payload(1)));
  EXPECT_EQ((Levels{{3, 0.7f}}), LevelsOf(Payload(2)));
  EXPECT_EQ(1, CountLogged("Updated 2 subcues in cue 5: Verse"));
  EXPECT_EQ(0, CountLogged("Updated Subcue"));  // counted subcues log no line of their own
  EXPECT_TRUE(project->GetOutstandingRequests().IsEmpty());
  EXPECT_TRUE(project->GetCueUpdateCounts().IsEmpty());
}

TEST_F(SubcueCaptureTest, ACueWithoutEntriesOrAQuietRecaptureLogsNoSummary) {
  PutVerse();
  PutCue(8, "Empty");
  ASSERT_EQ(0, project->UpdateAllSubcuesInCue(8, true, true, false));
  EXPECT_TRUE(transmitter.RequestKeys().empty());

  ASSERT_EQ(0, project->UpdateAllSubcuesInCue(5, false, false, false));
  // Not in place turns the copy field to 5 and the end key to ENDUCD; quiet leaves the count field
  // at -1, so the answers are not counted for the cue.
  EXPECT_EQ((Keys{"US1:5:-1:-1:", "US2:5:-1:-1:", "ENDUCD5"}), transmitter.RequestKeys());
  // Called without a table, AnswerAll gives 0.25 for the points asked, which the level check below
  // depends on.
  AnswerAll();
  EXPECT_EQ(0, CountLogged("subcues in cue"));
  // The answers are still written: cue 5 now plays copies with the new values.
  EXPECT_NE(1, EntrySubcue(5, 1));
  EXPECT_EQ((Levels{{1, 0.25f}, {2, 0.25f}}), LevelsOf(Payload(EntrySubcue(5, 1))));
}

TEST_F(SubcueCaptureTest, BlanksOnlyAsksForTheEntriesWithoutAValue) {
  MixerParameterSubcueData data;
  MixerParameterValueTarget set;
  set.value = testing::FloatValue(0.5f);
  set.hasValue = true;
  ASSERT_EQ(0, data.entries.AddTail(NewMixerParameterEntry(IndexedBlockAddressSet(testing::Fader(1)), set)));
  ASSERT_EQ(0, data.entries.AddTail(
                   NewMixerParameterEntry(IndexedBlockAddressSet(testing::Fader(2)),
                                          MixerParameterValueTarget())));
  MessageRef plain = korvel::GetMessageFromPool();
  ASSERT_EQ(0, data.SaveToArchive(*plain));
  plain->what = 0;
  PutSubcue(3, "Half", "Levels", korvel::DeflateMessage(plain, 6, true));
  ASSERT_EQ(0, project->UpdateSubcue(3, -1, -1, -1, nullptr, true));
  ASSERT_EQ(1u, transmitter.RequestKeys().size());
  // Both faders are looked up, as an empty request would pass the check on fader 1 alone.
  const std::vector<ControlPointAddress> asked =
      testing::AddressesOf(*GetAddressSet(*transmitter.sent.back()));
  EXPECT_NE(asked.end(), std::find(asked.begin(), asked.end(), testing::Fader(2)));
  EXPECT_EQ(asked.end(), std::find(asked.begin(), asked.end(), testing::Fader(1)));
}

// Capture differences for cue 3 of a subcue that cues 3 and 5 share: cue 3 gets a subcue of its
// own (a new one, or one that already holds exactly the new payload); cue 5 keeps the old one.
TEST_F(SubcueCaptureTest, CaptureDifferencesCopiesASharedSubcueForOneCue) {
  for (const bool twinExists : {false, true}) {
    SCOPED_TRACE(twinExists ? "an identical subcue exists" : "no identical subcue");
    // Each case needs a project of its own, so the fixture is torn down and set up again by hand
    // inside the loop. The recorded requests and the answered counter are reset too, so that the
    // earlier case cannot reach the checks below.
    TearDown();
    SetUp();
    transmitter.sent.clear();
    answered = 0;
    const MessageRef old = LevelsPayload({{1, 0.1f}, {2, 0.2f}});
    PutSubcue(1, "Band", "Levels", old);
    PutCue(3, "Chorus");
    PutCue(5, "Verse");
    PutEntry(3, 1, 1, 1.5f);
    PutEntry(5, 1, 1);
    if (twinExists) {
      // The payload the answer will produce, made the same way the session makes it.
      MixerParameterSubcueData data;
      // The twin must match byte for byte after compression, so it starts from the same old
      // payload and takes the same update path; a payload with equal levels but built another way
      // might differ in its bytes.
      ASSERT_EQ(0, RestoreMixerPayload(old, data));
      ListAddressSet a;
      ListValueSet v;
      ASSERT_EQ(0, a.AddAddress(testing::Fader(1)));
      ASSERT_EQ(0, a.AddAddress(testing::Fader(2)));
      ASSERT_EQ(0, v.AddValue(testing::FloatValue(0.25f)));
      ASSERT_EQ(0, v.AddValue(testing::FloatValue(0.25f)));
      ASSERT_EQ(0, data.UpdateFromControlPoints(a, v, true, nullptr, nullptr));
      MessageRef plain = korvel::GetMessageFromPool();
      ASSERT_EQ(0, data.SaveToArchive(*plain));
      plain->what = 0;
      PutSubcue(9, "Twin", "Levels", korvel::DeflateMessage(plain, 6, true));
    }
    ASSERT_EQ(0, project->UpdateAllSubcuesInCue(3, false, true, false));
    EXPECT_EQ((Keys{"US1:3:3:-1:", "ENDUCD3"}), transmitter.RequestKeys());
    AnswerAll();

    const korvel::int32 mine = EntrySubcue(3, 1);
    EXPECT_EQ(1, EntrySubcue(5, 1));
    EXPECT_EQ((Levels{{1, 0.1f}, {2, 0.2f}}), LevelsOf(Payload(1)));
    EXPECT_EQ((Levels{{1, 0.25f}, {2, 0.25f}}), LevelsOf(Payload(mine)));
    if (twinExists) {
      EXPECT_EQ(9, mine);
      EXPECT_EQ(2u, SubcueIDs().size());
    } else {
      EXPECT_NE(1, mine);
      EXPECT_EQ("Chorus: Levels", SubcueName(mine));
    }
    // The re-pointed entry keeps its other fields.
    VexoSubcueEntry entry;
    ASSERT_TRUE(ReadObject(project->GetDataNode("vtproj/default/cues/3/1"), entry));
    EXPECT_FLOAT_EQ(1.5f, entry.GetWaitTime());
    EXPECT_EQ(1, CountLogged("Captured differences for 1 subcues in cue 3: Chorus"));
  }
}

TEST_F(SubcueCaptureTest, ACaptureOfASubcueThatNowHoldsThePayloadItselfRepointsNothing) {
  // Subcue 1, shared, already holds what the mixer answers: the copy search finds subcue 1.
  MixerParameterSubcueData data;
  const MessageRef start = LevelsPayload({{1, 0.25f}});
  ASSERT_EQ(0, RestoreMixerPayload(start, data));
  MessageRef plain = korvel::GetMessageFromPool();
  ASSERT_EQ(0, data.SaveToArchive(*plain));
  plain->what = 0;
  PutSubcue(1, "Band", "Levels", korvel::DeflateMessage(plain, 6, true));
  PutCue(3, "Chorus");
  PutCue(5, "Verse");
  PutEntry(3, 1, 1);
  PutEntry(5, 1, 1);
  ASSERT_EQ(0, project->UpdateSubcue(1, 3, -2, -1, nullptr, false));
  AnswerAll();
  EXPECT_EQ(1, EntrySubcue(3, 1));
  EXPECT_EQ((std::vector<std::string>{"1"}), SubcueIDs());
}

// The requester of a progress-keyed re-capture hears 'Crez' whatever happened to the subcue;
// an answer without its sets, or without a requester, tells nobody.
TEST_F(SubcueCaptureTest, ProgressRepliesFollowEveryAnswerWithBothSets) {
  struct Case {
    const char* name;
    bool deleteFirst;
    bool withSets;
    bool withRequester;
    int progressReplies;
    bool written;
  };
  // A deleted subcue still yields one reply with nothing written, while a missing requester yields
  // none although the level is written, so reply and write are checked apart.
  const Case cases[] = {
      {"answered", false, true, true, 1, true},
      {"subcue deleted meanwhile", true, true, true, 1, false},
      {"answer without sets", false, false, true, 0, false},
      {"no requester", false, true, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    transmitter.sent.clear();
    answered = 0;
    testing::TestConsole* console = AddConsole("10.0.0.2");
    PutSubcue(1, "Band", "Levels", LevelsPayload({{1, 0.1f}}));
    const long requester = c.withRequester ? atol(console->GetSessionIDString()) : -1;
    ASSERT_EQ(0, project->UpdateSubcue(1, -1, -1, requester, "abc", false));
    const std::string key = transmitter.RequestKeys().at(0);
    EXPECT_EQ(std::string("US1:-1:-1:") + std::to_string(requester) + ":PROG_abc", key);
    if (c.deleteFirst) {
      ASSERT_EQ(0, project->RemoveDataNodes("vtproj/default/subcues/1"));
    }
    if (c.withSets) {
      AnswerAll({{1, 0.6f}});
    } else {
      project->ControlPointValuesRequestResultsReturned(key.c_str(), nullptr, nullptr);
    }
    const std::vector<MessageRef> replies = console->Received(korvel::FourCC("Crez"));
    ASSERT_EQ(static_cast<size_t>(c.progressReplies), replies.size());
    if (!replies.empty()) {
      EXPECT_EQ("abc", testing::FirstString(*replies[0], "progkey"));
    }
    if (!c.deleteFirst) {
      EXPECT_EQ(c.written ? 0.6f : 0.1f, LevelsOf(Payload(1))[1]);
    }
  }
}

TEST_F(SubcueCaptureTest, MalformedKeysChangeNothing) {
  PutVerse();
  const MessageRef before = Payload(1);
  ListAddressSet a;
  ListValueSet v;
  ASSERT_EQ(0, a.AddAddress(testing::Fader(1)));
  ASSERT_EQ(0, v.AddValue(testing::FloatValue(0.9f)));
  // Some of these keys still parse: US alone reads as subcue 0, as the key test below allows, and
  // since no subcue 0 exists nothing is written. XX1 is well formed apart from its prefix.
  for (const char* key : {"ENDUC", "ENDUCU", "US", "US:::", "USx:y", "XX1:-1:-1:-1:", ""}) {
    SCOPED_TRACE(key);
    project->ControlPointValuesRequestResultsReturned(key, &a, &v);
  }
  EXPECT_EQ(0, CountLogged("subcues in cue"));
  // Comparing the message pointers is stricter than comparing levels: it also catches a payload
  // that was replaced by an equal one.
  EXPECT_EQ(before(), Payload(1)());
  // A deck subcue passes the capturable test, but its answer leaves its own payload alone.
  PutSubcue(4, "Deck", "Decks", LevelsPayload({{1, 0.1f}}), 3);
  const MessageRef deck = Payload(4);
  project->ControlPointValuesRequestResultsReturned("US4:-1:-1:-1:", &a, &v);
  EXPECT_EQ(deck(), Payload(4)());
}

TEST(SubcueUpdateKeyTest, KeysReadBackAsWritten) {
  struct Case {
    const char* text;
    unsigned long subcue;
    long copy, count, requester;
    const char* rest;
  };
  // An empty field is skipped, not read as missing: US12::3 gives copy cue 3, not count cue 3.
  // Fields absent at the end fall back to -1, and the last one is taken whole, so the colon in
  // PROG_a:b survives.
  const Case cases[] = {
      {"US12:-1:5:-1:", 12, -1, 5, -1, ""},
      {"US12:3:-2:7:PROG_a:b", 12, 3, -2, 7, "PROG_a:b"},
      {"US12::3", 12, 3, -1, -1, ""},
      {"US", 0, -1, -1, -1, ""},
      {"US99999999999999999999999999999999999:1", 0, 1, -1, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SubcueUpdateKey key;
    ASSERT_TRUE(ParseSubcueUpdateKey(c.text, key));
    // A 0 in the table leaves the id unchecked. For the overlong number the test settles just that
    // the key parses and that the copy cue after it is still read as 1.
    if (c.subcue != 0) {
      EXPECT_EQ(c.subcue, key.subcueID);
    }
    EXPECT_EQ(c.copy, key.copyCue);
    EXPECT_EQ(c.count, key.countCue);
    EXPECT_EQ(c.requester, key.requester);
    EXPECT_STREQ(c.rest, key.rest.Cstr());
  }
  SubcueUpdateKey key;
  EXPECT_FALSE(ParseSubcueUpdateKey("ENDUCU5", key));
  key.subcueID = 4;
  key.copyCue = 2;
  // The prefix PROG_ is added on writing, so the caller passes the bare progress key. Unset fields
  // are written out as -1, since empty ones would be skipped on reading and shift the rest.
  EXPECT_STREQ("US4:2:-1:-1:PROG_k", MakeSubcueUpdateKey(key, "k").Cstr());
}

// FindOrCreateSubcue shares a subcue only for the same compressed bytes and type string.
TEST_F(SubcueCaptureTest, AnIdenticalPayloadIsFoundOnlyByItsCompressedBytesAndTypeString) {
  const MessageRef stored = LevelsPayload({{1, 0.5f}});
  MessageRef plain = korvel::GetMessageFromPool(0);
  ASSERT_EQ(0, plain->AddFloat("x", 1.0f));
  PutSubcue(1, "Band", "Levels", stored);
  PutSubcue(2, "Raw", "Levels", plain);
  PutCue(6, "Bridge");
  Message selector;
  ASSERT_EQ(0, selector.AddString(korvel::PR_NAME_KEYS, "vtproj/default/cues/6"));
  struct Case {
    const char* name;
    MessageRef payload;
    const char* typeString;
    bool shared;
  };
  // The last case has the same content and type string as subcue 2, yet gets a new subcue, because
  // a payload that is not compressed offers no compressed bytes to compare.
  const Case cases[] = {
      {"same bytes", LevelsPayload({{1, 0.5f}}), "Levels", true},
      {"other type string", LevelsPayload({{1, 0.5f}}), "Other", false},
      {"neither compressed", korvel::GetMessageFromPool(*plain), "Levels", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const korvel::int32 id = project->FindOrCreateSubcue(testing::kAllPayloads, c.payload,
                                                         selector, c.typeString, nullptr);
    ASSERT_GE(id, 0);
    if (c.shared) {
      EXPECT_EQ(1, id);
    } else {
      EXPECT_GT(id, 2);
      EXPECT_EQ(std::string("Bridge: ") + c.typeString, SubcueName(id));
    }
  }
}

// Builds a compressed externals payload with one entry per comment. The what code is a parameter
// so that a test can pass one the merge does not know. EXPECT is used because the ASSERT macros
// return without a value, which a function returning a payload cannot do.
MessageRef ExternalsPayload(std::vector<const char*> comments, korvel::uint32 what = 1) {
  SysexSubcueData data;
  for (const char* c : comments) {
    SysexEntryRef e(new SysexEntry);
    e->comment = c;
    EXPECT_EQ(0, data.GetEntries().AddTail(e));
  }
  MessageRef plain = korvel::GetMessageFromPool();
  EXPECT_EQ(0, data.SaveToArchive(*plain));
  plain->what = what;
  return korvel::DeflateMessage(plain, 6, true);
}

TEST_F(SubcueCaptureTest, MergingAppendsCapturedEntriesAndKeepsAnUnknownPayload) {
  const MessageRef merged = project->UpdateSubcueDataWithNewSubcueData(
      ExternalsPayload({"a", "b"}), ExternalsPayload({"c"}));
  ASSERT_TRUE(merged.IsValid());
  EXPECT_EQ(1u, merged->what);
  SysexSubcueData data;
  ASSERT_EQ(0, data.SetFromArchive(*korvel::InflateMessage(merged)));
  ASSERT_EQ(3u, data.GetEntries().GetNumItems());
  EXPECT_STREQ("c", data.GetEntries()[2]->comment.Cstr());

  // Code 9 is not one the merge knows. The pointer check shows that the existing payload comes
  // back as the same message, with the captured entry dropped.
  const MessageRef unknown = ExternalsPayload({"a"}, 9);
  EXPECT_EQ(unknown(),
            project->UpdateSubcueDataWithNewSubcueData(unknown, ExternalsPayload({"c"}))());
  // Without an existing payload there is nothing to merge into, and the captured message itself is
  // returned. AddSubcueEntryCallback relies on this when a cue has no subcue of the type string
  // yet.
  const MessageRef captured = ExternalsPayload({"c"});
  EXPECT_EQ(captured(), project->UpdateSubcueDataWithNewSubcueData(MessageRef(), captured)());

  // Mixer settings: the captured points replace the existing ones of the same category.
  const MessageRef mixed = project->UpdateSubcueDataWithNewSubcueData(
      LevelsPayload({{1, 0.1f}, {2, 0.2f}}), LevelsPayload({{2, 0.9f}}));
  EXPECT_EQ(0u, mixed->what);
  EXPECT_EQ(0.9f, LevelsOf(mixed)[2]);
}

// A batch modification of subcue 12, which two entries share: reached through cue 3 it is copied
// for that cue; selected directly it is changed in place.
TEST_F(SubcueCaptureTest, BatchModificationCopiesASharedSubcueReachedThroughACue) {
  struct Case {
    long cue;
    const char* line;
    bool copied;
  };
  const Case cases[] = {
      {3, "Batch-Updated Subcue #40 (was #12): Band levels", true},
      {-1, "Batch-Updated Subcue #12: Band levels", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TearDown();
    SetUp();
    PutSubcue(12, "Band levels", "Levels", LevelsPayload({{1, 0.1f}, {2, 0.2f}}));
    // Subcue 39 pins the number of the next created subcue to 40, which the expected log line
    // spells out.
    PutSubcue(39, "Other", "Other", LevelsPayload({{5, 0.5f}}));
    PutCue(3, "Chorus");
    PutCue(4, "Verse");
    PutEntry(3, 1, 12);
    PutEntry(4, 1, 12);
    // The address pattern below is written with keywords, so a translator has to be in place as
    // the default before FromString runs; it lasts until the end of this loop pass.
    testing::ScopedDefaultTranslator translator(&testing::KeywordTranslator());
    korvel::Queue<IndexedBlockAddressSet> bases;
    IndexedBlockAddressSet everyLevel;
    ASSERT_EQ(0, everyLevel.FromString("Input * Level", true));
    ASSERT_EQ(0, bases.AddTail(everyLevel));
    // Cue -1 means that the subcue was selected directly and is changed in place although two
    // entries share it; with cue 3 the sharing forces a copy.
    ASSERT_EQ(0, project->DoFilterCPsAux(12, c.cue, MIXER_BATCH_DELETE, false, bases, "", 5));
    EXPECT_EQ(1, CountLogged(c.line));
    const korvel::int32 now = EntrySubcue(3, 1);
    EXPECT_EQ(c.copied ? 40 : 12, now);
    EXPECT_TRUE(LevelsOf(Payload(now)).empty());
    EXPECT_EQ(12, EntrySubcue(4, 1));
    // The delete takes out both levels, since the pattern covers faders 1 and 2. With a copy, the
    // two must survive in subcue 12; changed in place, it is left with none.
    EXPECT_EQ(c.copied ? 2u : 0u, LevelsOf(Payload(12)).size());
  }
}

TEST_F(SubcueCaptureTest, AnUnreadableAddressSetStopsTheBatchModification) {
  PutSubcue(12, "Band levels", "Levels", LevelsPayload({{1, 0.1f}}));
  const MessageRef before = Payload(12);
  MessageRef request = korvel::GetMessageFromPool(korvel::FourCC("Cuep"));
  ASSERT_EQ(0, request->AddString(korvel::PR_NAME_KEYS, "vtproj/default/subcues/12"));
  MessageRef junk = korvel::GetMessageFromPool(korvel::FourCC("junk"));
  ASSERT_EQ(0, junk->AddString("x", "y"));
  ASSERT_EQ(0, request->AddMessage("ibases", junk));
  // One unreadable set ends the whole operation before the subcue is changed, which is why the
  // payload pointer checked below must still be the same.
  ASSERT_NE(0, project->DoFilterCPs(*request));
  EXPECT_EQ(1, CountLogged("DoFilterCPs:  Error restoring IndexedBlockAddressSet 0"));
  EXPECT_EQ(before(), Payload(12)());
}

}  // namespace
}  // namespace vexo
