// Bringing a project of an older file format up to date as it loads (the analog scales of the
// legacy mixer configuration become mixer-settings subcues; the standard channel sets are
// created, locked), and clearing the project for the frames and the support-file folder.
#include <ftw.h>
#include <stdio.h>

#include <map>

#include "app/controlpoints/KZ700AddressProtocolTranslator.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/VexoChannelSet.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/util/UtilityFunctions.h"
#include "korvel/system/Log.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_NO_ERROR;
using korvel::int16;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using korvel::uint32;

namespace {

constexpr int32 kScaleSubcuesBelow = 3;     // formats 0 to 2
constexpr int32 kSonoplotSetsBelow = 4;     // formats 0 to 3
constexpr int32 kPageGroupSetBelow = 5;     // formats 0 to 4
constexpr const char* kLegacyConfigPath = "vtproj/default/config";
constexpr const char* kSubcueFolder = "vtproj/default/subcues/";
constexpr const char* kChannelSetFolder = "vtproj/default/csets/";
constexpr int16 kCategories[] = {kz::Input, kz::Output, kz::Aux};
constexpr uint32 kLockedBits =
    (1u << VEXO_DB_PERMISSION_BIT_CHANGEABLE) | (1u << VEXO_DB_PERMISSION_BIT_DELETABLE);

const KZ700AddressProtocolTranslator& Words() {
  static const KZ700AddressProtocolTranslator translator;
  return translator;
}

// One table per category: channel index -> scale; a later channel of the same index wins.
using ScaleTable = std::map<int32, float>;

// CollectScales: the scales of the legacy configuration's enabled frames.
void CollectScales(const Message& config, ScaleTable (&tables)[3]) {
  static const float kScales[] = {6.0f, 16.0f, 26.0f};
  MessageRef frame;
  for (uint32 f = 0; config.FindMessage("frame", f, frame) == B_NO_ERROR; f++) {
    bool enabled = false;
    MessageRef state;
    if (frame->FindBool("enabled", enabled) != B_NO_ERROR || !enabled ||
        frame->FindMessage("state", state) != B_NO_ERROR) {
      continue;
    }
    MessageRef slot;
    for (uint32 s = 0; state->FindMessage("slot", s, slot) == B_NO_ERROR; s++) {
      MessageRef card;
      if (slot->FindMessage("card", card) != B_NO_ERROR) continue;
      MessageRef row;
      for (uint32 r = 0; card->FindMessage("row", r, row) == B_NO_ERROR; r++) {
        MessageRef channel;
        for (uint32 c = 0; row->FindMessage("channel", c, channel) == B_NO_ERROR; c++) {
          int32 cdx = -1;
          int32 atn = -1;
          int32 stp = -1;
          // A scale setting outside the three known ones has no value: the channel is skipped.
          if (channel->FindInt32("cdx", cdx) != B_NO_ERROR || cdx < 0 ||
              channel->FindInt32("atn", atn) != B_NO_ERROR || atn < 0 || atn > 2) {
            continue;
          }
          (void)channel->FindInt32("stp", stp);
          int32 category = stp + 1;
          category = (category < 0) ? 0 : (category > 2) ? 2 : category;
          tables[category][cdx] = kScales[atn];
        }
      }
    }
  }
}

}  // namespace

void SysexKZ700CueProjectSession::DoneLoadingProject() {
  KZ700CueProjectSession::DoneLoadingProject();
  UpgradeLoadedProject(GetLoadFormat());
}

void SysexKZ700CueProjectSession::UpgradeLoadedProject(int32 format) {
  if (format < 0) return;
  if (format < kScaleSubcuesBelow) CreateAnalogScaleSubcues();
  if (format < kSonoplotSetsBelow) {
    const ControlPointAddress buses(kz::Sonoplot, kz::Bus);
    CreateLockedChannelSet("No Sonoplot Buses", buses, "None");
    CreateLockedChannelSet("All Sonoplot Buses", buses, "*");
  }
  if (format < kPageGroupSetBelow) {
    CreateLockedChannelSet("All Page Groups", ControlPointAddress(kz::PageGroup), "1-128");
  }
}

void SysexKZ700CueProjectSession::CreateAnalogScaleSubcues() {
  const korvel::DataNode* node = GetDataNode(kLegacyConfigPath);
  if (node == nullptr || !node->GetData().IsValid()) return;
  const MessageRef config =
      korvel::InflateMessage(node->GetData(), korvel::KORVEL_MAX_INFLATED_FILE_BYTES);
  if (!config.IsValid()) return;
  ScaleTable tables[3];
  CollectScales(*config, tables);
  for (int i = 0; i < 3; i++) {
    if (tables[i].empty()) continue;
    const int16 category = kCategories[i];
    ListAddressSet addresses;
    ListValueSet values;
    bool ok = true;
    for (const auto& entry : tables[i]) {
      ControlPointValue v;
      v.SetFloat(entry.second);
      ok = ok &&
           addresses.AddAddress(ControlPointAddress(kz::Analog, category, kz::Scale,
                                                    static_cast<int16>(entry.first))) ==
               B_NO_ERROR &&
           values.AddValue(v) == B_NO_ERROR;
    }
    MixerParameterSubcueData payload;
    if (!ok || payload.UpdateFromControlPoints(addresses, values, true, nullptr, nullptr) !=
                   B_NO_ERROR) {
      continue;
    }
    const String text = ControlPointAddress(category).ToString(false, &Words());
    String name("Default ");
    name += text;
    name += " Analog Scales";
    VexoSubcueHeader header;
    if (header.SetName(name) != B_NO_ERROR ||
        header.SetComment("Auto-created by project file format upgrade routine -- you can add "
                          "this to your startup cue") != B_NO_ERROR ||
        header.SetTypeString(text + " Scales") != B_NO_ERROR) {
      continue;
    }
    header.SetSubcueType(0);
    const MessageRef headerArchive = ArchiveObject(header);
    MessageRef payloadArchive = korvel::GetMessageFromPool();
    if (!headerArchive.IsValid() || !payloadArchive.IsValid() ||
        payload.SaveToArchive(*payloadArchive) != B_NO_ERROR) {
      continue;
    }
    payloadArchive->what = 0;
    const MessageRef deflated = korvel::DeflateMessage(payloadArchive, 6);
    if (!deflated.IsValid()) continue;
    const int32 id = SetProjectItem(kSubcueFolder, headerArchive);
    if (id < 0) continue;
    char path[96];
    snprintf(path, sizeof(path), "%s%li/%s", kSubcueFolder, static_cast<long>(id),
             CUE_NODE_SUBCUE_PAYLOAD);
    if (SetProjectItem(path, deflated) >= 0) {
      korvel::LogTime(korvel::LOG_LEVEL_INFO,
                      "Auto-created subcue #%li: \"%s\" from legacy configuration analog scale "
                      "data.\n",
                      static_cast<long>(id), name.Cstr());
    }
  }
}

void SysexKZ700CueProjectSession::CreateLockedChannelSet(const char* name,
                                                         const ControlPointAddress& category,
                                                         const char* ranges) {
  VexoChannelSet set;
  if (set.SetName(name) != B_NO_ERROR ||
      set.GetDefaultRanges().FromString(ranges, true) != B_NO_ERROR) {
    return;
  }
  set.SetCategory(category);
  set.SetPermissions(set.GetPermissions() & ~kLockedBits);
  const MessageRef archive = ArchiveObject(set);
  if (archive.IsValid() && SetProjectItem(kChannelSetFolder, archive) >= 0) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "Auto-created the \"%s\" Channel Set.\n", name);
  }
}

namespace {

int RemoveOne(const char* path, const struct stat*, int, struct FTW* at) {
  // The folder itself stays (private, as it was selected): the mirror writes into it again
  // without re-creating it.
  if (at->level > 0) (void)remove(path);  // a failure leaves that entry; the clear goes on
  return 0;
}

}  // namespace

void SysexKZ700CueProjectSession::ClearProject() {
  BeginMetaDataUpdate();
  String folder = GetSupportFilesDirectoryPath();
  uint32 length = folder.Length();
  while (length > 0 && folder.Cstr()[length - 1] == '/') length--;
  // Empties the folder depth first, never following a symbolic link: a link inside is removed,
  // not its target. The root (or no folder at all) is never taken for the support folder.
  if (length > 0) {
    (void)nftw(String(folder.Cstr(), length).Cstr(), &RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  }
  ClearFileLengthHintSubcues();
  KZ700CueProjectSession::ClearProject();
  EndMetaDataUpdate();
  SendClearProject();
}

}  // namespace vexo
