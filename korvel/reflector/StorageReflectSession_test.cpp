// The storage protocol over loopback TCP: ping, parameters, refusals, routing, batches, link
// encoding and the incoming size limit.
#include "korvel/reflector/StorageReflectSession.h"

#include <gtest/gtest.h>

#include <vector>

#include "korvel/reflector/FilterSessionFactory.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::ConnectClient;
using testing::FramedTestClient;
using testing::StorageServer;

// The request goes out through SendBytes and not as a Message, so the test fixes the wire form
// itself and does not depend on what the client's own encoder would write.
TEST(StorageReflectSession, EmptyPingFrameIsAnsweredWithPong) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient client;
  ASSERT_TRUE(client.Connect(server.GetStoragePort()));
  const uint8 frame[] = {0x0C, 0x00, 0x00, 0x00, 0x30, 0x63, 0x6E, 0x45, 0x30, 0x30,
                         0x4D, 0x50, 0x39, 0x63, 0x50, 0x21, 0x00, 0x00, 0x00, 0x00};
  ASSERT_TRUE(client.SendBytes(frame, sizeof(frame)));
  MessageRef pong = client.ReceiveWhat(PR_RESULT_PONG);
  ASSERT_TRUE(pong.IsValid());
  // A ping without fields must come back without fields: the session adds nothing of its own to
  // the reply.
  EXPECT_EQ(0u, pong->CountNames());
}

// The reply is compared as a whole Message, so a field that is lost, added, reordered within its
// name or changed in type on the round trip fails the test.
TEST(StorageReflectSession, PingComesBackWithEveryField) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient client;
  ASSERT_TRUE(client.Connect(server.GetStoragePort()));
  Message ping(PR_COMMAND_PING);
  MessageRef nested = GetMessageFromPool(FourCC("nest"));
  ASSERT_EQ(B_NO_ERROR, nested->AddInt8("b", 7));
  ASSERT_EQ(B_NO_ERROR, ping.AddString("s", "text"));
  ASSERT_EQ(B_NO_ERROR, ping.AddInt32("i", -5));
  // A second value under the same name makes "i" hold -5 and then 6, which brings repeated values
  // and their order into the comparison, along with a negative number and the nested Message
  // below.
  ASSERT_EQ(B_NO_ERROR, ping.AddInt32("i", 6));
  ASSERT_EQ(B_NO_ERROR, ping.AddMessage("m", nested));
  ASSERT_TRUE(client.Send(ping));
  MessageRef pong = client.ReceiveWhat(PR_RESULT_PONG);
  ASSERT_TRUE(pong.IsValid());
  // Only the code may differ between request and reply, so the local copy takes the reply's code
  // before the two are compared.
  ping.what = PR_RESULT_PONG;
  EXPECT_TRUE(*pong == ping);
}

// The client first sets three parameters of different kinds and then asks for them back. Both
// commands travel on one link, so the reply already reflects the set command without a Sync
// between them.
TEST(StorageReflectSession, GetParametersReportsRootVersionAndServerFigures) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient client;
  const String id = ConnectClient(server, client);
  ASSERT_TRUE(id.HasChars());
  Message set(PR_COMMAND_SETPARAMETERS);
  // The value -1 has every bit set. The server state holds no privilege pattern here, so the reply
  // checked at the end must not contain this field although the client sent it.
  ASSERT_EQ(B_NO_ERROR, set.AddInt32(PR_NAME_PRIVILEGE_BITS, -1));
  ASSERT_EQ(B_NO_ERROR, set.AddBool(PR_NAME_SUBSCRIBE_QUIETLY, true));
  ASSERT_EQ(B_NO_ERROR, set.AddString("custom", "kept"));
  ASSERT_TRUE(client.Send(set));
  ASSERT_TRUE(client.Send(Message(PR_COMMAND_GETPARAMETERS)));
  MessageRef reply = client.ReceiveWhat(PR_RESULT_PARAMETERS);
  ASSERT_TRUE(reply.IsValid());

  String host;
  // The root path is built from the host name as the server sees it, so that name is read from the
  // live session and not assumed to be some form of the loopback address.
  ASSERT_TRUE(server.WithSession(id, [&](StorageReflectSession& s) { host = s.GetHostName(); }));
  String root;
  ASSERT_EQ(B_NO_ERROR, reply->FindString(PR_NAME_SESSION_ROOT, root));
  EXPECT_STREQ(("/" + host + "/" + id).Cstr(), root.Cstr());
  String version;
  ASSERT_EQ(B_NO_ERROR, reply->FindString(PR_NAME_SERVER_VERSION, version));
  EXPECT_STREQ("3.31", version.Cstr());
  // For these fields only presence and the 64-bit type are asserted; their values are left open.
  for (const char* name : {"!Mav", "!Mus", "!Mmx", "!Mup", "!Mns"}) {
    uint32 type = 0;
    ASSERT_EQ(B_NO_ERROR, reply->GetInfo(name, &type)) << name;
    EXPECT_EQ(TYPE_CODE_INT64, type) << name;
  }
  int64 maxNodes = 0;
  ASSERT_EQ(B_NO_ERROR, reply->FindInt64(PR_NAME_MAX_NODES_PER_SESSION, maxNodes));
  // The figure is the largest uint32, 4294967295, carried in a 64-bit field. Kept in 32 signed
  // bits it would read as -1, so the field's width matters to clients.
  EXPECT_EQ(0xFFFFFFFFLL, maxNodes);
  EXPECT_FALSE(reply->HasName(PR_NAME_PRIVILEGE_BITS));
  EXPECT_FALSE(reply->HasName(PR_NAME_SUBSCRIBE_QUIETLY));
  EXPECT_TRUE(reply->HasName("custom"));
}

// Codes in the command range that the session does not handle must be answered, not dropped and
// not routed to other clients as ordinary Messages.
TEST(StorageReflectSession, ReservedCodesAreBouncedWithTheCommand) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient client;
  ASSERT_TRUE(client.Connect(server.GetStoragePort()));
  std::vector<uint32> codes = {PR_COMMAND_FIRST, FourCC("!PcB")};
  // The loop includes PR_COMMAND_LAST itself, so the upper end of the range is covered as well as
  // the lower one. A new command that takes one of these codes has to be taken out of this list.
  for (uint32 c = FourCC("!PcE"); c <= PR_COMMAND_LAST; c++) codes.push_back(c);
  for (uint32 code : codes) {
    Message cmd(code);
    // The code is also stored as a field, which gives each command its own content; the equality
    // check below then proves that the bounced Message is the one just sent.
    ASSERT_EQ(B_NO_ERROR, cmd.AddInt32("n", static_cast<int32>(code)));
    ASSERT_TRUE(client.Send(cmd));
    // Each reply is awaited before the next command goes out, so a failure can be tied to a single
    // code.
    MessageRef reply = client.ReceiveWhat(PR_RESULT_UNKNOWNCOMMAND);
    ASSERT_TRUE(reply.IsValid()) << code;
    MessageRef rejected;
    ASSERT_EQ(B_NO_ERROR, reply->FindMessage(PR_NAME_REJECTED_MESSAGE, rejected));
    EXPECT_TRUE(*rejected == cmd);
  }
}

// The server starts with no privilege patterns in its state, so neither client holds a privilege.
// Each of the five commands must come back inside a denial, and client b must survive the kick
// aimed at it.
TEST(StorageReflectSession, PrivilegedCommandsFromUnprivilegedHostAreDenied) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient a;
  FramedTestClient b;
  ASSERT_TRUE(ConnectClient(server, a).HasChars());
  const String bID = ConnectClient(server, b);
  ASSERT_TRUE(bID.HasChars());
  for (uint32 code : {PR_COMMAND_KICK, PR_COMMAND_ADDBANS, PR_COMMAND_REMOVEBANS,
                      PR_COMMAND_ADDREQUIRES, PR_COMMAND_REMOVEREQUIRES}) {
    Message cmd(code);
    // The path has a wildcard for the host and the exact ID of b's session, so the kick would hit
    // b and nobody else if it were carried out.
    ASSERT_EQ(B_NO_ERROR, cmd.AddString(PR_NAME_KEYS, "/*/" + bID));
    ASSERT_TRUE(a.Send(cmd));
    MessageRef reply = a.ReceiveWhat(PR_RESULT_ACCESSDENIED);
    ASSERT_TRUE(reply.IsValid()) << code;
    MessageRef rejected;
    ASSERT_EQ(B_NO_ERROR, reply->FindMessage(PR_NAME_REJECTED_MESSAGE, rejected));
    EXPECT_EQ(code, rejected->what);
  }
  EXPECT_TRUE(b.Sync());  // not kicked
}

TEST(StorageReflectSession, KickFromPrivilegedHostEndsTheMatchingSession) {
  StorageServer server;
  // The callback fills the server state used for this run; the pattern "*" fits the host of any
  // client. An ASSERT inside the lambda leaves only the lambda, so the result of Start is still
  // checked on its own.
  ASSERT_TRUE(server.Start(ReflectSessionFactoryRef(), [](Message& state) {
    ASSERT_EQ(B_NO_ERROR, state.AddString("priv0", "*"));
  }));
  FramedTestClient a;
  FramedTestClient b;
  const String aID = ConnectClient(server, a);
  const String bID = ConnectClient(server, b);
  ASSERT_TRUE(aID.HasChars() && bID.HasChars());
  Message kick(PR_COMMAND_KICK);
  ASSERT_EQ(B_NO_ERROR, kick.AddString(PR_NAME_KEYS, "/*/" + bID));
  ASSERT_TRUE(a.Send(kick));
  // No reply to the kick is awaited. The closing of b's link is the evidence that it took effect.
  EXPECT_TRUE(b.WaitForClose());
  // Privilege 0 is kicking only.
  Message ban(PR_COMMAND_ADDBANS);
  // The same client is now refused a ban, which also shows that the kick left its own link open.
  ASSERT_EQ(B_NO_ERROR, ban.AddString(PR_NAME_KEYS, "1.2.3.4"));
  ASSERT_TRUE(a.Send(ban));
  EXPECT_TRUE(a.ReceiveWhat(PR_RESULT_ACCESSDENIED).IsValid());
}

// A state field named "priv" plus a number grants that privilege to hosts that fit the pattern.
// Privilege 1 alone gives 1 << 1 = 2, while privilege 3 stands for all of them and gives -1, every
// bit set.
TEST(StorageReflectSession, PrivilegePatternsGrantBits) {
  struct Case {
    const char* key;
    const char* pattern;
    bool hasPriv;
    int32 bits;
  };
  const Case cases[] = {{"priv3", "*", true, -1},
                        {"priv1", "*", true, 2},
                        {"priv0", "no.such.host", false, 0},
                        {nullptr, nullptr, false, 0}};
  for (const Case& c : cases) {
    // The patterns are part of the state given to Start, so each case needs a server of its own.
    StorageServer server;
    ASSERT_TRUE(server.Start(ReflectSessionFactoryRef(), [&](Message& state) {
      if (c.key != nullptr) {
        ASSERT_EQ(B_NO_ERROR, state.AddString(c.key, c.pattern));
      }
    }));
    FramedTestClient client;
    const String id = ConnectClient(server, client);
    ASSERT_TRUE(id.HasChars());
    bool hasPriv = false;
    int32 bits = 0;
    ASSERT_TRUE(server.WithSession(id, [&](StorageReflectSession& s) {
      // The test tells a missing field from one that holds 0: for a host that matches no pattern
      // the parameter must not exist at all.
      hasPriv = (s.GetParameters().FindInt32(PR_NAME_PRIVILEGE_BITS, bits) == B_NO_ERROR);
    }));
    EXPECT_EQ(c.hasPriv, hasPriv) << (c.key ? c.key : "none");
    if (c.hasPriv) {
      EXPECT_EQ(c.bits, bits);
    }
  }
}

// Client b owns a node "x" and c owns none. A Message from a with the key "x" must therefore reach
// b, carry a's session ID, and stay away from c.
TEST(StorageReflectSession, OrdinaryMessageGoesToOwnersOfMatchingNodesWithSenderID) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient a;
  FramedTestClient b;
  FramedTestClient c;
  const String aID = ConnectClient(server, a);
  ASSERT_TRUE(ConnectClient(server, b).HasChars());
  ASSERT_TRUE(ConnectClient(server, c).HasChars());
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("x", GetMessageFromPool(1)));
  ASSERT_TRUE(b.Send(set));
  // The clients use separate links, and nothing orders what arrives on one against the other.
  // Without this Sync the Message from a could be routed before b's node exists.
  ASSERT_TRUE(b.Sync());

  Message user(FourCC("user"));
  ASSERT_EQ(B_NO_ERROR, user.AddString(PR_NAME_KEYS, "x"));
  // The sender field is filled in by the client with a wrong value; the server must put the real
  // session ID in its place, as the check on b's copy shows.
  ASSERT_EQ(B_NO_ERROR, user.AddString(PR_NAME_SESSION, "forged"));
  ASSERT_TRUE(a.Send(user));
  // Once a is in sync the server has finished routing. The later Sync on c then proves that
  // nothing was sent to it, and not merely that nothing had arrived yet.
  ASSERT_TRUE(a.Sync());
  MessageRef got = b.ReceiveWhat(FourCC("user"));
  ASSERT_TRUE(got.IsValid());
  String sender;
  ASSERT_EQ(B_NO_ERROR, got->FindString(PR_NAME_SESSION, sender));
  EXPECT_STREQ(aID.Cstr(), sender.Cstr());
  std::vector<MessageRef> before;
  ASSERT_TRUE(c.Sync(&before));
  EXPECT_TRUE(before.empty());
}

// With neither keys nor a default route, a Message goes to the other clients. This path leaves the
// sender unmarked, unlike the keyed path, so receivers cannot count on finding the session field.
TEST(StorageReflectSession, OrdinaryMessageWithoutKeysIsBroadcastWithoutSessionField) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient a;
  FramedTestClient b;
  ASSERT_TRUE(ConnectClient(server, a).HasChars());
  ASSERT_TRUE(ConnectClient(server, b).HasChars());
  Message user(PR_RESULT_NODEDATA);  // a result code from a client is an ordinary Message
  ASSERT_EQ(B_NO_ERROR, user.AddInt32("v", 1));
  ASSERT_TRUE(a.Send(user));
  MessageRef got = b.ReceiveWhat(PR_RESULT_NODEDATA);
  ASSERT_TRUE(got.IsValid());
  EXPECT_FALSE(got->HasName(PR_NAME_SESSION));
  std::vector<MessageRef> before;
  ASSERT_TRUE(a.Sync(&before));
  EXPECT_TRUE(before.empty());  // no reflect-to-self
}

// A keys parameter stored on the session acts as the route for later Messages that bring no keys.
// The test shows the route in use and then the return to broadcasting once it is removed.
TEST(StorageReflectSession, DefaultRouteSendsKeylessMessagesToMatchingOwners) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient a;
  FramedTestClient b;
  FramedTestClient c;
  ASSERT_TRUE(ConnectClient(server, a).HasChars());
  ASSERT_TRUE(ConnectClient(server, b).HasChars());
  ASSERT_TRUE(ConnectClient(server, c).HasChars());
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("x", GetMessageFromPool(1)));
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  Message route(PR_COMMAND_SETPARAMETERS);
  ASSERT_EQ(B_NO_ERROR, route.AddString(PR_NAME_KEYS, "x"));
  ASSERT_TRUE(a.Send(route));
  // This Message has no keys of its own. It follows the route on the same link, so the parameter
  // is already set when the server handles it.
  ASSERT_TRUE(a.Send(Message(FourCC("user"))));
  ASSERT_TRUE(a.Sync());
  EXPECT_TRUE(b.ReceiveWhat(FourCC("user")).IsValid());
  std::vector<MessageRef> before;
  ASSERT_TRUE(c.Sync(&before));
  EXPECT_TRUE(before.empty());

  Message unroute(PR_COMMAND_REMOVEPARAMETERS);
  // The value names the parameter to remove and is not a node path. From here on the same keyless
  // Message is a broadcast again.
  ASSERT_EQ(B_NO_ERROR, unroute.AddString(PR_NAME_KEYS, "!SnKy"));
  ASSERT_TRUE(a.Send(unroute));
  ASSERT_TRUE(a.Send(Message(FourCC("user"))));
  ASSERT_TRUE(a.Sync());
  // Client c owns no node, so it can get this Message only if the route is really gone.
  EXPECT_TRUE(c.ReceiveWhat(FourCC("user")).IsValid());
}

TEST(StorageReflectSession, BatchRunsContainedCommandsInOrder) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient a;
  FramedTestClient b;
  ASSERT_TRUE(ConnectClient(server, a).HasChars());
  ASSERT_TRUE(ConnectClient(server, b).HasChars());
  Message set(PR_COMMAND_SETDATA);
  // The node gives the GETDATA inside the batch something to return; a query without a match would
  // leave the test waiting for a data reply.
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("n", GetMessageFromPool(1)));
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());

  Message batch(PR_COMMAND_BATCH);
  MessageRef get = GetMessageFromPool(PR_COMMAND_GETDATA);
  ASSERT_EQ(B_NO_ERROR, get->AddString(PR_NAME_KEYS, "n"));
  // The kick carries no keys and so names no target. The denial expected below depends on the
  // missing privilege alone.
  MessageRef kick = GetMessageFromPool(PR_COMMAND_KICK);
  // A batch holds its commands as repeated Message values of one field, and the order in which
  // they are added is the order in which they run: ping, get, kick.
  ASSERT_EQ(B_NO_ERROR, batch.AddMessage(PR_NAME_KEYS, GetMessageFromPool(PR_COMMAND_PING)));
  ASSERT_EQ(B_NO_ERROR, batch.AddMessage(PR_NAME_KEYS, get));
  ASSERT_EQ(B_NO_ERROR, batch.AddMessage(PR_NAME_KEYS, kick));
  ASSERT_TRUE(a.Send(batch));
  EXPECT_TRUE(a.ReceiveWhat(PR_RESULT_PONG).IsValid());
  EXPECT_TRUE(a.ReceiveWhat(PR_RESULT_NODEDATA).IsValid());
  EXPECT_TRUE(a.ReceiveWhat(PR_RESULT_ACCESSDENIED).IsValid());  // checked like a lone command
}

// The encoding is a parameter of the session: setting it changes how the server packs its replies,
// and removing it brings back the default. The client's own Messages need no change for this.
TEST(StorageReflectSession, EncodingParameterSwitchesTheLinkAndBack) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient client;
  ASSERT_TRUE(client.Connect(server.GetStoragePort()));
  Message set(PR_COMMAND_SETPARAMETERS);
  ASSERT_EQ(B_NO_ERROR, set.AddInt32(PR_NAME_REPLY_ENCODING, MESSAGE_ENCODING_ZLIB_9));
  ASSERT_TRUE(client.Send(set));
  Message ping(PR_COMMAND_PING);
  // One "z" and 2000 more make 2001 characters, the length checked after unpacking. A long run of
  // a single character gives the compression plenty to work on.
  ASSERT_EQ(B_NO_ERROR, ping.AddString("big", String("z").Append("z", 2000)));
  ASSERT_TRUE(client.Send(ping));
  uint32 encoding = 0;
  // Receive takes the next Message whatever its code and reports the encoding its frame used. The
  // field read from it below shows that the pong came first, so the parameter change itself got no
  // answer.
  MessageRef pong = client.Receive(testing::kTestTimeoutMs, &encoding);
  ASSERT_TRUE(pong.IsValid());
  EXPECT_EQ(static_cast<uint32>(MESSAGE_ENCODING_ZLIB_9), encoding);
  String text;
  ASSERT_EQ(B_NO_ERROR, pong->FindString("big", text));
  EXPECT_EQ(2001u, text.Length());

  Message remove(PR_COMMAND_REMOVEPARAMETERS);
  ASSERT_EQ(B_NO_ERROR, remove.AddString(PR_NAME_KEYS, "!Enc"));
  ASSERT_TRUE(client.Send(remove));
  ASSERT_TRUE(client.Send(ping));
  // The ping is the same as before, so the reported encoding can differ only because the parameter
  // has been removed.
  ASSERT_TRUE(client.Receive(testing::kTestTimeoutMs, &encoding).IsValid());
  EXPECT_EQ(static_cast<uint32>(MESSAGE_ENCODING_DEFAULT), encoding);
}

// The size limit belongs to each link. A client that exceeds it loses its connection while the
// other client and the server carry on.
TEST(StorageReflectSession, OversizedMessageDropsOnlyItsLink) {
  Ref<StorageReflectSessionFactory> factory(new StorageReflectSessionFactory);
  // The limit is set before the server starts, so it is in place when the factory makes its first
  // session.
  factory->SetMaxIncomingMessageSize(1024);
  StorageServer server;
  ASSERT_TRUE(server.Start(factory));
  FramedTestClient big;
  FramedTestClient small;
  ASSERT_TRUE(ConnectClient(server, big).HasChars());
  ASSERT_TRUE(ConnectClient(server, small).HasChars());
  Message msg(PR_COMMAND_PING);
  // The string alone has 4001 characters, well over the limit of 1024 bytes, whatever the rest of
  // the Message adds.
  ASSERT_EQ(B_NO_ERROR, msg.AddString("big", String("z").Append("z", 4000)));
  ASSERT_TRUE(big.Send(msg));
  EXPECT_TRUE(big.WaitForClose());
  EXPECT_TRUE(small.Sync());
}

// Fields of the wrong type or with unusable names are skipped without a reply and without closing
// the link. The state of the session afterwards must look as if none of the three commands had
// been sent.
TEST(StorageReflectSession, WronglyTypedParametersAreIgnored) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient client;
  const String id = ConnectClient(server, client);
  ASSERT_TRUE(id.HasChars());
  Message set(PR_COMMAND_SETPARAMETERS);
  // The text "7" stands where a number is expected. It must not be converted: the limit read at
  // the end is still 50.
  ASSERT_EQ(B_NO_ERROR, set.AddString(PR_NAME_MAX_UPDATE_MESSAGE_ITEMS, "7"));
  ASSERT_TRUE(client.Send(set));
  Message data(PR_COMMAND_SETDATA);
  // None of the three fields may create a node. This one holds a string where a Message is needed,
  // and the last one has a path that starts with a slash.
  ASSERT_EQ(B_NO_ERROR, data.AddString("notamessage", "x"));
  ASSERT_EQ(B_NO_ERROR, data.AddMessage("", GetMessageFromPool(1)));
  ASSERT_EQ(B_NO_ERROR, data.AddMessage("/abs", GetMessageFromPool(1)));
  ASSERT_TRUE(client.Send(data));
  Message get(PR_COMMAND_GETDATA);
  ASSERT_EQ(B_NO_ERROR, get.AddInt32(PR_NAME_KEYS, 5));
  ASSERT_TRUE(client.Send(get));
  std::vector<MessageRef> before;
  ASSERT_TRUE(client.Sync(&before));
  // Nothing at all came back before the Sync completed, so errors of this kind are silent to the
  // client.
  EXPECT_TRUE(before.empty());
  ASSERT_TRUE(server.WithSession(id, [&](StorageReflectSession& s) {
    EXPECT_EQ(50u, s.GetMaxSubscriptionMessageItems());
    EXPECT_EQ(0u, s.GetCurrentNodeCount());
    EXPECT_FALSE(s.GetSessionNode()->HasChildren());
  }));
}

// A storage factory that records the commands its sessions forward to it.
class RecordingFactory : public StorageReflectSessionFactory {
 public:
  // Only the code is kept, in order of arrival. The base class is not called, so the commands have
  // no further effect in tests that use this factory.
  void MessageReceivedFromSession(AbstractReflectSession&, const MessageRef& msg, void*) override {
    received.push_back(msg->what);
  }
  // Filled while the server handles its sessions; a test must read it through RunOnServer and not
  // directly from its own thread.
  std::vector<uint32> received;
};

// The session checks the privilege and then hands ban and require commands to the factory that
// made it, without carrying them out itself. Recording them there shows that all four arrive, once
// each and in order.
TEST(StorageReflectSession, BanAndRequireCommandsGoToTheFactoryOfThePort) {
  Ref<RecordingFactory> factory(new RecordingFactory);
  StorageServer server;
  ASSERT_TRUE(server.Start(
      factory, [](Message& state) { ASSERT_EQ(B_NO_ERROR, state.AddString("priv3", "*")); }));
  FramedTestClient client;
  ASSERT_TRUE(ConnectClient(server, client).HasChars());
  const std::vector<uint32> codes = {PR_COMMAND_ADDBANS, PR_COMMAND_REMOVEBANS,
                                     PR_COMMAND_ADDREQUIRES, PR_COMMAND_REMOVEREQUIRES};
  for (uint32 code : codes) {
    Message cmd(code);
    ASSERT_EQ(B_NO_ERROR, cmd.AddString(PR_NAME_KEYS, "10.*"));
    ASSERT_TRUE(client.Send(cmd));
  }
  std::vector<MessageRef> before;
  // The Sync makes sure that the four commands have been handled before the record is read. The
  // empty list shows that none of them was denied.
  ASSERT_TRUE(client.Sync(&before));
  EXPECT_TRUE(before.empty());
  std::vector<uint32> received;
  // The copy is made on the server's side, so it cannot overlap with a write to the record.
  ASSERT_TRUE(server.RunOnServer([&](ReflectServer&) { received = factory->received; }));
  EXPECT_EQ(codes, received);
}

// A Message nested deeper than the cap counts as bad input for the whole link: the server closes
// it and goes on serving the others.
TEST(StorageReflectSession, BatchNestedBeyondTheMessageDepthCapDropsOnlyItsLink) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient deep;
  FramedTestClient other;
  ASSERT_TRUE(ConnectClient(server, deep).HasChars());
  ASSERT_TRUE(ConnectClient(server, other).HasChars());
  MessageRef inner = GetMessageFromPool(PR_COMMAND_PING);
  // The nest is built from the inside out: it starts as a ping, and each turn wraps the result so
  // far in another batch. With five more turns than the cap allows, the outermost Message is over
  // the limit for certain.
  for (uint32 i = 0; i < KORVEL_MAX_MESSAGE_NESTING_DEPTH + 5; i++) {
    MessageRef outer = GetMessageFromPool(PR_COMMAND_BATCH);
    ASSERT_EQ(B_NO_ERROR, outer->AddMessage(PR_NAME_KEYS, inner));
    inner = outer;
  }
  // Sending must succeed, so that the closing of the link comes from the receiving side.
  ASSERT_TRUE(deep.Send(*inner));
  EXPECT_TRUE(deep.WaitForClose());
  EXPECT_TRUE(other.Sync());
}

// The filter factory wraps the storage factory and keeps the ban list. A ban applies to clients
// that connect afterwards; the admin, whose host also fits "*", stays connected and can lift it
// again.
TEST(StorageReflectSession, PrivilegedBanThroughTheFilterFactoryRefusesNewClients) {
  ReflectSessionFactoryRef filter(new FilterSessionFactory(
      ReflectSessionFactoryRef(new StorageReflectSessionFactory), 0xFFFFFFFF, 0xFFFFFFFF));
  StorageServer server;
  ASSERT_TRUE(server.Start(
      filter, [](Message& state) { ASSERT_EQ(B_NO_ERROR, state.AddString("priv3", "*")); }));
  FramedTestClient admin;
  ASSERT_TRUE(ConnectClient(server, admin).HasChars());
  Message ban(PR_COMMAND_ADDBANS);
  ASSERT_EQ(B_NO_ERROR, ban.AddString(PR_NAME_KEYS, "*"));
  ASSERT_TRUE(admin.Send(ban));
  // The next client uses a link of its own, so the ban has to be in force before it connects.
  ASSERT_TRUE(admin.Sync());
  FramedTestClient refused;
  // The connection itself still succeeds at TCP level. The refusal shows only when the server
  // closes the link.
  ASSERT_TRUE(refused.Connect(server.GetStoragePort()));
  EXPECT_TRUE(refused.WaitForClose());

  Message unban(PR_COMMAND_REMOVEBANS);
  // The ban is lifted by naming the same pattern it was added with.
  ASSERT_EQ(B_NO_ERROR, unban.AddString(PR_NAME_KEYS, "*"));
  ASSERT_TRUE(admin.Send(unban));
  ASSERT_TRUE(admin.Sync());
  FramedTestClient admitted;
  EXPECT_TRUE(ConnectClient(server, admitted).HasChars());
}

// Clients a and b each own a node "x" and c owns one called "other". The searches run inside a's
// session, so the flag that includes or leaves out the calling session makes a visible difference.
TEST(StorageReflectSession, FindAndSendToMatchingSessionsFollowNodePaths) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient a;
  FramedTestClient b;
  FramedTestClient c;
  const String aID = ConnectClient(server, a);
  const String bID = ConnectClient(server, b);
  const String cID = ConnectClient(server, c);
  ASSERT_TRUE(aID.HasChars() && bID.HasChars() && cID.HasChars());
  for (FramedTestClient* client : {&a, &b, &c}) {
    Message set(PR_COMMAND_SETDATA);
    ASSERT_EQ(B_NO_ERROR, set.AddMessage(client == &c ? "other" : "x", GetMessageFromPool(1)));
    ASSERT_TRUE(client->Send(set));
    ASSERT_TRUE(client->Sync());
  }
  ASSERT_TRUE(server.WithSession(aID, [&](StorageReflectSession& s) {
    Hashtable<String, AbstractReflectSessionRef> found;
    EXPECT_EQ(B_NO_ERROR, s.FindMatchingSessions("x", QueryFilterRef(), found, false, 0));
    // Both a and b match, but the flag is false and a is the caller, which leaves b alone. With
    // the flag set to true the next search finds both.
    ASSERT_EQ(1u, found.GetNumItems());
    EXPECT_TRUE(found.ContainsKey(bID));
    found.Clear();
    EXPECT_EQ(B_NO_ERROR, s.FindMatchingSessions("x", QueryFilterRef(), found, true, 0));
    EXPECT_EQ(2u, found.GetNumItems());
    found.Clear();
    EXPECT_EQ(B_NO_ERROR, s.FindMatchingSessions("", QueryFilterRef(), found, true, 1));
    EXPECT_EQ(4u, found.GetNumItems());  // every session, the control session too
    // Leaving this session out takes no place under the maximum.
    AbstractReflectSessionRef one = s.FindMatchingSession("x", QueryFilterRef(), false);
    ASSERT_TRUE(one.IsValid());
    EXPECT_STREQ(bID.Cstr(), one->GetSessionIDString());
    // The bracket is left open, so the pattern cannot be parsed. The call must report an error and
    // not an empty result.
    EXPECT_EQ(B_ERROR, s.FindMatchingSessions("x/[", QueryFilterRef(), found, true, 0));

    MessageRef note = GetMessageFromPool(FourCC("note"));
    EXPECT_EQ(B_NO_ERROR, s.SendMessageToMatchingSessions(note, "x", QueryFilterRef(), false));
  }));
  EXPECT_TRUE(b.ReceiveWhat(FourCC("note")).IsValid());
  std::vector<MessageRef> before;
  ASSERT_TRUE(c.Sync(&before));
  EXPECT_TRUE(before.empty());
  // Client a owns a matching node as well, so an empty list here proves that the sender was left
  // out of the delivery.
  ASSERT_TRUE(a.Sync(&before));
  EXPECT_TRUE(before.empty());
}

}  // namespace
}  // namespace korvel
