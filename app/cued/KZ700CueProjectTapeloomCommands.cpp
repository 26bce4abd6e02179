// The multitrack commands of the frame-specific project session: the file-name replace over the
// nodes a request names, and the swap of two multitrack channels in every subcue of one cue, which
// rewrites mixer-settings subcues (the mixer inputs the two tracks feed) and deck subcues (the
// play channels) and stores them back through the ordinary item write with a copy-on-write key,
// so that other cues sharing a subcue keep the unswapped one.
#include <cstdio>
#include <new>

#include "app/controlpoints/KZTokens.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/KZ700CueProjectSession.h"
#include "app/cued/KZ700CueProjectSessionCommands.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/TapeloomDeckData.h"
#include "korvel/system/Log.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::AbstractReflectSession;
using korvel::B_NO_ERROR;
using korvel::DataNode;
using korvel::int16;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using korvel::uint32;

namespace {

// The stored payload codes the swap rewrites, and their compression levels.
constexpr uint32 kMixerSettingsPayload = 0;
constexpr uint32 kTapeloomDeckPayload = 3;
constexpr int kMixerSettingsLevel = 6;
constexpr int kTapeloomDeckLevel = 9;

// A channel argument of the swap: unit x 256 + track.
struct TapeloomChannel {
  int16 unit;
  int16 track;
};
TapeloomChannel SplitChannel(int32 value) {
  return {static_cast<int16>(value / 256), static_cast<int16>(value % 256)};
}

// Archived: the object archived into a new message with that what code, deflated at level;
// null on any failure.
template <typename T>
MessageRef Archived(const T& object, uint32 what, int level) {
  MessageRef archive = korvel::GetMessageFromPool();
  if (!archive.IsValid() || object.SaveToArchive(*archive) != B_NO_ERROR) return MessageRef();
  archive->what = what;
  return korvel::DeflateMessage(archive, level, true);
}

}  // namespace

void KZ700CueProjectSession::HandleReplaceTapeloomFileNames(const Message& msg) {
  String texts[2];
  if (msg.FindString(CUE_NAME_OLD_TEXT, texts[0]) != B_NO_ERROR ||
      msg.FindString(CUE_NAME_NEW_TEXT, texts[1]) != B_NO_ERROR) {
    return;
  }
  (void)VisitRequestPaths(msg, ReplaceTapeloomFileNamesCallbackFunc, texts);
}

void KZ700CueProjectSession::HandleSwapTapeloomChannels(AbstractReflectSession& from,
                                                        const Message& msg, void* userData) {
  const ConfigRef config = GetSystemConfig();
  int32 cueID, first, second;
  if (!config.IsValid() || msg.FindInt32(CUE_NAME_CUE_ID, cueID) != B_NO_ERROR ||
      msg.FindInt32(CUE_NAME_TAPELOOM_CHANNELS, 0, first) != B_NO_ERROR ||
      msg.FindInt32(CUE_NAME_TAPELOOM_CHANNELS, 1, second) != B_NO_ERROR) {
    return;
  }
  const TapeloomChannel a = SplitChannel(first);
  const TapeloomChannel b = SplitChannel(second);
  const int16 inputA = GetTapeloomInputChannel(*config, a.unit, a.track);
  const int16 inputB = GetTapeloomInputChannel(*config, b.unit, b.track);
  const String cuePath = FolderChildPath(CUE_PATH_CUES, static_cast<unsigned long>(cueID));
  const DataNode* cue = (cueID >= 0) ? GetDataNode(cuePath) : nullptr;
  const DataNode* subcues = GetDataNode(CUE_PATH_SUBCUES);
  if (cue == nullptr || subcues == nullptr || !cue->HasChildren() || inputA < 0 || inputB < 0) {
    return;
  }

  // The rewritten payloads first, stored afterwards: the writes change the cue's entries.
  korvel::Queue<MessageRef> writes;
  auto it = cue->GetChildren()->GetIterator();
  const char* key = nullptr;
  korvel::DataNodeRef entryNode;
  while (it.GetNextKeyAndValue(key, entryNode) == B_NO_ERROR) {
    VexoSubcueEntry entry;
    if (!entryNode.IsValid() || !entryNode->GetData().IsValid() ||
        entry.SetFromArchive(*entryNode->GetData()) != B_NO_ERROR || entry.GetSubcueID() < 0) {
      continue;
    }
    char id[16];
    (void)std::snprintf(id, sizeof(id), "%li", static_cast<long>(entry.GetSubcueID()));
    const DataNode* subcue = subcues->GetChild(id);
    const DataNode* payloadNode = (subcue != nullptr) ? subcue->GetChild("scd") : nullptr;
    if (payloadNode == nullptr || !payloadNode->GetData().IsValid()) continue;
    const MessageRef& stored = payloadNode->GetData();

    MessageRef swapped;
    if (stored->what == kMixerSettingsPayload || stored->what == kTapeloomDeckPayload) {
      const MessageRef inflated = korvel::InflateMessage(stored);
      if (!inflated.IsValid()) continue;
      if (stored->what == kMixerSettingsPayload) {
        MixerParameterSubcueData data;
        if (data.SetFromArchive(*inflated) == B_NO_ERROR &&
            data.SwapIndexAssignments(0, 2, kz::Input, inputA, inputB, 0) == B_NO_ERROR) {
          swapped = Archived(data, kMixerSettingsPayload, kMixerSettingsLevel);
        }
      } else {
        TapeloomDeckData deck;
        if (deck.SetFromArchive(*inflated) == B_NO_ERROR &&
            deck.SwapPlaybackChannels(a.unit, a.track, b.unit, b.track) == B_NO_ERROR) {
          swapped = Archived(deck, kTapeloomDeckPayload, kTapeloomDeckLevel);
        }
      }
    }
    if (!swapped.IsValid()) continue;

    String payloadPath(CUE_PATH_SUBCUES);
    payloadPath += "/";
    payloadPath += id;
    payloadPath += "/scd";
    String cowKey(cuePath);
    cowKey += "/";
    cowKey += key;
    MessageRef write = korvel::GetMessageFromPool(CUE_COMMAND_SET_ITEMS);
    if (!write.IsValid() || write->AddString("cowkey", cowKey) != B_NO_ERROR ||
        write->AddMessage(payloadPath, swapped) != B_NO_ERROR ||
        writes.AddTail(write) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      continue;
    }
  }
  for (uint32 i = 0; i < writes.GetNumItems(); i++) {
    MessageReceivedFromSession(from, writes[i], userData);
  }
}

}  // namespace vexo
