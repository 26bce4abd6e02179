// Change publishing: every change of the project tree mapped to the frame operation that tells
// the frames of it, the republish of the whole project, the deflated form of stored payloads and
// of the mixer configuration, and the node writes deferred to the end of an operation batch.
//
// Tree positions count from the root: host 1, session 2, "vtproj" 3, the project 4, the kind of
// object ("cues") 5, the object's numeric ID 6, its children 7 and deeper.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cued/KZ700CueProjectSession.h"
#include "app/db/VexoSupportFileHeader.h"
#include "app/util/UtilityFunctions.h"
#include "korvel/system/Log.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_NO_ERROR;
using korvel::DataNode;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using korvel::uint32;

namespace {

constexpr uint32 kVtprojDepth = 3;
constexpr uint32 kProjectDepth = 4;
constexpr uint32 kKindDepth = 5;
constexpr uint32 kIDDepth = 6;
constexpr int32 kDeckSubcueType = 3;
constexpr int kCompressionLevel = 6;
// The project format this code writes: a republish reads the tree as that format.
constexpr int32 kCurrentProjectFormat = 9;

// The kinds of object the frames hear of.
enum class Kind { kOther, kTrajectories, kMaps, kCueLists, kCues, kSubcues, kSupportFiles, kConfig };

// The whole name has to match, case included; another spelling gives kOther, and so does null,
// which lets callers hand in a path clause unchecked.
Kind KindOf(const char* name) {
  if (name == nullptr) return Kind::kOther;
  static const struct {
    const char* name;
    Kind kind;
  } kinds[] = {{"traj", Kind::kTrajectories}, {"maps", Kind::kMaps},
               {"cuelists", Kind::kCueLists}, {"cues", Kind::kCues},
               {"subcues", Kind::kSubcues},   {"sfiles", Kind::kSupportFiles},
               {"config", Kind::kConfig}};
  for (const auto& k : kinds) {
    if (strcmp(name, k.name) == 0) return k.kind;
  }
  return Kind::kOther;
}

// Number: the decimal number of text after skip characters; -1 when the text is shorter.
int32 Number(const char* text, size_t skip = 0) {
  // strtol reads up to the first character that fits no number and gives 0 when there are no
  // digits: "I12" with skip 1 gives 12, "I" gives 0, and an empty text gives -1 because it is
  // shorter than the skip.
  if (text == nullptr || strlen(text) < skip) return -1;
  return static_cast<int32>(strtol(text + skip, nullptr, 10));
}

int32 NumberAt(const DataNode& node, uint32 depth) { return Number(node.GetPathClause(depth)); }

// EmptyPayload: a new empty message with the payload's what code (0 for none).
MessageRef EmptyPayload(const MessageRef& payload) {
  // Keeping the what code makes a payload of code 2 an empty message of code 2, which differs from
  // the invalid reference sent for a removal. A failed allocation is logged and returned as
  // invalid.
  MessageRef empty = korvel::GetMessageFromPool(payload.IsValid() ? payload->what : 0);
  if (!empty.IsValid()) KORVEL_WARN_OUT_OF_MEMORY;
  return empty;
}

bool IsDeckSubcue(const Message* header) {
  int32 type = -1;
  return header != nullptr && header->FindInt32(VEXO_SUBCUE_HEADER_FIELD_TYPE, type) == 0 &&
         type == kDeckSubcueType;
}

// MirrorPath: the disk path of the support file whose header archive this is, or empty when
// there is none, it is disabled or its name is not safe.
String MirrorPath(const Message* header) {
  if (header == nullptr) return String();
  VexoSupportFileHeader h;
  // The tests run left to right, so the bit and the name are read only from an archive that could
  // be restored. MirrorSupportFileName takes the empty result as "no file".
  if (h.SetFromArchive(*header) != B_NO_ERROR || !h.IsEnabled() ||
      !IsSafeSupportFileName(h.GetName())) {
    return String();
  }
  return GetSupportFilePath(h.GetName());
}

}  // namespace

int32 GetArchivePermissions(const Message* archive) {
  int32 permissions = -1;
  if (archive == nullptr || archive->FindInt32(VEXO_DB_FIELD_PERMISSIONS, permissions) != 0) {
    return -1;
  }
  return permissions;
}

// The -1 for a missing field becomes 0xFFFFFFFF as unsigned, with the enabled bit set like the
// others, so a null archive or one without permissions counts as enabled.
bool IsArchiveEnabled(const Message* archive) {
  return ((static_cast<uint32>(GetArchivePermissions(archive)) >>
           VEXO_DB_PERMISSION_BIT_ENABLED) & 1) != 0;
}

// Refuses an empty name, one that starts with a slash and one with a part that is exactly "..":
// "x/../../escape.txt" fails at its second part, while "a..b.txt" passes because its dots are not
// a part of their own.
bool IsSafeSupportFileName(const String& name) {
  const char* s = name.Cstr();
  if (*s == '\0' || *s == '/') return false;
  for (const char* part = s; *part != '\0';) {
    const char* end = strchr(part, '/');
    const size_t n = (end != nullptr) ? static_cast<size_t>(end - part) : strlen(part);
    if (n == 2 && part[0] == '.' && part[1] == '.') return false;
    if (end == nullptr) break;
    part = end + 1;
  }
  return true;
}

// The base class is called whatever the metadata depth, which is how the server's clients hear of
// a change made during a metadata update; the frames hear of changes at depth 0 only.
void KZ700CueProjectSession::NotifySubscribersThatNodeChanged(DataNode& node,
                                                              const MessageRef& oldData,
                                                              bool isBeingRemoved) {
  CueProjectSession::NotifySubscribersThatNodeChanged(node, oldData, isBeingRemoved);
  if (GetMetaDataDepth() == 0) NotifyFramesThatNodeChanged(node, oldData, isBeingRemoved);
}

void KZ700CueProjectSession::NotifySubscribersThatNodeIndexChanged(DataNode& node, char op,
                                                                   uint32 index,
                                                                   const char* key) {
  CueProjectSession::NotifySubscribersThatNodeIndexChanged(node, op, index, key);
  if (GetMetaDataDepth() == 0) NotifyFramesThatNodeIndexChanged(node, op, index, key);
}

void KZ700CueProjectSession::FlushOutputToHub() {
  // RepublishProject raises the hold, so the flush at the end of each notification returns here
  // and the bytes stay queued until its own closing flush.
  if (_outputFlushHold > 0) return;
  const korvel::AbstractMessageIOGatewayRef& gateway = GetGateway();
  if (gateway.IsValid() && gateway->HasBytesToOutput()) (void)DoOutput(~0u);
}

// A new node passes two stages: the creation message, for kinds that have one, then the update
// that a later change would send as well. A new cue 5 thus gives SendNewCue(5) and
// SendUpdateCue(5). The republish relies on this by replaying stored nodes without old data.
void KZ700CueProjectSession::NotifyFramesThatNodeChanged(DataNode& node, const MessageRef& oldData,
                                                         bool isBeingRemoved) {
  if (_detaching) return;
  const uint32 depth = node.GetDepth();
  const char* vtproj = node.GetPathClause(kVtprojDepth);
  if (depth < kProjectDepth || vtproj == nullptr || strcmp(vtproj, "vtproj") != 0) return;
  // A null pointer is how the operations below learn of a removal. The node itself still holds its
  // last payload then, so node.GetData() cannot stand in for it.
  const Message* data = isBeingRemoved ? nullptr : node.GetData().GetItemPointer();

  if (depth == kProjectDepth) {
    // The boot script lies beside the project. It is passed from the node and not through data, so
    // its removal sends the last stored preferences again instead of none.
    if (node.GetName() == "bootscript") SendBootPreferences(node.GetData());
    FlushOutputToHub();
    return;
  }
  if (GetProjectName() != node.GetPathClause(kProjectDepth)) return;
  const Kind kind = KindOf(node.GetPathClause(kKindDepth));
  const int32 id = (depth >= kIDDepth) ? NumberAt(node, kIDDepth) : -1;
  bool structural = false;

  // A creation.
  if (!oldData.IsValid() && data != nullptr) {
    if (depth == kIDDepth) {
      structural = true;
      switch (kind) {
        case Kind::kTrajectories: SendNewTrajectory(id, *data); break;
        case Kind::kMaps: SendNewSonoplot(id, *data); break;
        case Kind::kCueLists: SendNewCueList(id, *data); break;
        case Kind::kCues: SendNewCue(id, *data); break;
        default: structural = false; break;
      }
    } else if (depth == 8 && kind == Kind::kMaps && node.GetParent()->GetName() == "nodes") {
      SendNewSpaceNode(id, NumberAt(node, 8), *data);
    }
  }

  // The change.
  const String& name = node.GetName();
  switch (kind) {
    case Kind::kConfig:
      if (depth != kKindDepth || data == nullptr) break;
      if (IsSendConfigurationEnabled()) {
        MessageRef config = korvel::InflateMessage(node.GetData());
        if (config.IsValid()) {
          (void)GetMixerGateway()->SendMessageToGateway(config, nullptr);
        } else {
          korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                          "Couldn't send the project's mixer configuration to mixerd!\n");
        }
      }
      EnsureNodeDataCompressed(node);
      break;
    case Kind::kTrajectories:
      if (depth == kIDDepth) {
        structural = true;
        SendUpdateTrajectory(id, data);
      } else if (depth == 7 && data != nullptr) {
        // The message names a node by its place in the index. The search runs from the end with i
        // one above the place, so the unsigned counter stops at 0 without wrapping: among I1, I2,
        // I3 a change of I2 is found at i = 2 and sent as position 1. A node outside the index
        // sends nothing.
        const korvel::Queue<const char*>* index = node.GetParent()->GetIndex();
        for (uint32 i = (index != nullptr) ? index->GetNumItems() : 0; i > 0; i--) {
          if (strcmp((*index)[i - 1], name.Cstr()) == 0) {
            SendUpdateTrajectoryNode(id, Number(name.Cstr(), 1), i - 1, data);
            break;
          }
        }
      }
      break;
    case Kind::kMaps:
      if (depth == kIDDepth) {
        structural = true;
        SendUpdateSonoplot(id, data);
      } else if (depth == 8 || depth == 9) {
        // A change of the folder itself, at depth 7, sends nothing. Below it "sets/2" is a triset,
        // "nodes/3" a space node and "nodes/3/7" link 7 of node 3.
        const char* folder = node.GetPathClause(7);
        const int32 sub = NumberAt(node, 8);
        if (depth == 8 && strcmp(folder, "sets") == 0) {
          SendUpdateTriset(id, sub, data);
        } else if (strcmp(folder, "nodes") == 0) {
          if (depth == 8) {
            SendUpdateSpaceNode(id, sub, data);
          } else {
            SendUpdateSpaceLink(id, sub, NumberAt(node, 9), data);
          }
        }
      }
      break;
    case Kind::kCueLists:
      if (depth == kIDDepth) {
        structural = true;
        SendUpdateCueList(id, data);
      } else if (depth == 7 && name.StartsWith("I")) {
        SendUpdateCueEntry(id, Number(name.Cstr(), 1), data);
      }
      break;
    case Kind::kCues:
      if (depth == kIDDepth) {
        structural = true;
        SendUpdateCue(id, data);
      } else if (depth == 7) {
        SendUpdateSubcueEntry(id, Number(name.Cstr()), data);
      }
      break;
    case Kind::kSubcues:
      if (depth == kIDDepth) {
        PublishSubcueHeader(node, id, oldData, data);
      } else if (depth == 7) {
        // For subcues the payload marks the object as changed, not the header above it, so a
        // rename leaves the IDs of waiting pings alone.
        structural = true;
        PublishSubcuePayload(node, id, data);
      }
      break;
    case Kind::kSupportFiles:
      if (!GetCurrentTargetSet().IsDSPTargetted(SYSEX_TARGET_PRAXEMU)) break;
      if (depth == kIDDepth) {
        MirrorSupportFileName(node, oldData.GetItemPointer(), data, isBeingRemoved);
      } else if (depth == 7) {
        UpdateSupportFile(*node.GetParent(), isBeingRemoved);
      }
      break;
    case Kind::kOther:
      break;
  }

  // An answer to a ping sent before a change of an object no longer matches.
  if (structural && !_pendingPongs.IsEmpty()) {
    auto it = _pendingPongs.GetIterator();
    // With pings 7 and 8 waiting and _nextPingID at 100, they become 100 and 101 and the counter
    // ends at 102. The pointer writes into the table itself.
    for (uint32* ping; (ping = it.GetNextValue()) != nullptr;) *ping = _nextPingID++;
  }
  FlushOutputToHub();
}

void KZ700CueProjectSession::PublishSubcueHeader(const DataNode& node, int32 id,
                                                 const MessageRef& oldData, const Message* data) {
  if (data == nullptr) {
    // The type comes from the old header, the new one being null. The payload needs nothing here:
    // the removal of its own node reaches PublishSubcuePayload.
    if (IsDeckSubcue(oldData.GetItemPointer())) SendUpdateTapeloomSubcueName(id, MessageRef());
    return;
  }
  if (IsDeckSubcue(data)) SendUpdateTapeloomSubcueName(id, node.GetData());
  const DataNode* payload = node.GetChild("scd");
  if (payload == nullptr) return;
  const bool enabled = IsArchiveEnabled(data);
  // A missing old header counts as enabled, just as PublishSubcuePayload treats a payload without
  // header data. So a new enabled header sends nothing, a new disabled one empties the payload,
  // and later headers get past this line only when the bit flips.
  if (enabled == (!oldData.IsValid() || IsArchiveEnabled(oldData()))) return;
  SendUpdateSubcue(id, enabled ? payload->GetData() : EmptyPayload(payload->GetData()));
}

void KZ700CueProjectSession::PublishSubcuePayload(DataNode& node, int32 id, const Message* data) {
  if (data == nullptr) {
    SendUpdateSubcue(id, MessageRef());
    return;
  }
  const DataNode* header = node.GetParent();
  const Message* headerData = header->GetData().GetItemPointer();
  if (headerData == nullptr || IsArchiveEnabled(headerData)) {
    SendUpdateSubcue(id, node.GetData());
  } else {
    SendUpdateSubcue(id, EmptyPayload(node.GetData()));
  }
  // Comes after the send, so the frame operation gets the payload in the form in which it was
  // written.
  EnsureNodeDataCompressed(node);
}

// Reduces both headers to a path and acts on the pair: equal paths, nothing; two different ones, a
// rename; only an old one, a deletion; only a new one, a write. Disabling a file therefore deletes
// it.
void KZ700CueProjectSession::MirrorSupportFileName(const DataNode& node, const Message* oldData,
                                                   const Message* data, bool isBeingRemoved) {
  const String from = MirrorPath(oldData);
  const String to = MirrorPath(data);
  if (from == to) return;
  if (from.HasChars() && to.HasChars()) {
    if (rename(from.Cstr(), to.Cstr()) != 0) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error renaming support file [%s] to [%s].\n",
                      from.Cstr(), to.Cstr());
    }
  } else if (from.HasChars()) {
    (void)remove(from.Cstr());
  } else {
    UpdateSupportFile(node, isBeingRemoved);
  }
}

void KZ700CueProjectSession::NotifyFramesThatNodeIndexChanged(DataNode& node, char op,
                                                              uint32 position, const char* key) {
  if (_detaching || node.GetDepth() != kIDDepth) return;
  const char* vtproj = node.GetPathClause(kVtprojDepth);
  if (vtproj == nullptr || strcmp(vtproj, "vtproj") != 0 ||
      GetProjectName() != node.GetPathClause(kProjectDepth)) {
    return;
  }
  const Message* entry = nullptr;
  // For 'r' the entry stays null. SendUpdateTrajectoryNodeIndex is not given op, so that null is
  // its one sign of a removal.
  if (op != 'r' && key != nullptr) {
    const DataNode* child = node.GetChild(key);
    if (child != nullptr) entry = child->GetData().GetItemPointer();
  }
  const int32 id = NumberAt(node, kIDDepth);
  const int32 entryID = Number(key, 1);
  switch (KindOf(node.GetPathClause(kKindDepth))) {
    case Kind::kTrajectories:
      if (op == 'c') {
        SendClearTrajectory(id);
      } else {
        SendUpdateTrajectoryNodeIndex(id, entryID, position, entry);
      }
      break;
    case Kind::kCueLists:
      SendUpdateCueListIndex(id, entryID, op, position, entry);
      break;
    default:
      return;
  }
  FlushOutputToHub();
}

void KZ700CueProjectSession::EnsureNodeDataCompressed(DataNode& node) {
  const MessageRef& data = node.GetData();
  if (!data.IsValid() || data->HasName(korvel::GetZLibFieldName())) return;
  MessageRef deflated = korvel::DeflateMessage(data, kCompressionLevel, true);
  if (!deflated.IsValid() || deflated() == data()) return;
  String path;
  (void)node.GetNodePath(path, kKindDepth);
  korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Auto-compressed database node [%s] (%lu -> %lu)\n",
                  path.Cstr(), static_cast<unsigned long>(data->FlattenedSize()),
                  static_cast<unsigned long>(deflated->FlattenedSize()));
  // The null session, where OperationsBatchEnds passes this, keeps the write quiet: the payload
  // has been published already, and the notification that led here is not started again.
  node.SetData(deflated, nullptr, false);
}

void KZ700CueProjectSession::OperationsBatchEnds() {
  CueProjectSession::OperationsBatchEnds();
  if (_pendingNodeUpdates.IsEmpty()) return;
  // Writes deferred while these are stored wait for the next batch end.
  korvel::Hashtable<String, MessageRef> updates;
  updates.SwapContents(_pendingNodeUpdates);
  auto it = updates.GetIterator();
  const String* path;
  const MessageRef* data;
  while (it.GetNextKeyAndValue(path, data) == B_NO_ERROR) {
    DataNode* node = GetDataNode(*path);
    // A node removed since its write was deferred is passed over, not created anew. Passing this
    // makes the write notify like another change, so the frames get their message.
    if (node != nullptr) node->SetData(*data, this, false);
  }
  PushSubscriptionMessages();
}

void KZ700CueProjectSession::RepublishProject(bool log) {
  const TargetDSPSet targets = GetCurrentTargetSet();
  if (targets.GetCount() == 0) return;
  if (log) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "Resending project to %s\n",
                    targets.ToString().Cstr());
  }
  // The hold, the load format and the batch mode are all undone below, so nothing may return in
  // between. The hold must drop before the closing flush, which would otherwise do nothing.
  _outputFlushHold++;
  SendClearProject();
  const int32 format = GetLoadFormat();
  SetLoadFormat(kCurrentProjectFormat);
  const bool batch = (GetOptions() & CUE_OPTION_BATCH_SEND) != 0;
  if (batch) BeginBatchSendMode(true);
  RepublishProjectAux(GetDataNode(String("vtproj/") + GetProjectName()));
  if (batch) EndBatchSendMode();
  SetLoadFormat(format);
  _outputFlushHold--;
  FlushOutputToHub();
}

// Goes depth first, a node, its index, then its children, so a frame hears of a cue before the
// entries that belong to it.
void KZ700CueProjectSession::RepublishProjectAux(DataNode* node) {
  if (node == nullptr) return;
  NotifyFramesThatNodeChanged(*node, MessageRef(), false);
  const korvel::Queue<const char*>* index = node->GetIndex();
  for (uint32 i = 0; index != nullptr && i < index->GetNumItems(); i++) {
    // Replayed as inserts in rising order, the positions fit the frame's list as it grows from
    // empty after the clear.
    NotifyFramesThatNodeIndexChanged(*node, 'i', i, (*index)[i]);
    index = node->GetIndex();  // the notification must not change it, but read it afresh
  }
  const DataNode::ChildTable* children = node->GetChildren();
  if (children == nullptr) return;
  auto it = children->GetIterator();
  for (korvel::DataNodeRef* child; (child = it.GetNextValue()) != nullptr;) {
    RepublishProjectAux((*child)());
  }
}

}  // namespace vexo
