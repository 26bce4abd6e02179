// What the frame session exchanges with the multitrack daemons through the frames: deck subcues
// sent to a unit to be checked against its drive, the corrections and file-length hints the
// daemon answers with, and the deck subcues' names for the frames.
//
// A step that fails ends the handling without a log line; a stored subcue changes only by a
// complete store.
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/db/TapeloomDeckData.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_NO_ERROR;
using korvel::DataNode;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using korvel::uint32;
using korvel::uint8;

namespace {

constexpr uint8 kHostToTapeloom = 0x24;
constexpr uint8 kShowSubcueName = 0x6F;
constexpr uint32 kNameLimit = 127;
constexpr uint32 kCorrectionsCode = korvel::FourCC("tlr0");
constexpr uint32 kHintsCode = korvel::FourCC("tlr2");
constexpr const char* kSubcueIDField = "subcueid";

// Inflated: a daemon message's deck, deflated or not; false when it does not read. The peer's
// bound applies to what it inflates to.
bool ReadPeerDeck(const MessageRef& msg, TapeloomDeckData& out) {
  const MessageRef inflated = korvel::InflateMessage(msg);
  return inflated.IsValid() && out.SetFromArchive(*inflated) == B_NO_ERROR;
}

}  // namespace

void SysexKZ700CueProjectSession::SendMessageToTapeloom(uint8 unit, const MessageRef& msg) {
  TargetDSPSet target;
  target.SetDSPTargetted(unit, true);
  LegacySysex sx;
  if (sx.PutHead(target, SX_HOST_SUBSYSTEM, kHostToTapeloom) != B_NO_ERROR ||
      PutMessageIntoSysex(sx, msg) != B_NO_ERROR) {
    return;
  }
  (void)FinishAndSend(sx);
}

void SysexKZ700CueProjectSession::SendUpdateTapeloomSubcueName(int32 subcue,
                                                               const MessageRef& header) {
  String name;
  if (header.IsValid()) (void)header->FindString(VEXO_DB_FIELD_NAME, name);
  LegacySysex sx;
  if (!StartMessage(sx, SX_SHOW_SUBSYSTEM, kShowSubcueName)) return;
  const uint32 n = (name.Length() < kNameLimit) ? name.Length() : kNameLimit;
  uint8 text[kNameLimit];
  for (uint32 i = 0; i < n; i++) text[i] = static_cast<uint8>(name[i]) & 0x7F;
  const uint8 count = static_cast<uint8>(n);
  if (PutFourteenBitNumber(sx, static_cast<uint32>(subcue)) != B_NO_ERROR ||
      sx.PutData(&count, 1) != B_NO_ERROR || (n > 0 && sx.PutData(text, n) != B_NO_ERROR)) {
    return;
  }
  (void)FinishAndSend(sx);
}

void SysexKZ700CueProjectSession::MessageReceivedFromTapeloomDaemon(uint8, const MessageRef& msg) {
  if (!msg.IsValid()) return;
  if (msg->what == kHintsCode) {
    TapeloomDeckData hints;
    if (ReadPeerDeck(msg, hints)) TapeloomFileLengthHintsReceived(hints);
    return;
  }
  if (msg->what != kCorrectionsCode) return;

  int32 subcue = -1;
  if (msg->FindInt32(kSubcueIDField, subcue) != B_NO_ERROR || subcue < 0) return;
  TapeloomDeckData received;
  DataNode* node = GetDataNode(
      FolderChildPath(CUE_PATH_SUBCUES, static_cast<unsigned long>(subcue), "scd"));
  if (node == nullptr || !ReadPeerDeck(msg, received)) return;
  TapeloomDeckData stored;
  const MessageRef inflated =
      korvel::InflateMessage(node->GetData(), korvel::KORVEL_MAX_INFLATED_FILE_BYTES);
  if (!inflated.IsValid() || stored.SetFromArchive(*inflated) != B_NO_ERROR) return;

  // The daemon's channel counts for every entry it names; its start offsets into the stored
  // entries of the same IDs (read from the archive just now: nobody else holds them).
  korvel::Hashtable<uint8, int32> sends;
  auto it = received.entries.GetIterator();
  const uint8* id;
  const TapeloomDeckEntryRef* entry;
  while (it.GetNextKeyAndValue(id, entry) == B_NO_ERROR) {
    if (sends.Put(*id, static_cast<int32>((*entry)->playChannels.GetNumItems())) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
    TapeloomDeckEntryRef* mine = stored.entries.GetValue(*id);
    if (mine != nullptr) (*mine)->playAt = (*entry)->playAt;
  }
  stored.UpdateSends(sends);

  MessageRef archive = korvel::GetMessageFromPool();
  if (!archive.IsValid() || stored.SaveToArchive(*archive) != B_NO_ERROR) return;
  archive->what = VEXO_SUBCUE_TYPE_TAPELOOM_DECK;
  const MessageRef deflated = korvel::DeflateMessage(archive, 9, true);
  if (deflated.IsValid()) node->SetData(deflated, this, false);
}

}  // namespace vexo
