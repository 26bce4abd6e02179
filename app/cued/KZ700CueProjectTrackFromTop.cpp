// KZ700CueProjectTrackFromTop.cpp: the track-from-top command of the project session: the subcues
// of a cue list's entries, up to a target entry, folded into the state they leave behind and sent
// to mixerd in one gateway batch.
#include "app/cued/KZ700CueProjectTrackFromTop.h"

#include <cstdio>
#include <cstdlib>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/KZ700CueProjectSession.h"
#include "app/cued/KZ700CueProjectSessionCommands.h"
#include "app/cued/SysexKZ700CueProjectSessionCommands.h"
#include "app/db/TapeloomDeckData.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::DataNode;
using korvel::int16;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using korvel::uint32;
using korvel::uint64;

// The player number becomes the last slot of the address as an int16, next to the kz keywords, so
// callers pass only player numbers from 0 up.
ControlPointAddress PlayerActiveCueListAddress(int32 player) {
  return ControlPointAddress(kz::Automation, kz::Active, kz::CueList, kz::ID,
                             static_cast<int16>(player));
}

ControlPointAddress PlayerNextEntryAddress(int32 player) {
  return ControlPointAddress(kz::Automation, kz::Next, kz::CueEntry, kz::Index,
                             static_cast<int16>(player));
}

// With a starting value of 0 or more the result stays in 1..16383, so it can't be mistaken for the
// -1 that the reply uses for "nothing tracked". 666 gives 668, 16381 gives 16383, and then it
// wraps: 16382 gives 1 and 16383 gives 2.
int32 NextTrackFromTopCounter(int32 counter) { return ((counter + 1) % 16383) + 1; }

namespace {

// The subcue entries of one cue, in the order they fire.
struct TrackedSubcue {
  float wait;
  int32 subcue;
};

// Equal wait times fall back to the subcue ID, so the firing order within a cue does not depend on
// the order of its child nodes.
int CompareTrackedSubcues(const TrackedSubcue& a, const TrackedSubcue& b, void*) {
  if (a.wait != b.wait) return (a.wait < b.wait) ? -1 : 1;
  return (a.subcue < b.subcue) ? -1 : ((a.subcue > b.subcue) ? 1 : 0);
}

int CompareExternalsByWait(const SysexEntryRef& a, const SysexEntryRef& b, void*) {
  return (a->waitMillis < b->waitMillis) ? -1 : ((a->waitMillis > b->waitMillis) ? 1 : 0);
}

// SetPlayerPoint: one int32 value written to one player control point (flags 0).
void SetPlayerPoint(IControlPointValueUpdateGateway* gateway, const ControlPointAddress& address,
                    int32 value) {
  ListAddressSet addresses(address);
  ControlPointValue v;
  v.SetInt32(value);
  SingleValueSet values(v);
  (void)gateway->SetControlPointValues(addresses, values, nullptr, 0);
}

// IndexedBlock: the block of keyword slots, then the index slots.
IndexedBlockAddressSet KeywordBlock(std::initializer_list<int16> tokens) {
  IndexedBlockAddressSet block;
  for (int16 t : tokens) {
    // Every token gets a slot of its own holding the one-value range t..t. Three tokens make three
    // slots, and FoldDeckIntoTrackFromTopSet appends its unit and deck slots behind them.
    IndexRangeSet slot;
    (void)slot.AddRange(IndexRange(t, t));
    (void)block.GetSlots().AddTail(slot);
  }
  return block;
}

}  // namespace

// Walks from the back, so the first copy of an ID it meets is the last one in firing order and
// keeps its sign; earlier copies are negated in place. 1, 5, 2, 1, 6, 5 becomes -1, -5, 2, 1, 6,
// 5. Length and order stay as they were, and CreateTrackFromTopSet reads the sign as its mark for
// "superseded".
void KZ700CueProjectSession::MarkSupersededSubcues(korvel::Queue<int32>& ids) {
  korvel::Hashtable<int32, bool> seen;
  for (uint32 i = ids.GetNumItems(); i-- > 0;) {
    if (seen.ContainsKey(ids[i])) {
      ids[i] = -ids[i];
    } else if (seen.Put(ids[i], true) != B_NO_ERROR) {
      // An ID that could not be remembered leaves its earlier copies positive, so they are folded
      // in as well instead of being skipped.
      KORVEL_WARN_OUT_OF_MEMORY;
    }
  }
}

// Stops the player, points it at the list, collects the subcues in firing order, folds them with
// CreateTrackFromTopSet and sends the result as one batch, then the soft set and the reply. A list
// that can't be found or a set that can't be built is only logged: the requester gets no reply.
void KZ700CueProjectSession::HandleTrackFromTop(korvel::AbstractReflectSession& from,
                                                const MessageRef& msg) {
  int32 list = -1, target = 0;
  const DataNode* listNode = nullptr;
  const bool haveList = msg->FindInt32(CUE_NAME_TFT_CUE_LIST, list) == B_NO_ERROR;
  if (haveList && msg->FindInt32(CUE_NAME_TFT_ENTRY_INDEX, target) == B_NO_ERROR) {
    listNode = GetDataNode(FolderChildPath("vtproj/default/cuelists", static_cast<uint32>(list)));
  }
  // A message without the entry index also ends here, because the list node is looked up only when
  // both fields are present. A list node without an index has no entry order to follow.
  if (list < 0 || listNode == nullptr || listNode->GetIndex() == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "TrackFromTop:  Couldn't find Cue List #%li\n",
                    static_cast<long>(haveList ? list : -1));
    return;
  }
  int32 player = -1;
  (void)msg->FindInt32(CUE_NAME_TFT_PLAYER, player);
  IControlPointValueUpdateGateway* gateway = GetMixerGateway();

  MessageRef stop = korvel::GetMessageFromPool(MIXER_COMMAND_STOP_PLAYERS);
  IndexRangeSet players;
  if (player >= 0) (void)players.AddRange(IndexRange(static_cast<int16>(player),
                                                     static_cast<int16>(player)));
  // Without a player the range set is saved empty, and the stop message still goes out.
  if (!stop.IsValid() || players.SaveToArchive(CUE_NAME_TFT_PLAYER_RANGES, *stop) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
  } else {
    (void)gateway->SendMessageToGateway(stop, nullptr);
  }
  // Without a player there is no player slot to write: -1 there would read as a keyword and set
  // another control point.
  if (player >= 0) {
    // The next entry is set to 0 here and gets its final value only at the end of the batch, after
    // the tracked values.
    SetPlayerPoint(gateway, PlayerActiveCueListAddress(player), list);
    SetPlayerPoint(gateway, PlayerNextEntryAddress(player), 0);
  } else {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "TrackFromTop:  no cue list player given, the player is not set.\n");
  }
  const uint64 start = korvel::GetRunTime64();

  const korvel::Queue<const char*>& index = *listNode->GetIndex();
  // The target is a zero-based position and is itself included, hence the + 1; the 64-bit type
  // keeps the largest int32 from overflowing. The result is clamped to the list: target 2 of four
  // entries gives 3, target 99 of two entries gives 2, and -5 gives 0.
  const int64_t wanted = static_cast<int64_t>(target) + 1;
  const uint32 count = static_cast<uint32>(
      (wanted <= 0) ? 0 : ((wanted < index.GetNumItems()) ? wanted : index.GetNumItems()));
  korvel::Queue<int32> subcues;
  korvel::Queue<TrackedSubcue> work;
  // Holds an entry ID, not a position: the key "I12" at position 2 gives 12. It stays -1 when no
  // entry in the range has a cue.
  int32 lastEntry = -1;
  for (uint32 i = 0; i < count; i++) {
    const char* key = index[i];
    if (*key == 'I') key++;
    const int32 entryID = static_cast<int32>(strtol(key, nullptr, 10));
    VexoCueEntry entry;
    // Skipped entries still take up a position, so they are part of the count that becomes the
    // next entry.
    if (GetCueEntry(list, entryID, entry) != B_NO_ERROR || entry.GetCueID() < 0) continue;
    // Set before the cue is looked up, so the soft set names this entry even if its cue turns out
    // to be missing or empty.
    lastEntry = entryID;
    const int32 cueID = entry.GetCueID();
    const DataNode* cueNode = GetDataNode(FolderChildPath(CUE_PATH_CUES, static_cast<uint32>(cueID)));
    work.Clear();
    // Room for all children is reserved here, which is why the AddTail result in the loop below
    // can be dropped. A failed reservation skips the cue just as a missing node does.
    if (cueNode == nullptr ||
        (cueNode->GetChildren() != nullptr &&
         work.EnsureSize(cueNode->GetChildren()->GetNumItems()) != B_NO_ERROR)) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "TrackFromTop:  Couldn't find Cue #%li\n",
                      static_cast<long>(cueID));
      continue;
    }
    if (cueNode->GetChildren() == nullptr) continue;
    auto it = cueNode->GetChildren()->GetIterator();
    for (const char* const* child; (child = it.GetNextKey()) != nullptr;) {
      const long childID = strtol(*child, nullptr, 10);
      VexoSubcueEntry subcueEntry;
      if (GetSubcueEntry(cueID, static_cast<int32>(childID), subcueEntry) != B_NO_ERROR) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR, "TrackFromTop:  Couldn't find Subcue Entry #%li\n",
                        childID);
        continue;
      }
      (void)work.AddTail(TrackedSubcue{subcueEntry.GetWaitTime(), subcueEntry.GetSubcueID()});
    }
    // Sorting is done per cue, so a long wait in one cue never moves a subcue behind those of a
    // later entry. Subcue 2 at 1.0 and subcue 1 at 0.0 are queued as 1, 2.
    work.Sort(CompareTrackedSubcues);
    for (uint32 w = 0; w < work.GetNumItems(); w++) {
      // Negative IDs must stay out, because from MarkSupersededSubcues on a minus sign means a
      // superseded copy.
      if (work[w].subcue >= 0 && subcues.AddTail(work[w].subcue) != B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
      }
    }
  }
  // Needs the complete queue: whether a copy is superseded depends on the entries after it.
  MarkSupersededSubcues(subcues);

  MixerParameterSubcueData mixerSet;
  SysexSubcueData externalsSet;
  int32 errorCode = 0;
  // Building comes before the batch is opened, so this early return leaves no batch pending.
  // Between the begin and end calls below there is no return.
  if (CreateTrackFromTopSet(mixerSet, externalsSet, subcues, errorCode) != B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "TrackFromTop:  CreateTrackFromTopSet() failed, errCode=%li\n",
                    static_cast<long>(errorCode));
    return;
  }

  (void)gateway->BeginGatewayOperationBatch(nullptr);
  MessageRef recall = mixerSet.GenerateRecallWaitFadeMessage(true, false);
  if (recall.IsValid()) (void)gateway->SendMessageToGateway(recall, nullptr);
  MessageRef autoSelects = mixerSet.GenerateRecallAutoSelectsMessage(false);
  if (autoSelects.IsValid()) {
    MessageRef consoles = korvel::GetMessageFromPool(CUE_REPLY_CONSOLE_MESSAGES);
    if (consoles.IsValid() && consoles->AddMessage(CUE_NAME_MESSAGES, autoSelects) == B_NO_ERROR) {
      (void)SendMessageToGUIClients(static_cast<uint32>(-1), consoles);
    } else {
      KORVEL_WARN_OUT_OF_MEMORY;
    }
  }
  // Goes from the last entry to the first. A failed write is logged and the remaining ones are
  // still sent.
  for (uint32 i = mixerSet.entries.GetNumItems(); i-- > 0;) {
    const MixerParameterAddressesEntry& e = *mixerSet.entries[i];
    SingleValueSet value(e.target.value);
    if (gateway->SetControlPointValues(e.addresses, value, nullptr, 3) != B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't send TrackFromTop control points [%s]\n",
                      e.addresses.ToString(true, true).Cstr());
    }
  }
  if (!externalsSet.GetEntries().IsEmpty()) {
    MessageRef audition = korvel::GetMessageFromPool(MIXER_COMMAND_AUDITION_EXTERNALS);
    MessageRef archive = korvel::GetMessageFromPool();
    if (audition.IsValid() && archive.IsValid() && externalsSet.SaveToArchive(*archive) == B_NO_ERROR &&
        audition->AddMessage(CUE_NAME_TFT_EXTERNALS, archive) == B_NO_ERROR) {
      (void)gateway->SendMessageToGateway(audition, nullptr);
    } else {
      KORVEL_WARN_OUT_OF_MEMORY;
    }
  }
  // The count doubles as the zero-based position after the last tracked entry: target 2 gives
  // count 3, so entry 3 is next.
  if (player >= 0) SetPlayerPoint(gateway, PlayerNextEntryAddress(player), static_cast<int32>(count));
  (void)gateway->EndGatewayOperationBatch();

  korvel::LogTime(korvel::LOG_LEVEL_INFO,
                  "TrackFromTop to index #%li of cue list #%li succeeded.  (Execution time was "
                  "%llums)\n",
                  static_cast<long>(count), static_cast<long>(list),
                  static_cast<unsigned long long>((korvel::GetRunTime64() - start) / 1000));
  // Advanced before its two uses, so that the soft set and the reply carry the same number. It
  // moves on even when nothing was tracked and the reply says -1.
  _softCueEntrySequence = NextTrackFromTopCounter(_softCueEntrySequence);
  if (lastEntry >= 0) {
    if (player >= 0) {
      SendSoftSetCurrentCueEntry(player, list, lastEntry, _softCueEntrySequence);
    } else {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "TrackFromTop:  no cue list player given, no soft set sent.\n");
    }
  }

  // The counter is sent whenever an entry was tracked, even if a missing player kept the soft set
  // from going out. The ping tag is optional and is copied back unchanged.
  MessageRef reply = korvel::GetMessageFromPool(CUE_REPLY_TRACK_FROM_TOP);
  if (!reply.IsValid() ||
      reply->AddInt32(CUE_NAME_TFT_COUNTER, (lastEntry >= 0) ? _softCueEntrySequence : -1) !=
          B_NO_ERROR ||
      (msg->HasName(CUE_NAME_TFT_PING_TAG) &&
       msg->CopyName(CUE_NAME_TFT_PING_TAG, *reply) != B_NO_ERROR)) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // Holds a reference to the requester for as long as the call below runs.
  korvel::AbstractReflectSessionRef keep(&from);
  from.MessageReceivedFromSession(*this, reply, nullptr);
}

// Folds the elements in order, later values overriding earlier ones. On failure errorCode is the
// base plus the signed element: a missing payload gives 10009 for 9 and 9991 for -9. The output
// sets may then be partly filled, so callers should use them only on B_NO_ERROR.
korvel::status_t KZ700CueProjectSession::CreateTrackFromTopSet(
    MixerParameterSubcueData& mixerSet, SysexSubcueData& externalsSet,
    const korvel::Queue<int32>& subcueIDs, int32& errorCode) {
  // Always-sent externals go under keys no entry can have; keyed ones under their own key, the
  // later occurrence replacing the earlier one and taking its place at the back.
  korvel::Hashtable<String, SysexEntryRef> kept;
  unsigned long always = 0;
  for (uint32 i = 0; i < subcueIDs.GetNumItems(); i++) {
    const int32 e = subcueIDs[i];
    const uint32 id = static_cast<uint32>((e < 0) ? -e : e);
    DataNode* payloadNode = GetDataNode(FolderChildPath(CUE_PATH_SUBCUES, id, "scd"));
    // Checked before the sign is looked at, so a superseded element without a payload fails the
    // whole build too.
    if (payloadNode == nullptr || !payloadNode->GetData().IsValid()) {
      errorCode = e + TFT_ERROR_NO_PAYLOAD;
      return B_ERROR;
    }
    const MessageRef& stored = payloadNode->GetData();
    // The type can be read without inflating the payload. A superseded subcue is skipped because
    // its later copy will be applied, but externals must go through: their always-sent entries go
    // out once per occurrence.
    if (e < 0 && stored->what != VEXO_SUBCUE_TYPE_EXTERNALS) continue;
    MessageRef payload = korvel::InflateMessage(stored, korvel::KORVEL_MAX_INFLATED_FILE_BYTES);
    if (!payload.IsValid()) {
      errorCode = e + TFT_ERROR_INFLATE;
      return B_ERROR;
    }
    switch (payload->what) {
      case VEXO_SUBCUE_TYPE_MIXER_SETTINGS: {
        MixerParameterSubcueData data;
        if (data.SetFromArchive(*payload) != B_NO_ERROR ||
            mixerSet.UpdateFromNewData(data, true, false, nullptr, nullptr) != B_NO_ERROR) {
          errorCode = e + TFT_ERROR_MIXER;
          return B_ERROR;
        }
        break;
      }
      case VEXO_SUBCUE_TYPE_EXTERNALS: {
        SysexSubcueData data;
        if (data.SetFromArchive(*payload) != B_NO_ERROR) {
          errorCode = e + TFT_ERROR_EXTERNALS;
          return B_ERROR;
        }
        // The wait times are zeroed at the end, so the order must be fixed here: entries with
        // waits 500 and 100 are kept as 100, 500.
        data.GetEntries().Sort(CompareExternalsByWait);
        for (uint32 k = 0; k < data.GetEntries().GetNumItems(); k++) {
          const SysexEntryRef& entry = data.GetEntries()[k];
          if (!entry.IsValid() || !entry->enabled) continue;
          if (entry->tttMode == 0) {
            char key[32];
            // The number runs on across all payloads, so no always-sent entry replaces another
            // one, even when the same subcue occurs twice.
            snprintf(key, sizeof(key), "\t\t%lu", ++always);
            if (kept.Put(key, entry) != B_NO_ERROR) {
              errorCode = e + TFT_ERROR_ALWAYS_ENTRY;
              return B_ERROR;
            }
          } else if (entry->tttMode == 2) {
            // Replacing the value is not enough, as the order of the table becomes the sending
            // order; the move puts the entry behind everything kept so far. Modes other than 0 and
            // 2 add nothing.
            if (kept.Put(entry->tttKey, entry) != B_NO_ERROR ||
                kept.MoveToBack(entry->tttKey) != B_NO_ERROR) {
              errorCode = e + TFT_ERROR_KEYED_ENTRY;
              return B_ERROR;
            }
          }
        }
        break;
      }
      // Nothing is folded for a sync map: it is recalled at once through the session's own message
      // handler, while the set is still being built and before the caller opens its batch.
      case VEXO_SUBCUE_TYPE_SYNC_MAP: {
        MessageRef recall = korvel::GetMessageFromPool(CUE_COMMAND_RECALL);
        if (recall.IsValid() && recall->AddBool(CUE_NAME_NO_DELAY, true) == B_NO_ERROR &&
            recall->AddString("!SnKy", FolderChildPath(CUE_PATH_SUBCUES, id)) == B_NO_ERROR) {
          MessageReceivedFromSession(*this, recall, nullptr);
        }
        break;
      }
      case VEXO_SUBCUE_TYPE_TAPELOOM_DECK: {
        TapeloomDeckData deck;
        if (deck.SetFromArchive(*payload) != B_NO_ERROR) {
          errorCode = e + TFT_ERROR_DECK;
          return B_ERROR;
        }
        // Leaves the switch only; the loop goes on with the next element.
        if (deck.units.IsEmpty() || deck.decks.IsEmpty()) break;
        // The stored, still compressed message is passed on as the media value, and the parent of
        // the payload node is the subcue node whose header holds the name.
        if (FoldDeckIntoTrackFromTopSet(mixerSet, deck, stored, payloadNode->GetParent()) !=
            B_NO_ERROR) {
          errorCode = e + TFT_ERROR_DECK;
          return B_ERROR;
        }
        break;
      }
      default:
        break;
    }
  }
  (void)mixerSet.RemoveMatchingEntries(KeywordBlock({kz::Tapeloom, kz::Deck, kz::Status}));
  (void)mixerSet.RemoveMatchingEntries(KeywordBlock({kz::Automation, kz::Active}));
  // Table order is the sending order. The waits have served as sort key by now and are cleared, so
  // the entries keep their sequence but no delay.
  auto it = kept.GetIterator();
  for (SysexEntryRef* entry; (entry = it.GetNextValue()) != nullptr;) {
    (*entry)->waitMillis = 0;
    if (externalsSet.GetEntries().AddTail(*entry) != B_NO_ERROR) {
      errorCode = TFT_ERROR_APPEND;
      return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

// Adds one media entry covering all units and decks of the payload, then, if the subcue has a
// name, one label value per unit and deck pair.
korvel::status_t KZ700CueProjectSession::FoldDeckIntoTrackFromTopSet(
    MixerParameterSubcueData& mixerSet, const TapeloomDeckData& deck, const MessageRef& stored,
    const DataNode* header) {
  IndexedBlockAddressSet block = KeywordBlock({kz::Tapeloom, kz::Deck, kz::Media});
  if (block.GetSlots().AddTail(deck.units) != B_NO_ERROR ||
      block.GetSlots().AddTail(deck.decks) != B_NO_ERROR) {
    return B_ERROR;
  }
  MixerParameterValueTarget target;
  target.value.SetMessage(stored);
  target.hasValue = true;
  MixerParameterAddressesEntryRef entry = NewMixerParameterEntry(block, target);
  if (!entry.IsValid()) return B_ERROR;
  MixerParameterSubcueData one;
  // Copies just the AutoSelectState part of the deck, so that the update below hands it to the
  // mixer set together with the media entry.
  static_cast<AutoSelectState&>(one) = deck;
  if (one.entries.AddTail(entry) != B_NO_ERROR ||
      mixerSet.UpdateFromNewData(one, true, false, nullptr, nullptr) != B_NO_ERROR) {
    return B_ERROR;
  }
  const char* name = nullptr;
  // A missing header or name is no error: the media entry stays in and no labels are written.
  if (header == nullptr || !header->GetData().IsValid() ||
      header->GetData()->FindString("o_name", 0, name) != B_NO_ERROR) {
    return B_NO_ERROR;
  }
  ListAddressSet points;
  ListValueSet values;
  ControlPointValue label;
  if (label.SetString(name) != B_NO_ERROR) return B_ERROR;
  for (uint32 u = 0; u < deck.units.GetNumRanges(); u++) {
    const IndexRange& ur = deck.units.GetRangeAt(u);
    // The int32 counters can step past a range end of 32767, which an int16 could not. Points and
    // values grow in pairs: unit 0 with decks 1 to 2 gives two addresses and the same name twice.
    for (int32 unit = ur.first; unit <= ur.last; unit++) {
      for (uint32 d = 0; d < deck.decks.GetNumRanges(); d++) {
        const IndexRange& dr = deck.decks.GetRangeAt(d);
        for (int32 k = dr.first; k <= dr.last; k++) {
          if (points.AddAddress(ControlPointAddress(kz::Tapeloom, kz::Deck, kz::Label,
                                                    static_cast<int16>(unit),
                                                    static_cast<int16>(k))) != B_NO_ERROR ||
              values.AddValue(label) != B_NO_ERROR) {
            return B_ERROR;
          }
        }
      }
    }
  }
  return mixerSet.UpdateFromControlPoints(points, values, true, nullptr, nullptr);
}

}  // namespace vexo
