// Fuzz target: mixerd's frame session taking the commands clients address to mixerd itself,
// request tags that carry multitrack commands, and answers to requests, all built from the bytes.
// The input is a run of items, each a selector byte, a 2-byte little-endian length and that many
// body bytes: selector % 4 of 0 or 1 unflattens the body as a Message and hands it over under one
// of the session's command codes; 2 asks for a multitrack and a mixer point under the body as tag;
// 3 answers a request identifier from the body. The session writes its sysexes to a recording
// stream; every sysex it writes must be framed and checksummed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/iogateway/GatewayTestSupport.h"

using namespace vexo;

namespace {

const uint32 kCodes[] = {
    MIXER_COMMAND_CONFIGURE,
    MIXER_COMMAND_STOP_PLAYERS,
    MIXER_COMMAND_GO_PLAYERS,
    MIXER_COMMAND_REGENERATE_LABELS,
    MIXER_COMMAND_MOVE_PLAYERS,
    MIXER_COMMAND_CANCEL_FADES,
    MIXER_COMMAND_FINISH_FADES,
    MIXER_COMMAND_CLEAR_SCHEDULER,
    MIXER_COMMAND_CONFIG_EXTRA,
    MIXER_COMMAND_AUDITION_EXTERNALS,
    MIXER_COMMAND_FORMAT_DRIVE,
    MIXER_COMMAND_RESCAN_SCSI,
    MIXER_COMMAND_COPY_DRIVE,
    MIXER_COMMAND_SAVE_TO_FLASH,
    MIXER_COMMAND_PREPARE_FIRMWARE_UPLOAD,
    MIXER_COMMAND_CREATE_VIRTUAL_DRIVE_FILE,
    MIXER_COMMAND_UPDATE_DRIVE_STATS,
    MIXER_COMMAND_MOUNT_DRIVES,
    MIXER_COMMAND_UNMOUNT_DRIVES,
    MIXER_COMMAND_REPAIR_DRIVE,
};
constexpr size_t kNumCodes = sizeof(kCodes) / sizeof(kCodes[0]);

using vantrel_fuzz::Item;

std::string Flattened(const korvel::Message& msg) {
  std::string out(msg.FlattenedSize(), '\0');
  msg.Flatten(reinterpret_cast<korvel::uint8*>(&out[0]));
  return out;
}

// Every sysex in bytes is F0 ... checksum F7 with 7-bit data.
bool AllFramed(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<uint8_t>(bytes[i]) != 0xF0) return false;
    size_t end = i + 1;
    while (end < bytes.size() && static_cast<uint8_t>(bytes[end]) != 0xF7) {
      if (static_cast<uint8_t>(bytes[end]) & 0x80) return false;
      end++;
    }
    if (end >= bytes.size() || end < i + 2) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (CalculateSysexChecksum(p + i + 1, static_cast<uint32>(end - i - 2)) != p[end - 1]) {
      return false;
    }
    i = end + 1;
  }
  return true;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  korvel::Message move(0);
  (void)move.AddInt32("delta", -3);
  (void)move.AddInt32("clplayerid", 2);
  korvel::Message drive(0);
  (void)drive.AddInt32("frameid", 4);
  (void)drive.AddInt32("driveid", 1);
  (void)drive.AddInt32("driveid", 2);
  korvel::Message config(0);
  (void)config.AddInt32("numbuses", 4);
  (void)config.AddInt32("numvgroups", 2);
  (void)config.AddString("syslevellabel", "Hall");
  seeds.Add(Item(4 * 4, Flattened(move)) + Item(15 * 4 + 1, Flattened(drive)) +
            Item(0, Flattened(config)) + Item(3 * 4, std::string()));
  seeds.Add(Item(2, "a:__tplm_wf_1_2_3_4") + Item(2, "b:__tplm_pr_5_6_file.wav") +
            Item(2, "c:__tplm_fr_0_name") + Item(2, "d:__tplm_ep_text") + Item(3, "\x01"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SysexKZ700MixerSession session(korvel::String(), korvel::String("fuzz"), 0xFFFFFFC7);
  korvel::AbstractMessageIOGatewayRef gateway = session.CreateGateway();
  FUZZ_CHECK(gateway() != nullptr);
  korvel::testing::ScriptedDataIO* out = new korvel::testing::ScriptedDataIO;
  gateway()->SetDataIO(korvel::DataIORef(out));
  session.SetGateway(gateway);
  (void)session.GetUnitMap().Put(0, 3);
  korvel::Queue<korvel::uint16> status;
  (void)session.SetDSPActive(67, &status, false);

  vantrel_fuzz::Input in(data, size);
  for (int items = 0; in.Left() > 0 && items < 64; items++) {
    uint8_t selector = 0;
    const std::string body = in.Item(selector);
    switch (selector % 4) {
      case 0:
      case 1: {
        korvel::MessageRef msg = korvel::GetMessageFromPool();
        if (!msg() || msg()->Unflatten(reinterpret_cast<const korvel::uint8*>(body.data()),
                                       static_cast<uint32>(body.size())) != korvel::B_NO_ERROR) {
          break;
        }
        msg()->what = kCodes[(selector / 4) % kNumCodes];
        session.MessageReceivedFromSession(session, msg, nullptr);
        break;
      }
      case 2: {
        ListAddressSet* asked = new ListAddressSet;
        (void)asked->AddAddress(ControlPointAddress(kz::Tapeloom, kz::Deck, kz::Status, 0, 1));
        (void)asked->AddAddress(ControlPointAddress(kz::Input, kz::Level, selector));
        (void)session.RequestControlPointValues(korvel::String(body.c_str()),
                                                ControlPointAddressSetRef(asked), 0, nullptr);
        break;
      }
      default: {
        ReceivingValuesRecordRef record(new ReceivingValuesRecord);
        const ControlPointAddress a(kz::Input, kz::Level, 1);
        (void)record()->AddNewValueBlock(BlockAddressSet(a, a), MakeInt32Value(selector), 1);
        const korvel::uint16 id =
            body.empty() ? 0 : static_cast<korvel::uint16>(static_cast<uint8_t>(body[0]));
        session.ControlPointValuesRequestReturnedByID(id, record);
        break;
      }
    }
    FUZZ_CHECK(session.GetNumPendingRequests() <= kNumRequestIDs);
  }
  tqserverd::TQSysexMessageIOGateway* gw =
      static_cast<tqserverd::TQSysexMessageIOGateway*>(gateway());
  for (int i = 0; i < 100000 && gw->HasBytesToOutput(); i++) {
    if (gw->DoOutput() < 0) break;
  }
  FUZZ_CHECK(AllFramed(out->GetWritten()));
  session.SetGateway(korvel::AbstractMessageIOGatewayRef());
  return 0;
}
