// Hostile mixer commands over loopback: every command code with fields of the wrong types,
// archives whose bodies are random bytes, huge and negative numbers, and flattened commands with
// flipped bits. The server must keep serving: a bystander still gets its answers and a new client
// still connects.
#include <gtest/gtest.h>

#include <random>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/mixerd/MixerdTestSupport.h"

namespace vexo {
namespace {

using testing::Addresses;
using testing::Command;
using testing::Int32Value;
using testing::Level;
using testing::MixerServerThread;
using testing::MixerTestClient;
using testing::Values;

const uint32 kCodes[] = {
    MIXER_COMMAND_ADD_SUBSCRIPTION,
    MIXER_COMMAND_REMOVE_SUBSCRIPTION,
    MIXER_COMMAND_REMOVE_ALL_SUBSCRIPTIONS,
    MIXER_COMMAND_SET_VALUES,
    MIXER_COMMAND_REQUEST_VALUES,
    MIXER_COMMAND_CANCEL_REQUEST,
    MIXER_COMMAND_COPY_VALUES,
    MIXER_COMMAND_ADD_VALUES,
    MIXER_COMMAND_CUE_REPORTS_ON,
    MIXER_COMMAND_CUE_REPORTS_OFF,
    MIXER_COMMAND_SET_LOG_LEVEL,
    MIXER_COMMAND_RECALL_VALUES,
    korvel::FourCC("vxtE"),
    MIXER_COMMAND_START_LOGGING,
};

std::vector<uint8> RandomBytes(std::mt19937& rng, uint32 maxLength) {
  std::vector<uint8> bytes(rng() % (maxLength + 1));
  for (uint8& b : bytes) b = static_cast<uint8>(rng());
  return bytes;
}

// An archive of a known set type whose body is random bytes.
korvel::MessageRef JunkArchive(std::mt19937& rng, const char* bodyField) {
  static const char* const kTypes[] = {"csi1", "csi2", "csi3", "csi4", "csi5", "cvi1",
                                       "cvi2", "cvi3", "cvi4", "cpvv", "zzzz"};
  const char* type = kTypes[rng() % 11];
  const uint32 code = (static_cast<uint32>(type[0]) << 24) | (static_cast<uint32>(type[1]) << 16) |
                      (static_cast<uint32>(type[2]) << 8) | static_cast<uint32>(type[3]);
  korvel::MessageRef archive = korvel::GetMessageFromPool(code);
  const std::vector<uint8> body = RandomBytes(rng, 64);
  (void)archive->AddData(bodyField, korvel::FourCC("RAWT"), body.data(),
                         static_cast<uint32>(body.size()));
  return archive;
}

korvel::MessageRef HostileCommand(std::mt19937& rng) {
  korvel::MessageRef msg = korvel::GetMessageFromPool(kCodes[rng() % 14]);
  const char* const names[] = {"a", "v", "minv", "maxv", "k", "flags", "loglevel", "a_n", "port"};
  const int fields = static_cast<int>(rng() % 5);
  for (int f = 0; f < fields; f++) {
    const char* name = names[rng() % 9];
    switch (rng() % 5) {
      case 0:
        (void)msg->AddMessage(name, JunkArchive(rng, (rng() % 2) ? "cpas" : "cpvs"));
        break;
      case 1:
        (void)msg->AddString(name, "junk");
        break;
      case 2:
        (void)msg->AddInt32(name, static_cast<int32>(rng()));
        break;
      case 3: {
        const std::vector<uint8> raw = RandomBytes(rng, 40);
        (void)msg->AddData(name, korvel::FourCC("RAWT"), raw.data(),
                           static_cast<uint32>(raw.size()));
        break;
      }
      default:
        (void)msg->AddInt16(name, static_cast<int16>(rng()));
        break;
    }
  }
  // Start-logging commands name no host that would need a resolver or reach another server.
  if (msg->what == MIXER_COMMAND_START_LOGGING) (void)msg->ReplaceString(false, "host", "");
  return msg;
}

// A valid command flattened, a few bits flipped, and read back when it still reads.
korvel::MessageRef FlippedCommand(std::mt19937& rng) {
  const BlockAddressSet block(Level(0), Level(static_cast<int16>(rng() % 50)));
  const ListValueSet values = Values({Int32Value(static_cast<int32>(rng()))});
  korvel::MessageRef valid = Command(kCodes[rng() % 12], &block, &values);
  (void)valid->AddString(MIXER_FIELD_TAG, "t");
  std::vector<uint8> bytes(valid->FlattenedSize());
  valid->Flatten(bytes.data());
  const int flips = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < flips; i++)
    bytes[rng() % bytes.size()] ^= static_cast<uint8>(1u << (rng() % 8));
  korvel::MessageRef msg = korvel::GetMessageFromPool();
  if (msg->Unflatten(bytes.data(), static_cast<uint32>(bytes.size())) != 0)
    return korvel::MessageRef();
  if (msg->what == MIXER_COMMAND_START_LOGGING) return korvel::MessageRef();
  return msg;
}

TEST(MixerClientSessionRobustness, HostileCommandsLeaveTheServerServing) {
  MixerServerThread server;
  ASSERT_TRUE(server.Start());
  MixerTestClient bystander;
  ASSERT_TRUE(bystander.Connect(server.GetPort()));
  const ListAddressSet level1 = Addresses({Level(1)});
  const ListValueSet seven = Values({Int32Value(7)});
  ASSERT_TRUE(bystander.Send(Command(MIXER_COMMAND_SET_VALUES, &level1, &seven)));

  std::mt19937 rng(20261227);
  for (int round = 0; round < 20; round++) {
    MixerTestClient hostile;
    ASSERT_TRUE(hostile.Connect(server.GetPort()));
    for (int i = 0; i < 100; i++) {
      korvel::MessageRef msg = (rng() % 2) ? HostileCommand(rng) : FlippedCommand(rng);
      if (msg.IsValid() && !hostile.Send(msg)) break;
    }
    // The hostile client may have been dropped; the server must not have been.
    (void)hostile.Sync();
  }

  korvel::MessageRef answer = bystander.Ask(level1);
  ASSERT_TRUE(answer.IsValid());
  MixerTestClient late;
  ASSERT_TRUE(late.Connect(server.GetPort()));
  EXPECT_TRUE(late.Sync());
}

}  // namespace
}  // namespace vexo
