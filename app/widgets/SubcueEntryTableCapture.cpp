// Update Subcues and Capture Differences of the subcue entries table, in three asynchronous
// steps: the selected entries' subcue payloads are asked of the project server, the mixer server
// is asked for the current values of the control points each payload holds, and once the last
// answer is in the results go back to the project server in one named batch. An Update rewrites
// each subcue's payload (every cue using it sees the new values); a Capture Differences gives
// each selected entry, in its place in the cue, a new subcue of the captured values and leaves
// the old subcue as it was for its other users.
#include <cstdio>
#include <cstdlib>

#include "app/controlpoints/KZTokens.h"
#include "app/db/TapeloomDeckData.h"
#include "app/qtsupport/DroppedSubcueData.h"
#include "app/qtsupport/TableTransferSupport.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/widgets/SubcueEntryTableWidget.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Log.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::Hashtable;
using korvel::MessageRef;
using korvel::String;
using transfer::kOutOfMemoryLine;
using transfer::Utf8;

namespace {

// Starts the tags of both kinds of request. A payload request is tagged with the prefix and a
// counter, as "__cap_7"; a mixer request also carries its subcue, as "__cap_12_8", and NumberAfter
// reads the 12 back when the answer comes.
const char* const kCaptureTagPrefix = "__cap_";
constexpr uint32 kUnlimitedDepth = 0xFFFFFFFF;

// The deck control point (Tapeloom, Deck, Media, unit, deck).
ControlPointAddress DeckAddress(int16 unit, int16 deck) {
  return ControlPointAddress(kz::Tapeloom, kz::Deck, kz::Media, unit, deck);
}

// Checks only the three fixed slots; unit and deck, slots 3 and 4, may hold anything.
bool IsDeckAddress(const ControlPointAddress& a) {
  return (a.GetSlot(0) == kz::Tapeloom) && (a.GetSlot(1) == kz::Deck) && (a.GetSlot(2) == kz::Media);
}

// The number that follows prefix at the start of text; -1 without one.
int32 NumberAfter(const char* text, const char* prefix) {
  const size_t n = strlen(prefix);
  if (strncmp(text, prefix, n) != 0) return -1;
  // The first character must be a digit because strtol would also take blanks and a sign. Parsing
  // stops at the first character that is no digit, so with kSubcuesPath as prefix, that path
  // followed by "12/scd" gives 12.
  const char* digits = text + n;
  if ((*digits < '0') || (*digits > '9')) return -1;
  const long v = strtol(digits, nullptr, 10);
  return ((v < 0) || (v > 0x7FFFFFFF)) ? -1 : static_cast<int32>(v);
}

}  // namespace

void SubcueEntryTableWidget::UpdateItemsRequested() { DoCapture(false); }

void SubcueEntryTableWidget::CaptureDiffsRequested() { DoCapture(true); }

// Collects the subcues of the selected entries and asks the project server for their payloads in
// one request. For Capture Differences it also fills _diffEntries (entry ID to subcue ID), which
// is how the later steps know which command is running: UploadFinishedCaptures goes by whether
// that table has items.
void SubcueEntryTableWidget::DoCapture(bool withDiffs) {
  if (_cueID < 0) return;
  Hashtable<int32, VexoDBObject*> selected;
  (void)GetSelectedIDs(selected);
  // Used as a set: two selected entries that play the same subcue put in one key, so its payload
  // is asked for once.
  Hashtable<int32, bool> subcues;
  for (uint32 i = 0; i < selected.GetNumItems(); i++) {
    const auto* entry = dynamic_cast<const VexoSubcueEntry*>(*selected.GetValueAt(i));
    // Objects that are no subcue entries, and entries with a negative subcue ID, have no payload
    // to fetch.
    if ((entry == nullptr) || (entry->GetSubcueID() < 0)) continue;
    const int32 entryID = *selected.GetKeyAt(i);
    if ((withDiffs && (_diffEntries.Put(static_cast<uint32>(entryID),
                                        static_cast<uint32>(entry->GetSubcueID())) !=
                       korvel::B_NO_ERROR)) ||
        (subcues.Put(entry->GetSubcueID(), true) != korvel::B_NO_ERROR)) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, kOutOfMemoryLine, __FILE__, __LINE__);
      return;
    }
  }
  if (subcues.IsEmpty()) return;

  korvel::Queue<String> paths;
  for (uint32 i = 0; i < subcues.GetNumItems(); i++) {
    char path[64];
    snprintf(path, sizeof(path), "%s%li/scd", kSubcuesPath, static_cast<long>(*subcues.GetKeyAt(i)));
    if (paths.AddTail(String(path)) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, kOutOfMemoryLine, __FILE__, __LINE__);
      return;
    }
  }
  char tag[32];
  // The counter gives each request a tag of its own, even when the same selection is captured
  // twice in a row.
  snprintf(tag, sizeof(tag), "%s%lu", kCaptureTagPrefix, static_cast<unsigned long>(_captureCounter++));
  // The tag is entered before the request goes out and taken back when that fails. The answer
  // handlers drop _diffEntries only while _payloadRequests is empty, so a tag left behind would
  // keep stale entries there.
  if ((_payloadRequests.Put(String(tag), true) != korvel::B_NO_ERROR) ||
      (GetAutomationGateway()->RequestAutomationNodeSubtrees(
           paths, korvel::Queue<korvel::QueryFilterRef>(), String(tag), kUnlimitedDepth, this) !=
       korvel::B_NO_ERROR)) {
    (void)_payloadRequests.Remove(String(tag));
    // Entries left here would turn the next Update into a Capture Differences.
    if (withDiffs) _diffEntries.Clear();
  }
  CallUpdateTableState();
}

// Takes the project server's answer, in which each message field is named by its node's path and
// holds the node's data. Each usable payload becomes an object parked in _pendingCaptures under
// its own tag until ControlPointValuesRequestResultsReturned fills in the mixer's values. A
// payload that can't be read is skipped without stopping the others.
void SubcueEntryTableWidget::CapturePayloadsReturned(const MessageRef& msg) {
  korvel::MessageFieldNameIterator it = msg->GetFieldNameIterator(korvel::TYPE_CODE_MESSAGE);
  String name;
  while (it.GetNextFieldName(name) == korvel::B_NO_ERROR) {
    const int32 subcueID = NumberAfter(name.Cstr(), kSubcuesPath);
    if ((subcueID < 0) || !name.EndsWith("scd")) continue;
    MessageRef node, data;
    if ((msg->FindMessage(name, node) != korvel::B_NO_ERROR) ||
        (node->FindMessage(korvel::PR_NAME_NODEDATA, data) != korvel::B_NO_ERROR)) {
      continue;
    }
    const MessageRef payload = korvel::InflateMessage(data);
    if (!payload.IsValid()) continue;
    if ((payload->what == kSubcueTypeExternals) || (payload->what == kSubcueTypeSyncMap)) {
      // Their payloads hold no control points: the mixer has nothing to give them.
      korvel::LogTime(korvel::LOG_LEVEL_INFO,
                      "Subcue #%li holds no mixer values; it is left as it is.\n",
                      static_cast<long>(subcueID));
      continue;
    }
    const MixerParameterSubcueDataRef object = NewMixerParameterSubcueData();
    if (!object.IsValid() || (object->SetFromArchive(*payload) != korvel::B_NO_ERROR)) continue;

    // A deck subcue is captured through a single control point, so an entry for that address is
    // added to the object. Unit 2, deck 1 gives (Tapeloom, Deck, Media, 2, 1). One address can
    // name only one deck, hence the check for exactly one of each.
    if (payload->what == kSubcueTypeTapeloomDeck) {
      TapeloomDeckData deck;
      if ((deck.SetFromArchive(*payload) != korvel::B_NO_ERROR) || (deck.units.GetSize() != 1) ||
          (deck.decks.GetSize() != 1)) {
        (void)ShowAndLogErrorBox(
            this, tr("Subcue Update Error"),
            tr("Can't update Tape Loom Deck subcue #%1, because it doesn't have exactly one deck "
               "and one unit specified.")
                .arg(subcueID),
            2);
        // Ends the loop, not just this payload: later fields of the answer are not looked at,
        // while captures already requested go on and the check below still runs.
        break;
      }
      const MixerParameterAddressesEntryRef entry = NewMixerParameterEntry(
          IndexedBlockAddressSet(DeckAddress(deck.units.GetRangeAt(0).first,
                                             deck.decks.GetRangeAt(0).first)),
          MixerParameterValueTarget());
      if (!entry.IsValid() || (object->entries.AddTail(entry) != korvel::B_NO_ERROR)) continue;
    }

    char tag[48];
    snprintf(tag, sizeof(tag), "%s%li_%lu", kCaptureTagPrefix, static_cast<long>(subcueID),
             static_cast<unsigned long>(_captureCounter++));
    const ControlPointAddressSetRef addresses = object->GetAllAddresses(true, true, true);
    if (!addresses.IsValid()) continue;
    // Entered before the request so that the answer finds its object, and removed if the request
    // fails: the upload waits for this table to empty, and a tag that no answer will clear would
    // hold it up for good.
    if (_pendingCaptures.Put(String(tag), object) != korvel::B_NO_ERROR) continue;
    if (GetMixerGateway()->RequestControlPointValues(String(tag), addresses, 0, this) !=
        korvel::B_NO_ERROR) {
      (void)_pendingCaptures.Remove(String(tag));
    }
  }
  // With nothing pending, no mixer answer will come to finish the command, so it is finished here.
  // _diffEntries stays while another payload request is out, since its answer may still need them.
  if (_pendingCaptures.IsEmpty()) {
    if (_finishedCaptures.HasItems()) {
      UploadFinishedCaptures();
    } else if (_payloadRequests.IsEmpty()) {
      // A command of which nothing reached the mixer ends here without an upload.
      _diffEntries.Clear();
    }
  }
  CallUpdateTableState();
}

void SubcueEntryTableWidget::ControlPointValuesRequestResultsReturned(
    const String& tag, const IControlPointAddressSet* addresses,
    const IControlPointValueSet* values) {
  MixerParameterSubcueDataRef object;
  // The object leaves the table whether or not the answer is usable, so a failed answer still
  // counts towards the last one. Its subcue is then missing from _finishedCaptures and is left
  // unchanged.
  if (_pendingCaptures.Remove(tag, object) == korvel::B_NO_ERROR) {
    const int32 subcueID = NumberAfter(tag.Cstr(), kCaptureTagPrefix);
    if ((addresses != nullptr) && (values != nullptr) && (subcueID >= 0) && object.IsValid() &&
        (object->UpdateFromControlPoints(*addresses, *values, false, nullptr, nullptr) ==
         korvel::B_NO_ERROR)) {
      object->SortEntries();
      if (_finishedCaptures.Put(static_cast<uint32>(subcueID), object) != korvel::B_NO_ERROR) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR, kOutOfMemoryLine, __FILE__, __LINE__);
      }
    }
  }
  // Holds the results back until the last answer: of three requests, the first two return here and
  // the third starts the upload, which keeps everything in one batch.
  if (_pendingCaptures.HasItems()) return;
  if (_finishedCaptures.HasItems()) {
    UploadFinishedCaptures();
  } else if (_diffEntries.HasItems() && _payloadRequests.IsEmpty()) {
    // Every request of the command was dropped: nothing is uploaded.
    _diffEntries.Clear();
    CallUpdateTableState();
  }
}

// Sends all finished captures as one batch, then empties both tables, so nothing is kept for
// another try if an upload fails.
void SubcueEntryTableWidget::UploadFinishedCaptures() {
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  const bool diffs = _diffEntries.HasItems();
  const QString batch = diffs ? tr("Capture Differences")
                              : ((_finishedCaptures.GetNumItems() == 1) ? tr("Update Subcue")
                                                                         : tr("Update Subcues"));
  gw->BeginGatewayOperationBatch(Utf8(batch));
  if (diffs) {
    char cuePath[48];
    snprintf(cuePath, sizeof(cuePath), "default/cues/%li", static_cast<long>(_cueID));
    // Goes by entry, not by capture: if entries 2 and 4 both play subcue 5, its one capture is
    // sent twice and each entry gets a new subcue of its own.
    for (uint32 i = 0; i < _diffEntries.GetNumItems(); i++) {
      const uint32 entryID = *_diffEntries.GetKeyAt(i);
      const uint32 subcueID = *_diffEntries.GetValueAt(i);
      const MixerParameterSubcueDataRef* capture = _finishedCaptures.GetValue(subcueID);
      // Looked up again by ID because the entry may have gone while the answers were awaited.
      const VexoDBObject* entry = GetObject(static_cast<int32>(entryID));
      if ((capture == nullptr) || (entry == nullptr)) continue;
      const MessageRef payload = GetMPDValueMessage(*capture->GetItemPointer());
      const MessageRef entryArchive = korvel::GetMessageFromPool();
      const MessageRef add = korvel::GetMessageFromPool(PROJECT_COMMAND_NEW_SUBCUE_WITH_ENTRY);
      if (!payload.IsValid() || !entryArchive.IsValid() || !add.IsValid() ||
          (entry->SaveToArchive(*entryArchive) != korvel::B_NO_ERROR)) {
        continue;
      }
      const VexoSubcueHeader* header = GetSubcueHeader(static_cast<int32>(subcueID));
      // The new entry copies the old one (wait, permissions) and is added whatever other entry of
      // the cue has the same type; only then does the old entry go.
      bool built = (add->AddString(korvel::PR_NAME_KEYS, String(cuePath)) == korvel::B_NO_ERROR) &&
                   (add->AddMessage("capdata", payload) == korvel::B_NO_ERROR) &&
                   (add->AddMessage("entries", entryArchive) == korvel::B_NO_ERROR) &&
                   (add->AddBool("replacesubbytype", false) == korvel::B_NO_ERROR);
      // Without a header the command is still sent, just with no type string.
      if (built && (header != nullptr)) {
        built = (add->AddString("ststr", header->GetTypeString()) == korvel::B_NO_ERROR);
      }
      // On failure the old entry is kept; removing it would leave the cue without either.
      if (!built || (gw->SendMessageToGateway(add, nullptr) != korvel::B_NO_ERROR)) continue;
      char entryPath[64];
      // For cue 7, entry 2 this is "default/cues/7/2"; the empty message uploaded there removes
      // the entry.
      snprintf(entryPath, sizeof(entryPath), "%s/%lu", cuePath, static_cast<unsigned long>(entryID));
      (void)gw->UploadAutomationNodeValue(String(entryPath), MessageRef(), 0, nullptr, nullptr);
    }
  } else {
    // Writes over the payload node only; the subcue's header is not touched.
    for (uint32 i = 0; i < _finishedCaptures.GetNumItems(); i++) {
      const MessageRef payload = GetMPDValueMessage(*_finishedCaptures.GetValueAt(i)->GetItemPointer());
      if (!payload.IsValid()) continue;
      char path[64];
      snprintf(path, sizeof(path), "%s%lu/scd", kSubcuesPath,
               static_cast<unsigned long>(*_finishedCaptures.GetKeyAt(i)));
      (void)gw->UploadAutomationNodeValue(String(path), payload, 0, nullptr, nullptr);
    }
  }
  (void)gw->EndGatewayOperationBatch();
  _finishedCaptures.Clear();
  _diffEntries.Clear();
  CallUpdateTableState();
}

// Builds the payload to store, deflated, or returns a null reference, on which both callers skip
// the item. A lone deck address is saved as deck data, anything else as mixer settings.
MessageRef SubcueEntryTableWidget::GetMPDValueMessage(const MixerParameterSubcueData& payload) {
  const MessageRef msg = korvel::GetMessageFromPool();
  if (!msg.IsValid()) return MessageRef();
  if (payload.entries.GetNumItems() == 1) {
    const MixerParameterAddressesEntry& entry = *payload.entries[0]();
    const ControlPointAddress address = entry.addresses.GetFirstAddress();
    if ((entry.addresses.GetSize() == 1) && IsDeckAddress(address)) {
      TapeloomDeckData deck;
      // The mixer's value for a deck is itself an archive of deck data; without one, the deck
      // keeps its initial state.
      if (entry.target.value.GetType() == CPV_TYPE_MESSAGE) {
        const MessageRef stored = korvel::InflateMessage(entry.target.value.GetMessage());
        if (stored.IsValid()) (void)deck.SetFromArchive(*stored);
      }
      // Unit and deck come from the address, not from the value: slots 3 and 4 holding 2 and 1
      // give the ranges 2-2 and 1-1. The stored payload thus names exactly one of each, as the
      // next capture demands.
      deck.units.Clear();
      deck.decks.Clear();
      if ((deck.units.AddRange(IndexRange(address.GetSlot(3), address.GetSlot(3))) ==
           korvel::B_NO_ERROR) &&
          (deck.decks.AddRange(IndexRange(address.GetSlot(4), address.GetSlot(4))) ==
           korvel::B_NO_ERROR) &&
          (deck.SaveToArchive(*msg) == korvel::B_NO_ERROR)) {
        // CapturePayloadsReturned tells deck payloads from others by this code.
        msg->what = kSubcueTypeTapeloomDeck;
        return korvel::DeflateMessage(msg, 9, true);
      }
      // Drops what a failed deck save may have left, as the same message is filled again below.
      msg->Clear();
    }
  }
  // A payload that did not archive whole would replace the stored one with a damaged one.
  if (payload.SaveToArchive(*msg) != korvel::B_NO_ERROR) return MessageRef();
  msg->what = kSubcueTypeMixerSettings;
  return korvel::DeflateMessage(msg, 6, true);
}

}  // namespace vexo
