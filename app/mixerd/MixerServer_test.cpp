// The mixer server end to end: a host-mode server with the host store on a free loopback port,
// spoken to by real framed clients over TCP.
#include "app/mixerd/MixerServer.h"

#include <gtest/gtest.h>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/ControlPointAddressList.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/db/AutoSelectState.h"
#include "app/mixerd/MixerdTestSupport.h"
#include "app/util/SettingsTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace {

using testing::Addresses;
using testing::AddressesOf;
using testing::AllValuesOf;
using testing::Command;
using testing::Int32Value;
using testing::Level;
using testing::MixerServerThread;
using testing::MixerTestClient;
using testing::Values;

// The tests send this code after the messages under test, from the same client. A receiver that
// gets the marker first has thereby shown that the earlier messages were not delivered to it, and
// no test has to wait out a timeout to prove an absence.
constexpr uint32 kMarker = korvel::FourCC("mark");

// Starts one server for each test. The options are a member so that a derived fixture can change
// them before this SetUp starts the server with them.
class MixerServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start(options)); }
  void Connect(MixerTestClient& client) { ASSERT_TRUE(client.Connect(server.GetPort())); }
  void Set(MixerTestClient& client, const IControlPointAddressSet& addresses,
           const IControlPointValueSet& values) {
    // The Sync that follows the Send makes the write take effect before Set returns. Commands of
    // two different connections have no order between them, so without it another client could ask
    // or subscribe before the value is stored.
    ASSERT_TRUE(client.Send(Command(MIXER_COMMAND_SET_VALUES, &addresses, &values)));
    ASSERT_TRUE(client.Sync());
  }
  // The values the store answers for the addresses (absent ones left out).
  std::vector<ControlPointValue> Stored(MixerTestClient& client,
                                        const IControlPointAddressSet& addresses) {
    korvel::MessageRef answer = client.Ask(addresses);
    // An invalid answer also gives an empty vector, so a test that expects values fails on the
    // comparison instead of dereferencing a null message.
    return answer.IsValid() ? AllValuesOf(*answer) : std::vector<ControlPointValue>();
  }

  MixerServerThread::Options options;
  MixerServerThread server;
};

TEST_F(MixerServerTest, AValueSetByOneClientIsWhatAnotherSubscriberGets) {
  MixerTestClient a, b;
  Connect(a);
  Connect(b);
  Set(a, Addresses({Level(3)}), Values({Int32Value(-12)}));

  // The value was written before this subscription existed, so it can only arrive in the first
  // update. That update lists level 4 too, although nothing is stored there; a plain request would
  // leave it out.
  korvel::MessageRef update = b.Subscribe(Addresses({Level(3), Level(4)}));
  ASSERT_TRUE(update.IsValid());
  EXPECT_EQ(2u, AddressesOf(*update).size());
  EXPECT_EQ(Int32Value(-12), testing::ValueAt(*update, Level(3)));
  // An address nobody set reads as a bool false.
  EXPECT_EQ(MakeBoolValue(false), testing::ValueAt(*update, Level(4)));
}

TEST_F(MixerServerTest, ValueUpdatesReachTheOtherSubscribersButNotTheWriter) {
  MixerTestClient writer, reader;
  Connect(writer);
  Connect(reader);
  const ListAddressSet level1 = Addresses({Level(1)});
  // The writer subscribes to the very address it writes. Only then does its silence show that the
  // originator is skipped, and not merely that it had no subscription.
  ASSERT_TRUE(writer.Subscribe(level1).IsValid());
  ASSERT_TRUE(reader.Subscribe(level1).IsValid());
  Set(writer, level1, Values({Int32Value(5)}));

  korvel::MessageRef update = reader.NextWhat(MIXER_REPLY_VALUES_UPDATED);
  ASSERT_TRUE(update.IsValid());
  EXPECT_EQ(std::vector<ControlPointValue>({Int32Value(5)}), AllValuesOf(*update));
  // The reader already holds the update, so the server has sent it out by now. Whatever reached
  // the writer before its Sync was answered would be collected here.
  std::vector<korvel::MessageRef> before;
  ASSERT_TRUE(writer.Sync(&before));
  EXPECT_TRUE(before.empty());
}

TEST_F(MixerServerTest, UpdatesWaitBehindALargeReplyAndCoalesceAtTheirFirstPlace) {
  // The corners span 100 by 1000 indices, so a single request asks for about 100,000 values and
  // its answer is large enough to clog the connection.
  const BlockAddressSet many(ControlPointAddress(kz::Output, kz::Level, 0, 0),
                             ControlPointAddress(kz::Output, kz::Level, 99, 999));
  MixerTestClient slow, writer;
  ASSERT_TRUE(slow.ConnectFrom(server.GetPort(), korvel::KORVEL_LOOPBACK_IP, 4096));
  Connect(writer);
  Set(writer, many, SingleValueSet(Int32Value(1)));
  // The slow client subscribes only after the big write is done, and takes its first update here.
  // From now on the only messages it is due are the answers to its requests and the updates of the
  // later writes.
  ASSERT_TRUE(slow.Subscribe(Addresses({Level(1), Level(2)})).IsValid());

  // Answers pile up while the client reads nothing, until more of them wait in the server than
  // the kernel's socket buffers (4 MiB at most) could ever take.
  const auto replyStillQueued = [&] {
    // The sessions and their outgoing queues belong to the server's thread, so they are inspected
    // there and only the resulting flag is carried back.
    bool queued = false;
    (void)server.RunOnServer([&](korvel::ReflectServer& s) {
      auto it = s.GetSessions();
      for (const korvel::AbstractReflectSessionRef* r; (r = it.GetNextValue()) != nullptr;) {
        // The server also holds sessions that are not clients, such as the host store. For those
        // the cast yields null and they are passed over.
        MixerClientSession* c = dynamic_cast<MixerClientSession*>(r->GetItemPointer());
        // Eight waiting answers of nearly a megabyte each come to almost 8 MB, well above the 4
        // MiB the kernel could absorb, so a later update must find replies still ahead of it.
        if (c != nullptr && c->GetGateway()() &&
            c->GetGateway()->GetOutgoingMessageQueue().GetNumItems() >= 8) {
          queued = true;
        }
      }
    });
    return queued;
  };
  int requests = 0;
  bool queued = false;
  // The requests go out one at a time until the queue is seen to be long enough, with 60 as the
  // upper bound. The count is kept because exactly that many answers must be read back before the
  // update is due.
  while (requests < 60 && !queued) {
    ASSERT_TRUE(slow.Send(testing::Request("big", &many)));
    requests++;
    queued = korvel::testing::WaitFor(replyStillQueued, 20, 10);
  }
  ASSERT_TRUE(queued);
  const ListAddressSet level1 = Addresses({Level(1)});
  const ListAddressSet level2 = Addresses({Level(2)});
  // The four writes run 10, 20, 11, 12 over levels 1, 2, 1, 1 while the replies are still queued.
  // Level 1 keeps the place of its first write but takes the last value, so one update with 12 and
  // then 20 is expected, not 20 and then 12.
  Set(writer, level1, Values({Int32Value(10)}));
  Set(writer, level2, Values({Int32Value(20)}));
  Set(writer, level1, Values({Int32Value(11)}));
  Set(writer, level1, Values({Int32Value(12)}));

  for (int i = 0; i < requests; i++) {
    // Receive takes the next message whatever its code is, so an update that slipped in among the
    // answers would fail the check of the code below.
    korvel::MessageRef answer = slow.Receive();
    ASSERT_TRUE(answer.IsValid());
    EXPECT_EQ(MIXER_REPLY_REQUEST_RESULTS, answer->what);
  }
  korvel::MessageRef update = slow.Receive();
  ASSERT_TRUE(update.IsValid());
  EXPECT_EQ(MIXER_REPLY_VALUES_UPDATED, update->what);
  EXPECT_EQ(AddressesOf(Addresses({Level(1), Level(2)})), AddressesOf(*update));
  EXPECT_EQ(std::vector<ControlPointValue>({Int32Value(12), Int32Value(20)}), AllValuesOf(*update));
  std::vector<korvel::MessageRef> rest;
  // Nothing may follow the single update: a separate message for 10 or 11 would mean that the
  // writes had not been merged.
  ASSERT_TRUE(slow.Sync(&rest));
  EXPECT_TRUE(rest.empty());
}

TEST_F(MixerServerTest, ARequestAnswersOnlyTheAddressesThatHoldAValue) {
  MixerTestClient client;
  Connect(client);
  Set(client, Addresses({Level(2)}), Values({Int32Value(7)}));

  korvel::MessageRef answer = client.Ask(Addresses({Level(1), Level(2), Level(3)}), "levels");
  ASSERT_TRUE(answer.IsValid());
  korvel::String tag;
  ASSERT_EQ(0, answer->FindString(MIXER_FIELD_TAG, tag));
  EXPECT_STREQ("levels", tag.Cstr());
  // Levels 1 and 3 were asked for as well but hold nothing. A request leaves such addresses out,
  // while a subscription's first update reports them as false.
  EXPECT_EQ(AddressesOf(Addresses({Level(2)})), AddressesOf(*answer));
  EXPECT_EQ(std::vector<ControlPointValue>({Int32Value(7)}), AllValuesOf(*answer));

  // Without "a" the request still goes through, and the answer is empty.
  ASSERT_TRUE(client.Send(testing::Request("none", nullptr)));
  answer = client.NextWhat(MIXER_REPLY_REQUEST_RESULTS);
  ASSERT_TRUE(answer.IsValid());
  ASSERT_EQ(0, answer->FindString(MIXER_FIELD_TAG, tag));
  EXPECT_STREQ("none", tag.Cstr());
  EXPECT_TRUE(AddressesOf(*answer).empty());
}

TEST_F(MixerServerTest, AddingKeepsTheSumWithinTheMaximumOfAStoredValueOnly) {
  MixerTestClient client;
  Connect(client);
  Set(client, Addresses({Level(1)}), Values({Int32Value(10)}));
  const ListAddressSet both = Addresses({Level(1), Level(2)});
  const SingleValueSet five(Int32Value(5));
  korvel::MessageRef add = Command(MIXER_COMMAND_ADD_VALUES, &both, &five);
  korvel::Message maxArchive;
  // The maximums pair up with the addresses by position: 12 for level 1 and 3 for level 2. The 3
  // lies below the delta of 5 on purpose, since a bound applied to the empty level 2 would give 3
  // instead of 5.
  ASSERT_EQ(0, Values({Int32Value(12), Int32Value(3)}).SaveToArchive(maxArchive));
  ASSERT_EQ(0, add->AddMessage(MIXER_FIELD_MAXIMUMS, korvel::GetMessageFromPool(maxArchive)));
  ASSERT_TRUE(client.Send(add));

  // 10 + 5 is held at 12; an address without a value takes the delta unbounded.
  EXPECT_EQ(std::vector<ControlPointValue>({Int32Value(12), Int32Value(5)}), Stored(client, both));
}

TEST_F(MixerServerTest, CopyingFromTwoSourcesOntoFiveCyclesThroughTheSources) {
  MixerTestClient client;
  Connect(client);
  // Level 20 gets its 99 for the second half of the test, where a value has to be there for the
  // copy to remove.
  Set(client, Addresses({Level(1), Level(2), Level(20)}),
      Values({Int32Value(1), Int32Value(2), Int32Value(99)}));
  const ListAddressSet sources = Addresses({Level(1), Level(2)});
  const ListAddressSet targets = Addresses({Level(11), Level(12), Level(13), Level(14), Level(15)});
  korvel::MessageRef copy = Command(MIXER_COMMAND_COPY_VALUES, &sources);
  korvel::Message targetArchive;
  ASSERT_EQ(0, targets.SaveToArchive(targetArchive));
  // A copy needs a second address set for the destinations; with one set alone the command is
  // ignored. Destination i takes source i modulo 2, so levels 11 to 15 receive 1, 2, 1, 2, 1.
  ASSERT_EQ(
      0, copy->AddMessage(SETS_COMMAND_ADDRESS_FIELD, korvel::GetMessageFromPool(targetArchive)));
  ASSERT_TRUE(client.Send(copy));

  EXPECT_EQ(std::vector<ControlPointValue>(
                {Int32Value(1), Int32Value(2), Int32Value(1), Int32Value(2), Int32Value(1)}),
            Stored(client, targets));

  // Copying from an address without a value removes the destination's value.
  const ListAddressSet empty = Addresses({Level(30)});
  const ListAddressSet level20 = Addresses({Level(20)});
  copy = Command(MIXER_COMMAND_COPY_VALUES, &empty);
  korvel::Message level20Archive;
  ASSERT_EQ(0, level20.SaveToArchive(level20Archive));
  ASSERT_EQ(
      0, copy->AddMessage(SETS_COMMAND_ADDRESS_FIELD, korvel::GetMessageFromPool(level20Archive)));
  ASSERT_TRUE(client.Send(copy));
  // Level 20 held 99 until now, so an empty answer means that the value was removed, not that it
  // had never been set.
  EXPECT_TRUE(Stored(client, level20).empty());
}

// 'vxtE' with the text "2-3" (index slots 1 and 2) over stored points 0 (true) and 1 (false).
class AutoSelectRecallTest : public MixerServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AutoSelectRecallTest, SelectsExactlyTheGivenIndices) {
  MixerTestClient client;
  Connect(client);
  Set(client, Addresses({testing::Select(0), testing::Select(1)}),
      Values({MakeBoolValue(true), MakeBoolValue(false)}));
  AutoSelectState state;
  IndexRangeSetRef ranges(new IndexRangeSet);
  ASSERT_EQ(0, ranges->FromString("2-3", true));
  ASSERT_EQ(0, state.autoSelects.Put(ControlPointAddress(kz::Input), ranges));
  // The parameter chooses between the two forms the recall message can take. Bool() runs the test
  // once with false and once with true, and both forms must lead to the same stored values.
  korvel::MessageRef recall = state.GenerateRecallAutoSelectsMessage(GetParam());
  ASSERT_TRUE(recall.IsValid());
  ASSERT_TRUE(client.Send(recall));

  // Point 0 goes from true to false and point 1 from false to true, so the recall clears as well
  // as sets. Point 2 held no value before and gains a true.
  EXPECT_EQ(
      std::vector<ControlPointValue>(
          {MakeBoolValue(false), MakeBoolValue(true), MakeBoolValue(true)}),
      Stored(client, Addresses({testing::Select(0), testing::Select(1), testing::Select(2)})));
}

INSTANTIATE_TEST_SUITE_P(PlainAndDeflated, AutoSelectRecallTest, ::testing::Bool());

TEST_F(MixerServerTest, AnAutoSelectRecallWithAnUnreadableAddressListIsIgnored) {
  MixerTestClient client;
  Connect(client);
  Set(client, Addresses({testing::Select(0)}), Values({MakeBoolValue(true)}));
  korvel::MessageRef recall = korvel::GetMessageFromPool(RECALL_AUTO_SELECTS_COMMAND_CODE);
  const uint8 lying[] = {0xFF, 0xFF, 0xFF, 0x7F, 0x31};  // a count the bytes cannot hold
  ASSERT_EQ(0, recall->AddData(CONTROL_POINT_ADDRESS_LIST_FIELD, korvel::FourCC("RAWT"), lying,
                               sizeof(lying)));
  ASSERT_EQ(0, recall->AddString(AUTO_SELECT_FIELD_VALUES, "2"));
  ASSERT_TRUE(client.Send(recall));

  // Both points are asked for but one value comes back: point 0 is still true and point 1 still
  // has no value. Had the "2" been applied, point 1 would be true and point 0 false.
  EXPECT_EQ(std::vector<ControlPointValue>({MakeBoolValue(true)}),
            Stored(client, Addresses({testing::Select(0), testing::Select(1)})));
}

TEST_F(MixerServerTest, RequestsWithoutTheirFieldsAreIgnoredWithoutReply) {
  MixerTestClient client;
  Connect(client);
  const ListAddressSet level1 = Addresses({Level(1)});
  const ListValueSet one = Values({Int32Value(1)});
  // Each entry is a command that lacks a field it needs. The text names the gap and is printed
  // when a check on that entry fails.
  const struct {
    const char* what;
    korvel::MessageRef msg;
  } cases[] = {
      {"vxt7 without k", Command(MIXER_COMMAND_REQUEST_VALUES, &level1)},
      {"vxt1 without a", Command(MIXER_COMMAND_ADD_SUBSCRIPTION, nullptr)},
      {"vxt4 without v", Command(MIXER_COMMAND_SET_VALUES, &level1)},
      {"vxt4 without a", Command(MIXER_COMMAND_SET_VALUES, nullptr, &one)},
      {"vxtC with one set", Command(MIXER_COMMAND_COPY_VALUES, &level1)},
      {"vxtF without v", Command(MIXER_COMMAND_ADD_VALUES, &level1)},
      {"vxtO without v", Command(MIXER_COMMAND_RECALL_VALUES, &level1)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(client.Send(c.msg)) << c.what;
    std::vector<korvel::MessageRef> replies;
    // Syncing after each command ties a stray reply to the entry that caused it, and also shows
    // that the connection survived the incomplete message.
    ASSERT_TRUE(client.Sync(&replies)) << c.what;
    EXPECT_TRUE(replies.empty()) << c.what;
  }
  // Most entries name level 1, so a command that was half carried out could have left a value
  // there.
  EXPECT_TRUE(Stored(client, level1).empty());
}

// Records the mixer session's recall depth at each write.
class RecallRecordingStore : public HostMixerSession {
 public:
  RecallRecordingStore() : HostMixerSession(HOST_MIXER_SESSION_OPTIONS) {}
  // Notes the depth before passing the write on, so each entry is the depth in force when the
  // write reached the store, not what it was afterwards.
  status_t SetControlPointValues(const IControlPointAddressSet& addresses,
                                 IControlPointValueSet& values,
                                 IControlPointValueSubscriber* originator, uint32 flags) override {
    depths.push_back(GetRecallDepth());
    return HostMixerSession::SetControlPointValues(addresses, values, originator, flags);
  }
  // One entry for each write, in order of arrival. It grows on the server's thread, so the test
  // copies it from there through RunOnServer.
  std::vector<int32> depths;
};

TEST(MixerServerRecall, ARecallSetsTheValuesWithTheRecallDepthRaised) {
  RecallRecordingStore* store = nullptr;
  MixerServerThread server;
  MixerServerThread::Options options;
  // The returned reference hands the store to the server. The raw pointer is kept beside it just
  // for looking inside, and is followed only on the server's thread while the server runs.
  options.maker = [&store] {
    store = new RecallRecordingStore;
    return korvel::AbstractReflectSessionRef(store);
  };
  ASSERT_TRUE(server.Start(options));
  MixerTestClient client;
  ASSERT_TRUE(client.Connect(server.GetPort()));
  const ListAddressSet level1 = Addresses({Level(1)});
  const ListValueSet three = Values({Int32Value(3)});
  ASSERT_TRUE(client.Send(Command(MIXER_COMMAND_RECALL_VALUES, &level1, &three)));
  ASSERT_TRUE(client.Send(Command(MIXER_COMMAND_SET_VALUES, &level1, &three)));
  // The answer comes after both writes sent on the same connection, so by then the two depths have
  // been recorded.
  korvel::MessageRef answer = client.Ask(level1);
  ASSERT_TRUE(answer.IsValid());
  EXPECT_EQ(std::vector<ControlPointValue>({Int32Value(3)}), AllValuesOf(*answer));

  std::vector<int32> depths;
  int32 after = -1;
  ASSERT_TRUE(server.RunOnServer([&](korvel::ReflectServer&) {
    depths = store->depths;
    after = store->GetRecallDepth();
  }));
  // The recall writes at depth 1 and the plain set after it at depth 0. The two values are equal,
  // so the depth is what tells the two writes apart.
  EXPECT_EQ(std::vector<int32>({1, 0}), depths);
  EXPECT_EQ(0, after);
}

TEST(MixerSessionWiring, TheReducerStandsBetweenOnlyWithOptionBit5) {
  HostMixerSession direct(0);
  // The cast picks the gateway base of the session. A session has more than one base class, so its
  // own address and the address of that base need not be equal.
  EXPECT_EQ(static_cast<IControlPointValueUpdateGateway*>(&direct),
            direct.GetClientGateway().GetProxy()());
  EXPECT_EQ(&direct.GetClientGateway(), direct.GetUpdateTarget());

  HostMixerSession reduced(MIXER_OPTION_USE_REDUCER);
  // With the option set, commands climb from the client gateway to the reducer and on to the
  // session, while updates enter at the reducer on their way down. All of this is wired in the
  // constructor, so no server is needed here.
  EXPECT_EQ(&reduced.GetReducer(), reduced.GetClientGateway().GetProxy()());
  EXPECT_EQ(static_cast<IControlPointValueUpdateGateway*>(&reduced),
            reduced.GetReducer().GetProxy()());
  EXPECT_EQ(&reduced.GetReducer(), reduced.GetUpdateTarget());

  // The host daemon's option word leaves the reducer out.
  HostMixerSession host(HOST_MIXER_SESSION_OPTIONS);
  EXPECT_EQ(&host.GetClientGateway(), host.GetUpdateTarget());
}

TEST(MixerSessionWiring, ValuesTravelThroughTheReducerEndToEnd) {
  MixerServerThread server;
  MixerServerThread::Options options;
  options.maker = [] {
    // All option bits are set, so the reducer stands in the path that this test sends a value
    // through. The host daemon's own option word would bypass it.
    return korvel::AbstractReflectSessionRef(new HostMixerSession(0xFFFFFFFF));
  };
  ASSERT_TRUE(server.Start(options));
  MixerTestClient a, b;
  ASSERT_TRUE(a.Connect(server.GetPort()));
  ASSERT_TRUE(b.Connect(server.GetPort()));
  const ListAddressSet level1 = Addresses({Level(1)});
  ASSERT_TRUE(a.Subscribe(level1).IsValid());
  ASSERT_TRUE(b.Subscribe(level1).IsValid());
  const ListValueSet four = Values({Int32Value(4)});
  ASSERT_TRUE(a.Send(Command(MIXER_COMMAND_SET_VALUES, &level1, &four)));

  // The value has climbed through the client gateway and the reducer to the store, and its update
  // has come back down the same two steps to the other subscriber.
  korvel::MessageRef update = b.NextWhat(MIXER_REPLY_VALUES_UPDATED);
  ASSERT_TRUE(update.IsValid());
  EXPECT_EQ(std::vector<ControlPointValue>({Int32Value(4)}), AllValuesOf(*update));
}

TEST_F(MixerServerTest, CueReportsReachOnlyTheClientsThatAskedForThem) {
  MixerTestClient asking, other, frames;
  Connect(asking);
  Connect(other);
  Connect(frames);
  ASSERT_TRUE(asking.Send(korvel::GetMessageFromPool(MIXER_COMMAND_CUE_REPORTS_ON)));
  // The report comes from another connection, so the switch must have been handled before the
  // report is sent.
  ASSERT_TRUE(asking.Sync());
  ASSERT_TRUE(frames.Send(korvel::GetMessageFromPool(MIXER_REPLY_CUE_REPORT)));
  ASSERT_TRUE(frames.Send(korvel::GetMessageFromPool(kMarker)));

  korvel::MessageRef first = asking.Receive();
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(MIXER_REPLY_CUE_REPORT, first->what);
  // The other client never asked for reports. Since the report was sent ahead of the marker,
  // receiving the marker first proves that the report was held back.
  first = other.Receive();
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(kMarker, first->what);
  // Takes the marker of the first round off the connection; left there, it would be mistaken for
  // the marker of the second round.
  ASSERT_TRUE(asking.NextWhat(kMarker).IsValid());

  ASSERT_TRUE(asking.Send(korvel::GetMessageFromPool(MIXER_COMMAND_CUE_REPORTS_OFF)));
  ASSERT_TRUE(asking.Sync());
  ASSERT_TRUE(frames.Send(korvel::GetMessageFromPool(MIXER_REPLY_CUE_REPORT_2)));
  ASSERT_TRUE(frames.Send(korvel::GetMessageFromPool(kMarker)));
  first = asking.Receive();
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(kMarker, first->what);
}

TEST_F(MixerServerTest, NoticesAndMixerCommandsOfOtherSessionsNeverReachAClient) {
  MixerTestClient listener, sender;
  Connect(listener);
  Connect(sender);
  // Makes sure that the listener's session is in place before the sender starts. A session
  // attached later would miss the marker itself and the test would wait in vain.
  ASSERT_TRUE(listener.Sync());
  for (uint32 code : {korvel::FourCC("mix0"), korvel::FourCC("mix1"), korvel::FourCC("mix2"),
                      korvel::FourCC("mix3"), korvel::FourCC("vxtE"), korvel::FourCC("vxtX"),
                      korvel::FourCC("vxt0")}) {
    ASSERT_TRUE(sender.Send(korvel::GetMessageFromPool(code))) << code;
  }
  ASSERT_TRUE(sender.Send(korvel::GetMessageFromPool(kMarker)));
  // All the codes above were sent before the marker on one connection, so any of them that was
  // passed on would arrive here in its place.
  korvel::MessageRef first = listener.Receive();
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(kMarker, first->what);
  // A client's 'mix1' is a message to the sessions, not the notice to the factory.
  bool gone = true;
  // The flag starts out as true, so the check below passes only if the factory really reported
  // that a client is still there.
  ASSERT_TRUE(server.RunOnServer(
      [&](korvel::ReflectServer&) { gone = server.GetFactory()->IsLastClientGone(); }));
  EXPECT_FALSE(gone);
}

TEST_F(MixerServerTest, LogLinesUpToTheAskedLevelAreForwardedUntilTheLevelIsZero) {
  // Lines of level 0 pass even the file log's level "none": keep its file out of the way.
  testing::ScopedHome logFolder;
  ASSERT_EQ(0, korvel::SetLogFileFolder(logFolder.Path().c_str()));
  MixerTestClient client;
  Connect(client);
  korvel::MessageRef level = korvel::GetMessageFromPool(MIXER_COMMAND_SET_LOG_LEVEL);
  ASSERT_EQ(0, level->AddInt32(MIXER_FIELD_LOG_LEVEL, 3));
  ASSERT_TRUE(client.Send(level));
  ASSERT_TRUE(client.Sync());
  const auto logAllLevels = [](korvel::ReflectServer&) {
    for (int l = 0; l <= 5; l++) korvel::LogTime(l, "forwarded line %i\n", l);
  };
  ASSERT_TRUE(server.RunOnServer(logAllLevels));

  std::vector<int> levels;
  // The server may pack several lines into one message or spread them over more, so messages are
  // read until four matching lines are found. Of the levels 0 to 5, those up to 3 pass, which
  // makes four.
  while (levels.size() < 4) {
    korvel::MessageRef lines = client.NextWhat(MIXER_REPLY_LOG_LINES);
    ASSERT_TRUE(lines.IsValid());
    korvel::MessageRef archive;
    for (uint32 i = 0; lines->FindMessage(MIXER_FIELD_LOG_MESSAGE, i, archive) == 0; i++) {
      VexoLogEntry entry;
      ASSERT_EQ(0, entry.SetFromArchive(*archive));
      // The server's own log lines can be forwarded in between; just the lines written by this
      // test are counted.
      if (!entry.GetName().StartsWith("forwarded line")) continue;
      EXPECT_EQ(VEXO_LOG_SOURCE_MIXERD, entry.GetSourceID());
      EXPECT_EQ(korvel::String("forwarded line ") + std::to_string(entry.GetSeverity()).c_str(),
                entry.GetName());
      levels.push_back(entry.GetSeverity());
    }
  }
  EXPECT_EQ(std::vector<int>({0, 1, 2, 3}), levels);

  // Level 0 turns the forwarding off altogether. It does not mean "level 0 only": the level 0 line
  // logged next must stay away too.
  ASSERT_EQ(0, level->ReplaceInt32(false, MIXER_FIELD_LOG_LEVEL, 0));
  ASSERT_TRUE(client.Send(level));
  ASSERT_TRUE(client.Sync());
  ASSERT_TRUE(server.RunOnServer(logAllLevels));
  std::vector<korvel::MessageRef> after;
  ASSERT_TRUE(client.Sync(&after));
  for (const auto& m : after) EXPECT_NE(MIXER_REPLY_LOG_LINES, m->what);
  // The folder belongs to this test, so the log is taken off it before the test ends.
  EXPECT_EQ(0, korvel::SetLogFileFolder(nullptr));
}

TEST_F(MixerServerTest, HostModeAcceptsOnlyClientsFromTheLoopbackAddress) {
  MixerTestClient remote;
  // The address is another one of the loopback network: still this machine, but not the one
  // address that host mode accepts.
  ASSERT_TRUE(remote.ConnectFrom(server.GetPort(), 0x7F000002));
  EXPECT_TRUE(remote.WaitForClose());

  MixerTestClient local;
  Connect(local);
  ASSERT_TRUE(local.Send(korvel::GetMessageFromPool(korvel::PR_COMMAND_GETPARAMETERS)));
  korvel::MessageRef params = local.NextWhat(korvel::PR_RESULT_PARAMETERS);
  ASSERT_TRUE(params.IsValid());
  int64 serverID = 0;
  EXPECT_EQ(0, params->FindInt64(MIXER_PARAMETER_SERVER_ID, serverID));
  EXPECT_EQ(4242, serverID);
}

// Each test here needs its own end delay, which has to be in the options before the server starts.
// The tests therefore call Start themselves instead of leaving it to SetUp.
class HostLifetimeTest : public ::testing::Test {
 protected:
  void Start(uint64 endDelay) {
    MixerServerThread::Options options;
    options.timings.serverEndDelay = endDelay;
    ASSERT_TRUE(server.Start(options));
  }
  bool LastClientGone() {
    // Stays false when the call could not be run on the server, so a wait for true does not end by
    // mistake.
    bool gone = false;
    (void)server.RunOnServer(
        [&](korvel::ReflectServer&) { gone = server.GetFactory()->IsLastClientGone(); });
    return gone;
  }
  MixerServerThread server;
};

TEST_F(HostLifetimeTest, TheServerEndsAfterTheLastClientLeft) {
  // A delay of 0.2 seconds, so that the end comes quickly once both clients have left.
  Start(200000);
  MixerTestClient a, b;
  ASSERT_TRUE(a.Connect(server.GetPort()));
  ASSERT_TRUE(b.Connect(server.GetPort()));
  // Syncing both clients makes sure that the server has seen both arrive. Otherwise the first
  // close could look like the departure of the last client.
  ASSERT_TRUE(a.Sync());
  ASSERT_TRUE(b.Sync());
  a.Close();
  ASSERT_TRUE(
      korvel::testing::WaitFor([&] { return server.CountSessions<MixerClientSession>() == 1; }));
  EXPECT_FALSE(LastClientGone());

  b.Close();
  EXPECT_TRUE(server.WaitForLoopEnd());
  EXPECT_EQ(0, server.GetResult());
}

TEST_F(HostLifetimeTest, AClientComingBackInTimeKeepsTheServerRunning) {
  // Three seconds leave the second client ample time to connect before the server would end.
  Start(3000000);
  MixerTestClient first;
  ASSERT_TRUE(first.Connect(server.GetPort()));
  ASSERT_TRUE(first.Sync());
  first.Close();
  // The second client may connect only after the server has noticed that the first one left. If it
  // came earlier, there would be no pending end for it to call off.
  ASSERT_TRUE(korvel::testing::WaitFor([&] { return LastClientGone(); }));

  MixerTestClient second;
  ASSERT_TRUE(second.Connect(server.GetPort()));
  ASSERT_TRUE(second.Sync());
  EXPECT_FALSE(LastClientGone());
  second.Close();
  // The delay counts again from the second departure, so the wait has to be longer than its three
  // seconds.
  EXPECT_TRUE(server.WaitForLoopEnd(10000));
}

TEST(MixerServerTimingsDefaults, AreTheSystemsOwn) {
  // The other tests shorten these durations, so the defaults are pinned here. The pong timeout is
  // twice the ping interval, which leaves room for one lost pong.
  const MixerServerTimings timings;
  EXPECT_EQ(15000000u, timings.serverEndDelay);
  EXPECT_EQ(10000000u, timings.pingInterval);
  EXPECT_EQ(20000000u, timings.pongTimeout);
  EXPECT_EQ(10000u, timings.drainBudget);
}

// Commands queued without a time slice, so that their order of handling shows.
class QueuedCommandsTest : public MixerServerTest {
 protected:
  void SetUp() override {
    // Must come before the base SetUp, which starts the server with these options. With a budget
    // of 0, subscription commands wait for a pulse that takes one of them, while other commands
    // are handled on arrival.
    options.timings.drainBudget = 0;
    MixerServerTest::SetUp();
  }
  // One batch frame, so the server takes all of its commands in one step.
  korvel::MessageRef Batch(std::initializer_list<korvel::MessageRef> msgs) {
    korvel::MessageRef batch = korvel::GetMessageFromPool(korvel::PR_COMMAND_BATCH);
    // Entries under one field name keep the order in which they were added, so the server meets
    // the commands in the order of the list.
    for (const auto& m : msgs) (void)batch->AddMessage(korvel::PR_NAME_KEYS, m);
    return batch;
  }
};

TEST_F(QueuedCommandsTest, RemovingAllDiscardsTheSubscriptionsStillQueued) {
  MixerTestClient client, writer;
  Connect(client);
  Connect(writer);
  const ListAddressSet l1 = Addresses({Level(1)}), l2 = Addresses({Level(2)}),
                       l3 = Addresses({Level(3)});
  // The first two subscriptions are still queued when the removal is handled, so they are dropped
  // unserved. The third is queued after it and survives, which is why the first update names level
  // 3 alone.
  ASSERT_TRUE(client.Send(Batch({Command(MIXER_COMMAND_ADD_SUBSCRIPTION, &l1),
                                 Command(MIXER_COMMAND_ADD_SUBSCRIPTION, &l2),
                                 korvel::GetMessageFromPool(MIXER_COMMAND_REMOVE_ALL_SUBSCRIPTIONS),
                                 Command(MIXER_COMMAND_ADD_SUBSCRIPTION, &l3)})));
  korvel::MessageRef initial = client.NextWhat(MIXER_REPLY_VALUES_UPDATED);
  ASSERT_TRUE(initial.IsValid());
  EXPECT_EQ(AddressesOf(l3), AddressesOf(*initial));

  // Writing to all three levels also shows that no silent subscription to level 1 or 2 was left
  // behind.
  Set(writer, Addresses({Level(1), Level(2), Level(3)}),
      Values({Int32Value(9), Int32Value(9), Int32Value(9)}));
  korvel::MessageRef update = client.NextWhat(MIXER_REPLY_VALUES_UPDATED);
  ASSERT_TRUE(update.IsValid());
  EXPECT_EQ(AddressesOf(l3), AddressesOf(*update));
}

TEST_F(QueuedCommandsTest, AWriteOvertakesASubscriptionStillQueued) {
  MixerTestClient client;
  Connect(client);
  const ListAddressSet l5 = Addresses({Level(5)});
  const ListValueSet five = Values({Int32Value(5)});
  ASSERT_TRUE(client.Send(Batch({Command(MIXER_COMMAND_ADD_SUBSCRIPTION, &l5),
                                 Command(MIXER_COMMAND_SET_VALUES, &l5, &five)})));
  korvel::MessageRef initial = client.NextWhat(MIXER_REPLY_VALUES_UPDATED);
  ASSERT_TRUE(initial.IsValid());
  // The subscription was sent first but served second: the write went straight to the store while
  // the subscription waited. In the order of sending, the first update would have held the false
  // of an unset address.
  EXPECT_EQ(std::vector<ControlPointValue>({Int32Value(5)}), AllValuesOf(*initial));
}

TEST(MixerServerOutputCap, AClientThatStopsReadingIsDroppedAndTheOthersAreServedOn) {
  // The cap is the sessions' 64 MiB; a smaller one shows the same in fewer bytes.
  EXPECT_EQ(64u * 1024 * 1024, MixerClientSession(true, 1).GetMaxOutputQueueBytes());
  MixerServerThread server;
  MixerServerThread::Options options;
  // Some 4 MiB can sit in the kernel's buffers and another 4 MiB under this cap, so about nine
  // answers of nearly a megabyte are enough to exceed it. The 40 rounds below leave plenty of
  // room.
  options.maxOutputQueueBytes = 4 * 1024 * 1024;
  ASSERT_TRUE(server.Start(options));
  korvel::testing::ScopedLogCollector log;
  const BlockAddressSet many(ControlPointAddress(kz::Output, kz::Level, 0, 0),
                             ControlPointAddress(kz::Output, kz::Level, 99, 999));
  MixerTestClient stalled, writer;
  ASSERT_TRUE(stalled.ConnectFrom(server.GetPort(), korvel::KORVEL_LOOPBACK_IP, 4096));
  ASSERT_TRUE(writer.Connect(server.GetPort()));
  const SingleValueSet one(Int32Value(123456));
  ASSERT_TRUE(writer.Send(Command(MIXER_COMMAND_SET_VALUES, &many, &one)));
  // The values must be stored before the other connection asks for them; otherwise the answers
  // would be empty and nothing would pile up.
  ASSERT_TRUE(writer.Sync());
  // Each answer is close to a megabyte; the client reads none of them.
  for (int i = 0; i < 40 && server.CountSessions<MixerClientSession>() == 2; i++) {
    // A failed send means that the server has already closed the connection, which is what the
    // loop is working towards.
    if (!stalled.Send(testing::Request("flood", &many))) break;
    // The writer gets its answer in each round, so a client that does not read must not hold up
    // the others.
    ASSERT_TRUE(writer.Sync());
  }
  EXPECT_TRUE(korvel::testing::WaitFor(
      [&] { return server.CountSessions<MixerClientSession>() == 1; }, 3000, 10));
  EXPECT_EQ(1, log->CountLinesContaining("dropped"));
  // The address 1, 1 lies inside the written block, so the remaining client must still get the
  // stored value.
  korvel::MessageRef answer =
      writer.Ask(Addresses({ControlPointAddress(kz::Output, kz::Level, 1, 1)}));
  ASSERT_TRUE(answer.IsValid());
  EXPECT_EQ(std::vector<ControlPointValue>({Int32Value(123456)}), AllValuesOf(*answer));
}

TEST(MixerServerFrameConnection, PassedMessagesReachTheFrameConnectionButReportsAndNotices) {
  int serverEnd = -1, frameEnd = -1;
  // One end of the pair goes to the server as its frame connection. The test's frame client adopts
  // the other end and plays the peer.
  ASSERT_EQ(0, korvel::CreateConnectedSocketPair(serverEnd, frameEnd, true));
  korvel::testing::FramedTestClient frame;
  frame.Adopt(frameEnd);
  MixerServerThread server;
  MixerServerThread::Options options;
  options.frameSocket = serverEnd;
  ASSERT_TRUE(server.Start(options));
  MixerTestClient client;
  ASSERT_TRUE(client.Connect(server.GetPort()));
  for (uint32 code : {korvel::FourCC("vxr3"), korvel::FourCC("vxr4"), korvel::FourCC("mix0"),
                      korvel::FourCC("mix1"), korvel::FourCC("mix2"), korvel::FourCC("mix3"),
                      korvel::FourCC("frmX")}) {
    ASSERT_TRUE(client.Send(korvel::GetMessageFromPool(code))) << code;
  }
  // The harmless code was sent last, so if it arrives first, the six reports and notices before it
  // were all held back by the mixer session.
  korvel::MessageRef first = frame.Receive();
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(korvel::FourCC("frmX"), first->what);

  korvel::testing::ScopedLogCollector log;
  // Closing the peer's end makes the mixer session log the loss and end the server, so the loop
  // stops although a client is still connected.
  frame.Close();
  EXPECT_TRUE(server.WaitForLoopEnd());
  EXPECT_TRUE(log->HasLine("Lost connection to kztcpcomd!"));
}

}  // namespace
}  // namespace vexo
