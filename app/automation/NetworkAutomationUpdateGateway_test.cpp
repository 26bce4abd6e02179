/*
 * Drives one gateway with a recording transmitter below it and checks both directions: the command
 * messages that operations leave in transmitter.sent, and the callbacks that replies leave in the
 * subscriber's events. Each test builds its own Link, so nothing sent, pending or reported carries
 * over from one test to the next. Outgoing tests call an operation and then read the code and
 * fields of sent[i]; incoming ones build a reply and deliver it through Link::Receive. Command
 * codes and field names are written out as literals, so a change to the message format must be
 * made here too.
 */
#include "app/automation/NetworkAutomationUpdateGateway.h"

#include <gtest/gtest.h>

#include "app/automation/AutomationTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace {

using korvel::FourCC;
using korvel::GetMessageFromPool;
using korvel::MessageRef;
using korvel::String;
using testing::NumberFilter;
using testing::NumberMessage;
using testing::RecordingSubscriber;
using testing::RecordingTransmitter;

// A gateway on one kind of link with one registered recording subscriber.
struct Link {
  // Batch tracking is on unless a test turns it off, so a named batch normally puts two messages
  // in transmitter.sent: the batch and its marker ping.
  explicit Link(bool plain, bool track = true)
      : gateway(plain, track, &transmitter, kProjectServerLinkTag), subscriber(&gateway) {}
  // The text of string field name of sent message i, or "" when absent.
  std::string Str(size_t i, const char* name, uint32 index = 0) const {
    // i must name a message already sent. An empty field gives the same result as an absent one,
    // so tests that need the difference ask HasName.
    const char* s = nullptr;
    return (transmitter.sent[i]->FindString(name, index, s) == korvel::B_NO_ERROR) ? s : "";
  }
  // Delivers msg as one received group.
  status_t Receive(const MessageRef& msg) {
    // The bracket makes msg a group of its own, so a reply that reports something adds its own
    // begin and end to the subscriber's events. A group that reports nothing adds neither, which
    // the expected event lists rely on.
    gateway.BeginNetworkReceiveBatch(kProjectServerLinkTag);
    // The result is kept until the group is closed, so a refused reply (-1) also ends its group.
    const status_t r = gateway.MessageReceivedFromNetwork(msg, kProjectServerLinkTag);
    gateway.EndNetworkReceiveBatch(kProjectServerLinkTag);
    return r;
  }
  // Declaration order matters here. Members are built from top to bottom and destroyed in reverse,
  // so the transmitter outlives the gateway that points to it, and the gateway outlives the
  // subscriber that was given its address.
  RecordingTransmitter transmitter;
  NetworkAutomationUpdateGateway gateway;
  RecordingSubscriber subscriber;
};

// The same call runs on both kinds of link, and only the path after "SUBSCRIBE:" may differ.
// Without a filter the field is a plain bool.
TEST(NetworkAutomationUpdateGateway, QuietSubscriptionSendsServerPathAsBoolAndQuietFlag) {
  for (bool plain : {false, true}) {
    Link link(plain);
    EXPECT_EQ(0, link.gateway.AddAutomationSubscription("default/cues/*", korvel::QueryFilterRef(),
                                                        &link.subscriber, true));
    ASSERT_EQ(1u, link.transmitter.sent.size());
    const MessageRef& msg = link.transmitter.sent[0];
    EXPECT_EQ(FourCC("!Pc1"), msg->what);
    const char* field = plain ? "SUBSCRIBE:default/cues/*" : "SUBSCRIBE:vtproj/default/cues/*";
    bool value = false;
    EXPECT_EQ(0, msg->FindBool(field, value));
    EXPECT_TRUE(value);
    EXPECT_EQ(0, msg->FindBool("!SnQs", value));
    EXPECT_EQ(kProjectServerLinkTag, link.transmitter.lastTag);
    // The subscription and the quiet flag are the whole command, so an additional field would fail
    // here.
    EXPECT_EQ(2u, msg->CountNames());
  }
}

// With a filter, the field that is otherwise a bool holds the filter's archive message. A
// subscription that is not quiet leaves the quiet flag out instead of sending it as false.
TEST(NetworkAutomationUpdateGateway, FilteredSubscriptionCarriesTheFilterArchive) {
  Link link(false);
  EXPECT_EQ(0, link.gateway.AddAutomationSubscription("default/cues/*", NumberFilter(3),
                                                      &link.subscriber, false));
  MessageRef archive;
  ASSERT_EQ(0, link.transmitter.sent[0]->FindMessage("SUBSCRIBE:vtproj/default/cues/*", archive));
  EXPECT_EQ(korvel::QUERY_FILTER_TYPE_INT32, archive->what);
  EXPECT_FALSE(link.transmitter.sent[0]->HasName("!SnQs"));
}

TEST(NetworkAutomationUpdateGateway, RemovalEscapesTheWildcardsAndRemoveAllNamesEveryPath) {
  Link project(false);
  Link plain(true);
  for (Link* link : {&project, &plain}) {
    EXPECT_EQ(0, link->gateway.RemoveAutomationSubscription(
                     "default/cues/*", korvel::QueryFilterRef(), &link->subscriber));
    EXPECT_EQ(0, link->gateway.RemoveAllAutomationSubscriptions(&link->subscriber));
    ASSERT_EQ(2u, link->transmitter.sent.size());
    EXPECT_EQ(FourCC("!Pc3"), link->transmitter.sent[0]->what);
    EXPECT_EQ(FourCC("!Pc3"), link->transmitter.sent[1]->what);
  }
  EXPECT_EQ("SUBSCRIBE:vtproj/default/cues/\\*", project.Str(0, "!SnKy"));
  // Here the * stays unescaped because it is meant to match every path, on a project link every
  // path below vtproj.
  EXPECT_EQ("SUBSCRIBE:vtproj/*", project.Str(1, "!SnKy"));
  EXPECT_EQ("SUBSCRIBE:default/cues/\\*", plain.Str(0, "!SnKy"));
  EXPECT_EQ("SUBSCRIBE:*", plain.Str(1, "!SnKy"));
}

// An operation that names a subscriber other than the registered one returns -1 before anything is
// sent, and a null subscriber in PingServer is treated alike. SendMessageToGateway does not belong
// in this list, as it does not use its subscriber argument.
TEST(NetworkAutomationUpdateGateway, OperationsNamingAnotherSubscriberSendNothing) {
  Link link(false);
  RecordingSubscriber stranger;
  const korvel::Queue<String> paths;
  const korvel::Queue<korvel::QueryFilterRef> filters;
  EXPECT_EQ(
      -1, link.gateway.AddAutomationSubscription("a", korvel::QueryFilterRef(), &stranger, false));
  EXPECT_EQ(-1,
            link.gateway.RemoveAutomationSubscription("a", korvel::QueryFilterRef(), &stranger));
  EXPECT_EQ(-1, link.gateway.RemoveAllAutomationSubscriptions(&stranger));
  EXPECT_EQ(-1, link.gateway.RequestAutomationNodeSubtrees(paths, filters, "t", 1, &stranger));
  EXPECT_EQ(-1, link.gateway.CancelAutomationNodeSubtreesRequest("t", &stranger));
  EXPECT_EQ(-1, link.gateway.PingServer("t", &stranger));
  EXPECT_EQ(-1, link.gateway.PingServer("t", nullptr));
  EXPECT_TRUE(link.transmitter.sent.empty());
}

// One row of the upload table: the link kind and the call's arguments come first, and the fields
// from what onwards are the expected message.
struct UploadCase {
  bool plain;
  const char* path;
  bool withValue;
  // Bit mask: 1 asks for an indexed insert, 2 for a quiet command, so 3 is both. Bit 4, which sets
  // "nodirty", has its own test below.
  uint32 flags;
  // For an insert this becomes the name of the field that holds the value; null gives the name
  // "append".
  const char* before;
  uint32 what;
  const char* keys;       // "!SnKy" string, or null when absent
  const char* valueName;  // the message field holding the value, or null
  // A project link uses one name for all quiet uploads in the table, while a plain link uses
  // "!SnQ3" for a removal and "!SnQ2" for an insert or a set.
  const char* quietName;  // the bool quiet field, or null
};

// No value means removal. A value with bit 1 and a path ending in a slash means an indexed insert;
// with either missing it is a plain set. For example, "default/cues/" with flags 3 and before "7"
// on a project link gives 'CueC' with key "default/cues" (slash cut), the value in field "7" and
// the quiet flag. The 'Cue?' uploads carry the user path without "vtproj/", unlike subscriptions
// and index moves.
TEST(NetworkAutomationUpdateGateway, UploadFormsFollowTheLinkKindAndTheFlags) {
  const UploadCase cases[] = {
      {false, "default/cues/", true, 1, nullptr, FourCC("CueC"), "default/cues", "append", nullptr},
      {false, "default/cues/", true, 0, nullptr, FourCC("CueB"), nullptr, "default/cues/", nullptr},
      {false, "default/cues/", true, 3, "7", FourCC("CueC"), "default/cues", "7", "suppressreply"},
      {false, "default/cues/5", false, 2, nullptr, FourCC("CueH"), "default/cues/5", nullptr,
       "suppressreply"},
      {true, "default/cues/5", false, 2, nullptr, FourCC("!Pc6"), "default/cues/5", nullptr,
       "!SnQ3"},
      {true, "default/cues/", true, 3, nullptr, FourCC("!Pc8"), "default/cues", "append", "!SnQ2"},
      {true, "default/cues/4", true, 3, nullptr, FourCC("!Pc4"), nullptr, "default/cues/4",
       "!SnQ2"},
  };
  for (const UploadCase& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh link for each row keeps the row's command at index 0.
    Link link(c.plain);
    const MessageRef value = c.withValue ? NumberMessage(1) : MessageRef();
    EXPECT_EQ(0, link.gateway.UploadAutomationNodeValue(c.path, value, c.flags, c.before, nullptr));
    ASSERT_EQ(1u, link.transmitter.sent.size());
    const MessageRef& msg = link.transmitter.sent[0];
    EXPECT_EQ(c.what, msg->what);
    EXPECT_EQ(c.keys != nullptr ? c.keys : "", link.Str(0, "!SnKy"));
    if (c.valueName != nullptr) {
      MessageRef stored;
      EXPECT_EQ(0, msg->FindMessage(c.valueName, stored));
      EXPECT_EQ(value, stored);
    }
    EXPECT_EQ(c.quietName != nullptr, msg->HasName(c.quietName != nullptr ? c.quietName : "x"));
    // No row passes a copy-on-write key or bit 4, so neither optional field may appear.
    EXPECT_FALSE(msg->HasName("cowkey"));
    EXPECT_FALSE(msg->HasName("nodirty"));
  }
}

// The copy-on-write key gets the "vtproj/" prefix although the upload path of the same kind of
// command goes without it.
TEST(NetworkAutomationUpdateGateway, CopyOnWriteKeyIsAServerPathAndNoDirtyIsAFlag) {
  Link link(false);
  EXPECT_EQ(0, link.gateway.UploadAutomationNodeValue("default/cues/4", NumberMessage(1), 4,
                                                      nullptr, "default/shared/9"));
  EXPECT_EQ("vtproj/default/shared/9", link.Str(0, "cowkey"));
  bool flag = false;
  EXPECT_EQ(0, link.transmitter.sent[0]->FindBool("nodirty", flag));
  EXPECT_TRUE(flag);
}

// The refusal comes from the gateway itself: on a plain link nothing reaches the transmitter.
TEST(NetworkAutomationUpdateGateway, ProjectOnlyCommandsAreRefusedOnAPlainLink) {
  Link plain(true);
  EXPECT_EQ(-1, plain.gateway.UploadAutomationNodeValues("default/cues", NumberMessage(1)));
  EXPECT_EQ(-1, plain.gateway.UpdateLastInsertedNodes(NumberMessage(2)));
  EXPECT_TRUE(plain.transmitter.sent.empty());

  Link project(false);
  EXPECT_EQ(0, project.gateway.UploadAutomationNodeValues("default/cues", NumberMessage(1)));
  EXPECT_EQ(0, project.gateway.UpdateLastInsertedNodes(NumberMessage(2)));
  ASSERT_EQ((std::vector<uint32>{FourCC("CueI"), FourCC("CueE")}), project.transmitter.Codes());
  // The upload names its target through the field name, again as a user path; the last-inserted
  // update has no path and uses the fixed field "!SnKy".
  EXPECT_TRUE(project.transmitter.sent[0]->HasName("default/cues", korvel::TYPE_CODE_MESSAGE));
  EXPECT_TRUE(project.transmitter.sent[1]->HasName("!SnKy", korvel::TYPE_CODE_MESSAGE));
}

// The server path of the moved entry is the field name, and the string in it is the entry to move
// before. A null before is sent as "append", so moving "default/cues/3" to the end gives
// "vtproj/default/cues/3" = "append".
TEST(NetworkAutomationUpdateGateway, MoveIndexEntryNamesTheServerPath) {
  Link project(false);
  Link plain(true);
  EXPECT_EQ(0, project.gateway.MoveIndexEntry("default/cues/3", nullptr));
  EXPECT_EQ(0, plain.gateway.MoveIndexEntry("default/cues/3", "9"));
  EXPECT_EQ(FourCC("CueD"), project.transmitter.sent[0]->what);
  EXPECT_EQ("append", project.Str(0, "vtproj/default/cues/3"));
  EXPECT_EQ(FourCC("!Pc?"), plain.transmitter.sent[0]->what);
  EXPECT_EQ("9", plain.Str(0, "default/cues/3"));
}

TEST(NetworkAutomationUpdateGateway, SubtreeRequestCancelAndPingCarryTheHandlePrefixedTag) {
  Link link(false);
  korvel::Queue<String> paths;
  ASSERT_EQ(0, paths.AddTail("default/cues/*"));
  ASSERT_EQ(0, paths.AddTail("default/lists/*"));
  korvel::Queue<korvel::QueryFilterRef> filters;
  // Two paths but a single, null filter: the lists may differ in length.
  ASSERT_EQ(0, filters.AddTail(korvel::QueryFilterRef()));
  EXPECT_EQ(0,
            link.gateway.RequestAutomationNodeSubtrees(paths, filters, "t:1", 3, &link.subscriber));
  EXPECT_EQ(0, link.gateway.RequestAutomationNodeSubtrees(paths, filters, "u", kNoSubtreeDepthLimit,
                                                          &link.subscriber));
  EXPECT_EQ(0, link.gateway.CancelAutomationNodeSubtreesRequest("t:1", &link.subscriber));
  EXPECT_EQ(0, link.gateway.PingServer("p", &link.subscriber));
  ASSERT_EQ((std::vector<uint32>{FourCC("!PcC"), FourCC("!PcC"), FourCC("!PcD"), FourCC("!Pc9")}),
            link.transmitter.Codes());
  const MessageRef& request = link.transmitter.sent[0];
  EXPECT_EQ("vtproj/default/cues/*", link.Str(0, "!SnKy", 0));
  EXPECT_EQ("vtproj/default/lists/*", link.Str(0, "!SnKy", 1));
  // The filter list is sent as long as it was given, not padded to the number of paths. A null
  // filter goes out as an empty message with code 0, so it still holds its position in the list.
  EXPECT_EQ(1u, request->GetNumValuesInName("!SnFl"));
  MessageRef none;
  ASSERT_EQ(0, request->FindMessage("!SnFl", none));
  EXPECT_EQ(0u, none->what);
  EXPECT_EQ(0u, none->CountNames());
  korvel::int32 depth = 0;
  EXPECT_EQ(0, request->FindInt32("!MDep", depth));
  EXPECT_EQ(3, depth);
  // No depth limit is expressed by leaving the field out, not by sending a special number.
  EXPECT_FALSE(link.transmitter.sent[1]->HasName("!MDep"));
  const std::string tag = link.Str(0, "!TRid");
  // The tag is an 8-character handle, a colon and the caller's tag: 8 + 1 + 3 = 12 for "t:1".
  // Colons in the caller's own tag do no harm, since the handle comes first and has no colon in
  // it.
  ASSERT_EQ(12u, tag.size());
  EXPECT_EQ(":t:1", tag.substr(8));
  // The cancel must repeat the request's tag exactly, or the server could not tell which request
  // is meant.
  EXPECT_EQ(tag, link.Str(2, "!TRid"));
  EXPECT_EQ(tag.substr(0, 9) + "p", link.Str(3, "pingtag"));
}

// Commands are held back until the batch ends, then travel as sub-messages of one '!Pc=' message
// in the order batch, marker. The marker follows the batch, so its return tells that the batch
// before it has been handled.
TEST(NetworkAutomationUpdateGateway, NamedBatchLeavesAsOneBatchCommandFollowedByItsMarker) {
  Link link(false);
  link.gateway.BeginGatewayOperationBatch("Insert Images");
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(0, link.gateway.UploadAutomationNodeValue("default/images/", NumberMessage(i), 1,
                                                        nullptr, nullptr));
  }
  EXPECT_TRUE(link.transmitter.sent.empty());
  EXPECT_EQ(0, link.gateway.EndGatewayOperationBatch());
  ASSERT_EQ((std::vector<uint32>{FourCC("!Pc="), FourCC("!Pc9")}), link.transmitter.Codes());
  EXPECT_EQ(3u, link.transmitter.sent[0]->GetNumValuesInName("!SnKy", korvel::TYPE_CODE_MESSAGE));
  EXPECT_EQ("Insert Images", link.Str(0, "undotitle"));
  EXPECT_TRUE(link.transmitter.sent[1]->HasName("_natbt"));
  EXPECT_EQ((std::vector<std::string>{"Insert Images"}), link.transmitter.batchNames);

  // Imitates the server's answer to a ping, which is the same message with the pong code. The copy
  // keeps the "_natbt" field, so the gateway can take it for its own marker instead of a
  // subscriber's ping.
  MessageRef pong = GetMessageFromPool(*link.transmitter.sent[1]);
  pong->what = korvel::PR_RESULT_PONG;
  EXPECT_EQ(0, link.Receive(pong));
  // The empty name tells the transmitter that no sent batch is still waiting.
  EXPECT_EQ((std::vector<std::string>{"Insert Images", ""}), link.transmitter.batchNames);
  EXPECT_TRUE(link.gateway.GetPendingBatchNames().IsEmpty());
}

// Depth goes 1, 2, 1, 0 over the two nested pairs, and only the step to 0 sends. Without a name
// there is neither an undo title nor a marker, as there would be nothing to show while waiting.
TEST(NetworkAutomationUpdateGateway, OnlyTheOutermostNameCountsAndAnUnnamedBatchHasNoMarker) {
  Link link(false);
  link.gateway.BeginGatewayOperationBatch("Outer");
  link.gateway.BeginGatewayOperationBatch("Inner");
  EXPECT_EQ(0, link.gateway.MoveIndexEntry("default/cues/1", nullptr));
  EXPECT_EQ(0, link.gateway.EndGatewayOperationBatch());
  EXPECT_TRUE(link.transmitter.sent.empty());
  EXPECT_EQ(0, link.gateway.EndGatewayOperationBatch());
  EXPECT_EQ("Outer", link.Str(0, "undotitle"));

  link.transmitter.sent.clear();
  link.gateway.BeginGatewayOperationBatch("");
  EXPECT_EQ(0, link.gateway.MoveIndexEntry("default/cues/1", nullptr));
  EXPECT_EQ(0, link.gateway.EndGatewayOperationBatch());
  ASSERT_EQ((std::vector<uint32>{FourCC("!Pc=")}), link.transmitter.Codes());
  EXPECT_FALSE(link.transmitter.sent[0]->HasName("undotitle"));

  link.transmitter.sent.clear();
  // A batch that collected no commands sends nothing, not even a marker for its name, and still
  // ends with 0.
  link.gateway.BeginGatewayOperationBatch("Nothing");
  EXPECT_EQ(0, link.gateway.EndGatewayOperationBatch());
  EXPECT_TRUE(link.transmitter.sent.empty());
}

// The stray end must leave the depth at 0. Were it to fall to -1, the next begin would only bring
// it back to 0 and that batch would not count as open.
TEST(NetworkAutomationUpdateGateway, UnmatchedEndIsLoggedAndIgnored) {
  Link link(false);
  testing::ScopedLogCatcher log;
  EXPECT_EQ(0, link.gateway.EndGatewayOperationBatch());
  EXPECT_TRUE(log.Saw("EndGatewayOperationBatch():  no batch is open"));
  // The next batch still collects and sends.
  link.gateway.BeginGatewayOperationBatch("A");
  EXPECT_EQ(0, link.gateway.MoveIndexEntry("default/cues/1", nullptr));
  EXPECT_TRUE(link.transmitter.sent.empty());
  EXPECT_EQ(0, link.gateway.EndGatewayOperationBatch());
  // The batch command and, because the batch is named, its marker ping.
  EXPECT_EQ(2u, link.transmitter.sent.size());
}

TEST(NetworkAutomationUpdateGateway, BatchThatCannotBeSentIsReportedAndNotTracked) {
  Link link(false);
  link.transmitter.refuse = true;
  link.gateway.BeginGatewayOperationBatch("Lost");
  // Inside a batch the command is only appended, so it succeeds although the transmitter refuses;
  // the failure shows up at the end of the batch.
  EXPECT_EQ(0, link.gateway.MoveIndexEntry("default/cues/1", nullptr));
  EXPECT_EQ(-1, link.gateway.EndGatewayOperationBatch());
  EXPECT_TRUE(link.transmitter.batchNames.empty());
  // A name kept for an unsent batch would wait for a marker that never comes back.
  EXPECT_TRUE(link.gateway.GetPendingBatchNames().IsEmpty());
}

// Pongs for markers sent on the lost link cannot arrive any more, so the disconnect itself clears
// the names and reports "" to the transmitter.
TEST(NetworkAutomationUpdateGateway, DisconnectDropsThePendingBatchNames) {
  Link link(false);
  link.gateway.ConnectedToNetwork(kProjectServerLinkTag);
  EXPECT_TRUE(link.gateway.IsConnected());
  link.gateway.BeginGatewayOperationBatch("A");
  EXPECT_EQ(0, link.gateway.MoveIndexEntry("default/cues/1", nullptr));
  EXPECT_EQ(0, link.gateway.EndGatewayOperationBatch());
  link.gateway.DisconnectedFromNetwork(kProjectServerLinkTag);
  EXPECT_FALSE(link.gateway.IsConnected());
  EXPECT_EQ((std::vector<std::string>{"A", ""}), link.transmitter.batchNames);
  EXPECT_EQ((std::vector<std::string>{"state up", "state down"}), link.subscriber.events);
}

// Removals are reported before updates, although this reply was filled the other way round.
// "/host/7/vtproj/default/cues/3" loses host, session and root clause and becomes
// "default/cues/3"; the paths with another clause in the third place are dropped without failing
// the reply.
TEST(NetworkAutomationUpdateGateway, NodeDataIsReportedUnderUserPathsInOneBracket) {
  Link link(false);
  MessageRef reply = GetMessageFromPool(korvel::PR_RESULT_NODEDATA);
  ASSERT_EQ(0, reply->AddMessage("/host/7/vtproj/default/cues/3", NumberMessage(3)));
  ASSERT_EQ(0, reply->AddMessage("/host/7/other/default/cues/4", NumberMessage(4)));
  ASSERT_EQ(0, reply->AddString("!SnRd", "/host/7/vtproj/default/cues/2"));
  ASSERT_EQ(0, reply->AddString("!SnRd", "/host/7/elsewhere/x"));
  EXPECT_EQ(0, link.Receive(reply));
  EXPECT_EQ(
      (std::vector<std::string>{"begin", "removed default/cues/2", "update default/cues/3", "end"}),
      link.subscriber.events);

  Link plain(true);
  EXPECT_EQ(0, plain.Receive(reply));
  // A plain link has no root clause to check or cut, so all four entries are reported, under the
  // paths as received.
  EXPECT_EQ(4u, plain.subscriber.Only("update").size() + plain.subscriber.Only("removed").size());
  EXPECT_EQ("update /host/7/vtproj/default/cues/3", plain.subscriber.Only("update")[0]);
}

// An entry is an operation letter, an index, a colon and a key: "i5:cue12" inserts cue12 at 5,
// while "c" stands alone. Ignored are the unknown letter x, an insert without digits, and
// 99999999999, which does not fit in 32 bits. The reply as a whole still returns 0.
TEST(NetworkAutomationUpdateGateway, IndexUpdatesAreDecodedAndUnknownOperationsIgnored) {
  Link link(false);
  MessageRef reply = GetMessageFromPool(korvel::PR_RESULT_INDEXCHANGED);
  for (const char* v : {"i5:cue12", "c", "r0:cue3", "x1:y", "i:nodigits", "i99999999999:big"}) {
    ASSERT_EQ(0, reply->AddString("/h/1/vtproj/default/lists/0", v));
  }
  EXPECT_EQ(0, link.Receive(reply));
  EXPECT_EQ((std::vector<std::string>{"begin", "inserted default/lists/0 5 cue12",
                                      "cleared default/lists/0",
                                      "removedindex default/lists/0 0 cue3", "end"}),
            link.subscriber.events);
}

TEST(NetworkAutomationUpdateGateway, PongsAndSubtreesReachOnlyTheSubscriberTheyName) {
  Link link(false);
  ASSERT_EQ(0, link.gateway.PingServer("a:b", &link.subscriber));
  korvel::Queue<String> paths;
  ASSERT_EQ(0, paths.AddTail("default/cues/*"));
  ASSERT_EQ(0, link.gateway.RequestAutomationNodeSubtrees(
                   paths, korvel::Queue<korvel::QueryFilterRef>(), "tree", 2, &link.subscriber));
  // The tags are read back from the sent commands because the handle in front is chosen by the
  // gateway side, not by the test.
  const std::string pingTag = link.Str(0, "pingtag");
  const std::string treeTag = link.Str(1, "!TRid");

  MessageRef pong = GetMessageFromPool(korvel::PR_RESULT_PONG);
  ASSERT_EQ(0, pong->AddString("pingtag", pingTag.c_str()));
  EXPECT_EQ(0, link.Receive(pong));
  MessageRef foreign = GetMessageFromPool(korvel::PR_RESULT_PONG);
  // Well formed, but its handle names no current subscriber. The pong is dropped with result 0 and
  // leaves no begin or end.
  ASSERT_EQ(0, foreign->AddString("pingtag", "PPPPPPPP:a:b"));
  EXPECT_EQ(0, link.Receive(foreign));

  MessageRef trees = GetMessageFromPool(korvel::PR_RESULT_SUBTREES);
  ASSERT_EQ(0, trees->AddString("!TRid", treeTag.c_str()));
  ASSERT_EQ(0, trees->AddMessage("/h/1/vtproj/default/cues/1", NumberMessage(1)));
  // Has no root clause, so it must be missing from the results handed over.
  ASSERT_EQ(0, trees->AddMessage("/h/1/junk", NumberMessage(2)));
  EXPECT_EQ(0, link.Receive(trees));
  // The tag is changed in a copy, so the first reply stays as delivered for the check at the end.
  MessageRef strangerTrees = GetMessageFromPool(*trees);
  ASSERT_EQ(0, strangerTrees->ReplaceString(false, "!TRid", "AAAAAAAA:tree"));
  EXPECT_EQ(0, link.Receive(strangerTrees));

  EXPECT_EQ((std::vector<std::string>{"begin", "pong a:b", "end", "begin", "results tree", "end"}),
            link.subscriber.events);
  ASSERT_TRUE(link.subscriber.lastResults.IsValid());
  EXPECT_TRUE(link.subscriber.lastResults->HasName("default/cues/1"));
  EXPECT_EQ(1u, link.subscriber.lastResults->CountNames());
  // The shared reply keeps its fields.
  EXPECT_TRUE(trees->HasName("/h/1/vtproj/default/cues/1"));
}

// A code the gateway does not decode is passed on whole if it has a "pingtag", even one without
// the handle and colon form. The same code without that field is refused.
TEST(NetworkAutomationUpdateGateway, RepliesWithAPingTagGoToTheSubscriberAndOthersAreRefused) {
  Link link(false);
  MessageRef tagged = GetMessageFromPool(FourCC("xyzw"));
  ASSERT_EQ(0, tagged->AddString("pingtag", "ABCDEFGH"));
  EXPECT_EQ(0, link.Receive(tagged));
  EXPECT_EQ(tagged, link.subscriber.lastMisc);
  EXPECT_EQ(-1, link.Receive(GetMessageFromPool(FourCC("xyzw"))));

  // With neither subscriber nor transmitter, the reply fails for want of the first and the command
  // for want of the second.
  NetworkAutomationUpdateGateway lonely(false, false, nullptr, kProjectServerLinkTag);
  EXPECT_EQ(-1, lonely.MessageReceivedFromNetwork(tagged, kProjectServerLinkTag));
  EXPECT_EQ(-1, lonely.MoveIndexEntry("a", nullptr));
}

// The shutdown cuts the tie on both sides: the gateway drops its pointer, and the subscriber no
// longer regards its gateway as valid.
TEST(NetworkAutomationUpdateGateway, ShutdownTellsTheSubscriberAndForgetsIt) {
  Link link(false);
  link.gateway.GatewayShutdown();
  EXPECT_EQ((std::vector<std::string>{"shutdown"}), link.subscriber.events);
  EXPECT_EQ(nullptr, link.gateway.GetSubscriber());
  EXPECT_FALSE(link.subscriber.IsAutomationGatewayValid());
}

}  // namespace
}  // namespace vexo
