// The project session's multitrack bookkeeping: channel summaries of the deck subcues, the cues'
// merged summaries, the "(units,decks)" suffix of deck type strings, the file-length-hint index
// and the hints the multitrack daemons send, the three traversal callbacks of the deck commands
// and the mixer input a multitrack track feeds.
//
// Nothing here logs or reports an error: a node, field or parse that is missing or fails skips
// that item, and the callbacks always return the node's depth so that one bad node never ends a
// walk.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/controlpoints/KZTokens.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/KZ700CueProjectSession.h"
#include "app/cued/KZ700CueProjectSessionCommands.h"
#include "app/db/TapeloomDeckData.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/util/UtilityFunctions.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_NO_ERROR;
using korvel::DataNode;
using korvel::int16;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using korvel::uint32;
using korvel::uint8;

namespace {

constexpr uint32 kDeckPayloadType = VEXO_SUBCUE_TYPE_TAPELOOM_DECK;
constexpr uint32 kSendToDaemonCode = korvel::FourCC("tlc0");
constexpr const char* kSubcueIDField = "subcueid";
// An empty unit or range set counts as this for the frame lookup, which then finds none.
constexpr int16 kNoIndex = 32767;

int Depth(const DataNode& node) { return static_cast<int>(node.GetDepth()); }

// The lowest first value over the set's ranges; empty when the set has none.
int16 LowestFirst(const IndexRangeSet& set, int16 empty) {
  if (set.IsEmpty()) return empty;
  // Looks at each range rather than trusting the first, so the order of the ranges does not
  // matter: 5-8 followed by 2-3 gives 2.
  int16 lowest = set.GetRangeAt(0).first;
  for (uint32 i = 1; i < set.GetNumRanges(); i++) {
    if (set.GetRangeAt(i).first < lowest) lowest = set.GetRangeAt(i).first;
  }
  return lowest;
}

// An empty unit set counts as unit 0, and larger numbers keep their low byte, so 258 becomes 2.
// Indexing a deck and looking up a received hint both go through here, which keeps their keys
// comparable.
uint8 HintUnit(const TapeloomDeckData& deck) {
  return static_cast<uint8>(LowestFirst(deck.units, 0) & 0xFF);
}

// The counts-table key of a unit and play channel: unit << 8 | channel, both sign-extended, so a
// negative channel gives its own two's-complement value whatever the unit.
uint32 ChannelKey(int16 unit, int16 channel) {
  // Unit 1 with channel 3 gives 0x103, or 259. Sorting by this key therefore groups channels 0 to
  // 255 by unit.
  return (static_cast<uint32>(static_cast<int32>(unit)) << 8) |
         static_cast<uint32>(static_cast<int32>(channel));
}

// Compares instead of subtracting, since the difference of two unsigned keys can wrap and give the
// wrong sign.
int CompareKeys(const uint32& a, const uint32& b, void*) { return (a < b) ? -1 : (a > b) ? 1 : 0; }

long NodeNumber(const DataNode& node) { return strtol(node.GetName().Cstr(), nullptr, 10); }

String PayloadPathOf(long subcue) {
  return FolderChildPath(CUE_PATH_SUBCUES, static_cast<unsigned long>(subcue), "scd");
}

// ReadDeck: the deck a stored payload holds (deflated or not); false when it does not read.
bool ReadDeck(const MessageRef& stored, TapeloomDeckData& out, uint32* optWhat = nullptr) {
  if (!stored.IsValid()) return false;
  // Stored payloads are the system's own: the file bound applies, as for a project file.
  const MessageRef inflated = korvel::InflateMessage(stored, korvel::KORVEL_MAX_INFLATED_FILE_BYTES);
  if (!inflated.IsValid() || out.SetFromArchive(*inflated) != B_NO_ERROR) return false;
  // Written only on success, so a caller's initial value survives a failed read.
  if (optWhat != nullptr) *optWhat = inflated->what;
  return true;
}

// StoredDeck: the deck's archive under what code what, deflated at level (forced); empty when a
// step fails.
MessageRef StoredDeck(const TapeloomDeckData& deck, uint32 what, int level) {
  MessageRef archive = korvel::GetMessageFromPool();
  if (!archive.IsValid() || deck.SaveToArchive(*archive) != B_NO_ERROR) return MessageRef();
  // Set after SaveToArchive, so the caller's code stands whatever the archiver put there.
  archive->what = what;
  return korvel::DeflateMessage(archive, level, true);
}

}  // namespace

// ---- Channel summaries and cue references.

void KZ700CueProjectSession::UpdateTapeloomSubcueReferences(int16 subcueID,
                                                            const TapeloomDeckData& deck,
                                                            int32 delta) {
  CueProjectSession::UpdateTapeloomSubcueReferences(subcueID, deck, delta);
  // Stays empty unless delta is positive and a sounding entry is found. The second half takes an
  // empty table to mean that the subcue has no summary, which is how a removed reference also
  // drops the stored text.
  CountsTable counts;
  if (delta < 0) {
    UpdateTapeloomFileLengthHints(subcueID, deck, false);
  } else if (delta > 0) {
    UpdateTapeloomFileLengthHints(subcueID, deck, true);
    korvel::Queue<int16> units;
    if (deck.units.UnpackValues(units) == B_NO_ERROR &&
        (!units.IsEmpty() || units.AddTail(0) == B_NO_ERROR)) {
      // The refresh does not store the header itself but puts it among the pending node updates,
      // so it is done only while a batch is open.
      if (GetBatchDepth() != 0) RefreshTapeloomTypeSuffix(subcueID, deck);
      auto it = deck.entries.GetIterator();
      for (const TapeloomDeckEntryRef* ref; (ref = it.GetNextValue()) != nullptr;) {
        const TapeloomDeckEntry& e = *ref->GetItemPointer();
        if (!DoesTapeloomActionGenerateSound(e.action)) continue;
        for (uint32 c = e.playChannels.GetNumItems(); c-- > 0;) {
          for (uint32 u = units.GetNumItems(); u-- > 0;) {
            // Each sounding entry adds one for every pair of unit and play channel. Units 1 and 2
            // with play channels 0 and 1 touch the keys 0x100, 0x101, 0x200 and 0x201; a second
            // entry like it brings each count to 2.
            const uint32 key = ChannelKey(units[u], e.playChannels[c]);
            uint32* count = counts.GetValue(key);
            if (count == nullptr) count = counts.PutAndGet(key, 0);
            if (count != nullptr) (*count)++;
          }
        }
      }
    }
  }

  bool changed = false;
  if (!counts.IsEmpty()) {
    const String text = CountsTableToString(counts);
    // An identical summary is not stored again, which spares the cues using this subcue a needless
    // refresh.
    const String* old = _tapeloomSubcueChannels.GetValue(subcueID);
    if (old == nullptr || *old != text) {
      changed = (_tapeloomSubcueChannels.Put(subcueID, text) == B_NO_ERROR);
    }
  } else {
    // Removal succeeds only if there was a summary, so a subcue that had none does not count as
    // changed.
    changed = (_tapeloomSubcueChannels.Remove(subcueID) == B_NO_ERROR);
  }
  // The negative test must come before the cast to unsigned below. A subcue absent from the use
  // counts has no cue to refresh.
  if (!changed || subcueID < 0) return;
  if (!GetSubcueUseCounts().ContainsKey(static_cast<uint32>(subcueID))) return;
  // Only the first waiting subcue has to ask for a pulse; later ones are served by the same one.
  if (_tapeloomSubcuesToTag.IsEmpty()) InvalidatePulseTime();
  (void)_tapeloomSubcuesToTag.Put(subcueID, true);
}

void KZ700CueProjectSession::UpdateTapeloomSubcueEntryReferences(int16 cueID,
                                                                 const MessageRef& entryMsg) {
  int32 subcue = -1;
  if (!entryMsg.IsValid() ||
      entryMsg->FindInt32(VEXO_SUBCUE_ENTRY_FIELD_SUBCUE_ID, subcue) != B_NO_ERROR) {
    return;
  }
  // A subcue without a summary contributes nothing to a cue's merged text, so its entry needs no
  // refresh.
  if (_tapeloomSubcueChannels.ContainsKey(static_cast<int16>(subcue))) {
    UpdateTapeloomCueReferences(cueID);
  }
}

void KZ700CueProjectSession::UpdateTapeloomCueReferences(int16 cueID) {
  if (_tapeloomCuesToRefresh.IsEmpty()) InvalidatePulseTime();
  (void)_tapeloomCuesToRefresh.Put(cueID, true);
}

void KZ700CueProjectSession::RunTapeloomPulseWork() {
  // This step must come first: the walk turns tagged subcues into cues to refresh, and the test
  // after it would otherwise return before those cues are seen. The pattern reaches the entry
  // nodes below each cue.
  if (!_tapeloomSubcuesToTag.IsEmpty()) {
    (void)VisitPattern("vtproj/default/cues/*/*", TagTLTDCuesCallbackFunc, nullptr);
    _tapeloomSubcuesToTag.Clear();
  }
  if (_tapeloomCuesToRefresh.IsEmpty()) return;
  // Storing a cue asks for its refresh again; those requests are answered by this pass.
  korvel::Hashtable<int16, bool> cues;
  // Swapping leaves the member table empty, so requests made while cues are being stored go there
  // and do not disturb the loop over the local table.
  cues.SwapContents(_tapeloomCuesToRefresh);
  DataNode* folder = GetDataNode(CUE_PATH_CUES);
  bool stored = false;
  CountsTable counts;
  const DataNode::ChildTable kNoChildren;
  auto it = cues.GetIterator();
  for (const int16* id; folder != nullptr && (id = it.GetNextKey()) != nullptr;) {
    char name[16];
    snprintf(name, sizeof(name), "%i", static_cast<int>(*id));
    DataNode* cue = folder->GetChild(name);
    if (cue == nullptr || !cue->GetData().IsValid()) continue;
    counts.Clear();
    const DataNode::ChildTable* children = cue->GetChildren();
    // A cue without entries still runs through the comparison below with empty counts, which
    // clears a summary left from entries it once had.
    if (children == nullptr) children = &kNoChildren;
    auto c = children->GetIterator();
    for (const korvel::DataNodeRef* child; (child = c.GetNextValue()) != nullptr;) {
      const Message* entry = (*child)->GetData().GetItemPointer();
      int32 subcue = -1;
      if (entry == nullptr ||
          entry->FindInt32(VEXO_SUBCUE_ENTRY_FIELD_SUBCUE_ID, subcue) != B_NO_ERROR) {
        continue;
      }
      const String* summary = _tapeloomSubcueChannels.GetValue(static_cast<int16>(subcue));
      if (summary != nullptr) AddStringToCountsTable(*summary, counts);
    }
    (void)counts.SortByKey(CompareKeys);
    // The counts were sorted by key first, so the same channels give the same text in whatever
    // order the entries come; the comparison with the stored text depends on that.
    const String text = CountsTableToString(counts);
    const Message& data = *cue->GetData();
    String current;
    (void)data.FindString(VEXO_CUE_FIELD_TAPELOOM_CHANNELS, current);
    // A missing field leaves current empty, so a cue with no channels and no field is not stored
    // just to add an empty one.
    if (current == text) continue;
    // The edit is made on a copy and handed over with SetData, so the change reaches the node as a
    // new Message instead of altering the stored one behind its back.
    MessageRef copy = korvel::GetMessageFromPool(data);
    if (!copy.IsValid() ||
        copy->ReplaceString(true, VEXO_CUE_FIELD_TAPELOOM_CHANNELS, 0, text) != B_NO_ERROR) {
      continue;
    }
    cue->SetData(copy, this, false);
    stored = true;
  }
  // Subscribers are notified once after the loop, not for each cue.
  if (stored) PushSubscriptionMessages();
  // What the stores asked for again is done; requests for other cues wait for the next pulse.
  it = cues.GetIterator();
  for (const int16* id; (id = it.GetNextKey()) != nullptr;) (void)_tapeloomCuesToRefresh.Remove(*id);
}

int KZ700CueProjectSession::TagTLTDCuesCallback(DataNode& node, void*) {
  const Message* entry = node.GetData().GetItemPointer();
  const DataNode* cue = node.GetParent();
  int32 subcue = -1;
  // The visited node is an entry, so its parent is the cue and the parent's name is the cue
  // number. The cue is put in the table without asking for a pulse, because the pulse work that
  // started this walk goes on to handle it.
  if (entry != nullptr && cue != nullptr &&
      entry->FindInt32(VEXO_SUBCUE_ENTRY_FIELD_SUBCUE_ID, subcue) == B_NO_ERROR &&
      _tapeloomSubcuesToTag.ContainsKey(static_cast<int16>(subcue))) {
    (void)_tapeloomCuesToRefresh.Put(static_cast<int16>(NodeNumber(*cue)), true);
  }
  return Depth(node);
}

// ---- The type-string suffix.

void KZ700CueProjectSession::RefreshTapeloomTypeSuffix(int16 subcueID,
                                                       const TapeloomDeckData& deck) {
  const String path = FolderChildPath(CUE_PATH_SUBCUES, static_cast<unsigned long>(subcueID));
  const DataNode* node = GetDataNode(path);
  VexoSubcueHeader header;
  if (node == nullptr || !node->GetData().IsValid() ||
      header.SetFromArchive(*node->GetData()) != B_NO_ERROR) {
    return;
  }
  const String& type = header.GetTypeString();
  const int32 open = type.LastIndexOf('(');
  const int32 comma = type.LastIndexOf(',');
  // The type must end in a bracketed part with a comma inside. A missing comma gives -1, which is
  // below open and is rejected by the same test.
  if (type.IsEmpty() || !type.EndsWith(")") || open < 0 || comma < open) return;
  const String oldSuffix(type.Cstr() + open);
  const String newSuffix =
      String("(") + deck.units.ToString(false, true) + "," + deck.decks.ToString(true, true) + ")";
  if (newSuffix == oldSuffix) return;
  String name = header.GetName();
  // With type "Deck (1,2)", open is 5: the first five characters are kept and the new suffix, say
  // "(3,2)", gives "Deck (3,2)".
  if (header.SetTypeString(String(type.Cstr(), static_cast<uint32>(open)) + newSuffix) !=
      B_NO_ERROR) {
    return;
  }
  // The name follows only if it ends in the very same old suffix; a name without it is left as it
  // is. A failure here returns before anything is queued, so type and name never change
  // separately.
  if (name.Length() >= oldSuffix.Length() && name.EndsWith(oldSuffix) &&
      header.SetName(String(name.Cstr(), name.Length() - oldSuffix.Length()) + newSuffix) !=
          B_NO_ERROR) {
    return;
  }
  MessageRef archive = korvel::GetMessageFromPool();
  if (archive.IsValid() && header.SaveToArchive(*archive) == B_NO_ERROR) {
    (void)GetPendingNodeUpdates().Put(path, archive);
  }
}

// ---- File-length hints.

void KZ700CueProjectSession::UpdateTapeloomFileLengthHints(int16 subcueID,
                                                           const TapeloomDeckData& deck,
                                                           bool add) {
  const uint8 unit = HintUnit(deck);
  auto it = deck.entries.GetIterator();
  for (const TapeloomDeckEntryRef* ref; (ref = it.GetNextValue()) != nullptr;) {
    const String key = (*ref)->GetFileLengthHintIndexKey(unit);
    if (add) {
      // The subcue is added once per entry, so two entries with the same key put it in the queue
      // twice. Removal takes out one instance per entry, so it has to be given the same deck
      // contents as the addition for the index to come out even.
      korvel::Queue<int16>* uses = _fileLengthHintSubcues.GetValue(key);
      if (uses == nullptr) uses = _fileLengthHintSubcues.PutAndGet(key);
      if (uses != nullptr) (void)uses->AddTail(subcueID);
    } else {
      korvel::Queue<int16>* uses = _fileLengthHintSubcues.GetValue(key);
      if (uses != nullptr && uses->RemoveFirstInstanceOf(subcueID) == B_NO_ERROR &&
          uses->IsEmpty()) {
        (void)_fileLengthHintSubcues.Remove(key);
      }
    }
  }
}

void KZ700CueProjectSession::TapeloomFileLengthHintsReceived(const TapeloomDeckData& hints) {
  const uint8 unit = HintUnit(hints);
  // Decks read from the tree (null: it did not read) and the ones changed, by subcue.
  korvel::Hashtable<int16, TapeloomDeckDataRef> loaded;
  korvel::Hashtable<int16, TapeloomDeckDataRef> changed;
  auto it = hints.entries.GetIterator();
  for (const TapeloomDeckEntryRef* ref; (ref = it.GetNextValue()) != nullptr;) {
    const TapeloomDeckEntry& hint = **ref;
    // The index narrows a hint down to the subcues whose decks have an entry with the same key, so
    // that not every deck has to be read.
    const korvel::Queue<int16>* uses =
        _fileLengthHintSubcues.GetValue(hint.GetFileLengthHintIndexKey(unit));
    for (uint32 i = (uses != nullptr) ? uses->GetNumItems() : 0; i-- > 0;) {
      const int16 subcue = (*uses)[i];
      TapeloomDeckDataRef* known = loaded.GetValue(subcue);
      TapeloomDeckDataRef deck;
      // A deck that failed to read is remembered as null, so it is tried once per call. One that
      // did read is shared by reference, so several hints for the same deck build up in one
      // object.
      if (known != nullptr) {
        deck = *known;
      } else {
        const DataNode* node = GetDataNode(PayloadPathOf(subcue));
        deck.SetRef(new (std::nothrow) TapeloomDeckData);
        if (!deck.IsValid()) {
          KORVEL_WARN_OUT_OF_MEMORY;
        } else if (node == nullptr || !ReadDeck(node->GetData(), *deck)) {
          deck.Reset();
        }
        (void)loaded.Put(subcue, deck);
      }
      if (!deck.IsValid()) continue;
      auto e = deck->entries.GetIterator();
      for (TapeloomDeckEntryRef* stored; (stored = e.GetNextValue()) != nullptr;) {
        TapeloomDeckEntry& entry = **stored;
        if (entry.lengthHint == hint.lengthHint) continue;
        // An equal index key is not enough; loops, play length and the base fields must agree as
        // well. A subcue listed twice does no harm, since the second pass finds the length already
        // equal.
        if (entry.loops == hint.loops && entry.playLength == hint.playLength &&
            entry.IsEqualBase(hint)) {
          entry.lengthHint = hint.lengthHint;
          (void)changed.Put(subcue, deck);
        }
      }
    }
  }
  // Changed decks are stored once each, after all hints are applied, so any change to the index
  // that a store may cause cannot disturb the queue being read above.
  auto c = changed.GetIterator();
  const int16* subcue;
  const TapeloomDeckDataRef* deck;
  while (c.GetNextKeyAndValue(subcue, deck) == B_NO_ERROR) {
    const MessageRef stored = StoredDeck(**deck, kDeckPayloadType, 9);
    if (stored.IsValid()) (void)SetDataNode(PayloadPathOf(*subcue), stored, true, true, false);
  }
}

// ---- The deck commands' callbacks.

int KZ700CueProjectSession::ReplaceTapeloomFileNamesCallback(DataNode& node, void* userData) {
  // userData points to two Strings in a row: the text to look for, then its replacement.
  const String* texts = static_cast<const String*>(userData);
  // An empty search text would change no name, yet store every deck again.
  if (texts == nullptr || texts[0].IsEmpty()) return Depth(node);
  TapeloomDeckData deck;
  uint32 what = 0;
  // The payload's own code is read along with the deck so that the changed deck can be stored
  // under it again.
  if (!ReadDeck(node.GetData(), deck, &what)) return Depth(node);
  bool changed = false;
  auto it = deck.entries.GetIterator();
  for (TapeloomDeckEntryRef* ref; (ref = it.GetNextValue()) != nullptr;) {
    TapeloomDeckEntry& entry = **ref;
    if (entry.argument.IndexOf(texts[0]) < 0) continue;
    String name = entry.argument;
    // The replacement runs on a copy and is taken over only when at least one occurrence was
    // replaced: "intro" to "outro" turns "intro.wav" into "outro.wav". Decks with no such name are
    // not written at all.
    if (name.Replace(texts[0], texts[1]) > 0) {
      entry.argument = name;
      changed = true;
    }
  }
  if (changed) {
    const MessageRef stored = StoredDeck(deck, what, 6);
    if (stored.IsValid()) node.SetData(stored, this, false);
  }
  return Depth(node);
}

int KZ700CueProjectSession::UpdateTapeloomSubcueSendsCallback(DataNode& node, void*) {
  const ConfigRef config = GetSystemConfig();
  const DataNode* subcue = node.GetParent();
  const MessageRef& stored = node.GetData();
  TapeloomDeckData deck;
  // The deck is read only to learn its units; what goes out is a copy of the payload as stored.
  if (!config.IsValid() || subcue == nullptr || !ReadDeck(stored, deck)) return Depth(node);
  const int16 unit = LowestFirst(deck.units, kNoIndex);
  if (unit < 0) return Depth(node);
  const IndexRangeSet* frames =
      config->GetSingleMapping(ControlPointAddress(kz::Tapeloom, kz::Frame, unit));
  if (frames == nullptr) return Depth(node);
  const int16 frame = LowestFirst(*frames, kNoIndex);
  if (frame < 0) return Depth(node);
  // The subcue number, the new code and the removed cache fields concern the outgoing message
  // alone, so they are applied to a copy and the tree keeps its payload unchanged.
  MessageRef copy = korvel::GetMessageFromPool(*stored);
  if (!copy.IsValid() ||
      copy->AddInt32(kSubcueIDField, static_cast<int32>(NodeNumber(*subcue))) != B_NO_ERROR) {
    return Depth(node);
  }
  copy->what = kSendToDaemonCode;
  (void)copy->RemoveName(CUE_NAME_WAIT_FADE_CACHE);
  (void)copy->RemoveName(CUE_NAME_AUTO_SELECT_CACHE);
  // The sum is wrapped to one byte: frame 2 gives 66 and frame 200 gives 264, which becomes 8. The
  // negative test above keeps the remainder from being negative.
  SendMessageToTapeloom(static_cast<uint8>((frame + 64) % 256), copy);
  return Depth(node);
}

// The static functions give a walk a plain function to call and pass on to the member. The cast is
// unchecked, so they may be handed only to walks run by a KZ700CueProjectSession.
int KZ700CueProjectSession::TagTLTDCuesCallbackFunc(korvel::StorageReflectSession* s, DataNode& n,
                                                    void* ud) {
  return static_cast<KZ700CueProjectSession*>(s)->TagTLTDCuesCallback(n, ud);
}

int KZ700CueProjectSession::ReplaceTapeloomFileNamesCallbackFunc(korvel::StorageReflectSession* s,
                                                                 DataNode& n, void* ud) {
  return static_cast<KZ700CueProjectSession*>(s)->ReplaceTapeloomFileNamesCallback(n, ud);
}

int KZ700CueProjectSession::UpdateTapeloomSubcueSendsCallbackFunc(korvel::StorageReflectSession* s,
                                                                  DataNode& n, void* ud) {
  return static_cast<KZ700CueProjectSession*>(s)->UpdateTapeloomSubcueSendsCallback(n, ud);
}

// ---- The mixer input of a multitrack track.

int16 KZ700CueProjectSession::GetTapeloomInputChannel(const Config& config, int16 unit,
                                                      int16 track) const {
  const DoubleValueRangeMappingRef* mapping = config.GetDoubleValueRangeMappings().GetValue(
      ControlPointAddress(kz::Tapeloom, kz::Input, kz::Channel));
  if (mapping == nullptr || !mapping->IsValid()) return -1;
  // The mapping is keyed by range sets, so the unit is wrapped in a range of one value for the
  // lookup.
  IndexRangeSet key;
  if (key.AddRange(IndexRange(unit, unit)) != B_NO_ERROR) return -1;
  const MessageRef* inputs = (*mapping)->GetValue(key);
  int32 channel = -1;
  // The track is the index into the "chans" values, so track 2 reads the third one. A negative
  // track is refused because the cast would turn it into a huge index; a track beyond the list
  // ends in -1 as well.
  if (inputs == nullptr || !inputs->IsValid() || track < 0 ||
      (*inputs)->FindInt32("chans", static_cast<uint32>(track), channel) != B_NO_ERROR) {
    return -1;
  }
  return static_cast<int16>(channel);
}

}  // namespace vexo
