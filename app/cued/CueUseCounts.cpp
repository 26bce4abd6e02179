// CueUseCounts.cpp: the project session's counts of the references that point at cues, subcues,
// parameter sets and channel sets, and the "o_uc" field it keeps in cues and subcues.
#include <cstdio>
#include <cstdlib>

#include "app/cued/CueProjectSession.h"
#include "app/cued/CueSelectors.h"
#include "app/db/SysexSubcueData.h"
#include "app/db/TapeloomDeckData.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::DataNode;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;
using korvel::uint32;

namespace {

constexpr uint32 kExternalsDragCode = korvel::FourCC("dbou");
constexpr uint32 kDeckDragCode = korvel::FourCC("dbow");
// The actions whose argument holds an ID: a cue's for 9, a subcue's for 10.
constexpr korvel::uint8 kDeckActionCue = 9;
constexpr korvel::uint8 kDeckActionSubcue = 10;

}  // namespace

// The tables hold counts of 1 and more; a missing ID means 0, and negative IDs are ignored. This
// form marks the change but does not flush it, so a caller can alter many counts before one flush.
void CueProjectSession::UpdateUseCount(const char* name, UseCountTable& counts,
                                       UseChangeTable* changes, int32 id, int32 delta) {
  if (id < 0) return;
  uint32 current = 0;
  (void)counts.GetValue(static_cast<uint32>(id), current);
  // Signed, so a count that would drop below 0 is seen: 0 with delta -1 gives -1, is logged and
  // becomes 0. Unsigned, it would wrap to 4294967295.
  long updated = static_cast<long>(current) + delta;
  if (updated < 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "UseCount error on %s %li! (count=%li, delta=%li)\n",
                    name, static_cast<long>(id), static_cast<long>(current),
                    static_cast<long>(delta));
    updated = 0;
  }
  if (updated < 1) {
    (void)counts.Remove(static_cast<uint32>(id));
  } else {
    (void)counts.Put(static_cast<uint32>(id), static_cast<uint32>(updated));
  }
  // A null table means that the count is kept but not marked for writing to a node.
  if (changes != nullptr) (void)changes->Put(static_cast<uint32>(id), true);
}

// Takes off the references of the old data, then adds those of the new; either side may be null
// when there is no data before or after. An ID present in both with a count of 1 goes to 0 and
// back to 1.
void CueProjectSession::UpdateUseCount(const char* name, const Message* oldMsg,
                                       const Message* newMsg, const char* fieldName,
                                       UseCountTable& counts, UseChangeTable* changes) {
  if (oldMsg == nullptr && newMsg == nullptr) return;
  if (strcmp(fieldName, "cps_cs") == 0) {
    if (oldMsg != nullptr) {
      (void)ForEachChannelSetInUse(*oldMsg, "cps_cs",
                                [&](int32 id) { UpdateUseCount("cset", counts, changes, id, -1); });
    }
    if (newMsg != nullptr) {
      (void)ForEachChannelSetInUse(*newMsg, "cps_cs",
                                [&](int32 id) { UpdateUseCount("cset", counts, changes, id, 1); });
    }
  } else {
    int32 id = 0;
    // Walks the values until an index is missing, so an ID listed twice counts twice.
    for (uint32 i = 0; oldMsg != nullptr && oldMsg->FindInt32(fieldName, i, id) == 0; i++) {
      UpdateUseCount(name, counts, changes, id, -1);
    }
    for (uint32 i = 0; newMsg != nullptr && newMsg->FindInt32(fieldName, i, id) == 0; i++) {
      UpdateUseCount(name, counts, changes, id, 1);
    }
  }
  // In a batch the marks wait, so a cue whose count changes many times is written once.
  if (_batchDepth == 0) FlushUseCountChanges();
}

// Delta applies to each reference found, so a payload must be taken off with the opposite sign and
// the same content it was added with, or the counts drift.
void CueProjectSession::UpdateSubcueReferences(korvel::int16 subcueID,
                                               const MessageRef& payload, int32 delta) {
  if (!payload.IsValid()) return;
  const uint32 code = payload->what;
  const bool externals = (code == kExternalsDragCode || code == 1);
  const bool deck = (code == kDeckDragCode || code == 3);
  if (!externals && !deck) return;
  // Stored payloads are the system's own: the file bound applies, as for a project file.
  MessageRef inflated = korvel::InflateMessage(payload, korvel::KORVEL_MAX_INFLATED_FILE_BYTES);
  // A payload that can't be inflated or read changes no counts.
  if (!inflated.IsValid()) return;

  if (externals) {
    SysexSubcueData data;
    if (data.SetFromArchive(*inflated) == 0) UpdateSysexSubcueReferences(data, delta);
  } else {
    TapeloomDeckData data;
    if (data.SetFromArchive(*inflated) == 0) UpdateTapeloomSubcueReferences(subcueID, data, delta);
  }
}

void CueProjectSession::UpdateSysexSubcueReferences(const SysexSubcueData& data, int32 delta) {
  bool counted = false;
  const korvel::Queue<SysexEntryRef>& entries = data.GetEntries();
  for (uint32 e = entries.GetNumItems(); e-- > 0;) {
    const SysexEntry& entry = *entries[e];
    // Disabled entries count for nothing, so switching one on or off has to pass through here with
    // both the old and the new data.
    if (!entry.enabled) continue;
    auto it = entry.references.GetIterator();
    String list;
    while (it.GetNextKey(list) == korvel::B_NO_ERROR) {
      const bool cue = (list == "cue");
      if (!cue && list != "subcue") continue;
      const korvel::Queue<int32>* ids = entry.references.GetValue(list);
      for (uint32 i = (ids != nullptr) ? ids->GetNumItems() : 0; i-- > 0;) {
        counted = true;
        if (cue) {
          UpdateUseCount("sxcue", _cueUseCounts, &_cueUseChanges, (*ids)[i], delta);
        } else {
          UpdateUseCount("sxsubcue", _subcueUseCounts, &_subcueUseChanges, (*ids)[i], delta);
        }
      }
    }
  }
  // One flush after the whole walk, as the calls above do not flush; it is skipped if no ID was
  // met.
  if (counted && _batchDepth == 0) FlushUseCountChanges();
}

void CueProjectSession::UpdateTapeloomSubcueReferences(korvel::int16 /*subcueID*/,
                                                       const TapeloomDeckData& data, int32 delta) {
  auto it = data.entries.GetIterator();
  const TapeloomDeckEntryRef* entry;
  while ((entry = it.GetNextValue()) != nullptr) {
    const TapeloomDeckEntry& e = *entry->GetItemPointer();
    if (!e.enabled) continue;
    const char* text = e.argument.Cstr();
    // strtol stops at the first character that is not a digit, so "12b" gives 12. Text that starts
    // otherwise, a minus sign included, gives 0.
    const int32 id =
        (*text >= '0' && *text <= '9') ? static_cast<int32>(strtol(text, nullptr, 10)) : 0;
    if (e.action == kDeckActionCue) {
      UpdateUseCount("tlcues", _cueUseCounts, &_cueUseChanges, id, delta);
    } else if (e.action == kDeckActionSubcue) {
      UpdateUseCount("tlsubcues", _subcueUseCounts, &_subcueUseChanges, id, delta);
    }
  }
}

void CueProjectSession::FlushUseCountChanges() {
  if (_cueUseChanges.IsEmpty() && _subcueUseChanges.IsEmpty()) return;
  // Must pair with the end call below, so nothing in between may return early.
  BeginMetaDataUpdate();
  const struct {
    const char* folder;
    UseChangeTable& changes;
  } tables[] = {{"vtproj/default/cues", _cueUseChanges},
                {"vtproj/default/subcues", _subcueUseChanges}};
  for (const auto& t : tables) {
    if (t.changes.IsEmpty()) continue;
    DataNode* folder = GetDataNode(t.folder);
    // The IDs are taken first: each store below removes its own entry from the table.
    korvel::Queue<uint32> ids;
    auto it = t.changes.GetIterator();
    uint32 id;
    while (it.GetNextKey(id) == korvel::B_NO_ERROR) (void)ids.AddTail(id);
    for (uint32 i = 0; folder != nullptr && i < ids.GetNumItems(); i++) {
      char name[24];
      snprintf(name, sizeof(name), "%u", ids[i]);
      DataNode* node = folder->GetChild(name);
      if (node != nullptr) {
        // The node's own data is stored again unchanged; the store leads to SetNodeUseCount, which
        // writes the count and removes the mark.
        const MessageRef data = node->GetData();
        node->SetData(data, this, false);
      }
    }
    // IDs without a node, or a missing folder, leave marks behind that no store removes; their
    // counts stay in the tables.
    t.changes.Clear();
  }
  EndMetaDataUpdate();
}

// Brings o_uc in line with the table. The node's name must be its decimal ID, as that is the key.
// The change mark goes whether or not anything was written.
void CueProjectSession::SetNodeUseCount(DataNode& node, const UseCountTable& counts,
                                        UseChangeTable& changes) {
  const char* name = node.GetName().Cstr();
  const uint32 id = static_cast<uint32>(strtoul(name, nullptr, 10));
  const Message* data = node.GetData().GetItemPointer();
  if (data != nullptr) {
    uint32 count = 0;
    (void)counts.GetValue(id, count);
    int32 stored = 0;
    (void)data->FindInt32("o_uc", stored);
    // A missing field reads as 0, so an unused cue is left alone; with count 2 and stored 1 the
    // data is rewritten.
    if (static_cast<int32>(count) != stored) {
      // Works on a copy, because the current message may be shared with other holders of a
      // reference.
      MessageRef copy = korvel::GetMessageFromPool(*data);
      if (copy.IsValid()) {
        // Zero is shown by leaving the field out.
        if (count == 0) {
          (void)copy->RemoveName("o_uc");
        } else {
          (void)copy->ReplaceInt32(true, "o_uc", 0, static_cast<int32>(count));
        }
        BeginOverrideReplySuppression();
        node.SetData(copy, nullptr, false);
        EndOverrideReplySuppression();
      }
    }
  }
  (void)changes.Remove(id);
}

// Points an entry of a cue at another subcue. The new number goes into a copy, so a return of -1
// leaves the stored entry untouched.
status_t CueProjectSession::RedirectSubcueEntry(int32 cueID, int32 entryID, int32 subcueID) {
  char path[64];
  snprintf(path, sizeof(path), "vtproj/default/cues/%li", static_cast<long>(cueID));
  DataNode* cue = GetDataNode(path);
  if (cue == nullptr) return -1;
  char name[24];
  snprintf(name, sizeof(name), "%li", static_cast<long>(entryID));
  DataNode* entry = cue->GetChild(name);
  if (entry == nullptr || !entry->GetData().IsValid()) return -1;
  MessageRef copy = korvel::GetMessageFromPool(*entry->GetData());
  if (!copy.IsValid() || copy->ReplaceInt32(false, "se_scid", 0, subcueID) != 0) return -1;
  entry->SetData(copy, this, false);
  return 0;
}

}  // namespace vexo
