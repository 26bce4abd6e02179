// CueEntryTableWidgetDrops.cpp: what the cue list entries table takes by drag and drop beyond
// the base's entry copies and reorders (cues, subcues, subcue entries, other subcue data,
// time-code values), and the track drag inside a row's channel cell.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/KZTokens.h"
#include "app/db/LastGeneratedIDToken.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/gateways/SingleAddressSubscriber.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/DroppedSubcueData.h"
#include "app/util/SMPTETimeCode.h"
#include "app/widgets/CueEntryTableWidget.h"
#include "app/widgets/VexoStub.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {

using korvel::Hashtable;
using korvel::MessageRef;
using korvel::String;

namespace {

// The data-type key of values shown through a time-code display.
const char* const kTimeCodeTypeKey = "s39";

// Both paths keep their closing slash because MessageDropped compares them whole. "default/cues/"
// alone means cues were dragged, while a longer path that starts with it names something inside
// one cue.
const char* const kCuesPath = "default/cues/";
const char* const kSubcuesPath = "default/subcues/";

// MessageDropped uses the count to tell how deep a path goes: "default/cues/" has two slashes,
// "default/cues/1/" has three.
uint32 CountSlashes(const char* s) {
  uint32 n = 0;
  for (; *s != '\0'; s++) n += (*s == '/') ? 1 : 0;
  return n;
}

// The archive of a dropped item: under "data" in a subtree (objects with children), or the
// item itself (objects that travel flat).
MessageRef ItemData(const MessageRef& item) {
  // An invalid item gives back an invalid reference, so callers test the result before reading its
  // type code.
  MessageRef data;
  if (!item.IsValid()) return data;
  if (item->FindMessage(korvel::PR_NAME_NODEDATA, data) == 0) return data;
  return item;
}

}  // namespace

// The list and read-only tests come first, so they hold for the base's own types as well. The
// time-code test looks only at the start of the key and ignores the type code; whether the value
// is usable is decided later in DropTimeCodeValue.
bool CueEntryTableWidget::AcceptsDropTypeCode(uint32 typeCode, const String& key) {
  if ((_cueListID < 0) || IsReadOnly()) return false;
  if ((typeCode == VEXO_DB_TYPE_CUE) || (typeCode == VEXO_DB_TYPE_SUBCUE_HEADER) ||
      (typeCode == VEXO_DB_TYPE_SUBCUE_ENTRY)) {
    return true;
  }
  if (key.StartsWith(kTimeCodeTypeKey)) return true;
  return MappedColumnsTableWidget::AcceptsDropTypeCode(typeCode, key);
}

void CueEntryTableWidget::StartTrackDrag() {
  (void)StartDrag(this, TrackAssignmentDrag::MakeMimeData());
}

bool CueEntryTableWidget::IsOwnTrackDrag(const QDropEvent* e) const {
  return TrackAssignmentDrag::IsOwnTrackDrag(e, this);
}

void CueEntryTableWidget::dragEnterEvent(QDragEnterEvent* e) {
  MappedColumnsTableWidget::dragEnterEvent(e);
  // The base refuses the table's own track drag (so no drop line shows); the drag must still be
  // taken here, or the moves and the drop never reach the table.
  if (_trackDrag.IsOver()) e->accept();
}

// The result is false even when the table takes its own track drag. The over flag set here is what
// dragEnterEvent reads afterwards to accept the event.
bool CueEntryTableWidget::TableDragEnterEvent(QDragEnterEvent* e) {
  if (IsOwnTrackDrag(e)) {
    // The dragged entry may have left the list since the drag was armed; then the over flag is not
    // set and the drag is not taken.
    if (GetRowForID(_trackDrag.GetRowID()) >= 0) {
      _trackDrag.SetOver(true, GetChansDragX(e->position().toPoint().x()));
      InvalidateAllCells();
      e->accept();
    }
    return false;
  }
  if (IsReadOnly() || (_cueListID < 0)) return false;
  if (MappedColumnsTableWidget::TableDragEnterEvent(e)) return true;
  bool dragged = false;
  // This only asks whether the data could be parsed; the parsing itself waits for the drop.
  return (e->mimeData() != nullptr) && CanParseAsDroppedSubcueData(*e->mimeData(), dragged);
}

// While a track drag is over the table the base sees no moves. The drag is offered a drop only
// inside the dragged entry's own row, and an x of -1 stands for a pointer outside it.
bool CueEntryTableWidget::TableDragMoveEvent(QDragMoveEvent* e) {
  if (!_trackDrag.IsOver()) return MappedColumnsTableWidget::TableDragMoveEvent(e);
  const QPoint at = e->position().toPoint();
  const int32 row = GetRowForID(_trackDrag.GetRowID());
  const bool inside = TrackAssignmentDrag::RowSpansY(*this, row, at.y());
  _trackDrag.SetCurrentX(inside ? GetChansDragX(at.x()) : -1);
  InvalidateRow(row, static_cast<int32>(kColumnChannels));
  if (inside) {
    e->accept();
  } else {
    e->ignore();
  }
  return inside;
}

void CueEntryTableWidget::TableDragLeaveEvent(QDragLeaveEvent* e) {
  MappedColumnsTableWidget::TableDragLeaveEvent(e);
  // Entering marked the whole table for repainting, so leaving has to do the same once the over
  // flag is down.
  if (_trackDrag.IsOver()) {
    _trackDrag.SetOver(false, -1);
    InvalidateAllCells();
  }
}

// The over state is cleared first, so no return below can leave the table drawn as if a drag were
// still above it. A track drag is then known by its mime format, not by that flag, and counts as
// handled even when it changes nothing, which keeps it from being tried as other data.
bool CueEntryTableWidget::TableDropEvent(QDropEvent* e) {
  if (_trackDrag.IsOver()) {
    _trackDrag.SetOver(false, -1);
    InvalidateAllCells();
  }
  const QMimeData* mime = e->mimeData();
  const bool trackDrag =
      (mime != nullptr) && mime->hasFormat(QString::fromLatin1(TrackAssignmentDrag::kMimeFormat));
  // Other drags go to the base first. Only what it refuses is tried as subcue data and, failing
  // that, as a time-code value.
  if (!trackDrag && MappedColumnsTableWidget::TableDropEvent(e)) return true;
  if (IsReadOnly() || (_cueListID < 0)) return false;
  if (trackDrag) {
    const QPoint at = e->position().toPoint();
    const int32 entryID = _trackDrag.GetRowID();
    // The entry is looked up again at the drop because it may have gone while the drag was under
    // way.
    const VexoCueEntry* entry = GetEntry(entryID);
    if ((entry == nullptr) || !TrackAssignmentDrag::RowSpansY(*this, GetRowForID(entryID), at.y())) {
      return true;
    }
    // The swap message is invalid when there is nothing to swap, for instance when a track is
    // dropped on itself or on another unit; then nothing is sent.
    const MessageRef swap =
        _trackDrag.MakeSwapMessage(_painter, GetChansDragX(at.x()), entry->GetCueID());
    if (swap.IsValid()) (void)SendMessageToGateway(swap, tr("Move Track Assignment"));
    return true;
  }
  if (mime == nullptr) return false;
  if (DropSubcueData(e)) return true;
  return DropTimeCodeValue(e);
}

// Makes a new cue from the dropped settings and adds it to this list before the row under the
// pointer. False means the data did not parse or the upload failed, and the caller then tries the
// next kind of data.
bool CueEntryTableWidget::DropSubcueData(QDropEvent* e) {
  const ControlPointValue* value =
      _painter.GetMixerGateway()->GetSubscribedLocalValue(ControlPointAddress(kz::System, kz::Config));
  // The config may not have arrived yet or may hold another type, so the pointer can be null when
  // the lowest unit is looked up.
  const Config* config = ((value != nullptr) && (value->GetType() == CPV_TYPE_CONFIG))
                             ? value->GetConfig().GetItemPointer()
                             : nullptr;
  const int16 lowest = GetLowestTapeloomUnitFromConfig(config, 0);
  QString batchName;
  String suffix, name;
  MessageRef payload;
  bool deck = false, dragged = false;
  if (ParseDroppedSubcueData(*e->mimeData(), batchName, suffix, name, payload, lowest, deck,
                             dragged) != 0) {
    return false;
  }
  const int row = GetDragRowAt(e->position().toPoint().y());
  // A drop below the last row has no entry to go before, which -1 expresses.
  const int32 before = (row < static_cast<int>(GetModelRowCount())) ? GetRowID(static_cast<uint32>(row)) : -1;
  return UploadNewCueWithSubcue(GetAutomationGateway(), batchName, suffix, name, payload, _cueListID,
                                before, deck) == 0;
}

bool CueEntryTableWidget::DropTimeCodeValue(QDropEvent* e) {
  DragOpData op(kDragOpDrop, *e->mimeData());
  MessageRef msg;
  int32 modifiers = 0;
  if (op.data.isNull() || (GetDroppedDataMessage(op, msg, modifiers) != 0)) return false;
  ControlPointValue value;
  if ((msg->what != SINGLE_ADDRESS_VALUE_ARCHIVE_CODE) ||
      (msg->FindFlat(SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES, value) != 0) ||
      (value.GetType() != CPV_TYPE_INT32)) {
    return false;
  }
  if (GetModelRowCount() == 0) return false;
  // The value goes to the entry above the drop line. A line above the third row gives drop row 2
  // and so row 1; no line gives -1, which ends up at row 0 after clamping.
  int32 row = GetDropRow() - 1;
  if (row < 0) row = 0;
  if (row >= static_cast<int32>(GetModelRowCount())) row = static_cast<int32>(GetModelRowCount()) - 1;
  const int32 id = GetRowID(static_cast<uint32>(row));
  const VexoCueEntry* entry = GetEntry(id);
  if (entry == nullptr) return false;
  // The value packs hours from bit 25, minutes from bit 19, seconds from bit 13 and frames from
  // bit 8; the lowest eight bits are ignored. Shifting it as unsigned keeps a set top bit from
  // spreading. Fields of 1, 2, 3 and 4 give 01:02:03:04.
  const uint32 bits = static_cast<uint32>(value.GetInt32());
  // The table's entry is const, so a copy is changed and uploaded. The trigger mode is set along
  // with the time.
  VexoCueEntry copy(*entry);
  copy.SetTriggerMode(VEXO_CUE_TRIGGER_TC_FORWARD_ONLY);
  copy.SetTimeStampFrames(static_cast<uint32>(
      PackSMPTE(static_cast<uint8>((bits >> 25) & 0x7F), static_cast<uint8>((bits >> 19) & 0x3F),
                static_cast<uint8>((bits >> 13) & 0x3F), static_cast<uint8>((bits >> 8) & 0x1F))));
  return UploadObjectForID(id, copy) == 0;
}

// The source path decides what the items become: cues turn into one entry each, subcues or the
// contents of one cue turn into a single new cue, and the rest goes to the base.
void CueEntryTableWidget::MessageDropped(int row, const String& typeKey,
                                         const Hashtable<int32, MessageRef>& items, bool reorder,
                                         bool deep) {
  if (_cueListID < 0) return;
  if (typeKey == kCuesPath) {
    for (uint32 i = 0; i < items.GetNumItems(); i++) {
      const MessageRef data = ItemData(*items.GetValue(*items.GetKeyAt(i)));
      // Items of another type under the cue path are skipped without stopping the others.
      if (!data.IsValid() || (data->what != VEXO_DB_TYPE_CUE)) continue;
      VexoCueEntry entry;
      entry.SetCueID(*items.GetKeyAt(i));
      (void)UploadNewObject(entry, row, tr("Cue"));
    }
    return;
  }
  if ((typeKey == kSubcuesPath) ||
      (typeKey.StartsWith(kCuesPath) && (CountSlashes(typeKey.Cstr()) == 3))) {
    DropSubcues(row, items);
    return;
  }
  MappedColumnsTableWidget::MessageDropped(row, typeKey, items, reorder, deep);
}

// The order of sending matters. The cue is uploaded first, then the command that adds it to the
// list, then its entries, whose path names the cue by a token for the last generated ID because
// the real ID is not known here.
void CueEntryTableWidget::DropSubcues(int row, const Hashtable<int32, MessageRef>& items) {
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  String name;
  // Only a single item can lend the cue its name; several items, or one without a name, leave it
  // as "Cue".
  if (items.GetNumItems() == 1) {
    const MessageRef data = ItemData(*items.GetValue(*items.GetKeyAt(0)));
    VexoStub stub;
    if (data.IsValid() && (stub.SetFromArchive(*data) == 0)) name = stub.GetName();
  }
  MessageRef cueMsg = korvel::GetMessageFromPool();
  VexoCue cue;
  if (cueMsg.IsValid() && (cue.SaveToArchive(*cueMsg) == 0) &&
      (cueMsg->AddString("autoname", name.HasChars() ? name : String(tr("Cue").toUtf8().constData())) == 0)) {
    (void)gw->UploadAutomationNodeValue(String(kCuesPath), cueMsg, 0, nullptr, nullptr);
  }
  MessageRef add = korvel::GetMessageFromPool(PROJECT_COMMAND_ADD_CUE_TO_LIST);
  if (add.IsValid() && (add->AddString("!SnKy", GetIndexNodePath()) == 0)) {
    // A row outside the list leaves out "addbefore", so the command names no entry to insert
    // before.
    if ((row >= 0) && (static_cast<uint32>(row) < _indexIDs.GetNumItems())) {
      const String before = GetNodeNameForID(_indexIDs[static_cast<uint32>(row)]);
      if (before.HasChars()) (void)add->AddString("addbefore", before);
    }
    (void)gw->SendMessageToGateway(add, nullptr);
  }
  const String entriesPath = String(kCuesPath) + GetLastGeneratedIDTokenForType(String("default/cues")) + "/";
  for (uint32 i = 0; i < items.GetNumItems(); i++) {
    VexoSubcueEntry entry;
    const MessageRef data = ItemData(*items.GetValue(*items.GetKeyAt(i)));
    // A dropped subcue entry loads here and keeps its own subcue ID and wait time. A dropped
    // subcue does not, so it gets a fresh entry whose subcue ID is the item's key: item 7 becomes
    // an entry for subcue 7 with no wait.
    if (!data.IsValid() || (entry.SetFromArchive(*data) != 0)) {
      // The failed load may have changed some fields, so the entry is reset before the ID is set.
      entry = VexoSubcueEntry();
      entry.SetSubcueID(*items.GetKeyAt(i));
    }
    MessageRef msg = korvel::GetMessageFromPool();
    if (msg.IsValid() && (entry.SaveToArchive(*msg) == 0)) {
      (void)gw->UploadAutomationNodeValue(entriesPath, msg, 0, nullptr, nullptr);
    }
  }
}

}  // namespace vexo
