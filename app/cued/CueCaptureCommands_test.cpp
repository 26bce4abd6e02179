// The capture and query commands as consoles send them: re-capture by type with its progress
// replies, cancelling by programming key, overwriting and adding captures, the queries and the
// removal of entries of known mixer subcue types.
#include <gtest/gtest.h>

#include "app/cued/CueCaptureProtocol.h"
#include "app/cued/CueCaptureTestSupport.h"
#include "app/db/VexoSubcueTypeHeader.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::PR_NAME_KEYS;
using testing::CaptureFixture;
using testing::Command;
using testing::LevelsOf;
using testing::LevelsPayload;
using testing::TestConsole;

using Levels = std::map<korvel::int16, float>;
using Keys = std::vector<std::string>;

// Adds one console to the capture fixture. Its session ID is kept because the keys of re-capture
// requests contain it, so the expected keys are built from it.
class CaptureCommandTest : public CaptureFixture {
 protected:
  void SetUp() override {
    CaptureFixture::SetUp();
    console = AddConsole("10.0.0.3");
    consoleID = console->GetSessionIDString();
  }
  // Subcue 1 "Band" (type string "Mix"), which cues 3 "Chorus" and 4 "Verse" share, and subcue
  // 2 "Fx" (type string "Ext", externals) in cue 3.
  void PutSharedBand() {
    PutSubcue(1, "Band", "Mix", LevelsPayload({{1, 0.1f}}));
    PutSubcue(2, "Fx", "Ext", LevelsPayload({{9, 0.9f}}), 1);
    PutCue(3, "Chorus");
    PutCue(4, "Verse");
    // The arguments are cue, entry, subcue and wait time. The 2.5 is read back later to show that
    // replacing a subcue leaves the rest of the entry alone.
    PutEntry(3, 1, 1, 2.5f);
    PutEntry(3, 2, 2);
    PutEntry(4, 1, 1);
  }
  // Adds to the message that was passed in and hands the same one back, so calls can be nested to
  // fill several fields of one command.
  MessageRef WithStrings(MessageRef msg, const char* field, std::vector<const char*> values) {
    for (const char* v : values) EXPECT_EQ(0, msg->AddString(field, v));
    return msg;
  }
  // The request numbers the project session received, by code, in order.
  std::vector<korvel::uint32> RequestCodes() const {
    std::vector<korvel::uint32> out;
    for (const auto& r : project->requests) out.push_back(r.what);
    return out;
  }

  TestConsole* console = nullptr;
  std::string consoleID;
};

TEST_F(CaptureCommandTest, RecaptureByTypeForEachCueRepliesWithTheCountThenOnceADone) {
  PutSharedBand();
  // One command covers both cues through the wildcard, and its type string picks only "Mix",
  // leaving subcue 2 in cue 3 alone.
  console->Send(WithStrings(
      WithStrings(Command(CUE_COMMAND_RECAPTURE_BY_TYPE_FOR_CUES, {"default/cues/*"}), "ststr",
                  {"Mix"}),
      "progkey", {"abc"}));
  // The cue is the second part of each key, so the two cues give two separate requests that share
  // console and programming key.
  EXPECT_EQ((Keys{"US1:3:-1:" + consoleID + ":PROG_abc", "US1:4:-1:" + consoleID + ":PROG_abc"}),
            transmitter.RequestKeys());
  // Two requests, yet a single started reply: the number in it tells the console how many done
  // replies to wait for.
  const std::vector<MessageRef> started = console->Received(CUE_REPLY_RECAPTURES_STARTED);
  ASSERT_EQ(1u, started.size());
  korvel::int32 count = 0;
  EXPECT_EQ(0, started[0]->FindInt32("prognum", count));
  EXPECT_EQ(2, count);
  EXPECT_EQ("abc", testing::FirstString(*started[0], "progkey"));
  EXPECT_TRUE(console->Received(CUE_REPLY_RECAPTURE_DONE).empty());

  AnswerAll({{1, 0.7f}});
  // One done reply for each answered request, matching the count of 2 announced before.
  EXPECT_EQ(2u, console->Received(CUE_REPLY_RECAPTURE_DONE).size());
  // Each cue now plays a subcue with the captured value; subcue 1 itself is unchanged.
  EXPECT_EQ((Levels{{1, 0.1f}}), LevelsOf(Payload(1)));
  // The new values must be found through the entry, because each cue's entry 1 was pointed at
  // another subcue.
  EXPECT_EQ((Levels{{1, 0.7f}}), LevelsOf(Payload(EntrySubcue(3, 1))));
  EXPECT_EQ((Levels{{1, 0.7f}}), LevelsOf(Payload(EntrySubcue(4, 1))));

  // Without type strings nothing is asked for and nothing replied.
  console->Send(Command(CUE_COMMAND_RECAPTURE_BY_TYPE, {"default/cues/*"}));
  // Both totals still stem from the first command, so the one without type strings added nothing.
  EXPECT_EQ(2u, transmitter.RequestKeys().size());
  EXPECT_EQ(1u, console->Received(CUE_REPLY_RECAPTURES_STARTED).size());
}

TEST_F(CaptureCommandTest, CancelTakesOnlyTheKeysOfItsProgrammingKey) {
  PutSharedBand();
  // Three re-captures of the same cue and type differ only in their programming key, which keeps
  // their request keys apart: the table holds three entries.
  for (const char* key : {"abc", "abcd", "xyz"}) {
    console->Send(WithStrings(
        WithStrings(Command(CUE_COMMAND_RECAPTURE_BY_TYPE, {"default/cues/3"}), "ststr", {"Mix"}),
        "progkey", {key}));
  }
  ASSERT_EQ(3u, project->GetOutstandingRequests().GetNumItems());
  console->Send(WithStrings(Command(CUE_COMMAND_CANCEL_RECAPTURES), "progkey", {"abc"}));
  // "PROG_abc" is part of the abcd key too: both go, xyz stays.
  const std::string prefix = "US1:-1:-1:" + consoleID + ":PROG_";
  // The gateway must be told of both cancelled keys; dropping them from the table alone would
  // leave the mixer requests running.
  EXPECT_EQ((Keys{prefix + "abc", prefix + "abcd"}), transmitter.CancelledKeys());
  ASSERT_EQ(1u, project->GetOutstandingRequests().GetNumItems());
  EXPECT_TRUE(project->GetOutstandingRequests().ContainsKey((prefix + "xyz").c_str()));
}

TEST_F(CaptureCommandTest, OverwriteTakesTheMatchingCaptureAndAddsTheRestAsAFollowUp) {
  PutSharedBand();
  // Kept in a variable so that the stored payload can be compared by pointer below.
  const MessageRef matching = LevelsPayload({{1, 0.5f}});
  const MessageRef other = LevelsPayload({{4, 0.4f}});
  // Type strings and captures pair up by position: "Mix" goes with matching and "Drums" with
  // other.
  MessageRef overwrite = WithStrings(Command(CUE_COMMAND_OVERWRITE_CAPTURES, {"default/cues/3"}),
                                     "ststr", {"Mix", "Drums"});
  ASSERT_EQ(0, overwrite->AddMessage("capdata", matching));
  ASSERT_EQ(0, overwrite->AddMessage("capdata", other));
  console->Send(overwrite);

  EXPECT_EQ(matching(), Payload(1)());  // stored as given
  // The follow-up comes in as a request of its own and is recorded after the overwrite that caused
  // it.
  ASSERT_EQ((std::vector<korvel::uint32>{CUE_COMMAND_OVERWRITE_CAPTURES, CUE_COMMAND_ADD_CAPTURES}),
            RequestCodes());
  const auto& followUp = project->requests[1];
  // It carries the console as its sender, as if the console had sent it.
  EXPECT_EQ(console, followUp.from);
  EXPECT_EQ(1u, followUp.msg->GetNumValuesInName("ststr"));
  // "Mix" found its subcue and was taken off the list, so it is not added a second time.
  EXPECT_EQ("Drums", testing::FirstString(*followUp.msg, "ststr"));
  EXPECT_EQ("vtproj/default/cues/3", testing::FirstString(*followUp.msg, PR_NAME_KEYS));
  // The follow-up gave cue 3 a third entry, playing a new subcue with the other capture.
  const korvel::int32 added = EntrySubcue(3, 3);
  ASSERT_GE(added, 0);
  EXPECT_EQ((Levels{{4, 0.4f}}), LevelsOf(Payload(added)));
  // A subcue made for a capture is named after the cue and the type string.
  EXPECT_EQ("Chorus: Drums", SubcueName(added));
}

TEST_F(CaptureCommandTest, AddCapturesSharesOnePayloadBetweenCuesAndReplacesByType) {
  PutSharedBand();
  PutCue(6, "Bridge");
  // One capture for two cues: cue 3 already has an entry of this type and cue 6 has none, so
  // replacing and adding are both seen in one command.
  MessageRef add = WithStrings(Command(CUE_COMMAND_ADD_CAPTURES,
                                       {"default/cues/3", "default/cues/6"}),
                               "ststr", {"Mix"});
  ASSERT_EQ(0, add->AddMessage("capdata", LevelsPayload({{2, 0.2f}})));
  console->Send(add);
  // Cue 3 had a "Mix" entry: it now plays the new subcue and keeps its wait time; cue 6 had
  // none and gets one; both share the one new subcue; cue 4 keeps subcue 1.
  const korvel::int32 shared = EntrySubcue(3, 1);
  // Replaced means that the entry points to another subcue; subcue 1 is still there for cue 4.
  EXPECT_NE(1, shared);
  VexoSubcueEntry entry;
  ASSERT_TRUE(ReadObject(project->GetDataNode("vtproj/default/cues/3/1"), entry));
  EXPECT_FLOAT_EQ(2.5f, entry.GetWaitTime());
  const korvel::DataNode* bridge = project->GetDataNode("vtproj/default/cues/6");
  ASSERT_NE(nullptr, bridge);
  ASSERT_EQ(1u, bridge->CountChildren());
  VexoSubcueEntry added;
  // The ID of the entry added to cue 6 is not assumed; its only child is read instead.
  ASSERT_TRUE(ReadObject(bridge->GetChildren()->GetIterator().GetNextValue()->GetItemPointer(),
                         added));
  EXPECT_EQ(shared, added.GetSubcueID());
  EXPECT_EQ(1, EntrySubcue(4, 1));
  // Two subcues from the start plus the single shared one; a subcue per cue would make four.
  EXPECT_EQ(3u, SubcueIDs().size());
}

// With unifymerge the capture is laid over a copy of what the cue already plays: channel 1 keeps
// 0.1 from the copy, while channel 2 goes from 0.2 to the captured 0.9.
TEST_F(CaptureCommandTest, UnifyMergeMergesIntoACopyOfTheCuesSubcueOfThatType) {
  PutSubcue(8, "Band levels", "Mix", LevelsPayload({{1, 0.1f}, {2, 0.2f}}));
  PutCue(3, "Chorus");
  PutEntry(3, 1, 8, 1.0f);
  MessageRef add = WithStrings(Command(CUE_COMMAND_ADD_CAPTURES, {"default/cues/3"}), "ststr",
                               {"Mix"});
  ASSERT_EQ(0, add->AddMessage("capdata", LevelsPayload({{2, 0.9f}})));
  ASSERT_EQ(0, add->AddBool("unifymerge", true));
  console->Send(add);
  const korvel::int32 merged = EntrySubcue(3, 1);
  ASSERT_GE(merged, 0);
  // The merge must not write into subcue 8 itself, which other cues could be playing.
  EXPECT_NE(8, merged);
  EXPECT_EQ((Levels{{1, 0.1f}, {2, 0.2f}}), LevelsOf(Payload(8)));
  EXPECT_EQ((Levels{{1, 0.1f}, {2, 0.9f}}), LevelsOf(Payload(merged)));
  // A find result of 0 means that the name begins with "Band levels"; what follows it is left
  // open.
  EXPECT_EQ(0u, SubcueName(merged).find("Band levels"));
}

TEST_F(CaptureCommandTest, QueriesListEntriesByTypeStringAndTheCuesSubcues) {
  PutSharedBand();
  PutSubcue(5, "Deck", "Decks", LevelsPayload({}), 3);
  PutEntry(3, 3, 5);
  PutEntry(3, 4, 77);  // a subcue that does not exist
  // Asks about a single cue that has four entries, of which only those numbered 1 and 3 may show
  // up.
  console->Send(Command(CUE_COMMAND_QUERY_SUBCUE_TYPES, {"default/cues/3"}));
  const std::vector<MessageRef> types = console->Received(CUE_REPLY_SUBCUE_TYPES);
  ASSERT_EQ(1u, types.size());
  MessageRef cue;
  // The reply holds one message per cue, named by the cue's ID, and in it one field per type
  // string.
  ASSERT_EQ(0, types[0]->FindMessage("3", cue));
  korvel::int32 id = 0;
  EXPECT_EQ(0, cue->FindInt32("Mix", id));
  EXPECT_EQ(1, id);  // the entry's ID
  EXPECT_EQ(0, cue->FindInt32("Decks", id));
  // Tells the two kinds of ID apart: entry 3 plays subcue 5, so a listing by subcue would give 5.
  EXPECT_EQ(3, id);
  EXPECT_FALSE(cue->HasName("Ext"));  // externals are not capturable

  MessageRef query = Command(CUE_COMMAND_QUERY_SUBCUES, {"default/cues/3"});
  // The handler knows nothing of this field; it returns because the request is sent back as the
  // reply.
  ASSERT_EQ(0, query->AddInt32("requestID", 41));
  console->Send(query);
  const std::vector<MessageRef> subcues = console->Received(CUE_REPLY_SUBCUES);
  ASSERT_EQ(1u, subcues.size());
  EXPECT_EQ(0, subcues[0]->FindInt32("requestID", id));
  EXPECT_EQ(41, id);
  ASSERT_EQ(0, subcues[0]->FindMessage("3", cue));
  MessageRef entries, headers, payloads;
  ASSERT_EQ(0, cue->FindMessage("entries", entries));
  ASSERT_EQ(0, cue->FindMessage("subcues", headers));
  ASSERT_EQ(0, cue->FindMessage("subcuedata", payloads));
  EXPECT_EQ(3u, entries->CountNames());  // entry 4's subcue is missing
  EXPECT_TRUE(entries->HasName("1") && entries->HasName("2") && entries->HasName("3"));
  // Headers go by subcue ID and entries by entry ID: entry 3 appears above under "3", its subcue
  // here under "5".
  EXPECT_TRUE(headers->HasName("1") && headers->HasName("2") && headers->HasName("5"));
  MessageRef payload;
  ASSERT_EQ(0, payloads->FindMessage("1", payload));
  // Compared by pointer: the reply refers to the stored payload and does not carry a copy.
  EXPECT_EQ(Payload(1)(), payload());
}

TEST_F(CaptureCommandTest, RemovingKnownMixerEntriesTakesOnlyTypesOfTheLibrary) {
  PutSharedBand();
  VexoSubcueTypeHeader known;
  // Only "Mix" is put in the type library, so the "Ext" entry 2 of cue 3 is the one that has to
  // survive.
  ASSERT_EQ(0, known.SetName("Mix"));
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/stypes/1", ArchiveObject(known), true, true,
                                    false));
  // The second wildcard takes the pattern down to the entries; with one it would stop at the cues.
  console->Send(Command(CUE_COMMAND_REMOVE_KNOWN_MIXER_ENTRIES, {"default/cues/*/*"}));
  EXPECT_EQ(nullptr, project->GetDataNode("vtproj/default/cues/3/1"));
  EXPECT_EQ(nullptr, project->GetDataNode("vtproj/default/cues/4/1"));
  EXPECT_NE(nullptr, project->GetDataNode("vtproj/default/cues/3/2"));
  // Only the entries go; the subcue they played remains in the project.
  EXPECT_NE(nullptr, project->GetDataNode("vtproj/default/subcues/1"));
}

TEST_F(CaptureCommandTest, CommandsWithoutTheirPartsChangeNothing) {
  PutSharedBand();
  // Compared by pointer at the end, so even a replacement with equal values would be noticed.
  const MessageRef before = Payload(1);
  // Overwrite without a key, add without a key, captures without data, a batch modification
  // and uniquify / shareify, which are not available yet.
  MessageRef noKey = WithStrings(Command(CUE_COMMAND_OVERWRITE_CAPTURES), "ststr", {"Mix"});
  ASSERT_EQ(0, noKey->AddMessage("capdata", LevelsPayload({{1, 0.5f}})));
  console->Send(noKey);
  // Has a type string but no capture, and the add loop runs over captures, so it never starts.
  MessageRef noData = WithStrings(Command(CUE_COMMAND_ADD_CAPTURES, {"default/cues/3"}), "ststr",
                                  {"Mix"});
  console->Send(noData);
  console->Send(Command(CUE_COMMAND_UNIQUIFY_SUBCUES, {"default/cues/3"}));
  console->Send(Command(CUE_COMMAND_SHAREIFY_SUBCUES, {"default/cues/3"}));
  MessageRef filter = Command(CUE_COMMAND_FILTER_CONTROL_POINTS, {"default/cues/3"});
  MessageRef base = korvel::GetMessageFromPool();
  ASSERT_EQ(0, IndexedBlockAddressSet(testing::Fader(1)).SaveToArchive(*base));
  ASSERT_EQ(0, filter->AddMessage("ibases", base));
  console->Send(filter);
  EXPECT_EQ(before(), Payload(1)());
  EXPECT_EQ((std::vector<std::string>{"1", "2"}), SubcueIDs());
  // Cue 3 began with two entries; none may have been added or removed.
  EXPECT_EQ(2u, project->GetDataNode("vtproj/default/cues/3")->CountChildren());
  EXPECT_EQ(1, CountLogged("Uniquifying of subcues is not available yet"));
  EXPECT_EQ(1, CountLogged("Shareifying of subcues is not available yet"));
  EXPECT_EQ(1, CountLogged("batch modification of subcues is not available yet"));
  // The refusals go to the log only; the console gets no reply to any of these commands.
  EXPECT_TRUE(console->sent.empty());
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::CaptureFixture;
using testing::LevelsPayload;
using Keys = std::vector<std::string>;

// The scans that other commands build on: copy-on-write re-pointing, the update of selected
// items and the new cue-list entry.
class SubcueScanTest : public CaptureFixture {
 protected:
  // Subcue 1 played by cues 3, 4 and 6 (one entry each).
  void PutThreeUses() {
    PutSubcue(1, "Band", "Mix", LevelsPayload({{1, 0.1f}}));
    // A ready-made copy of subcue 1, to which the first test re-points entries.
    PutSubcue(2, "Band copy", "Mix", LevelsPayload({{1, 0.1f}}));
    for (unsigned long cue : {3, 4, 6}) {
      PutCue(cue, "Cue");
      PutEntry(cue, 1, 1);
    }
  }
};

TEST_F(SubcueScanTest, CopyOnWriteRepointsAllButTheKeyedEntryOrStopsAtOneLeft) {
  struct Case {
    const char* key;
    std::vector<korvel::int32> expected;  // the subcues cues 3, 4 and 6 then play
  };
  // Both cases start with three uses and visit cues 3, 4 and 6 in that order. With "cues/4/1" cue
  // 3 is re-pointed (2 left), cue 4 is spared as the keyed entry, and cue 6 is re-pointed (1
  // left). With "cues/9/9" no entry is spared: cues 3 and 4 are re-pointed, and the scan stops at
  // one use left, so cue 6 keeps subcue 1.
  const Case cases[] = {
      {"cues/4/1", {2, 1, 2}},
      {"cues/9/9", {2, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The cases run within one test, so each rebuilds the fixture by hand; otherwise the second
    // would start from entries the first had already re-pointed.
    TearDown();
    SetUp();
    PutThreeUses();
    CueProjectSession::CopyOnWriteArgs args;
    args.oldID = 1;
    args.cowKey = c.key;
    args.newID = 2;
    // Must equal the number of entries playing oldID, since the scan counts it down to decide when
    // to stop.
    args.remainingUses = 3;
    ASSERT_EQ(0, project->VisitPattern("vtproj/default/cues/*/*",
                                       CueProjectSession::UpdateSubcueEntriesCOWFunc, &args));
    EXPECT_EQ(c.expected, (std::vector<korvel::int32>{EntrySubcue(3, 1), EntrySubcue(4, 1),
                                                      EntrySubcue(6, 1)}));
    EXPECT_EQ(1u, args.remainingUses);
  }
}

// 'CueB' of a subcue's payload as a console sends it, with and without a copy-on-write key.
TEST_F(SubcueScanTest, SetItemsWithACopyOnWriteKeyGivesTheOtherUsersACopy) {
  struct Case {
    const char* subcue;  // the item path's subcue
    const char* key;     // null: no "cowkey"
    std::vector<korvel::int32> expected;  // what cues 3, 4 and 6 then play (-2: the new copy)
  };
  // In the first case the keyed entry of cue 4 stays on subcue 1, which takes the new values, and
  // cues 3 and 6 move to a copy with the old ones. Without a key all three users hear the change.
  const Case cases[] = {
      {"1", "cues/4/1", {-2, 1, -2}},
      {"1", nullptr, {1, 1, 1}},
      {"2", "cues/6/2", {1, 1, 1}},  // subcue 2 has one user: written in place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subcue) + " " + (c.key != nullptr ? c.key : "no key"));
    TearDown();
    SetUp();
    project->passThrough = true;
    TestConsole* console = AddConsole("10.0.0.3");
    PutThreeUses();
    // Gives subcue 2 its single user, so that the third case has a key but nobody who would need a
    // copy.
    PutEntry(6, 2, 2);

    MessageRef set = Command(CUE_COMMAND_SET_ITEMS);
    const std::string item = std::string("default/subcues/") + c.subcue + "/scd";
    ASSERT_EQ(0, set->AddMessage(item.c_str(), LevelsPayload({{1, 0.9f}})));
    if (c.key != nullptr) {
      ASSERT_EQ(0, set->AddString("cowkey", c.key));
    }
    console->Send(set);

    // The value -2 marks a copy in the expectations, as its ID is not known until the command has
    // run.
    const bool copied = c.expected[0] == -2;
    const std::vector<std::string> ids = SubcueIDs();
    ASSERT_EQ(copied ? 3u : 2u, ids.size());
    korvel::int32 copy = -1;
    for (const std::string& id : ids) {
      // Subcues 1 and 2 were put by the test, so whichever other ID turns up is the copy.
      if (id != "1" && id != "2") copy = std::stoi(id);
    }
    std::vector<korvel::int32> expected = c.expected;
    for (korvel::int32& id : expected) {
      if (id == -2) id = copy;
    }
    EXPECT_EQ(expected, (std::vector<korvel::int32>{EntrySubcue(3, 1), EntrySubcue(4, 1),
                                                    EntrySubcue(6, 1)}));
    EXPECT_EQ(2, EntrySubcue(6, 2));
    // The written subcue holds the new values; a copy holds the old ones under the old name.
    EXPECT_EQ((Levels{{1, 0.9f}}), LevelsOf(Payload(atoi(c.subcue))));
    if (copied) {
      EXPECT_EQ((Levels{{1, 0.1f}}), LevelsOf(Payload(static_cast<unsigned long>(copy))));
      EXPECT_EQ("Band", SubcueName(static_cast<unsigned long>(copy)));
      // The copy took over the name "Band", so the edited subcue must have been given another one.
      EXPECT_NE("Band", SubcueName(1));
      korvel::uint32 uses = 0;
      // The use counts have to follow the re-pointing: one use stays with subcue 1 for cue 4, and
      // two move to the copy for cues 3 and 6.
      EXPECT_EQ(0, project->GetSubcueUseCounts().GetValue(1, uses));
      EXPECT_EQ(1u, uses);
      EXPECT_EQ(0, project->GetSubcueUseCounts().GetValue(static_cast<korvel::uint32>(copy), uses));
      EXPECT_EQ(2u, uses);
    } else if (strcmp(c.subcue, "1") != 0) {
      // Writing subcue 2 in place must leave subcue 1 as it was.
      EXPECT_EQ((Levels{{1, 0.1f}}), LevelsOf(Payload(1)));
    }
  }
}

TEST_F(SubcueScanTest, UpdatingSelectedItemsRecapturesSubcuesInPlaceAndCuesAsAsked) {
  PutThreeUses();
  struct Case {
    const char* pattern;
    korvel::uint32 flags;
    Keys keys;
  };
  // The pattern decides between subcue and cue, and the flags change the form of the request key.
  // For a cue a closing key that ends in its ID follows the request; for a subcue there is none.
  const Case cases[] = {
      {"vtproj/default/subcues/1", 0, {"US1:-1:-2:-1:"}},
      {"vtproj/default/subcues/1", 2, {"US1:-1:-1:-1:"}},
      {"vtproj/default/cues/3", 1, {"US1:-1:3:-1:", "ENDUCU3"}},
      {"vtproj/default/cues/3", 2, {"US1:3:-1:-1:", "ENDUCD3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + std::string(" ") + std::to_string(c.flags));
    // The fixture is not rebuilt between these cases, so the keys sent by the previous one have to
    // be cleared.
    transmitter.sent.clear();
    // The callback takes a pointer to a modifiable value, and the case table is constant, hence
    // the copy.
    korvel::uint32 flags = c.flags;
    ASSERT_EQ(0, project->VisitPattern(c.pattern, CueProjectSession::UpdateItemsCallbackFunc,
                                       &flags));
    EXPECT_EQ(c.keys, transmitter.RequestKeys());
  }
}

TEST_F(SubcueScanTest, ANewCueListEntryNeedsACueMadeInTheBatch) {
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cuelists/2", korvel::GetMessageFromPool(),
                                    true, true, false));
  CueProjectSession::AddCueEntryArgs args;
  // No batch is open and no cue has been made, so the visit succeeds without adding an entry.
  ASSERT_EQ(0, project->VisitPattern("vtproj/default/cuelists/2",
                                     CueProjectSession::AddCueEntryCallbackFunc, &args));
  EXPECT_EQ(0u, project->GetDataNode("vtproj/default/cuelists/2")->CountChildren());

  // The cue has to be made and the list visited between Begin and End, because the callback picks
  // up the cue created in the open batch; args carries no cue ID.
  project->BeginCommandBatch("host", "Add cue");
  const korvel::int32 cue =
      project->SetProjectItem("vtproj/default/cues/", ArchiveObject(VexoCue()));
  ASSERT_GE(cue, 0);
  ASSERT_EQ(0, project->VisitPattern("vtproj/default/cuelists/2",
                                     CueProjectSession::AddCueEntryCallbackFunc, &args));
  project->EndCommandBatch();
  const korvel::DataNode* list = project->GetDataNode("vtproj/default/cuelists/2");
  ASSERT_EQ(1u, list->CountChildren());
  ASSERT_NE(nullptr, list->GetIndex());
  // A cue list is ordered, so the entry must appear in the node's index as well as among its
  // children.
  EXPECT_EQ(1u, list->GetIndex()->GetNumItems());
  MessageRef entry = list->GetChildren()->GetIterator().GetNextValue()->GetItemPointer()->GetData();
  korvel::int32 id = -1;
  // The entry refers to the new cue by the ID that SetProjectItem returned.
  EXPECT_EQ(0, entry->FindInt32("ce_cueid", id));
  EXPECT_EQ(cue, id);
}

}  // namespace
}  // namespace vexo
