// Subcue scans: the per-node operations of the project session's visits that concern subcues
// and cue entries, and the re-capture of selected items and of subcues by type string.
#include <cstdio>
#include <cstdlib>

#include "app/cued/CueCaptureProtocol.h"
#include "app/cued/CueProjectSession.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/db/SubcuePayloadTypes.h"
#include "app/db/VexoCueEntry.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/regex/RegexTokens.h"

namespace vexo {

using korvel::AbstractReflectSession;
using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::DataNode;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::status_t;
using korvel::StorageReflectSession;
using korvel::String;
using korvel::uint32;

namespace {

// Walks the session's node tree and handles the matched nodes one at a time. VisitPattern and
// VisitRequestPaths choose the nodes; the traversal calls a static companion, which hands the node
// to the member function it is named after. The void pointer carries arguments in and results out,
// so caller and callback must agree on its type. From an entry the way leads by subcue number to
// the header node and on to the payload node below it. UpdateSubcuesByType collects the subcues
// first and asks for them after the walk has ended.
constexpr uint32 kUpdateInPlace = 1u << 0;
constexpr uint32 kUpdateQuiet = 1u << 1;
constexpr uint32 kUpdateBlanksOnly = 1u << 2;

// A callback returns the depth at which the walk is to go on. The node's own depth carries on as
// normal; -1, as returned by some callbacks below, is less than any node's depth and ends the
// walk.
int GoOn(const DataNode& node) { return static_cast<int>(node.GetDepth()); }

String DecimalName(unsigned long id) {
  char buf[24];
  snprintf(buf, sizeof(buf), "%lu", id);
  return String(buf);
}

// The subcue header node an entry plays, with its header, when both exist.
const DataNode* PlayedSubcue(const DataNode* subcues, const VexoSubcueEntry& entry,
                             VexoSubcueHeader* optHeader) {
  // A negative number means that the entry plays no subcue. It must be caught before the cast
  // below, which would turn -1 into a huge unsigned number.
  if (subcues == nullptr || entry.GetSubcueID() < 0) return nullptr;
  const DataNode* subcue =
      subcues->GetChild(DecimalName(static_cast<unsigned long>(entry.GetSubcueID())).Cstr());
  if (subcue == nullptr) return nullptr;
  if (optHeader != nullptr && !ReadObject(subcue, *optHeader)) return nullptr;
  return subcue;
}

// Calls fn(child, entry) for each child of cue, in child-table order, that holds an entry.
template <typename Fn>
void ForEachEntry(const DataNode& cue, Fn fn) {
  const DataNode::ChildTable* children = cue.GetChildren();
  if (children == nullptr) return;
  auto it = children->GetIterator();
  for (const korvel::DataNodeRef* child; (child = it.GetNextValue()) != nullptr;) {
    VexoSubcueEntry entry;
    // A child that does not read as an entry is passed over and the loop goes on; false from fn
    // ends it. The caller that redirects an entry inside fn returns false straight after, so the
    // iterator is not used once the entry has changed.
    if (ReadObject(child->GetItemPointer(), entry) && !fn(*child->GetItemPointer(), entry)) {
      return;
    }
  }
}

// The inner message of parent named name, made on first use; null when it cannot be.
Message* InnerMessage(Message& parent, const char* name) {
  MessageRef inner;
  if (parent.FindMessage(name, inner) == B_NO_ERROR && inner.IsValid()) return inner();
  inner = korvel::GetMessageFromPool();
  if (!inner.IsValid() || parent.AddMessage(name, inner) != B_NO_ERROR) return nullptr;
  return inner();
}

}  // namespace

// ---- The traversal companions.
#define CUE_SCAN_COMPANION(Name)                                                     \
  int CueProjectSession::Name##Func(StorageReflectSession* s, DataNode& n, void* ud) { \
    CueProjectSession* project = dynamic_cast<CueProjectSession*>(s);                \
    return (project != nullptr) ? project->Name(n, ud) : GoOn(n);                    \
  }
// The traversal takes a plain function, so the static companion finds the object again by casting
// the session. For a session of another class the node is just passed over.
CUE_SCAN_COMPANION(UpdateItemsCallback)
CUE_SCAN_COMPANION(GetSubcueTypesInCueCallback)
CUE_SCAN_COMPANION(FindSubcueIDsCallback)
CUE_SCAN_COMPANION(OverwriteMatchingSubcueDataCallback)
CUE_SCAN_COMPANION(UpdateSubcueEntriesCallback)
CUE_SCAN_COMPANION(GetSubcuesInCueCallback)
CUE_SCAN_COMPANION(RemoveKnownMixerSubcueEntriesCallback)
CUE_SCAN_COMPANION(FindMatchingSubcueDataCallback)
CUE_SCAN_COMPANION(AddCueEntryCallback)
CUE_SCAN_COMPANION(AddSubcueEntryCallback)
#undef CUE_SCAN_COMPANION

int CueProjectSession::UpdateSubcueEntriesCOWFunc(StorageReflectSession* s, DataNode& n, void* ud) {
  CueProjectSession* project = dynamic_cast<CueProjectSession*>(s);
  return (project != nullptr) ? project->UpdateSubcueEntriesCOW(n, ud) : GoOn(n);
}

status_t CueProjectSession::VisitPattern(const String& pattern, TraversalCallback cb,
                                         void* userData) {
  DataNode* start = GetSessionNode();
  korvel::StorageReflectSession::NodePathMatcher matcher;
  if (start == nullptr || matcher.PutPathString(pattern, korvel::QueryFilterRef()) != B_NO_ERROR) {
    return B_ERROR;
  }
  (void)matcher.DoTraversal(cb, this, *start, false, userData);
  // The pattern is relative to the session node. Success means that the walk ran, not that a node
  // matched.
  return B_NO_ERROR;
}

status_t CueProjectSession::VisitRequestPaths(const Message& request, TraversalCallback cb,
                                              void* userData) {
  DataNode* start = GetSessionNode();
  korvel::StorageReflectSession::NodePathMatcher matcher;
  (void)matcher.PutPathsFromMessage(korvel::PR_NAME_KEYS, korvel::PR_NAME_FILTERS, request);
  // A request from which no path could be read is an error here, not an empty walk. Unlike
  // VisitPattern, the traversal below applies the request's filters, hence its true argument.
  if (start == nullptr || matcher.GetEntries().IsEmpty()) return B_ERROR;
  (void)matcher.DoTraversal(cb, this, *start, true, userData);
  return B_NO_ERROR;
}

// ---- Re-capture of selected items and by type.

int CueProjectSession::UpdateItemsCallback(DataNode& node, void* userData) {
  const DataNode* parent = node.GetParent();
  if (parent == nullptr) return GoOn(node);
  const uint32 flags = (userData != nullptr) ? *static_cast<const uint32*>(userData) : 0;
  const bool quiet = (flags & kUpdateQuiet) != 0;
  const bool blanks = (flags & kUpdateBlanksOnly) != 0;
  // A subcue selected by itself has no cue to be copied for, so the in-place flag has no effect on
  // it: the copy cue is -1, and the count is -1 when quiet, -2 otherwise. Flags 3, in place and
  // quiet, on cue 5 become UpdateAllSubcuesInCue(5, true, false, false).
  if (parent->GetName() == "subcues") {
    (void)UpdateSubcue(NodeIDOf(node), -1, quiet ? -1 : -2, -1, nullptr, blanks);
  } else if (parent->GetName() == "cues") {
    (void)UpdateAllSubcuesInCue(NodeIDOf(node), (flags & kUpdateInPlace) != 0, !quiet, blanks);
  }
  return GoOn(node);
}

status_t CueProjectSession::UpdateSubcuesByType(const Message& request, bool copyForCue,
                                                AbstractReflectSession* requester) {
  const long requesterID =
      (requester != nullptr) ? strtol(requester->GetSessionIDString(), nullptr, 10) : -1;
  NameSet typeStrings;
  const char* text = nullptr;
  for (uint32 i = 0; request.FindString(CUE_NAME_CAPTURE_TYPE, i, text) == B_NO_ERROR; i++) {
    if (typeStrings.Put(String(text), true) != B_NO_ERROR) return B_ERROR;
  }
  String programmingKey;
  (void)request.FindString(CUE_NAME_PROGRESS_KEY, programmingKey);
  if (typeStrings.IsEmpty()) return B_NO_ERROR;

  // Holds cue number, then type string, then subcue ids. Asking is left until the walk is over,
  // and if the walk cannot start this stays empty, so no capture is started.
  Message found;
  SubcueTypesArgs args;
  args.result = &found;
  args.listSubcueIDs = true;
  (void)VisitRequestPaths(request, GetSubcueTypesInCueCallbackFunc, &args);

  int32 started = 0;
  korvel::MessageFieldNameIterator cues(found, korvel::TYPE_CODE_MESSAGE);
  for (const String* cueName; (cueName = cues.GetNextFieldNameString()) != nullptr;) {
    const long cueID = strtol(cueName->Cstr(), nullptr, 10);
    MessageRef types;
    if (found.FindMessage(*cueName, types) != B_NO_ERROR || !types.IsValid()) continue;
    korvel::MessageFieldNameIterator names(*types, korvel::TYPE_CODE_INT32);
    for (const String* typeName; (typeName = names.GetNextFieldNameString()) != nullptr;) {
      if (!typeStrings.ContainsKey(*typeName)) continue;
      int32 subcueID;
      for (uint32 i = 0; types->FindInt32(*typeName, i, subcueID) == B_NO_ERROR; i++) {
        if (UpdateSubcue(static_cast<unsigned long>(subcueID), copyForCue ? cueID : -1, -1,
                         requesterID, programmingKey.Cstr(), false) == B_NO_ERROR) {
          started++;
        }
      }
    }
  }
  // The reply tells how many captures were accepted, which the requester can set against the
  // progress replies that later carry the same key. With none started it is not sent.
  if (requester != nullptr && started > 0) {
    MessageRef reply = korvel::GetMessageFromPool(CUE_REPLY_RECAPTURES_STARTED);
    if (reply.IsValid() && reply->AddInt32(CUE_NAME_PROGRESS_COUNT, started) == B_NO_ERROR &&
        reply->AddString(CUE_NAME_PROGRESS_KEY, programmingKey) == B_NO_ERROR) {
      requester->MessageReceivedFromSession(*this, reply, nullptr);
    }
  }
  return B_NO_ERROR;
}

// ---- Per-node operations.

int CueProjectSession::GetSubcueTypesInCueCallback(DataNode& node, void* userData) {
  SubcueTypesArgs* args = static_cast<SubcueTypesArgs*>(userData);
  const DataNode* subcues = GetDataNode(CUE_PATH_SUBCUES);
  if (args == nullptr || args->result == nullptr || subcues == nullptr) return GoOn(node);
  // Made before the entries are looked at, so a cue without a capturable subcue still appears in
  // the result, with an empty message.
  Message* types = InnerMessage(*args->result, DecimalName(NodeIDOf(node)).Cstr());
  if (types == nullptr) return GoOn(node);
  ForEachEntry(node, [&](const DataNode& child, const VexoSubcueEntry& entry) {
    VexoSubcueHeader header;
    if (PlayedSubcue(subcues, entry, &header) != nullptr &&
        IsCapturableSubcueType(header.GetSubcueType())) {
      // AddInt32 appends, so a type field gathers one number per entry. For a cue whose entries 1,
      // 2 and 3 play subcues 1, 2 and 1 of type string Levels, the field reads 1, 2, 1 when
      // listing subcues and 1, 2, 3 otherwise.
      const int32 id = args->listSubcueIDs ? entry.GetSubcueID()
                                           : static_cast<int32>(NodeIDOf(child));
      (void)types->AddInt32(header.GetTypeString(), id);
    }
    return true;
  });
  return GoOn(node);
}

int CueProjectSession::FindSubcueIDsCallback(DataNode& node, void* userData) {
  SubcueIDSet* ids = static_cast<SubcueIDSet*>(userData);
  VexoSubcueEntry entry;
  if (ids != nullptr && ReadObject(&node, entry) && entry.GetSubcueID() >= 0) {
    const uint32 id = static_cast<uint32>(entry.GetSubcueID());
    if (!ids->ContainsKey(id) && ids->Put(id, true) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  }
  return GoOn(node);
}

int CueProjectSession::OverwriteMatchingSubcueDataCallback(DataNode& node, void* userData) {
  OverwriteArgs* args = static_cast<OverwriteArgs*>(userData);
  VexoSubcueEntry entry;
  VexoSubcueHeader header;
  if (args == nullptr || !ReadObject(&node, entry)) return GoOn(node);
  const DataNode* subcue = PlayedSubcue(args->subcues, entry, &header);
  DataNode* payload = (subcue != nullptr) ? subcue->GetChild(CUE_NODE_SUBCUE_PAYLOAD) : nullptr;
  if (payload != nullptr && IsCapturableSubcueType(header.GetSubcueType()) &&
      header.GetTypeString() == args->typeString) {
    payload->SetData(args->payload, this, false);
    args->replaced++;
  }
  return GoOn(node);
}

int CueProjectSession::UpdateSubcueEntriesCallback(DataNode& node, void* userData) {
  const RepointArgs* args = static_cast<const RepointArgs*>(userData);
  VexoSubcueEntry entry;
  const DataNode* cue = node.GetParent();
  if (args != nullptr && cue != nullptr && ReadObject(&node, entry) &&
      entry.GetSubcueID() == args->oldID) {
    (void)RedirectSubcueEntry(static_cast<int32>(NodeIDOf(*cue)),
                              static_cast<int32>(NodeIDOf(node)), args->newID);
  }
  return GoOn(node);
}

// Moves uses of oldID over to newID until one use is left on the old subcue. With remainingUses 3,
// the first redirected entry brings it to 2 and the walk goes on; the second brings it to 1 and -1
// ends the walk. An entry whose redirect fails is not counted.
int CueProjectSession::UpdateSubcueEntriesCOW(DataNode& node, void* userData) {
  CopyOnWriteArgs* args = static_cast<CopyOnWriteArgs*>(userData);
  VexoSubcueEntry entry;
  const DataNode* cue = node.GetParent();
  if (args == nullptr || cue == nullptr || !ReadObject(&node, entry) ||
      entry.GetSubcueID() != args->oldID) {
    return GoOn(node);
  }
  String path;
  // The entry that cowKey names keeps the old subcue. The path is compared from its end, so cowKey
  // can leave out the leading part.
  if (node.GetNodePath(path) == B_NO_ERROR && path.EndsWith(args->cowKey)) return GoOn(node);
  if (RedirectSubcueEntry(static_cast<int32>(NodeIDOf(*cue)), static_cast<int32>(NodeIDOf(node)),
                          args->newID) != B_NO_ERROR) {
    return GoOn(node);
  }
  if (args->remainingUses > 0) args->remainingUses--;
  return (args->remainingUses < 2) ? -1 : GoOn(node);
}

int CueProjectSession::GetSubcuesInCueCallback(DataNode& node, void* userData) {
  Message* reply = static_cast<Message*>(userData);
  const DataNode* subcues = GetDataNode(CUE_PATH_SUBCUES);
  if (reply == nullptr || subcues == nullptr) return GoOn(node);
  Message* cue = InnerMessage(*reply, DecimalName(NodeIDOf(node)).Cstr());
  if (cue == nullptr) return GoOn(node);
  ForEachEntry(node, [&](const DataNode& child, const VexoSubcueEntry& entry) {
    const DataNode* subcue = PlayedSubcue(subcues, entry, nullptr);
    const DataNode* payload = (subcue != nullptr) ? subcue->GetChild(CUE_NODE_SUBCUE_PAYLOAD)
                                                  : nullptr;
    if (payload == nullptr) return true;
    Message* entries = InnerMessage(*cue, "entries");
    Message* headers = InnerMessage(*cue, "subcues");
    Message* payloads = InnerMessage(*cue, "subcuedata");
    if (entries == nullptr || headers == nullptr || payloads == nullptr) return false;
    // Headers and payloads are keyed by subcue number and replaced, entries by their own number. A
    // cue playing 1, 2, 1 thus yields three entries but two headers and two payloads.
    const String subcueName = DecimalName(static_cast<unsigned long>(entry.GetSubcueID()));
    (void)entries->ReplaceMessage(true, DecimalName(NodeIDOf(child)), child.GetData());
    (void)headers->ReplaceMessage(true, subcueName, subcue->GetData());
    (void)payloads->ReplaceMessage(true, subcueName, payload->GetData());
    return true;
  });
  return GoOn(node);
}

int CueProjectSession::RemoveKnownMixerSubcueEntriesCallback(DataNode& node, void* userData) {
  const NameSet* names = static_cast<const NameSet*>(userData);
  VexoSubcueEntry entry;
  VexoSubcueHeader header;
  if (names == nullptr || names->IsEmpty() || !ReadObject(&node, entry) ||
      PlayedSubcue(GetDataNode(CUE_PATH_SUBCUES), entry, &header) == nullptr ||
      !names->ContainsKey(header.GetTypeString())) {
    return GoOn(node);
  }
  // The removed node's depth is gone with it: the walk goes on at the depth it had.
  const int depth = GoOn(node);
  String path;
  if (node.GetNodePath(path, GetSessionNode()->GetDepth() + 1) == B_NO_ERROR) {
    // The path is about to be used as a pattern, so a wildcard character inside a node name must
    // be escaped, or other nodes could match and be removed too.
    korvel::EscapeRegexTokens(path);
    (void)RemoveDataNodes(path);
  }
  return depth;
}

int CueProjectSession::FindMatchingSubcueDataCallback(DataNode& node, void* userData) {
  MatchingPayloadArgs* args = static_cast<MatchingPayloadArgs*>(userData);
  const DataNode* header = node.GetParent();
  if (args == nullptr || header == nullptr || !node.GetData().IsValid() ||
      !args->payload.IsValid()) {
    return GoOn(node);
  }
  const char* typeString = nullptr;
  // A header without a type string is not turned away here; it goes on to the byte comparison. A
  // differing one is rejected first, which spares comparing the payloads.
  if (header->GetData().IsValid() &&
      header->GetData()->FindString(VEXO_SUBCUE_HEADER_FIELD_TYPE_STRING, typeString) ==
          B_NO_ERROR &&
      args->typeString != typeString) {
    return GoOn(node);
  }
  if (!HaveSameCompressedPayload(*node.GetData(), *args->payload)) return GoOn(node);
  const int32 id = static_cast<int32>(NodeIDOf(*header));
  if (args->foundID != nullptr) *args->foundID = id;
  // Without a list the first match is enough and ends the walk. With a list the walk goes on to
  // collect further matches, and foundID ends up holding the last one.
  if (args->ids == nullptr) return -1;
  if (args->ids->AddTail(id) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  return GoOn(node);
}

int CueProjectSession::AddCueEntryCallback(DataNode& node, void* userData) {
  const AddCueEntryArgs* args = static_cast<const AddCueEntryArgs*>(userData);
  // The new entry refers to the cue number generated last, so the cue it should play must have
  // been created before this walk.
  const int32 cueID = GetLastGeneratedID("default/cues");
  if (cueID < 0) return GoOn(node);
  VexoCueEntry entry;
  entry.SetCueID(cueID);
  const MessageRef archive = ArchiveObject(entry);
  String path;
  if (!archive.IsValid() ||
      node.GetNodePath(path, GetSessionNode()->GetDepth() + 1) != B_NO_ERROR) {
    return GoOn(node);
  }
  path += "/";
  (void)SetProjectItem(path, archive, true, (args != nullptr) ? args->insertBefore : nullptr,
                       nullptr);
  return GoOn(node);
}

int CueProjectSession::AddSubcueEntryCallback(DataNode& node, void* userData) {
  const CaptureArgs* capture = static_cast<const CaptureArgs*>(userData);
  if (capture == nullptr || capture->request == nullptr) return GoOn(node);
  const DataNode* subcues = GetDataNode(CUE_PATH_SUBCUES);
  // A negative subcue number selects merging: the captured payload is combined with what this cue
  // already plays of the same type string, and the result is looked up or stored as a subcue. With
  // a number given, that subcue is used as it stands and the captured payload is not read.
  const bool unifyMerge = capture->subcueID < 0;
  int32 subcueID = capture->subcueID;

  if (unifyMerge) {
    MessageRef existing;
    String proposed;
    ForEachEntry(node, [&](const DataNode&, const VexoSubcueEntry& entry) {
      VexoSubcueHeader header;
      const DataNode* subcue = PlayedSubcue(subcues, entry, &header);
      const DataNode* payload = (subcue != nullptr) ? subcue->GetChild(CUE_NODE_SUBCUE_PAYLOAD)
                                                    : nullptr;
      if (payload == nullptr || header.GetTypeString() != capture->typeString) return true;
      // The first entry of the type string wins. If there is none, existing stays null and the
      // merge returns the captured payload unchanged; proposed then stays empty and the name is
      // left to FindOrCreateSubcue.
      existing = payload->GetData();
      proposed = header.GetName();
      return false;
    });
    const MessageRef merged = UpdateSubcueDataWithNewSubcueData(existing, capture->payload);
    subcueID = FindOrCreateSubcue(capture->payloadPattern, merged, *capture->request,
                                  capture->typeString, proposed.HasChars() ? &proposed : nullptr);
    if (subcueID < 0) return GoOn(node);
  }

  String cuePath;
  if (node.GetNodePath(cuePath, GetSessionNode()->GetDepth() + 1) != B_NO_ERROR) {
    return GoOn(node);
  }
  if (capture->replaceByType) {
    bool replaced = false;
    ForEachEntry(node, [&](const DataNode& child, const VexoSubcueEntry& entry) {
      VexoSubcueHeader header;
      // The played subcue must be of a capturable type just when a subcue number was given; in a
      // merge the type string alone decides.
      if (PlayedSubcue(subcues, entry, &header) == nullptr ||
          (!unifyMerge && !IsCapturableSubcueType(header.GetSubcueType())) ||
          header.GetTypeString() != capture->typeString) {
        return true;
      }
      // At most one entry is redirected, even if the cue plays the type string several times.
      // Should the redirect fail, replaced stays false and a new entry is added below instead.
      replaced = RedirectSubcueEntry(static_cast<int32>(NodeIDOf(node)),
                                     static_cast<int32>(NodeIDOf(child)), subcueID) == B_NO_ERROR;
      return false;
    });
    if (replaced) return GoOn(node);
  }
  VexoSubcueEntry entry;
  if (capture->entryTemplate != nullptr) entry = *capture->entryTemplate;
  // Set after the template is copied, so a subcue number in the template does not survive while
  // its other fields do.
  entry.SetSubcueID(subcueID);
  const MessageRef archive = ArchiveObject(entry);
  if (archive.IsValid()) (void)SetProjectItem(cuePath + "/", archive, false, nullptr, nullptr);
  return GoOn(node);
}

}  // namespace vexo
