// Update Subcues and Capture Differences on the fake project gateway and a mixer gateway whose
// answers the tests give.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include "app/qtsupport/DroppedSubcueData.h"
#include "app/widgets/SubcueEntryTableTestSupport.h"

namespace vexo {
namespace testing {
namespace {

using Table = SubcueEntryTableWidget;

// The mixer-settings payload of a sent or uploaded capture, or an empty one.
MixerParameterSubcueData PayloadOf(const korvel::MessageRef& msg) {
  // An invalid or undecodable message leaves data without entries, so MuteIn then finds nothing
  // and the expectation in the test fails cleanly instead of reading a null message.
  MixerParameterSubcueData data;
  const korvel::MessageRef plain = Inflated(msg);
  if (plain.IsValid()) (void)data.SetFromArchive(*plain);
  return data;
}

// Searches the entries for the mute address of input and reports its value through muted. Entries
// whose value is not a bool are passed over, and muted keeps its old value when false is returned,
// so callers set it to false first and check the result too.
bool MuteIn(const MixerParameterSubcueData& data, int16 input, bool& muted) {
  for (uint32 i = 0; i < data.entries.GetNumItems(); i++) {
    const MixerParameterAddressesEntry& e = *data.entries[i]();
    if (e.target.value.GetType() != CPV_TYPE_BOOL) continue;
    for (const ControlPointAddress& a : AddressesOf(e.addresses)) {
      if (a == MuteAddress(input)) {
        muted = e.target.value.GetBool();
        return true;
      }
    }
  }
  return false;
}

// Answers true for whatever address is asked. The payloads of SetUp hold false, so a true found in
// a stored payload must have come from the mixer's answer.
ControlPointValue MutedValue(const ControlPointAddress&) { return BoolValue(true); }

// Gives the subcues of the base fixture payloads to capture: subcue 10 holds the mutes of inputs 1
// and 2, subcue 11 that of input 3. Subcues 12 and 99 get none here, which the failure cases use.
class SubcueCaptureTest : public SubcueEntryTableTest {
 protected:
  void SetUp() override {
    SubcueEntryTableTest::SetUp();
    gw.SetNode("default/subcues/10/scd", MixerPayload({{MuteAddress(1), BoolValue(false)},
                                                       {MuteAddress(2), BoolValue(false)}}));
    gw.SetNode("default/subcues/11/scd", MixerPayload({{MuteAddress(3), BoolValue(false)}}));
    gw.Deliver();
  }
  // The paths asked of the project server, in the last payload request.
  size_t Requests(const std::string& prefix) { return gw.Only(prefix).size(); }
};

TEST_F(SubcueCaptureTest, UpdateRewritesEachSubcueOnceWithTheMixersValues) {
  // Entries 1 and 2 both point at subcue 10 and entry 3 at subcue 11. So {1, 3} needs two mixer
  // requests, while {1, 2} needs one and gets the singular batch name.
  struct Case {
    const char* name;
    std::vector<int> entries;
    size_t mixerRequests;
    const char* batch;
  } cases[] = {
      {"one entry", {3}, 1, "Update Subcue"},
      {"two subcues", {1, 3}, 2, "Update Subcues"},
      {"one subcue twice", {1, 2}, 1, "Update Subcue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table t(&gw, nullptr, &mixer, false, nullptr);
    ShowCue7(t);
    // Clearing the requests lets the answers below count from 0 in each case. The gateway's log is
    // not cleared, so uploads are compared with the number before the command.
    mixer.requests.clear();
    const size_t uploadsBefore = gw.Only("upload").size();
    t.clearSelection();
    for (int id : c.entries) {
      t.selectionModel()->select(t.GetModel()->index(t.GetRowForID(id), 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    t.UpdateItemsRequested();
    gw.Deliver();
    ASSERT_EQ(c.mixerRequests, mixer.requests.size());
    EXPECT_TRUE(t.IsCaptureInProgress());
    // Checked before each answer: with two subcues, the first answer alone must not upload
    // anything. The uploads come together once the last answer is in.
    for (size_t i = 0; i < mixer.requests.size(); i++) {
      EXPECT_EQ(0u, gw.Only("upload").size() - uploadsBefore);
      mixer.Answer(i, MutedValue);
    }
    EXPECT_FALSE(t.IsCaptureInProgress());
    EXPECT_EQ(c.batch, gw.batchNames.back());
    const std::vector<std::string> uploads = gw.Only("upload");
    ASSERT_EQ(c.mixerRequests, uploads.size() - uploadsBefore);
    bool muted = false;
    const MixerParameterSubcueData stored = PayloadOf(gw.sent.back());
    // The order of the two uploads is left open, so the path of the last one decides which input
    // to look for: 1 in subcue 10, otherwise 3 in subcue 11.
    EXPECT_TRUE(MuteIn(stored, uploads.back() == "upload default/subcues/10/scd" ? 1 : 3, muted));
    EXPECT_TRUE(muted);
    EXPECT_EQ(0u, Inflated(gw.sent.back())->what);
    gw.Deliver();
  }
  // Two entries of one subcue asked the project server for one path only.
  EXPECT_EQ(3u, Requests("subtrees __cap_"));
}

TEST_F(SubcueCaptureTest, CaptureDifferencesGivesTheEntryANewSubcueAndKeepsTheOld) {
  Table t(&gw, nullptr, &mixer, false, nullptr);
  ShowCue7(t);
  SelectRowsInOrder(t, {2});
  // The reference is kept so that the last check can compare pointers. A node rewritten with equal
  // content would be a different message and fail there.
  const korvel::MessageRef oldPayload = *gw.Node("default/subcues/10/scd");
  t.CaptureDiffsRequested();
  // The entry counts as a difference entry from the command until the mixer's answer is handled,
  // which is what makes the capture create a subcue instead of rewriting one.
  EXPECT_EQ(1u, t.GetNumDifferenceEntries());
  gw.Deliver();
  ASSERT_EQ(1u, mixer.requests.size());
  const size_t sentBefore = gw.sent.size();
  mixer.Answer(0, MutedValue);
  EXPECT_EQ("Capture Differences", gw.batchNames.back());
  EXPECT_EQ(0u, t.GetNumDifferenceEntries());

  // 'CueL' first, then the removal of the old entry, in one batch.
  ASSERT_EQ(sentBefore + 2, gw.sent.size());
  const korvel::MessageRef add = gw.sent[sentBefore];
  ASSERT_EQ(PROJECT_COMMAND_NEW_SUBCUE_WITH_ENTRY, add->what);
  korvel::String key, type;
  bool replace = true;
  EXPECT_EQ(0, add->FindString("!SnKy", key));
  EXPECT_EQ(korvel::String("default/cues/7"), key);
  EXPECT_EQ(0, add->FindString("ststr", type));
  EXPECT_EQ(korvel::String("Mixer (1-8)"), type);
  EXPECT_EQ(0, add->FindBool("replacesubbytype", replace));
  EXPECT_FALSE(replace);
  korvel::MessageRef templ, capdata;
  ASSERT_EQ(0, add->FindMessage("entries", templ));
  // Entry 2 waits 0.3 s; the template entry sent with the new subcue must carry that wait over.
  EXPECT_FLOAT_EQ(0.3f, EntryOf(templ).GetWaitTime());
  ASSERT_EQ(0, add->FindMessage("capdata", capdata));
  bool muted = false;
  EXPECT_TRUE(MuteIn(PayloadOf(capdata), 2, muted));
  EXPECT_TRUE(muted);
  // The removal is an upload of an invalid message to the path of entry 2, so it adds a log line
  // and an empty last item in gw.sent.
  EXPECT_EQ("upload default/cues/7/2", gw.Only("upload").back());
  EXPECT_FALSE(gw.sent.back().IsValid());
  // The old subcue is untouched for entry 1.
  EXPECT_EQ(oldPayload.GetItemPointer(), gw.Node("default/subcues/10/scd")->GetItemPointer());
}

// Subcue 20 names units 1 and 2 and is refused with a message box; subcue 21 names unit 2 and deck
// 1 and is captured. Both go through one table, so the refusal must leave no state behind.
TEST_F(SubcueCaptureTest, DeckSubcuesNeedOneUnitAndOneDeck) {
  gw.SetNode("default/subcues/20", SubcueHeaderArchive("Deck A", "Tape Loom Deck", 3));
  gw.SetNode("default/subcues/20/scd", DeckPayload("1-2", "0"));
  gw.SetNode("default/subcues/21", SubcueHeaderArchive("Deck B", "Tape Loom Deck", 3));
  gw.SetNode("default/subcues/21/scd", DeckPayload("2", "1"));
  gw.SetNode("default/cues/7/8", SubcueEntryArchive(20));
  gw.SetNode("default/cues/7/9", SubcueEntryArchive(21));
  Table t(&gw, nullptr, &mixer, false, nullptr);
  ShowCue7(t);

  SelectRowsInOrder(t, {8});
  t.CaptureDiffsRequested();
  gw.Deliver();
  EXPECT_TRUE(mixer.requests.empty());
  QMessageBox* box = nullptr;
  // The box does not block: Deliver has returned while it is still open, so the test can look it
  // up among the top-level windows.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* b = qobject_cast<QMessageBox*>(w)) box = b;
  }
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(QStringLiteral("Subcue Update Error"), box->windowTitle());
  EXPECT_TRUE(box->text().contains(QStringLiteral("subcue #20,"))) << box->text().toStdString();
  box->close();
  delete box;
  // The command ended there: a later Update is an update.
  EXPECT_EQ(0u, t.GetNumDifferenceEntries());
  EXPECT_FALSE(t.IsCaptureInProgress());

  SelectRowsInOrder(t, {9});
  t.UpdateItemsRequested();
  gw.Deliver();
  ASSERT_EQ(1u, mixer.requests.size());
  const ControlPointAddress deck(kz::Tapeloom, kz::Deck, kz::Media, 2, 1);
  ASSERT_FALSE(mixer.requests[0].addresses.empty());
  EXPECT_EQ(deck, mixer.requests[0].addresses[0]);
  // The answer sets the action and names no units or decks. Those read back at the end must
  // therefore be the ones of the stored payload, joined with the live action.
  mixer.Answer(0, [](const ControlPointAddress&) {
    TapeloomDeckData live;
    live.onCompleteAction = 2;
    korvel::MessageRef m(new korvel::Message);
    (void)live.SaveToArchive(*m);
    ControlPointValue v;
    v.SetMessage(m);
    return v;
  });
  EXPECT_EQ("upload default/subcues/21/scd", gw.Only("upload").back());
  const korvel::MessageRef stored = Inflated(gw.sent.back());
  ASSERT_TRUE(stored.IsValid());
  EXPECT_EQ(3u, stored->what);
  TapeloomDeckData back;
  ASSERT_EQ(0, back.SetFromArchive(*stored));
  EXPECT_EQ(2, back.onCompleteAction);
  EXPECT_EQ(korvel::String("2"), back.units.ToString(false, false));
  EXPECT_EQ(korvel::String("1"), back.decks.ToString(false, false));
}

TEST_F(SubcueCaptureTest, BadRepliesAndCueChangesUploadNothing) {
  // Entry 4 points at subcue 12, whose payload has neither the 0 of mixer settings nor the 3 of
  // deck data as its what code.
  gw.SetNode("default/subcues/12/scd", [] {
    korvel::MessageRef m(new korvel::Message(1));
    return m;
  }());
  gw.SetNode("default/cues/7/10", SubcueEntryArchive(-1));
  Table t(&gw, nullptr, &mixer, false, nullptr);
  ShowCue7(t);

  struct Case {
    const char* name;
    std::vector<int> entries;
    std::function<void(Table&)> between;  // after the payload request is answered
    bool diffs;
  } cases[] = {
      {"no subcue id", {10}, nullptr, true},
      {"no payload", {5}, nullptr, false},
      {"externals", {4}, nullptr, true},
      {"mixer answers without sets", {3}, [&](Table&) { mixer.AnswerWithoutSets(mixer.requests.size() - 1); }, true},
      {"cue changed", {1}, [&](Table& table) {
         // The answer is complete and valid here, but it belongs to cue 7 while cue 8 is shown, so
         // it must be dropped.
         table.SetCueID(8);
         mixer.Answer(mixer.requests.size() - 1, MutedValue);
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case may leave another cue shown, as the last one does; the entries of the cases exist in
    // cue 7.
    if (t.GetCueID() != 7) {
      t.SetCueID(7);
      gw.Deliver();
    }
    const size_t uploads = gw.Only("upload").size();
    const size_t sends = gw.Only("send").size();
    const size_t payloadRequests = gw.Only("subtrees").size();
    t.clearSelection();
    for (int id : c.entries) {
      t.selectionModel()->select(t.GetModel()->index(t.GetRowForID(id), 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (c.diffs) {
      t.CaptureDiffsRequested();
    } else {
      t.UpdateItemsRequested();
    }
    gw.Deliver();
    if (c.between) c.between(t);
    EXPECT_EQ(uploads, gw.Only("upload").size());
    EXPECT_EQ(sends, gw.Only("send").size());
    EXPECT_FALSE(t.IsCaptureInProgress());
    EXPECT_EQ(0u, t.GetNumDifferenceEntries());
    // Entry 10 has no subcue, so nothing is asked for it. The other cases ask once, even entry 5,
    // whose missing payload shows up in the reply.
    EXPECT_EQ(payloadRequests + ((c.entries[0] == 10) ? 0 : 1), gw.Only("subtrees").size());
  }

  // A payload reply that comes after the cue changed starts nothing.
  SelectRowsInOrder(t, {3});
  const size_t asked = mixer.requests.size();
  t.UpdateItemsRequested();
  t.SetCueID(8);
  gw.Deliver();
  EXPECT_EQ(asked, mixer.requests.size());
  EXPECT_FALSE(t.IsCaptureInProgress());

  // Replies that come after the project link went down and up again start and store nothing.
  t.SetCueID(7);
  // The rows of cue 7 arrive with this delivery; before it there is no entry 3 to select.
  gw.Deliver();
  SelectRowsInOrder(t, {3});
  t.UpdateItemsRequested();
  gw.SetConnected(false);
  gw.SetConnected(true);
  gw.Deliver();
  EXPECT_EQ(asked, mixer.requests.size());
  SelectRowsInOrder(t, {3});
  t.UpdateItemsRequested();
  gw.Deliver();
  ASSERT_EQ(asked + 1, mixer.requests.size());
  // This time the link drops after the payload reply, so the late reply is the mixer's and the
  // upload is what must not happen.
  gw.SetConnected(false);
  gw.SetConnected(true);
  gw.Deliver();
  const size_t uploads = gw.Only("upload").size();
  mixer.Answer(asked, MutedValue);
  EXPECT_EQ(uploads, gw.Only("upload").size());
  EXPECT_FALSE(t.IsCaptureInProgress());

  // A mixer that refuses the request ends the command.
  t.SetCueID(7);
  gw.Deliver();
  // A refused request is not queued, so no answer will ever come for it and the command has to
  // clear its own state.
  mixer.refuse = true;
  SelectRowsInOrder(t, {3});
  t.CaptureDiffsRequested();
  gw.Deliver();
  EXPECT_FALSE(t.IsCaptureInProgress());
  EXPECT_EQ(0u, t.GetNumDifferenceEntries());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
