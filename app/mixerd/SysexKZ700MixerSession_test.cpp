// Tests of mixerd's frame session: the value road and value requests, driven by real clients over
// TCP and read on the far end of the hub link.
#include "app/mixerd/SysexKZ700MixerSession.h"

#include <gtest/gtest.h>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/db/TapeloomDeckData.h"
#include "app/mixerd/SysexMixerTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::AddressesOf;
using testing::Bytes;
using testing::FrameSessionServer;
using testing::MixerTestClient;
using testing::PayloadOf;
using testing::RecordingFrameSession;
using testing::SysexOf;
using testing::ValueAt;
using A = ControlPointAddress;

// A point outside the session's own store: the filter test at the end expects DoesAddressMatch()
// to refuse it.
A InputLevel(int16 i) { return A(kz::Input, kz::Level, i); }
// A point whose integer values travel unchanged.
A Duration(int16 i) { return A(kz::Automation, kz::Active, kz::Duration, i); }
// The unit comes before the deck, so DeckStatus(0, 1) is deck 1 of unit 0. The same order holds
// for DeckMedia().
A DeckStatus(int16 unit, int16 deck) { return A(kz::Tapeloom, kz::Deck, kz::Status, unit, deck); }
A DeckMedia(int16 unit, int16 deck) { return A(kz::Tapeloom, kz::Deck, kz::Media, unit, deck); }
// The row and column index the array behind GetInputAuxWaitFadeArray(), which a test gives a size
// before it stores a value here.
A InputAuxWait(int16 row, int16 column) {
  return A(kz::WaitTime, kz::Input, kz::Aux, kz::Level, row, column);
}

// What the session sends for MIXER_COMMAND_CANCEL_FADES. It is held as a whole sysex, not a
// payload, because SentSoFar() compares it with what comes off the hub link. A test that sends
// this command itself would cut its own list short.
const Bytes kMarker = SysexOf({0x1F, 0x7E, 0x10, 0x3F, 0x01, 0x02});

// The request number of a request sysex (header of 8 bytes, or 16 for a unit).
uint16 RequestIDOf(const Bytes& sysex) {
  const Bytes p = PayloadOf(sysex);
  // A unit's request has an outer header of 8 bytes in front of the usual one, marked by 0x08 in
  // byte 4, so the number moves from offset 6 to 6 + 8 = 14.
  const size_t at = (p.size() >= 16 && p[4] == 0x08) ? 14 : 6;
  // 0xFFFF lies above the 14-bit range of request numbers, so a payload that is too short cannot
  // pass for a real request.
  if (p.size() < at + 2) return 0xFFFF;
  // The number travels as two 7-bit halves, low half first: 0x7F 0x7F gives 127 + 127 * 128 =
  // 16383, and 0x01 0x00 gives 1.
  return static_cast<uint16>(p[at] | (p[at + 1] << 7));
}

// Builds the record a DSP's reply would fill, with one block per pair whose first and last address
// are the same. An empty list gives an empty record, which still counts as a reply. The check
// inside is an EXPECT because ASSERT cannot be used in a function that returns a value.
ReceivingValuesRecordRef Answer(std::initializer_list<std::pair<A, ControlPointValue>> values) {
  ReceivingValuesRecordRef record(new ReceivingValuesRecord);
  for (const auto& v : values) {
    EXPECT_EQ(0, record()->AddNewValueBlock(BlockAddressSet(v.first, v.first), v.second, 1));
  }
  return record;
}

// Gives each test its own server, session and connected client. Tests act in two ways: through the
// client, as a real program would, or through frames.OnSession(), which hands them the session
// itself. An ASSERT inside such a lambda leaves only the lambda, so results that matter later are
// copied out and checked in the test body.
class FrameSessionTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests may take the connection for
  // granted.
  void SetUp() override {
    ASSERT_TRUE(frames.Start());
    ASSERT_TRUE(frames.Connect(client));
  }
  // Every sysex up to the marker, which the session sends after whatever the test queued.
  std::vector<Bytes> SentSoFar() {
    // The command takes the same connection as the client's earlier messages, so it is handled
    // after them and its marker closes their output.
    EXPECT_TRUE(client.Send(korvel::GetMessageFromPool(MIXER_COMMAND_CANCEL_FADES)));
    std::vector<Bytes> out;
    // The marker is consumed but not returned, so the next call starts with what was sent after
    // it. An empty result also ends the loop; the list then holds what had arrived until that
    // point.
    for (Bytes b = frames.hub.Next(); !b.empty() && b != kMarker; b = frames.hub.Next()) {
      out.push_back(b);
    }
    return out;
  }
  // The request sysexes (command 4) among sent.
  static std::vector<Bytes> Requests(const std::vector<Bytes>& sent) {
    std::vector<Bytes> out;
    for (const Bytes& s : sent) {
      const Bytes p = PayloadOf(s);
      // With an outer header the command byte sits at 4 + 8 = 12. The size test comes first so
      // that byte 12 is read only when it exists.
      const bool wrapped = p.size() >= 16 && p[4] == 0x08;
      // The sysex that closes a request also has command 4 but consists of the header alone, 8
      // bytes or 16 for a unit. Asking for more than that keeps only the requests that carry
      // content.
      if (p.size() > 8 && p[wrapped ? 12 : 4] == 0x04 && p.size() > (wrapped ? 16u : 8u)) {
        out.push_back(s);
      }
    }
    return out;
  }
  // The 'vxr2' answers that arrive before the server has handled everything sent so far.
  std::vector<MessageRef> AnswersSoFar() {
    std::vector<MessageRef> before, answers;
    // Sync() hands over what came in before its own reply. Messages of other kinds are taken from
    // the client here too and are then dropped, so a test cannot look for them afterwards.
    EXPECT_TRUE(client.Sync(&before));
    for (const MessageRef& m : before) {
      if (m->what == MIXER_REPLY_REQUEST_RESULTS) answers.push_back(m);
    }
    return answers;
  }

  // Declared before the client, so that it is destroyed after it and the client never outlives its
  // server.
  FrameSessionServer frames;
  MixerTestClient client;
};

TEST_F(FrameSessionTest, ClientSetsGoToAllFramesAndVirtualPointsStayInTheSession) {
  ListAddressSet addresses = testing::Addresses({Duration(1), A(kz::System, kz::Label)});
  ListValueSet values = testing::Values({MakeInt32Value(42), MakeStringValue("Main")});
  ASSERT_TRUE(client.Send(testing::Command(MIXER_COMMAND_SET_VALUES, &addresses, &values)));
  const std::vector<Bytes> sent = SentSoFar();
  // One sysex with the values and one that closes the set.
  ASSERT_EQ(2u, sent.size());
  std::vector<testing::ValueBlock> blocks;
  // The value blocks start after a header of 6 bytes.
  ASSERT_TRUE(testing::ReadValueBlocks(PayloadOf(sent[0]), 6, blocks));
  ASSERT_EQ(1u, blocks.size());  // (System, Label) has no legacy form
  EXPECT_EQ(42, blocks[0].value.GetInt32());
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x3F, 0x03, 0x00}), PayloadOf(sent[1]));
  std::string label;
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    const ControlPointValue* v = s.GetVirtualControlPoint(A(kz::System, kz::Label), nullptr);
    // A missing point leaves the label empty, so the comparison below fails instead of the test
    // reading through a null pointer.
    if (v) label = v->GetString().Cstr();
  }));
  EXPECT_EQ("Main", label);
}

TEST_F(FrameSessionTest, RecallOfVirtualValuesSendsNothingButAdditionsAlwaysGo) {
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    ListAddressSet addresses = testing::Addresses({Duration(1), A(kz::System, kz::Label)});
    ListValueSet values = testing::Values({MakeInt32Value(42), MakeStringValue("Recalled")});
    s.BeginRecall();
    // Within the recall the set reaches no frame at all, not even the 42 for Duration(1), which
    // the test above shows going out for a client. The label is still stored.
    EXPECT_EQ(0, s.SetControlPointValues(addresses, values, nullptr, 0));
    SingleAddressSet one(Duration(2));
    SingleValueSet delta(MakeInt32Value(-5));
    EXPECT_EQ(0, s.AddControlPointValues(one, delta, nullptr, nullptr, nullptr));
    s.EndRecall();
    EXPECT_STREQ("Recalled",
                 s.GetVirtualControlPoint(A(kz::System, kz::Label), nullptr)->GetString().Cstr());
  }));
  const std::vector<Bytes> sent = SentSoFar();
  ASSERT_EQ(2u, sent.size());
  // Both sysexes belong to the addition: it has 0x12 in byte 4, and its closing sysex has 0x11
  // where that of a set has 0x03.
  EXPECT_EQ(0x12, PayloadOf(sent[0])[4]);
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x3F, 0x11, 0x00}), PayloadOf(sent[1]));
}

TEST_F(FrameSessionTest, WaitFadeSetsCarryTheirTimesWhateverTheCaller) {
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    SingleAddressSet one(Duration(3));
    SingleValueSet value(MakeInt32Value(1));
    EXPECT_EQ(0, s.SendControlPointValuesWithWaitFade(one, value, 1.25f, 2.0f));
    // The session was called directly here and is not in a local update, yet the times must still
    // be in the closing sysex.
    EXPECT_FALSE(s.IsUpdateFromLocal());
  }));
  const std::vector<Bytes> sent = SentSoFar();
  ASSERT_EQ(2u, sent.size());
  // The times travel in tenths, rounded: 1.25 becomes 12.5 and then 13 (0x0D), 2.0 becomes 20
  // (0x14). A set without times ends after 0x03 0x00 instead.
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x3F, 0x03, 0x04, 0x0D, 0x00, 0x14, 0x00}),
            PayloadOf(sent[1]));
}

TEST_F(FrameSessionTest, ClientsCannotWriteThePointsOnlyMixerdSets) {
  // Values pair with addresses by position. Memory, Type and Config must keep out the client's
  // values, while Checksum accepts them and so proves that both commands were really carried out.
  ListAddressSet addresses =
      testing::Addresses({A(kz::Server, kz::Memory), A(kz::System, kz::Type),
                          A(kz::Server, kz::Checksum, 0), A(kz::System, kz::Config)});
  ListValueSet values = testing::Values(
      {MakeFloatValue(0.5f), MakeInt32Value(1), MakeInt32Value(7), MakeInt32Value(3)});
  ASSERT_TRUE(client.Send(testing::Command(MIXER_COMMAND_SET_VALUES, &addresses, &values)));
  ASSERT_TRUE(client.Send(testing::Command(MIXER_COMMAND_ADD_VALUES, &addresses, &values)));
  (void)SentSoFar();
  // The marker awaited just above follows both commands, so the session has finished with them
  // when it is inspected here.
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    const ControlPointValue* memory = s.GetVirtualControlPoint(A(kz::Server, kz::Memory), nullptr);
    ASSERT_NE(nullptr, memory);
    // The session has a memory value of its own, so the test can only ask that it is not the
    // client's 0.5.
    EXPECT_NE(0.5f, memory->GetFloat());
    EXPECT_EQ(nullptr, s.GetVirtualControlPoint(A(kz::System, kz::Type), nullptr));
    // A stored Type of 1 would switch the session to pure-virtual mode, as the filter test does on
    // purpose.
    EXPECT_FALSE(s.IsPureVirtualKZ());
    const ControlPointValue* cfg = s.GetVirtualControlPoint(A(kz::System, kz::Config), nullptr);
    // The point may be absent or hold a value of another type; only the client's int32 must not
    // have got in.
    EXPECT_TRUE(cfg == nullptr || cfg->GetType() != CPV_TYPE_INT32);
    const ControlPointValue* checksum =
        s.GetVirtualControlPoint(A(kz::Server, kz::Checksum, 0), nullptr);
    ASSERT_NE(nullptr, checksum);
    EXPECT_EQ(14, checksum->GetInt32());  // set to 7, then 7 added
  }));
}

TEST_F(FrameSessionTest, AnEmptyRequestAsksTheDefaultDSPAndGetsOneEmptyAnswer) {
  ListAddressSet none;
  ASSERT_TRUE(client.Send(testing::Request("empty", &none)));
  const std::vector<Bytes> sent = SentSoFar();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x38, 0x09, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}),
            PayloadOf(sent[0]));
  const Bytes closing = PayloadOf(sent[1]);
  ASSERT_EQ(8u, closing.size());
  // Only the first five bytes are fixed, since the request number follows in bytes 6 and 7 and is
  // read separately.
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x38, 0x04}), Bytes(closing.begin(), closing.begin() + 5));
  const uint16 id = RequestIDOf(sent[1]);
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    // A reply with a number that is not pending must neither reach the client nor end the real
    // request. If it did, the count of answers below would be wrong.
    s.ControlPointValuesRequestReturnedByID(static_cast<uint16>(id + 1), Answer({}));  // unknown
    s.ControlPointValuesRequestReturnedByID(id, Answer({}));
    EXPECT_EQ(0u, s.GetNumPendingRequests());
  }));
  const std::vector<MessageRef> answers = AnswersSoFar();
  ASSERT_EQ(1u, answers.size());
  EXPECT_TRUE(AddressesOf(*answers[0]).empty());
}

TEST_F(FrameSessionTest, AnInactiveMultitrackUnitIsAnsweredAtOnceWithDefaults) {
  // The unit is put in the map but its DSP is never made active, which is what makes the session
  // answer by itself instead of asking.
  ASSERT_TRUE(
      frames.OnSession([](RecordingFrameSession& s) { ASSERT_EQ(0, s.GetUnitMap().Put(0, 3)); }));
  ListAddressSet asked = testing::Addresses({DeckMedia(0, 1), DeckStatus(0, 1)});
  const MessageRef answer = client.Ask(asked, "decks");
  ASSERT_TRUE(answer.IsValid());
  EXPECT_EQ(CPV_TYPE_UNSET, ValueAt(*answer, DeckStatus(0, 1)).GetType());
  const ControlPointValue media = ValueAt(*answer, DeckMedia(0, 1));
  ASSERT_EQ(CPV_TYPE_MESSAGE, media.GetType());
  // Deck data travels as a compressed message, so it must be inflated before SetFromArchive() can
  // read it.
  const MessageRef archive = korvel::InflateMessage(media.GetMessage());
  ASSERT_TRUE(archive.IsValid());
  TapeloomDeckData deck;
  ASSERT_EQ(0, deck.SetFromArchive(*archive()));
  // Even a default deck names its own place, taken from the address asked for: unit 0, deck 1.
  EXPECT_EQ("0", std::string(deck.units.ToString(false, false).Cstr()));
  EXPECT_EQ("1", std::string(deck.decks.ToString(false, false).Cstr()));
  EXPECT_TRUE(SentSoFar().empty());  // no message for the unit, nothing left for the DSP
}

TEST_F(FrameSessionTest, MultitrackTagsSendTheirCommandBeforeTheRequest) {
  // Unlike in the test before, the DSP is made active too, so the request really goes out. The 3
  // stored for unit 0 comes back as 0x03 in byte 3 of both headers.
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    ASSERT_EQ(0, s.GetUnitMap().Put(0, 3));
    korvel::Queue<uint16> status;
    (void)s.SetDSPActive(67, &status, false);
  }));
  ListAddressSet asked = testing::Addresses({DeckStatus(0, 1)});
  ASSERT_TRUE(client.Send(testing::Request("w:__tplm_wf_1_2_3", &asked)));
  const std::vector<Bytes> sent = SentSoFar();
  // The waveform command from the tag, then the request, then its closing sysex.
  ASSERT_EQ(3u, sent.size());
  Bytes waveform = {0x1F, 0x7E, 0x31, 0x03, 0x08, 0x09, 0x01, 0x10, 0x1F,
                    0x7E, 0x31, 0x03, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x00};
  // The last two numbers of the tag, 2 and 3, and a final 0 take ten bytes each: the number and
  // nine zeros. With the 18 bytes above that makes 48.
  for (uint8 n : {2, 3, 0}) {
    waveform.push_back(n);
    waveform.insert(waveform.end(), 9, 0x00);
  }
  EXPECT_EQ(waveform, PayloadOf(sent[0]));
  const Bytes request = PayloadOf(sent[1]);
  ASSERT_GT(request.size(), 16u);
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x03, 0x08, 0x09, 0x01, 0x10, 0x1F, 0x7E, 0x31, 0x03, 0x04}),
            Bytes(request.begin(), request.begin() + 13));

  // A tag without its three numbers sends no command.
  ASSERT_TRUE(client.Send(testing::Request("w:__tplm_wf_1_2", &asked)));
  // Just the request and its closing sysex: the malformed tag costs the command, not the answer.
  EXPECT_EQ(2u, SentSoFar().size());
}

TEST_F(FrameSessionTest, PartsOfOneTagAreDeliveredTogether) {
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    ASSERT_EQ(0, s.GetUnitMap().Put(0, 3));
    korvel::Queue<uint16> status;
    (void)s.SetDSPActive(67, &status, false);
  }));
  // The two points live in different places, one on the unit and one on the default DSP, so a
  // single client request is split into two.
  ListAddressSet asked = testing::Addresses({DeckStatus(0, 1), Duration(4)});
  ASSERT_TRUE(client.Send(testing::Request("both", &asked)));
  const std::vector<Bytes> requests = Requests(SentSoFar());
  ASSERT_EQ(2u, requests.size());
  const uint16 unitPart = RequestIDOf(requests[0]);
  const uint16 dspPart = RequestIDOf(requests[1]);
  // Each part has its own number, by which the session can tell the replies apart although both
  // share a tag.
  EXPECT_NE(unitPart, dspPart);

  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    s.ControlPointValuesRequestReturnedByID(unitPart,
                                            Answer({{DeckStatus(0, 1), MakeInt32Value(2)}}));
  }));
  EXPECT_TRUE(AnswersSoFar().empty());  // waits for the other part
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    s.ControlPointValuesRequestReturnedByID(dspPart, Answer({{Duration(4), MakeInt32Value(9)}}));
  }));
  const std::vector<MessageRef> answers = AnswersSoFar();
  // One message with the values of both parts, not one for each reply.
  ASSERT_EQ(1u, answers.size());
  EXPECT_EQ(2, ValueAt(*answers[0], DeckStatus(0, 1)).GetInt32());
  EXPECT_EQ(9, ValueAt(*answers[0], Duration(4)).GetInt32());

  // After a cancel the late answer is dropped.
  ListAddressSet one = testing::Addresses({Duration(5)});
  ASSERT_TRUE(client.Send(testing::Request("late", &one)));
  const std::vector<Bytes> late = Requests(SentSoFar());
  ASSERT_EQ(1u, late.size());
  MessageRef cancel = korvel::GetMessageFromPool(MIXER_COMMAND_CANCEL_REQUEST);
  ASSERT_EQ(0, cancel()->AddString(MIXER_FIELD_TAG, "late"));
  ASSERT_TRUE(client.Send(cancel));
  // Sync() inside AnswersSoFar() also makes sure the cancel has been handled before the pending
  // count is checked.
  EXPECT_TRUE(AnswersSoFar().empty());
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    EXPECT_EQ(0u, s.GetNumPendingRequests());
    s.ControlPointValuesRequestReturnedByID(RequestIDOf(late[0]),
                                            Answer({{Duration(5), MakeInt32Value(1)}}));
  }));
  EXPECT_TRUE(AnswersSoFar().empty());
}

TEST_F(FrameSessionTest, VirtualWaitTimesOfZeroAreLeftOutOfAnswers) {
  // The array needs its size before a wait time can be stored in it. (1, 2) gets 5, while (1, 3)
  // is never set and stays at zero.
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    ASSERT_EQ(0, s.GetInputAuxWaitFadeArray().SetSize(4, 4));
    s.SetVirtualControlPoint(InputAuxWait(1, 2), MakeInt32Value(5), false);
    s.SetVirtualControlPoint(A(kz::System, kz::Label), MakeStringValue("Main"), false);
  }));
  ListAddressSet asked =
      testing::Addresses({InputAuxWait(1, 2), InputAuxWait(1, 3), A(kz::System, kz::Label)});
  ASSERT_TRUE(client.Send(testing::Request("waits", &asked)));
  // None of them has a legacy form: the frames see the announcement and the closing header.
  const std::vector<Bytes> sent = SentSoFar();
  ASSERT_EQ(2u, sent.size());
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    // The number is taken from the closing header because Requests() leaves out sysexes without
    // content. The client's answer waits for this reply even though the values come from the
    // session itself.
    s.ControlPointValuesRequestReturnedByID(RequestIDOf(sent[1]), Answer({}));
  }));
  const std::vector<MessageRef> answers = AnswersSoFar();
  ASSERT_EQ(1u, answers.size());
  const std::vector<A> got = AddressesOf(*answers[0]);
  // The addresses keep the order in which they were asked for, with only (1, 3) missing.
  EXPECT_EQ(std::vector<A>({InputAuxWait(1, 2), A(kz::System, kz::Label)}), got);
  EXPECT_EQ(5, ValueAt(*answers[0], InputAuxWait(1, 2)).GetInt32());
  EXPECT_EQ("Main", std::string(ValueAt(*answers[0], A(kz::System, kz::Label)).GetString().Cstr()));
}

TEST_F(FrameSessionTest, ACopyPairsSourceAndDestinationByPosition) {
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    ListAddressSet* source = new ListAddressSet;
    ListAddressSet* destination = new ListAddressSet;
    // Three sources, 0 to 2, against two destinations, 10 and 11. Point 0 goes to 10 and 1 to 11;
    // source 2 has no partner, so its value is read but written nowhere.
    for (int16 i = 0; i < 3; i++) ASSERT_EQ(0, source->AddAddress(Duration(i)));
    for (int16 i = 10; i < 12; i++) ASSERT_EQ(0, destination->AddAddress(Duration(i)));
    EXPECT_EQ(0, s.CopyControlPointValues(ControlPointAddressSetRef(source),
                                          ControlPointAddressSetRef(destination)));
    // The record remembers the destinations while the request is under way, and goes when the
    // reply has been written out.
    EXPECT_EQ(1u, s.GetNumCopyRecords());
  }));
  const std::vector<Bytes> requests = Requests(SentSoFar());
  ASSERT_EQ(1u, requests.size());
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    s.ControlPointValuesRequestReturnedByID(RequestIDOf(requests[0]),
                                            Answer({{Duration(0), MakeInt32Value(100)},
                                                    {Duration(1), MakeInt32Value(101)},
                                                    {Duration(2), MakeInt32Value(102)}}));
    EXPECT_EQ(0u, s.GetNumCopyRecords());
  }));
  const std::vector<Bytes> sent = SentSoFar();
  ASSERT_EQ(2u, sent.size());
  std::vector<testing::ValueBlock> blocks;
  ASSERT_TRUE(testing::ReadValueBlocks(PayloadOf(sent[0]), 6, blocks));
  ASSERT_EQ(2u, blocks.size());
  ControlPointAddress legacy10, legacy11;
  // Frames get addresses in legacy form, so the expected ones are converted in the same way. A
  // negative result would mean that the point has no such form.
  ASSERT_GE(ConvertToLegacy(Duration(10), legacy10, nullptr, nullptr, nullptr), 0);
  ASSERT_GE(ConvertToLegacy(Duration(11), legacy11, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(legacy10, blocks[0].first);
  EXPECT_EQ(100, blocks[0].value.GetInt32());
  EXPECT_EQ(legacy11, blocks[1].first);
  EXPECT_EQ(101, blocks[1].value.GetInt32());

  // A copy whose request is cancelled leaves no record behind.
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    SingleAddressSet* one = new SingleAddressSet(Duration(0));
    EXPECT_EQ(
        0, s.CopyControlPointValues(ControlPointAddressSetRef(one),
                                    ControlPointAddressSetRef(new SingleAddressSet(Duration(9)))));
    EXPECT_EQ(1u, s.GetNumCopyRecords());
    // The copy's request is pending under a tag the session made itself. Cancelling that tag must
    // remove the copy record along with the request.
    EXPECT_EQ(0, s.CancelControlPointValuesRequest("__cv_1", nullptr));
    EXPECT_EQ(0u, s.GetNumCopyRecords());
  }));
}

TEST_F(FrameSessionTest, RequestIdentifiersWrapAndSkipPendingOnes) {
  ListAddressSet one = testing::Addresses({Duration(1)});
  // 16383 is the highest number that fits in 14 bits, so the first request takes it and the second
  // wraps to 0.
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) { s.SetNextRequestID(16383); }));
  ASSERT_TRUE(client.Send(testing::Request("first", &one)));
  ASSERT_TRUE(client.Send(testing::Request("second", &one)));
  // Both requests must have their numbers before the counter is set back; otherwise the second
  // could be numbered after the reset.
  ASSERT_TRUE(client.Sync());
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) { s.SetNextRequestID(16383); }));
  ASSERT_TRUE(client.Send(testing::Request("third", &one)));
  const std::vector<Bytes> requests = Requests(SentSoFar());
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ(16383, RequestIDOf(requests[0]));
  EXPECT_EQ(0, RequestIDOf(requests[1]));
  EXPECT_EQ(1, RequestIDOf(requests[2]));  // 16383 and 0 are still pending
}

TEST_F(FrameSessionTest, WithEveryIdentifierPendingARequestFails) {
  testing::ScopedSysexLog log;
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    ListAddressSet* one = new ListAddressSet;
    ASSERT_EQ(0, one->AddAddress(Duration(1)));
    const ControlPointAddressSetRef set(one);
    // No reply ever comes, so each round uses up one number until none is left. All share the tag
    // "t", which lets a single cancel free them all below.
    for (uint32 i = 0; i < kNumRequestIDs; i++) {
      ASSERT_EQ(0, s.RequestControlPointValuesAux(56, korvel::String("t"), set, 0)) << i;
    }
    EXPECT_EQ(-1, s.RequestControlPointValuesAux(56, korvel::String("t"), set, 0));
    // The failed request must not be counted as pending.
    EXPECT_EQ(kNumRequestIDs, s.GetNumPendingRequests());
    EXPECT_EQ(0, s.CancelControlPointValuesRequest("t", nullptr));
    EXPECT_EQ(0u, s.GetNumPendingRequests());
  }));
  EXPECT_EQ(1u, log.Count("value request identifiers are pending"));
}

TEST_F(FrameSessionTest, MessagesForTheProjectServerGoToItsLinkOnly) {
  MessageRef notice = korvel::GetMessageFromPool(korvel::FourCC("Cuek"));
  // Starts at the opposite of the expected result, so a call that never ran cannot pass. The same
  // goes for the other status variables in this test and the next.
  status_t without = 0;
  ASSERT_TRUE(frames.OnSession(
      [&](RecordingFrameSession& s) { without = s.SendMessageToAutomation(notice); }));
  EXPECT_EQ(-1, without);

  // The project server's link publishes "mixermonitor".
  MixerTestClient project;
  // The same session now has a link to deliver to, and the same notice that failed above gets
  // through.
  ASSERT_TRUE(frames.ConnectAsProjectServer(project));
  status_t with = -1;
  ASSERT_TRUE(frames.OnSession(
      [&](RecordingFrameSession& s) { with = s.SendMessageToAutomation(notice); }));
  EXPECT_EQ(0, with);
  EXPECT_TRUE(project.NextWhat(korvel::FourCC("Cuek")).IsValid());
}

TEST_F(FrameSessionTest, SendSysexFailsWhenNoBufferCanBeHad) {
  status_t ok = -1, failed = 0;
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    LegacySysex sysex;
    ASSERT_EQ(0, sysex.PutHead(63, PRAXSUB, 0x01));
    ASSERT_EQ(0, sysex.PutTail());
    ok = s.SendSysex(sysex);
    // Take every buffer the pool keeps, so that the next one must be allocated.
    std::vector<tqserverd::SysexBufferRef> held;
    // The loop runs once more than the pool size, and the references in held keep the buffers from
    // going back to the pool.
    for (uint32 i = 0; i <= tqserverd::SYSEX_BUFFER_POOL_SIZE; i++) {
      held.push_back(tqserverd::GetSysexBufferFromPool(sysex.GetBuffer()));
    }
    korvel::SetFailingAllocations(1);
    failed = s.SendSysex(sysex);
    // Switched off again straight after the one call under test, so that no later allocation
    // fails.
    korvel::SetFailingAllocations(0);
  }));
  EXPECT_EQ(0, ok);
  EXPECT_EQ(-1, failed);
}

TEST(FrameSessionAlone, SendSysexWithoutAGatewayDropsTheMessage) {
  RecordingFrameSession s;
  LegacySysex sysex;
  ASSERT_EQ(0, sysex.PutHead(63, PRAXSUB, 0x01));
  ASSERT_EQ(0, sysex.PutTail());
  // Without a gateway the call still returns 0, so a caller cannot tell from the status whether
  // the message was sent.
  EXPECT_EQ(0, s.SendSysex(sysex));
  EXPECT_EQ(nullptr, s.GetSysexGateway());
}

TEST(FrameSessionAlone, RecordsKeepRunsOfEqualValues) {
  ReceivingValuesRecord record;
  for (int i = 0; i < 3; i++) ASSERT_EQ(0, record.AddNewValue(MakeInt32Value(4), 1));
  ASSERT_EQ(0, record.AddNewValue(MakeInt32Value(5), 2));
  const korvel::Queue<ControlPointValueSetRef>& lists = record.GetValues()()->GetMembers();
  ASSERT_EQ(2u, lists.GetNumItems());  // 4 x3 pending as a run, so 5 starts a new list
  const ListValueSet* first = static_cast<const ListValueSet*>(lists[0]());
  // The run is stored as one value plus a count: a single 4 with a limit of 3 stands for three
  // points.
  EXPECT_EQ(1u, first->GetValues().GetNumItems());
  EXPECT_EQ(3, first->GetCountLimit());
  const ListValueSet* second = static_cast<const ListValueSet*>(lists[1]());
  // A count given in one call has the same effect as repeated calls: 5 was added once, for 2
  // points.
  EXPECT_EQ(2, second->GetCountLimit());
}

TEST(FrameSessionAlone, TheFiltersPickVirtualPointsAndGiveDecksTheirPosition) {
  RecordingFrameSession s;
  // Pure-virtual mode keeps the decks in the session.
  s.SetVirtualControlPoint(A(kz::System, kz::Type), MakeInt32Value(1), false);
  ASSERT_EQ(0, s.GetBusOutputWaitFadeArray().SetSize(2, 2));
  const A wait(kz::WaitTime, kz::Bus, kz::Output, kz::Level, 0, 1);
  struct Case {
    ControlPointValue value;
    bool matches;
  };
  const Case waits[] = {
      {MakeInt32Value(3), true}, {MakeInt32Value(0), false}, {MakeInt32Value(-2), false}};
  // Only a wait time above zero matches, so 3 passes while 0 and -2 are left out.
  for (const Case& c : waits) {
    s.SetVirtualControlPoint(wait, c.value, false);
    EXPECT_EQ(c.matches, s.DoesAddressMatch(wait)) << c.value.GetInt32();
  }
  EXPECT_FALSE(s.DoesAddressMatch(A(kz::FadeTime, kz::Input, kz::Aux, kz::Level, 0, 0)));
  // The label matches although this session never had one set: unlike a wait time, it is judged by
  // its address alone.
  EXPECT_TRUE(s.DoesAddressMatch(A(kz::System, kz::Label)));
  EXPECT_FALSE(s.DoesAddressMatch(InputLevel(0)));

  TapeloomDeckData deck;
  // A value in another field, to show that filling in the position leaves the rest of the deck as
  // it was.
  deck.deckPlayOffset = 77;
  ControlPointValue media;
  ASSERT_TRUE(ArchiveTapeloomDeckData(deck, media));
  s.SetVirtualControlPoint(DeckMedia(0, 0), media, false);
  // The largest int64 stands for no position; 48000 is an ordinary one.
  const int64 positions[] = {0x7FFFFFFFFFFFFFFFLL, 48000};
  for (int64 position : positions) {
    s.SetVirtualControlPoint(A(kz::Tapeloom, kz::Deck, kz::Position, 0, 0),
                             MakeInt64Value(position), false);
    // The deck and its position are stored as separate points and are joined when the media point
    // is read: with 48000 stored, the deck comes back with a deckRecallPosition of 48000.
    const ControlPointValue* v = s.GetValueForAddress(DeckMedia(0, 0));
    ASSERT_NE(nullptr, v);
    ASSERT_EQ(CPV_TYPE_MESSAGE, v->GetType());
    const MessageRef archive = korvel::InflateMessage(v->GetMessage());
    ASSERT_TRUE(archive.IsValid());
    TapeloomDeckData got;
    ASSERT_EQ(0, got.SetFromArchive(*archive()));
    EXPECT_EQ(77, got.deckPlayOffset);
    // Without a position the stored deck comes back as it is.
    EXPECT_EQ((position == 0x7FFFFFFFFFFFFFFFLL) ? deck.deckRecallPosition : position,
              got.deckRecallPosition);
  }
}

}  // namespace
}  // namespace vexo
