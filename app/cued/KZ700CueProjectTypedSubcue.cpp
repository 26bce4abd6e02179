// KZ700CueProjectTypedSubcue.cpp: a new mixer-settings subcue made from a subcue type: the
// addresses of the type's parameter sets, expanded for the chosen channels, become its entries
// (without values); the values can be captured from the mixer at once.
#include <cstdlib>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/KZ700CueProjectSession.h"
#include "app/cued/KZ700CueProjectTypedSubcue.h"
#include "app/db/VexoParameterSet.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/util/SetAlgebra.h"
#include "app/util/SetsCommand.h"
#include "korvel/system/Log.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::DataNode;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using korvel::uint32;

namespace {

// FindSubcueTypeByName: the ID of the first type (in child order) whose "o_name" is name; -1.
int32 FindSubcueTypeByName(const DataNode* types, const String& name) {
  // A missing or empty folder gives the same -1 as an unknown name, so the caller needs a single
  // test.
  if (types == nullptr || types->GetChildren() == nullptr) return -1;
  auto it = types->GetChildren()->GetIterator();
  const char* key = nullptr;
  korvel::DataNodeRef child;
  while (it.GetNextKeyAndValue(key, child) == B_NO_ERROR) {
    // Declared inside the loop so that a child without "o_name" cannot inherit the name read from
    // the child before it.
    String have;
    if (child->GetData().IsValid()) (void)child->GetData()->FindString("o_name", have);
    // The node's key is its ID in decimal, so the key "5" gives 5.
    if (have == name) return static_cast<int32>(strtol(key, nullptr, 10));
  }
  return -1;
}

}  // namespace

// Expands each parameter set of the type against this session, which serves as the lookup context,
// and adds one entry to out per resulting block. The caller must already have set the
// configuration and the auto-select addresses. A set or block that can't be read or expanded is
// skipped, and the result is B_NO_ERROR even if out ends up empty.
status_t KZ700CueProjectSession::BuildTypedSubcuePayload(const VexoSubcueTypeData& type,
                                                         MixerParameterSubcueData& out) {
  // The session keeps this pointer after the method returns, so type must live until the caller
  // resets it.
  SetCurrentSubcueType(&type);
  // The session now points into out. No path returns before the reset at the end, so the pointer
  // does not outlast this call.
  SetAutoSelectRangesRecord(&out.autoSelects);
  const korvel::Queue<int32>& sets = type.GetParameterSetIDs();
  for (uint32 i = 0; i < sets.GetNumItems(); i++) {
    VexoParameterSet parameterSet;
    if (ReadObject(FolderChildPath("vtproj/default/psets", static_cast<uint32>(sets[i])),
                   parameterSet) != B_NO_ERROR) {
      continue;
    }
    const korvel::Queue<IndexedBlockAddressSet>& blocks = parameterSet.GetSets();
    // Counts down, so the last block gives the first entries: two blocks are visited as 1, then 0.
    // The test comes before the decrement, so an empty queue ends at once despite the unsigned
    // index.
    for (uint32 b = blocks.GetNumItems(); b-- > 0;) {
      const ControlPointAddressSetRef expanded = blocks[b].ExpandWildcards(*this);
      if (!expanded.IsValid()) continue;
      MultiAddressSet flat;
      if (SimplifyAddressSet(flat, expanded, true) != B_NO_ERROR) continue;
      for (uint32 m = 0; m < flat.GetMembers().GetNumItems(); m++) {
        const ControlPointAddressSetRef& member = flat.GetMembers()[m];
        if (!member.IsValid()) continue;
        IndexedBlockAddressSet block;
        // The type code decides which static_cast is valid. Block sets are converted and indexed
        // sets are taken as they are, so entries hold one kind of set.
        if (member->TypeCode() == BLOCK_ADDRESS_SET_TYPE_CODE) {
          if (block.SetFromBlockAddressSet(static_cast<const BlockAddressSet&>(*member)) !=
              B_NO_ERROR) {
            KORVEL_WARN_OUT_OF_MEMORY;
            continue;
          }
        } else if (member->TypeCode() == INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE) {
          block = static_cast<const IndexedBlockAddressSet&>(*member);
        } else {
          korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                          "NewSubcueByType:  unsupported subset code %lu!\n",
                          static_cast<unsigned long>(member->TypeCode()));
          continue;
        }
        // The default target holds no value, so the entry carries addresses until a capture fills
        // it.
        MixerParameterAddressesEntryRef entry =
            NewMixerParameterEntry(block, MixerParameterValueTarget());
        if (!entry.IsValid() || out.entries.AddTail(entry) != B_NO_ERROR) {
          KORVEL_WARN_OUT_OF_MEMORY;
        }
      }
    }
  }
  SetAutoSelectRangesRecord(nullptr);
  return B_NO_ERROR;
}

// Finds the type, fills the lookup context, builds the payload, stores header and payload, then
// empties the context. Once the context is being filled there is no early return, so failures also
// reach the clean-up at the end.
void KZ700CueProjectSession::HandleNewSubcueByType(korvel::AbstractReflectSession& from,
                                                   const Message& msg) {
  int32 typeID = -1;
  // The ID wins, and the name is looked up just when the message has no ID.
  if (msg.FindInt32(CUE_NAME_SUBCUE_TYPE_ID, typeID) != B_NO_ERROR) {
    typeID = -1;
    String name;
    if (msg.FindString(CUE_NAME_SUBCUE_TYPE_NAME, name) == B_NO_ERROR) {
      typeID = FindSubcueTypeByName(GetDataNode(CUE_PATH_SUBCUE_TYPES), name);
      if (typeID < 0) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                        "NewSubcueByType:  Couldn't find subcue type with name [%s]\n",
                        name.Cstr());
      }
    }
  }
  // Nothing has been put in the lookup context yet, so returning here leaves nothing to undo. A
  // negative ID in the message also stops here, without a log line.
  if (typeID < 0) return;

  const ConfigRef config = GetSystemConfig();
  SetLookupConfig(config);
  ControlPointAddressSetRef channels = GetAddressSet(msg);
  // With no addresses in the message, the mixer's mapped channels stand in for a choice.
  if (!channels.IsValid() && config.IsValid()) {
    channels = GetAddressSetFromSingleMappings(config->GetSingleMappings());
  }
  SetAutoSelectAddresses(channels);

  // The type's data sits in the "stdata" child and its header in the parent node, which is why the
  // parent is checked and read below.
  const DataNode* dataNode =
      GetDataNode(FolderChildPath(CUE_PATH_SUBCUE_TYPES, static_cast<uint32>(typeID), "stdata"));
  VexoSubcueTypeHeader typeHeader;
  VexoSubcueTypeData typeData;
  MixerParameterSubcueData payload;
  VexoSubcueHeader header;
  MessageRef h = korvel::GetMessageFromPool();
  MessageRef d = korvel::GetMessageFromPool();
  // The order matters: each pointer is tested before it is followed, and the payload is built
  // after both archives have been read.
  if (config.IsValid() && channels.IsValid() && dataNode != nullptr &&
      dataNode->GetParent() != nullptr && dataNode->GetParent()->GetData().IsValid() &&
      dataNode->GetData().IsValid() &&
      typeHeader.SetFromArchive(*dataNode->GetParent()->GetData()) == B_NO_ERROR &&
      typeData.SetFromArchive(*dataNode->GetData()) == B_NO_ERROR &&
      BuildTypedSubcuePayload(typeData, payload) == B_NO_ERROR) {
    header.SetSubcueType(VEXO_SUBCUE_TYPE_MIXER_SETTINGS);
    String suffix;
    const char* autoName = nullptr;
    bool archived = h.IsValid() && d.IsValid() &&
                    header.SetTypeString(typeHeader.GetName()) == B_NO_ERROR &&
                    header.SaveToArchive(*h) == B_NO_ERROR && payload.SaveToArchive(*d) == B_NO_ERROR;
    // An "autoname" field is passed on in the header message, and the type's name becomes a suffix
    // such as ": Hall".
    if (archived && msg.FindString(CUE_NAME_AUTONAME, 0, autoName) == B_NO_ERROR) {
      archived = h->AddString(CUE_NAME_AUTONAME, autoName) == B_NO_ERROR;
      suffix = String(": ") + typeHeader.GetName();
    }
    if (archived) {
      d->what = VEXO_SUBCUE_TYPE_MIXER_SETTINGS;
      const MessageRef compressed = korvel::DeflateMessage(d, 6);
      int32 wantedID = -1;
      // A path that ends in a slash names no ID. SetProjectItem then picks one and returns it.
      String path = String(CUE_PATH_SUBCUES) + "/";
      if (msg.FindInt32(CUE_NAME_SUBCUE_ID, wantedID) == B_NO_ERROR && wantedID >= 0) {
        path = FolderChildPath(CUE_PATH_SUBCUES, static_cast<uint32>(wantedID));
      }
      // If compression failed, the header is not stored either, so no subcue is left without its
      // payload.
      const int32 id = compressed.IsValid()
                           ? SetProjectItem(path, h, false, nullptr,
                                            suffix.HasChars() ? suffix.Cstr() : nullptr)
                           : -1;
      // The payload goes below the header's node, so its path uses the ID returned here, which
      // exists even if none was asked for.
      if (id >= 0) {
        (void)SetProjectItem(
            FolderChildPath(CUE_PATH_SUBCUES, static_cast<uint32>(id), CUE_NODE_SUBCUE_PAYLOAD),
            compressed);
        bool capture = false;
        // The capture finds the subcue by its ID, so it has to follow the storing of the payload.
        if (msg.FindBool(CUE_NAME_UPDATE_SUBCUE, capture) == B_NO_ERROR && capture) {
          (void)UpdateSubcue(static_cast<unsigned long>(id), -1, -1, -1, nullptr, false);
        }
        SetDirty(&from, true);
      }
    }
  }
  // These resets run on success and failure alike. The current type points to the local typeData,
  // which ends with this method, and a later command must not see this one's channels.
  SetLookupConfig(ConfigRef());
  SetAutoSelectAddresses(ControlPointAddressSetRef());
  SetCurrentSubcueType(nullptr);
  SetAutoSelectRangesRecord(nullptr);
  ForgetLookupChannelSets();
}

}  // namespace vexo
