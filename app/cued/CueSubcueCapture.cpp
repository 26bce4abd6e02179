// Subcue capture from the mixer: value requests under subcue update keys, the answers written
// back in place or for one cue, finding or creating a subcue with a given payload, merging a
// captured payload into a stored one, and the batch modification of mixer-settings subcues.
#include <cstdlib>
#include <cstring>

#include "app/cued/CueCaptureProtocol.h"
#include "app/cued/CueProjectSession.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/db/SubcuePayloadTypes.h"
#include "app/db/SyncMapData.h"
#include "app/db/SysexSubcueData.h"
#include "app/db/TapeloomDeckData.h"
#include "app/db/VexoCue.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::AbstractReflectSession;
using korvel::AbstractReflectSessionRef;
using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::DataNode;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;
using korvel::uint32;

namespace {

// An end key is this prefix, 'U' for in place or 'D' for a copy, then the cue ID in decimal: an
// in-place re-capture of cue 12 ends with "ENDUCU12".
constexpr const char* kCueEndKeyPrefix = "ENDUC";
// Marks the part of a subcue update key that the requester gets back as its progress key, without
// this prefix.
constexpr const char* kProgrammingKeyPrefix = "PROG_";
// Compression levels of stored payloads: re-captured and batch-modified, merged.
constexpr int kCaptureCompression = 6;
constexpr int kMergeCompression = 9;

// The cue-name scan of a selector: the first "o_name" of the selected nodes.
int CueNameCallbackFunc(korvel::StorageReflectSession*, DataNode& node, void* userData) {
  const Message* data = node.GetData().GetItemPointer();
  const char* name = nullptr;
  if (data == nullptr || data->FindString(VEXO_DB_FIELD_NAME, name) != B_NO_ERROR) {
    // Returning the node's own depth lets the traversal go on, so nodes without data or without a
    // name are passed over.
    return static_cast<int>(node.GetDepth());
  }
  *static_cast<String*>(userData) = name;
  // -1 ends the whole traversal, which is what makes the first name found the one that is kept.
  return -1;
}

// Restores both payloads as T, lets merge put captured into existing, and archives the result
// with what code resultType; null when any step fails.
template <typename T, typename Merge>
MessageRef MergePayloads(const Message& existing, const Message& captured, uint32 resultType,
                         Merge merge) {
  // Both sides are restored into objects of their own, so neither stored message is touched. The
  // checks short-circuit: merge runs only when both archives were restored as T.
  T into;
  T from;
  if (into.SetFromArchive(existing) != B_NO_ERROR || from.SetFromArchive(captured) != B_NO_ERROR ||
      merge(into, from) != B_NO_ERROR) {
    return MessageRef();
  }
  MessageRef out = korvel::GetMessageFromPool(resultType);
  if (!out.IsValid() || into.SaveToArchive(*out) != B_NO_ERROR) return MessageRef();
  // Set again after archiving, so the result carries resultType whatever code SaveToArchive left
  // in the message.
  out->what = resultType;
  return out;
}

// Appends in order and keeps duplicates. On failure the entries already added stay in into;
// MergePayloads then drops the whole object, so no half-merged payload gets out.
template <typename Entry>
status_t AppendEntries(korvel::Queue<Entry>& into, const korvel::Queue<Entry>& from) {
  for (uint32 i = 0; i < from.GetNumItems(); i++) {
    if (into.AddTail(from[i]) != B_NO_ERROR) return B_ERROR;
  }
  return B_NO_ERROR;
}

}  // namespace

// Sends the request to the mixer gateway and keeps, per key, how many answers are still awaited.
// ControlPointValuesRequestResultsReturned lowers the same count. A null address set is passed for
// end keys, which ask for no values.
status_t CueProjectSession::RequestControlPointValues(const String& key,
                                                      const ControlPointAddressSetRef& addresses) {
  if (GetMixerGateway()->RequestControlPointValues(key, addresses, 0, this) != B_NO_ERROR) {
    return B_ERROR;
  }
  // Counted only once the gateway has accepted the request, so a refused one leaves no count
  // behind that no answer would ever lower.
  uint32* count = _outstandingRequests.GetValue(key);
  if (count != nullptr) {
    (*count)++;
  } else if (_outstandingRequests.Put(key, 1) != B_NO_ERROR) {
    // The request is already on its way, so a missing count is only warned about; the answer
    // handler copes with a key that has none.
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  return B_NO_ERROR;
}

// Asks the mixer for the current values of the addresses a subcue stores. The answer comes back
// through a callback, so all it needs to know travels in the key: copyCue is negative to write in
// place, or the cue that gets a copy; countCue is the cue whose count goes up, -2 for a log line
// per subcue, -1 for neither; requester is the session to notify, or negative.
status_t CueProjectSession::UpdateSubcue(unsigned long subcueID, long copyCue, long countCue,
                                         long requester, const char* programmingKey,
                                         bool blanksOnly) {
  DataNode* payloadNode =
      GetDataNode(FolderChildPath(CUE_PATH_SUBCUES, subcueID, CUE_NODE_SUBCUE_PAYLOAD));
  DataNode* headerNode = (payloadNode != nullptr) ? payloadNode->GetParent() : nullptr;
  // The payload sits one level below the header, and the header alone tells the subcue's type, so
  // both nodes must exist and hold data.
  if (payloadNode == nullptr || headerNode == nullptr || !payloadNode->GetData().IsValid() ||
      !headerNode->GetData().IsValid() ||
      !IsCapturableSubcueType(SubcueTypeOf(*headerNode->GetData()))) {
    return B_ERROR;
  }
  MixerParameterSubcueData working;
  if (RestoreMixerPayload(payloadNode->GetData(), working) != B_NO_ERROR) return B_ERROR;
  // Trims only the local working copy, and so narrows what is asked for; the stored payload stays
  // as it is.
  if (blanksOnly && working.RemoveEntriesAux(false) != B_NO_ERROR) return B_ERROR;
  const ControlPointAddressSetRef addresses = working.GetAllAddresses(true, true, true);
  if (!addresses.IsValid()) return B_ERROR;
  SubcueUpdateKey key;
  key.subcueID = subcueID;
  key.copyCue = copyCue;
  key.countCue = countCue;
  key.requester = requester;
  return RequestControlPointValues(MakeSubcueUpdateKey(key, programmingKey), addresses);
}

// Requests every subcue the cue's entries refer to, then sends an end key whose answer closes the
// run. In place, the subcues themselves change; otherwise this cue is pointed at subcues holding
// the captured values.
status_t CueProjectSession::UpdateAllSubcuesInCue(unsigned long cueID, bool inPlace,
                                                  bool counted, bool blanksOnly) {
  // A set, so a subcue that several entries of the cue share is requested, and counted, once.
  SubcueIDSet ids;
  if (VisitPattern(FolderChildPath(CUE_PATH_CUES, cueID, "*"), FindSubcueIDsCallbackFunc, &ids) !=
      B_NO_ERROR) {
    return B_ERROR;
  }
  if (ids.IsEmpty()) return B_NO_ERROR;
  // Only a counted re-capture has a count: the end key's answer logs the summary for it alone.
  if (counted && _cueUpdateCounts.Put(static_cast<uint32>(cueID), 0) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  const long cue = static_cast<long>(cueID);
  auto it = ids.GetIterator();
  // A subcue that can't be requested, such as one of a type that can't be captured, is skipped
  // without stopping the others.
  for (const uint32* id; (id = it.GetNextKey()) != nullptr;) {
    (void)UpdateSubcue(*id, inPlace ? -1 : cue, counted ? cue : -1, -1, nullptr, blanksOnly);
  }
  // Sent last, since the summary is logged when this key is answered: it relies on answers coming
  // back in the order of the requests. The longest key, 5 letters, the mode letter and 20 digits,
  // fits the buffer.
  char endKey[32];
  snprintf(endKey, sizeof(endKey), "%s%c%lu", kCueEndKeyPrefix, inPlace ? 'U' : 'D', cueID);
  return RequestControlPointValues(endKey, ControlPointAddressSetRef());
}

// Takes the answer to either kind of key. An end key logs the summary of a counted run; a subcue
// update key writes the values into the stored payload and may notify the requesting session.
void CueProjectSession::ControlPointValuesRequestResultsReturned(
    const String& key, const IControlPointAddressSet* addresses,
    const IControlPointValueSet* values) {
  uint32* outstanding = _outstandingRequests.GetValue(key);
  if (outstanding != nullptr) {
    // The last awaited answer removes the entry instead of leaving a zero, so the table holds only
    // keys still waiting: 2 becomes 1, then the key is gone.
    if (*outstanding < 2) {
      (void)_outstandingRequests.Remove(key);
    } else {
      (*outstanding)--;
    }
  }

  const size_t endPrefix = strlen(kCueEndKeyPrefix);
  // The length test makes sure the mode letter is there. For "ENDUCU12" the prefix length is 5, so
  // the letter is at index 5 and the number, 12, is read from index 6.
  if (key.StartsWith(kCueEndKeyPrefix) && key.Length() > endPrefix) {
    const bool inPlace = key.CharAt(endPrefix) == 'U';
    const unsigned long cueID = strtoul(key.Cstr() + endPrefix + 1, nullptr, 10);
    uint32 count = 0;
    // Fetches the count and clears it in one step. An uncounted run has none, so its end key is
    // dropped here without a log line.
    if (_cueUpdateCounts.Remove(static_cast<uint32>(cueID), count) != B_NO_ERROR) return;
    char text[128];
    snprintf(text, sizeof(text),
             inPlace ? "Updated %lu subcues in cue %lu"
                     : "Captured differences for %lu subcues in cue %lu",
             static_cast<unsigned long>(count), cueID);
    String line(text);
    VexoCue cue;
    // The cue may have been removed while the request was under way; the line is then logged
    // without a name.
    if (ReadObject(GetDataNode(FolderChildPath(CUE_PATH_CUES, cueID)), cue)) {
      line += ": ";
      line += cue.GetName();
    }
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "%s\n", line.Cstr());
    return;
  }

  SubcueUpdateKey parsed;
  if (addresses == nullptr || values == nullptr || !ParseSubcueUpdateKey(key.Cstr(), parsed)) {
    return;
  }
  // Looked up afresh, as the subcue may have been removed or changed since the request; no node
  // pointer is kept across it.
  DataNode* payloadNode =
      GetDataNode(FolderChildPath(CUE_PATH_SUBCUES, parsed.subcueID, CUE_NODE_SUBCUE_PAYLOAD));
  const DataNode* headerNode = (payloadNode != nullptr) ? payloadNode->GetParent() : nullptr;
  // A deck subcue's payload is no mixer-settings payload: writing one back would lose the deck's
  // own fields, so its answer changes nothing.
  const bool isDeck = headerNode != nullptr && headerNode->GetData().IsValid() &&
                      SubcueTypeOf(*headerNode->GetData()) == VEXO_SUBCUE_TYPE_TAPELOOM_DECK;
  if (payloadNode != nullptr && payloadNode->GetData().IsValid() && !isDeck) {
    // The values go into the payload as it is stored now, not into the working copy the request
    // was built from, which blanksOnly may have trimmed.
    MixerParameterSubcueData data;
    if (RestoreMixerPayload(payloadNode->GetData(), data) == B_NO_ERROR &&
        data.UpdateFromControlPoints(*addresses, *values, true, nullptr, nullptr) == B_NO_ERROR) {
      UpdateMixerParameterSubcue("Updated", nullptr, payloadNode, data,
                                 static_cast<long>(parsed.subcueID), parsed.copyCue,
                                 parsed.countCue);
    }
  }
  // The notice does not depend on the payload having been updated, so a requester also hears of an
  // answer that changed nothing. With a rest of "PROG_x" it receives "x".
  if (parsed.requester >= 0 && parsed.rest.StartsWith(kProgrammingKeyPrefix)) {
    char id[24];
    snprintf(id, sizeof(id), "%li", parsed.requester);
    AbstractReflectSessionRef target = GetSession(id);
    MessageRef progress = korvel::GetMessageFromPool(CUE_REPLY_RECAPTURE_DONE);
    // A requester that has left in the meantime gives a null reference, and the notice is dropped.
    if (target.IsValid() && progress.IsValid() &&
        progress->AddString(CUE_NAME_PROGRESS_KEY,
                            String(parsed.rest.Cstr() + strlen(kProgrammingKeyPrefix))) ==
            B_NO_ERROR) {
      target->MessageReceivedFromSession(*this, progress, nullptr);
    }
  }
}

// Packs data and stores it in one of two ways. A negative copyCue overwrites payloadNode, which
// changes the subcue for every cue that uses it. Otherwise the payload goes to a matching or new
// subcue and only the entries of copyCue are moved over to it. countCue then picks the log line or
// the count, as in UpdateSubcue.
void CueProjectSession::UpdateMixerParameterSubcue(const char* inPlaceVerb, const char* copyVerb,
                                                   DataNode* payloadNode,
                                                   const MixerParameterSubcueData& data,
                                                   long subcueID, long copyCue, long countCue) {
  DataNode* headerNode = (payloadNode != nullptr) ? payloadNode->GetParent() : nullptr;
  if (headerNode == nullptr) return;
  MessageRef plain = korvel::GetMessageFromPool();
  if (!plain.IsValid() || data.SaveToArchive(*plain) != B_NO_ERROR) return;
  // Set before packing, because FindOrCreateSubcue takes a new subcue's type from the payload's
  // what code.
  plain->what = VEXO_SUBCUE_TYPE_MIXER_SETTINGS;
  const MessageRef packed = korvel::DeflateMessage(plain, kCaptureCompression, true);
  if (!packed.IsValid()) return;

  if (copyCue < 0) {
    payloadNode->SetData(packed, this, false);
    if (countCue == -2) LogSubcueUpdate(headerNode, inPlaceVerb, subcueID, subcueID);
  } else {
    const String cuePath = FolderChildPath(CUE_PATH_CUES, static_cast<unsigned long>(copyCue));
    VexoCue cue;
    VexoSubcueHeader header;
    Message selector;
    // The selector names just this cue, so that a newly created subcue is named after it.
    if (ReadObject(GetDataNode(cuePath), cue) && ReadObject(headerNode, header) &&
        selector.AddString(korvel::PR_NAME_KEYS, cuePath) == B_NO_ERROR) {
      const int32 newID = FindOrCreateSubcue(CUE_PATTERN_ALL_PAYLOADS, packed, selector,
                                             header.GetTypeString(), nullptr);
      if (newID >= 0) {
        // The same ID comes back when the stored payload already matches, and then there is
        // nothing to repoint. If subcue 7 is captured for cue 12 and the result is subcue 31, the
        // entries of cue 12 that refer to 7 now refer to 31, while other cues keep 7.
        if (newID != subcueID) {
          RepointArgs repoint;
          repoint.oldID = static_cast<int32>(subcueID);
          repoint.newID = newID;
          (void)VisitPattern(cuePath + "/*", UpdateSubcueEntriesCallbackFunc, &repoint);
        }
        if (countCue == -2) LogSubcueUpdate(headerNode, copyVerb, subcueID, newID);
      }
    }
  }
  if (countCue >= 0) {
    // A count that was never set up, or that the end key has already removed, is not created again
    // here.
    uint32* count = _cueUpdateCounts.GetValue(static_cast<uint32>(countCue));
    if (count != nullptr) (*count)++;
  }
}

// Logs, for example, "Batch-Updated Subcue #31 (was #7): " and the name. The name is read from
// headerNode, the subcue the change started from, even when newID is another one. A null verb
// turns the line off.
void CueProjectSession::LogSubcueUpdate(const DataNode* headerNode, const char* verb, long oldID,
                                        long newID) {
  if (verb == nullptr) return;
  char text[160];
  snprintf(text, sizeof(text), "%s Subcue #%li", verb, newID);
  String line(text);
  if (newID != oldID) {
    snprintf(text, sizeof(text), " (was #%li)", oldID);
    line += text;
  }
  VexoSubcueHeader header;
  if (ReadObject(headerNode, header)) {
    line += ": ";
    line += header.GetName();
  }
  korvel::LogTime(korvel::LOG_LEVEL_INFO, "%s\n", line.Cstr());
}

// Returns the ID of a subcue under payloadPattern whose payload matches, or creates one and
// returns its ID; -1 means failure. Reusing a match keeps repeated captures of the same values
// from piling up identical subcues.
int32 CueProjectSession::FindOrCreateSubcue(const String& payloadPattern, const MessageRef& payload,
                                            const Message& cueSelector, const String& typeString,
                                            String* proposedName) {
  int32 found = -1;
  MatchingPayloadArgs match;
  match.payload = payload;
  // The callback writes its match through this pointer, so found stays -1 when there is none.
  match.foundID = &found;
  match.typeString = typeString;
  if (VisitPattern(payloadPattern, FindMatchingSubcueDataCallbackFunc, &match) != B_NO_ERROR) {
    return -1;
  }
  if (found >= 0) return found;
  // Without a payload the call can only look up; there is nothing to build a subcue from.
  if (!payload.IsValid()) return -1;

  // The placeholder stays in the name when the selector matches no node that has one.
  String cueName("???");
  (void)VisitRequestPaths(cueSelector, CueNameCallbackFunc, &cueName);

  const int32 scd = payloadPattern.IndexOf("/scd");
  String folder = (scd >= 0) ? String(payloadPattern.Cstr(), static_cast<uint32>(scd))
                             : payloadPattern;
  folder = String(folder.Cstr(), static_cast<uint32>(folder.LastIndexOf('/') + 1));

  String name;
  // A proposed name is kept as far as uniqueness allows; otherwise the name is built as cue name,
  // colon and type string, such as "Intro: Faders".
  if (proposedName != nullptr) {
    name = *proposedName;
    MakeObjectNameUnique(payloadPattern, name);
  } else {
    String base = cueName;
    base += ": ";
    base += typeString.HasChars() ? typeString : String("???");
    name = GenerateUniqueObjectName(folder + "*", base);
  }
  VexoSubcueHeader header;
  if (header.SetName(name) != B_NO_ERROR || header.SetTypeString(typeString) != B_NO_ERROR) {
    return -1;
  }
  header.SetSubcueType(payload->what);
  const MessageRef archive = ArchiveObject(header);
  if (!archive.IsValid()) return -1;
  // The header goes in first because its insertion yields the ID that the payload's path is made
  // of.
  const int32 newID = SetProjectItem(folder, archive, false, nullptr, nullptr);
  if (newID >= 0) {
    String payloadPath = folder;
    char tail[32];
    snprintf(tail, sizeof(tail), "%li/%s", static_cast<long>(newID), CUE_NODE_SUBCUE_PAYLOAD);
    payloadPath += tail;
    (void)SetProjectItem(payloadPath, payload, false, nullptr, nullptr);
  }
  return newID;
}

// Merges captured into existing and returns a packed message; neither argument is changed. The
// type of existing decides how both are read, and the result carries the VEXO_SUBCUE_TYPE code of
// its case even if existing came under the alternative one.
MessageRef CueProjectSession::UpdateSubcueDataWithNewSubcueData(const MessageRef& existing,
                                                                const MessageRef& captured) const {
  MessageRef merged;
  const MessageRef plainExisting =
      existing.IsValid() ? korvel::InflateMessage(existing, korvel::KORVEL_MAX_INFLATED_FILE_BYTES)
                         : MessageRef();
  const MessageRef plainCaptured =
      captured.IsValid() ? korvel::InflateMessage(captured, korvel::KORVEL_MAX_INFLATED_FILE_BYTES)
                         : MessageRef();
  if (plainExisting.IsValid() && plainCaptured.IsValid()) {
    const Message& a = *plainExisting;
    const Message& b = *plainCaptured;
    switch (existing->what) {
      case VEXO_SUBCUE_TYPE_MIXER_SETTINGS:
      case korvel::FourCC("dbon"):
        merged = MergePayloads<MixerParameterSubcueData>(
            a, b, VEXO_SUBCUE_TYPE_MIXER_SETTINGS,
            [](MixerParameterSubcueData& into, const MixerParameterSubcueData& from) {
              return into.UpdateFromNewData(from, true, true, nullptr, nullptr);
            });
        break;
      case VEXO_SUBCUE_TYPE_EXTERNALS:
      case korvel::FourCC("dbou"):
        merged = MergePayloads<SysexSubcueData>(
            a, b, VEXO_SUBCUE_TYPE_EXTERNALS,
            [](SysexSubcueData& into, const SysexSubcueData& from) {
              // Entries of this type are not matched against each other: the captured ones follow
              // the existing ones, so merging the same capture twice stores it twice.
              return AppendEntries(into.GetEntries(), from.GetEntries());
            });
        break;
      case VEXO_SUBCUE_TYPE_SYNC_MAP:
      case korvel::FourCC("dbov"):
        merged = MergePayloads<SyncMapData>(a, b, VEXO_SUBCUE_TYPE_SYNC_MAP,
                                            [](SyncMapData& into, const SyncMapData& from) {
                                              return AppendEntries(into.GetEntries(),
                                                                   from.GetEntries());
                                            });
        break;
      case VEXO_SUBCUE_TYPE_TAPELOOM_DECK:
      case TAPELOOM_DECK_DATA_TYPE_CODE:
        merged = MergePayloads<TapeloomDeckData>(
            a, b, VEXO_SUBCUE_TYPE_TAPELOOM_DECK,
            [](TapeloomDeckData& into, const TapeloomDeckData& from) {
              return into.AddMoreEntries(from.entries);
            });
        break;
      default:
        break;
    }
  }
  // A null result, from an unknown type or a failed step, and one without fields both fall through
  // to the fallback below.
  if (merged.IsValid() && merged->CountNames() > 0) {
    const MessageRef packed = korvel::DeflateMessage(merged, kMergeCompression, true);
    if (packed.IsValid()) return packed;
  }
  // The existing payload is handed back as it was, still packed; captured is returned only when
  // there is no existing one.
  return existing.IsValid() ? existing : captured;
}

status_t CueProjectSession::DoFilterCPs(const Message& request) {
  korvel::Queue<IndexedBlockAddressSet> bases;
  MessageRef archive;
  // The first missing index ends the loop. One set that can't be restored fails the whole request,
  // so a filter never goes on with only some of its bases.
  for (uint32 i = 0; request.FindMessage("ibases", i, archive) == B_NO_ERROR; i++) {
    IndexedBlockAddressSet set;
    if (!archive.IsValid() || set.SetFromArchive(*archive) != B_NO_ERROR ||
        bases.AddTail(set) != B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "DoFilterCPs:  Error restoring IndexedBlockAddressSet %lu\n",
                      static_cast<unsigned long>(i));
      return B_ERROR;
    }
  }
  if (bases.IsEmpty()) return B_NO_ERROR;
  // The targets (selected subcues, entries and cues) come from the project merge's collection
  // scan, which this server does not have yet: nothing is changed until it does.
  korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                  "DoFilterCPs:  batch modification of subcues is not available yet; nothing "
                  "was changed.\n");
  return B_ERROR;
}

// Modifies the entries of one stored mixer-settings subcue, working on a restored copy, so a
// failed modification leaves the stored payload alone. cueID is the cue on whose behalf the change
// is made.
status_t CueProjectSession::DoFilterCPsAux(unsigned long subcueID, long cueID, unsigned long kind,
                                           bool invert,
                                           const korvel::Queue<IndexedBlockAddressSet>& bases,
                                           const String& text, unsigned long timeFormat) {
  DataNode* payloadNode =
      GetDataNode(FolderChildPath(CUE_PATH_SUBCUES, subcueID, CUE_NODE_SUBCUE_PAYLOAD));
  const DataNode* headerNode = (payloadNode != nullptr) ? payloadNode->GetParent() : nullptr;
  if (payloadNode == nullptr || headerNode == nullptr || !payloadNode->GetData().IsValid() ||
      !headerNode->GetData().IsValid() ||
      SubcueTypeOf(*headerNode->GetData()) != VEXO_SUBCUE_TYPE_MIXER_SETTINGS) {
    return B_ERROR;
  }
  MixerParameterSubcueData data;
  if (RestoreMixerPayload(payloadNode->GetData(), data) != B_NO_ERROR ||
      data.BatchModifyEntries(static_cast<uint32>(kind), invert, bases, text,
                              static_cast<uint32>(timeFormat), nullptr) != B_NO_ERROR) {
    return B_ERROR;
  }
  // Stays 0 when the subcue has no count, which is treated like a single use.
  uint32 uses = 0;
  (void)_subcueUseCounts.GetValue(static_cast<uint32>(subcueID), uses);
  // A shared subcue is not changed under its other users: with 3 uses and cue 12 the result goes
  // to a copy for cue 12, with 1 use it is written in place. A negative cueID means in place in
  // either case.
  const long copyCue = (uses >= 2) ? cueID : -1;
  // -2 asks for a log line per subcue and touches no cue count. The verb is the same for both
  // ways, and the "(was #...)" part shows when a different subcue took over.
  UpdateMixerParameterSubcue("Batch-Updated", "Batch-Updated", payloadNode, data,
                             static_cast<long>(subcueID), copyCue, -2);
  return B_NO_ERROR;
}

}  // namespace vexo
