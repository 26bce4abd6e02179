// Hostile storage commands over loopback: well-framed command Messages with fields of the wrong
// types, huge or negative numbers, deep and odd paths, wildcard patterns and random query-filter
// archives, and flattened commands with flipped bits. The server must keep serving: a bystander
// client still gets its pong and a new client still connects.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/regex/QueryFilter.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::ConnectClient;
using testing::FramedTestClient;
using testing::StorageServer;

// Half of the draws take a fixed odd path, because 2 and 3 both end in the default case; a quarter
// are deep paths and a quarter random characters.
std::string RandomPath(std::mt19937& rng) {
  static const char* const fixed[] = {"",
                                      "/",
                                      "a",
                                      "a/b/c",
                                      "*",
                                      "**",
                                      "*/*/*/*",
                                      "../..",
                                      "//",
                                      "[",
                                      "<0-99999999999999>",
                                      "<5-1>",
                                      "\\",
                                      "x*?[a-z]",
                                      "/*/*/x",
                                      "a//b",
                                      "SUBSCRIBE:*",
                                      "*/*",
                                      "/*/*",
                                      "node/*/k"};
  switch (rng() % 4) {
    case 0: {  // deep
      std::string p;
      // Gives 1 to 120 levels before the leaf, about a third of them wildcards.
      const int depth = 1 + static_cast<int>(rng() % 120);
      for (int i = 0; i < depth; i++) p += (rng() % 3 == 0) ? "*/" : "d/";
      return p + "leaf";
    }
    case 1: {  // random characters, slashes likely
      // The length is 0 to 29, so an empty path can occur. Characters run from 1 to 255: zero is
      // left out because callers pass the text on through c_str(), which would cut it there.
      std::string p(rng() % 30, 'x');
      for (char& c : p) c = (rng() % 4 == 0) ? '/' : static_cast<char>(1 + rng() % 255);
      return p;
    }
    default:
      // The modulus must equal the number of entries in the table above; the same holds for the
      // other literal moduli used to pick from tables here.
      return fixed[rng() % 20];
  }
}

// Builds a Message with one of 18 consecutive what codes and 0 to 5 fields whose types are drawn
// without regard to their names, so a filter parser meets wrong types and missing fields. The
// depth falls by one per nested archive and ends the recursion; at 0 a draw of the nested case
// adds nothing.
MessageRef RandomFilterArchive(std::mt19937& rng, int depth) {
  MessageRef msg = GetMessageFromPool(QUERY_FILTER_TYPE_WHATCODE + rng() % 18);
  static const char* const names[] = {"fn", "val", "idx", "max", "min", "type", "op", "kid"};
  const int fields = static_cast<int>(rng() % 6);
  for (int i = 0; i < fields; i++) {
    const char* n = names[rng() % 8];
    switch (rng() % 4) {
      case 0:
        (void)msg->AddInt32(n, static_cast<int32>(rng()));
        break;
      case 1:
        (void)msg->AddString(n, RandomPath(rng).c_str());
        break;
      case 2:
        (void)msg->AddInt8(n, static_cast<int8>(rng()));
        break;
      default:
        if (depth > 0) (void)msg->AddMessage(n, RandomFilterArchive(rng, depth - 1));
        break;
    }
  }
  return msg;
}

// Declared ahead because RandomCommand and AddRandomValue call each other; the depth they pass
// down bounds that recursion.
void AddRandomValue(Message& msg, const std::string& name, std::mt19937& rng, int depth);

// A command whose what code is any storage command except those that change who may connect or
// stay connected (kicks, bans, requirements), which would end the bystander on purpose.
MessageRef RandomCommand(std::mt19937& rng, int depth) {
  static const uint32 whats[] = {PR_COMMAND_SETPARAMETERS,
                                 PR_COMMAND_GETPARAMETERS,
                                 PR_COMMAND_REMOVEPARAMETERS,
                                 PR_COMMAND_SETDATA,
                                 PR_COMMAND_GETDATA,
                                 PR_COMMAND_REMOVEDATA,
                                 PR_COMMAND_JETTISONRESULTS,
                                 PR_COMMAND_INSERTORDEREDDATA,
                                 PR_COMMAND_PING,
                                 PR_COMMAND_BATCH,
                                 PR_COMMAND_NOOP,
                                 PR_COMMAND_REORDERDATA,
                                 PR_COMMAND_GETSUBTREES,
                                 PR_COMMAND_JETTISONSUBTREES,
                                 FourCC("!PcB"),
                                 PR_COMMAND_LAST};
  MessageRef msg = GetMessageFromPool(whats[rng() % 16]);
  static const char* const names[] = {PR_NAME_KEYS,
                                      PR_NAME_FILTERS,
                                      PR_NAME_SUBSCRIBE_QUIETLY,
                                      PR_NAME_SET_QUIETLY,
                                      PR_NAME_REMOVE_QUIETLY,
                                      PR_NAME_TREE_REQUEST_ID,
                                      PR_NAME_MAXDEPTH,
                                      PR_NAME_REFLECT_TO_SELF,
                                      PR_NAME_DISABLE_SUBSCRIPTIONS,
                                      PR_NAME_MAX_UPDATE_MESSAGE_ITEMS,
                                      PR_NAME_REPLY_ENCODING,
                                      PR_NAME_PRIVILEGE_BITS,
                                      PR_NAME_SESSION_ROOT,
                                      PR_NAME_MAX_NODES_PER_SESSION,
                                      PR_NAME_NODEINDEX,
                                      ""};
  const int fields = 1 + static_cast<int>(rng() % 6);
  for (int i = 0; i < fields; i++) {
    std::string name;
    // A third of the names are known field names, a third are subscriptions to a random path and a
    // third are bare random paths. The value's type is chosen separately, so known names often
    // carry a type that does not fit.
    switch (rng() % 3) {
      case 0:
        name = names[rng() % 16];
        break;
      case 1:
        name = std::string(PR_NAME_SUBSCRIBE_PREFIX) + RandomPath(rng);
        break;
      default:
        name = RandomPath(rng);
        break;
    }
    AddRandomValue(*msg, name, rng, depth);
  }
  return msg;
}

void AddRandomValue(Message& msg, const std::string& name, std::mt19937& rng, int depth) {
  const String n(name.c_str());
  // Filled on each call, so one number is drawn from rng even when no int32 is added. Moving this
  // array into its case would change all commands that follow for a given seed.
  const int32 ints[] = {0,
                        -1,
                        1,
                        63,
                        64,
                        0x7FFFFFFF,
                        static_cast<int32>(0x80000000),
                        static_cast<int32>(0x456E6339),
                        static_cast<int32>(rng())};
  switch (rng() % 8) {
    case 0:
      (void)msg.AddInt32(n, ints[rng() % 9]);
      break;
    case 1:
      (void)msg.AddString(n, RandomPath(rng).c_str());
      break;
    case 2:
      (void)msg.AddBool(n, (rng() % 2) != 0);
      break;
    // Gives zero or a large negative number. The product stays below 2^49 in magnitude, so it
    // cannot overflow an int64.
    case 3:
      (void)msg.AddInt64(n, static_cast<int64>(rng()) * -65537);
      break;
    case 4:
      (void)msg.AddMessage(n, RandomFilterArchive(rng, 3));
      break;
    // A whole command as a field value, for instance inside a batch. Fuzz starts at depth 2, so
    // commands nest at most two levels below the outer one.
    case 5:
      if (depth > 0) (void)msg.AddMessage(n, RandomCommand(rng, depth - 1));
      break;
    // A plain payload with a random what code, so that some set commands store real nodes for the
    // other commands to work on.
    case 6: {
      MessageRef data = GetMessageFromPool(static_cast<uint32>(rng()));
      (void)data->AddInt32("v", static_cast<int32>(rng()));
      (void)msg.AddMessage(n, data);
      break;
    }
    default:
      (void)msg.AddFloat(n, -1e30f);
      break;
  }
}

// The bystander still answers a ping, and a newly connected client still gets its parameters.
void ExpectServerStillServes(StorageServer& server, FramedTestClient& bystander) {
  EXPECT_TRUE(bystander.Sync());
  FramedTestClient fresh;
  EXPECT_TRUE(ConnectClient(server, fresh).HasChars());
}

// Sends count commands from a fuzzing client, reconnecting whenever the server ends its session
// (a clean close is an allowed answer to nonsense).
void Fuzz(StorageServer& server, std::mt19937& rng, int count, bool flipBits) {
  FramedTestClient fuzzer;
  ASSERT_TRUE(fuzzer.Connect(server.GetStoragePort()));
  for (int i = 0; i < count; i++) {
    MessageRef cmd = RandomCommand(rng, 2);
    bool sent;
    if (flipBits) {
      // The frame is built by hand as 4 bytes of body length, 4 bytes of encoding, both
      // little-endian, then the flattened Message, so that the body can be damaged before it is
      // sent.
      std::vector<uint8> frame(8 + cmd->FlattenedSize());
      WriteLE32(frame.data(), cmd->FlattenedSize());
      WriteLE32(frame.data() + 4, static_cast<uint32>(MESSAGE_ENCODING_DEFAULT));
      cmd->Flatten(frame.data() + 8);
      // The bound is drawn anew on each pass: one flip is certain, a second has a chance of 2 in
      // 3, a third then 1 in 3, and a fourth cannot happen.
      for (int k = 0; k < 1 + static_cast<int>(rng() % 3); k++) {
        // Offsets start at 8, so the header stays intact: the server still reads a complete frame,
        // and the damage reaches the code that unflattens the Message instead of upsetting the
        // framing.
        frame[8 + rng() % (frame.size() - 8)] ^= static_cast<uint8>(1u << (rng() % 8));
      }
      sent = fuzzer.SendBytes(frame.data(), frame.size());
    } else {
      sent = fuzzer.Send(*cmd);
    }
    // Every few commands, drain the replies so the server's output never stalls on us.
    if (!sent || (i % 8) == 7) {
      // A failed send goes straight to reconnecting, and a failed Sync does the same. The lost
      // command is not repeated. With 200 commands the regular drain comes 25 times, the last
      // after the final command, so the replies are read before the closing check.
      if (!sent || !fuzzer.Sync()) {
        fuzzer.Close();
        ASSERT_TRUE(fuzzer.Connect(server.GetStoragePort()));
      }
    }
  }
}

// The bystander connects before the fuzzing, so its session has to live through all of it. The
// fixed seed makes a failing run repeatable as far as the commands go.
TEST(StorageReflectSessionRobustness, RandomCommandsLeaveServerServingOthers) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient bystander;
  ASSERT_TRUE(ConnectClient(server, bystander).HasChars());
  std::mt19937 rng(606);
  Fuzz(server, rng, 200, false);
  ExpectServerStillServes(server, bystander);
}

// Same course as the test above, but with damaged bodies and another seed, so the server also
// meets Messages that may not unflatten at all.
TEST(StorageReflectSessionRobustness, BitFlippedCommandsLeaveServerServingOthers) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient bystander;
  ASSERT_TRUE(ConnectClient(server, bystander).HasChars());
  std::mt19937 rng(707);
  Fuzz(server, rng, 200, true);
  ExpectServerStillServes(server, bystander);
}

// Here the bystander is itself exposed: its subscription makes the server send it updates about
// the nodes that the writer creates under odd paths.
TEST(StorageReflectSessionRobustness, SubscribingBystanderSurvivesOddDataFromOthers) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient bystander;
  ASSERT_TRUE(ConnectClient(server, bystander).HasChars());
  Message subscribe(PR_COMMAND_SETPARAMETERS);
  ASSERT_EQ(B_NO_ERROR, subscribe.AddBool("SUBSCRIBE:/*/*/**", true));
  ASSERT_TRUE(bystander.Send(subscribe));
  // Waits until the server has handled the subscription; otherwise the first sets could come
  // before it and go unobserved.
  ASSERT_TRUE(bystander.Sync());
  std::mt19937 rng(808);
  FramedTestClient writer;
  ASSERT_TRUE(writer.Connect(server.GetStoragePort()));
  for (int i = 0; i < 60; i++) {
    Message set(PR_COMMAND_SETDATA);
    // Only Message values matter to HandleSetData, so the three Message cases of AddRandomValue
    // can create nodes and the other types must be ignored without harm.
    AddRandomValue(set, RandomPath(rng), rng, 1);
    // The writer must stay connected, unlike the client in Fuzz: these are well-formed set
    // commands and no reconnection is provided for.
    ASSERT_TRUE(writer.Send(set));
    // Six times in 60 rounds. The writer goes first, so its sets have been handled before the
    // bystander reads up to its own pong.
    if ((i % 10) == 9) {
      ASSERT_TRUE(writer.Sync());
      ASSERT_TRUE(bystander.Sync());
    }
  }
  ExpectServerStillServes(server, bystander);
}

}  // namespace
}  // namespace korvel
